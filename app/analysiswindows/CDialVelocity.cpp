/*
 * Runs a modeless tool window that steers one plot: a control's handler writes a setting into the
 * curve or the image view, then calls Recompute so that the view works out the data again. The
 * constructor installs hooks on the view for redrawing, for refreshing the fit values and for
 * following played frames, and the destructor takes them back. OnInitDialog fills the lists before
 * it connects the handlers, and then creates the plot window. Curve settings live in m_pCurve,
 * while the frame range, velocity filter, selected trajectory and export request live in the view.
 * FitSegmentD borrows both sets of settings for a single fit and puts them back.
 */
#include "app/analysiswindows/CDialVelocity.h"

#include "app/analysiswindows/CCurve.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/analysiswindows/FollowPlayedFrames.h"
#include "tracking/TrackStore.h"
#include "platform/ResourceProvider.h"
#include "platform/Services.h"
#include "res/Resources.h"

#include <QCloseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The controls of template 137.
using namespace curvedlg;

namespace {

// One entry of the analysis list: OnSelectAnalysisType looks the combo text up here and copies the
// codes into the curve. The raw code replaces the type code while the raw box is checked, so
// "INTENSITY" gives 2 normally and 222 with the box checked; rows whose two codes are equal ignore
// the box.
struct AnalysisRow
{
    const char* text;
    int type, raw, subType;
};
// The texts must stay in upper case and unique: OnInitDialog compares them with the upper-cased
// m_strAnalysis, and OnSelectAnalysisType compares them exactly with the combo text. The three MSD
// rows share type 1 and differ in the sub-type alone.
const AnalysisRow kAnalyses[] = {
    {"MSD", 1, 1, 1},
    {"MSD (DIRECTED ONLY)", 1, 1, -10},
    {"MSD (CONFINED ONLY)", 1, 1, -20},
    {"DETECT MOTION TYPE", 120, 120, -30},
    {"INSTANTANEOUS DIFFUSION", 10, 10, 1},
    {"INTENSITY", 2, 222, 1},
    {"INTENSITY SUM", 21, 212, 1},
    {"INT. W1 & W2", 4132, 4131, 1},
    {"INT. SUM W1 & W2", 2132, 2131, 1},
    {"INT. SUM + VELOCITY", 2130, 213, 1},
    {"VELOCITY", 3, 3, 1},
    {"TRAJECTORY", 4, 4, 1},
    {"LIFETIME", 6, 6, 1},
};

// Links a fit model's combo text to the code stored in m_nFitModel. ShowFitResults switches on the
// same codes to decide how the parameters are turned into D, v, E, L and alpha, so a new row needs
// a case there too.
struct ModelRow
{
    const char* text;
    int code;
};
const ModelRow kModels[] = {
    {"4Dt + E", 1}, {"4Dt", 11}, {"4Dt + (v)2(t)2 + E", 2},
    {"4Dt + (v)2(t)2", 21}, {"Confined", 3}, {"Anomalous", 51},
};

std::string Upper(std::string s)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& ch : s)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

std::string Fmt(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%1.3e", v);
    return buffer;
}

// Blanks of these widths stand for "no value" in the result fields; S3 also empties the velocity
// box after a rejected entry.
const char* const S3 = "   ";
const char* const S4 = "    ";
// A "Confined" D or L that the points do not determine (all on the plateau, or L held at the
// fit's bound): no number measures it.
const char* const kNotDetermined = "not determined";

} // namespace

// Builds the curve first, because the hooks given to the view refer to it. Without a view the
// dialog still has its curve, but no hooks are installed and m_pFollow stays null, which is why
// other methods test both pointers.
CDialVelocity::CDialVelocity(CzefoView3* view, int capacity)
    : Dialog(IDD_CURVE_DIALOG, nullptr), m_pView(view)
{
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    m_pCurve = new CCurve(this, nullptr, nullptr, capacity);
    m_pCurve->m_fnFitRangePosition = [this] { return GetSliderPos(kFitRange); };
    if (m_pView) {
        m_pView->m_pCurveDlgCurve = m_pCurve;
        // A redraw asked for outside the user-interface thread is posted to it, since widgets may
        // be touched only there. The posted call holds a QPointer and tests it when it runs,
        // because the curve may have been destroyed in between.
        m_pView->m_fnDrawCurveDlg = [this] {
            QPointer<CCurve> curve(m_pCurve);
            if (IsGuiThread())
                curve->Redraw();
            else
                PostToGuiThread([curve] {
                    if (curve)
                        curve->Redraw();
                });
        };
        // The weak pointer is copied into the hook, so a refresh that runs after the dialog is
        // gone finds null and does nothing.
        QPointer<CDialVelocity> shown(this);
        m_pView->m_fnCurveDlgComputed = [shown] {
            if (IsGuiThread()) {
                if (shown)
                    shown->ShowFitResults();
            } else {
                PostToGuiThread([shown] {
                    if (shown)
                        shown->ShowFitResults();
                });
            }
        };
        // The frame loop refreshes the visible dialog after every frame, on the
        // user-interface thread.
        m_pFollow = new PlayedFrameRefresh(this, m_pView, [this] { Recompute(); });
        // The hook that was installed before is kept, so that the destructor can hand it back to
        // the frame loop.
        m_fnPreviousRefresh = FollowPlayedFrames(m_pView->m_frameLoopHooks, m_pFollow);
    }
}

