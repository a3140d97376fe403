// The Curve dialog over an image view with a synthetic stack and hand-made trajectories: its
// initial state, the mapping of its controls to the curve's codes and the view's members,
// the corrections of bad entries, the particle slider, the fit results, saving and zooming.
#include "CurveDrawFixtures.h"
#include "ReportScene.h"
#include "tests/analysis/TrackFixtures.h"

#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialVelocity.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "tools/synth/SyntheticStack.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSlider>
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// Controls addressed by the tests.
enum : int {
    kAnalysisList = 1066, kModelList = 1061, kRaw = 1043, kAllFrames = 1147, kFrameRange = 1148,
    kFromFrame = 1145, kToFrame = 1146, kBins = 1036, kVelocity = 1143, kFit = 1153, kD24 = 1132, kD14 = 1270,
    kFitRange = 1069, kFitRangeLabel = 1071, kParticleSlider = 1140, kParticleLabel = 1139,
    kNext = 1141, kPrevious = 1142, kResetZoom = 1194, kChi2 = 1168, kD = 1062, kV = 1063,
    kL2 = 1070, kAlpha = 1156, kE = 1044, kAllPeaksBox = 1041, kSeparateBox = 1050,
};

struct Scene {
    CzefoDoc doc;
    CzefoView3 view;
    CDialVelocity* dlg = nullptr;

    explicit Scene(int tracks, int selected = 0)
    {
        synth::StackConfig c;
        c.width = c.height = 32;
        c.frames = 40;
        c.particles = 1;
        c.margin = 8;
        c.seed = 3;
        const synth::Stack stack = synth::Generate(c);
        const std::string path = testing::TempDir() + "/curve_dialog_stack.spe";
        EXPECT_TRUE(synth::WriteSpe16(path, stack));
        const size_t n = size_t(c.width) * c.height;
        doc.m_strStackPath = path;
        doc.m_nFileKind = 1;
        doc.m_nBytesPerSample = 2;
        doc.m_pStackReader = stacks::OpenStackReader(path, stacks::StackKind::Spe, nullptr);
        doc.m_nFrameCount = c.frames;
        doc.m_nCurrentFrame = c.frames - 1;
        doc.m_pImageCopy[0] = new CpImage(c.width, c.height, 24);
        doc.m_pImage = new CpImage(c.width, c.height, 24);
        for (float** p : {&doc.m_pWorkFrame, &doc.m_pRawFrame, &doc.m_pAlignedFrame, &doc.m_pAltFrame})
            *p = new float[n]();
        for (double** p : {&doc.m_pStackSum, &doc.m_pStackFrame, &doc.m_pStackWork})
            *p = new double[n]();
        view.SetDocument(&doc);
        view.m_fFrameTime = 0.1f;
        view.m_fPixelSize = 0.5f;
        // Straight trajectories: track t moves (t + 1) * 0.1 pixel per frame along x.
        for (int t = 0; t < tracks; ++t)
            AddTrack(*doc.m_pTrackStore, 0, c.frames - 1, [t](int f) {
                return FixturePoint{4.0 + (t + 1) * 0.1 * f, 4.0 + 6 * t, 1};
            });
        view.m_nSelectedTrack = selected;
        view.OpenCurveDialog();
        dlg = view.m_pCurveDlg;
    }
    CCurve& curve() { return *dlg->m_pCurve; }
    void Click(int id) { qobject_cast<QAbstractButton*>(dlg->GetDlgItem(id))->click(); }
    void Choose(int list, const std::string& text)
    {
        dlg->SetDlgItemText(list, text);
        if (list == kAnalysisList)
            dlg->OnSelectAnalysisType();
        else
            dlg->OnSelectFitModel();
    }
};

void Mouse(QWidget* w, QEvent::Type type, QPoint at)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(CurveDialogTest, InitialState)
{
    Scene s(2);
    CDialVelocity& d = *s.dlg;
    EXPECT_EQ(d.windowTitle().toStdString(), "Curve");
    EXPECT_TRUE(d.m_bCurveCreated);
    EXPECT_EQ(d.GetComboText(kAnalysisList), "MSD");
    EXPECT_EQ(d.GetComboText(kModelList), "4Dt + E");
    EXPECT_EQ(d.GetSliderPos(kFitRange), 10);
    EXPECT_EQ(d.GetDlgItemText(kFitRangeLabel), "0.10");
    EXPECT_TRUE(d.IsDlgButtonChecked(kAllFrames));
    EXPECT_FALSE(d.IsDlgButtonChecked(kFrameRange));
    EXPECT_EQ(d.IsDlgButtonChecked(1300) + d.IsDlgButtonChecked(1301), 0);
    EXPECT_TRUE(d.IsDlgButtonChecked(1302));
    EXPECT_EQ(d.GetDlgItemText(kBins), "30");
    EXPECT_EQ(s.curve().m_nBins, 30);
    EXPECT_EQ(s.curve().GetCapacity(), 40 * 200 + 1000);
    EXPECT_EQ(s.curve().m_pOwnerCurveDlg, &d);
    EXPECT_EQ(s.view.m_pCurveDlgCurve, &s.curve());
    EXPECT_EQ(s.curve().geometry().topLeft(), QPoint(CCurve::ControlColumnWidth(), 0));
    EXPECT_EQ(s.curve().geometry().width(), d.width() - CCurve::ControlColumnWidth());
    // The plot covers none of the control column: the frame range's "to" box included.
    s.curve().Redraw();
    for (QWidget* w : d.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == &s.curve() || !w->isVisibleTo(&d))
            continue;
        EXPECT_FALSE(w->geometry().intersects(s.curve().geometry()))
            << w->metaObject()->className() << " at " << w->geometry().x() << "," << w->geometry().y();
    }
    EXPECT_LT(d.GetDlgItem(kToFrame)->geometry().right(), s.curve().geometry().left());
    // The analysis list shows upper-case texts, in the template's order.
    auto* list = qobject_cast<QComboBox*>(d.GetDlgItem(kAnalysisList));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 13);
    EXPECT_EQ(list->itemText(1).toStdString(), "MSD (DIRECTED ONLY)");
    EXPECT_EQ(list->itemText(12).toStdString(), "LIFETIME");
    // Closed, the two lists cover none of the controls below them.
    EXPECT_FALSE(list->geometry().intersects(d.GetDlgItem(kAllFrames)->geometry()));
    EXPECT_FALSE(d.GetDlgItem(kModelList)->geometry().intersects(d.GetDlgItem(kFitRange)->geometry()));
    // Opening again only shows it.
    s.view.OpenCurveDialog();
    EXPECT_EQ(s.view.m_pCurveDlg, &d);
}

