// Shared pieces of the fuzz targets: a private scratch folder for the readers that take a
// path, quiet message sinks, and the Qt application that the metafile renderer's text needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Creates the process's scratch folder once (under TMPDIR or /tmp; removed at exit) and
// silences the image library's and the network's message sinks.
void Init();

// Starts a QGuiApplication on the offscreen platform (once).
void InitGui();

// Writes the bytes to `name` inside the scratch folder and returns the full path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);

// Folds every byte of a buffer into a value the optimiser cannot drop, so that reading a
// decoded image touches all of its memory (ASan then sees a buffer smaller than its size).
void Touch(const void* p, size_t size);

} // namespace fuzz