CDialVelocity::~CDialVelocity()
{
    // The hooks are removed only while the view still points at this dialog's curve; if another
    // curve has taken the place, its hooks must not be wiped.
    if (m_pView && m_pView->m_pCurveDlgCurve == m_pCurve) {
        m_pView->m_pCurveDlgCurve = nullptr;
        m_pView->m_fnDrawCurveDlg = nullptr;
        m_pView->m_fnCurveDlgComputed = nullptr;
        m_pView->m_frameLoopHooks.refreshCurves = m_fnPreviousRefresh;
    }
    if (m_pCurve && m_pCurve->parent() != this)
        delete m_pCurve; // never made a window of this dialog
}

bool CDialVelocity::OnInitDialog()
{
    // The analysis list shows its items in upper case.
    ResetCombo(kAnalysisList);
    // The list is filled and its initial row selected before any handler is connected, so this
    // setup starts no computation. The default "Msd" finds its row because it is upper-cased for
    // the comparison.
    for (const AnalysisRow& row : kAnalyses)
        AddComboString(kAnalysisList, row.text);
    for (int i = 0; i < int(std::size(kAnalyses)); ++i)
        if (Upper(m_strAnalysis) == kAnalyses[i].text)
            SetComboSel(kAnalysisList, i);
    SetDlgItemText(kModelList, m_strFitModel);

    OnClicked(kClose, [this] { OnClose(); });
    OnClicked(kPrint, [this] { OnPrintCurve(); });
    OnClicked(kSave, [this] { OnSaveCurve(); });
    OnSelChange(kAnalysisList, [this] { OnSelectAnalysisType(); });
    OnClicked(kRaw, [this] { OnSelectAnalysisType(); });
    OnSelChange(kModelList, [this] { OnSelectFitModel(); });
    OnClicked(kFit, [this] { OnFitCheck(); });
    OnClicked(kD24, [this] { OnD24Check(); });
    OnClicked(kD14, [this] { OnD14Check(); });
    OnClicked(kFittedOnly, [this] { OnFittedOnlyCheck(); });
    OnClicked(kResetZoom, [this] { ResetZoom(); });
    OnClicked(kHistogram, [this] { OnHistogramCheck(); });
    OnClicked(kAllPeaks, [this] { OnAllPeaksCheck(); });
    OnClicked(kSeparate, [this] { OnSeparateCheck(); });
    OnClicked(kSmooth, [this] { OnSmoothCheck(); });
    OnClicked(kMinToZero, [this] { OnMinToZeroCheck(); });
    OnClicked(kLog, [this] { OnLogCheck(); });
    OnClicked(kBelow, [this] { OnVelocityBelowCheck(); });
    OnClicked(kAtLeast, [this] { OnVelocityAtLeastCheck(); });
    OnEditChange(kVelocity, [this] { OnVelocityChange(); });
    OnEditChange(kFromFrame, [this] { OnFromFrameChange(); });
    OnEditChange(kToFrame, [this] { OnToFrameChange(); });
    OnEditChange(kBins, [this] { OnBinsChange(); });
    OnClicked(kAllFrames, [this] { OnAllFramesRadio(); });
    OnClicked(kFrameRange, [this] { OnFrameRangeRadio(); });
    OnClicked(kNet10, [this] { OnNetworkRadio(10); });
    OnClicked(kNet33, [this] { OnNetworkRadio(33); });
    OnClicked(kNet100, [this] { OnNetworkRadio(100); });
    OnSliderChange(kFitRange, [this] { OnFitRangeSliderDraw(); });
    OnSliderChange(kParticleSlider, [this] { OnParticleSliderDraw(); });
    OnClicked(kPrevious, [this] { OnPreviousParticle(); });
    OnClicked(kNext, [this] { OnNextParticle(); });
    OnClicked(kEdit, [this] { OnEditDiffusion(); });

    CreateCurveWindow();
    return true;
}

