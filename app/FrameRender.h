// Turning the current frame's float plane into the 24-bit display images:
// the grey rule through an integer display range, the brightness/contrast
// transfer, the colour table or the two-colour composition of the two halves.
// Plain C++: no Qt. The document's RenderFrame and the view's RenderFrameImage
// fill a RenderInput from their fields and call RenderDisplayPixels.
#pragma once

#include "imagelib/CpTypes.h"

#include <cstdint>

class CpImage;

// Grey level of sample s in the range lo..hi: (s - lo) / (hi - lo) x 255, not
// clamped. An empty range (hi = lo) gives 255 above the minimum and 0 at or
// below it; a range whose maximum lies below its minimum (a range still at its
// start values) and a sample that is no number give 0. Results are kept within
// +-1e9 so that they can always be truncated to an int.
float GreyLevel(double s, int32_t lo, int32_t hi);

// Stretch about grey 127 by `contrast`, then a gain of 3 x `brightness`:
// trunc(3 brightness trunc(v + (v - 127) contrast / 3)). Not clamped (callers
// clamp); a result beyond the int range saturates.
int ContrastTransfer(int v, float contrast, float brightness);

// Truncation toward zero that saturates at the int range (0 for no number).
int TruncToInt(double v);

// The two twins differ in where a fixed half comes from and in whether
// samples are truncated before the grey rule.
enum class RenderTwin {
    Document,  // fixed halves from the second copy plane over the fixed range
    View,      // samples truncated first; fixed halves from the frozen frame copy
};

struct RenderInput {
    int width = 0;
    int height = 0;
    const float* source = nullptr;      // the aligned plane (two aligned channels) or the working plane
    const float* secondCopy = nullptr;  // fixed halves, document twin
    const float* frameCopy = nullptr;   // fixed halves, view twin
    const float* background = nullptr;  // grey levels 0..255
    const RGBQUAD* lut = nullptr;
    const RGBQUAD* lutTwoChannel = nullptr;

    int32_t displayMin = 0, displayMax = 0;
    int32_t leftMin = 0, leftMax = 0;
    int32_t rightMin = 0, rightMax = 0;
    int32_t fixedMin = 0, fixedMax = 0;
    int32_t copyMin = 0, copyMax = 0;

    bool alex = false;            // alternating excitation
    bool adaptContrast = false;
    bool adaptBrightness = false;
    int channelMode = 0;          // 2: both halves shown in two colours
    bool multiColor = false;
    bool mergeColors = false;
    bool redBlue = false;
    bool fixLeft = false;
    bool fixRight = false;
    bool inverseColor = false;
    bool viewBackground = false;
    float contrast = 0.0f;
    float brightness = 1.0f;
};

// Writes every pixel of the frame into `image` and, when not null, `copy3`
// (frame row y goes to bitmap row height - 1 - y). Pixels outside an image
// smaller than the frame are skipped. Nothing is done without a source plane
// or a display table; planes that a switch needs but that are missing read as 0.
void RenderDisplayPixels(const RenderInput& in, RenderTwin twin, CpImage* image, CpImage* copy3);

// The range of the second copy plane over the fixed halves (right half first,
// then left), every sample counted: from 32000 / -32000, which stay when no half
// is fixed.
void MeasureFixedRange(const float* secondCopy, int width, int height, bool fixLeft, bool fixRight,
                       int32_t& minimum, int32_t& maximum);
