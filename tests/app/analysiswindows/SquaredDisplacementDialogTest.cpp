// The P(R2,tlag) dialog over a view with known trajectories: opening, the lag edit, the
// selection, the models and the results.
#include "ReportScene.h"

#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialPi.h"
#include "tracking/Fitter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PiScene : ReportScene
{
    CDialPi* dlg = nullptr;
    PiScene() : ReportScene(200)
    {
        // Trajectory 0: 0.5 pixel steps along x from frame 0 to 199; 1 and 2: brownian.
        AddTrack(store(), 0, 199, [](int f) { return FixturePoint{2.0 + 0.5 * f, 5.0, 1}; });
        AddBrownianTrack(store(), 0, 199, 1.0, 11);
        AddBrownianTrack(store(), 0, 199, 0.3, 12);
        view.m_fFrameTime = 0.1f;
        view.OpenSquaredDisplacementDialog();
        dlg = view.m_pSquaredDisplacementDlg;
    }
    CCurve& curve() { return *dlg->m_pCurve; }
};

} // namespace

TEST(SquaredDisplacementDialogTest, OpensWithALagOfOneSecondOverTheSelectedTrajectory)
{
    PiScene s;
    ASSERT_NE(s.dlg, nullptr);
    EXPECT_TRUE(s.dlg->isVisible());
    EXPECT_EQ(s.dlg->windowTitle().toStdString(), "P(R2,tlag)");
    EXPECT_EQ(s.dlg->GetDlgItemText(sqdisp::kTlag), "1.0");
    EXPECT_FLOAT_EQ(s.view.m_fTlag, 1.0f);
    EXPECT_EQ(s.curve().m_nAnalysisType, 0);
    EXPECT_EQ(s.curve().m_nFitModel, 101);
    // Lag 10 frames, current frame 199: pairs k < 199 - 10 of trajectory 0, all 5 pixels
    // (2.5 um) apart: 6.25 um2 each; 189 values in steps of 1.
    ASSERT_EQ(s.curve().m_nPoints, 1 + 188 + 1);
    EXPECT_FLOAT_EQ(s.curve().m_pX[1], 6.25f);
    EXPECT_FLOAT_EQ(s.curve().m_pY[s.curve().m_nPoints - 1], 1.0f);

    // "All Peaks": the three trajectories.
    ClickButton(*s.dlg, sqdisp::kAllPeaks);
    EXPECT_EQ(s.dlg->m_nAllPeaks, 1);
    EXPECT_EQ(s.curve().m_nPoints, 1 + 283 + 1);   // 3 x 189 values in steps of 2

    // The view's command shows the same dialog and recomputes.
    ClickButton(*s.dlg, sqdisp::kClose);
    EXPECT_FALSE(s.dlg->isVisible());
    s.view.OpenSquaredDisplacementDialog();
    EXPECT_EQ(s.view.m_pSquaredDisplacementDlg, s.dlg);
    EXPECT_TRUE(s.dlg->isVisible());
}

TEST(SquaredDisplacementDialogTest, LagTextsOutsideDigitsAndPointsFallBackToOneSecond)
{
    PiScene s;
    struct Case { const char* text; const char* shown; float lag; int firstX; } cases[] = {
        {"0.3", "0.3", 0.3f, 1},     // 3 frames (0.3 / 0.1 in single precision)
        {"0.05", "0.05", 0.05f, 1},  // below one frame time: one frame
        {"0", "0", 0.0f, 1},
        {"1e-2", "1.0", 1.0f, 1},    // an exponent is not accepted
        {"-1", "1.0", 1.0f, 1},      // nor a sign
        {"", "", 0.0f, 1},           // empty reads as 0
    };
    for (const Case& c : cases) {
        s.dlg->SetDlgItemText(sqdisp::kTlag, c.text);
        EXPECT_EQ(s.dlg->GetDlgItemText(sqdisp::kTlag), c.shown) << c.text;
        EXPECT_FLOAT_EQ(s.view.m_fTlag, c.lag) << c.text;
        EXPECT_FLOAT_EQ(s.curve().m_fStartValue, c.lag) << c.text;
    }
    // One frame: steps of 0.5 pixel, 0.0625 um2.
    EXPECT_FLOAT_EQ(s.curve().m_pX[1], 0.0625f);
}

