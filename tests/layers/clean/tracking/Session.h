/*
 * Introduces the name Session only; its size and members stay unknown.
 */
#pragma once
struct Session;
