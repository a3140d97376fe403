/*
 * Manages five plots over a range of time lags, three for population sizes and two for fractions,
 * of which one is viewed at a time. The view fills the plots when asked by "Create", "All Peaks"
 * or a refresh; the lag edits and the component list only store settings for that. Changing a
 * model or the viewed plot leads through PaintLagCurves to OnFitLagCurves, which sets the fit flag
 * of all five plots, fits them when "Fit" is checked, draws the viewed one and shows its results.
 * Deleting a point uses the same refit path.
 */
#include "app/analysiswindows/CDialPr.h"

#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialPi.h"
#include "analysis/TwoComponent.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/analysiswindows/FollowPlayedFrames.h"
#include "platform/Services.h"

#include <QApplication>
#include <QCursor>

#include <cmath>
#include <cstdio>
#include <cstdlib>

// The controls of template 154.
using namespace twocomp;

namespace {

// Fit model of each entry of the three model lists.
constexpr int kLagModels[5] = {11, 1, 21, 2, 3};

// Text form for the lag edits, one digit after the point: 2 becomes "2.0".
std::string OneDecimal(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%1.1f", v);
    return text;
}

} // namespace

CDialPr::CDialPr(CzefoView3* view) : Dialog(IDD_TWO_COMPONENT_DIALOG, nullptr), m_pView(view)
{
    CzefoDoc* doc = view ? view->GetDocument() : nullptr;
    const int points = (doc ? doc->m_nFrameCount : 0) * 200;
    // The three size plots start with model 11; the two fraction plots have model 4, a constant,
    // which the model lists never change.
    const int models[5] = {11, 11, 11, 4, 4};
    for (int k = 0; k < 5; ++k) {
        CCurve* c = new CCurve(nullptr, nullptr, this, points);
        c->m_nFitModel = models[k];
        c->m_nAnalysisType = analysis::kCurveLagFirst + k;
        // A fraction plot's constant is the mean of its own points (Alpha's is the Fraction).
        c->m_fnModel4Constant = [c] { return static_cast<double>(analysis::MeanLagFraction(*c)); };
        // These callbacks hold the plain dialog pointer, so a plot must not call them once the
        // dialog is gone.
        c->m_fnPaintOwner = [this] { PaintLagCurves(); };
        c->m_fnDeletePoint = [this](int index) { DeletePoint(index); };
        m_pLagCurve[k] = c;
    }
    if (m_pView) {
        // Once it holds plots, the visible dialog follows the frame loop, the editing commands
        // and the selection, on the user-interface thread.
        m_pFollow = new PlayedFrameRefresh(this, m_pView, [this] { RefreshHeldResult(); });
        FollowPlayedFrames(m_pView->m_frameLoopHooks, m_pFollow);
    }
}

CDialPr::~CDialPr()
{
    // Plots that Create made children of this dialog are deleted by Qt. Only those with another
    // parent or none are deleted here, so that none is deleted twice.
    for (CCurve* c : m_pLagCurve)
        if (c && c->parent() != this)
            delete c;   // never made a window of this dialog
}

bool CDialPr::OnInitDialog()
{
    SetDlgItemText(kComponents, m_strComponents);
    SetDlgItemText(kModelR1, m_strModelR1);
    SetDlgItemText(kModelR2, m_strModelR2);
    SetDlgItemText(kModelR3, m_strModelR3);
    SetDlgItemText(kView, m_strView);
    OnClicked(kClose, [this] { OnClose(); });
    OnClicked(kPrint, [this] { OnPrintCurve(); });
    OnClicked(kAllPeaks, [this] { OnAllPeaksCheck(); });
    OnClicked(kFit, [this] { OnFitLagCurves(); });
    OnClicked(kCreate, [this] { OnCreateLagCurves(); });
    for (int id : {kModelR1, kModelR2, kModelR3})
        OnSelChange(id, [this] { OnLagModelSelect(); });
    OnSelChange(kView, [this] { OnViewSelect(); });
    OnSelChange(kComponents, [this] { OnComponentsSelect(); });
    OnEditChange(kLagMin, [this] { OnLagMinChange(); });
    OnEditChange(kLagMax, [this] { OnLagMaxChange(); });
    OnEditChange(kLagStep, [this] { OnLagStepChange(); });
    // Called last, so that the lag edits already have their handlers when their first texts are
    // written.
    CreateLagCurveWindows();
    return true;
}

bool CDialPr::CreateLagCurveWindows()
{
    m_bCurveCreated = 1;
    for (CCurve* c : m_pLagCurve) {
        // All five windows share one control id, so they are told apart by their place in
        // m_pLagCurve, not by id. One failure clears the result but the remaining windows are
        // still created.
        if (!c->Create("", QRect(0, 0, 1, 1), this, kCurveWindow)) {
            Trace("Warning: Failed to create curve window: GetLastError returns 0x%8.8X\n", 0u);
            m_bCurveCreated = 0;
        }
    }
    SetDlgItemText(kLagStep, OneDecimal(m_dLagStep));
    SetDlgItemText(kLagMin, OneDecimal(m_dLagMin));
    SetDlgItemText(kLagMax, OneDecimal(m_dLagMax));
    return m_bCurveCreated != 0;
}

