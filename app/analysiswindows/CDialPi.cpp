/*
 * Runs the dialog for the distribution of squared displacements at one time lag. Each control
 * handler first stores its setting in the dialog, the curve or the view, then has the view
 * recompute, and the handlers that affect the fit finally copy the curve's parameters into the
 * result edits. The curve object is both the plot window and the place where model, lag and fit
 * results are shared with the view. Played frames and showing the dialog again go through the same
 * recomputation by way of the refresh object.
 */
#include "app/analysiswindows/CDialPi.h"

#include "app/analysiswindows/CCurve.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/analysiswindows/FollowPlayedFrames.h"
#include "platform/Services.h"

#include <cstdio>
#include <cstdlib>

// The controls of template 152.
using namespace sqdisp;

// Signs, exponents and commas are refused, so "-2" and "1e3" fail. The arrangement is not checked:
// "1.2.3" passes and atof reads it as 1.2.
bool IsPlainNumberText(const std::string& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == ' '))
            return false;
    return true;
}

// Three decimals with an exponent: 0.01234 becomes "1.234e-02".
std::string FormatResult(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%1.3e", value);
    return text;
}

namespace {

int FrameCount(CzefoView3* view)
{
    CzefoDoc* doc = view ? view->GetDocument() : nullptr;
    return doc ? doc->m_nFrameCount : 0;
}

} // namespace

CDialPi::CDialPi(CzefoView3* view) : Dialog(IDD_SQUARED_DISP_DIALOG, nullptr), m_pView(view)
{
    // The point count passed on is 200 per frame, so 10 frames give 2000; without a view or
    // document it is 0.
    m_pCurve = new CCurve(nullptr, this, nullptr, FrameCount(view) * 200);
    m_pCurve->m_nAnalysisType = 0;
    m_pCurve->m_nFitModel = 101;
    if (m_pView) {
        // The frame loop refreshes the visible dialog after every frame, on the
        // user-interface thread.
        m_pFollow = new PlayedFrameRefresh(this, m_pView, [this] { m_pView->ComputeSquaredDisplacementCdf(); });
        FollowPlayedFrames(m_pView->m_frameLoopHooks, m_pFollow);
    }
}

CDialPi::~CDialPi()
{
    // Once Create has made the curve a child of this dialog, Qt deletes it with the dialog. Only a
    // curve with another parent or none is deleted here, which avoids a double delete.
    if (m_pCurve && m_pCurve->parent() != this)
        delete m_pCurve;   // never made a window of this dialog
}

bool CDialPi::OnInitDialog()
{
    SetDlgItemText(kModel, m_strModel);
    OnClicked(kClose, [this] { OnClose(); });
    OnClicked(kPrint, [this] { OnPrintCurve(); });
    OnClicked(kAllPeaks, [this] { OnAllPeaksCheck(); });
    OnClicked(kFit, [this] { OnFitComponents(); });
    OnSelChange(kModel, [this] { OnModelSelect(); });
    OnEditChange(kTlag, [this] { OnTlagChange(); });
    // Comes after the handlers are connected, because the lag text written in there has to reach
    // OnTlagChange to start the first computation.
    CreateCurveWindow();
    return true;
}

