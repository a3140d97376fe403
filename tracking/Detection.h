// Particle detection: scores candidate pixels of the working frame with a
// disc-minus-ring measure on a twice finer grid, keeps the local maxima above a
// threshold given as a fraction of the score range, suppresses weaker maxima
// near stronger ones and writes each survivor as a one-point trajectory into
// both lists of the particle store. Plain C++: no Qt.
#pragma once

#include "tracking/TrackingContext.h"

#include <vector>

namespace tracking {

// Detection settings and results kept by the view between passes.
struct DetectionState {
    int morePeaks = 0;              // "More Peaks": pre-selection factor 0.2 instead of 1.25
    float scoreMax = -1e32f;        // extremes of the last pass
    float scoreMin = 1e32f;
    double scoreRange = 1.0;        // range of the last pass asked to recompute it
    float lastFilterFraction = -1.0f; // fraction of the last FilterCandidates
    // The append passes of one run (playback) report a full list once: set when
    // told, cleared by a reset pass and at the start of a run of several frames.
    bool appendLimitReported = false;
    std::vector<float> scoreMap;    // S, W x H (work, sized per pass)
    std::vector<float> maximaMap;   // M, W x H
};

// Region pixels to score instead of the whole frame (region pass).
struct DetectionRegion {
    const RegionPixel* pixels = nullptr;
    int count = 0;
};

// Score of pixel (x, y) of the working frame: disc sum minus ring mean on a
// twice finer grid. Pixels outside the frame contribute nothing.
int PeakScore(const TrackingContext& ctx, float x, float y);

// One detection pass on the current frame. region non-zero scores only the
// region pixels; recomputeRange stores this pass's score range; reset starts
// both lists from empty (otherwise new peaks are appended). Peaks left out
// because the lists are full are reported by a message: once per reset pass,
// once per run for append passes.
void DetectParticles(const TrackingContext& ctx, DetectionState& state, int region,
                     const DetectionRegion& regionPixels, float fraction, bool recomputeRange,
                     bool reset);

// Rebuilds ParticleList at the current frame from CandidateList for a new
// threshold fraction. Returns false when nothing was done.
bool FilterCandidates(const TrackingContext& ctx, DetectionState& state, float fraction);

// The frame loop's hook for "Search new particles": while the detection
// fraction is at least 0.01, re-reads it through `rereadFraction` (the Detect
// dialog's slider; may be empty) and runs an append pass, over the region when
// `region` is set and a region is defined (region pixels only when the region
// polygon has vertices), over the whole frame otherwise.
void LiveDetectRefresh(const TrackingContext& ctx, DetectionState& state, float& fraction,
                       bool region, bool regionDefined, bool polygonHasVertices,
                       const DetectionRegion& regionPixels,
                       const std::function<void(float&)>& rereadFraction);

// Threshold fraction that would keep the weakest trajectory of ParticleList:
// its first-frame score placed in the range of the raw frame's disc sums (which
// go into state.scoreMin and scoreMax). 0 when the list is empty or the range
// is empty. Nothing in the program calls it.
float SuggestThreshold(const TrackingContext& ctx, DetectionState& state);

} // namespace tracking
