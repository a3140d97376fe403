#include "analysis/CurveData.h"
#include "analysis/MotionClassifier.h"
#include "analysis/MotionTrainingSet.h"
#include "analysis/NeuralNet.h"
#include "FlatNetwork.h"
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Marks(const std::string& s)
{
    std::vector<unsigned char> m;
    for (char c : s)
        m.push_back(c == '1' ? 1 : 0);
    return m;
}

std::string Text(const std::vector<unsigned char>& m)
{
    std::string s;
    for (unsigned char v : m)
        s += v ? '1' : '0';
    return s;
}

// A random walk of n positions (pixels), fixed seed.
void Walk(int n, double sd, uint64_t seed, std::vector<double>& x, std::vector<double>& y)
{
    analysis::TrainingRandom rng(seed);
    x.assign(n, 0.0);
    y.assign(n, 0.0);
    for (int k = 1; k < n; ++k) {
        x[k] = x[k - 1] + sd * rng.Normal();
        y[k] = y[k - 1] + sd * rng.Normal();
    }
}

} // namespace

TEST(MotionClassifier, ThresholdsFollowTheirTables)
{
    struct Row { int s; float td, tc; };
    const Row rows[] = {{5, 0.8215f, 0.7257f},  {6, 0.8160f, 0.7209f},  {8, 0.8056f, 0.7079f},
                        {10, 0.7943f, 0.6918f}, {15, 0.7578f, 0.6470f}, {20, 0.7106f, 0.6070f},
                        {30, 0.6215f, 0.5621f}, {40, 0.5821f, 0.5519f}, {49, 0.5725f, 0.5507f}};
    for (const Row& r : rows) {
        EXPECT_NEAR(analysis::DirectedThreshold(r.s), r.td, 6e-5) << "s = " << r.s;
        EXPECT_NEAR(analysis::ConfinedThreshold(r.s), r.tc, 6e-5) << "s = " << r.s;
    }
    EXPECT_NEAR(analysis::DirectedThreshold(16), 0.7490f, 6e-5);
}

TEST(MotionClassifier, GapBridgingAndShortRuns)
{
    struct Case { const char* in; const char* bridged; };
    const Case bridge[] = {
        {"10101", "11101"},          // the closing frame of a gap is stepped over
        {"001110000", "111110000"},  // a leading gap closed by a marked frame is filled
        {"1000011", "1000011"},      // four unmarked frames are too many
        {"1000100001", "1111100001"},
        {"00000", "00000"},
        {"", ""},
    };
    for (const Case& c : bridge) {
        std::vector<unsigned char> m = Marks(c.in);
        analysis::BridgeMarkGaps(m.data(), static_cast<int>(m.size()));
        EXPECT_EQ(Text(m), c.bridged) << c.in;
    }

    struct Drop { const char* in; int s; const char* out; };
    const Drop drops[] = {
        {"0111111000", 5, "0111111000"}, // 6 frames survive s = 5
        {"0111110000", 5, "0000000000"}, // 5 frames do not
        {"1101111111", 5, "0001111111"},
    };
    for (const Drop& d : drops) {
        std::vector<unsigned char> m = Marks(d.in);
        analysis::DropShortRuns(m.data(), static_cast<int>(m.size()), d.s);
        EXPECT_EQ(Text(m), d.out) << d.in;
    }
}

TEST(MotionClassifier, RunSelectionNeedsLongerRunsAtLowerScores)
{
    // A 6-frame run inside 40 frames, brownian score 0.1 everywhere.
    const int n = 40;
    auto run = [&](double value, int length, int minSize) {
        std::vector<double> score(n, 0.0), brownian(n, 0.1), flags(n, -1.0);
        for (int f = 10; f < 10 + length; ++f)
            score[f] = value;
        analysis::SelectMotionRuns(score.data(), brownian.data(), analysis::DirectedThreshold, n, minSize,
                                   flags.data());
        int marked = 0;
        for (int f = 0; f < n; ++f)
            marked += flags[f] == 1.0;
        return marked;
    };
    EXPECT_EQ(run(0.83, 6, 5), 6);   // above Td(5)
    EXPECT_EQ(run(0.75, 6, 5), 0);   // first beats Td(16), which needs 17 frames
    EXPECT_EQ(run(0.75, 17, 5), 17);
    EXPECT_EQ(run(0.83, 6, 6), 0);   // minimum segment size 6: s = 6 needs 7 frames
    EXPECT_EQ(run(0.99, 30, 50), 0); // no size qualifies above 49

    // A score that does not beat the brownian score is never marked.
    std::vector<double> score(n, 0.9), brownian(n, 0.95), flags(n, 0.0);
    analysis::SelectMotionRuns(score.data(), brownian.data(), analysis::ConfinedThreshold, n, 5, flags.data());
    for (int f = 0; f < n; ++f)
        EXPECT_EQ(flags[f], 0.0);
}

