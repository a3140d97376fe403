// Random walks appended to a particle store, the trajectories of the analysis benchmarks.
#pragma once

#include "analysis/MotionTrainingSet.h"
#include "tracking/TrackStore.h"

namespace benchwalks {

// `tracks` walks of `frames` frames from (100, 100), drawn from `seed`: trajectory t steps
// `step(t)` pixels per axis and frame (standard deviation); with `lostEvery` > 0 every
// lostEvery-th frame is lost.
template <class Step>
void AppendWalks(tracking::TrackStore* store, int tracks, int frames, unsigned seed, Step step, int lostEvery = 0)
{
    analysis::TrainingRandom rng(seed);
    for (int t = 0; t < tracks; ++t) {
        const int i = store->AppendParticle();
        tracking::TrackRecord& r = store->ParticleList[i];
        r.firstFrame = 0;
        r.lastFrame = frames - 1;
        const double sd = step(t);
        double x = 100, y = 100;
        for (int f = 0; f < frames; ++f) {
            x += sd * rng.Normal();
            y += sd * rng.Normal();
            r.points[f].x = static_cast<float>(x);
            r.points[f].y = static_cast<float>(y);
            r.points[f].frame = f;
            r.points[f].present = lostEvery > 0 && f % lostEvery == 0 ? 0 : 1;
        }
    }
}

} // namespace benchwalks
