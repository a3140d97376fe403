/*
 * Checks a layered feed-forward network from its public interface: one forward pass, one learning
 * step, a short training run, and saving and loading weights. The expected values are worked out
 * here by hand or from a copy of the weights, so the arithmetic is tested independently of the
 * class. Helpers give every weight its own value and write damaged files, and the network's
 * messages are caught through a sink that all networks share. Tests that write files delete them
 * at their end.
 */
#include "analysis/NeuralNet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Neurons per layer, input first. Counting a bias per neuron, this makes 5 x 30 + 3 x 6 = 168
// weights, the number behind the file offsets and the 2704 bytes expected below.
const int k29[3] = {29, 5, 3};

// Captures the network's messages for the duration of a test.
struct MessageCapture
{
    std::vector<std::string> messages;
    MessageCapture()
    {
        // The sink is static and holds this object's address, so it receives messages from any
        // network, and the capture must stay where it was built while it is installed.
        analysis::CNeuralNet::SetMessageSink([this](const std::string& s) { messages.push_back(s); });
    }
    // Resetting the sink keeps a later test's message from being pushed into a destroyed vector.
    ~MessageCapture() { analysis::CNeuralNet::SetMessageSink(nullptr); }
};

std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("quendil_nn_" + name)).string();
}

// Gives each weight a different value and each previous change the opposite sign at a third of the
// size, so a swapped index or a mix-up of the two tables shows. The inner loop includes
// LayerSize(l - 1) itself because the bias sits after the last input weight.
void FillDistinct(analysis::CNeuralNet& net, double seed)
{
    double v = seed;
    for (int l = 1; l < net.LayerCount(); ++l)
        for (int j = 0; j < net.LayerSize(l); ++j)
            for (int i = 0; i <= net.LayerSize(l - 1); ++i) {
                net.Weight(l, j, i) = v;
                net.PrevChange(l, j, i) = -v / 3.0;
                v += 0.0137;
            }
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(NeuralNet, StartWeightsLieInRangeAndAllocatedShape)
{
    analysis::CNeuralNet net(3, k29, 0.005, 0.0);
    EXPECT_EQ(net.LayerSize(0), 29);
    EXPECT_DOUBLE_EQ(net.LearningRate(), 0.005);
    EXPECT_DOUBLE_EQ(net.Momentum(), 0.0);
    // Layer 0 has no incoming weights, so every walk over the weights starts at layer 1.
    for (int l = 1; l < 3; ++l)
        for (int j = 0; j < net.LayerSize(l); ++j)
            for (int i = 0; i <= net.LayerSize(l - 1); ++i) {
                EXPECT_GE(net.Weight(l, j, i), -1.0);
                EXPECT_LE(net.Weight(l, j, i), 1.0001);
                EXPECT_EQ(net.PrevChange(l, j, i), 0.0);
            }
}

TEST(NeuralNet, ZeroWeightsGiveHalfAndBiasDrivesOutput)
{
    analysis::CNeuralNet net(3, k29, 0.005, 0.0);
    for (int l = 1; l < 3; ++l)
        for (int j = 0; j < net.LayerSize(l); ++j)
            for (int i = 0; i <= net.LayerSize(l - 1); ++i)
                net.Weight(l, j, i) = 0.0;
    std::vector<double> in(29, 0.7);
    net.FeedForward(in.data());
    for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(net.GetOutput(k), 0.5);
    const double target[3] = {1, 0, 0};
    // Half the sum of the squared errors: (0.25 + 0.25 + 0.25) / 2 = 0.375.
    EXPECT_DOUBLE_EQ(net.MeanSquareError(target), 0.375);

    net.Weight(2, 1, 5) = 40.0; // bias of output neuron 1
    net.FeedForward(in.data());
    // The sigmoid of 40 differs from 1 by about 4e-18. Output 0 has its own row of weights, so it
    // must stay at 0.5.
    EXPECT_NEAR(net.GetOutput(1), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(net.GetOutput(0), 0.5);
}

TEST(NeuralNet, BackPropagateStepIsGradientTimesRate)
{
    const int sizes[3] = {4, 3, 3};
    analysis::CNeuralNet net(3, sizes, 0.25, 0.0);
    FillDistinct(net, -0.4);
    // Clears what FillDistinct wrote, so the step starts with no earlier change behind it.
    for (int l = 1; l < 3; ++l)
        for (int j = 0; j < net.LayerSize(l); ++j)
            for (int i = 0; i <= net.LayerSize(l - 1); ++i)
                net.PrevChange(l, j, i) = 0.0;
    const double in[4] = {0.1, 0.9, 0.3, 0.5};
    // The class is passed as a double holding an index; 2 means target 1 for output 2 and 0 for
    // the others.
    const double cls = 2.0;

    // Expected deltas from the pre-step weights.
    net.FeedForward(in);
    // BackPropagate changes the weights in place, so the old ones are copied first. The last
    // dimension holds 4 inputs plus the bias.
    double before[3][4][5] = {};
    for (int l = 1; l < 3; ++l)
        for (int j = 0; j < net.LayerSize(l); ++j)
            for (int i = 0; i <= net.LayerSize(l - 1); ++i)
                before[l][j][i] = net.Weight(l, j, i);
    double dOut[3], dHid[3];
    for (int k = 0; k < 3; ++k) {
        const double o = net.GetOutput(k);
        // Target minus output gives the delta the sign of the correction, which is why changes are
        // added to the weights below.
        dOut[k] = (1 - o) * o * ((k == 2 ? 1.0 : 0.0) - o);
    }
    for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k)
            s += dOut[k] * before[2][k][j];
        const double a = net.Activation(1, j);
        dHid[j] = (1 - a) * a * s;
    }
    double act1[3];
    for (int j = 0; j < 3; ++j)
        act1[j] = net.Activation(1, j);

    net.BackPropagate(in, &cls);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 4; ++i) {
            const double change = 0.25 * dHid[j] * in[i];
            EXPECT_DOUBLE_EQ(net.PrevChange(1, j, i), change);
            EXPECT_DOUBLE_EQ(net.Weight(1, j, i), before[1][j][i] + change);
        }
        // The bias acts as a weight on a constant input of 1, so its change is rate times delta
        // alone.
        EXPECT_DOUBLE_EQ(net.PrevChange(1, j, 4), 0.25 * dHid[j]);
    }
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j)
            EXPECT_DOUBLE_EQ(net.PrevChange(2, k, j), 0.25 * dOut[k] * act1[j]);
        EXPECT_DOUBLE_EQ(net.Weight(2, k, 3), before[2][k][3] + 0.25 * dOut[k]);
    }
}

