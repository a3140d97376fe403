// The Two Component dialog over a view with known trajectories: its initial state, the lag
// edits, the lists, creating the lag plots, fitting them and the results.
#include "ReportScene.h"

#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialPi.h"
#include "app/analysiswindows/CDialPr.h"
#include "analysis/TwoComponent.h"
#include "tracking/Fitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

struct PrScene : ReportScene
{
    CDialPr* dlg = nullptr;
    PrScene() : ReportScene(100)
    {
        for (int t = 0; t < 6; ++t)
            AddBrownianTrack(store(), 0, 99, t < 3 ? 2.0 : 0.5, 300 + t);
        view.m_fFrameTime = 0.10175f;
        view.OpenTwoComponentDialog();
        dlg = view.m_pTwoComponentDlg;
    }
    CCurve& plot(int k) { return *dlg->m_pLagCurve[k]; }
};

} // namespace

TEST(TwoComponentDialogTest, OpensWithDefaultLagsAndComputesNothing)
{
    PrScene s;
    ASSERT_NE(s.dlg, nullptr);
    EXPECT_TRUE(s.dlg->isVisible());
    EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kLagStep), "1.0");
    EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kLagMin), "0.0");
    EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kLagMax), "1.0");
    EXPECT_EQ(s.dlg->m_bCurveCreated, 1);
    const int models[5] = {11, 11, 11, 4, 4};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(s.plot(k).m_nAnalysisType, 200 + k);
        EXPECT_EQ(s.plot(k).m_nFitModel, models[k]);
        EXPECT_EQ(s.plot(k).m_nPoints, 0);
    }
    ClickButton(*s.dlg, twocomp::kClose);
    EXPECT_FALSE(s.dlg->isVisible());
    s.view.OpenTwoComponentDialog();
    EXPECT_EQ(s.view.m_pTwoComponentDlg, s.dlg);
}