TEST(MotionClassifier, WindowInputsAreNormalisedAndDefinedWithoutMotion)
{
    // Constant velocity of 1 pixel per frame along x: MSD(k) = k^2, largest at lag 28.
    std::vector<double> x(31), y(31, 5.0);
    for (int k = 0; k < 31; ++k)
        x[k] = k;
    double in[29];
    analysis::MotionWindowInputs(x.data(), y.data(), 31, 29, in);
    for (int j = 0; j < 28; ++j)
        EXPECT_NEAR(in[j], (j + 1.0) * (j + 1.0) / (28.0 * 28.0), 1e-12) << j;
    EXPECT_EQ(in[28], 0.0);

    // A particle that never moves: all inputs 0, not NaN.
    std::vector<double> still(31, 3.0);
    analysis::MotionWindowInputs(still.data(), still.data(), 31, 29, in);
    for (double v : in)
        EXPECT_EQ(v, 0.0);
}

TEST(MotionClassifier, ShortTrajectoriesGetNoScores)
{
    FlatNetwork guard;
    guard.SetBiases(-5.0, 5.0, -5.0);
    analysis::CurveData curve(0);
    std::vector<double> x, y;
    Walk(40, 1.0, 1, x, y);
    for (int n : {30, 31}) {
        ClassifyMotion({}, n, x.data(), y.data(), 29, 3, &curve);
        EXPECT_EQ(analysis::MotionWindowLength, 31);
        EXPECT_EQ(curve.m_nClassCount, n + 1);
        for (int f = 0; f <= n; ++f) {
            EXPECT_EQ(analysis::NetOutputs[3][f][1], 0.0) << n << " " << f;
            EXPECT_EQ(analysis::DirectedFrameFlags[3][f], 0.0);
            EXPECT_EQ(curve.m_pSegmentClass[f], 0);
        }
    }
}

TEST(MotionClassifier, ScoresAndMarksCoverTheCentralFrames)
{
    // Constant scores: only the frames whose windows all lie inside the trajectory get them.
    FlatNetwork guard;
    guard.SetBiases(-5.0, 5.0, -5.0);
    analysis::CurveData curve(100);
    std::vector<double> x, y;
    Walk(100, 1.0, 2, x, y);
    ClassifyMotion({}, 100, x.data(), y.data(), 29, 7, &curve);
    const double d = analysis::CNeuralNet::Sigmoid(5.0);
    for (int f = 0; f <= 100; ++f) {
        const bool inside = f >= 15 && f <= 83;
        EXPECT_NEAR(analysis::NetOutputs[7][f][1], inside ? d : 0.0, 1e-12) << f;
        EXPECT_EQ(analysis::DirectedFrameFlags[7][f], inside ? 1.0 : 0.0) << f;
        EXPECT_EQ(analysis::ConfinedFrameFlags[7][f], 0.0) << f;
        EXPECT_EQ(curve.m_pSegmentClass[f], inside ? 1 : 0) << f;
    }

    // Directed and confined both high: confined wins the segment class.
    guard.SetBiases(-5.0, 5.0, 5.0);
    ClassifyMotion({}, 100, x.data(), y.data(), 29, 7, &curve);
    EXPECT_EQ(analysis::DirectedFrameFlags[7][50], 1.0);
    EXPECT_EQ(analysis::ConfinedFrameFlags[7][50], 1.0);
    EXPECT_EQ(curve.m_pSegmentClass[50], 2);
}

