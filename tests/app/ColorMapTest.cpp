#include "app/ColorMaps.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

struct Rgb {
    int r, g, b;
};

Rgb Of(const RGBQUAD& e) { return {e.rgbRed, e.rgbGreen, e.rgbBlue}; }

bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A document's four tables.
struct Tables {
    std::array<RGBQUAD, 256> lut{}, two{}, work{}, twoWork{};
    PaletteTables View() { return {lut.data(), two.data(), work.data(), twoWork.data()}; }
    RGBQUAD* Build(int map, std::array<int32_t, 4> levels) { return BuildPalette(View(), map, levels.data()); }
};

Rgb MapOf(int map, int i)
{
    RGBQUAD e{};
    EXPECT_TRUE(MapColour(map, i, e));
    return Of(e);
}

TEST(ColorMap, RowsOfEachMap)
{
    struct Row {
        int map, i;
        Rgb want;
    };
    const Row rows[] = {
        // grey
        {0, 0, {0, 0, 0}}, {0, 200, {200, 200, 200}},
        // four segments of 64 entries, steps of 4
        {1, 0, {0, 0, 255}}, {1, 63, {0, 252, 255}}, {1, 64, {0, 255, 255}}, {1, 127, {0, 255, 3}},
        {1, 128, {0, 255, 0}}, {1, 191, {252, 255, 0}}, {1, 192, {255, 255, 0}}, {1, 255, {255, 3, 0}},
        // black-blue-cyan-green-yellow-red-white, steps of 6
        {2, 0, {0, 0, 0}}, {2, 42, {0, 0, 252}}, {2, 43, {0, 0, 255}}, {2, 85, {0, 252, 255}},
        {2, 86, {0, 255, 255}}, {2, 128, {0, 255, 3}}, {2, 129, {0, 255, 0}}, {2, 171, {252, 255, 0}},
        {2, 172, {255, 255, 0}}, {2, 214, {255, 3, 0}}, {2, 215, {255, 0, 0}}, {2, 255, {255, 240, 240}},
        // the telling rows of the heat map
        {3, 0, {0, 0, 0}}, {3, 32, {119, 10, 0}}, {3, 96, {199, 83, 12}}, {3, 128, {221, 127, 49}},
        {3, 160, {240, 172, 86}}, {3, 192, {249, 212, 132}}, {3, 224, {252, 240, 181}},
        {3, 255, {255, 249, 251}},
        // heat map breaks: red's first segment is integer arithmetic, green and blue start late
        {3, 31, {115, 9, 0}}, {3, 16, {59, 0, 0}}, {3, 17, {63, 0, 0}}, {3, 85, {186, 69, 0}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MapOf(row.map, row.i), row.want) << "map " << row.map << " entry " << row.i;
}

TEST(ColorMap, HeatMapNeverFalls)
{
    for (int i = 1; i < 256; ++i) {
        const Rgb a = MapOf(3, i - 1), b = MapOf(3, i);
        EXPECT_LE(a.r, b.r) << i;
        EXPECT_LE(a.g, b.g) << i;
        EXPECT_LE(a.b, b.b) << i;
    }
}

TEST(ColorMap, DefaultLevelsShowColourIMinusOne)
{
    for (int map = 0; map < 4; ++map) {
        Tables t;
        RGBQUAD* lut = t.Build(map, {256, 256, 512, 0});
        EXPECT_EQ(lut, t.lut.data());
        EXPECT_EQ(Of(lut[0]), MapOf(map, 0)) << map;
        for (int i = 1; i < 256; ++i)
            ASSERT_EQ(Of(lut[i]), MapOf(map, i - 1)) << "map " << map << " entry " << i;
        // The two-channel table is the grey ramp through the same steps.
        EXPECT_EQ(Of(t.two[0]), (Rgb{0, 0, 0}));
        EXPECT_EQ(Of(t.two[200]), (Rgb{199, 199, 199}));
    }
}

// Builds map 0 (grey) with one level changed; the cuts stay at their defaults,
// so the result is the shifted or contrasted table passed through i -> i - 1.
std::array<RGBQUAD, 256> GreyWith(int level, int32_t value)
{
    Tables t;
    std::array<int32_t, 4> levels = {256, 256, 512, 0};
    levels[level] = value;
    t.Build(0, levels);
    // The two-channel table starts from the same grey ramp and must follow.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(Of(t.lut[i]), Of(t.two[i])) << "entry " << i;
    return t.lut;
}

int GreyAt(const std::array<RGBQUAD, 256>& lut, int i) { return lut[i].rgbGreen; }

TEST(ColorMap, ShiftMovesColoursAndFillsWithBlackOrWhite)
{
    // First level 512: s = 128, entries 0..127 take colours 128..255 and the
    // top 128 are white; then the default cut maps entry i to entry i - 1.
    auto up = GreyWith(kLevelShift, 512);
    EXPECT_EQ(GreyAt(up, 0), 128);
    EXPECT_EQ(GreyAt(up, 1), 128);
    EXPECT_EQ(GreyAt(up, 128), 255);  // entry 127 before the cut: colour 255
    EXPECT_EQ(GreyAt(up, 129), 255);  // white fill
    EXPECT_EQ(GreyAt(up, 255), 255);

    // First level 0: s = -128, entries 0..127 black, 128..255 colours 0..127.
    auto down = GreyWith(kLevelShift, 0);
    EXPECT_EQ(GreyAt(down, 128), 0);
    EXPECT_EQ(GreyAt(down, 129), 0);
    EXPECT_EQ(GreyAt(down, 200), 71);
    EXPECT_EQ(GreyAt(down, 255), 126);

    // An odd step: level 257 gives s = 0 (truncated), no shift at all.
    EXPECT_EQ(GreyWith(kLevelShift, 257), GreyWith(kLevelShift, 256));
}

TEST(ColorMap, ContrastExtremes)
{
    // Second level 512: c = -1, f = 0: every colour lands on entry 128, the
    // last (255) wins; below 128 the copy's entry 0.
    auto flat = GreyWith(kLevelContrast, 512);
    EXPECT_EQ(GreyAt(flat, 100), 0);
    EXPECT_EQ(GreyAt(flat, 127), 0);
    EXPECT_EQ(GreyAt(flat, 129), 255);  // entry 128 before the cut
    EXPECT_EQ(GreyAt(flat, 255), 255);

    // Second level 0: c = 1, f = 0: every entry takes the copy's entry 128.
    auto steep = GreyWith(kLevelContrast, 0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(GreyAt(steep, i), 128) << i;
}

TEST(ColorMap, ContrastIsAFloatingPointStep)
{
    // Level 384: c = -0.5 (an integer division would give c = -1 and a flat
    // table). f = 0.5: colour i lands on entry 64 + i / 2.
    auto half = GreyWith(kLevelContrast, 384);
    EXPECT_EQ(GreyAt(half, 65), 1);    // entry 64 holds colour 1 (i = 0 and 1 both land there)
    EXPECT_EQ(GreyAt(half, 129), 129); // entry 128 holds colour 129
    EXPECT_EQ(GreyAt(half, 192), 255); // entry 191 holds colour 255
    EXPECT_EQ(GreyAt(half, 200), 255); // above: the copy's entry 255
    EXPECT_EQ(GreyAt(half, 10), 0);

    // Level 128: c = 0.5, f = 0.5: entry i takes colour 64 + i / 2.
    auto more = GreyWith(kLevelContrast, 128);
    EXPECT_EQ(GreyAt(more, 1), 64);
    EXPECT_EQ(GreyAt(more, 101), 114);
    EXPECT_EQ(GreyAt(more, 255), 191);
}

TEST(ColorMap, CutsClampBelowAndAbove)
{
    Tables t;
    // lo = (512 - 312) / 2 = 100, hi = (512 - 112) / 2 = 200.
    t.Build(2, {256, 256, 312, 112});
    const Rgb first = MapOf(2, 0), last = MapOf(2, 255);
    EXPECT_EQ(Of(t.lut[0]), first);
    EXPECT_EQ(Of(t.lut[99]), first);
    EXPECT_EQ(Of(t.lut[100]), first);          // g = 0
    EXPECT_EQ(Of(t.lut[150]), MapOf(2, 127));  // g = 127.5
    EXPECT_EQ(Of(t.lut[199]), MapOf(2, 252));  // g = 252.45
    EXPECT_EQ(Of(t.lut[200]), last);
    EXPECT_EQ(Of(t.lut[255]), last);
}

TEST(ColorMap, CrossedCutsGiveTheTopColourEverywhere)
{
    Tables t;
    t.Build(3, {256, 256, 0, 512});
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(Of(t.lut[i]), MapOf(3, 255)) << i;
}

TEST(ColorMap, UnknownMapKeepsTheTableButAppliesTheLevels)
{
    Tables t;
    t.Build(1, {256, 256, 512, 0});
    const auto before = t.lut;
    t.Build(7, {256, 256, 512, 0});
    // The default cut moves every entry once more: entry i holds old entry i - 1.
    EXPECT_EQ(Of(t.lut[0]), Of(before[0]));
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(Of(t.lut[i]), Of(before[i - 1])) << i;
    RGBQUAD e{};
    EXPECT_FALSE(MapColour(7, 0, e));
    EXPECT_FALSE(MapColour(-1, 0, e));
}

TEST(ColorMap, LevelsOutsideTheScaleStayInsideTheTables)
{
    // Levels come back from project files; nothing may index outside the tables.
    const std::array<int32_t, 4> cases[] = {
        {-100000, 256, 512, 0}, {100000, 256, 512, 0}, {256, -4000, 512, 0},
        {256, 4000, 512, 0},    {256, 256, -900, 900}, {256, 256, 2000000000, -2000000000},
    };
    for (const auto& levels : cases) {
        Tables t;
        t.Build(2, levels);
    }
}

} // namespace