TEST(CurveDialogTest, AnalysisTextsSetTypeAndSubType)
{
    Scene s(1);
    struct Case
    {
        const char* text;
        bool raw;
        int type, subType;
    };
    const Case cases[] = {
        {"MSD", false, 1, 1},
        {"MSD", true, 1, 1},
        {"MSD (DIRECTED ONLY)", false, 1, -10},
        {"MSD (CONFINED ONLY)", false, 1, -20},
        {"INSTANTANEOUS DIFFUSION", false, 10, 1},
        {"INTENSITY", false, 2, 1},
        {"INTENSITY", true, 222, 1},
        {"INTENSITY SUM", false, 21, 1},
        {"INTENSITY SUM", true, 212, 1},
        {"INT. W1 & W2", false, 4132, 1},
        {"INT. W1 & W2", true, 4131, 1},
        {"INT. SUM W1 & W2", false, 2132, 1},
        {"INT. SUM W1 & W2", true, 2131, 1},
        {"INT. SUM + VELOCITY", false, 2130, 1},
        {"INT. SUM + VELOCITY", true, 213, 1},
        {"VELOCITY", false, 3, 1},
        {"TRAJECTORY", false, 4, 1},
        {"LIFETIME", false, 6, 1},
    };
    for (const Case& k : cases) {
        s.dlg->CheckDlgButton(kRaw, k.raw);
        s.Choose(kAnalysisList, k.text);
        EXPECT_EQ(s.curve().m_nAnalysisType, k.type) << k.text << (k.raw ? " raw" : "");
        EXPECT_EQ(s.curve().m_nSubType, k.subType) << k.text;
        EXPECT_EQ(s.dlg->m_bRawIntensity, k.raw ? 1 : 0);
    }
    // The raw box alone re-reads the selection: INTENSITY SUM becomes 212, then 21 again.
    s.dlg->CheckDlgButton(kRaw, 0);
    s.Choose(kAnalysisList, "INTENSITY SUM");
    s.Click(kRaw);
    EXPECT_EQ(s.curve().m_nAnalysisType, 212);
    s.Click(kRaw);
    EXPECT_EQ(s.curve().m_nAnalysisType, 21);
    EXPECT_EQ(s.dlg->GetDlgItemText(kChi2), "   ") << "results cleared";
}

TEST(CurveDialogTest, MotionTypeSwitchesToAllFrames)
{
    Scene s(1);
    s.Click(kFrameRange);
    EXPECT_EQ(s.view.m_bCurveWhole, 0);
    EXPECT_FALSE(s.dlg->IsDlgButtonChecked(kAllFrames));
    s.Choose(kAnalysisList, "DETECT MOTION TYPE");
    EXPECT_EQ(s.curve().m_nAnalysisType, 120);
    EXPECT_EQ(s.curve().m_nSubType, -30);
    EXPECT_EQ(s.view.m_bCurveWhole, 1);
    EXPECT_TRUE(s.dlg->IsDlgButtonChecked(kAllFrames));
    EXPECT_FALSE(s.dlg->IsDlgButtonChecked(kFrameRange));
}

