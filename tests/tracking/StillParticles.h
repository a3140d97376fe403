// The tracking step's scene (one frame, a store, the step's settings and fit buffers) and
// still particles of a generated stack tracked through it frame by frame with the real
// fitter, on frames band-passed by the program.
#pragma once

#include "tests/tracking/TrackingFixture.h"
#include "tracking/Fitter.h"
#include "tracking/TrackingStep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct StepScene : TrackingScene {
    tracking::DerivedSizes sizes;
    tracking::FitBuffers buf;
    tracking::TrackingStepSettings set;
    StepScene(int w, int h) : TrackingScene(w, h)
    {
        tracking::ComputeDerivedSizes(params, sizes, nullptr);
        set.fit = &ArgmaxFit;
        g_fakeThreshold = 50;
    }
    // One spot of height 500 at pixel (x, y) on a zero frame.
    void SpotAt(int x, int y)
    {
        std::fill(working.begin(), working.end(), 0.f);
        std::fill(raw.begin(), raw.end(), 0.f);
        working[size_t(y) * w + x] = 500;
        raw[size_t(y) * w + x] = 600;
    }
    // A newborn trajectory i at frame f, at the pixel-centre convention of (x, y).
    void Newborn(int i, int f, int x, int y)
    {
        tracking::TrackRecord& r = store->ParticleList[i];
        r.firstFrame = r.lastFrame = f;
        r.dead = 0;
        r.missed = 0;
        r.points[f].x = x - 0.5f;
        r.points[f].y = y - 0.5f;
        r.points[f].present = 1;
        store->nParticleCount = std::max(store->nParticleCount, i + 1);
        store->nCandidateCount = store->nParticleCount;
    }
    void Step(int i, int f) { tracking::TrackTrajectory(ctx, set, sizes, buf, i, f); }
};

// Eight still particles well apart on a 128 x 128 frame, the counts scaled about the
// background by K.
struct StillParticles {
    double photons = 3000, K = 1;
    std::vector<double> brightness; // per frame, of every particle; the stack has as many frames
    std::vector<int> dropFrame;     // per particle: dimmed by dropFactor from that frame on
    double dropFactor = 1;
    int death = 3;
    double background = 0;          // photons a pixel; 0: the scene's own
    double sigma = 1.6;
    bool camera = false;            // spots integrated over the pixels, as a camera's are
    bool wholeCounts = false;       // held in whole counts, as a 16-bit stack holds them
    double offset = 0;              // added to every count (a camera's offset)
    uint32_t seed = 5;
};

// Whether trajectory i (started on particle i) was found in frame f: found[f][i].
inline std::vector<std::vector<bool>> TrackStill(const StillParticles& p)
{
    synth::StackConfig c = QuietStack(128, int(p.brightness.size()), 8, p.seed);
    if (p.background > 0)
        c.background = p.background;
    c.pixelIntegrated = p.camera;
    c.diffusion = 0;
    c.sigma = p.sigma;
    c.amplitude = p.photons / (2 * M_PI * c.sigma * c.sigma);
    c.countScale = p.K;
    c.minSeparation = 24;
    c.margin = 16;
    c.brightness = p.brightness;
    c.dropFrame = p.dropFrame;
    c.dropFactor = p.dropFactor;
    synth::Stack s = synth::Generate(c);
    for (float& v : s.data) {
        v += float(p.offset);
        if (p.wholeCounts)
            v = std::round(v);
    }
    StepScene sc(128, 128);
    sc.set.fit = &tracking::FitModel;
    sc.params.m_nDeathFrames = p.death;
    for (int i = 0; i < c.particles; ++i) {
        const synth::TruthRow& t = s.truth[size_t(i)];
        sc.Newborn(i, 0, 0, 0);
        sc.store->ParticleList[i].points[0].x = float(t.x - 0.5);
        sc.store->ParticleList[i].points[0].y = float(t.y - 0.5);
    }
    std::vector<std::vector<bool>> found(size_t(c.frames), std::vector<bool>(size_t(c.particles)));
    tracking::FitSetSeedOverride(-4242);
    for (int f = 0; f < c.frames; ++f) {
        sc.LoadFrame(s, f);
        for (int i = 0; i < c.particles; ++i) {
            sc.Step(i, f);
            const tracking::TrackRecord& r = sc.store->ParticleList[i];
            found[size_t(f)][size_t(i)] = !r.dead && r.lastFrame == f && r.points[f].present != 0;
        }
    }
    tracking::FitSetSeedOverride(0);
    return found;
}

// Frames 0 .. 5 at full brightness, then the frames of `after` (a factor of the
// brightness each; 0: dark); a camera's frames in whole counts. Per frame, how many
// trajectories were found there.
inline std::vector<int> FoundPerFrame(double photons, double K, const std::vector<double>& after, int death,
                                      double background = 0, bool camera = false)
{
    StillParticles p;
    p.photons = photons;
    p.K = K;
    p.brightness.assign(6, 1.0);
    p.brightness.insert(p.brightness.end(), after.begin(), after.end());
    p.death = death;
    p.background = background;
    p.camera = p.wholeCounts = camera;
    std::vector<int> n;
    for (const std::vector<bool>& frame : TrackStill(p))
        n.push_back(int(std::count(frame.begin(), frame.end(), true)));
    return n;
}
