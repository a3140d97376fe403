// Shared state of one run of the trajectory curve builder (TrajectoryCurves.cpp and
// CurveSeries.cpp). Internal to the builder.
#pragma once

#include "analysis/CurveData.h"
#include "analysis/TrajectoryCurves.h"
#include "tracking/TrackStore.h"

#include <vector>

namespace analysis {

struct CurveBuilderState
{
    const CurveBuildInput& in;
    CurveData& curve;
    CurveFitArguments& fit;
    std::vector<int> selection; // trajectory indexes, each with a usable frame range
    int fmin = 0;
    int fmax = 0;
    // Motion statistics of the motion-type plot.
    int nOutputs = 0, nDirected = 0, nConfined = 0;
    bool full = false; // a point did not fit in the curve

    CurveBuilderState(const CurveBuildInput& i, CurveData& c, CurveFitArguments& f)
        : in(i), curve(c), fit(f) {}

    const tracking::TrackRecord& Track(int t) const { return in.store->ParticleList[t]; }
    int First(int t) const { return Track(t).firstFrame; }
    int Last(int t) const { return Track(t).lastFrame; }
    // A point holds a position: inside the trajectory's frames and found.
    bool Present(int t, int f) const
    {
        return f >= First(t) && f <= Last(t) && Track(t).points[f].present != 0;
    }
    bool FilterActive() const
    {
        return in.velocityThreshold > 0.0f && (in.velocityBelow || in.velocityAtLeast);
    }
    // A step of squared length s (um2, or um2/s) fails the velocity filter.
    bool Fails(double s) const
    {
        if (!FilterActive())
            return false;
        return (s < in.velocityThreshold && in.velocityAtLeast) ||
               (s >= in.velocityThreshold && in.velocityBelow);
    }
    // Squared step (um2) between the points of frames a and b of trajectory t.
    double Step2(int t, int a, int b) const
    {
        const tracking::TrackPoint& p = Track(t).points[a];
        const tracking::TrackPoint& q = Track(t).points[b];
        const double dx = static_cast<double>(q.x) - p.x, dy = static_cast<double>(q.y) - p.y;
        const double px = in.pixelSize;
        return (dx * dx + dy * dy) * px * px;
    }

    // Appends a point; false when the curve is full.
    bool Append(float x, float y, float z, int frame, bool valid)
    {
        const int k = curve.m_nPoints;
        if (k < 0 || k >= curve.GetCapacity()) {
            full = true;
            return false;
        }
        curve.m_pX[k] = x;
        curve.m_pY[k] = y;
        curve.m_pZ[k] = z;
        curve.m_pFrame[k] = frame;
        curve.m_pValid[k] = valid ? 1 : 0;
        curve.m_pMarked[k] = 0;
        ++curve.m_nPoints;
        return true;
    }
    bool AppendSeparator() { return Append(-1.0f, -1.0f, -1.0f, 0, false); }

    void MsdCombined();
    void MsdSeparate();
    void Velocity(bool combined);
    void Intensity(bool combined);
    void MotionType();
    void Dpat();
    void Lifetime();
    void Trajectory();
    void InstantDiffusion();
};

} // namespace analysis