CCurve* CDialPr::ViewedCurve() const
{
    // Turns the 1-based view number into an array index: 4 gives index 3, the first fraction plot.
    // A number outside 1 to 5 falls back to the first plot, so the result is a valid index in
    // every case.
    const int k = m_nViewedCurve >= 1 && m_nViewedCurve <= 5 ? m_nViewedCurve - 1 : 0;
    return m_pLagCurve[k];
}

void CDialPr::OnAllPeaksCheck()
{
    m_nAllPeaks = IsDlgButtonChecked(kAllPeaks) ? 1 : 0;
    if (m_pView)
        m_pView->ComputeSquaredDisplacementDistribution();
}

void CDialPr::OnCreateLagCurves()
{
    // Qt keeps override cursors on a stack, so this call needs exactly one matching restore below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_pView)
        m_pView->ComputeSquaredDisplacementDistribution();
    QApplication::restoreOverrideCursor();
    // Unchecks the control after the work, so that it acts as a push button and can be used again.
    CheckDlgButton(kCreate, 0);
}

void CDialPr::OnComponentsSelect()
{
    const int sel = GetComboSel(kComponents);
    // Keeps exactly one of the two flags set. No selection leaves both as they were, and the plots
    // are not recomputed here.
    if (sel == 0) {
        m_bTwoComponents = 1;
        m_bThreeComponents = 0;
    } else if (sel == 1) {
        m_bThreeComponents = 1;
        m_bTwoComponents = 0;
    }
    m_strComponents = GetComboText(kComponents);
}

void CDialPr::OnLagModelSelect()
{
    const int lists[3] = {kModelR1, kModelR2, kModelR3};
    for (int k = 0; k < 3; ++k) {
        const int sel = GetComboSel(lists[k]);
        // Entry 2 selects model 21, for example. A list without a selection leaves its plot's
        // model unchanged, which matters because one handler reads all three lists whichever of
        // them changed.
        if (sel >= 0 && sel < 5)
            m_pLagCurve[k]->m_nFitModel = kLagModels[sel];
    }
    m_strModelR1 = GetComboText(kModelR1);
    m_strModelR2 = GetComboText(kModelR2);
    m_strModelR3 = GetComboText(kModelR3);
    // OnFitLagCurves gives all five plots the same fit flag, so the first one stands for all.
    if (m_pLagCurve[0]->m_bFit && m_pView) {
        for (CCurve* c : m_pLagCurve)
            c->Fit(m_fFitMaxExtent2, m_fFitMaxY);
        ViewedCurve()->Draw();
    }
    PaintLagCurves();
}

void CDialPr::OnViewSelect()
{
    const int sel = GetComboSel(kView);
    if (sel >= 0 && sel < 5)
        m_nViewedCurve = sel + 1;
    m_strView = GetComboText(kView);
    // Besides drawing the newly chosen plot, this refreshes the result edits, which show the
    // values of the viewed plot only.
    PaintLagCurves();
}

// Shared by the three lag edits. "2.5" is stored as it is, "-1" is refused and replaced by the
// fallback, and empty text counts as a number and stores 0. The fallback text must be the written
// form of the fallback value, because writing it into the edit runs the handler again and stores
// what it reads.
void CDialPr::OnLagEdit(int id, double& value, double fallback, const char* fallbackText)
{
    const std::string text = GetDlgItemText(id);
    if (IsPlainNumberText(text)) {
        value = std::atof(text.c_str());
        return;
    }
    value = fallback;
    SetDlgItemText(id, fallbackText);
}

void CDialPr::OnLagMinChange() { OnLagEdit(kLagMin, m_dLagMin, 0.0, "0.0"); }
void CDialPr::OnLagMaxChange() { OnLagEdit(kLagMax, m_dLagMax, 1.0, "1.0"); }
void CDialPr::OnLagStepChange() { OnLagEdit(kLagStep, m_dLagStep, 1.0, "1.0"); }

void CDialPr::PaintLagCurves()
{
    // Shows the plot before the fits are made; OnFitLagCurves draws it again with their outcome.
    ViewedCurve()->Draw();
    OnFitLagCurves();
}

