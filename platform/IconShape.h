// A toolbar button face as plain data: vector shapes on a 20 x 20 grid (x right, y down;
// pixel centres at .5, so one-unit lines on .5 coordinates land on whole pixels at 20 x 20).
// The drawings themselves live with the other resources; the platform paints them at
// whatever size the screen asks for. No Qt here.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kIconNone = 0xFFFFFFFF;   // no outline or no fill
struct IconShape
{
    enum class Kind { Lines, Polygon, Rect, Ellipse };
    Kind kind = Kind::Lines;
    uint32_t pen = kIconNone;      // 0xRRGGBB
    uint32_t fill = kIconNone;     // 0xRRGGBB (polygons, rectangles, ellipses)
    float width = 1.0f;            // pen width in grid units
    bool dashed = false;
    std::vector<float> points;     // Lines, Polygon: x0, y0, x1, y1, ...;
                                   // Rect, Ellipse: left, top, right, bottom
};
