// The Playback dialog's controls as the view opens it, the edits' fallback texts,
// the frame buttons over a generated stack, the self-unticking boxes, the ALEX boxes
// and the colour swatch, and the delay that a project read brings.
#include "tests/playback/PlaybackFixture.h"

#include "app/trackingwindows/Colors.h"

#include <cstdint>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

TEST(PlaybackDialog, ControlsAfterOpeningShowTheParametersAndTheWholeStack)
{
    PlaybackScene sc(SpotStack(32, 9, 2));
    DialPlay2& d = sc.play();
    const struct {
        int id;
        const char* text;
    } edits[] = {
        {play::kFrameTime, "0.10175"}, {play::kPixelSize, "0.160"}, {play::kParticleSize, "0.700"},
        {play::kMaxDisplacement, "0.700"}, {play::kLineWidth, "1"}, {play::kEccentricity, "1.70"},
        {play::kDeathFrames, "3"}, {play::kShortTrajectories, "41"}, {play::kFrom, "0"},
        {play::kTo, "8"}, {play::kFrameLabel, "0"}, {play::kDelayLabel, "0"},
    };
    for (const auto& e : edits)
        EXPECT_EQ(d.GetDlgItemText(e.id), e.text) << e.id;
    EXPECT_EQ(sc.view.m_nPlaybackFrames, 9);
    EXPECT_EQ(sc.view.m_nFrom, 0);
    EXPECT_EQ(sc.view.m_nTo, 8);
    auto* frames = qobject_cast<QSlider*>(d.GetDlgItem(play::kFrameSlider));
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(frames->minimum(), 0);
    EXPECT_EQ(frames->maximum(), 8);
    auto* delay = qobject_cast<QSlider*>(d.GetDlgItem(play::kDelaySlider));
    EXPECT_EQ(delay->maximum(), 1000);
    EXPECT_EQ(d.m_nDelay.load(), 0);
    EXPECT_EQ(d.GetSliderPos(play::kThresholdSlider), 100);
    for (int id : {play::kTrackingMode, play::kGaussFilter, play::kRemoveBackground, play::kAllFrames,
                   play::kPeakZone, play::kShowTrajectories, play::kShowLabels})
        EXPECT_EQ(d.IsDlgButtonChecked(id), 1) << id;
    for (int id : {play::kRange, play::kSearchNew, play::kInvert, play::kSuperposition})
        EXPECT_EQ(d.IsDlgButtonChecked(id), 0) << id;
    EXPECT_FALSE(d.GetDlgItem(play::kSearchNew)->isEnabled());
    ASSERT_NE(d.m_pSwatch, nullptr);
    EXPECT_EQ(d.m_pSwatch->GetBkColor(), g_crUserTrack);
    EXPECT_EQ(d.GetDlgItemText(play::kPlay), "Play");
    EXPECT_FALSE(d.IsPlaying());
}

TEST(PlaybackDialog, InvalidEditsFallBackToTheirOwnTexts)
{
    PlaybackScene sc(SpotStack(32, 9, 2));
    DialPlay2& d = sc.play();
    const struct {
        int id;
        const char* typed;
        const char* shown;
        double stored;
    } cases[] = {
        {play::kParticleSize, "0.7a", "0.5", 0.5},
        {play::kPixelSize, "x", "0.1", 0.1},
        {play::kFrameTime, "0.2s", "0.1", 0.1},
        {play::kMaxDisplacement, "1e3", "0.5", 0.5},
        {play::kEccentricity, "1,5", "2.0", 2.0},
        {play::kLineWidth, "1.5", "1", 1},
        {play::kDeathFrames, "", "", 0},
        {play::kShortTrajectories, "4x", "0", 0},
        {play::kFrom, "-3", "0", 0},
        {play::kTo, "99", "8", 8},
        {play::kPixelSize, "0.25", "0.25", 0.25},
    };
    auto stored = [&](int id) -> double {
        const CzefoView3& v = sc.view;
        switch (id) {
        case play::kParticleSize: return v.m_fParticleSize;
        case play::kPixelSize: return v.m_fPixelSize;
        case play::kFrameTime: return v.m_fFrameTime;
        case play::kMaxDisplacement: return v.m_fMaxDisplacement;
        case play::kEccentricity: return v.m_fEccentricityMax;
        case play::kLineWidth: return v.m_nLineWidth;
        case play::kDeathFrames: return v.m_nDeathFrames;
        case play::kShortTrajectories: return v.m_nShortTrajectories;
        case play::kFrom: return v.m_nFrom;
        case play::kTo: return v.m_nTo;
        }
        return -1;
    };
    for (const auto& c : cases) {
        d.SetDlgItemText(c.id, c.typed);
        EXPECT_EQ(d.GetDlgItemText(c.id), c.shown) << c.typed;
        EXPECT_NEAR(stored(c.id), c.stored, 1e-6) << c.typed;
    }
}

