// The display colour tables: the four colour maps and the reshaping of the
// tables by the four levels of the colour-scale pane (shift, contrast, low cut,
// high cut). Plain C++: no Qt.
#pragma once

#include "imagelib/CpTypes.h"

#include <cstdint>

constexpr int kLutSize = 256;

// Levels of the colour-scale pane, on a 0..512 scale.
enum ColourLevel : int {
    kLevelShift = 0,     // first level, default 256
    kLevelContrast = 1,  // second level, default 256
    kLevelLowCut = 2,    // third level, default 512
    kLevelHighCut = 3,   // fourth level, default 0
};
constexpr int32_t kDefaultLevels[4] = {256, 256, 512, 0};
constexpr int32_t kLevelScale = 512;

// The colour maps: 0 grey, 1 blue-cyan-green-yellow-red, 2 black-blue-cyan-
// green-yellow-red-white (the default), 3 black-red-yellow-white.
constexpr int kMapGrey = 0;
constexpr int kMapRainbow = 1;
constexpr int kMapRainbowWhite = 2;
constexpr int kMapHeat = 3;

// The four tables of 256 entries that one document owns. The two work tables
// hold intermediate copies during one build.
struct PaletteTables {
    RGBQUAD* lut;                // the display table
    RGBQUAD* lutTwoChannel;      // the two-channel table (only its green byte is used)
    RGBQUAD* lutWork;
    RGBQUAD* lutTwoChannelWork;
};

// Writes colour i of `map` (0..3) into `entry` (blue, green, red; the reserved
// byte is left as it is). False, and nothing written, for another map index.
bool MapColour(int map, int i, RGBQUAD& entry);

// Builds the tables: the two-channel table becomes the grey ramp, the display
// table the colour map `map` (another index keeps the display table as it is),
// then both go through the shift, contrast and cut steps of `levels`
// (see ColourLevel). Levels outside 0..512 are used as they are, without
// indexing outside the tables. Returns the display table.
RGBQUAD* BuildPalette(const PaletteTables& tables, int map, const int32_t levels[4]);
