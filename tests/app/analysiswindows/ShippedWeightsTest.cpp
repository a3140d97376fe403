// The weight files that the build installs beside the executable, checked on windows and
// trajectories of simulated motion that the trainer never saw.
#include "analysis/CurveData.h"
#include "analysis/MotionClassifier.h"
#include "analysis/MotionTrainingSet.h"
#include "analysis/NeuralNet.h"
#include "app/CzefoView3.h"
#include "app/StartupObjects.h"
#include "tracking/TrackStore.h"
#include "tools/synth/SyntheticStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Shipped
{
    int ms;
    int inputs;
    const char* file;
    // Share of the held-out windows of each class (brownian, directed, confined) that the
    // trainer reports for the file, less a margin for the smaller samples drawn here.
    double atLeast[3];
};

const Shipped kShipped[] = {
    {100, 29, "BPNN100ms.txt", {0.79, 0.79, 0.90}},
    {33, 89, "BPNN33ms.txt", {0.82, 0.80, 0.90}},
    {10, 290, "BPNN10ms.txt", {0.815, 0.75, 0.85}},
};

std::string BinPath(const char* file)
{
    return std::string(QUENDIL_BIN_DIR) + "/" + file;
}

} // namespace

TEST(ShippedWeights, HeldOutWindowsOfEachClassAreClassedAtEachFrameTime)
{
    std::vector<std::string> messages;
    analysis::CNeuralNet::SetMessageSink([&](const std::string& s) { messages.push_back(s); });
    for (const Shipped& s : kShipped) {
        const int sizes[3] = {s.inputs, 5, 3};
        analysis::CNeuralNet net(3, sizes, 0.005, 0.0);
        ASSERT_TRUE(net.LoadWeights(3, BinPath(s.file).c_str())) << s.file;
        EXPECT_TRUE(net.IsTrained());
        EXPECT_DOUBLE_EQ(net.LearningRate(), 0.005);
        EXPECT_DOUBLE_EQ(net.Momentum(), 0.0);

        // Windows at the network's own frame time, from a seed that neither the training nor
        // the trainer's validation and held-out sets use.
        std::vector<double> inputs;
        std::vector<int> labels;
        analysis::MakeLabelledWindows(s.ms, 4242 + s.ms, s.ms == 10 ? 300 : 1000, inputs, labels);
        double perClass[3];
        analysis::ClassificationAccuracy(net, inputs, labels, perClass);
        for (int c = 0; c < 3; ++c)
            EXPECT_GE(perClass[c], s.atLeast[c]) << s.file << " class " << c;
    }
    analysis::CNeuralNet::SetMessageSink(nullptr);
    EXPECT_TRUE(messages.empty());
}

TEST(ShippedWeights, TrajectoryRegimesAreMarked)
{
    // One trajectory of 300 frames: free diffusion, then a drift, then a small disc.
    const int sizes[3] = {29, 5, 3};
    analysis::CNeuralNet net(3, sizes, 0.005, 0.0);
    ASSERT_TRUE(net.LoadWeights(3, BinPath("BPNN100ms.txt").c_str()));
    analysis::CNeuralNet* saved = analysis::g_pNet100ms;
    analysis::g_pNet100ms = &net;

    const double dt = 0.1, D = 0.05, sd = std::sqrt(2 * D * dt) / analysis::kTrainingPixelSize;
    const double drift = 0.5 * dt / analysis::kTrainingPixelSize; // 0.5 um/s
    const double radius = 0.08 / analysis::kTrainingPixelSize;
    analysis::TrainingRandom rng(99);
    std::vector<double> x(300), y(300);
    double px = 100, py = 100, cx = 0, cy = 0;
    for (int k = 0; k < 300; ++k) {
        if (k < 100) {
            px += sd * rng.Normal();
            py += sd * rng.Normal();
        } else if (k < 200) {
            px += drift + sd * rng.Normal();
            py += sd * rng.Normal();
            cx = px;
            cy = py;
        } else {
            double nx, ny;
            do {
                nx = px + sd * rng.Normal();
                ny = py + sd * rng.Normal();
            } while (std::hypot(nx - cx, ny - cy) > radius);
            px = nx;
            py = ny;
        }
        x[k] = px;
        y[k] = py;
    }
    analysis::CurveData curve(300);
    ClassifyMotion({}, 300, x.data(), y.data(), 29, 0, &curve);
    analysis::g_pNet100ms = saved;

    // Frames well inside each regime (away from the windows that straddle a change).
    auto count = [&](int from, int to, int cls) {
        int n = 0;
        for (int f = from; f < to; ++f)
            n += curve.m_pSegmentClass[f] == cls;
        return n;
    };
    EXPECT_GE(count(30, 85, analysis::kMotionBrownian), 45);
    EXPECT_GE(count(120, 185, analysis::kMotionDirected), 50);
    EXPECT_GE(count(220, 280, analysis::kMotionConfined), 48);
    EXPECT_EQ(count(0, 15, analysis::kMotionBrownian), 15); // no scores before the first full window
}

