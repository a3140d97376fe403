// The generated stacks of the tracking benchmarks and their trajectories seeded from the
// known positions, shared by the frame-loop table and the GUI road.
#pragma once

#include "bench/BenchTemp.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/TrackStore.h"

#include "base/ParallelFor.h"

#include <string>
#include <thread>

namespace benchstacks {

// The worker threads of the pool for one benchmark.
class Workers {
public:
    explicit Workers(int n) : saved_(quendil::WorkerThreads()) { quendil::SetWorkerThreads(n); }
    ~Workers() { quendil::SetWorkerThreads(saved_); }

private:
    int saved_;
};

inline int AllCores()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

// One SPE stack per (tag, size, particles), written in the run's temporary folder.
inline std::string StackPath(const std::string& tag, int size, int particles, int frames,
                             synth::Stack* truth)
{
    synth::StackConfig c;
    c.width = c.height = size;
    c.frames = frames;
    c.particles = particles;
    c.margin = 12;
    c.minSeparation = particles ? 8 : 0;
    c.seed = 99;
    const std::string path = benchtemp::Path(tag + "_" + std::to_string(size) + "_" +
                                              std::to_string(particles) + ".spe");
    *truth = synth::Generate(c);
    synth::WriteSpe16(path, *truth);
    return path;
}

// Trajectories seeded at frame 0 from the truth (detection holds at most 100).
inline void SeedFromTruth(tracking::TrackStore& st, const synth::Stack& s)
{
    st.Clear();
    for (const synth::TruthRow& t : s.truth) {
        if (t.frame != 0 || st.nParticleCount >= tracking::kMaxTracks)
            continue;
        const int i = st.AppendParticle();
        tracking::TrackRecord& r = st.ParticleList[i];
        r.firstFrame = r.lastFrame = 0;
        tracking::TrackPoint& p = r.points[0];
        p.x = float(t.x - 0.5);
        p.y = float(t.y - 0.5);
        p.ix = int(p.x);
        p.iy = int(p.y);
        p.present = 1;
        p.chi2 = tracking::kNoFitChi2;
        st.AppendCandidate();
        st.CandidateList[i] = r;
    }
}

} // namespace benchstacks
