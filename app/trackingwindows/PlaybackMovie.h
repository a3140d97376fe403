// Frames of the AVI movie that playback records: the image view rendered
// off-screen, packed as a 24-bit device-independent bitmap.
#pragma once

#include <cstdint>
#include <vector>

class QImage;

// A packed DIB (40-byte header, no colour table, bottom-up rows of BGR padded to
// 4 bytes) of width x height pixels: the image's top-left part, padded with black
// where the image is smaller, so every frame of a movie keeps the first one's size.
std::vector<uint8_t> PackDib24(const QImage& image, int width, int height);