// Creates the plot as a child of the dialog with a placeholder size of one pixel. A failure is
// traced and recorded in m_bCurveCreated, and the return value reports it.
bool CDialVelocity::CreateCurveWindow()
{
    m_bCurveCreated = 1;
    if (!m_pCurve->Create("", QRect(0, 0, 1, 1), this, IDC_CURVE_WINDOW)) {
        Trace("Warning: Failed to create curve window: GetLastError returns 0x%8.8X\n", 0u);
        m_bCurveCreated = 0;
    }
    // By now OnInitDialog has connected the edit's handler, so text set here can reach
    // OnBinsChange and the curve's bin count, not just the box.
    SetDlgItemText(kBins, "30");
    return m_bCurveCreated != 0;
}

// Puts the controls in their starting state. The slider range is set before the position, so that
// 10 falls inside it; position 10 is a fit fraction of 0.10, the value written in the label.
void CDialVelocity::InitCurveControls()
{
    SetSliderRange(kFitRange, 0, 100);
    SetSliderPos(kFitRange, 10);
    char text[32];
    std::snprintf(text, sizeof text, "%1.2f", 0.1);
    SetDlgItemText(kFitRangeLabel, text);
    CheckDlgButton(kAllFrames, 1);
    CheckDlgButton(kFrameRange, 0);
    CheckDlgButton(kNet10, 0);
    CheckDlgButton(kNet33, 0);
    CheckDlgButton(kNet100, 1);
    // The plot shows the view's selected trajectory from the start: the slider and its label
    // name the same one.
    UpdateParticleSlider();
}

void CDialVelocity::UpdateData()
{
    m_strAnalysis = GetComboText(kAnalysisList);
    m_strFitModel = GetComboText(kModelList);
}

void CDialVelocity::Recompute()
{
    if (m_pView)
        m_pView->ComputeTrajectoryCurves(1);
}

void CDialVelocity::UpdateAllViews()
{
    if (m_pView && m_pView->GetDocument())
        m_pView->GetDocument()->UpdateAllViews(nullptr, 0, nullptr);
}

// Gives 0 when there is no view, document or track store, and also for a negative count, so
// callers need only test for a positive number before using n - 1 as the last index.
int CDialVelocity::ParticleCount() const
{
    CzefoDoc* doc = m_pView ? m_pView->GetDocument() : nullptr;
    return doc && doc->m_pTrackStore ? std::max(0, int(doc->m_pTrackStore->nParticleCount)) : 0;
}

void CDialVelocity::FillDrawOptions(CurveDrawOptions& o)
{
    if (!m_pView)
        return;
    CzefoView3* view = m_pView;
    // The flag is passed by address, not by value: DrawCurve clears it through this pointer once
    // the file is written or could not be opened, which ends the request made by OnSaveCurve.
    o.exportFlag = &view->m_bCurveExport;
    o.exportPath = view->m_szCurvePath;
    o.selectedParticle = view->m_nSelectedTrack;
    o.computeTrajectoryBounds = [view] { view->ComputeTrajectoryBounds(); };
}

// Type and sub-type are first set to 1, so a text that matches no row falls back to the plain MSD.
// The zoom is reset before the new choice is read, since limits taken on one quantity mean nothing
// on another.
void CDialVelocity::OnSelectAnalysisType()
{
    m_pCurve->m_nAnalysisType = 1;
    m_pCurve->m_nSubType = 1;
    ResetZoom();
    UpdateData();
    m_bRawIntensity = IsDlgButtonChecked(kRaw);
    for (const AnalysisRow& row : kAnalyses) {
        if (m_strAnalysis == row.text) {
            m_pCurve->m_nAnalysisType = m_bRawIntensity ? row.raw : row.type;
            m_pCurve->m_nSubType = row.subType;
        }
    }
    // Motion detection works on the whole sequence, so the frame-range choice is switched back to
    // all frames here.
    if (m_strAnalysis == "DETECT MOTION TYPE") {
        CheckDlgButton(kFrameRange, 0);
        CheckDlgButton(kAllFrames, 1);
        OnAllFramesRadio();
    }
    // The local diffusion is the slope of a line through the first MSD points of each window,
    // those of "D 2-4" or of "D1-4": without either it would be no diffusion coefficient.
    // "D 2-4" is taken unless "D1-4" already is, and its box shows it.
    if (m_pCurve->m_nAnalysisType == analysis::kCurveInstantDiffusion && !m_pCurve->m_bD24 && !m_pCurve->m_bD14) {
        m_pCurve->m_bD24 = 1;
        CheckDlgButton(kD24, 1);
        CheckDlgButton(kD14, 0);
        EnableDlgItem(kFitRange, false);
    }
    // Values of the previous analysis are blanked before the new computation. Only the MSD goes on
    // to OnFitCheck, which reads the fit box, computes again and shows the new values.
    ClearFitResults();
    Recompute();
    if (m_pCurve->m_nAnalysisType == 1)
        OnFitCheck();
    UpdateAllViews();
}