TEST(ShippedWeights, TrainingIsDeterministicAndLeavesAReadyNetwork)
{
    // A small plan of the same kind as the shipped ones, trained twice: the same weights each
    // time, the program's learning rate and momentum, marked trained.
    analysis::MotionTrainingPlan plan = analysis::kMotionTrainingPlans[0];
    ASSERT_EQ(plan.ms, 100);
    plan.perClass = 300;
    plan.epochs = 3;
    plan.restarts = 2;
    const int sizes[3] = {plan.inputs, 5, 3};
    analysis::CNeuralNet a(3, sizes, 0.005, 0.0), b(3, sizes, 0.005, 0.0);
    const analysis::MotionTrainingResult ra = analysis::TrainMotionNetwork(plan, a);
    const analysis::MotionTrainingResult rb = analysis::TrainMotionNetwork(plan, b);
    EXPECT_TRUE(a.IsTrained());
    EXPECT_EQ(a.LearningRate(), 0.005);
    EXPECT_EQ(a.Momentum(), 0.0);
    EXPECT_EQ(ra.trainingWindows, 900);
    EXPECT_EQ(ra.heldOutWindows, 3 * analysis::kHeldOutPerClass);
    EXPECT_EQ(ra.heldOutAccuracy, rb.heldOutAccuracy);
    for (int l = 1; l < 3; ++l)
        for (int j = 0; j < sizes[l]; ++j)
            for (int i = 0; i <= sizes[l - 1]; ++i)
                ASSERT_EQ(a.Weight(l, j, i), b.Weight(l, j, i));
    EXPECT_GT(ra.heldOutAccuracy, 0.6);

    // Training, validation and held-out windows never share a seed.
    for (const analysis::MotionTrainingPlan& p : analysis::kMotionTrainingPlans) {
        EXPECT_NE(analysis::kTrainingSeed + p.ms, analysis::kHeldOutSeed + p.ms);
        EXPECT_NE(analysis::kTrainingSeed + p.ms, analysis::kValidationSeed + p.ms);
        EXPECT_NE(analysis::kValidationSeed + p.ms, analysis::kHeldOutSeed + p.ms);
    }
}

TEST(ShippedWeights, AViewLoadsTheFilesBesideTheProgramWithoutAMessage)
{
    // The program's folder is the build's bin folder, where the build puts the files. Fresh
    // networks stand in for the program-wide ones while the view is made.
    char savedDir[kAppDirSize];
    std::memcpy(savedDir, g_szAppDir, sizeof savedDir);
    std::memset(g_szAppDir, 0, sizeof g_szAppDir);
    std::strncpy(g_szAppDir, QUENDIL_BIN_DIR, sizeof g_szAppDir - 1);
    analysis::CNeuralNet* saved[3] = {analysis::g_pNet100ms, analysis::g_pNet33ms, analysis::g_pNet10ms};
    const int s100[3] = {29, 5, 3}, s33[3] = {89, 5, 3}, s10[3] = {290, 5, 3};
    analysis::CNeuralNet n100(3, s100, 0.005, 0.0), n33(3, s33, 0.005, 0.0), n10(3, s10, 0.005, 0.0);
    analysis::g_pNet100ms = &n100;
    analysis::g_pNet33ms = &n33;
    analysis::g_pNet10ms = &n10;
    std::vector<std::string> messages;
    analysis::CNeuralNet::SetMessageSink([&](const std::string& m) { messages.push_back(m); });
    {
        CzefoView3 view;
    }
    analysis::CNeuralNet::SetMessageSink(nullptr);
    analysis::g_pNet100ms = saved[0];
    analysis::g_pNet33ms = saved[1];
    analysis::g_pNet10ms = saved[2];
    std::memcpy(g_szAppDir, savedDir, sizeof savedDir);

    EXPECT_EQ(messages, std::vector<std::string>{});
    // Each network holds its own file's weights.
    struct Loaded { analysis::CNeuralNet* net; const int* sizes; const char* file; };
    for (const Loaded& l : {Loaded{&n100, s100, "BPNN100ms.txt"}, Loaded{&n33, s33, "BPNN33ms.txt"},
                            Loaded{&n10, s10, "BPNN10ms.txt"}}) {
        analysis::CNeuralNet ref(3, l.sizes, 0.5, 0.5);
        ASSERT_TRUE(ref.LoadWeights(3, BinPath(l.file).c_str()));
        EXPECT_EQ(l.net->LearningRate(), ref.LearningRate()) << l.file;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i <= 5; ++i)
                ASSERT_EQ(l.net->Weight(2, j, i), ref.Weight(2, j, i)) << l.file;
        for (int i = 0; i <= l.sizes[0]; ++i)
            ASSERT_EQ(l.net->Weight(1, 4, i), ref.Weight(1, 4, i)) << l.file;
    }
}

