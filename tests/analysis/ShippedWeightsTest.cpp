// The weight files that the build installs beside the executable, checked on windows and
// trajectories of simulated motion that the trainer never saw.
#include "analysis/CurveData.h"
#include "analysis/MotionClassifier.h"
#include "analysis/MotionTrainingSet.h"
#include "analysis/NeuralNet.h"
#include "app/CzefoView3.h"
#include "app/StartupObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks the installed weight files by four routes: accuracy on freshly simulated windows, regimes
// marked along one simulated trajectory, a retraining compared byte for byte, and the loading done
// when a view is constructed. The classifier and the view take their networks from global
// pointers, so the tests point these at local networks and put the old pointers back before the
// locals go out of scope. The message sink and the program folder are likewise replaced and
// restored.
struct Shipped
{
    int ms;
    int inputs;
    const char* file;
    double reported; // held-out accuracy printed by tools/train_motion_net
};

// The 100 ms row has to stay first, because the retraining test reads its reported accuracy as
// kShipped[0].
const Shipped kShipped[] = {
    {100, 29, "BPNN100ms.txt", 0.8557},
    {33, 89, "BPNN33ms.txt", 0.8809},
    {10, 290, "BPNN10ms.txt", 0.8597},
};

// Returns a temporary string, so a c_str() taken from it is valid only within the calling
// expression.
std::string BinPath(const char* file)
{
    return std::string(QUENDIL_BIN_DIR) + "/" + file;
}

} // namespace

TEST(ShippedWeights, HeldOutWindowsAreClassedAtTheReportedRate)
{
    std::vector<std::string> messages;
    CNeuralNet::SetMessageSink([&](const std::string& s) { messages.push_back(s); });
    for (const Shipped& s : kShipped) {
        const int sizes[3] = {s.inputs, 5, 3};
        CNeuralNet net(3, sizes, 0.005, 0.0);
        ASSERT_TRUE(net.LoadWeights(3, BinPath(s.file).c_str())) << s.file;
        EXPECT_DOUBLE_EQ(net.LearningRate(), 0.005);
        EXPECT_DOUBLE_EQ(net.Momentum(), 0.0);

        // Fresh windows from another seed than the trainer's held-out set.
        std::vector<double> inputs;
        std::vector<int> labels;
        // The seeds come out as 4342, 4275 and 4252, so the three networks do not share a random
        // sequence.
        MakeLabelledWindows(s.ms, 4242 + s.ms, s.ms == 10 ? 300 : 1000, inputs, labels);
        double perClass[3];
        const double acc = ClassificationAccuracy(net, inputs, labels, perClass);
        // The bound is one-sided: the 100 ms network passes above 0.8257, and a better score is no
        // failure.
        EXPECT_GT(acc, s.reported - 0.03) << s.file;
        // The overall rate can hide a weak class: with equally frequent classes, rates of 1, 1 and
        // 0.5 average 0.833 and would pass the 100 ms bound, but fail here.
        for (int c = 0; c < 3; ++c)
            EXPECT_GT(perClass[c], 0.7) << s.file << " class " << c;
    }
    // The sink holds a reference to the local messages, so it is removed before that vector is
    // destroyed.
    CNeuralNet::SetMessageSink(nullptr);
    EXPECT_TRUE(messages.empty());
}