TEST(CurveDialogTest, FitModelsAndResults)
{
    Scene s(1);
    struct Case
    {
        const char* text;
        int code;
        double p0, p1, p2;
        const char *d, *v, *e, *l2, *alpha;
        bool dUndetermined = false; // a "Confined" plateau reached within half the first lag
        bool lUndetermined = false; // a "Confined" L held at the fit's bound
    };
    const Case cases[] = {
        {"4Dt + E", 1, 2, 3, 0, "2.000e+00", "   ", "3.000e+00", "   ", "    "},
        {"4Dt", 11, 3, 0, 0, "9.000e+00", "   ", "   ", "   ", "    "},
        {"4Dt + (v)2(t)2 + E", 2, 4, 5, 6, "5.000e+00", "2.000e+00", "6.000e+00", "   ", "    "},
        {"4Dt + (v)2(t)2", 21, -2, 3, 0, "9.000e+00", "2.000e+00", "   ", "   ", "    "},
        {"Confined", 3, -2, 3, 0, "9.000e+00", "   ", "   ", "2.000e+00", "    "},
        {"Confined", 3, -2, 3, 0, "not determined", "   ", "   ", "2.000e+00", "    ", true},
        {"Confined", 3, -2, 3, 0, "9.000e+00", "   ", "   ", "not determined", "    ", false, true},
        {"Anomalous", 51, 0.5, 4, 0, "4.000e+00", "    ", "   ", "   ", "5.000e-01"},
    };
    for (const Case& k : cases) {
        s.Choose(kModelList, k.text);
        EXPECT_EQ(s.curve().m_nFitModel, k.code) << k.text;
        s.curve().m_dParam[0] = k.p0;
        s.curve().m_dParam[1] = k.p1;
        s.curve().m_dParam[2] = k.p2;
        s.curve().m_dChi2 = 0.125;
        s.curve().m_bFitCurrent = 1; // as a fit of the curve leaves it
        s.curve().m_bFitDUndetermined = k.dUndetermined ? 1 : 0;
        s.curve().m_bFitLUndetermined = k.lUndetermined ? 1 : 0;
        s.dlg->ShowFitResults();
        EXPECT_EQ(s.dlg->GetDlgItemText(kChi2), "1.250e-01") << k.text;
        EXPECT_EQ(s.dlg->GetDlgItemText(kD), k.d) << k.text;
        EXPECT_EQ(s.dlg->GetDlgItemText(kV), k.v) << k.text;
        EXPECT_EQ(s.dlg->GetDlgItemText(kE), k.e) << k.text;
        EXPECT_EQ(s.dlg->GetDlgItemText(kL2), k.l2) << k.text;
        EXPECT_EQ(s.dlg->GetDlgItemText(kAlpha), k.alpha) << k.text;
    }
}

std::string Sci(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%1.3e", v);
    return text;
}

