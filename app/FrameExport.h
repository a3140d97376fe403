// Writing one frame plane as SPE files: the whole frame as one file, or the left and
// right halves (two channels recorded side by side) as two files. Plain C++, no Qt.
#pragma once

#include <string>

// The text after the path's last "." in lower case (empty without a ".").
std::string LowerExtension(const std::string& path);

// True when the text after the path's last "." is "spe" in any case.
bool HasSpeExtension(const std::string& path);

// The second channel's file: the path without its last four characters, then "-2.spe".
std::string SecondChannelPath(const std::string& path);

// One-frame SPE file of width x height floats (row-major, row 0 the top). False when the
// file cannot be created or written; `created` (when given) tells the two apart.
bool WriteFrameSpe(const std::string& path, const float* plane, int width, int height, bool* created = nullptr);

// Columns 0 .. width/2 - 1 to `path`, columns width/2 .. width - 1 to `secondPath`, each a
// one-frame SPE file width/2 wide. False when either file cannot be created or written;
// `created` (when given) is true when both were created.
bool WriteFrameSpeChannels(const std::string& path, const std::string& secondPath, const float* plane, int width,
                           int height, bool* created = nullptr);