// Reads the model from the combo box, with code 1 for an unknown text, then recomputes and shows
// the result. Several other handlers end here to get that same recompute-and-show sequence.
void CDialVelocity::OnSelectFitModel()
{
    m_pCurve->m_nFitModel = 1;
    UpdateData();
    for (const ModelRow& row : kModels)
        if (m_strFitModel == row.text)
            m_pCurve->m_nFitModel = row.code;
    Recompute();
    ShowFitResults();
}

void CDialVelocity::ShowFitResults()
{
    // Only the values of the fit the plot shows: none without a fit of the curve now held,
    // for another analysis than the MSD, or for the separate MSD curves of all trajectories
    // (drawn without a fitted curve).
    const CCurve& c = *m_pCurve;
    if (!c.m_bFitCurrent || c.m_nAnalysisType != analysis::kCurveMsd || (c.m_bAllPeaks && c.m_bSeparate)) {
        ClearFitResults();
        return;
    }
    const double* p = m_pCurve->m_dParam;
    SetDlgItemText(kChi2, Fmt(m_pCurve->m_dChi2));
    auto set = [this](const std::string& d, const std::string& v, const std::string& e,
                      const std::string& l2, const std::string& alpha) {
        SetDlgItemText(kD, d);
        SetDlgItemText(kV, v);
        SetDlgItemText(kE, e);
        SetDlgItemText(kL2, l2);
        SetDlgItemText(kAlpha, alpha);
    };
    // Each model keeps its parameters in its own order and form. Codes 11, 21, 3 and 51 hold a
    // square root for D, so it is squared here: with code 11 and p[0] = 0.5, D shows 2.500e-01.
    // Code 51 also divides by 4, and code 2 holds the square of v, so its root is shown. The
    // absolute values drop a sign that squaring in the model makes meaningless.
    switch (m_pCurve->m_nFitModel) {
    case 1: set(Fmt(p[0]), S3, Fmt(p[1]), S3, S4); break;
    case 11: set(Fmt(p[0] * p[0]), S3, S3, S3, S4); break;
    case 2: set(Fmt(p[1]), Fmt(std::sqrt(p[0])), Fmt(p[2]), S3, S4); break;
    case 21: set(Fmt(p[1] * p[1]), Fmt(std::fabs(p[0])), S3, S3, S4); break;
    case 3:
        set(c.m_bFitDUndetermined ? kNotDetermined : Fmt(p[1] * p[1]), S3, S3,
            c.m_bFitLUndetermined ? kNotDetermined : Fmt(std::fabs(p[0])), S4);
        break;
    case 51: set(Fmt(p[1] * p[1] / 4), S4, S3, S3, Fmt(p[0])); break;
    default: SetDlgItemText(kAlpha, S4); break;
    }
}

void CDialVelocity::ClearFitResults()
{
    for (int id : {kChi2, kE, kD, kV, kL2})
        SetDlgItemText(id, S3);
    SetDlgItemText(kAlpha, S4);
}

// Acts for the MSD alone (type 1); under other types the fit flag and the shown values stay
// untouched, so callers such as OnAllFramesRadio must still call Recompute themselves.
void CDialVelocity::OnFitCheck()
{
    if (m_pCurve->m_nAnalysisType != 1)
        return;
    m_pCurve->m_bFit = IsDlgButtonChecked(kFit) ? 1 : 0;
    Recompute();
    ShowFitResults();
}

