// Particle stores with known trajectories for the analysis tests.
#pragma once

#include "analysis/MotionTrainingSet.h"
#include "analysis/TrajectoryCurves.h"
#include "tracking/TrackStore.h"

#include <functional>
#include <memory>

struct FixturePoint
{
    double x, y;
    int present;
};

// Appends a trajectory over frames first..last whose point at frame f is pointAt(f).
inline int AddTrack(tracking::TrackStore& store, int first, int last,
                    const std::function<FixturePoint(int)>& pointAt)
{
    const int t = store.AppendParticle();
    tracking::TrackRecord& r = store.ParticleList[t];
    r.firstFrame = first;
    r.lastFrame = last;
    for (int f = first; f <= last; ++f) {
        const FixturePoint p = pointAt(f);
        tracking::TrackPoint& q = r.points[f];
        q.x = static_cast<float>(p.x);
        q.y = static_cast<float>(p.y);
        q.ix = static_cast<int32_t>(q.x);
        q.iy = static_cast<int32_t>(q.y);
        q.frame = f;
        q.present = p.present;
    }
    return t;
}

// A brownian walk with per-axis step sd (pixels), fixed seed.
inline int AddBrownianTrack(tracking::TrackStore& store, int first, int last, double sd, uint64_t seed)
{
    analysis::TrainingRandom rng(seed);
    double x = 100.0, y = 100.0;
    return AddTrack(store, first, last, [&](int f) {
        if (f > first) {
            x += sd * rng.Normal();
            y += sd * rng.Normal();
        }
        return FixturePoint{x, y, 1};
    });
}

inline std::unique_ptr<tracking::TrackStore> NewStore()
{
    return std::make_unique<tracking::TrackStore>();
}

// Builder input over a store with unit-free defaults: frame time 0.1 s, pixel 0.2 um.
inline analysis::CurveBuildInput Input(const tracking::TrackStore& store, int currentFrame)
{
    analysis::CurveBuildInput in;
    in.store = &store;
    in.currentFrame = currentFrame;
    in.frameTime = 0.1f;
    in.pixelSize = 0.2f;
    return in;
}