TEST(TwoComponentDialogTest, LagEditsAcceptDigitsPointsAndBlanksOnly)
{
    PrScene s;
    struct Case { int id; const char* text; const char* shown; double value; } cases[] = {
        {twocomp::kLagMin, "0.5", "0.5", 0.5},   {twocomp::kLagMin, "x", "0.0", 0.0},
        {twocomp::kLagMax, "2.5", "2.5", 2.5},   {twocomp::kLagMax, "-2", "1.0", 1.0},
        {twocomp::kLagStep, "0.2", "0.2", 0.2},  {twocomp::kLagStep, "1e1", "1.0", 1.0},
    };
    for (const Case& c : cases) {
        s.dlg->SetDlgItemText(c.id, c.text);
        EXPECT_EQ(s.dlg->GetDlgItemText(c.id), c.shown) << c.text;
        const double value = c.id == twocomp::kLagMin ? s.dlg->m_dLagMin
                             : c.id == twocomp::kLagMax ? s.dlg->m_dLagMax : s.dlg->m_dLagStep;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
}

TEST(TwoComponentDialogTest, CreateFillsThePlotsAndFitShowsTheResults)
{
    tracking::FitSetSeedOverride(5);
    PrScene s;
    ClickButton(*s.dlg, twocomp::kAllPeaks);   // computes over all six trajectories
    ClickButton(*s.dlg, twocomp::kCreate);
    EXPECT_EQ(s.dlg->IsDlgButtonChecked(twocomp::kCreate), 0);
    for (int k : {analysis::kLagR1, analysis::kLagR2, analysis::kLagAlpha})
        ASSERT_EQ(s.plot(k).m_nPoints, 3) << k;   // the origin, lags 1 and 9
    EXPECT_EQ(s.plot(analysis::kLagAlpha).m_pY[0], 1.0f);

    // Three populations are chosen for the next "Create".
    ChooseItem(*s.dlg, twocomp::kComponents, 1);
    EXPECT_EQ(s.dlg->m_bThreeComponents, 1);
    EXPECT_EQ(s.dlg->m_bTwoComponents, 0);
    ChooseItem(*s.dlg, twocomp::kComponents, 0);
    EXPECT_EQ(s.dlg->m_bTwoComponents, 1);

    // Models of the size plots.
    const int codes[5] = {11, 1, 21, 2, 3};
    for (int i = 0; i < 5; ++i) {
        ChooseItem(*s.dlg, twocomp::kModelR2, i);
        EXPECT_EQ(s.plot(analysis::kLagR2).m_nFitModel, codes[i]) << i;
    }

    // "Fit" with r1 viewed under "4Dt + E": D and E shown, v and L2 blank.
    ChooseItem(*s.dlg, twocomp::kModelR1, 1);
    ClickButton(*s.dlg, twocomp::kFit);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(s.plot(k).m_bFit, 1);
    EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kD), FormatResult(s.plot(analysis::kLagR1).m_dParam[0]));
    EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kE), FormatResult(s.plot(analysis::kLagR1).m_dParam[1]));
    EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kV), "   ");
    EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kChi2), FormatResult(s.plot(analysis::kLagR1).m_dChi2));

    // Viewing Alpha2 (model 4) shows the mean of the Alpha plot over the fitted lags: the
    // origin (Alpha 1.0 at lag 0) is drawn, not averaged. With two populations Alpha2 holds no
    // fitted lag: no constant of its own is fitted, and no Chi2 shown.
    ChooseItem(*s.dlg, twocomp::kView, 4);
    EXPECT_EQ(s.dlg->m_nViewedCurve, 5);
    const CCurve& alpha = s.plot(analysis::kLagAlpha);
    ASSERT_EQ(alpha.m_pY[0], 1.0f);
    const float mean = (alpha.m_pY[1] + alpha.m_pY[2]) / 2.0f;
    EXPECT_FLOAT_EQ(s.dlg->m_fMeanFraction, mean);
    EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kFraction), FormatResult(mean));
    EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kD), "   ");
    EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kChi2), "   ");
    EXPECT_EQ(s.plot(analysis::kLagAlpha2).m_bFitCurrent, 0);

    // The plot window's "Delete Point" refits without that lag in all five plots.
    s.plot(analysis::kLagAlpha).m_fnDeletePoint(1);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(s.plot(k).m_pValid[1], 0) << k;
    EXPECT_FLOAT_EQ(s.dlg->m_fMeanFraction, alpha.m_pY[2]);
    EXPECT_EQ(s.dlg->m_nDeletedPoint, -1);

    // Three populations: the next "Create" fills all five plots.
    ChooseItem(*s.dlg, twocomp::kComponents, 1);
    ClickButton(*s.dlg, twocomp::kCreate);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(s.plot(k).m_nPoints, 3) << k;
        EXPECT_EQ(s.plot(k).m_pValid[1], 1) << k;
    }
    tracking::FitSetSeedOverride(0);
}

TEST(TwoComponentDialogTest, LongestLagBeyondTheCurrentFrameDrawsNothing)
{
    PrScene s;
    s.dlg->SetDlgItemText(twocomp::kLagMax, "20");   // 196 frames > 99
    ClickButton(*s.dlg, twocomp::kCreate);
    EXPECT_EQ(s.plot(analysis::kLagR1).m_nPoints, 1);   // the origin of lag 0 only
}

// With the default lags the size plots hold three points (the origin, lags 1 and 9), fewer
// than the iterative fitter takes: "4Dt" is then the least-squares line through the origin,
// and the D shown is that line's, in um2/s.
TEST(TwoComponentDialogTest, DefaultLagsShowTheDOfTheLineDrawnThroughThePoints)
{
    tracking::FitSetSeedOverride(5);
    PrScene s;
    ClickButton(*s.dlg, twocomp::kAllPeaks);
    ClickButton(*s.dlg, twocomp::kCreate);
    const CCurve& r1 = s.plot(analysis::kLagR1);
    ASSERT_EQ(r1.m_nPoints, 3);
    ASSERT_EQ(r1.m_nFitModel, 11);
    ClickButton(*s.dlg, twocomp::kFit);
    double sxx = 0, sxy = 0;
    for (int i = 0; i < 3; ++i) {
        sxx += double(r1.m_pX[i]) * r1.m_pX[i];
        sxy += double(r1.m_pX[i]) * r1.m_pY[i];
    }
    const double D = sxy / (4 * sxx);
    ASSERT_GT(D, 0.0);
    EXPECT_NEAR(std::stod(s.dlg->GetDlgItemText(twocomp::kD)), D, 1e-3 * D);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(r1.m_pZ[i], 4 * D * r1.m_pX[i], 1e-4 * (1 + r1.m_pY[i])) << i;
    tracking::FitSetSeedOverride(0);
}

