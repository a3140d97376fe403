/*
 * Declares CzefoDoc as an incomplete type, enough for pointers or references.
 */
#pragma once
struct CzefoDoc;