bool CDialPi::CreateCurveWindow()
{
    m_bCurveCreated = 1;
    if (!m_pCurve->Create("", QRect(0, 0, 1, 1), this, kCurveWindow)) {
        Trace("Warning: Failed to create curve window: GetLastError returns 0x%8.8X\n", 0u);
        m_bCurveCreated = 0;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%1.1f", 1.0);
    SetDlgItemText(kTlag, text);
    return m_bCurveCreated != 0;
}

void CDialPi::OnAllPeaksCheck()
{
    m_nAllPeaks = IsDlgButtonChecked(kAllPeaks) ? 1 : 0;
    if (m_pView)
        m_pView->ComputeSquaredDisplacementCdf();
}

void CDialPi::OnModelSelect()
{
    // List entries 0, 1 and 2 select the fits with one, two and three populations. No selection
    // keeps the current model.
    switch (GetComboSel(kModel)) {
    case 0: m_pCurve->m_nFitModel = 101; break;
    case 1: m_pCurve->m_nFitModel = 102; break;
    case 2: m_pCurve->m_nFitModel = 113; break;
    default: break;
    }
    m_strModel = GetComboText(kModel);
    if (m_pView)
        m_pView->ComputeSquaredDisplacementCdf();
    ShowComponentResults();
}

void CDialPi::OnFitComponents()
{
    // The flag is set before the view computes and the results are read afterwards, so the edits
    // match the new state.
    m_pCurve->m_bFit = IsDlgButtonChecked(kFit) ? 1 : 0;
    if (m_pView)
        m_pView->ComputeSquaredDisplacementCdf();
    ShowComponentResults();
}

void CDialPi::OnTlagChange()
{
    const std::string text = GetDlgItemText(kTlag);
    // Text that is not a plain number gives lag 1.0, while an empty edit counts as valid and gives
    // 0.
    float lag = 1.0f;
    if (IsPlainNumberText(text))
        lag = static_cast<float>(std::atof(text.c_str()));
    m_pCurve->m_fStartValue = lag;
    if (m_pView)
        m_pView->m_fTlag = lag;
    // The replacement text triggers this handler again, and that nested call computes and shows
    // the results. Returning here avoids doing the work twice.
    if (!IsPlainNumberText(text)) {
        SetDlgItemText(kTlag, "1.0");   // handled again, now valid
        return;
    }
    if (m_pView)
        m_pView->ComputeSquaredDisplacementCdf();
    ShowComponentResults();
}

void CDialPi::ShowComponentResults()
{
    const CCurve& c = *m_pCurve;
    const std::string blank = "   ";
    // Only the values of the fit drawn over the distribution now plotted: none while "Fit"
    // is off or no displacement is plotted; where the displacements are too few to be
    // fitted, the Chi2 box says so.
    if (!c.m_bFit || !c.m_bFitCurrent) {
        for (int id : {kChi2, kR0, kR1, kR2, kR3, kAlpha, kAlpha2})
            SetDlgItemText(id, blank);
        // Separates a fit that was not possible, with more than one point plotted, from an empty
        // plot, where all the edits stay blank.
        if (c.m_bFit && c.m_nPoints > 1)
            SetDlgItemText(kChi2, kNotFitted);
        return;
    }
    const double* p = c.m_dParam;
    switch (c.m_nFitModel) {
    case 101:
        SetDlgItemText(kChi2, FormatResult(c.m_dChi2));
        // The parameters are squared for display, so their sign does not matter: -0.5 shows as
        // 2.500e-01.
        SetDlgItemText(kR0, FormatResult(p[0] * p[0]));
        for (int id : {kR1, kR2, kR3, kAlpha, kAlpha2})
            SetDlgItemText(id, blank);
        break;
    case 102:
        SetDlgItemText(kChi2, FormatResult(c.m_dChi2));
        SetDlgItemText(kR0, blank);
        SetDlgItemText(kR1, FormatResult(p[0] * p[0]));
        SetDlgItemText(kR2, FormatResult(p[1] * p[1]));
        SetDlgItemText(kR3, blank);
        // The meaning of an index depends on the model: p[2] is the fraction here but the third
        // size in model 113, where the fractions are p[3] and p[4].
        SetDlgItemText(kAlpha, FormatResult(p[2] * p[2]));
        SetDlgItemText(kAlpha2, blank);
        break;
    case 113:
        SetDlgItemText(kChi2, FormatResult(c.m_dChi2));
        SetDlgItemText(kR0, blank);
        SetDlgItemText(kR1, FormatResult(p[0] * p[0]));
        SetDlgItemText(kR2, FormatResult(p[1] * p[1]));
        SetDlgItemText(kR3, FormatResult(p[2] * p[2]));
        SetDlgItemText(kAlpha, FormatResult(p[3] * p[3]));
        SetDlgItemText(kAlpha2, FormatResult(p[4] * p[4]));
        break;
    default:
        break;
    }
}

void CDialPi::OnPrintCurve() { m_pCurve->Print(); }

void CDialPi::OnClose()
{
    // Kept so that OnInitDialog can put the same model text back into the list. Hiding leaves the
    // curve and its settings alive.
    m_strModel = GetComboText(kModel);
    hide();
}

void CDialPi::resizeEvent(QResizeEvent* event)
{
    Dialog::resizeEvent(event);
    OnSize();
}

void CDialPi::showEvent(QShowEvent* event)
{
    Dialog::showEvent(event);
    // Shown again by any command: the distribution of the store and the frame now.
    if (m_pFollow)
        m_pFollow->Shown(event, [this] { m_pView->ComputeSquaredDisplacementCdf(); });
}