// Three populations of walks over ten lags, fitted: each view draws the line of the quantity it
// plots and shows that line's Chi2: a size plot its own "4Dt" fit (the least-squares line
// through the origin of its points), a fraction plot the mean of its own fitted lags (the
// origin drawn, not averaged), with the sum of its points' squared deviations from it.
TEST(TwoComponentDialogTest, EachViewShowsTheLineAndChi2OfTheQuantityItPlots)
{
    tracking::FitSetSeedOverride(5);
    ReportScene s(200);
    // 0.1 s frames, 0.5 um pixels: 20 % of the walks at D 1.0, 60 % at 0.2, 20 % at 0.02 um2/s.
    for (int t = 0; t < 30; ++t)
        AddBrownianTrack(s.store(), 0, 199, std::sqrt(2.0 * (t < 6 ? 1.0 : t < 24 ? 0.2 : 0.02) * 0.1) / 0.5, 700 + t);
    s.view.OpenTwoComponentDialog();
    CDialPr& dlg = *s.view.m_pTwoComponentDlg;
    ClickButton(dlg, twocomp::kAllPeaks);
    ChooseItem(dlg, twocomp::kComponents, 1);   // three populations
    dlg.SetDlgItemText(twocomp::kLagStep, "0.1");
    ClickButton(dlg, twocomp::kCreate);
    ClickButton(dlg, twocomp::kFit);
    for (int view = 0; view < analysis::kLagPlotCount; ++view) {
        SCOPED_TRACE(::testing::Message() << "view " << view);
        ChooseItem(dlg, twocomp::kView, view);
        const CCurve& c = *dlg.m_pLagCurve[view];
        ASSERT_EQ(c.m_nPoints, 11);   // the origin and ten lags
        const bool fraction = view >= analysis::kLagAlpha;
        // The line of the plot's own points: its "4Dt" D or its mean.
        double sxx = 0.0, sxy = 0.0, sum = 0.0;
        for (int i = 0; i < c.m_nPoints; ++i) {
            sxx += double(c.m_pX[i]) * c.m_pX[i];
            sxy += double(c.m_pX[i]) * c.m_pY[i];
            sum += i > 0 ? c.m_pY[i] : 0.0;
        }
        const double D = sxy / (4.0 * sxx), mean = sum / 10.0;
        double chi2 = 0.0, spread = 0.0;
        for (int i = fraction ? 1 : 0; i < c.m_nPoints; ++i) {
            const double line = fraction ? mean : 4.0 * D * c.m_pX[i];
            EXPECT_NEAR(c.m_pZ[i], line, 1e-5 * (1.0 + std::fabs(line))) << i;
            chi2 += (c.m_pY[i] - line) * (c.m_pY[i] - line);
            spread = std::max(spread, std::fabs(double(c.m_pY[i]) - c.m_pY[1]));
        }
        ASSERT_GT(spread, 0.01);   // unequal points: a Chi2 above 0
        EXPECT_NEAR(std::stod(dlg.GetDlgItemText(twocomp::kChi2)), chi2, 1e-3 * chi2);
        if (fraction) {
            EXPECT_EQ(dlg.GetDlgItemText(twocomp::kFraction), FormatResult(dlg.m_fMeanFraction));
        } else {
            EXPECT_NEAR(std::stod(dlg.GetDlgItemText(twocomp::kD)), D, 1e-3 * D);
        }
    }
    tracking::FitSetSeedOverride(0);
}

