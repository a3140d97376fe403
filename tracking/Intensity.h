// Background-corrected integrated intensity of one particle in both channels
// of a two-channel frame (left half channel 1, right half channel 2), in the
// filtered and in the raw frame. Plain C++: no Qt.
#pragma once

#include "tracking/TrackingContext.h"

namespace tracking {

// The four measures of one position pair.
struct IntensityMeasure {
    float filtered1 = 0, filtered2 = 0, raw1 = 0, raw2 = 0;
    float x2 = 0, y2 = 0; // the partner position used
    float peakValues[4] = {0, 0, 0, 0}; // working, raw at the position; working, raw at the partner
    bool measured = false; // false: no usable sizes or no position to measure at
};

// Disc sum minus the ring mean spread over the disc, on a 10 x 10 sub-pixel
// grid, for the plane `plane` around (px, py). Pixels outside the frame and
// negative values count nowhere.
double DiscMinusRing(const TrackingContext& ctx, const float* plane, double px, double py);

// Measures trajectory i of ParticleList at frame f and stores the result into
// its point of frame f (intensity, peak values) and its score of frame f.
IntensityMeasure MeasureIntensity(const TrackingContext& ctx, int i, int f);

// The same measure at the position (x, y) of a point, without storing it: the
// tracking step measures every trajectory of a frame at once and stores the
// measures afterwards.
IntensityMeasure MeasureIntensityAt(const TrackingContext& ctx, float x, float y);
// Stores a measure into the point of frame f of trajectory i and its score of
// frame f; a measure that measured nothing stores nothing.
void StoreIntensity(TrackStore& store, int i, int f, const IntensityMeasure& m);

} // namespace tracking
