/*
 * Forward-declares Document, which stays an incomplete type for includers.
 */
#pragma once
struct Document;