// Shared by both boxes: OnD24Check and OnD14Check pass the same two flags in opposite order, so
// the one clicked is always "flag". Checking a box clears the other and disables the fit-range
// slider; unchecking it under the MSD enables the slider again.
void CDialVelocity::FitPointsCheck(int box, int otherBox, unsigned char& flag, unsigned char& other)
{
    const int type = m_pCurve->m_nAnalysisType;
    if (type != analysis::kCurveMsd && type != analysis::kCurveInstantDiffusion)
        return;
    if (IsDlgButtonChecked(box)) {
        flag = 1;
        other = 0;
        CheckDlgButton(otherBox, 0);
        EnableDlgItem(kFitRange, false);
    } else if (type == analysis::kCurveInstantDiffusion) {
        // The local diffusion always takes one of the two: the other box changes it.
        CheckDlgButton(box, 1);
        return;
    } else {
        flag = 0;
        EnableDlgItem(kFitRange, true);
    }
    Recompute();
    ShowFitResults();
}

void CDialVelocity::OnD24Check() { FitPointsCheck(kD24, kD14, m_pCurve->m_bD24, m_pCurve->m_bD14); }

void CDialVelocity::OnD14Check() { FitPointsCheck(kD14, kD24, m_pCurve->m_bD14, m_pCurve->m_bD24); }

void CDialVelocity::OnFittedOnlyCheck()
{
    m_pCurve->m_bFittedOnly = IsDlgButtonChecked(kFittedOnly) ? 1 : 0;
    Recompute();
    ShowFitResults();
}

// Opens the limits to plus and minus 1e32, which Ranges in the drawing code treats as no
// restriction. The box acts as a push button, so its check mark is removed at once.
void CDialVelocity::ResetZoom()
{
    CheckDlgButton(kResetZoom, 0);
    m_pCurve->m_fZoomXMin = m_pCurve->m_fZoomYMin = -1e32f;
    m_pCurve->m_fZoomXMax = m_pCurve->m_fZoomYMax = 1e32f;
    Recompute();
}

void CDialVelocity::OnHistogramCheck()
{
    ResetZoom();
    // ResetZoom has already recomputed, but with the old flag, so the curve must be computed again
    // after the flag is written.
    m_pCurve->m_bHistogram = IsDlgButtonChecked(kHistogram) ? 1 : 0;
    Recompute();
}

void CDialVelocity::OnAllPeaksCheck()
{
    ResetZoom();
    m_pCurve->m_bAllPeaks = IsDlgButtonChecked(kAllPeaks) ? 1 : 0;
    UpdateAllViews();
    Recompute();
}

void CDialVelocity::OnSeparateCheck()
{
    ResetZoom();
    m_pCurve->m_bSeparate = IsDlgButtonChecked(kSeparate) ? 1 : 0;
    Recompute();
}

void CDialVelocity::OnSmoothCheck()
{
    m_pCurve->m_bSmooth = IsDlgButtonChecked(kSmooth) ? 1 : 0;
    OnSelectFitModel();
}

void CDialVelocity::OnMinToZeroCheck()
{
    m_pCurve->m_bMinToZero = IsDlgButtonChecked(kMinToZero) ? 1 : 0;
    Recompute();
}

void CDialVelocity::OnLogCheck()
{
    // The logarithmic scale changes only how values are mapped to pixels, so a redraw is enough
    // and no data is recomputed.
    m_pCurve->m_bLog = IsDlgButtonChecked(kLog) ? 1 : 0;
    m_pCurve->Redraw();
}

void CDialVelocity::OnVelocityBelowCheck()
{
    if (!m_pView)
        return;
    if (IsDlgButtonChecked(kBelow)) {
        // The two velocity filters exclude each other: turning one on clears the other's box and
        // flag, while turning one off leaves the other alone.
        CheckDlgButton(kAtLeast, 0);
        m_pView->m_bVelocityAtLeast = 0;
        m_pView->m_bVelocityBelow = 1;
    } else {
        m_pView->m_bVelocityBelow = 0;
    }
    OnSelectFitModel();
}

void CDialVelocity::OnVelocityAtLeastCheck()
{
    if (!m_pView)
        return;
    if (IsDlgButtonChecked(kAtLeast)) {
        CheckDlgButton(kBelow, 0);
        m_pView->m_bVelocityAtLeast = 1;
        m_pView->m_bVelocityBelow = 0;
    } else {
        m_pView->m_bVelocityAtLeast = 0;
    }
    Recompute();
    ShowFitResults();
}

void CDialVelocity::OnVelocityChange()
{
    const std::string text = GetDlgItemText(kVelocity);
    // Digits, dots and spaces pass; a sign or an exponent does not, so "-2" and "1e3" both clear
    // the box. Empty text passes too and gives a threshold of 0.
    const bool valid = std::all_of(text.begin(), text.end(), [](char ch) {
        return std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == ' ';
    });
    if (valid) {
        if (m_pView)
            m_pView->m_fVelocityThreshold = std::strtof(text.c_str(), nullptr);
    } else {
        SetDlgItemText(kVelocity, S3); // handled in turn: the threshold becomes 0
    }
    OnSelectFitModel();
}