TEST(ShippedWeights, TrajectoryRegimesAreMarked)
{
    // One trajectory of 300 frames: free diffusion, then a drift, then a small disc.
    const int sizes[3] = {29, 5, 3};
    CNeuralNet net(3, sizes, 0.005, 0.0);
    ASSERT_TRUE(net.LoadWeights(3, BinPath("BPNN100ms.txt").c_str()));
    CNeuralNet* saved = g_pNet100ms;
    g_pNet100ms = &net;

    // Per axis a free step has variance 2 D dt = 0.01 um2, so its spread is 0.1 um, here converted
    // to pixels.
    const double dt = 0.1, D = 0.05, sd = std::sqrt(2 * D * dt) / kTrainingPixelSize;
    // That is 0.05 um per frame, half the spread of a random step, so single steps do not reveal
    // the drift.
    const double drift = 0.5 * dt / kTrainingPixelSize; // 0.5 um/s
    const double radius = 0.08 / kTrainingPixelSize;
    TrainingRandom rng(99);
    std::vector<double> x(300), y(300);
    double px = 100, py = 100, cx = 0, cy = 0;
    for (int k = 0; k < 300; ++k) {
        if (k < 100) {
            px += sd * rng.Normal();
            py += sd * rng.Normal();
        } else if (k < 200) {
            px += drift + sd * rng.Normal();
            py += sd * rng.Normal();
            // The centre follows the particle through the drift, so the disc of the last regime is
            // centred on the position at frame 199.
            cx = px;
            cy = py;
        } else {
            double nx, ny;
            // A step that would leave the disc is redrawn on both axes from the last accepted
            // position, which keeps the particle inside at each frame.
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
    CurveData curve(300);
    ClassifyMotion({}, 300, x.data(), y.data(), 29, 0, &curve);
    g_pNet100ms = saved;

    // Frames well inside each regime (away from the windows that straddle a change).
    auto count = [&](int from, int to, int cls) {
        int n = 0;
        for (int f = from; f < to; ++f)
            n += curve.m_pSegmentClass[f] == cls;
        return n;
    };
    // The three ranges hold 55, 65 and 60 frames, so roughly four in five must be classed
    // correctly.
    EXPECT_GE(count(30, 85, kMotionBrownian), 45);
    EXPECT_GE(count(120, 185, kMotionDirected), 50);
    EXPECT_GE(count(220, 280, kMotionConfined), 48);
    EXPECT_EQ(count(0, 15, kMotionBrownian), 15); // no scores before the first full window
}

TEST(ShippedWeights, TrainerReproducesTheShippedFile)
{
    // The 100 ms network, the one the classifier runs: same bytes, same reported accuracy.
    const MotionTrainingPlan& plan = kMotionTrainingPlans[0];
    ASSERT_EQ(plan.ms, 100);
    const int sizes[3] = {plan.inputs, 5, 3};
    CNeuralNet net(3, sizes, 0.005, 0.0);
    const MotionTrainingResult r = TrainMotionNetwork(plan, net);
    // The reported figure has four decimals; the tolerance is half a unit of the last one.
    EXPECT_NEAR(r.heldOutAccuracy, kShipped[0].reported, 5e-5);
    EXPECT_GT(r.trainingAccuracy, 0.8);

    const std::string path =
        (std::filesystem::temp_directory_path() / "quendil_retrained_BPNN100ms.txt").string();
    ASSERT_TRUE(net.SaveWeightsTo(3, path.c_str()));
    auto bytes = [](const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), {});
    };
    const std::vector<char> shipped = bytes(BinPath(plan.file));
    // An unreadable file gives an empty vector, so the fixed size keeps two failed reads from
    // passing as equal.
    EXPECT_EQ(shipped.size(), 2704u);
    EXPECT_TRUE(bytes(path) == shipped);
    std::remove(path.c_str());
}

TEST(ShippedWeights, AViewLoadsTheFilesBesideTheProgramWithoutAMessage)
{
    // The program's folder is the build's bin folder, where the build puts the files. Fresh
    // networks stand in for the program-wide ones while the view is made.
    char savedDir[kAppDirSize];
    std::memcpy(savedDir, g_szAppDir, sizeof savedDir);
    std::memset(g_szAppDir, 0, sizeof g_szAppDir);
    // Copying one byte less than the buffer leaves the zero from memset as terminator, even for a
    // path that is too long.
    std::strncpy(g_szAppDir, QUENDIL_BIN_DIR, sizeof g_szAppDir - 1);
    CNeuralNet* saved[3] = {g_pNet100ms, g_pNet33ms, g_pNet10ms};
    const int s100[3] = {29, 5, 3}, s33[3] = {89, 5, 3}, s10[3] = {290, 5, 3};
    CNeuralNet n100(3, s100, 0.005, 0.0), n33(3, s33, 0.005, 0.0), n10(3, s10, 0.005, 0.0);
    g_pNet100ms = &n100;
    g_pNet33ms = &n33;
    g_pNet10ms = &n10;
    std::vector<std::string> messages;
    CNeuralNet::SetMessageSink([&](const std::string& m) { messages.push_back(m); });
    {
        // The inner scope destroys the view while the global pointers still refer to the local
        // networks.
        CzefoView3 view;
    }
    CNeuralNet::SetMessageSink(nullptr);
    g_pNet100ms = saved[0];
    g_pNet33ms = saved[1];
    g_pNet10ms = saved[2];
    std::memcpy(g_szAppDir, savedDir, sizeof savedDir);

    EXPECT_EQ(messages, std::vector<std::string>{});
    // Each network holds its own file's weights.
    struct Loaded { CNeuralNet* net; const int* sizes; const char* file; };
    for (const Loaded& l : {Loaded{&n100, s100, "BPNN100ms.txt"}, Loaded{&n33, s33, "BPNN33ms.txt"},
                            Loaded{&n10, s10, "BPNN10ms.txt"}}) {
        // Built with 0.5 instead of 0.005, so the learning rates below agree only if loading
        // replaces the constructor's value.
        CNeuralNet ref(3, l.sizes, 0.5, 0.5);
        ASSERT_TRUE(ref.LoadWeights(3, BinPath(l.file).c_str()));
        EXPECT_EQ(l.net->LearningRate(), ref.LearningRate()) << l.file;
        // Index 5, one past the five hidden units, is the bias weight of each output.
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i <= 5; ++i)
                ASSERT_EQ(l.net->Weight(2, j, i), ref.Weight(2, j, i)) << l.file;
        // For the hidden layer only the last unit is compared, bias included: 30, 90 or 291
        // weights.
        for (int i = 0; i <= l.sizes[0]; ++i)
            ASSERT_EQ(l.net->Weight(1, 4, i), ref.Weight(1, 4, i)) << l.file;
    }
}
