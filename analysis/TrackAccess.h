// Small helpers shared by the analyses: which trajectories can be read, and the mean squared
// displacement of one lag over a window of positions. No Qt here.
#pragma once

#include "tracking/TrackStore.h"

namespace analysis {

// A trajectory of the particle list with a frame range inside the store.
inline bool IsUsableTrack(const tracking::TrackStore& store, int t)
{
    if (!store.IsParticle(t) || t >= tracking::kMaxTracks)
        return false;
    const tracking::TrackRecord& r = store.ParticleList[t];
    return r.firstFrame >= 0 && r.lastFrame < tracking::kMaxFrames && r.firstFrame <= r.lastFrame;
}

// Mean of dx^2 + dy^2 over the pairs (j, j + lag) of `length` positions whose two x values
// are not negative (a negative x marks a lost frame), summed in Sum (float or double). False
// when no pair counts.
template <class Sum>
bool LagMeanSquare(const double* x, const double* y, int length, int lag, double& mean)
{
    Sum sum = 0;
    int pairs = 0;
    for (int j = 0; j + lag < length; ++j) {
        if (x[j] < 0.0 || x[j + lag] < 0.0)
            continue;
        const double dx = x[j + lag] - x[j], dy = y[j + lag] - y[j];
        sum += static_cast<Sum>(dx * dx + dy * dy);
        ++pairs;
    }
    if (pairs > 0)
        mean = static_cast<double>(sum) / pairs;
    return pairs > 0;
}

} // namespace analysis