TEST(PlaybackDialog, ANewParticleSizeEmptiesBothLists)
{
    PlaybackScene sc(SpotStack(48, 4, 3));
    sc.DetectAndFit(20);
    ASSERT_GT(sc.store().nParticleCount, 0);
    sc.play().SetDlgItemText(play::kParticleSize, "0.700");   // the same value: kept
    EXPECT_GT(sc.store().nParticleCount, 0);
    sc.play().SetDlgItemText(play::kParticleSize, "0.8");
    EXPECT_EQ(sc.store().nParticleCount, 0);
    EXPECT_EQ(sc.store().nCandidateCount, 0);
}

TEST(PlaybackDialog, LastFrameEditBeforeTheFrameCountIsKnownDoesNotLoop)
{
    // A view whose dialog is made before the stack's frame count is stored: the
    // fallback of "to" is "-1", which breaks the box's own rule.
    CzefoView3 view;
    DialPlay2 d(&view);
    ASSERT_TRUE(d.Create(nullptr));
    d.UpdateControls();
    EXPECT_EQ(d.GetDlgItemText(play::kTo), "1");
    EXPECT_EQ(view.m_nTo, -1);
}

// Each frame button on a 12-frame stack: the frame it shows.
TEST(PlaybackDialog, FrameButtonsShowTheirFrames)
{
    PlaybackScene sc(SpotStack(32, 12, 2));
    DialPlay2& d = sc.play();
    const struct {
        bool all;
        int from, to, current, button, shown;
    } cases[] = {
        {true, 0, 11, 5, play::kFirst, 0},   {true, 0, 11, 5, play::kLast, 11},
        {true, 0, 11, 5, play::kNext, 6},    {true, 0, 11, 5, play::kPrevious, 4},
        {false, 3, 8, 6, play::kFirst, 3},
        {false, 3, 8, 6, play::kLast, 8},    {false, 3, 8, 8, play::kNext, 8},
        {false, 3, 8, 3, play::kPrevious, 3}, {false, 3, 8, 5, play::kNext, 6},
        {false, 3, 8, 1, play::kPrevious, 3},
    };
    for (const auto& c : cases) {
        sc.view.m_bAllFrames = c.all;
        sc.view.m_nFrom = c.from;
        sc.view.m_nTo = c.to;
        sc.doc.m_nCurrentFrame = c.current;
        sc.Click(d, c.button);
        EXPECT_EQ(sc.doc.m_nCurrentFrame, c.shown) << c.button << " from " << c.current;
        EXPECT_EQ(d.GetDlgItemText(play::kFrameLabel), std::to_string(c.shown)) << c.button;
        EXPECT_EQ(d.GetSliderPos(play::kFrameSlider), c.shown) << c.button;
    }
    // ">" on the last frame of the stack has no next frame to show.
    sc.view.m_bAllFrames = 1;
    sc.doc.m_nCurrentFrame = 11;
    sc.Click(d, play::kNext);
    EXPECT_EQ(sc.doc.m_nCurrentFrame, 11);
}

TEST(PlaybackDialog, FrameButtonsTrackWithTrackingModeOnly)
{
    PlaybackScene sc(SpotStack(48, 6, 3));
    sc.DetectAndFit(20);
    const int n = sc.store().nParticleCount;
    ASSERT_GT(n, 0);
    sc.Click(sc.play(), play::kNext);
    EXPECT_EQ(sc.doc.m_nCurrentFrame, 1);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(sc.store().ParticleList[i].lastFrame, 1) << i;
    sc.Tick(sc.play(), play::kTrackingMode, false);
    EXPECT_EQ(sc.view.m_bTrackingMode, 0);
    sc.Click(sc.play(), play::kNext);
    EXPECT_EQ(sc.doc.m_nCurrentFrame, 2);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(sc.store().ParticleList[i].lastFrame, 1) << i;
}

TEST(PlaybackDialog, OneShotBoxesUntickThemselves)
{
    PlaybackScene sc(SpotStack(32, 4, 2));
    DialPlay2& d = sc.play();
    for (int id : {play::kResetStack, play::kManualDelete, play::kFixThreshold}) {
        sc.Click(d, id);
        EXPECT_EQ(d.IsDlgButtonChecked(id), 0) << id;
    }
    // "View background" without a loaded background cannot be ticked.
    sc.Click(d, play::kViewBackground);
    EXPECT_EQ(d.IsDlgButtonChecked(play::kViewBackground), 0);
    EXPECT_EQ(sc.doc.m_bViewBackground, 0);
}

