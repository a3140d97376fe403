// Drawing of a plot record into a device context: ranges, frame and grid, labels and tick
// values, the points coloured by analysis type and motion class, the fitted curve with the
// MSD shading, the histogram, the motion captions, and the curve text file written in the
// same pass. The plot window (CCurve) calls this with its own or a printer's context; tests
// call it with an image context. No Qt here.
#pragma once

#include "platform/DeviceContext.h"

#include <functional>
#include <string>

namespace analysis { class CurveData; }

// Process-wide running sums of the motion captions (zero at start-up).
extern float g_fDirectedSum, g_fDirectedCount, g_fConfinedSum, g_fConfinedCount;

struct CurveDrawOptions
{
    int clientWidth = 0;        // the window's client size (the page's on a printer)
    int clientHeight = 0;
    bool printer = false;       // five-fold margins, 1500 x 1500 plot, thicker pen
    // The curve text file: only the Curve dialog's curve passes these. The flag is cleared
    // once the file is written (or cannot be opened).
    int* exportFlag = nullptr;
    std::string exportPath;
    int selectedParticle = 0;   // the "Particle %d" caption shows it + 1
    // Fills TrajectoryBounds for the trajectory plots (unset: the bounds as they are).
    std::function<void()> computeTrajectoryBounds;
};

// Plot geometry in device pixels.
struct CurveGeometry
{
    int MX = 0, MY = 0, W = 0, H = 0;
};
CurveGeometry CurveGeometryOf(const analysis::CurveData& c, const CurveDrawOptions& o);

// The 10 x 10 dotted grid of the plot area (only its frame in histogram mode).
void DrawCurveAxes(const analysis::CurveData& c, pl::Dc& dc, const CurveDrawOptions& o);

// The whole plot (white background first). Does nothing while m_bKeepFitFraction is set.
void DrawCurve(analysis::CurveData& c, pl::Dc& dc, const CurveDrawOptions& o);

// Histogram values (step lengths of trajectory plots, else the valid y values), their mean
// and standard deviation, range and bin counts.
void BuildCurveHistogram(analysis::CurveData& c);
