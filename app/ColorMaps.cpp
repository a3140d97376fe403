// Colour maps and the level steps of the display colour tables.
#include "app/ColorMaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void SetRgb(RGBQUAD& e, int r, int g, int b)
{
    e.rgbRed = BYTE(r);
    e.rgbGreen = BYTE(g);
    e.rgbBlue = BYTE(b);
}

void SetGrey(RGBQUAD& e, int v) { SetRgb(e, v, v, v); }

// One channel of the heat map: piecewise linear from each break (index k0,
// start value a, slope m) to the next; 0 below the first break.
struct Break {
    int k0;
    double a;
    double m;
};

// Searches from the last break down, so the first match is the segment holding i. For green at 57
// that is the break at 47: 21 + 10 * 75 / 59 = 33.7, cut to 33.
int HeatChannel(const Break* breaks, int n, int i)
{
    for (int b = n - 1; b >= 0; --b)
        if (i >= breaks[b].k0)
            return int(std::trunc(breaks[b].a + (i - breaks[b].k0) * breaks[b].m));
    return 0;
}

const Break kHeatRed[] = {
    {32, 119, 79.0 / 62}, {94, 198, 20.0 / 29}, {152, 238, 11.0 / 36}, {188, 249, 6.0 / 67}};
const Break kHeatGreen[] = {
    {17, 0, 0.7}, {47, 21, 75.0 / 59}, {106, 96, 27.0 / 19}, {182, 204, 22.0 / 25}, {232, 248, 1.0 / 23}};
const Break kHeatBlue[] = {{85, 0, 86.0 / 75}, {160, 86, 29.0 / 20}, {220, 173, 78.0 / 35}};

template <size_t N>
int Heat(const Break (&breaks)[N], int i)
{
    return HeatChannel(breaks, int(N), i);
}

void CopyTable(RGBQUAD* to, const RGBQUAD* from) { std::memcpy(to, from, kLutSize * sizeof(RGBQUAD)); }

void GreyRamp(RGBQUAD* t)
{
    for (int i = 0; i < kLutSize; ++i)
        SetGrey(t[i], i);
}

// Entries 0..127 black, 128..255 white.
void BlackWhite(RGBQUAD* t)
{
    for (int i = 0; i < kLutSize; ++i)
        SetGrey(t[i], i < 128 ? 0 : 255);
}

// Slides the colours along the table. With s = 10, entry 0 takes the old entry 10 and entries
// 246..255 stay white; with s = -10, entry 10 takes the old entry 0 and entries 0..9 stay black.
void ShiftStep(const PaletteTables& t, int s)
{
    CopyTable(t.lutWork, t.lut);
    GreyRamp(t.lutTwoChannelWork);
    BlackWhite(t.lut);
    BlackWhite(t.lutTwoChannel);
    if (s > 0) {
        for (int k = std::min(s, kLutSize); k < kLutSize; ++k) {
            t.lut[k - s] = t.lutWork[k];
            t.lutTwoChannel[k - s] = t.lutTwoChannelWork[k];
        }
    } else {
        const int n = -s;
        for (int j = 0; j + n < kLutSize; ++j) {
            t.lut[j + n] = t.lutWork[j];
            t.lutTwoChannel[j + n] = t.lutTwoChannelWork[j];
        }
    }
}

void ContrastStep(const PaletteTables& t, float c)
{
    CopyTable(t.lutWork, t.lut);
    CopyTable(t.lutTwoChannelWork, t.lutTwoChannel);
    // Both halves start out filled with the table's end colours; the squeeze below overwrites only
    // the middle.
    for (int i = 0; i < kLutSize; ++i) {
        const int from = i < 128 ? 0 : 255;
        t.lut[i] = t.lutWork[from];
        t.lutTwoChannel[i] = t.lutTwoChannelWork[from];
    }
    // f lies in 0..1 for levels in 0..512; a level outside that range is kept
    // from indexing outside the tables.
    const auto index = [](float f, int i) {
        const double j = std::trunc(128.0 - 128.0 * double(f) + i * double(f));
        return int(std::clamp(j, 0.0, 255.0));
    };
    // Squeezes the whole table into the middle: with f = 0.5, old entries 0..255 land on 64..191.
    // As f is at most 1, the targets advance by at most one and leave no gaps.
    if (c < 0) {
        const float f = c + 1;
        for (int i = 0; i < kLutSize; ++i) {
            const int j = index(f, i);
            t.lut[j] = t.lutWork[i];
            t.lutTwoChannel[j] = t.lutTwoChannelWork[i];
        }
    } else {
        // Stretches the middle over the whole table: with f = 0.5, entries 0..255 read old entries
        // 64..191.
        const float f = 1 - c;
        for (int i = 0; i < kLutSize; ++i) {
            const int j = index(f, i);
            t.lut[i] = t.lutWork[j];
            t.lutTwoChannel[i] = t.lutTwoChannelWork[j];
        }
    }
}

