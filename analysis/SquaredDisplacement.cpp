/*
 * Turns the positions of the selected trajectories into the cumulative distribution of their
 * squared displacements at one lag. BuildSquaredDisplacementCdf clears the curve, checks the
 * selection's frame span, then passes the sorted values through DistributionPoints and copies the
 * result into the curve as floats. The lag arrives there in frames, the unit LagFrames converts a
 * lag time to. SelectionFitArguments stands apart from this path and leaves its work to
 * SelectionMsdCache.
 */
#include "analysis/SquaredDisplacement.h"

#include "analysis/CurveData.h"
#include "analysis/SelectionMsd.h"
#include "analysis/TrackAccess.h"
#include "tracking/TrackStore.h"

#include <algorithm>
#include <cmath>

namespace analysis {

int LagFrames(float tlag, float frameTime)
{
    const float q = tlag / frameTime;
    // Must precede the cast below: a float too large for an int has no defined conversion.
    if (!(q < static_cast<float>(tracking::kMaxFrames)))
        return tracking::kMaxFrames;   // also NaN: no trajectory holds such a lag
    const int lag = static_cast<int>(std::floor(q + 0.5f));
    return lag <= 0 ? 1 : lag;
}

bool SelectionFrameSpan(const DisplacementInput& in, int& fmin, int& fmax)
{
    fmin = 1000000000;
    fmax = -1000000000;
    if (!in.store)
        return false;
    bool any = false;
    for (int t = std::max(in.first, 0); t < in.end; ++t) {
        if (!IsUsableTrack(*in.store, t))
            continue;
        const tracking::TrackRecord& r = in.store->ParticleList[t];
        fmin = std::min(fmin, static_cast<int>(r.firstFrame));
        fmax = std::max(fmax, static_cast<int>(r.lastFrame));
        any = true;
    }
    // Lowering only fmax can leave it below fmin while the result is still true: frames 40 to 90
    // at current frame 25 give 40 and 25. Callers have to compare the two.
    fmax = std::min(fmax, in.currentFrame);
    return any;
}

std::vector<double> SortedSquaredDisplacements(const DisplacementInput& in, int lag, int capacity)
{
    std::vector<double> values;
    if (!in.store || lag < 1 || capacity <= 0)
        return values;
    const double p2 = static_cast<double>(in.pixelSize) * in.pixelSize;
    for (int t = std::max(in.first, 0); t < in.end; ++t) {
        if (!IsUsableTrack(*in.store, t))
            continue;
        const tracking::TrackRecord& r = in.store->ParticleList[t];
        const int f0 = r.firstFrame;
        const int f1 = std::min(static_cast<int>(r.lastFrame), in.currentFrame);
        // With f0 = 10, f1 = 20 and lag 3, k runs from 0 to 6 and the last pair is (16, 19). A lag
        // of kMaxFrames makes the bound negative, so no pair is read.
        for (int k = 0; k < f1 - f0 - lag; ++k) {
            const tracking::TrackPoint& a = r.points[f0 + k];
            const tracking::TrackPoint& b = r.points[f0 + k + lag];
            if (!a.present || !b.present)
                continue;
            // The cut comes before the sort, so a full list holds the pairs met first, not the
            // smallest displacements.
            if (static_cast<int>(values.size()) >= capacity)
                break;
            const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
            values.push_back((dx * dx + dy * dy) * p2);
        }
    }
    std::sort(values.begin(), values.end());
    return values;
}

void DistributionPoints(const std::vector<double>& sorted, std::vector<double>& x,
                        std::vector<double>& y)
{
    x.assign(1, 0.0);
    y.assign(1, 0.0);
    const int n = static_cast<int>(sorted.size());
    if (n == 0)
        return;
    // Rounding up keeps the loop to at most 500 points: 1200 values give step 3, j = 1, 4, ...
    // 1198, hence 400 points plus the two ends.
    const int step = (n + 499) / 500;
    for (int j = 1; j < n; j += step) {
        x.push_back(sorted[j - 1]);
        y.push_back(static_cast<double>(j) / n);
    }
    x.push_back(sorted.back());
    y.push_back(1.0);
}

CurveFitArguments SelectionFitArguments(const DisplacementInput& in, float frameTime, SelectionMsdCache* cache)
{
    if (cache)
        return cache->Arguments(in, frameTime);
    SelectionMsdCache once;
    return once.Arguments(in, frameTime);
}

bool BuildSquaredDisplacementCdf(const DisplacementInput& in, int lag, CurveData& curve)
{
    const int capacity = curve.GetCapacity();
    // Cleared before any check, so that a false return leaves no earlier plot behind.
    curve.m_nPoints = 0;
    curve.m_nHistCount = 0;
    curve.m_bFitCurrent = 0;
    for (int i = 0; i < capacity; ++i) {
        curve.m_pX[i] = 0.0f;
        curve.m_pY[i] = 0.0f;
        curve.m_pValid[i] = 1;
    }
    int fmin = 0, fmax = 0;
    if (!in.store || in.store->nParticleCount <= 0 || !SelectionFrameSpan(in, fmin, fmax) ||
        fmin > fmax)
        return false;

    const std::vector<double> sorted = SortedSquaredDisplacements(in, lag, capacity);
    std::vector<double> x, y;
    DistributionPoints(sorted, x, y);
    // Up to 500 values give one point more than there are values, so a curve that small and full
    // loses the closing point at 1.0.
    const int m = std::min(static_cast<int>(x.size()), capacity);
    for (int i = 0; i < m; ++i) {
        curve.m_pX[i] = static_cast<float>(x[i]);
        curve.m_pY[i] = static_cast<float>(y[i]);
    }
    curve.m_nPoints = m;
    // Also true when no pair spans the lag; the curve then holds just the origin.
    return true;
}

} // namespace analysis