namespace {

// The particles of a generated stack as trajectories of their true positions (pixels).
std::unique_ptr<tracking::TrackStore> TruthTracks(const synth::StackConfig& c)
{
    const synth::Stack s = synth::Generate(c);
    auto store = std::make_unique<tracking::TrackStore>();
    for (int id = 0; id < c.particles; ++id) {
        const int t = store->AppendParticle();
        tracking::TrackRecord& r = store->ParticleList[t];
        r.firstFrame = 0;
        r.lastFrame = c.frames - 1;
        for (const synth::TruthRow& row : s.truth)
            if (row.id == id && row.channel == 1) {
                r.points[row.frame].x = static_cast<float>(row.x);
                r.points[row.frame].y = static_cast<float>(row.y);
                r.points[row.frame].present = 1;
            }
    }
    return store;
}

} // namespace

TEST(ShippedWeights, DirectedParticlesAreMarkedDirectedAndBrownianOnesSeldom)
{
    // 15 particles at 0.5 um/s with D = 0.05 um2/s, 0.16 um per pixel, 0.1 s per frame, 100
    // frames; and the same particles without the drift.
    const int sizes[3] = {29, 5, 3};
    analysis::CNeuralNet net(3, sizes, 0.005, 0.0);
    ASSERT_TRUE(net.LoadWeights(3, BinPath("BPNN100ms.txt").c_str()));
    analysis::CNeuralNet* saved = analysis::g_pNet100ms;
    analysis::g_pNet100ms = &net;

    synth::StackConfig c;
    c.width = c.height = 64;
    c.frames = 100;
    c.particles = 15;
    c.noise = false;
    c.motion = synth::Motion::Directed;
    c.velocity = 0.5;
    c.pixelSize = 0.16;
    c.frameTime = 0.1;
    struct Row { synth::Motion motion; uint32_t seed; int minMarked, maxMarked; double minMean, maxMean; };
    const Row rows[] = {
        {synth::Motion::Directed, 1, 12, 15, 0.55, 1.0},
        {synth::Motion::Directed, 2, 12, 15, 0.55, 1.0},
        {synth::Motion::Brownian, 1, 0, 3, 0.0, 0.1},
    };
    for (const Row& r : rows) {
        c.motion = r.motion;
        c.seed = r.seed;
        std::vector<double> shares;
        ASSERT_TRUE(analysis::DirectedShares(*TruthTracks(c), analysis::MotionSettings{}, shares));
        ASSERT_EQ(shares.size(), 15u);
        int marked = 0;
        double mean = 0.0;
        for (double v : shares) {
            marked += v > 0.0;
            mean += v / 15.0;
        }
        EXPECT_GE(marked, r.minMarked) << "seed " << r.seed;
        EXPECT_LE(marked, r.maxMarked) << "seed " << r.seed;
        EXPECT_GE(mean, r.minMean) << "seed " << r.seed;
        EXPECT_LE(mean, r.maxMean) << "seed " << r.seed;
    }
    analysis::g_pNet100ms = saved;
}