void CDialPr::OnFitLagCurves()
{
    // The same index is marked invalid in all five plots, so that they go on using the same set of
    // points. The capacity test guards each array, and the marks stay after DeletePoint has reset
    // the index.
    if (m_nDeletedPoint >= 0)
        for (CCurve* c : m_pLagCurve)
            if (m_nDeletedPoint < c->GetCapacity())
                c->m_pValid[m_nDeletedPoint] = 0;

    // Updated on every pass, even with "Fit" off, and always from the first fraction plot.
    m_fMeanFraction = analysis::MeanLagFraction(*m_pLagCurve[analysis::kLagAlpha]);

    const bool fit = IsDlgButtonChecked(kFit) != 0;
    for (CCurve* c : m_pLagCurve) {
        // The flag is written even when no fit follows, so that unchecking "Fit" turns it off in
        // all the plots, not just the viewed one.
        c->m_bFit = fit ? 1 : 0;
        if (fit && m_pView)
            c->Fit(m_fFitMaxExtent2, m_fFitMaxY);
    }
    ViewedCurve()->Draw();
    ShowLagFitResults();
}

void CDialPr::ShowLagFitResults()
{
    const CCurve& c = *ViewedCurve();
    // With the fit off the edits are left untouched; blanking them is the job of
    // ClearLagFitResults.
    if (!c.m_bFit)
        return;
    const double* p = c.m_dParam;
    const std::string blank = "   ";
    if (!c.m_bFitCurrent) {
        // No fit was made of these points (too few of them, or no fitted lag for a constant):
        // no value of an earlier fit stays beside them.
        for (int id : {kChi2, kD, kV, kL2, kE})
            SetDlgItemText(id, blank);
        // The mean does not come from the fit's parameters, so it can be shown even where no fit
        // was made.
        if (c.m_nFitModel == 4)
            SetDlgItemText(kFraction, FormatResult(m_fMeanFraction));
        return;
    }
    SetDlgItemText(kChi2, FormatResult(c.m_dChi2));
    auto show = [&](const std::string& d, const std::string& v, const std::string& l2,
                    const std::string& e) {
        SetDlgItemText(kD, d);
        SetDlgItemText(kV, v);
        SetDlgItemText(kL2, l2);
        SetDlgItemText(kE, e);
    };
    // The models keep their parameters in different orders and forms. Model 11 stores the root of
    // D and model 1 stores D itself, so p[0] = 0.2 shows as 4.000e-02 for the first and 2.000e-01
    // for the second.
    switch (c.m_nFitModel) {
    case 11: show(FormatResult(p[0] * p[0]), blank, blank, blank); break;
    case 1: show(FormatResult(p[0]), blank, blank, FormatResult(p[1])); break;
    // Here D comes from p[1] and V from p[0]: the values -0.3 and 0.2 show V as 3.000e-01 and D as
    // 4.000e-02. Model 2 instead holds the square of V, hence its root.
    case 21: show(FormatResult(p[1] * p[1]), FormatResult(std::fabs(p[0])), blank, blank); break;
    case 2: show(FormatResult(p[1]), FormatResult(std::sqrt(p[0])), blank, FormatResult(p[2])); break;
    case 3:
        // A plateau reached within half the first lag leaves D undetermined by the points, an
        // L held at the fit's bound leaves L undetermined.
        show(c.m_bFitDUndetermined ? "not determined" : FormatResult(p[1] * p[1]), blank,
             c.m_bFitLUndetermined ? "not determined" : FormatResult(std::fabs(p[0])), blank);
        break;
    case 4:
        show(blank, blank, blank, blank);
        // Both fraction plots use model 4, and the value shown is the mean of the first one
        // whichever is viewed.
        SetDlgItemText(kFraction, FormatResult(m_fMeanFraction));
        break;
    default: break;
    }
}

void CDialPr::ClearLagFitResults()
{
    // Includes kFraction, which the size models in ShowLagFitResults leave alone.
    for (int id : {kChi2, kD, kV, kL2, kE, kFraction})
        SetDlgItemText(id, "   ");
}

void CDialPr::DeletePoint(int index)
{
    // The plot window's "Delete Point": refit without that point.
    m_nDeletedPoint = index;
    OnFitLagCurves();
    m_nDeletedPoint = -1;
}

void CDialPr::OnClose()
{
    // The model texts and lag values need no saving here, because their own handlers store them at
    // each change.
    m_strComponents = GetComboText(kComponents);
    m_strView = GetComboText(kView);
    hide();
}

void CDialPr::resizeEvent(QResizeEvent* event)
{
    Dialog::resizeEvent(event);
    OnSize();
}

void CDialPr::RefreshHeldResult()
{
    // Before the first computation nothing is held, so showing the dialog or playing frames does
    // not start this costly work unasked.
    if (m_bHoldsResult && m_pView)
        m_pView->ComputeSquaredDisplacementDistribution();
}

void CDialPr::showEvent(QShowEvent* event)
{
    Dialog::showEvent(event);
    // Shown again by any command: plots made before are made again from the store now.
    if (m_pFollow)
        m_pFollow->Shown(event, [this] { RefreshHeldResult(); });
}