TEST(SquaredDisplacementDialogTest, ModelsAndResultsFollowTheFitBox)
{
    tracking::FitSetSeedOverride(99);
    PiScene s;
    ClickButton(*s.dlg, sqdisp::kAllPeaks);
    for (int id : {sqdisp::kChi2, sqdisp::kR0, sqdisp::kR1})
        s.dlg->SetDlgItemText(id, "old");

    // Without "Fit" no fitted curve is drawn, and no value is shown.
    ChooseItem(*s.dlg, sqdisp::kModel, 1);
    EXPECT_EQ(s.curve().m_nFitModel, 102);
    for (int id : {sqdisp::kChi2, sqdisp::kR0, sqdisp::kR1})
        EXPECT_EQ(s.dlg->GetDlgItemText(id), "   ") << id;

    ClickButton(*s.dlg, sqdisp::kFit);
    EXPECT_EQ(s.curve().m_bFit, 1);
    EXPECT_EQ(s.dlg->GetDlgItemText(sqdisp::kR0), "   ");
    EXPECT_EQ(s.dlg->GetDlgItemText(sqdisp::kR1), FormatResult(s.curve().m_dParam[0] * s.curve().m_dParam[0]));
    EXPECT_EQ(s.dlg->GetDlgItemText(sqdisp::kAlpha), FormatResult(s.curve().m_dParam[2] * s.curve().m_dParam[2]));
    EXPECT_EQ(s.dlg->GetDlgItemText(sqdisp::kR3), "   ");

    ChooseItem(*s.dlg, sqdisp::kModel, 0);
    EXPECT_EQ(s.curve().m_nFitModel, 101);
    EXPECT_EQ(s.dlg->GetDlgItemText(sqdisp::kR0), FormatResult(s.curve().m_dParam[0] * s.curve().m_dParam[0]));
    EXPECT_NE(s.dlg->GetDlgItemText(sqdisp::kR0), FormatResult(0.0));
    for (int id : {sqdisp::kR1, sqdisp::kR2, sqdisp::kR3, sqdisp::kAlpha, sqdisp::kAlpha2})
        EXPECT_EQ(s.dlg->GetDlgItemText(id), "   ") << id;

    ChooseItem(*s.dlg, sqdisp::kModel, 2);
    EXPECT_EQ(s.curve().m_nFitModel, 113);
    EXPECT_EQ(s.dlg->GetDlgItemText(sqdisp::kAlpha2), FormatResult(s.curve().m_dParam[4] * s.curve().m_dParam[4]));
    tracking::FitSetSeedOverride(0);
}

// The values shown are those of the fit drawn over the distribution now plotted: every
// recomputation shows them again ("All Peaks", a played frame), and none is shown while no
// fitted curve is drawn.
TEST(SquaredDisplacementDialogTest, ResultsAreThoseOfTheFitDrawn)
{
    tracking::FitSetSeedOverride(99);
    PiScene s;
    ClickButton(*s.dlg, sqdisp::kFit);
    const std::string chi2 = s.dlg->GetDlgItemText(sqdisp::kChi2);
    const std::string r0 = s.dlg->GetDlgItemText(sqdisp::kR0);
    ASSERT_EQ(r0, FormatResult(s.curve().m_dParam[0] * s.curve().m_dParam[0]));

    auto expectShown = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(s.dlg->GetDlgItemText(sqdisp::kChi2), FormatResult(s.curve().m_dChi2));
        EXPECT_EQ(s.dlg->GetDlgItemText(sqdisp::kR0), FormatResult(s.curve().m_dParam[0] * s.curve().m_dParam[0]));
    };
    auto expectBlank = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int id : {sqdisp::kChi2, sqdisp::kR0, sqdisp::kR1, sqdisp::kR2, sqdisp::kR3, sqdisp::kAlpha,
                       sqdisp::kAlpha2})
            EXPECT_EQ(s.dlg->GetDlgItemText(id), "   ") << id;
    };
    // "All Peaks" fits the three trajectories: their values, not the first one's.
    ClickButton(*s.dlg, sqdisp::kAllPeaks);
    expectShown("All Peaks on");
    EXPECT_NE(s.dlg->GetDlgItemText(sqdisp::kChi2), chi2);
    EXPECT_NE(s.dlg->GetDlgItemText(sqdisp::kR0), r0);
    ClickButton(*s.dlg, sqdisp::kAllPeaks);
    expectShown("All Peaks off");
    EXPECT_EQ(s.dlg->GetDlgItemText(sqdisp::kR0), r0);

    // A played frame recomputes the distribution up to the new current frame.
    s.doc.m_nCurrentFrame = 60;
    s.view.m_frameLoopHooks.refreshCurves();
    QCoreApplication::processEvents();
    expectShown("frame 60");
    EXPECT_NE(s.dlg->GetDlgItemText(sqdisp::kChi2), chi2);

    // No pair at the lag: a plot without a fitted curve.
    s.doc.m_nCurrentFrame = 5;
    s.view.ComputeSquaredDisplacementCdf();
    expectBlank("no distribution");
    s.doc.m_nCurrentFrame = 199;
    s.view.ComputeSquaredDisplacementCdf();
    expectShown("frame 199");

    ClickButton(*s.dlg, sqdisp::kFit);
    expectBlank("Fit off");
    ClickButton(*s.dlg, sqdisp::kFit);
    expectShown("Fit on");

    // An emptied list leaves an empty plot, which nothing fits.
    s.store().Clear();
    s.view.ComputeSquaredDisplacementCdf();
    expectBlank("empty list");
    tracking::FitSetSeedOverride(0);
}

