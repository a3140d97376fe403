// The motion report of a stack played and tracked as a user does it: every trajectory of the
// list is in it, those lost within a few frames said to be left out, with their frames.
#include "tests/playback/PlaybackFixture.h"

#include "app/analysiswindows/CDialEdit.h"
#include "app/analysiswindows/CDialVelocity.h"
#include "analysis/NeuralNet.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The shipped 100 ms network in place of the program's while it lives.
struct ShippedNetwork
{
    static constexpr int kSizes[3] = {29, 5, 3};
    analysis::CNeuralNet net{3, kSizes, 0.005, 0.0};
    analysis::CNeuralNet* saved = analysis::g_pNet100ms;
    bool loaded = net.LoadWeights(3, (std::string(QUENDIL_BIN_DIR) + "/BPNN100ms.txt").c_str());
    ShippedNetwork() { analysis::g_pNet100ms = &net; }
    ~ShippedNetwork() { analysis::g_pNet100ms = saved; }
};

// The lines of the report that begin with "Particle <n>   ".
std::vector<std::string> LinesOf(const std::string& report, int particle)
{
    std::vector<std::string> out;
    std::istringstream in(report);
    const std::string key = "Particle " + std::to_string(particle) + "   ";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size(), key) == 0)
            out.push_back(line);
    return out;
}

} // namespace

// 38 particles of which some leave for good or blink in the first frames; frames 0-30 are
// played with tracking. In both modes each trajectory has exactly one line of its own (or
// one duration summary): its values, or why it has none.
TEST(ReportOfAPlayedStack, EveryTrajectoryHasItsLine)
{
    ShippedNetwork network;
    ASSERT_TRUE(network.loaded);
    synth::StackConfig c = synth::DemoConfig();
    c.frames = 40;
    c.particles = 38;
    c.deathRate = 0.03;
    c.blinkOff = 0.05;
    c.seed = 5;
    PlaybackScene sc(c, "report_played");
    sc.DetectAndFit(10);
    DialPlay2& d = sc.play();
    sc.Tick(d, play::kTrackingMode, true);
    PlaybackScene::Click(d, play::kRange);
    d.SetDlgItemText(play::kFrom, "0");
    d.SetDlgItemText(play::kTo, "30");
    PlaybackScene::Click(d, play::kPlay);
    d.WaitForPlayback();
    ASSERT_TRUE(PlaybackScene::PumpUntil([&] { return !d.IsPlaying(); }));
    QApplication::processEvents();
    const tracking::TrackStore& store = sc.store();
    ASSERT_EQ(sc.doc.m_nCurrentFrame, 30);
    ASSERT_EQ(store.nParticleCount, 38);

    sc.view.OpenCurveDialog();
    PlaybackScene::Click(*sc.view.m_pCurveDlg, curvedlg::kEdit);
    CDialEdit& report = *sc.view.m_pDiffusionDlg;
    PlaybackScene::Click(report, diffusion::kAllTrajectories);
    int lost = 0;
    for (bool mode : {false, true}) {
        SCOPED_TRACE(mode ? "diffusion mode" : "one line per trajectory");
        sc.Tick(report, diffusion::kDiffusionMode, mode);
        PlaybackScene::Click(report, diffusion::kClear);
        PlaybackScene::Click(report, diffusion::kCompute);
        for (int t = 0; t < store.nParticleCount; ++t) {
            const tracking::TrackRecord& r = store.ParticleList[t];
            const int last = std::min<int>(r.lastFrame, 30);
            const std::vector<std::string> lines = LinesOf(sc.view.m_strReport, t + 1);
            if (last - r.firstFrame < 5) {
                lost += mode ? 0 : 1;
                char said[128];
                std::snprintf(said, sizeof said, "Particle %d   Frames %d-%d\t%1.2fs\tnot reported: fewer than 5 frame steps\r",
                              t + 1, int(r.firstFrame), last, (last - r.firstFrame) * sc.view.m_fFrameTime);
                ASSERT_EQ(lines.size(), 1u) << "particle " << t + 1;
                EXPECT_EQ(lines[0], said);
            } else if (!mode) {
                ASSERT_EQ(lines.size(), 1u) << "particle " << t + 1;
                EXPECT_NE(lines[0].find("\tTYPE TRAJ. "), std::string::npos) << lines[0];
            } else {
                EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                        [](const std::string& l) { return l.find("   Duration  ") != std::string::npos; }),
                          1)
                    << "particle " << t + 1;
            }
        }
    }
    EXPECT_GT(lost, 0) << "trajectories lost in the first frames";
}
