// The frame loop with the trajectories of a frame fitted on several worker threads: the
// particle store after a played range is the same, byte for byte, whatever the number of
// workers. The stacks have known particles and exercise misses and deaths, the large-window
// retry, collisions, live detection ("Search new particles"), two channels side by side and
// immobilized particles, all with the real fitter. Also run under ThreadSanitizer.
#include "base/ParallelFor.h"
#include "tracking/Fitter.h"
#include "tracking/HeadlessSession.h"
#include "tracking/TrackingStep.h"
#include "tests/tracking/TrackingFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The worker count of the pool for one scope.
class Workers {
public:
    explicit Workers(int n) : saved_(quendil::WorkerThreads()) { quendil::SetWorkerThreads(n); }
    ~Workers() { quendil::SetWorkerThreads(saved_); }

private:
    int saved_;
};

// Every byte the tracking writes: both counts, the records and score blocks of both lists.
std::vector<unsigned char> Snapshot(const tracking::TrackStore& st)
{
    std::vector<unsigned char> out;
    auto add = [&out](const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        out.insert(out.end(), b, b + n);
    };
    add(&st.nParticleCount, sizeof st.nParticleCount);
    add(&st.nCandidateCount, sizeof st.nCandidateCount);
    add(st.ParticleList, size_t(st.nParticleCount) * sizeof(tracking::TrackRecord));
    add(st.ParticleScores, size_t(st.nParticleCount) * sizeof(tracking::TrackFrameScores));
    add(st.CandidateList, size_t(st.nCandidateCount) * sizeof(tracking::TrackRecord));
    add(st.CandidateScores, size_t(st.nCandidateCount) * sizeof(tracking::TrackFrameScores));
    return out;
}

// Adds a spot of peak `amp` (sigma 1.5 px) at (x, y) to frame f.
void Paint(synth::Stack& s, int f, double x, double y, double amp)
{
    for (int yy = 0; yy < s.height; ++yy)
        for (int xx = 0; xx < s.width; ++xx)
            s.data[(size_t(f) * s.height + yy) * s.width + xx] +=
                float(amp * std::exp(-((xx - x) * (xx - x) + (yy - y) * (yy - y)) / 4.5));
}

// A crowd of fast Brownian particles that blink, die and are born, in the left 96 columns,
// and at the right a still particle that a second one runs into at one pixel per frame
// (and that vanishes soon after).
synth::Stack Crowd()
{
    synth::StackConfig c = QuietStack(96, 24, 22, 5);
    c.minSeparation = 6;
    c.diffusion = 0.3;
    c.blinkOff = 0.1;
    c.deathRate = 0.03;
    c.birthRate = 0.4;
    const synth::Stack crowd = synth::Generate(c);
    synth::Stack s;
    s.width = 128;
    s.height = 96;
    s.frames = crowd.frames;
    s.data.assign(size_t(s.frames) * s.height * s.width, 100.f);
    for (int f = 0; f < s.frames; ++f)
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < crowd.width; ++x)
                s.data[(size_t(f) * s.height + y) * s.width + x] = crowd.at(f, x, y);
    for (int f = 0; f < s.frames; ++f) {
        Paint(s, f, 106, 48, 1000);
        if (f <= 12) // long dead by then
            Paint(s, f, 120 - f, 48, 1000);
    }
    return s;
}

synth::Stack TwoChannels()
{
    synth::StackConfig c = QuietStack(64, 16, 8, 9);
    c.twoChannels = true;
    c.shiftX = 1.5;
    c.shiftY = -1;
    c.channel2Gain = 0.6;
    c.blinkOff = 0.08;
    return synth::Generate(c);
}

synth::Stack StillParticles()
{
    synth::StackConfig c = QuietStack(64, 12, 6, 13);
    c.diffusion = 0.01;
    return synth::Generate(c);
}

struct Scenario {
    const char* name;
    synth::Stack stack;
    std::function<void(tracking::HeadlessSession&)> beforePlay; // after detection and "Fit Positions"
};

// Detect at frame 0, fit the positions, play every frame after it. detected: the
// trajectories after "Fit Positions".
std::unique_ptr<tracking::HeadlessSession> Play(const Scenario& sc, int workers, int* detected = nullptr)
{
    Workers scope(workers);
    const std::string path = UniqueTempPath(std::string("workers_") + sc.name + ".spe");
    EXPECT_TRUE(synth::WriteSpeFloat(path, sc.stack));
    std::unique_ptr<tracking::HeadlessSession> session(new tracking::HeadlessSession(&tracking::FitModel));
    std::string error;
    EXPECT_TRUE(session->Open(path, &error)) << error;
    session->Detect(0.2f);
    session->FitPositions();
    if (detected)
        *detected = session->Store().nParticleCount;
    if (sc.beforePlay)
        sc.beforePlay(*session);
    session->PlayAll();
    return session;
}

// The trajectory whose first point lies within a pixel of (x, y).
const tracking::TrackRecord* StartingAt(const tracking::TrackStore& st, double x, double y)
{
    for (int i = 0; i < st.nParticleCount; ++i)
        if (std::hypot(st.ParticleList[i].points[st.ParticleList[i].firstFrame].x - x,
                       st.ParticleList[i].points[st.ParticleList[i].firstFrame].y - y) < 1)
            return &st.ParticleList[i];
    return nullptr;
}