namespace {
// The text as a decimal integer; text that is no number reads as 0.
int ReadInt(const std::string& text)
{
    const long v = std::strtol(text.c_str(), nullptr, 10);
    // The limits matter where long is wider than int: "9999999999" becomes 2147483647 instead of
    // wrapping in the conversion.
    return int(std::max<long>(-2147483647L, std::min<long>(2147483647L, v)));
}
} // namespace

// The reference is to the view's first or last frame, so a valid entry is stored at once. A
// negative entry is replaced in the box by the stored value. While all frames are in use the
// number is only remembered, and nothing is recomputed.
void CDialVelocity::FrameEditChange(int id, int& member)
{
    const int v = ReadInt(GetDlgItemText(id));
    if (v < 0)
        SetDlgItemInt(id, member);
    else
        member = v;
    if (m_pView && m_pView->m_bCurveWhole == 0) {
        OnFitCheck();
        Recompute();
    }
}

void CDialVelocity::OnFromFrameChange()
{
    if (m_pView)
        FrameEditChange(kFromFrame, m_pView->m_nCurveFirst);
}

void CDialVelocity::OnToFrameChange()
{
    if (m_pView)
        FrameEditChange(kToFrame, m_pView->m_nCurveLast);
}

void CDialVelocity::OnBinsChange()
{
    const int v = ReadInt(GetDlgItemText(kBins));
    // Entries outside 1 to 250 are turned into 250. Empty text reads as 0 and so also becomes 250.
    if (v < 1 || v > 250) {
        m_pCurve->m_nBins = 250;
        SetDlgItemText(kBins, "250");
    } else {
        m_pCurve->m_nBins = v;
    }
    Recompute();
}

void CDialVelocity::OnAllFramesRadio()
{
    if (m_pView)
        m_pView->m_bCurveWhole = 1;
    CheckDlgButton(kFrameRange, 0);
    OnFitCheck();
    Recompute();
}

void CDialVelocity::OnFrameRangeRadio()
{
    if (m_pView)
        m_pView->m_bCurveWhole = 0;
    CheckDlgButton(kAllFrames, 0);
    OnFitCheck();
    Recompute();
}

void CDialVelocity::OnNetworkRadio(int ms)
{
    if (m_pView)
        m_pView->m_nNetFrameTime = ms;
    // Values other than 10 and 33 check the 100 box, while the view receives the number as passed.
    const int id = ms == 10 ? kNet10 : ms == 33 ? kNet33 : kNet100;
    CheckRadioButton(kNet10, kNet100, id);
    Recompute();
}

void CDialVelocity::OnFitRangeSliderDraw()
{
    // The slider runs in hundredths: position 25 shows as 0.25. The curve asks for the position
    // itself through m_fnFitRangePosition, so the label and the fit come from the same control.
    const int p = GetSliderPos(kFitRange);
    char text[32];
    std::snprintf(text, sizeof text, "%1.2f", double(float(p) * 0.01f));
    SetDlgItemText(kFitRangeLabel, text);
    Recompute();
    ShowFitResults();
}

// Makes the slider's position the view's selected trajectory. The range is refreshed first, as the
// number of trajectories may have changed; positions count from 0 and the label from 1, so
// position 4 reads "particle #5".
void CDialVelocity::OnParticleSliderDraw()
{
    const int n = ParticleCount();
    const QSignalBlocker quiet(GetDlgItem(kParticleSlider)); // the range is set without repainting
    SetSliderRange(kParticleSlider, 0, n > 0 ? n - 1 : 0);
    const int p = GetSliderPos(kParticleSlider);
    if (n <= 0 || p >= n || !m_pView)
        return;
    m_pView->m_nSelectedTrack = p;
    char text[48];
    std::snprintf(text, sizeof text, "particle #%d   ", p + 1);
    SetDlgItemText(kParticleLabel, text);
    Recompute();
    ShowFitResults();
    // The selection is written and the curve recomputed before the frame is processed and the
    // views are updated, so they work with the new trajectory.
    m_pView->ProcessFrames(-1, 0, 1, 0, -2);
    UpdateAllViews();
}

