// Squared displacements of the particles over one time lag, and their cumulative
// distribution P(r2, tlag): the data of the P(R2,tlag) dialog's plot and of the Two
// Component dialog's population fits. No Qt here.
#pragma once

#include "analysis/TrajectoryCurves.h"

#include <vector>

namespace tracking { class TrackStore; }

namespace analysis {

class CurveData;

// Which trajectories and frames count: trajectories first .. end - 1 of the particle list
// (unusable records are skipped), frames up to the current one.
struct DisplacementInput
{
    const tracking::TrackStore* store = nullptr;
    int first = 0;
    int end = 0;
    int currentFrame = 0;
    float pixelSize = 0.16f;   // um per pixel
};

// Lag in frames for a lag time: tlag / frameTime in single precision, rounded to the nearest
// frame (1.3 / 0.1f is 12.999999: 13 frames); 1 when that gives 0 (a lag below half a frame
// time counts as one frame). A lag that cannot be represented (frame time 0 or not a number)
// gives a lag no trajectory holds.
int LagFrames(float tlag, float frameTime);

// Squared displacements (um2) of every pair of present points (i, i + lag) of the selected
// trajectories, the later point before the trajectory's last frame lowered to the current
// frame; at most `capacity` values, sorted in ascending order.
std::vector<double> SortedSquaredDisplacements(const DisplacementInput& in, int lag, int capacity);

// The distribution points of sorted values: (0, 0); then (the j-th smallest value, j / n)
// for j = 1, 1 + s, 1 + 2s, ... below n, s = ceil(n / 500); then (largest value, 1.0).
// Without values only the origin.
void DistributionPoints(const std::vector<double>& sorted, std::vector<double>& x,
                        std::vector<double>& y);

// Frame span of the selection: the smallest first frame and the largest last frame lowered
// to the current frame. False when no usable trajectory is selected.
bool SelectionFrameSpan(const DisplacementInput& in, int& fmin, int& fmax);

class SelectionMsdCache;

// The bounds of the population and MSD fits of a selection, made from the selection itself
// (never from what another window computed last): the largest MSD and the square of the
// positions' extent (um2), as the curve builder's combined MSD computes them for these
// trajectories over all their frames up to the current one, every point taken (no frame
// range, no velocity filter, no motion sub-type). The selection is one trajectory or the whole
// particle list, as the windows select. Both 0 when it holds no frame range. A window that asks
// at every played frame hands its cache (SelectionMsd.h): the same numbers, the trajectories'
// sums kept between calls.
CurveFitArguments SelectionFitArguments(const DisplacementInput& in, float frameTime,
                                        SelectionMsdCache* cache = nullptr);

// The P(R2,tlag) plot: clears the curve (no fit of it is current), then fills it with the
// distribution of the squared displacements at `lag` frames (never more points than its
// capacity). Returns false, the curve empty, when the list is empty or every selected
// trajectory starts after the current frame.
bool BuildSquaredDisplacementCdf(const DisplacementInput& in, int lag, CurveData& curve);

} // namespace analysis
