// The trajectory curve builder: turns the trajectories of the particle list into the points
// of the Curve dialog's plot (MSD, velocity, intensities, lifetimes, trajectories,
// instantaneous diffusion, motion type, DPAT), running the motion classification first where
// the sub-type asks for it and fitting MSD curves when fitting is on. No Qt here.
#pragma once

#include "analysis/MotionClassifier.h"

namespace tracking { class TrackStore; }

namespace analysis {

class CurveData;

// What the builder reads besides the curve: the store, the document's current frame and the
// view's parameters and Curve dialog settings.
struct CurveBuildInput
{
    const tracking::TrackStore* store = nullptr;
    int currentFrame = 0;          // no later frame is analysed
    float frameTime = 0.10175f;    // s per frame
    float pixelSize = 0.16f;       // um per pixel
    int selectedParticle = 0;      // analysed when "All peaks" is off
    int curveFromFrame = 0;        // frame range when "All frames" is off
    int curveToFrame = 0;
    bool curveAllFrames = true;
    float velocityThreshold = 0.0f; // um2/s
    int velocityBelow = 0;          // "<"
    int velocityAtLeast = 0;        // ">="
    MotionSettings motion;
};

// The view's two fit arguments, written by the MSD branches.
struct CurveFitArguments
{
    float fitMaxY = 0.0f;        // largest value of the MSD curve
    float fitMaxExtent2 = 0.0f;  // square of the largest side of the positions' box, um2
};

// Rebuilds the curve from the store. Returns true when the curve is to be drawn (false when
// there is no curve, no trajectory or no frame range). Points beyond the curve's capacity
// are dropped; *full (when given) tells whether any was.
bool BuildTrajectoryCurve(const CurveBuildInput& in, CurveData* curve, CurveFitArguments& fit,
                          bool* full = nullptr);

// Smooths every series of the curve (between separators) over +-w points, w growing with the
// number of points per series; points at or below 0 keep their value and do not count. The
// third values too when withThird is set.
void SmoothCurve(CurveData& curve, bool withThird);

// True for the analysis types whose third value is a second series.
bool HasSecondSeries(int analysisType);

} // namespace analysis
