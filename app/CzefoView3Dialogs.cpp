// The image view's openers of the tool dialogs: each dialog is created on first
// use with the desktop as parent and afterwards only shown again.
#include "app/CzefoView3.h"

#include "app/analysiswindows/CDialVelocity.h"
#include "app/analysiswindows/CDialEdit.h"
#include "app/analysiswindows/CDialPi.h"
#include "app/analysiswindows/CDialPr.h"
#include "app/CzefoDoc.h"
#include "app/trackingwindows/CDialAlign.h"
#include "app/trackingwindows/CDialEdit3.h"
#include "app/trackingwindows/CDialSelect.h"
#include "app/trackingwindows/DialPlay2.h"


void CzefoView3::OpenPlaybackDialog()
{
    CzefoDoc* doc = GetDocument();
    if (doc && doc->m_bDropped) {
        // A file dropped on the frame is read as the project of this stack, without
        // the stack-name check; the reader clears the flag.
        ReadProjectFile(doc->m_szDroppedPath, 0);
        return;
    }
    if (!m_pPlaybackDlg) {
        m_pPlaybackDlg = new DialPlay2(this);
        m_pPlaybackDlg->Create(nullptr);
        m_pPlaybackDlg->UpdateControls();
        m_nPlaybackFrames = doc ? doc->m_nFrameCount : 0;
        m_pPlaybackDlg->SetupFrameSliders(0, m_nPlaybackFrames - 1);
    }
    m_pPlaybackDlg->ShowRestored();
    BuildGaussianKernel(3);
}

void CzefoView3::OpenDetectDialog()
{
    if (!m_pDetectDlg) {
        m_pDetectDlg = new CDialSelect(this);
        m_pDetectDlg->Create(nullptr);
        ConnectRegionTools(m_pDetectDlg);
        m_pDetectDlg->SetDlgItemText(detect::kIntensityUnit, "1.0");
        m_fIntensityUnit = 1.0f;
    }
    m_pDetectDlg->ShowRestored();
}

namespace {
// The Curve dialog with its window, its curve holding frame count x 200 points.
CDialVelocity* MakeCurveDialog(CzefoView3* view)
{
    CzefoDoc* doc = view->GetDocument();
    auto* dialog = new CDialVelocity(view, (doc ? doc->m_nFrameCount : 0) * 200);
    dialog->Create(nullptr);
    return dialog;
}
} // namespace

void CzefoView3::OpenCurveDialog()
{
    const bool shownBefore = m_pCurveDlg != nullptr;
    if (!m_pCurveDlg) {
        m_pCurveDlg = MakeCurveDialog(this);
        m_pCurveDlg->InitCurveControls();
        m_pCurveDlg->m_fnShowDiffusionDialog = [this] { ShowDiffusionDialog(); };
    }
    const bool visible = m_pCurveDlg->isVisible();
    m_pCurveDlg->ShowRestored();
    // A hidden dialog shows what the store holds now as it is shown; one on screen is
    // brought up to date here.
    if (shownBefore && visible)
        m_pCurveDlg->ShowCurrentResult();
}

void CzefoView3::ShowCurveDialog()
{
    // Nothing calls this second way: no control initialisation, a plain show.
    const bool shownBefore = m_pCurveDlg != nullptr;
    if (!m_pCurveDlg)
        m_pCurveDlg = MakeCurveDialog(this);
    else
        m_pCurveDlg->activateWindow();
    const bool visible = m_pCurveDlg->isVisible();
    m_pCurveDlg->show();
    if (shownBefore && visible)
        m_pCurveDlg->ShowCurrentResult();
}

void CzefoView3::OpenSquaredDisplacementDialog()
{
    const bool created = !m_pSquaredDisplacementDlg;
    if (created) {
        m_pSquaredDisplacementDlg = new CDialPi(this);
        m_pSquaredDisplacementDlg->Create(nullptr);
    }
    const bool visible = m_pSquaredDisplacementDlg->isVisible();
    m_pSquaredDisplacementDlg->ShowRestored();
    // A hidden dialog computes as it is shown again.
    if (created || visible)
        ComputeSquaredDisplacementCdf();
}

void CzefoView3::OpenTwoComponentDialog()
{
    if (!m_pTwoComponentDlg) {
        m_pTwoComponentDlg = new CDialPr(this);
        m_pTwoComponentDlg->Create(nullptr);
    }
    const bool visible = m_pTwoComponentDlg->isVisible();
    m_pTwoComponentDlg->ShowRestored();
    // Plots made before are made again from what the store holds now (a hidden dialog makes
    // them as it is shown again).
    if (visible)
        m_pTwoComponentDlg->RefreshHeldResult();
}

void CzefoView3::OpenAlignmentDialog()
{
    // Created only; OnAlignment shows it.
    if (!m_pAlignmentDlg) {
        m_pAlignmentDlg = new CDialAlign(this);
        m_pAlignmentDlg->Create(nullptr);
        m_pAlignmentDlg->CheckDlgButton(align::kNoAlign, 1);
    }
}

void CzefoView3::OnAlignment()
{
    OpenAlignmentDialog();
    m_pAlignmentDlg->ShowRestored();
}

void CzefoView3::OnDriftCorrection()
{
    if (!m_pDriftDlg) {
        m_pDriftDlg = new CDialEdit3(this);
        m_pDriftDlg->Create(nullptr);
    }
    m_pDriftDlg->ShowRestored();
}