// Played frame by frame with two and three populations fitted, the window keeps its
// trajectories' sums for the bound of the population sizes between refreshes: what it shows
// at each frame, for the whole list and for one trajectory, after a point was moved behind
// the current frame, is what it shows with the sums made afresh.
TEST(SquaredDisplacementDialogTest, PlayedFramesShowTheNumbersOfSumsMadeAfresh)
{
    tracking::FitSetSeedOverride(99);
    PiScene s;
    ClickButton(*s.dlg, sqdisp::kFit);
    auto shown = [&] {
        std::vector<std::string> texts;
        for (int id : {sqdisp::kChi2, sqdisp::kR1, sqdisp::kR2, sqdisp::kR3, sqdisp::kAlpha, sqdisp::kAlpha2})
            texts.push_back(s.dlg->GetDlgItemText(id));
        return texts;
    };
    for (int model : {1, 2}) {
        ChooseItem(*s.dlg, sqdisp::kModel, model);
        for (int frame = 40; frame <= 199; frame += 9) {
            if (frame == 94)
                s.store().ParticleList[1].points[10].x += 2.0f;
            if (frame == 130)
                ClickButton(*s.dlg, sqdisp::kAllPeaks);
            SCOPED_TRACE(::testing::Message() << "model " << model << ", frame " << frame);
            s.doc.m_nCurrentFrame = frame;
            s.view.ComputeSquaredDisplacementCdf();
            const std::vector<std::string> kept = shown();
            s.dlg->m_boundCache = analysis::SelectionMsdCache{};
            s.view.ComputeSquaredDisplacementCdf();
            EXPECT_EQ(kept, shown());
        }
    }
    tracking::FitSetSeedOverride(0);
}

TEST(SquaredDisplacementDialogTest, EmptyListEmptiesThePlot)
{
    PiScene s;
    ASSERT_GT(s.curve().m_nPoints, 0);
    s.store().Clear();
    s.view.ComputeSquaredDisplacementCdf();
    EXPECT_EQ(s.curve().m_nPoints, 0);
}

TEST(SquaredDisplacementDialogTest, FrameLoopRefreshRecomputesOnlyTheVisibleDialog)
{
    PiScene s;
    ASSERT_TRUE(s.view.m_frameLoopHooks.refreshCurves);
    const int before = s.curve().m_nPoints;
    s.doc.m_nCurrentFrame = 100;   // fewer pairs before the current frame

    ClickButton(*s.dlg, sqdisp::kClose);
    s.view.m_frameLoopHooks.refreshCurves();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.curve().m_nPoints, before);   // hidden: nothing recomputed

    s.dlg->ShowRestored();
    s.view.m_frameLoopHooks.refreshCurves();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.curve().m_nPoints, 1 + 89 + 1);   // pairs k < 100 - 10
}

// Displacements too few for a fit (the fitter takes five points or more: the origin and four
// displacements) get no curve and no values: the Chi2 box says that they could not be
// fitted, whichever model is chosen. With no displacement at all the boxes stay blank.
TEST(SquaredDisplacementDialogTest, DisplacementsTooFewToFitSaySo)
{
    tracking::FitSetSeedOverride(99);
    PiScene s;
    ClickButton(*s.dlg, sqdisp::kFit);
    // Lag 10 frames on trajectory 0: current frame 10 + n gives n displacements.
    struct Case { int displacements; bool fitted; } cases[] = {{0, false}, {1, false}, {3, false}, {4, true}, {9, true}};
    for (int model = 0; model < 3; ++model)
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << k.displacements << " displacements, model " << model);
            ChooseItem(*s.dlg, sqdisp::kModel, model);
            s.doc.m_nCurrentFrame = 10 + k.displacements;
            s.view.ComputeSquaredDisplacementCdf();
            ASSERT_EQ(s.curve().m_nPoints, k.displacements == 0 ? 1 : k.displacements + 1);
            EXPECT_EQ(s.curve().m_bFitCurrent != 0, k.fitted);
            const std::string chi2 = s.dlg->GetDlgItemText(sqdisp::kChi2);
            if (k.fitted) {
                EXPECT_EQ(chi2, FormatResult(s.curve().m_dChi2));
                continue;
            }
            EXPECT_EQ(chi2, k.displacements == 0 ? "   " : "could not be fitted");
            for (int id : {sqdisp::kR0, sqdisp::kR1, sqdisp::kR2, sqdisp::kR3, sqdisp::kAlpha, sqdisp::kAlpha2})
                EXPECT_EQ(s.dlg->GetDlgItemText(id), "   ") << id;
        }
    tracking::FitSetSeedOverride(0);
}