TEST(MotionClassifier, EveryTrajectoryKeepsItsRowsUpToTheLastFrame)
{
    FlatNetwork guard;
    guard.SetBiases(-5.0, 5.0, -5.0);
    analysis::CurveData curve(0);
    std::vector<double> x, y;
    Walk(1024, 1.0, 3, x, y);
    for (int t : {0, 1, 2, 150, 209})
        ClassifyMotion({}, 1024, x.data(), y.data(), 29, t, &curve);
    for (int t : {0, 1, 2, 150, 209}) {
        EXPECT_GT(analysis::NetOutputs[t][500][1], 0.9) << t;
        EXPECT_EQ(analysis::DirectedFrameFlags[t][1007], 1.0) << t;
        EXPECT_EQ(analysis::DirectedFrameFlags[t][1008], 0.0) << t;
        EXPECT_EQ(analysis::NetOutputs[t][1024][1], 0.0) << t; // the entry past the last frame
    }
    // The curve's classes stop at its capacity (1000 points here).
    EXPECT_EQ(curve.m_nClassCount, 1000);

    // An index outside the list writes nothing and does not fault.
    ClassifyMotion({}, 1024, x.data(), y.data(), 29, 210, &curve);
    ClassifyMotion({}, 1024, x.data(), y.data(), 29, -1, &curve);
}

TEST(MotionClassifier, StandingParticleGivesDefinedScores)
{
    // A trajectory that never moves: every window has zero inputs, so every central frame
    // gets the network's response to zeros, never NaN.
    FlatNetwork guard;
    guard.net.Weight(1, 0, 0) = 1.0;
    guard.SetBiases(0.3, -0.2, 0.1);
    std::vector<double> x(60, 12.0), y(60, 7.0);
    analysis::ClassifyMotion({}, 60, x.data(), y.data(), 29, 4, nullptr);
    for (int f = 15; f < 60 - 16; ++f)
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isfinite(analysis::NetOutputs[4][f][c]) && analysis::NetOutputs[4][f][c] > 0.0) << f;
}

TEST(MotionClassifier, OtherIntervalsKeepTheirWindowLengthAndUseTheirNetwork)
{
    int L = 31, N = 29;
    analysis::MotionWindowConfig(33, L, N);
    EXPECT_EQ(L, 91);
    EXPECT_EQ(N, 89);
    analysis::MotionWindowConfig(10, L, N);
    EXPECT_EQ(L, 310);
    EXPECT_EQ(N, 290);
    analysis::MotionWindowConfig(50, L, N);
    EXPECT_EQ(L, 310);
    EXPECT_EQ(N, 29);

    // Without a 33 ms network the scores are 0, and the window length is 91.
    analysis::CNeuralNet* saved = analysis::g_pNet33ms;
    analysis::g_pNet33ms = nullptr;
    std::vector<double> x, y;
    Walk(200, 1.0, 4, x, y);
    analysis::MotionSettings s;
    s.networkMs = 33;
    ClassifyMotion(s, 200, x.data(), y.data(), 29, 5, nullptr);
    EXPECT_EQ(analysis::MotionWindowLength, 91);
    EXPECT_EQ(analysis::NetOutputs[5][100][0], 0.0);
    analysis::g_pNet33ms = saved;
    analysis::ClassifyMotion({}, 31, x.data(), y.data(), 29, 5, nullptr);
    EXPECT_EQ(analysis::MotionWindowLength, 31);
}

TEST(MotionClassifier, TrackMsdFitAndSegmentCrossing)
{
    // Constant velocity 2 px per frame: MSD(k) = 4 k^2 = 4, 16, 36 at lags 1..3, whose line
    // has slope 16, D = 4.
    std::vector<double> x(20), y(20, 1.0);
    for (int k = 0; k < 20; ++k)
        x[k] = 2.0 * k;
    analysis::CurveData c(100);
    EXPECT_EQ(TrackMsdFit(c, 20, x.data(), y.data()), 0.0); // neither flag
    EXPECT_EQ(c.m_nPoints, 19);
    c.m_bD24 = 1;
    EXPECT_NEAR(TrackMsdFit(c, 20, x.data(), y.data()), 4.0, 1e-9);
    c.m_nPoints = 3;
    EXPECT_EQ(TrackMsdFit(c, 9, x.data(), y.data()), 0.0);
    EXPECT_EQ(c.m_nPoints, 3);

    struct Case { float s[8]; int expect; };
    const Case cases[] = {
        {{0, 0, 10, 10, 0, 10, 10, 0}, 1},   // an X crossing at (5, 5)
        {{0, 0, 10, 10, 0, 1, 10, 11}, 0},   // parallel
        {{0, 0, 4, 4, 6, 0, 10, -4}, 0},     // the lines cross outside the segments
        {{5, 0, 5, 10, 0, 5, 10, 5}, 0},     // a vertical segment has no inner x range
    };
    for (const Case& k : cases)
        EXPECT_EQ(analysis::SegmentsIntersect(k.s[0], k.s[1], k.s[2], k.s[3], k.s[4], k.s[5], k.s[6], k.s[7]),
                  k.expect);
}