// Carries the selection from the view to the slider, the reverse of OnParticleSliderDraw. Signals
// are blocked while the range changes, because a shrinking range can move the position and the
// handler would then overwrite the selection. They are live again for SetSliderPos, which relies
// on that handler.
void CDialVelocity::UpdateParticleSlider()
{
    const int n = ParticleCount();
    const int s = m_pView ? m_pView->m_nSelectedTrack : 0;
    {
        const QSignalBlocker quiet(GetDlgItem(kParticleSlider));
        SetSliderRange(kParticleSlider, 0, n > 0 ? n - 1 : 0);
    }
    if (n > 0) {
        SetSliderPos(kParticleSlider, s); // its handler recomputes the curve
        char text[48];
        std::snprintf(text, sizeof text, "particle #%d", s + 1);
        SetDlgItemText(kParticleLabel, text);
    }
}

// Brings the dialog up to date without changing the selection. Signals stay blocked for the
// position as well, unlike in UpdateParticleSlider, so the single Recompute at the end does the
// work.
void CDialVelocity::ShowCurrentResult()
{
    const int n = ParticleCount();
    const int s = m_pView ? m_pView->m_nSelectedTrack : 0;
    if (auto* slider = qobject_cast<QSlider*>(GetDlgItem(kParticleSlider))) {
        // Only the slider and its label follow; the selection stays as the view has it.
        const QSignalBlocker quiet(slider);
        slider->setRange(0, n > 0 ? n - 1 : 0);
        if (s >= 0 && s < n)
            slider->setValue(s);
    }
    if (s >= 0 && s < n) {
        char text[48];
        std::snprintf(text, sizeof text, "particle #%d", s + 1);
        SetDlgItemText(kParticleLabel, text);
    } else if (const DialogTemplate* t = FindDialogTemplate(IDD_CURVE_DIALOG)) {
        // No trajectory of the list to name: the label as the dialog first shows it.
        for (const ControlTemplate& c : t->controls)
            if (c.id == kParticleLabel)
                SetDlgItemText(kParticleLabel, c.text);
    }
    Recompute();
}

// Only the selection is changed here, and it stops at 0; the slider's handler, reached through
// UpdateParticleSlider, recomputes the curve. OnNextParticle works the same way and stops at the
// last index.
void CDialVelocity::OnPreviousParticle()
{
    if (m_pView && m_pView->m_nSelectedTrack > 0)
        --m_pView->m_nSelectedTrack;
    UpdateParticleSlider();
    UpdateAllViews();
}

void CDialVelocity::OnNextParticle()
{
    if (m_pView && m_pView->m_nSelectedTrack < ParticleCount() - 1)
        ++m_pView->m_nSelectedTrack;
    UpdateParticleSlider();
    UpdateAllViews();
}

void CDialVelocity::OnSaveCurve()
{
    std::string path;
    if (!FileDialog::GetSavePath(path) || !m_pView)
        return;
    // A path as long as the buffer is refused, because the copy below also needs room for the
    // terminating zero.
    if (path.size() >= sizeof m_pView->m_szCurvePath) {
        MsgBox::Show("The path of the curve file is too long.", MB_OK | MB_ICONWARNING);
        return;
    }
    // Saving is a request, not a write: the flag and path are set, and the drawing that follows
    // Recompute writes the file and clears the flag.
    m_pView->m_bCurveExport = 1;
    std::memcpy(m_pView->m_szCurvePath, path.c_str(), path.size() + 1);
    Recompute();
}

void CDialVelocity::OnPrintCurve() { m_pCurve->Print(); }

void CDialVelocity::OnEditDiffusion()
{
    CheckDlgButton(kEdit, 0);
    if (m_fnShowDiffusionDialog)
        m_fnShowDiffusionDialog();
}

void CDialVelocity::OnClose()
{
    UpdateData();
    hide();
}

// The event is ignored so that Qt does not close the window itself; OnClose hides it, and the plot
// and settings remain for the next showing.
void CDialVelocity::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnClose();
}

void CDialVelocity::showEvent(QShowEvent* event)
{
    Dialog::showEvent(event);
    // Shown again by any command: the curve, its values and the particle named are those of
    // the store, the selection and the frame now.
    if (m_pFollow)
        m_pFollow->Shown(event, [this] { ShowCurrentResult(); });
}

