// Plays the records of a Windows metafile (WMF) or an enhanced metafile (EMF) into a
// 24-bit picture. Every record, count, offset and object index is checked against the
// data; unknown records are skipped. This header is free of Qt: the player itself draws
// with QPainter and lives with the image library's Qt adapters (imagelib/qt, target
// imagelib_qt), which install it; the WMF codec reaches it through PlayMetafile.
#pragma once

#include <cstddef>
#include <cstdint>

struct MetafilePicture {
    bool enhanced = false;
    const uint8_t* data = nullptr;  // WMF: from the 18-byte metafile header; EMF: whole file
    size_t size = 0;
    // Logical rectangle that fills the picture: the placeable header's bounds for a
    // WMF, the header's device bounds for an EMF.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Fills a bottom-up 24-bit DIB (blue, green, red) of width x height pixels with the window
// colour (white), then draws the records on it. False when the picture cannot be made.
using MetafilePlayerFn = bool (*)(const MetafilePicture& picture, int width, int height,
                                  uint8_t* dibBits, size_t rowBytes);

// The player the WMF codec uses (null: none).
void SetMetafilePlayer(MetafilePlayerFn player);
bool HasMetafilePlayer();

// Plays the picture with the installed player; false without one.
bool PlayMetafile(const MetafilePicture& picture, int width, int height, uint8_t* dibBits,
                  size_t rowBytes);

// Installs the QPainter player of imagelib/qt (link imagelib_qt). Called once at start-up.
void InstallMetafilePlayer();
