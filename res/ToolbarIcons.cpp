// The faces of toolbar 128's buttons, drawn for this program as simple vector shapes on a
// 20 x 20 grid.
#include "res/Resources.h"
#include "res/ResourceIds.h"

#include <map>

namespace {

using K = IconShape::Kind;

constexpr uint32_t kInk = 0x303040;       // outlines and strokes
constexpr uint32_t kLens = 0xDDEEFF;
constexpr uint32_t kHandle = 0x805020;
constexpr uint32_t kPaper = 0xFFFFFF;
constexpr uint32_t kAxis = 0x404040;
constexpr uint32_t kBlue = 0x2060C0;
constexpr uint32_t kRed = 0xD02020;
constexpr uint32_t kGreen = 0x20A040;
constexpr uint32_t kGrey = 0x808080;

IconShape Lines(std::vector<float> pts, uint32_t pen = kInk, float width = 1.0f)
{
    return IconShape{K::Lines, pen, kIconNone, width, false, std::move(pts)};
}
IconShape Dashed(std::vector<float> pts, uint32_t pen = kInk)
{
    return IconShape{K::Lines, pen, kIconNone, 1.0f, true, std::move(pts)};
}
IconShape Poly(std::vector<float> pts, uint32_t fill, uint32_t pen = kInk, float width = 1.0f)
{
    return IconShape{K::Polygon, pen, fill, width, false, std::move(pts)};
}
IconShape Box(float l, float t, float r, float b, uint32_t fill, uint32_t pen = kIconNone)
{
    return IconShape{K::Rect, pen, fill, 1.0f, false, {l, t, r, b}};
}
IconShape Oval(float l, float t, float r, float b, uint32_t fill, uint32_t pen = kInk, float width = 1.0f)
{
    return IconShape{K::Ellipse, pen, fill, width, false, {l, t, r, b}};
}

// A magnifying glass whose lens spans (2, 2)..(13, 13), with a sign drawn inside it.
std::vector<IconShape> Magnifier(std::vector<IconShape> sign)
{
    std::vector<IconShape> v{Lines({11.5f, 11.5f, 17.5f, 17.5f}, kHandle, 3.0f),
                             Oval(2.0f, 2.0f, 13.0f, 13.0f, kLens, kInk, 1.5f)};
    for (IconShape& s : sign)
        v.push_back(std::move(s));
    return v;
}

// Plot axes along the left and bottom edges.
IconShape Axes() { return Lines({2.5f, 1.5f, 2.5f, 17.5f, 18.5f, 17.5f}, kAxis); }

// Four colour stripes across a framed bar.
std::vector<IconShape> Stripes(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e)
{
    return {Box(2, 4, 5.2f, 16, a), Box(5.2f, 4, 8.4f, 16, b), Box(8.4f, 4, 11.6f, 16, c),
            Box(11.6f, 4, 14.8f, 16, d), Box(14.8f, 4, 18, 16, e),
            IconShape{K::Rect, kInk, kIconNone, 1.0f, false, {1.5f, 3.5f, 18.5f, 16.5f}}};
}

const std::map<int, std::vector<IconShape>>& Faces()
{
    static const std::map<int, std::vector<IconShape>> faces{
        // An open folder.
        {CMD_FILE_OPEN,
         {Poly({1.5f, 4.5f, 7.5f, 4.5f, 9.5f, 6.5f, 16.5f, 6.5f, 16.5f, 16.5f, 1.5f, 16.5f}, 0xE0B040),
          Poly({4.5f, 9.5f, 19.0f, 9.5f, 16.5f, 16.5f, 1.5f, 16.5f}, 0xF8D870)}},
        // Buttons without an action: plain marks that only tell them apart.
        {CMD_TOOL_3293, {Box(4, 4, 9, 9, kGrey), Box(11, 4, 16, 9, kGrey), Box(4, 11, 9, 16, kGrey),
                         Box(11, 11, 16, 16, kGrey)}},
        {CMD_TOOL_3280, {Oval(5, 5, 15, 15, kIconNone, kGrey, 2.0f)}},
        {CMD_TOOL_3295, {Poly({10, 3, 17, 10, 10, 17, 3, 10}, kIconNone, kGrey, 1.5f)}},
        {CMD_TOOL_3297, {Poly({10, 4, 17, 16, 3, 16}, kIconNone, kGrey, 1.5f)}},
        // Zoom: out, one to one, times two, in.
        {CMD_ZOOM_OUT, Magnifier({Lines({4.5f, 7.5f, 10.5f, 7.5f}, kInk, 1.5f)})},
        {CMD_ZOOM_ONE, Magnifier({Lines({6.0f, 5.5f, 7.5f, 4.0f, 7.5f, 11.0f}, kInk, 1.5f)})},
        {CMD_ZOOM_TWO,
         Magnifier({Lines({5.0f, 5.5f, 6.2f, 4.3f, 8.8f, 4.3f, 10.0f, 5.5f, 10.0f, 6.5f, 5.0f, 10.8f, 10.2f, 10.8f},
                          kInk, 1.3f)})},
        {CMD_ZOOM_IN, Magnifier({Lines({4.5f, 7.5f, 10.5f, 7.5f}, kInk, 1.5f),
                                 Lines({7.5f, 4.5f, 7.5f, 10.5f}, kInk, 1.5f)})},
        // Zoom onto the selection: a dashed frame with a small glass inside.
        {CMD_ZOOM_SELECTION,
         {Dashed({1.5f, 1.5f, 18.5f, 1.5f, 18.5f, 18.5f, 1.5f, 18.5f, 1.5f, 1.5f}),
          Lines({10.5f, 10.5f, 15.0f, 15.0f}, kHandle, 2.5f), Oval(4.0f, 4.0f, 12.0f, 12.0f, kLens, kInk, 1.2f)}},
        // Rectangle selection: a dashed frame and the mouse arrow.
        {CMD_SELECT_RECT_MODE,
         {Dashed({1.5f, 2.5f, 15.5f, 2.5f, 15.5f, 13.5f, 1.5f, 13.5f, 1.5f, 2.5f}),
          Poly({9.5f, 7.5f, 9.5f, 18.5f, 12.0f, 16.0f, 14.0f, 19.5f, 15.8f, 18.6f, 13.8f, 15.2f, 17.2f, 15.2f},
               kPaper)}},
        // Length measuring: a ruler laid across.
        {CMD_MEASURE_LINE_MODE,
         {Poly({1.0f, 14.0f, 14.0f, 1.0f, 19.0f, 6.0f, 6.0f, 19.0f}, 0xF0D060),
          Lines({4.0f, 11.0f, 6.0f, 13.0f}), Lines({6.5f, 8.5f, 7.7f, 9.7f}), Lines({9.0f, 6.0f, 11.0f, 8.0f}),
          Lines({11.5f, 3.5f, 12.7f, 4.7f})}},
        // Colour maps: grey, the heat map, the rainbow.
        {CMD_COLOR_MAP_0, Stripes(0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF)},
        {CMD_COLOR_MAP_3, Stripes(0x000000, 0x9F2D00, 0xDD7F31, 0xF9D484, 0xFFF9FB)},
        {CMD_COLOR_MAP_2, Stripes(0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000)},
        // Playback: the play triangle.
        {CMD_PLAYBACK_DIALOG, {Poly({5.5f, 3.5f, 16.5f, 10.0f, 5.5f, 16.5f}, kGreen, 0x105020)}},
        // Detect: a bright spot in cross hairs.
        {CMD_DETECT_DIALOG,
         {Oval(6.0f, 6.0f, 14.0f, 14.0f, 0xFFE060, 0xC08000), Lines({10.0f, 1.0f, 10.0f, 6.0f}, kRed, 1.5f),
          Lines({10.0f, 14.0f, 10.0f, 19.0f}, kRed, 1.5f), Lines({1.0f, 10.0f, 6.0f, 10.0f}, kRed, 1.5f),
          Lines({14.0f, 10.0f, 19.0f, 10.0f}, kRed, 1.5f)}},
        // PSF window, surface: a bell over a slanted base.
        {CMD_PSF_SURFACE,
         {Poly({1.5f, 15.5f, 14.5f, 15.5f, 18.5f, 11.5f, 5.5f, 11.5f}, 0xD8E4F0, kGrey),
          Poly({3.0f, 14.0f, 6.0f, 13.0f, 8.0f, 9.0f, 9.5f, 3.5f, 11.0f, 3.5f, 12.5f, 9.0f, 14.5f, 12.5f,
                17.0f, 13.0f}, 0xF0A030, 0x905010)}},
        // PSF window, trajectory points: three axes and a path of points in them.
        {CMD_PSF_TRACK_POINTS,
         {Lines({6.5f, 1.5f, 6.5f, 13.5f, 18.5f, 13.5f}, kAxis), Lines({6.5f, 13.5f, 1.5f, 18.5f}, kAxis),
          Box(8, 10, 10, 12, kRed), Box(10, 7, 12, 9, kRed), Box(13, 6, 15, 8, kRed), Box(15, 3, 17, 5, kRed)}},
        // Curve: axes and a rising curve.
        {CMD_CURVE_DIALOG,
         {Axes(), Lines({3.5f, 16.0f, 7.0f, 12.0f, 10.0f, 10.0f, 14.0f, 6.0f, 18.0f, 3.0f}, kBlue, 1.5f)}},
        // P(R2,tlag): axes and a cumulative distribution.
        {CMD_SQUARED_DISP_DIALOG,
         {Axes(), Lines({3.5f, 16.0f, 6.0f, 15.0f, 8.0f, 12.0f, 10.0f, 6.0f, 12.0f, 3.5f, 18.0f, 3.0f}, kRed, 1.5f)}},
        // Two Component: axes and two populations.
        {CMD_TWO_COMPONENT_DIALOG,
         {Axes(), Lines({3.5f, 5.0f, 8.0f, 6.0f, 13.0f, 6.5f, 18.0f, 7.0f}, kBlue, 1.5f),
          Lines({3.5f, 14.0f, 8.0f, 12.5f, 13.0f, 12.0f, 18.0f, 11.5f}, kGreen, 1.5f)}},
        // Alignment: two channels' spots brought onto one another.
        {CMD_ALIGNMENT_DIALOG,
         {Oval(1.5f, 1.5f, 10.5f, 10.5f, kIconNone, kRed, 1.5f), Oval(9.5f, 9.5f, 18.5f, 18.5f, kIconNone, kGreen, 1.5f),
          Lines({8.0f, 12.0f, 12.0f, 8.0f}, kInk, 1.5f), Lines({9.0f, 8.0f, 12.0f, 8.0f, 12.0f, 11.0f}, kInk, 1.5f)}},
        // Drift correction: a wandering path and the arrow of its drift.
        {CMD_DRIFT_DIALOG,
         {Lines({2.0f, 16.0f, 5.0f, 12.0f, 4.0f, 9.0f, 8.0f, 8.0f, 7.0f, 5.0f, 11.0f, 3.0f}, kBlue, 1.2f),
          Lines({8.0f, 17.5f, 17.5f, 8.0f}, kRed, 1.5f), Poly({18.5f, 7.0f, 18.5f, 13.0f, 12.5f, 7.0f}, kRed, kRed)}},
        // The manual: a question mark in a round badge.
        {CMD_HELP_MANUAL,
         {Oval(1.5f, 1.5f, 18.5f, 18.5f, kBlue, 0x103070),
          Lines({7.0f, 7.5f, 7.5f, 5.5f, 9.0f, 4.5f, 11.0f, 4.5f, 12.8f, 5.8f, 12.8f, 7.8f, 10.0f, 10.0f, 10.0f, 12.0f},
                kPaper, 2.0f),
          Box(9.0f, 13.5f, 11.0f, 15.5f, kPaper)}},
    };
    return faces;
}

} // namespace

const std::vector<IconShape>* FindToolbarIcon(int commandId)
{
    const auto& faces = Faces();
    auto it = faces.find(commandId);
    return it == faces.end() ? nullptr : &it->second;
}