// Fits one model to the curve's selected segment by recomputing with temporary settings, then
// returns the first fitted parameter. It needs a view and a span of at least 5 frames: 10 to 15 is
// fitted, 10 to 14 returns 0. Everything changed must be saved beforehand and restored below, so a
// newly borrowed setting needs both steps.
float CDialVelocity::FitSegmentD(int model)
{
    CCurve& c = *m_pCurve;
    if (c.m_nSegmentLast - c.m_nSegmentFirst < 5 || !m_pView)
        return 0.f;
    CzefoView3& v = *m_pView;
    const int fitModel = c.m_nFitModel, type = c.m_nAnalysisType, subType = c.m_nSubType;
    const unsigned char allPeaks = c.m_bAllPeaks;
    const uint8_t allFrames = v.m_bCurveWhole;
    const int from = v.m_nCurveFirst, to = v.m_nCurveLast, selected = v.m_nSelectedTrack;
    const int allFramesBox = IsDlgButtonChecked(kAllFrames), rangeBox = IsDlgButtonChecked(kFrameRange);
    const int fitBox = IsDlgButtonChecked(kFit);
    const unsigned char fit = c.m_bFit;
    const std::string fromText = GetDlgItemText(kFromFrame), toText = GetDlgItemText(kToFrame);

    // While this flag is set DrawCurve returns at once, so the temporary settings never reach the
    // screen. It is cleared last, after all the others are restored.
    c.m_bKeepFitFraction = 1;
    c.m_nAnalysisType = 1;
    c.m_nSubType = 1;
    c.m_nFitModel = model;
    // The segment belongs to the selected trajectory: with "All peaks" on, the MSD would be
    // that of every trajectory over the segment's frames.
    c.m_bAllPeaks = 0;
    v.m_bCurveWhole = 0;
    v.m_nCurveFirst = c.m_nSegmentFirst;
    v.m_nCurveLast = c.m_nSegmentLast;
    const int first = c.m_nSegmentFirst, last = c.m_nSegmentLast;
    // Setting these edits can run their change handlers, which store the frames and copy the fit
    // box into m_bFit. That is why m_bFit is set to 1 only after them.
    SetDlgItemInt(kFromFrame, first);
    SetDlgItemInt(kToFrame, last);
    CheckDlgButton(kAllFrames, 0);
    CheckDlgButton(kFrameRange, 1);
    CheckDlgButton(kFit, 1);
    c.m_bFit = 1;
    // A segment that gives no curve (it lies after the current frame) is not fitted: its D
    // is 0, not the parameter left by an earlier fit.
    for (double& p : c.m_dParam)
        p = 0.0;
    Recompute();
    const float result = float(c.m_dParam[0]);

    // The controls come back as they were, with the curve's settings they show: the plot
    // drawn next is the one they describe.
    c.m_bFit = fit;
    CheckDlgButton(kFit, fitBox);
    CheckDlgButton(kAllFrames, allFramesBox);
    CheckDlgButton(kFrameRange, rangeBox);
    {
        // The frame members are restored below; the edits only show them again.
        const QSignalBlocker quietFrom(GetDlgItem(kFromFrame)), quietTo(GetDlgItem(kToFrame));
        SetDlgItemText(kFromFrame, fromText);
        SetDlgItemText(kToFrame, toText);
    }
    v.m_nSelectedTrack = selected;
    c.m_nFitModel = fitModel;
    v.m_bCurveWhole = allFrames;
    v.m_nCurveFirst = from;
    v.m_nCurveLast = to;
    c.m_nAnalysisType = type;
    c.m_nSubType = subType;
    c.m_bAllPeaks = allPeaks;
    c.m_bKeepFitFraction = 0;
    return result;
}

// Selects a segment of the curve and refits it. Mode 0 fits model 1 twice, first with "D 2-4" and
// then with "D1-4". Modes 10 and 100 choose the model from the segment's motion: 1 gives 21 (with
// velocity), 2 gives 3 (confined), anything else 11 (plain 4Dt). Other modes only select. Both
// flags end as they were found.
void CDialVelocity::RefitSegment(int mode)
{
    CCurve& c = *m_pCurve;
    c.SelectSegmentAt();
    const unsigned char d24 = c.m_bD24, d14 = c.m_bD14;
    if (mode == 0) {
        c.m_bD24 = 1;
        c.m_bD14 = 0;
        FitSegmentD(1);
        c.m_bD24 = d24;
        c.m_bD14 = d14;
        c.m_bD24 = 0;
        c.m_bD14 = 1;
        FitSegmentD(1);
        c.m_bD24 = d24;
        c.m_bD14 = d14;
    } else if (mode == 10 || mode == 100) {
        const int model = c.m_nSegmentMotion == 1 ? 21 : c.m_nSegmentMotion == 2 ? 3 : 11;
        FitSegmentD(model);
        c.m_bD24 = d24;
        c.m_bD14 = d14;
    }
}