TEST(PlaybackDialog, FixThresholdClipsAtTheSliderFractionOfTheFilterRange)
{
    PlaybackScene sc(SpotStack(32, 4, 2));
    DialPlay2& d = sc.play();
    const struct {
        int pos;
        bool clip;
    } cases[] = {{50, true}, {98, true}, {99, false}};
    for (const auto& c : cases) {
        d.SetSliderPos(play::kThresholdSlider, c.pos);
        EXPECT_EQ(sc.view.m_nThresholdSlider, c.pos);
        const int lo = sc.doc.m_nFilterMin, hi = sc.doc.m_nFilterMax;
        sc.Click(d, play::kFixThreshold);
        if (c.clip)
            EXPECT_FLOAT_EQ(sc.view.m_fClipThreshold, lo + (hi - lo) * (c.pos * 0.01f)) << c.pos;
        else
            EXPECT_EQ(sc.view.m_fClipThreshold, 1e32f);
    }
}

TEST(PlaybackDialog, AlexBoxesHalveTheFramesAndRestoreThem)
{
    PlaybackScene sc(SpotStack(32, 10, 2));
    DialPlay2& d = sc.play();
    auto* slider = qobject_cast<QSlider*>(d.GetDlgItem(play::kFrameSlider));
    sc.Click(d, play::kAlex12);
    EXPECT_EQ(sc.doc.m_nFrameCount, 5);
    EXPECT_EQ(slider->maximum(), 4);
    EXPECT_EQ(sc.view.m_nFrom, 0);
    EXPECT_EQ(sc.view.m_nTo, 4);
    EXPECT_EQ(sc.view.m_nPlaybackFrames, 10);
    EXPECT_EQ(sc.doc.m_nCurrentFrame, 0);
    sc.Click(d, play::kAlex21);   // the other order: unticks 1-2 and sets the playback count
    EXPECT_EQ(d.IsDlgButtonChecked(play::kAlex12), 0);
    EXPECT_EQ(sc.view.m_nPlaybackFrames, 5);
    EXPECT_EQ(sc.doc.m_bAlexOrder12, 0);
    sc.Click(d, play::kAlex21);
    EXPECT_EQ(sc.doc.m_nFrameCount, 10);
    EXPECT_EQ(sc.view.m_nPlaybackFrames, 10);
    EXPECT_EQ(slider->maximum(), 9);
}

TEST(PlaybackDialog, InvertTwiceRestoresTheRawFrame)
{
    PlaybackScene sc(SpotStack(32, 3, 2));
    DialPlay2& d = sc.play();
    const std::vector<float> before(sc.doc.m_pRawFrame, sc.doc.m_pRawFrame + 32 * 32);
    sc.Click(d, play::kInvert);
    EXPECT_EQ(sc.doc.m_bInvert, 1);
    EXPECT_NE(sc.doc.m_pRawFrame[0], before[0]);
    sc.Click(d, play::kInvert);
    EXPECT_EQ(sc.doc.m_bInvert, 0);
    for (size_t k = 0; k < before.size(); ++k)
        ASSERT_EQ(sc.doc.m_pRawFrame[k], before[k]) << k;
}

TEST(PlaybackDialog, InvertFiltersLikeTheFrameLoopAfterAResolutionEdit)
{
    // "Resolution (um/px)" 0.1 with the particle size 0.7: a particle of 6.9999998 pixels,
    // whose float quotient rounds up to 7. The box's filter and the frame loop's must use
    // the same object length, the one the fit windows and detection use.
    PlaybackScene sc(SpotStack(32, 3, 2));
    DialPlay2& d = sc.play();
    d.SetDlgItemText(play::kPixelSize, "0.1");
    ASSERT_EQ(sc.view.m_fPixelSize, 0.1f);
    sc.Click(d, play::kInvert);
    const std::vector<float> fromBox(sc.doc.m_pWorkFrame, sc.doc.m_pWorkFrame + 32 * 32);
    sc.view.ProcessFrames(-1, 0, 1, 0, 0); // the current frame again, inverted by the loop
    ASSERT_EQ(sc.doc.m_nCurrentFrame, 0);
    for (size_t k = 0; k < fromBox.size(); ++k)
        ASSERT_EQ(sc.doc.m_pWorkFrame[k], fromBox[k]) << k;
    EXPECT_TRUE(MsgBox::Shown().empty());
}