// A lag plot of too few points for a fit (two lags) shows no result, whatever an earlier fit
// of more points showed, under every MSD model.
TEST(TwoComponentDialogTest, LagPlotTooShortToFitShowsNoResult)
{
    tracking::FitSetSeedOverride(5);
    PrScene s;
    CCurve& r1 = s.plot(analysis::kLagR1);
    ASSERT_EQ(s.dlg->m_nViewedCurve, 1);
    s.dlg->CheckDlgButton(twocomp::kFit, 1);
    for (int model : {11, 1, 21, 2, 3}) {
        SCOPED_TRACE(model);
        r1.m_nFitModel = model;
        for (int points : {20, 2}) {
            r1.m_nPoints = points;
            for (int i = 0; i < points; ++i) {
                r1.m_pX[i] = static_cast<float>((i + 1) * 0.1);
                r1.m_pY[i] = static_cast<float>(0.2 * (i + 1) * 0.1 + 0.01 * ((i * 7) % 3));
                r1.m_pValid[i] = 1;
            }
            s.dlg->OnFitLagCurves();
            const bool fitted = points == 20;
            ASSERT_EQ(bool(r1.m_bFitCurrent), fitted);
            EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kChi2) == "   ", !fitted);
            EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kD) == "   ", !fitted);
            if (!fitted) {
                for (int id : {twocomp::kV, twocomp::kL2, twocomp::kE})
                    EXPECT_EQ(s.dlg->GetDlgItemText(id), "   ") << id;
            }
        }
    }
    tracking::FitSetSeedOverride(0);
}

// "Confined" on a lag plot: Chi2 is shown, D unless the fitted plateau is reached within half
// the first lag, and L2 unless it is held at the fit's bound; in both cases the points do not
// determine it.
TEST(TwoComponentDialogTest, ConfinedLagFitShowsNoUndeterminedDOrL)
{
    PrScene s;
    CCurve& r1 = s.plot(analysis::kLagR1);
    ASSERT_EQ(s.dlg->m_nViewedCurve, 1);
    r1.m_nFitModel = 3;
    r1.m_bFit = 1;
    r1.m_bFitCurrent = 1;
    r1.m_dParam[0] = -0.4;
    r1.m_dParam[1] = 0.3;
    r1.m_dChi2 = 0.125;
    for (bool dUndetermined : {false, true})
        for (bool lUndetermined : {false, true}) {
            r1.m_bFitDUndetermined = dUndetermined ? 1 : 0;
            r1.m_bFitLUndetermined = lUndetermined ? 1 : 0;
            s.dlg->ShowLagFitResults();
            EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kD), dUndetermined ? "not determined" : FormatResult(0.09));
            EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kL2), lUndetermined ? "not determined" : FormatResult(0.4));
            EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kChi2), FormatResult(0.125));
        }
}

// "Fit" with r1 under "Confined": an r1 that grows with the lag as free diffusion does holds
// L at the fit's bound, and L2 reads "not determined" (D and Chi2 shown); an r1 that levels
// off shows its L.
TEST(TwoComponentDialogTest, ConfinedLagFitOfAGrowingSizeShowsNoL)
{
    tracking::FitSetSeedOverride(5);
    PrScene s;
    s.dlg->m_fFitMaxExtent2 = 1.0f; // the positions' extent 1 um: L within 10 um
    ChooseItem(*s.dlg, twocomp::kModelR1, 4);
    CCurve& r1 = s.plot(analysis::kLagR1);
    ASSERT_EQ(r1.m_nFitModel, 3);
    struct Case {
        const char* what;
        std::function<double(double)> size;
        bool held;
    } cases[] = {
        {"r1 = 4 D t", [](double t) { return 4.0 * 0.3 * t; }, true},
        {"r1 levelling off at L 0.5", [](double t) { return (0.25 / 3.0) * (1.0 - std::exp(-12.0 * 0.3 * t / 0.25)); },
         false},
    };
    s.dlg->CheckDlgButton(twocomp::kFit, 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        r1.m_nPoints = 20;
        for (int i = 0; i < 20; ++i) {
            r1.m_pX[i] = static_cast<float>(i * 0.10175);
            r1.m_pY[i] = static_cast<float>(k.size(i * 0.10175));
            r1.m_pValid[i] = 1;
        }
        s.dlg->OnFitLagCurves();
        ASSERT_TRUE(r1.m_bFitCurrent);
        EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kL2),
                  k.held ? "not determined" : FormatResult(std::fabs(r1.m_dParam[0])));
        if (!k.held) {
            EXPECT_NEAR(std::fabs(r1.m_dParam[0]), 0.5, 1e-3);
        }
        EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kD), FormatResult(r1.m_dParam[1] * r1.m_dParam[1]));
        EXPECT_EQ(s.dlg->GetDlgItemText(twocomp::kChi2), FormatResult(r1.m_dChi2));
    }
    tracking::FitSetSeedOverride(0);
}