// The paths the comparison is meant to cover were taken in the crowd.
void ExpectCrowdCoverage(const tracking::TrackStore& st, int detected)
{
    EXPECT_GT(st.nParticleCount, detected) << "live detection added trajectories";
    int dead = 0, retried = 0, lost = 0;
    for (int i = 0; i < st.nParticleCount; ++i) {
        const tracking::TrackRecord& r = st.ParticleList[i];
        dead += r.dead != 0;
        for (int f = r.firstFrame + 1; f <= r.lastFrame; ++f) {
            retried += r.points[f].present == 2;
            lost += r.points[f].present == 0;
        }
    }
    EXPECT_GT(dead, 1) << "deaths";
    EXPECT_GT(retried, 0) << "points found by the large window";
    EXPECT_GT(lost, 0) << "missed frames";
    // The particle that runs into the still one is held by the collision rule and dies
    // (4 px from it at frame 10); the still one is followed to the end.
    const tracking::TrackRecord* still = StartingAt(st, 105.5, 47.5);
    const tracking::TrackRecord* mover = StartingAt(st, 119.5, 47.5);
    ASSERT_NE(still, nullptr);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(still->dead, 0);
    EXPECT_EQ(still->lastFrame, 23);
    EXPECT_EQ(mover->dead, 1);
    EXPECT_LE(mover->lastFrame, 10);
}

// Index of the first record whose bytes differ, for the failure message.
std::string FirstDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k)
        if (a[k] != b[k]) {
            const size_t records = k < 8 ? 0 : (k - 8) / sizeof(tracking::TrackRecord);
            return "byte " + std::to_string(k) + " (about record " + std::to_string(records) + ")";
        }
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

TEST(FrameLoopWorkers, StoresAreByteIdenticalForAnyNumberOfWorkers)
{
    const Scenario scenarios[] = {
        {"crowd", Crowd(),
         [](tracking::HeadlessSession& s) {
             s.params.m_nDeathFrames = 2;
             s.params.m_bSearchNew = 1;
         }},
        {"two_channels", TwoChannels(),
         [](tracking::HeadlessSession& s) {
             s.state.doc.displayMode = 2;
             s.state.doc.twoChannels = true;
         }},
        {"immobilized", StillParticles(), [](tracking::HeadlessSession& s) { s.params.m_bImmobilized = 1; }},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        int detected = 0;
        const std::unique_ptr<tracking::HeadlessSession> one = Play(sc, 1, &detected);
        ASSERT_GT(detected, 0);
        const std::vector<unsigned char> expected = Snapshot(one->Store());
        if (std::string(sc.name) == "crowd")
            ExpectCrowdCoverage(one->Store(), detected);
        for (int workers : {2, 3, 8}) {
            const std::vector<unsigned char> got = Snapshot(Play(sc, workers)->Store());
            ASSERT_EQ(got.size(), expected.size()) << workers << " workers";
            EXPECT_TRUE(std::memcmp(got.data(), expected.data(), expected.size()) == 0)
                << workers << " workers: " << FirstDifference(expected, got);
        }
    }
}

// The fits of a frame run on the workers, but what the step shows and stores comes on the
// calling thread, trajectory by trajectory in index order: the PSF window's "Gaussian Fit"
// texts arrive in the same order, whatever the number of workers, and a dead trajectory or
// one that starts later is left as it was.
TEST(FrameLoopWorkers, ResultsAreStoredInIndexOrderOnTheCallingThread)
{
    synth::StackConfig c = QuietStack(96, 2, 12, 17);
    c.minSeparation = 12;
    c.blinkOff = 0.3;
    c.blinkOn = 0;
    const synth::Stack s = synth::Generate(c);
    struct Run {
        std::vector<std::string> texts;
        std::vector<unsigned char> store;
        bool reached = false;
        bool otherThread = false;
    };
    auto run = [&](int workers) {
        Workers scope(workers);
        TrackingScene sc(s.width, s.height);
        for (const synth::TruthRow& t : s.truth) {
            if (t.frame != 0)
                continue;
            const int i = sc.store->AppendParticle();
            tracking::TrackRecord& r = sc.store->ParticleList[i];
            r.firstFrame = r.lastFrame = 0;
            r.points[0].x = float(t.x - 0.5);
            r.points[0].y = float(t.y - 0.5);
            r.points[0].present = 1;
            sc.store->AppendCandidate();
        }
        sc.store->ParticleList[3].dead = 1;
        sc.store->ParticleList[3].points[0].dead = 1;
        sc.store->ParticleList[5].firstFrame = sc.store->ParticleList[5].lastFrame = 4;
        sc.LoadFrame(s, 1);
        tracking::DerivedSizes sizes;
        EXPECT_TRUE(tracking::ComputeDerivedSizes(sc.params, sizes, nullptr));
        tracking::TrackingStepSettings set;
        set.fit = &tracking::FitModel;
        Run out;
        const std::thread::id caller = std::this_thread::get_id();
        set.showFitText = [&out, caller](const std::string& t) {
            out.texts.push_back(t);
            out.otherThread = out.otherThread || std::this_thread::get_id() != caller;
        };
        tracking::FitBuffers buf;
        tracking::TrajectoryFitWork work;
        out.reached = tracking::TrackTrajectories(sc.ctx, set, sizes, buf, work, 1);
        out.store = Snapshot(*sc.store);
        return out;
    };
    const Run one = run(1);
    EXPECT_TRUE(one.reached);
    EXPECT_EQ(one.texts.size(), 10u) << "all but the dead one and the later one";
    for (int workers : {3, 8}) {
        const Run many = run(workers);
        EXPECT_FALSE(many.otherThread) << workers;
        EXPECT_EQ(many.texts, one.texts) << workers;
        EXPECT_TRUE(many.store == one.store) << workers << ": " << FirstDifference(one.store, many.store);
    }
}

} // namespace
