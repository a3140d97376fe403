/*
 * Gives includers the bare type name QtAdapter, with no members.
 */
#pragma once
struct QtAdapter;
