// What the detection, tracking and intensity units work on: the frame planes,
// the frame size, the particle store, the parameters and the hooks through
// which they reach the user interface. The image view fills one from its own
// and its document's members before it calls a unit; tests fill one directly.
// Plain C++: no Qt.
#pragma once

#include "base/SaturatedInt.h"
#include "tracking/TrackStore.h"
#include "tracking/TrackingParameters.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tracking {

// One pixel of the region pixel list.
struct RegionPixel {
    int32_t x;
    int32_t y;
};

struct TrackingContext {
    int width = 0;               // frame size W x H
    int height = 0;
    float* working = nullptr;    // filtered frame, W x H row-major
    float* raw = nullptr;        // frame before filtering
    // The working frame before the filter held it in whole counts, where the frame
    // loop has just filtered it (null otherwise): the tracking step reads the frame's
    // noise there too.
    const float* unrounded = nullptr;
    // The spread that the filter's whole-count row sums add to unrounded.
    double truncationSpread = 0;
    int currentFrame = -1;       // the document's current frame
    int displayMode = 0;         // 2: two channels side by side in two colours
    bool twoChannels = false;
    bool alignmentOn = false;
    const TrackingParameters* params = nullptr;
    TrackStore* store = nullptr;

    // Maps a point of the right half onto the left one and back (two-channel
    // alignment); null: the plain half-width shift is used instead.
    std::function<void(float& x, float& y)> mapChannel2Mirrored;
    std::function<void(float& x, float& y)> mapChannel2HalfWidth;

    // User-interface effects; any of them may be empty.
    std::function<void(const std::string&)> message;   // message box
    std::function<void(int)> showParticleCount;        // "Number of Part." field
    std::function<void()> repaint;                     // invalidate and repaint the view

    void Message(const std::string& text) const
    {
        if (message)
            message(text);
    }
    void ShowParticleCount(int n) const
    {
        if (showParticleCount)
            showParticleCount(n);
    }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    float Working(int x, int y) const { return working[size_t(y) * width + x]; }
    float Raw(int x, int y) const { return raw[size_t(y) * width + x]; }
};

} // namespace tracking