TEST(MotionClassifier, FrameScoresAverageTheWindowsThatCoverThem)
{
    // Any network: a frame's score is the mean of the scores of the windows i whose central
    // frames i + 8 .. i + 21 hold it (positions 21 to 77 of 100 get 14 windows, 15 gets 8,
    // 78 gets 13, 83 gets 8).
    FlatNetwork guard;
    analysis::TrainingRandom rng(8);
    for (int l = 1; l < 3; ++l)
        for (int j = 0; j < guard.net.LayerSize(l); ++j)
            for (int i = 0; i <= guard.net.LayerSize(l - 1); ++i)
                guard.net.Weight(l, j, i) = rng.Uniform(-2.0, 2.0);
    std::vector<double> x, y;
    Walk(100, 1.0, 9, x, y);
    analysis::ClassifyMotion({}, 100, x.data(), y.data(), 29, 6, nullptr);

    std::vector<double> windowScore[3];
    for (int i = 0; i + 31 <= 100; ++i) {
        double in[29];
        analysis::MotionWindowInputs(x.data() + i, y.data() + i, 31, 29, in);
        guard.net.FeedForward(in);
        for (int c = 0; c < 3; ++c)
            windowScore[c].push_back(guard.net.GetOutput(c));
    }
    struct Row { int f, windows; };
    for (const Row r : {Row{15, 8}, Row{21, 14}, Row{50, 14}, Row{77, 14}, Row{78, 13}, Row{83, 8}}) {
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            int n = 0;
            for (int i = 0; i < static_cast<int>(windowScore[c].size()); ++i)
                if (r.f >= i + 8 && r.f <= i + 21) {
                    sum += windowScore[c][i];
                    ++n;
                }
            ASSERT_EQ(n, r.windows);
            EXPECT_NEAR(analysis::NetOutputs[6][r.f][c], sum / n, 1e-12) << r.f << " " << c;
        }
    }
    EXPECT_EQ(analysis::NetOutputs[6][14][0], 0.0);
    EXPECT_EQ(analysis::NetOutputs[6][84][0], 0.0);
}

namespace {

struct Messages
{
    std::vector<std::string> seen;
    Messages() { analysis::CNeuralNet::SetMessageSink([this](const std::string& m) { seen.push_back(m); }); }
    ~Messages() { analysis::CNeuralNet::SetMessageSink(nullptr); }
};

// A trajectory that any trained network would class: a steady drift of 1 px per frame.
void Drift(int n, std::vector<double>& x, std::vector<double>& y)
{
    x.assign(n, 0.0);
    y.assign(n, 0.0);
    for (int k = 0; k < n; ++k)
        x[k] = k;
}

} // namespace