// P(R2,tlag) and Two Component bound their population sizes (and the lag plots' fits) by the
// MSD and the extent of the trajectories they analyse themselves: their numbers are the same on
// a fresh document and after the Curve window computed the MSD of a slow or of a fast particle.
TEST(TwoComponentDialogTest, BothPopulationWindowsDependOnlyOnTheirOwnSelection)
{
    tracking::FitSetSeedOverride(5);
    ReportScene s(200);
    // 30 % at D 0.5 um2/s, 70 % at D 0.05 um2/s; 0.1 s frames, 0.16 um pixels.
    s.view.m_fFrameTime = 0.1f;
    s.view.m_fPixelSize = 0.16f;
    auto sd = [](double D) { return std::sqrt(2.0 * D * 0.1) / 0.16; };
    for (int t = 0; t < 20; ++t)
        AddBrownianTrack(s.store(), 0, 199, sd(t % 10 < 3 ? 0.5 : 0.05), 900 + t);
    const int fast = 0, slow = 5;

    s.view.OpenTwoComponentDialog();
    CDialPr& pr = *s.view.m_pTwoComponentDlg;
    ClickButton(pr, twocomp::kAllPeaks);
    ChooseItem(pr, twocomp::kModelR1, 4);   // "Confined": bounded by the positions' extent
    ClickButton(pr, twocomp::kFit);
    s.view.OpenSquaredDisplacementDialog();
    CDialPi& pi = *s.view.m_pSquaredDisplacementDlg;
    ClickButton(pi, sqdisp::kAllPeaks);
    ChooseItem(pi, sqdisp::kModel, 1);      // "Two Component Model", lag 1.0 s
    ClickButton(pi, sqdisp::kFit);

    struct Shown
    {
        std::vector<std::string> texts;
        std::vector<float> plots;
    };
    auto shown = [&] {
        ClickButton(pr, twocomp::kCreate);
        s.view.ComputeSquaredDisplacementCdf();
        Shown out;
        ChooseItem(pr, twocomp::kView, 0);   // r1, its Confined fit
        for (int id : {twocomp::kChi2, twocomp::kD, twocomp::kL2})
            out.texts.push_back(pr.GetDlgItemText(id));
        ChooseItem(pr, twocomp::kView, 3);   // Alpha, the Fraction
        out.texts.push_back(pr.GetDlgItemText(twocomp::kFraction));
        for (int id : {sqdisp::kChi2, sqdisp::kR1, sqdisp::kR2, sqdisp::kAlpha})
            out.texts.push_back(pi.GetDlgItemText(id));
        for (const CCurve* c : pr.m_pLagCurve)
            for (int i = 0; i < c->m_nPoints; ++i)
                out.plots.push_back(c->m_pY[i]);
        return out;
    };

    const Shown fresh = shown();
    // Two populations at both lags of the Two Component plots and at 1.0 s in P(R2,tlag).
    EXPECT_NEAR(std::stod(fresh.texts[3]), 0.30, 0.05);   // Fraction
    EXPECT_NEAR(std::stod(fresh.texts[7]), 0.30, 0.05);   // Alpha
    EXPECT_NEAR(std::stod(fresh.texts[5]), 4 * 0.5 * 1.0, 0.4);     // r1 (um2) at 1.0 s
    EXPECT_NEAR(std::stod(fresh.texts[6]), 4 * 0.05 * 1.0, 0.04);   // r2

    s.view.OpenCurveDialog();   // the MSD of the selected particle, fitted
    for (int particle : {slow, fast}) {
        SCOPED_TRACE(particle == slow ? "after the Curve window showed a slow particle"
                                      : "after the Curve window showed a fast particle");
        s.view.m_nSelectedTrack = particle;
        s.view.ComputeTrajectoryCurves(1);
        ASSERT_GT(s.view.m_fFitMaxY, 0.0f);
        const Shown after = shown();
        EXPECT_EQ(after.texts, fresh.texts);
        EXPECT_TRUE(after.plots == fresh.plots);
    }
    tracking::FitSetSeedOverride(0);
}
