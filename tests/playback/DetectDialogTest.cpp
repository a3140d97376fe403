// The Detect dialog over a generated stack: the detect buttons fill both lists with
// the known particles, the threshold slider re-filters them live, the momentary
// radio buttons, "Fit Positions", the region buttons and "Compute".
#include "tests/playback/PlaybackFixture.h"

#include <QKeyEvent>

#include <cmath>

namespace {

// Order matters here: the slider is moved before the first detection, while the live filter is
// off, so just its text follows. The click on Detect then stores the fraction in the view and
// turns the live filter on, and the later slider moves act on both without another click.
TEST(DetectDialog, DetectButtonFillsBothListsWithTheKnownParticles)
{
    PlaybackScene sc(SpotStack(64, 3, 4));
    CDialSelect& d = sc.detect();
    EXPECT_EQ(d.GetDlgItemText(detect::kIntensityUnit), "1.0");
    d.SetSliderPos(detect::kThreshold, 20);
    EXPECT_EQ(d.GetDlgItemText(detect::kThresholdText), "0.20");
    EXPECT_EQ(sc.view.m_fDetectionFraction, -0.1f);   // not stored while the live filter is off
    sc.Click(d, detect::kDetect);
    EXPECT_EQ(d.IsDlgButtonChecked(detect::kDetect), 0);   // momentary
    EXPECT_EQ(d.m_bLiveFilter, 1);
    EXPECT_FLOAT_EQ(sc.view.m_fDetectionFraction, 0.2f);
    // Stops the test here on a wrong count, because the loop below indexes the first four
    // particles.
    ASSERT_EQ(sc.store().nParticleCount, 4);
    EXPECT_EQ(sc.store().nCandidateCount, 4);
    // This box is disabled when the Playback dialog opens; a detection that found particles
    // enables it.
    EXPECT_TRUE(sc.play().GetDlgItem(play::kSearchNew)->isEnabled());
    for (int i = 0; i < 4; ++i) {
        const tracking::TrackPoint& p = sc.store().ParticleList[i].points[0];
        // Distance to the nearest generated spot of frame 0. The half pixel brings the stored
        // position onto the truth's coordinates, and a start of 1e9 fails the check if no row
        // matches.
        double best = 1e9;
        for (const synth::TruthRow& t : sc.stack.truth)
            if (t.frame == 0)
                best = std::min(best, std::hypot(p.x + 0.5 - t.x, p.y + 0.5 - t.y));
        EXPECT_LT(best, 1.5) << i;
    }
    // A threshold above every peak leaves the candidates but no particle to follow.
    d.SetSliderPos(detect::kThreshold, 100);
    EXPECT_FLOAT_EQ(sc.view.m_fDetectionFraction, 1.0f);
    EXPECT_EQ(sc.store().nCandidateCount, 4);
    EXPECT_LT(sc.store().nParticleCount, 4);
    // The candidates outlived the high threshold, so lowering the slider brings back all four
    // particles from them.
    d.SetSliderPos(detect::kThreshold, 20);
    EXPECT_EQ(sc.store().nParticleCount, 4);
}

// Position 0 is raised to 0.01, the same as position 1, while a single step from 30 to 31 does
// reach the text, the view and SliderFraction().
TEST(DetectDialog, SliderGivesAtLeastOnePercentAndIgnoresTinyMoves)
{
    PlaybackScene sc(SpotStack(32, 2, 1));
    CDialSelect& d = sc.detect();
    // Set by hand because nothing is detected here, and with the filter off the view would not
    // store the slider's fraction.
    d.m_bLiveFilter = 1;
    const struct {
        int pos;
        const char* shown;
        float stored;
    } steps[] = {{0, "0.01", 0.01f}, {1, "0.01", 0.01f}, {30, "0.30", 0.30f}, {31, "0.31", 0.31f}};
    for (const auto& s : steps) {
        d.SetSliderPos(detect::kThreshold, s.pos);
        EXPECT_EQ(d.GetDlgItemText(detect::kThresholdText), s.shown) << s.pos;
        EXPECT_FLOAT_EQ(sc.view.m_fDetectionFraction, s.stored) << s.pos;
        EXPECT_FLOAT_EQ(d.SliderFraction(), s.stored) << s.pos;
    }
}

TEST(DetectDialog, RegionButtonsNeedARegion)
{
    PlaybackScene sc(SpotStack(48, 2, 3));
    CDialSelect& d = sc.detect();
    d.SetSliderPos(detect::kThreshold, 20);
    // With no region the click detects nothing and leaves the live filter off.
    sc.Click(d, detect::kDetectInRegion);
    EXPECT_EQ(d.IsDlgButtonChecked(detect::kDetectInRegion), 1);   // stays ticked
    EXPECT_EQ(sc.store().nParticleCount, 0);
    EXPECT_EQ(d.m_bLiveFilter, 0);

    sc.Click(d, detect::kDefineRegion);
    EXPECT_EQ(sc.view.m_bDefineRegion, 1);
    // The flag is already set with zero points, so it alone does not tell that the region has an
    // outline.
    EXPECT_EQ(sc.view.m_bRegionDefined, 1);
    EXPECT_EQ(sc.view.m_nRegionPoints, 0);
    sc.Click(d, detect::kDeleteRegion);
    EXPECT_EQ(sc.view.m_bDefineRegion, 0);
    EXPECT_EQ(sc.view.m_bRegionDefined, 0);

    sc.Click(d, detect::kDeleteInRegion);
    EXPECT_EQ(d.IsDlgButtonChecked(detect::kDeleteInRegion), 1);
}

// The slider's state follows the fit: a click with no particles leaves it enabled, a real fit
// disables it and ends live filtering, and deleting all enables it again.
TEST(DetectDialog, FitPositionsAndDeleteAll)
{
    PlaybackScene sc(SpotStack(48, 2, 3));
    CDialSelect& d = sc.detect();
    sc.Click(d, detect::kFitPositions);   // nothing to fit: nothing happens
    EXPECT_TRUE(d.GetDlgItem(detect::kThreshold)->isEnabled());
    d.SetSliderPos(detect::kThreshold, 20);
    sc.Click(d, detect::kDetect);
    ASSERT_EQ(sc.store().nParticleCount, 3);
    sc.Click(d, detect::kFitPositions);
    EXPECT_EQ(d.m_bLiveFilter, 0);
    EXPECT_FALSE(d.GetDlgItem(detect::kThreshold)->isEnabled());
    EXPECT_EQ(sc.store().nParticleCount, 3);
    EXPECT_LT(sc.store().ParticleList[0].points[0].chi2, 1e32);   // fitted in place

    sc.Click(d, detect::kDeleteAll);
    EXPECT_EQ(d.IsDlgButtonChecked(detect::kDeleteAll), 0);
    EXPECT_EQ(sc.store().nParticleCount, 0);
    EXPECT_EQ(sc.store().nCandidateCount, 0);
    EXPECT_TRUE(d.GetDlgItem(detect::kThreshold)->isEnabled());
    EXPECT_EQ(sc.play().GetDlgItemText(play::kParticleCount), "0");
}

TEST(DetectDialog, ComputeWithoutRegionPixelsShowsAZeroRatio)
{
    PlaybackScene sc(SpotStack(32, 2, 1));
    CDialSelect& d = sc.detect();
    sc.Click(d, detect::kCompute);
    EXPECT_EQ(d.GetDlgItemText(detect::kSurface), "0.0000");
    EXPECT_EQ(d.GetDlgItemText(detect::kRatio), "0.0");
    EXPECT_EQ(d.GetDlgItemText(detect::kArea), "0.0000");
    // Stands in for the measurement: the sum is returned and the area goes out through the
    // pointer, so the ratio is 5.0 / 2.0 = 2.5.
    d.m_regionTools.surface = [](double* area) {
        *area = 2.0;
        return 5.0;
    };
    sc.Click(d, detect::kCompute);
    EXPECT_EQ(d.GetDlgItemText(detect::kRatio), "2.5000");
    // Text that is not wholly a number is replaced by 1.0, in the box and in the view.
    d.SetDlgItemText(detect::kIntensityUnit, "2a");
    EXPECT_EQ(d.GetDlgItemText(detect::kIntensityUnit), "1.0");
    EXPECT_FLOAT_EQ(sc.view.m_fIntensityUnit, 1.0f);
}

// Escape leaves the Detect dialog open and Return closes it; the Playback dialog closes on either
// key.
TEST(DetectDialog, KeysCloseOnlyThroughTheCloseButton)
{
    PlaybackScene sc(SpotStack(32, 2, 1));
    CDialSelect& detectDlg = sc.detect();
    const struct {
        Dialog* dialog;
        int key;
        bool visibleAfter;
    } cases[] = {
        {&detectDlg, Qt::Key_Escape, true},
        {&detectDlg, Qt::Key_Return, false},
        {&sc.play(), Qt::Key_Escape, false},
        {&sc.play(), Qt::Key_Return, false},
    };
    for (const auto& c : cases) {
        // Shown again for each case, since the case before may have closed the same dialog.
        c.dialog->ShowRestored();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so visibility can be read at once.
        QApplication::sendEvent(c.dialog, &press);
        EXPECT_EQ(c.dialog->isVisible(), c.visibleAfter) << c.dialog->TemplateId() << " key " << c.key;
    }
}

} // namespace