// Spreads the table between two cut points and fills the outside with its end colours. Levels 412
// and 112 give lo = 50 and hi = 200, so entry 125 reads 75 / 150 * 255 = 127.
void CutStep(const PaletteTables& t, int32_t lowLevel, int32_t highLevel)
{
    CopyTable(t.lutWork, t.lut);
    CopyTable(t.lutTwoChannelWork, t.lutTwoChannel);
    const int64_t lo = int64_t(std::trunc((512.0 - lowLevel) * 0.5));
    const int64_t hi = int64_t(std::trunc((512.0 - highLevel) * 0.5));
    // Entry 0 can be left out because it already holds that colour.
    for (int64_t i = int64_t(1); i < std::min<int64_t>(lo, kLutSize); ++i) {
        t.lut[i] = t.lutWork[0];
        t.lutTwoChannel[i] = t.lutTwoChannelWork[0];
    }
    // Runs after the low fill, so where the cuts cross the top colour wins. The last loop is then
    // empty, which also avoids dividing by zero when lo equals hi.
    for (int64_t i = std::max<int64_t>(hi, 0); i < kLutSize; ++i) {
        t.lut[i] = t.lutWork[255];
        t.lutTwoChannel[i] = t.lutTwoChannelWork[255];
    }
    for (int64_t i = std::max<int64_t>(lo, 0); i < std::min<int64_t>(hi, kLutSize); ++i) {
        const float g = float(double(i - lo) / double(hi - lo) * 255.0);
        const int j = int(std::trunc(g)) & 0xFF;
        t.lut[i] = t.lutWork[j];
        t.lutTwoChannel[i] = t.lutTwoChannelWork[j];
    }
}

} // namespace

// Writes the colour of index i, 0..255, into e; for an unknown map it returns false and leaves e
// untouched.
bool MapColour(int map, int i, RGBQUAD& e)
{
    switch (map) {
    case kMapGrey:
        SetGrey(e, i);
        return true;
    case kMapRainbow:
        if (i < 64)
            SetRgb(e, 0, 4 * i, 255);
        else if (i < 128)
            SetRgb(e, 0, 255, 255 - 4 * (i - 64));
        else if (i < 192)
            SetRgb(e, 4 * (i - 128), 255, 0);
        else
            SetRgb(e, 255, 255 - 4 * (i - 192), 0);
        return true;
    // Six bands of up to 43 entries run from black through blue, cyan, green and yellow to red,
    // then towards white. The last entry is 255, 240, 240.
    case kMapRainbowWhite:
        if (i <= 42)
            SetRgb(e, 0, 0, 6 * i);
        else if (i <= 85)
            SetRgb(e, 0, 6 * (i - 43), 255);
        else if (i <= 128)
            SetRgb(e, 0, 255, 255 - 6 * (i - 86));
        else if (i <= 171)
            SetRgb(e, 6 * (i - 129), 255, 0);
        else if (i <= 214)
            SetRgb(e, 255, 255 - 6 * (i - 172), 0);
        else
            SetRgb(e, 255, 6 * (i - 215), 6 * (i - 215));
        return true;
    case kMapHeat: {
        // Below the first red break a separate ramp climbs from 0 to meet its start value, 119 at
        // index 32.
        const int red = i < 32 ? i * 119 / 32 : Heat(kHeatRed, i);
        SetRgb(e, red, Heat(kHeatGreen, i), Heat(kHeatBlue, i));
        return true;
    }
    default:
        return false;
    }
}

// Applies shift, contrast and cut in that order, each working on the previous step's result, so
// reordering them changes the colours. The two-channel table goes through the same steps from a
// grey ramp.
RGBQUAD* BuildPalette(const PaletteTables& t, int map, const int32_t levels[4])
{
    GreyRamp(t.lutTwoChannel);
    for (int i = 0; i < kLutSize; ++i)
        MapColour(map, i, t.lut[i]);
    CopyTable(t.lutWork, t.lut);
    GreyRamp(t.lutTwoChannelWork);

    // Level 256 means no shift and 300 gives 22. Halving truncates towards zero, so 255 and 257
    // change nothing either.
    const int64_t s = int64_t(std::trunc((double(levels[kLevelShift]) - 256.0) * 0.5));
    if (s != 0)
        ShiftStep(t, int(std::clamp<int64_t>(s, -kLutSize, kLutSize)));

    // Level 256 gives 0, 384 gives -0.5 and squeezes, 128 gives 0.5 and stretches.
    const float c = float((512.0 - levels[kLevelContrast]) / 256.0 - 1.0);
    if (c != 0)
        ContrastStep(t, c);

    // Runs even for uncut levels: 512 and 0 give the range 0..256, where entry 128 reads old entry
    // 127.
    CutStep(t, levels[kLevelLowCut], levels[kLevelHighCut]);
    return t.lut;
}