TEST(NeuralNet, TrainingSeparatesTwoPatterns)
{
    const int sizes[3] = {2, 4, 3};
    analysis::CNeuralNet net(3, sizes, 0.5, 0.3);
    const double a[2] = {1, 0}, b[2] = {0, 1};
    const double ca = 0.0, cb = 1.0;
    for (int it = 0; it < 3000; ++it) {
        net.BackPropagate(a, &ca);
        net.BackPropagate(b, &cb);
    }
    net.FeedForward(a);
    // Start weights are random, so only the order of the two trained outputs is checked, not their
    // values.
    EXPECT_GT(net.GetOutput(0), net.GetOutput(1));
    net.FeedForward(b);
    EXPECT_GT(net.GetOutput(1), net.GetOutput(0));
}

struct FileSizeCase
{
    int sizes[3];
    // Two leading doubles, then every weight and every previous change: for 89-5-3, 5 x 90 + 18 =
    // 468 weights, and (2 + 2 x 468) x 8 = 7504.
    int64_t bytes;
};

TEST(NeuralNet, WeightFileRoundTripKeepsEveryValueAtItsSize)
{
    const FileSizeCase cases[] = {{{29, 5, 3}, 2704}, {{89, 5, 3}, 7504}, {{290, 5, 3}, 23584}};
    for (const auto& c : cases) {
        analysis::CNeuralNet src(3, c.sizes, 0.005, 0.0);
        FillDistinct(src, 0.123);
        // Both values differ from those dst is built with, so they can only come from the file,
        // and both are exact in binary.
        src.m_dMomentum = 0.75;
        src.m_dLearningRate = 0.0625;
        const std::string path = TempPath("roundtrip.txt");
        ASSERT_TRUE(src.SaveWeightsTo(3, path.c_str()));
        EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), c.bytes);

        analysis::CNeuralNet dst(3, c.sizes, 0.005, 0.0);
        ASSERT_TRUE(dst.LoadWeights(3, path.c_str()));
        EXPECT_EQ(dst.Momentum(), 0.75);
        EXPECT_EQ(dst.LearningRate(), 0.0625);
        for (int l = 1; l < 3; ++l)
            for (int j = 0; j < c.sizes[l]; ++j)
                for (int i = 0; i <= c.sizes[l - 1]; ++i) {
                    ASSERT_EQ(dst.Weight(l, j, i), src.Weight(l, j, i));
                    ASSERT_EQ(dst.PrevChange(l, j, i), src.PrevChange(l, j, i));
                }
        std::remove(path.c_str());
    }
}