TEST(MotionClassifier, WithoutTrainedWeightsNothingIsClassifiedAndTheUserIsToldOnce)
{
    const int k89[3] = {89, 5, 3};
    const std::string damaged = testing::TempDir() + "/classify_damaged_BPNN100ms.txt";
    {
        std::FILE* f = std::fopen(damaged.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a weight file", f);
        std::fclose(f);
    }
    struct Case
    {
        const char* what;
        std::function<void(FlatNetwork&)> spoil;
    };
    const Case cases[] = {
        {"start weights only", [](FlatNetwork& g) { g.net.SetTrained(false); }},
        {"a damaged file refused",
         [&](FlatNetwork& g) {
             g.net.SetTrained(false);
             EXPECT_FALSE(g.net.LoadWeights(3, damaged.c_str()));
         }},
        {"a missing file", [](FlatNetwork& g) {
             g.net.SetTrained(false);
             EXPECT_FALSE(g.net.LoadWeights(3, "/nonexistent/BPNN100ms.txt"));
         }},
    };
    std::vector<double> x, y;
    Drift(120, x, y);
    for (const Case& c : cases) {
        FlatNetwork g;
        g.SetBiases(-5.0, 5.0, -5.0); // would mark every scored frame directed
        c.spoil(g);
        Messages m;
        // Rows left by an earlier classification of the trajectory are not kept either.
        analysis::DirectedFrameFlags[3][50] = 1.0;
        analysis::NetOutputs[3][50][1] = 0.9;
        analysis::CurveData curve(200);
        curve.m_nClassCount = 7;
        for (int call = 0; call < 3; ++call)
            EXPECT_FALSE(ClassifyMotion({}, 120, x.data(), y.data(), 29, 3, &curve)) << c.what;
        EXPECT_EQ(analysis::DirectedFrameFlags[3][50], 0.0) << c.what;
        EXPECT_EQ(analysis::NetOutputs[3][50][1], 0.0) << c.what;
        EXPECT_EQ(curve.m_nClassCount, 0) << c.what;
        ASSERT_EQ(m.seen.size(), 1u) << c.what;
        EXPECT_NE(m.seen[0].find("Motion classification not run"), std::string::npos) << m.seen[0];
        EXPECT_NE(m.seen[0].find("BPNN100ms.txt"), std::string::npos) << m.seen[0];

        // The next reading of the weights that fails again says so again, once.
        m.seen.clear();
        EXPECT_FALSE(g.net.LoadWeights(3, "/nonexistent/BPNN100ms.txt"));
        EXPECT_FALSE(ClassifyMotion({}, 120, x.data(), y.data(), 29, 3, &curve));
        EXPECT_FALSE(ClassifyMotion({}, 120, x.data(), y.data(), 29, 3, &curve));
        ASSERT_EQ(m.seen.size(), 2u);
        EXPECT_EQ(m.seen[0], "file no find");
        EXPECT_NE(m.seen[1].find("Motion classification not run"), std::string::npos);

        // Trained weights: the same trajectory is classified.
        g.net.SetTrained(true);
        EXPECT_TRUE(ClassifyMotion({}, 120, x.data(), y.data(), 29, 3, &curve)) << c.what;
        EXPECT_EQ(analysis::DirectedFrameFlags[3][50], 1.0) << c.what;
    }
    std::remove(damaged.c_str());

    // A network of another input count in the 100 ms place, and no network at all.
    analysis::CNeuralNet wrong(3, k89, 0.005, 0.0);
    wrong.SetTrained(true);
    analysis::CNeuralNet* saved = analysis::g_pNet100ms;
    for (analysis::CNeuralNet* net : {&wrong, static_cast<analysis::CNeuralNet*>(nullptr)}) {
        analysis::g_pNet100ms = net;
        Messages m;
        analysis::DirectedFrameFlags[3][50] = 1.0;
        EXPECT_FALSE(analysis::ClassifyMotion({}, 120, x.data(), y.data(), 29, 3, nullptr));
        EXPECT_FALSE(analysis::ClassifyMotion({}, 120, x.data(), y.data(), 29, 3, nullptr));
        EXPECT_EQ(analysis::DirectedFrameFlags[3][50], 0.0);
        EXPECT_LE(m.seen.size(), 1u);
    }
    analysis::g_pNet100ms = saved;
}

TEST(MotionClassifier, MotionCurvesAreNotBuiltWithoutTrainedWeights)
{
    FlatNetwork g;
    g.SetBiases(-5.0, 5.0, -5.0);
    auto s = NewStore();
    AddTrack(*s, 0, 99, [](int f) { return FixturePoint{double(f), 0.0, 1}; });
    analysis::CurveFitArguments fit;
    analysis::CurveData c(200 * 100);
    c.m_nAnalysisType = analysis::kCurveMotionType;
    c.m_nSubType = analysis::kSubMotionType;
    ASSERT_TRUE(analysis::BuildTrajectoryCurve(Input(*s, 99), &c, fit));
    EXPECT_GT(c.m_nPoints, 0);

    g.net.SetTrained(false);
    Messages m;
    struct Curve { int type, sub; bool built; };
    const Curve curves[] = {{analysis::kCurveMotionType, analysis::kSubMotionType, false},
                            {analysis::kCurveMsd, analysis::kSubDirectedOnly, false},
                            {analysis::kCurveMsd, analysis::kSubConfinedOnly, false},
                            {analysis::kCurveMsd, analysis::kSubPlain, true}};
    for (const Curve& k : curves) {
        c.m_nAnalysisType = k.type;
        c.m_nSubType = k.sub;
        EXPECT_EQ(analysis::BuildTrajectoryCurve(Input(*s, 99), &c, fit), k.built) << k.sub;
        if (!k.built) {
            EXPECT_EQ(c.m_nPoints, 0) << k.sub;
        }
    }
    EXPECT_EQ(m.seen.size(), 1u);
}