// A "Confined" L held at the fit's bound (10 x the positions' extent: the walls are not felt
// within the fit range) reads "not determined", whatever the fit range; D and Chi2 are shown.
// An L that the points determine is shown.
TEST(CurveDialogTest, ConfinedLHeldAtTheFitsBoundReadsNotDetermined)
{
    Scene s(1); // trajectory 0 goes straight at 0.05 um per frame
    // Trajectory 1: a walk held within one pixel (0.5 um) by reflecting walls.
    analysis::TrainingRandom rng(9);
    double x = 0.5, y = 0.5;
    auto fold = [](double v) {
        while (v < 0.0 || v > 1.0)
            v = v < 0.0 ? -v : 2.0 - v;
        return v;
    };
    AddTrack(*s.doc.m_pTrackStore, 0, 39, [&](int f) {
        if (f > 0) {
            x = fold(x + 0.3 * rng.Normal());
            y = fold(y + 0.3 * rng.Normal());
        }
        return FixturePoint{16.0 + x, 16.0 + y, 1};
    });
    s.Choose(kModelList, "Confined");
    s.Click(kFit);
    struct Case {
        const char* what;
        int track, range;
        bool held;
    } cases[] = {
        {"straight, 10 % (four points)", 0, 10, true},
        {"straight, 100 %", 0, 100, true},
        {"walled, 100 %", 1, 100, false},
        {"walled, 50 %", 1, 50, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        s.view.m_nSelectedTrack = k.track;
        s.dlg->SetSliderPos(kFitRange, k.range == 100 ? 99 : k.range + 1);
        s.dlg->SetSliderPos(kFitRange, k.range);
        const CCurve& c = s.curve();
        ASSERT_TRUE(c.m_bFitCurrent);
        const double L = std::fabs(c.m_dParam[0]), bound = 10.0 * std::sqrt(double(s.view.m_fFitMaxExtent2));
        EXPECT_EQ(L >= bound * (1.0 - 1e-9), k.held) << "L " << L << " bound " << bound;
        EXPECT_EQ(s.dlg->GetDlgItemText(kL2), k.held ? "not determined" : Sci(L));
        EXPECT_EQ(s.dlg->GetDlgItemText(kD), Sci(c.m_dParam[1] * c.m_dParam[1]));
        EXPECT_EQ(s.dlg->GetDlgItemText(kChi2), Sci(c.m_dChi2));
    }
}

// The D, E and Chi2 shown are always those of the fit drawn over the plotted curve, and
// blank when the plot has no fitted curve.
TEST(CurveDialogTest, FitValuesShownBelongToWhatIsPlotted)
{
    Scene s(2);
    s.Choose(kAnalysisList, "MSD");
    s.Click(kFit);
    const std::string d0 = s.dlg->GetDlgItemText(kD);
    ASSERT_EQ(d0, Sci(s.curve().m_dParam[0]));
    ASSERT_NE(d0, "   ");

    struct Step
    {
        const char* name;
        int box;
        bool blank;   // no fitted curve is drawn
    };
    const Step steps[] = {
        {"All peaks on: the fit of both trajectories", kAllPeaksBox, false},
        {"Separate on: one series each, no fitted curve", kSeparateBox, true},
        {"Separate off again", kSeparateBox, false},
        {"Fit off", kFit, true},
    };
    for (const Step& k : steps) {
        SCOPED_TRACE(k.name);
        s.Click(k.box);
        if (k.blank) {
            EXPECT_EQ(s.dlg->GetDlgItemText(kD), "   ");
            EXPECT_EQ(s.dlg->GetDlgItemText(kE), "   ");
            EXPECT_EQ(s.dlg->GetDlgItemText(kChi2), "   ");
        } else {
            EXPECT_EQ(s.dlg->GetDlgItemText(kD), Sci(s.curve().m_dParam[0]));
            EXPECT_EQ(s.dlg->GetDlgItemText(kE), Sci(s.curve().m_dParam[1]));
            EXPECT_EQ(s.dlg->GetDlgItemText(kChi2), Sci(s.curve().m_dChi2));
            EXPECT_NE(s.dlg->GetDlgItemText(kD), d0); // not the single trajectory's
        }
    }
    s.Click(kAllPeaksBox);
    s.Click(kFit);
    EXPECT_EQ(s.dlg->GetDlgItemText(kD), d0);

    // The motion report fits every trajectory through the dialog's curve; afterwards the plot
    // shows the selected trajectory with its own fit again, and so do the results, not
    // trajectory 2's D and E.
    const FlatNetwork network;
    s.view.m_nSelectedTrack = 0;
    s.view.ComputeDiffusionReport(1, 0);
    EXPECT_EQ(s.curve().m_bFit, 1);
    EXPECT_EQ(s.dlg->GetDlgItemText(kD), d0);
    s.dlg->SetSliderPos(kFitRange, 20);
    EXPECT_EQ(s.dlg->GetDlgItemText(kD), Sci(s.curve().m_dParam[0]));
    s.dlg->SetSliderPos(kFitRange, 10);
    EXPECT_EQ(s.dlg->GetDlgItemText(kD), d0);

    // With no trajectory left there is nothing plotted and nothing shown.
    s.doc.m_pTrackStore->nParticleCount = 0;
    s.dlg->SetSliderPos(kFitRange, 12);
    EXPECT_EQ(s.dlg->GetDlgItemText(kD), "   ");
}

// A rebuild that finds no points (the current frame back at the trajectories' first frame, an
// emptied list) leaves an empty plot with empty values, never the previous curve with its fit
// line beside blank values; the next particle is then labelled over an empty plot too.
TEST(CurveDialogTest, NoCurveBuiltLeavesAnEmptyPlotWithEmptyValues)
{
    struct Case
    {
        const char* what;
        std::function<void(Scene&)> empty;
    } cases[] = {
        {"current frame back at the first frame", [](Scene& s) { s.doc.m_nCurrentFrame = 0; }},
        {"no trajectory left", [](Scene& s) { s.doc.m_pTrackStore->nParticleCount = 0; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Scene s(2);
        s.Choose(kAnalysisList, "MSD");
        s.Click(kFit);
        ASSERT_NE(s.dlg->GetDlgItemText(kD), "   ");
        const QImage fitted = s.curve().BackBuffer().copy();

        k.empty(s);
        s.view.ComputeTrajectoryCurves(1);   // as after a played or stepped frame
        ASSERT_EQ(s.curve().m_nPoints, 0);
        for (int id : {kD, kE, kChi2})
            EXPECT_EQ(s.dlg->GetDlgItemText(id), "   ") << id;
        const QImage shown = s.curve().BackBuffer().copy();
        s.curve().Redraw();   // the plot of no points
        const QImage empty = s.curve().BackBuffer().copy();
        EXPECT_FALSE(fitted == empty);
        EXPECT_TRUE(shown == empty) << "the previous curve is still drawn";

        if (s.doc.m_pTrackStore->nParticleCount > 1) {
            s.Click(kNext);
            EXPECT_EQ(s.dlg->GetDlgItemText(kParticleLabel), "particle #2");
            EXPECT_EQ(s.curve().m_nPoints, 0);
            EXPECT_TRUE(s.curve().BackBuffer() == empty);
            EXPECT_EQ(s.dlg->GetDlgItemText(kD), "   ");
        }
    }
}

// The motion report fits each trajectory's segments through the dialog's curve; afterwards
// the boxes, the frame edits and the plot are as they were before it.
TEST(CurveDialogTest, MotionReportLeavesTheControlsAsTheyWere)
{
    const FlatNetwork network;
    struct Case
    {
        const char* name;
        bool fit, range, d14;
    };
    const Case cases[] = {
        {"all frames, no fit", false, false, false},
        {"frames 4 to 30, fitted", true, true, false},
        {"all frames, fitted on points 1 to 4", true, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Scene s(2);
        if (k.range) {
            s.Click(kFrameRange);
            s.dlg->SetDlgItemText(kFromFrame, "4");
            s.dlg->SetDlgItemText(kToFrame, "30");
            s.dlg->SetSliderPos(kFitRange, 50); // enough of the 26 lags to fit
        }
        if (k.fit)
            s.Click(kFit);
        if (k.d14)
            s.Click(kD14);
        const std::string from = s.dlg->GetDlgItemText(kFromFrame), to = s.dlg->GetDlgItemText(kToFrame);
        const std::string d = s.dlg->GetDlgItemText(kD);
        const int points = s.curve().m_nPoints;
        ASSERT_EQ(s.curve().m_bFitCurrent, k.fit ? 1 : 0);
        for (int diffusion : {0, 1}) {
            s.view.ComputeDiffusionReport(1, diffusion);
            EXPECT_EQ(s.dlg->IsDlgButtonChecked(kFit), k.fit ? 1 : 0) << diffusion;
            EXPECT_EQ(s.curve().m_bFit, k.fit ? 1 : 0);
            EXPECT_EQ(s.curve().m_bFitCurrent, k.fit ? 1 : 0) << "a fit is drawn when Fit is ticked";
            EXPECT_EQ(s.dlg->IsDlgButtonChecked(kAllFrames), k.range ? 0 : 1);
            EXPECT_EQ(s.dlg->IsDlgButtonChecked(kFrameRange), k.range ? 1 : 0);
            EXPECT_EQ(s.dlg->GetDlgItemText(kFromFrame), from);
            EXPECT_EQ(s.dlg->GetDlgItemText(kToFrame), to);
            EXPECT_EQ(s.view.m_bCurveWhole, k.range ? 0 : 1);
            EXPECT_EQ(s.dlg->IsDlgButtonChecked(kD14), k.d14 ? 1 : 0);
            EXPECT_EQ(s.curve().m_bD14, k.d14 ? 1 : 0);
            EXPECT_EQ(s.curve().m_nPoints, points) << "the plot as before";
            EXPECT_EQ(s.dlg->GetDlgItemText(kD), d);
        }
    }
}

// INSTANTANEOUS DIFFUSION plots the local diffusion coefficient of 10-frame windows, fitted
// on the MSD points that "D 2-4" or "D1-4" choose: one of them is always in effect and
// ticked. Track 0 moves 0.1 pixel per frame, so every window has MSD(L) = 0.01 L^2 px^2: the
// line through lags 2 to 4 has 4 D = 0.06 px^2 per frame, through the origin and lags 1 to 4
// (at their own lags) 4 D = 0.04; 0.5 um per pixel and 0.1 s per frame make um2/s of them.
TEST(CurveDialogTest, InstantaneousDiffusionShowsALocalDiffusionCoefficient)
{
    const float d24 = 0.06f / 4 * 0.25f / 0.1f, d14 = 0.04f / 4 * 0.25f / 0.1f;
    auto expectAll = [](const CCurve& c, float d, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(c.m_nPoints, 39 - 10);
        for (int i = 0; i < c.m_nPoints; ++i)
            ASSERT_NEAR(c.m_pY[i], d, 1e-5) << i;
    };
    {
        Scene s(1);
        s.Choose(kAnalysisList, "INSTANTANEOUS DIFFUSION");
        EXPECT_EQ(s.curve().m_bD24, 1);
        EXPECT_EQ(s.curve().m_bD14, 0);
        EXPECT_TRUE(s.dlg->IsDlgButtonChecked(kD24));
        EXPECT_FALSE(s.dlg->IsDlgButtonChecked(kD14));
        EXPECT_FALSE(s.dlg->GetDlgItem(kFitRange)->isEnabled());
        expectAll(s.curve(), d24, "arriving: D 2-4");

        // The boxes choose the fit here too, one of them always ticked.
        s.Click(kD14);
        EXPECT_EQ(s.curve().m_bD14, 1);
        EXPECT_EQ(s.curve().m_bD24, 0);
        EXPECT_FALSE(s.dlg->IsDlgButtonChecked(kD24));
        expectAll(s.curve(), d14, "D1-4 ticked");
        s.Click(kD14);
        EXPECT_TRUE(s.dlg->IsDlgButtonChecked(kD14)) << "stays ticked";
        EXPECT_EQ(s.curve().m_bD14, 1);
        expectAll(s.curve(), d14, "D1-4 clicked again");
        s.Click(kD24);
        EXPECT_EQ(s.curve().m_bD24, 1);
        EXPECT_FALSE(s.dlg->IsDlgButtonChecked(kD14));
        expectAll(s.curve(), d24, "D 2-4 ticked");

        // Back in MSD the box still says what the fit does.
        s.Choose(kAnalysisList, "MSD");
        EXPECT_EQ(s.curve().m_bD24, 1);
        EXPECT_TRUE(s.dlg->IsDlgButtonChecked(kD24));
    }
    {
        // Arriving with "D1-4" chosen under MSD keeps it.
        Scene s(1);
        s.Click(kD14);
        s.Choose(kAnalysisList, "INSTANTANEOUS DIFFUSION");
        EXPECT_EQ(s.curve().m_bD14, 1);
        EXPECT_EQ(s.curve().m_bD24, 0);
        EXPECT_TRUE(s.dlg->IsDlgButtonChecked(kD14));
        EXPECT_FALSE(s.dlg->IsDlgButtonChecked(kD24));
        expectAll(s.curve(), d14, "arriving: D1-4");
    }
}

TEST(CurveDialogTest, FitBoxesActOnlyOnMsd)
{
    Scene s(1);
    s.Choose(kAnalysisList, "VELOCITY");
    s.Click(kFit);
    s.Click(kD24);
    EXPECT_EQ(s.curve().m_bFit, 0);
    EXPECT_EQ(s.curve().m_bD24, 0);

    s.Choose(kAnalysisList, "MSD");
    s.dlg->CheckDlgButton(kFit, 0); // the boxes kept the state the clicks above gave them
    s.dlg->CheckDlgButton(kD24, 0);
    s.Click(kFit);
    EXPECT_EQ(s.curve().m_bFit, 1);
    s.Click(kD24);
    EXPECT_EQ(s.curve().m_bD24, 1);
    EXPECT_FALSE(s.dlg->GetDlgItem(kFitRange)->isEnabled());
    s.Click(kD14);
    EXPECT_EQ(s.curve().m_bD14, 1);
    EXPECT_EQ(s.curve().m_bD24, 0);
    EXPECT_FALSE(s.dlg->IsDlgButtonChecked(kD24));
    s.Click(kD14);
    EXPECT_EQ(s.curve().m_bD14, 0);
    EXPECT_TRUE(s.dlg->GetDlgItem(kFitRange)->isEnabled());
    // The fit reads the slider: 50 % shows 0.50.
    s.dlg->SetSliderPos(kFitRange, 50);
    EXPECT_EQ(s.dlg->GetDlgItemText(kFitRangeLabel), "0.50");
    EXPECT_EQ(s.curve().m_fnFitRangePosition(), 50);
}

TEST(CurveDialogTest, BadEntriesAreCorrectedInPlace)
{
    Scene s(1);
    CDialVelocity& d = *s.dlg;
    struct VelocityCase
    {
        const char* text;
        const char* shown;
        float threshold;
    };
    const VelocityCase velocities[] = {
        {"1.5", "1.5", 1.5f}, {"12a", "   ", 0.f}, {"", "", 0.f}, {"-1", "   ", 0.f}, {" 2 ", " 2 ", 2.f},
    };
    for (const VelocityCase& k : velocities) {
        s.view.m_fVelocityThreshold = 9.f;
        d.SetDlgItemText(kVelocity, k.text);
        EXPECT_EQ(d.GetDlgItemText(kVelocity), k.shown) << k.text;
        EXPECT_FLOAT_EQ(s.view.m_fVelocityThreshold, k.threshold) << k.text;
    }
    struct BinsCase
    {
        const char* text;
        const char* shown;
        int bins;
    };
    const BinsCase bins[] = {{"40", "40", 40}, {"0", "250", 250}, {"300", "250", 250}, {"abc", "250", 250}, {"1", "1", 1}};
    for (const BinsCase& k : bins) {
        d.SetDlgItemText(kBins, k.text);
        EXPECT_EQ(d.GetDlgItemText(kBins), k.shown) << k.text;
        EXPECT_EQ(s.curve().m_nBins, k.bins) << k.text;
    }
    d.SetDlgItemText(kFromFrame, "12");
    EXPECT_EQ(s.view.m_nCurveFirst, 12);
    d.SetDlgItemText(kFromFrame, "-3");
    EXPECT_EQ(d.GetDlgItemText(kFromFrame), "12") << "the previous value shown again";
    EXPECT_EQ(s.view.m_nCurveFirst, 12);
}

TEST(CurveDialogTest, NetworkRadiosLeaveExactlyOneChecked)
{
    Scene s(1);
    for (int ms : {10, 33, 100, 33}) {
        const int id = ms == 10 ? 1300 : ms == 33 ? 1301 : 1302;
        s.Click(id);
        EXPECT_EQ(s.view.m_nNetFrameTime, ms);
        EXPECT_EQ(s.dlg->IsDlgButtonChecked(1300) + s.dlg->IsDlgButtonChecked(1301) +
                      s.dlg->IsDlgButtonChecked(1302), 1);
        EXPECT_TRUE(s.dlg->IsDlgButtonChecked(id));
    }
}

TEST(CurveDialogTest, ParticleSliderAndButtons)
{
    Scene empty(0);
    auto* slider = qobject_cast<QSlider*>(empty.dlg->GetDlgItem(kParticleSlider));
    empty.dlg->UpdateParticleSlider();
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 0);
    empty.Click(kNext);
    EXPECT_EQ(empty.view.m_nSelectedTrack, 0);

    Scene s(3);
    slider = qobject_cast<QSlider*>(s.dlg->GetDlgItem(kParticleSlider));
    s.dlg->UpdateParticleSlider();
    EXPECT_EQ(slider->maximum(), 2);
    s.Choose(kAnalysisList, "TRAJECTORY");
    s.Click(kNext);
    EXPECT_EQ(s.view.m_nSelectedTrack, 1);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(s.dlg->GetDlgItemText(kParticleLabel), "particle #2");
    // The curve follows the selection: the second trajectory lies at y = 10 px = 5 um.
    ASSERT_GT(s.curve().m_nPoints, 1);
    EXPECT_NEAR(s.curve().m_pY[0], 5.0f, 1e-4);
    s.Click(kNext);
    s.Click(kNext);
    EXPECT_EQ(s.view.m_nSelectedTrack, 2) << "stays at the last trajectory";
    s.Click(kPrevious);
    s.Click(kPrevious);
    s.Click(kPrevious);
    EXPECT_EQ(s.view.m_nSelectedTrack, 0);
    // Moving the slider itself selects and labels with three trailing blanks.
    slider->setValue(2);
    EXPECT_EQ(s.view.m_nSelectedTrack, 2);
    EXPECT_EQ(s.dlg->GetDlgItemText(kParticleLabel), "particle #3   ");
}

// Opened while a trajectory other than the first is selected, the dialog's label, slider and
// plot all name that trajectory, as they do once the buttons have moved the selection.
TEST(CurveDialogTest, OpensOnTheSelectedTrajectory)
{
    struct Case
    {
        int tracks, selected;
        const char* label;
    };
    const Case cases[] = {{4, 2, "particle #3"}, {4, 0, "particle #1"}, {1, 0, "particle #1"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Scene s(k.tracks, k.selected);
        auto* slider = qobject_cast<QSlider*>(s.dlg->GetDlgItem(kParticleSlider));
        EXPECT_EQ(s.view.m_nSelectedTrack, k.selected);
        EXPECT_EQ(slider->maximum(), k.tracks - 1);
        EXPECT_EQ(slider->value(), k.selected);
        EXPECT_EQ(s.dlg->GetDlgItemText(kParticleLabel), k.label);
        EXPECT_EQ(s.curve().m_nExportParticle, k.selected) << "the plot's trajectory";
        if (k.tracks > k.selected + 1) {
            s.Click(kNext);
            s.Click(kPrevious);
            EXPECT_EQ(slider->value(), k.selected);
            EXPECT_EQ(s.dlg->GetDlgItemText(kParticleLabel), k.label);
        }
    }
}

TEST(CurveDialogTest, SaveWritesTheCurveFileOnce)
{
    Scene s(1);
    s.Choose(kAnalysisList, "TRAJECTORY");
    const std::string path = testing::TempDir() + "/curve_dialog_save.txt";
    std::remove(path.c_str());
    FileDialog::SetScripted(true);
    FileDialog::QueueAnswer("");
    s.dlg->OnSaveCurve();
    EXPECT_EQ(s.view.m_bCurveExport, 0) << "cancelled";
    FileDialog::QueueAnswer(path);
    s.dlg->OnSaveCurve();
    FileDialog::SetScripted(false);
    EXPECT_EQ(s.view.m_bCurveExport, 0) << "written and disarmed";
    const std::string text = ReadCurveFile(path);
    // Frame f at x = 4 + 0.1 f px = 2 + 0.05 f um, y = 2 um.
    const std::string head = "Trajectory : frame# -  X(um) - Y(um)\n\n\n\n\n Particle  #1 \n\n0\t2.000\t2.000\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\n39\t3.950\t2.000\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(CurveDialogTest, FitSegmentOfFewFramesChangesNothing)
{
    Scene s(2);
    s.curve().m_nSegmentFirst = 10;
    s.curve().m_nSegmentLast = 14;
    s.Choose(kAnalysisList, "VELOCITY");
    EXPECT_EQ(s.dlg->FitSegmentD(1), 0.f);
    EXPECT_EQ(s.curve().m_nAnalysisType, 3);
    EXPECT_TRUE(s.dlg->IsDlgButtonChecked(kAllFrames));

    // A longer segment: the fit runs without drawing and every setting comes back.
    s.curve().m_nSegmentLast = 30;
    s.view.m_nCurveFirst = 2;
    s.view.m_nCurveLast = 3;
    s.view.m_bCurveExport = 1;
    std::snprintf(s.view.m_szCurvePath, sizeof s.view.m_szCurvePath, "%s",
                  (testing::TempDir() + "/curve_segment.txt").c_str());
    std::remove(s.view.m_szCurvePath);
    const float d = s.dlg->FitSegmentD(1);
    EXPECT_TRUE(std::isfinite(d));
    EXPECT_EQ(s.curve().m_nAnalysisType, 3);
    EXPECT_EQ(s.curve().m_nFitModel, 1);
    EXPECT_EQ(s.curve().m_bFit, 0);
    EXPECT_EQ(s.curve().m_bKeepFitFraction, 0);
    EXPECT_EQ(s.view.m_bCurveWhole, 1);
    EXPECT_EQ(s.view.m_nCurveFirst, 2);
    EXPECT_EQ(s.view.m_nCurveLast, 3);
    EXPECT_TRUE(s.dlg->IsDlgButtonChecked(kAllFrames));
    EXPECT_FALSE(s.dlg->IsDlgButtonChecked(kFit)) << "the Fit box as it was";
    EXPECT_EQ(s.view.m_bCurveExport, 1) << "nothing was drawn, so nothing exported";
    s.view.m_bCurveExport = 0;

    // The segment of the selected trajectory only, also with "All peaks" on: trajectory 1
    // moves twice as fast as trajectory 0, so its D over the same frames is larger.
    s.view.m_nSelectedTrack = 0;
    s.curve().m_bD14 = 1;
    const float d0 = s.dlg->FitSegmentD(1);
    EXPECT_GT(d0, 0.f);
    s.curve().m_bAllPeaks = 1;
    EXPECT_FLOAT_EQ(s.dlg->FitSegmentD(1), d0);
    EXPECT_EQ(s.curve().m_bAllPeaks, 1);
    s.view.m_nSelectedTrack = 1;
    EXPECT_GT(s.dlg->FitSegmentD(1), d0);
    EXPECT_EQ(s.view.m_nSelectedTrack, 1);

    // A segment after the current frame gives no curve: D is 0, not the last fit's value.
    s.doc.m_nCurrentFrame = 5;
    EXPECT_EQ(s.dlg->FitSegmentD(1), 0.f);
    s.doc.m_nCurrentFrame = 39;
}

TEST(CurveDialogTest, DraggedRectangleZoomsAndResetZoomClearsIt)
{
    Scene s(1);
    s.dlg->resize(606 + 150, 480);
    s.Choose(kAnalysisList, "VELOCITY");
    CCurve& c = s.curve();
    c.Redraw();
    const float xMin = c.m_fXMin, xMax = c.m_fXMax;
    // Drag from bottom-right to top-left: the same window as the other way round.
    Mouse(&c, QEvent::MouseButtonPress, QPoint(300, 300));
    Mouse(&c, QEvent::MouseMove, QPoint(250, 250));
    Mouse(&c, QEvent::MouseButtonRelease, QPoint(200, 200));
    EXPECT_EQ(c.m_rcZoom, QRect(QPoint(200, 200), QPoint(300, 300)));
    const int W = c.width() - 6, plot = W - 150;
    EXPECT_NEAR(c.m_fZoomXMin, xMin + (xMax - xMin) * (200 - 75) / plot, 1e-3);
    EXPECT_NEAR(c.m_fZoomXMax, xMin + (xMax - xMin) * (300 - 75) / plot, 1e-3);
    EXPECT_FALSE(c.m_bDragging);
    EXPECT_NEAR(c.m_fXMin, c.m_fZoomXMin, 1e-3) << "the plot shows the zoom window";

    s.Click(kResetZoom);
    EXPECT_FALSE(s.dlg->IsDlgButtonChecked(kResetZoom));
    EXPECT_FLOAT_EQ(c.m_fZoomXMin, -1e32f);
    EXPECT_FLOAT_EQ(c.m_fZoomYMax, 1e32f);
    EXPECT_FLOAT_EQ(c.m_fXMin, xMin);

    // A small rectangle changes only the stored rectangle.
    Mouse(&c, QEvent::MouseButtonPress, QPoint(100, 100));
    Mouse(&c, QEvent::MouseButtonRelease, QPoint(120, 300));
    EXPECT_EQ(c.m_rcZoom, QRect(QPoint(100, 100), QPoint(120, 300)));
    EXPECT_FLOAT_EQ(c.m_fZoomXMin, -1e32f);
}

TEST(CurveDialogTest, CloseHidesAndTheViewDestroysTheDialog)
{
    auto s = std::make_unique<Scene>(1);
    EXPECT_TRUE(s->dlg->isVisible());
    s->Click(1038);
    EXPECT_FALSE(s->dlg->isVisible());
    EXPECT_EQ(s->dlg->m_strAnalysis, "MSD");
    s->view.OpenCurveDialog();
    EXPECT_TRUE(s->dlg->isVisible());
    s->dlg->close(); // the close box too
    EXPECT_FALSE(s->dlg->isVisible());
    EXPECT_TRUE(s->dlg->m_bCurveCreated);
    s.reset(); // the view deletes its dialog with the plot window (ASan checks the rest)
}

TEST(CurveDialogTest, PlayedFramesRefreshTheVisibleCurve)
{
    Scene s(2);
    s.Choose(kAnalysisList, "LIFETIME");
    s.Click(1041); // "All peaks": one point per trajectory
    ASSERT_EQ(s.curve().m_nPoints, 2);
    ASSERT_TRUE(bool(s.view.m_frameLoopHooks.refreshCurves));

    // The frame loop's hook, called from the playback worker, recomputes on the
    // user-interface thread.
    AddTrack(*s.doc.m_pTrackStore, 0, 10, [](int f) { return FixturePoint{20.0, 20.0 + 0.1 * f, 1}; });
    std::thread worker([&] { s.view.m_frameLoopHooks.refreshCurves(); });
    worker.join();
    EXPECT_EQ(s.curve().m_nPoints, 2) << "nothing done on the worker";
    QCoreApplication::processEvents();
    EXPECT_EQ(s.curve().m_nPoints, 3);

    // A hidden dialog is left alone.
    s.dlg->OnClose();
    AddTrack(*s.doc.m_pTrackStore, 0, 10, [](int f) { return FixturePoint{25.0, 20.0 + 0.1 * f, 1}; });
    s.view.m_frameLoopHooks.refreshCurves();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.curve().m_nPoints, 3);

    // Drawing asked for off the user-interface thread happens on it.
    s.curve().Redraw();
    const QImage before = s.curve().BackBuffer();
    s.curve().m_nMarginX = 40;
    std::thread drawer([&] { s.view.m_fnDrawCurveDlg(); });
    drawer.join();
    EXPECT_EQ(s.curve().BackBuffer(), before);
    QCoreApplication::processEvents();
    EXPECT_NE(s.curve().BackBuffer(), before);
}

TEST(CurveDialogTest, SecondWayOfShowingSkipsTheControlSetup)
{
    Scene s(1);
    CzefoView3 other;
    other.SetDocument(&s.doc);
    other.ShowCurveDialog();
    ASSERT_NE(other.m_pCurveDlg, nullptr);
    EXPECT_TRUE(other.m_pCurveDlg->isVisible());
    EXPECT_FALSE(other.m_pCurveDlg->IsDlgButtonChecked(kAllFrames)) << "no InitCurveControls";
    EXPECT_EQ(other.m_pCurveDlg->GetDlgItemText(kBins), "30");
    CDialVelocity* first = other.m_pCurveDlg;
    other.ShowCurveDialog();
    EXPECT_EQ(other.m_pCurveDlg, first);
}

} // namespace