TEST(NeuralNet, WeightFileIsLittleEndianInLayerOrder)
{
    analysis::CNeuralNet net(3, k29, 0.005, 0.0);
    FillDistinct(net, 1.0);
    const std::string path = TempPath("order.txt");
    ASSERT_TRUE(net.SaveWeightsTo(3, path.c_str()));
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(b.size(), 2704u);
    // Builds the k-th double from its bytes, lowest first, so the check does not depend on the
    // byte order of the machine running it.
    auto at = [&](size_t k) {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(b[8 * k + i]) << (8 * i);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    };
    EXPECT_EQ(at(0), 0.0);   // momentum
    EXPECT_EQ(at(1), 0.005); // learning rate
    EXPECT_EQ(at(2), net.Weight(1, 0, 0));
    EXPECT_EQ(at(2 + 29), net.Weight(1, 0, 29));          // bias of hidden neuron 0
    EXPECT_EQ(at(2 + 150), net.Weight(2, 0, 0));         // first output weight
    // Output neuron 2 starts at 150 + 2 x 6, and its bias is 5 further on: 167.
    EXPECT_EQ(at(2 + 167), net.Weight(2, 2, 5));         // last weight
    EXPECT_EQ(at(2 + 168), net.PrevChange(1, 0, 0));     // first previous change
    // The last double: 2 + 168 + 167 = 337.
    EXPECT_EQ(at(337), net.PrevChange(2, 2, 5));
    std::remove(path.c_str());
}