// A project read with "open project" brings its playback delay: the slider and the label
// show the delay that the next "Play" sleeps, whatever they showed before. A damaged file's
// delay outside the slider's 0 .. 1000 ms takes the slider's end, shown and in effect.
TEST(PlaybackDialog, DelayReadFromAProjectIsTheOneShownAndPlayed)
{
    PlaybackScene sc(SpotStack(32, 6, 2));
    DialPlay2& d = sc.play();
    std::mutex lock;
    std::vector<int> slept;
    auto sleep = sc.view.m_frameLoopHooks.sleepMs;
    sc.view.m_frameLoopHooks.sleepMs = [&, sleep](int ms) {
        {
            std::lock_guard<std::mutex> g(lock);
            slept.push_back(ms);
        }
        sleep(ms);
    };
    const std::string path = testing::TempDir() + "/delay_" + std::to_string(::getpid()) + ".prj";
    FileDialog::SetScripted(true);
    const struct {
        const char* name;
        int saved;    // the delay when the project was saved
        bool damage;  // 5000 ms written into the file in its place
        int before;   // the slider when it is read
        int shown;
    } cases[] = {
        {"saved with 0 ms, read at 50", 0, false, 50, 0},
        {"saved with 40 ms, read at 0", 40, false, 0, 40},
        {"saved with 30 ms, read at 30", 30, false, 30, 30},
        {"5000 ms in a damaged file, read at 20", 7, true, 20, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d.SetSliderPos(play::kDelaySlider, c.saved);
        FileDialog::QueueAnswer(path);
        ASSERT_TRUE(sc.view.OnSaveProjectAs());
        if (c.damage) {
            // The delay is the 13th number from the end of a project without trajectories.
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            int32_t ms = 0;
            f.seekg(-52, std::ios::end);
            f.read(reinterpret_cast<char*>(&ms), 4);
            ASSERT_EQ(ms, c.saved);
            ms = 5000;
            f.seekp(-52, std::ios::end);
            f.write(reinterpret_cast<const char*>(&ms), 4);
        }
        d.SetSliderPos(play::kDelaySlider, c.before);
        ASSERT_EQ(d.GetDlgItemText(play::kDelayLabel), std::to_string(c.before));
        FileDialog::QueueAnswer(path);
        sc.view.OnOpenProject();
        EXPECT_EQ(d.GetSliderPos(play::kDelaySlider), c.shown);
        EXPECT_EQ(d.GetDlgItemText(play::kDelayLabel), std::to_string(c.shown));
        EXPECT_EQ(d.m_nDelay.load(), c.shown);
        EXPECT_EQ(sc.view.m_frameLoopHooks.playbackDelay(), c.shown);
        if (c.shown > 100)
            continue;
        // "Play" from frame 0: frames 1 to 5, each followed by the delay shown.
        sc.Click(d, play::kFirst);
        {
            std::lock_guard<std::mutex> g(lock);
            slept.clear();
        }
        sc.Click(d, play::kPlay);
        d.WaitForPlayback();
        EXPECT_EQ(sc.doc.m_nCurrentFrame, 5);
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(slept, c.shown ? std::vector<int>(5, c.shown) : std::vector<int>());
    }
    EXPECT_TRUE(MsgBox::Shown().empty());
    FileDialog::SetScripted(false);
    std::remove(path.c_str());
}

TEST(PlaybackDialog, ColourSwatchSetsTheUserColourOrLeavesIt)
{
    PlaybackScene sc(SpotStack(32, 3, 2));
    DialPlay2& d = sc.play();
    CColorStatic fresh;
    EXPECT_EQ(fresh.GetBkColor(), RGB(0, 255, 255));
    const COLORREF start = g_crUserTrack;
    ColorDialog::SetScripted(true);
    ColorDialog::QueueAnswer(false);
    d.ShowRestored();
    d.m_pSwatch->onClicked();
    EXPECT_EQ(g_crUserTrack, start);
    EXPECT_TRUE(d.isVisible());
    ColorDialog::QueueAnswer(true, RGB(10, 200, 30));
    d.m_pSwatch->onClicked();
    EXPECT_EQ(g_crUserTrack, RGB(10, 200, 30));
    EXPECT_EQ(d.m_pSwatch->GetBkColor(), RGB(10, 200, 30));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(ColorDialog::ShownCount(), 2);
    // A new colour is painted at once, not at the next paint cycle.
    PlaybackScene::PumpUntil([&] { return d.m_pSwatch->PaintCount() > 0; }, 2000);
    const int paints = d.m_pSwatch->PaintCount();
    d.m_pSwatch->SetBkColor(RGB(1, 2, 3));
    EXPECT_GT(d.m_pSwatch->PaintCount(), paints);
    ColorDialog::SetScripted(false);
    g_crUserTrack = start;
}

} // namespace
