// The image view's tracking members on a document whose planes hold a generated SPE stack:
// the whole road from the view (detect, fit positions, play, step back) and the writing
// back of the document's frame, ranges and averaging state.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "imagelib/CpImage.h"
#include "tests/support/DocumentFixture.h"
#include "tests/tracking/TrackingFixture.h"
#include "tracking/TrackingSession.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct ViewScene {
    CzefoDoc doc;
    CzefoView3 view;
    synth::Stack stack;
    std::string path = UniqueTempPath("view_stack.spe");

    explicit ViewScene(const synth::StackConfig& c)
    {
        stack = synth::Generate(c);
        AttachSpeStack(doc, stack, path);
        view.SetDocument(&doc);
    }
    tracking::TrackStore& store() { return *doc.m_pTrackStore; }
};

TEST(ViewTracking, DetectFitAndPlayThroughTheView)
{
    synth::StackConfig c = QuietStack(64, 12, 4, 9);
    c.diffusion = 0.02;
    ViewScene sc(c);
    int rendered = 0, shownCount = -1;
    std::string playText;
    sc.view.m_frameLoopHooks.renderFrame = [&] { ++rendered; };
    sc.view.m_frameLoopHooks.showParticleCount = [&](int n) { shownCount = n; };
    sc.view.m_frameLoopHooks.setPlayButtonText = [&](const std::string& t) { playText = t; };

    sc.view.ProcessFrames(-1, 0, 1, 0, -2); // the current frame, filtered
    EXPECT_GT(sc.doc.m_nDisplayMax, 0);
    sc.view.DetectParticles(0, 0.2f, true, true);
    ASSERT_EQ(sc.store().nParticleCount, 4);
    EXPECT_EQ(shownCount, 4);
    EXPECT_NE(sc.view.Session()->detection.scoreRange, 1.0); // the pass stored its score range
    sc.view.ProcessFrames(-1, 0, 1, 1, sc.store().nParticleCount); // "Fit Positions"
    sc.view.RemoveTrajectories(-1);
    ASSERT_EQ(sc.store().nParticleCount, 4);
    EXPECT_GT(sc.view.m_fSearchRadius, 5.4f);

    sc.view.ProcessFrames(1, 12, 1, sc.view.m_bTrackingMode, -1);
    EXPECT_EQ(sc.doc.m_nCurrentFrame, 11);
    EXPECT_EQ(playText, "Play");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sc.store().ParticleList[i].lastFrame, 11) << i;
    EXPECT_GE(rendered, 13);

    // A step back runs without tracking and keeps the trajectories.
    sc.view.ProcessFrames(0, -1, 1, 1, -1);
    EXPECT_EQ(sc.doc.m_nCurrentFrame, 10);
    EXPECT_EQ(sc.store().ParticleList[0].lastFrame, 11);
}

TEST(ViewTracking, FilterAndRemovalMembersWorkOnTheDocument)
{
    ViewScene sc(QuietStack(48, 3, 2, 4));
    sc.view.ProcessFrames(-1, 0, 1, 0, -2);
    // "Gauss filter" off: the view's filter copies the raw frame.
    sc.doc.m_bGaussFilter = 0;
    sc.view.BandPassFilter(1, 4, 0, true);
    for (int k = 0; k < 48 * 48; ++k)
        ASSERT_EQ(sc.doc.m_pWorkFrame[k], sc.doc.m_pRawFrame[k]);
    EXPECT_EQ(sc.doc.m_nLeftMin, 0);
    EXPECT_EQ(sc.doc.m_nRightMax, 0);
    sc.doc.m_bGaussFilter = 1;
    sc.view.BandPassFilter(1, 4, 0, true);
    sc.view.DetectParticles(0, 0.2f, true, true);
    ASSERT_EQ(sc.store().nParticleCount, 2);
    sc.view.m_nShortTrajectories = 5;
    sc.view.RemoveTrajectories(1); // both are one frame long
    EXPECT_EQ(sc.store().nParticleCount, 0);
    EXPECT_EQ(sc.store().nCandidateCount, 2);
}

} // namespace

// The document's session outlives a closed view: it forgets the view's hooks, parameters
// and fields, and still runs on its own.
TEST(ViewTracking, TheDocumentsSessionForgetsAClosedView)
{
    CzefoDoc doc;
    const synth::Stack stack = synth::Generate(QuietStack(32, 3, 1, 5));
    const std::string path = UniqueTempPath("closed_view.spe");
    AttachSpeStack(doc, stack, path);
    tracking::TrackingSession& session = *doc.m_pSession;
    int rendered = 0;
    {
        CzefoView3 view;
        view.SetDocument(&doc);
        view.m_frameLoopHooks.renderFrame = [&] { ++rendered; };
        view.ProcessFrames(-1, 0, 1, 0, -2);
        EXPECT_TRUE(session.BoundTo(&view));
        EXPECT_EQ(&session.Params(), static_cast<tracking::TrackingParameters*>(&view));
    }
    EXPECT_EQ(rendered, 1);
    session.ShowCurrentFrame();
    EXPECT_EQ(rendered, 1);
    EXPECT_EQ(session.state.doc.currentFrame, 0);
    std::remove(path.c_str());
}