TEST(NeuralNet, MissingWrongSizedAndNonFiniteFilesAreRefused)
{
    MessageCapture cap;
    analysis::CNeuralNet net(3, k29, 0.005, 0.0);
    const double w0 = net.Weight(1, 0, 0);

    EXPECT_FALSE(net.LoadWeights(3, TempPath("does_not_exist.txt").c_str()));
    ASSERT_EQ(cap.messages.size(), 1u);
    EXPECT_EQ(cap.messages[0], "file no find");

    const std::string path = TempPath("bad.txt");
    struct Case
    {
        size_t bytes;
        bool nan;
        const char* size;    // the file size the message reports
    };
    // Cut short, empty, one byte too many, the 89-5-3 network's file, a NaN inside.
    for (const Case c : {Case{2703, false, "2703"}, Case{0, false, "0"}, Case{2705, false, "2705"},
                         Case{7504, false, "7504"}, Case{2704, true, nullptr}}) {
        std::vector<char> bytes(c.bytes, 0);
        if (c.nan) {
            const double q = std::numeric_limits<double>::quiet_NaN();
            // Double 100 is weight 98, in hidden neuron 3. The weight compared below comes earlier
            // in the file, so a loader that stored values before meeting the NaN would be caught.
            std::memcpy(bytes.data() + 8 * 100, &q, 8);
        }
        WriteBytes(path, bytes);
        cap.messages.clear();
        EXPECT_FALSE(net.LoadWeights(3, path.c_str())) << c.bytes;
        ASSERT_EQ(cap.messages.size(), 1u);
        EXPECT_NE(cap.messages[0].find(path), std::string::npos) << cap.messages[0];
        if (c.size) {
            EXPECT_NE(cap.messages[0].find(std::string("needs 2704 bytes, the file has ") + c.size),
                      std::string::npos) << cap.messages[0];
        }
        // A refused file must change nothing; the zero bytes would otherwise have set the weight
        // and the learning rate to 0.
        EXPECT_EQ(net.Weight(1, 0, 0), w0);
        EXPECT_EQ(net.LearningRate(), 0.005);
        EXPECT_EQ(net.Momentum(), 0.0);
    }
    std::remove(path.c_str());
}

TEST(NeuralNet, SaveWeightsWritesRN0aInCurrentDirectory)
{
    const auto old = std::filesystem::current_path();
    const auto dir = std::filesystem::temp_directory_path() / "quendil_nn_cwd";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    analysis::CNeuralNet net(3, k29, 0.005, 0.0);
    net.SaveWeights(3);
    // The working directory belongs to the whole process, so it is restored before the folder is
    // deleted and before other tests run.
    std::filesystem::current_path(old);
    EXPECT_EQ(std::filesystem::file_size(dir / "RN0a.txt"), 2704u);
    std::filesystem::remove_all(dir);
}

TEST(NeuralNet, OnlyAWholeWeightFileMakesTheNetworkTrained)
{
    MessageCapture cap;
    analysis::CNeuralNet src(3, k29, 0.005, 0.0);
    FillDistinct(src, 0.5);
    const std::string good = TempPath("trained_good.txt");
    const std::string bad = TempPath("trained_bad.txt");
    ASSERT_TRUE(src.SaveWeightsTo(3, good.c_str()));
    // 100 bytes instead of 2704, so the size alone gets it refused.
    WriteBytes(bad, std::vector<char>(100, 0));

    analysis::CNeuralNet net(3, k29, 0.005, 0.0);
    EXPECT_FALSE(net.IsTrained()); // random start weights

    // Refused or missing files leave it untrained, and the message says what follows.
    EXPECT_FALSE(net.LoadWeights(3, bad.c_str()));
    EXPECT_FALSE(net.LoadWeights(3, TempPath("trained_missing.txt").c_str()));
    EXPECT_FALSE(net.IsTrained());
    // One message for each refusal, the wrong size first and the missing file second.
    ASSERT_EQ(cap.messages.size(), 2u);
    EXPECT_NE(cap.messages[0].find("no trained weights: the motion classification will not run"),
              std::string::npos) << cap.messages[0];

    EXPECT_TRUE(net.LoadWeights(3, good.c_str()));
    EXPECT_TRUE(net.IsTrained());

    // A later bad file keeps the weights of the good one, and the network stays usable.
    cap.messages.clear();
    EXPECT_FALSE(net.LoadWeights(3, bad.c_str()));
    EXPECT_TRUE(net.IsTrained());
    // Comparing with src shows that the good file's weights are still in place, beyond the trained
    // flag.
    EXPECT_EQ(net.Weight(1, 0, 0), src.Weight(1, 0, 0));
    ASSERT_EQ(cap.messages.size(), 1u);
    EXPECT_NE(cap.messages[0].find("keeps the weights it had"), std::string::npos) << cap.messages[0];
    std::remove(good.c_str());
    std::remove(bad.c_str());
}
