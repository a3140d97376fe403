// The tracking results drawn over the image view's frame: trajectories up to the
// current frame, first-point and search-zone circles, labels, the motion classes of
// the highlighted trajectories, the point-spread glows, the alignment grid and the
// other-window copy of the trajectories. Reads only; draws on any device context.
// Plain C++: no Qt.
#pragma once

#include "platform/DeviceContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tracking { class TrackStore; }

struct OverlayInput {
    const tracking::TrackStore* store = nullptr;
    int currentFrame = -1;
    int imageWidth = 0;            // W of the display image
    float zoom = 1.0f;             // x zoom factor

    // Document switches.
    int colorMap = 2;
    bool multiColor = false;
    bool alignOn = false;
    bool twoChannels = false;
    bool showTrajectories = true;  // "Display trajectories"
    bool showPsf = false;          // "Display PSF"
    bool showLabels = true;        // "Display peak label"
    bool peakZoneSearch = true;    // "Peak zone search"

    // View.
    int lineWidth = 1;             // "Width line"
    float pixelSize = 0.16f;
    float particleSize = 0.7f;
    float maxDisplacement = 0.7f;
    bool superposition = false;
    int selected = 0;              // the selected trajectory
    bool userColour = false;       // "User Color Trajectory"
    COLORREF userColourValue = 0;

    // Printing: pens are 3 wide and radii grow by the printer / screen dpi quotient.
    bool printing = false;
    int printScale = 1;
    // Printing: printer dots per screen pixel across and down, which the labels' boxes and
    // their offsets from the particle follow, and the labels' font height in dots (0: the
    // device context's font), so that a printed label is as large as on the screen.
    float labelScaleX = 1.0f, labelScaleY = 1.0f;
    int labelFontHeight = 0;

    // The Curve dialog, when it exists: its "All peaks" flag and curve sub-type.
    bool curveDialog = false;
    bool allPeaks = false;
    int curveSubType = 1;

    // Alignment grid and other-window pass.
    bool showGrid = false;
    bool superposed = false;
    bool viewPeaks = false;
    const float (*gridLeft)[5000] = nullptr;   // start x, start y, end x, end y
    int gridLeftCount = 0;
    const float (*gridRight)[5000] = nullptr;
    int gridRightCount = 0;

    // Image position to device position (the centre of the pixel's square), and the same
    // on screen (used by the confinement circles also when printing).
    std::function<void(float x, float y, float& X, float& Y)> toDevice;
    std::function<void(float x, float y, float& X, float& Y)> toScreen;
    // Channel-2 mappings; empty: identity.
    std::function<void(float& x, float& y)> mapHalfWidth;
    std::function<void(float& x, float& y)> mapPoint;
    // Drift references; empty: none.
    std::function<bool(int track)> driftSelected;
};

// Pen colours of the overlays.
struct OverlayPens {
    DcPen missed;      // segments leaving a lost point
    DcPen track;       // ordinary trajectories, confinement circles
    DcPen highlight;   // highlighted trajectories, the grid
    DcPen classified;  // classified motion segments
    DcPen zone;        // search-zone circles
};
OverlayPens MakeOverlayPens(const OverlayInput& in);

// Search radius R, particle size p in pixels and glow radius G of one drawing.
struct OverlaySizes {
    float searchRadius = 0;
    int particlePixels = 5;
    float glowRadius = 0;
};
OverlaySizes ComputeOverlaySizes(const OverlayInput& in);

// The trajectories' lines as last drawn on screen, one layer per trajectory, kept between
// repaints: while a stack plays, a repaint draws only the segments added since the last one
// and lays each trajectory's layer where its lines were drawn, in the same order, so the
// picture is the one that drawing every line again gives. A layer whose trajectory, pens or
// mapping changed is drawn anew.
class OverlayLineCache
{
public:
    // pixelBudget: the pixels all layers may hold together (4 bytes each); a trajectory whose
    // layer would go beyond it is drawn directly.
    static constexpr int64_t kDefaultPixelBudget = int64_t(32) << 20;
    explicit OverlayLineCache(int64_t pixelBudget = kDefaultPixelBudget);
    ~OverlayLineCache();
    OverlayLineCache(const OverlayLineCache&) = delete;
    OverlayLineCache& operator=(const OverlayLineCache&) = delete;
    void Clear();
    // Pixels the layers hold now.
    int64_t PixelsHeld() const { return m_used; }

    struct Layer;
    Layer& At(int track);

private:
    std::vector<std::unique_ptr<Layer>> m_layers;
    int64_t m_budget = 0;
    int64_t m_used = 0;   // pixels the layers hold now
};

// Draws everything: the grid and other-window passes first, then every trajectory. With a
// cache, on a context that layers draw on exactly, the lines come from the cache.
void DrawTrackOverlays(pl::Dc& dc, const OverlayInput& in, OverlayLineCache* cache = nullptr);

// Concentric filled discs from radius trunc(G) down, brightness g = 255 exp(-r² / 2qG²):
// yellow (g, g, 0) or grey (g, g, g).
void DrawGlow(pl::Dc& dc, float X, float Y, float G, double q, bool yellow);
