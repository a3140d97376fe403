// The project file's steps on the tool dialogs. A dialog class that is not part of the
// program yet leaves its steps empty: the project still moves the view's and the
// document's fields, and the step takes effect as soon as the class is built in.
#include "app/ProjectFileDialogs.h"

#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "platform/Dialog.h"

#include <algorithm>
#include <cmath>

#if __has_include("tracking/DialPlay2.h")
#include "tracking/DialPlay2.h"
#define QUENDIL_HAVE_PLAYBACK_DIALOG 1
#endif
#if __has_include("tracking/CDialSelect.h")
#include "tracking/CDialSelect.h"
#define QUENDIL_HAVE_DETECT_DIALOG 1
#endif
#if __has_include("analysis/CDialVelocity.h")
#include "analysis/CDialVelocity.h"
#define QUENDIL_HAVE_CURVE_DIALOG 1
#endif
#if __has_include("analysis/CDialPi.h")
#include "analysis/CDialPi.h"
#define QUENDIL_HAVE_SQUARED_DISPLACEMENT_DIALOG 1
#endif
#if __has_include("analysis/CDialPr.h")
#include "analysis/CDialPr.h"
#define QUENDIL_HAVE_TWO_COMPONENT_DIALOG 1
#endif
#if __has_include("tracking/CDialAlign.h")
#include "tracking/CDialAlign.h"
#define QUENDIL_HAVE_ALIGNMENT_DIALOG 1
#endif

namespace project_dialogs {
namespace {

// Playback dialog (template 133) ids.
constexpr int kPlayImmobilized = 1113, kPlayPeakZone = 1200, kPlayShowTrajectories = 1135, kPlayShowPsf = 1202,
              kPlayShowLabels = 1124, kPlayAutoDelete = 1131, kPlaySearchNew = 1184, kPlayThresholdSlider = 1173,
              kPlayAlex12 = 1196, kPlayAlex21 = 1125, kPlayAdaptContrast = 1128,
              kPlayViewBackground = 1107;
// Detect dialog (template 134) ids.
constexpr int kDetectThreshold = 1025, kDetectAdaptContrast = 1043;
// Alignment dialog ids beyond the nine states.
constexpr int kAlignFit = 1110, kAlignApplyTransform = 1118, kAlignViewPeaks = 1192, kAlignMergeColors = 1122,
              kAlignMultiColor = 1195, kAlignInverseColor = 1134, kAlignFixLeft = 1198, kAlignFixRight = 1201;

Dialog* Playback(CzefoView3& view)
{
#ifdef QUENDIL_HAVE_PLAYBACK_DIALOG
    return view.m_pPlaybackDlg;
#else
    (void)view;
    return nullptr;
#endif
}

Dialog* Detect(CzefoView3& view)
{
#ifdef QUENDIL_HAVE_DETECT_DIALOG
    return view.m_pDetectDlg;
#else
    (void)view;
    return nullptr;
#endif
}

Dialog* Alignment(CzefoView3& view)
{
#ifdef QUENDIL_HAVE_ALIGNMENT_DIALOG
    return view.m_pAlignmentDlg;
#else
    (void)view;
    return nullptr;
#endif
}

int Bool(int v) { return v ? 1 : 0; }

} // namespace

// ---- Playback dialog ---------------------------------------------------------------------

bool PlaybackExists(CzefoView3& view) { return Playback(view) != nullptr; }

int32_t PlaybackDelay(CzefoView3& view)
{
#ifdef QUENDIL_HAVE_PLAYBACK_DIALOG
    if (view.m_pPlaybackDlg)
        return view.m_pPlaybackDlg->m_nDelay;
#endif
    (void)view;
    return 0;
}

void SetPlaybackDelay(CzefoView3& view, int32_t ms)
{
#ifdef QUENDIL_HAVE_PLAYBACK_DIALOG
    if (view.m_pPlaybackDlg)
        view.m_pPlaybackDlg->m_nDelay = ms;
#endif
    (void)view;
    (void)ms;
}

void SetPlaybackBlockAChecks(CzefoView3& view)
{
    Dialog* dlg = Playback(view);
    CzefoDoc* doc = view.GetDocument();
    if (!dlg || !doc)
        return;
    dlg->CheckDlgButton(kPlayImmobilized, Bool(view.m_bImmobilized));
    dlg->CheckDlgButton(kPlayPeakZone, Bool(doc->m_bPeakZoneSearch));
    dlg->CheckDlgButton(kPlayShowTrajectories, Bool(doc->m_bShowTrajectories));
    dlg->CheckDlgButton(kPlayShowPsf, Bool(doc->m_bShowPsf));
    dlg->CheckDlgButton(kPlayShowLabels, Bool(doc->m_bShowLabels));
}

void SetPlaybackRegionBlock(CzefoView3& view)
{
    Dialog* dlg = Playback(view);
    CzefoDoc* doc = view.GetDocument();
    if (!dlg || !doc)
        return;
    dlg->CheckDlgButton(kPlayAutoDelete, Bool(doc->m_bAutoDelete));
    dlg->CheckDlgButton(kPlaySearchNew, Bool(view.m_bSearchNew));
    dlg->SetSliderPos(kPlayThresholdSlider, view.m_nThresholdSlider);
#ifdef QUENDIL_HAVE_PLAYBACK_DIALOG
    view.m_pPlaybackDlg->OnFixThreshold();
#endif
}

void SetPlaybackAlexChecks(CzefoView3& view)
{
    Dialog* dlg = Playback(view);
    CzefoDoc* doc = view.GetDocument();
    if (!dlg || !doc)
        return;
    dlg->CheckDlgButton(kPlayAlex12, doc->m_bAlex && doc->m_bAlexOrder12 ? 1 : 0);
    dlg->CheckDlgButton(kPlayAlex21, doc->m_bAlex && !doc->m_bAlexOrder12 ? 1 : 0);
    dlg->CheckDlgButton(kPlayAdaptContrast, Bool(doc->m_bAdaptContrast));
}

void PlaybackUpdateControls(CzefoView3& view)
{
#ifdef QUENDIL_HAVE_PLAYBACK_DIALOG
    if (view.m_pPlaybackDlg)
        view.m_pPlaybackDlg->UpdateControls();
#endif
    (void)view;
}

void PlaybackShowFrameNumber(CzefoView3& view, int frame)
{
#ifdef QUENDIL_HAVE_PLAYBACK_DIALOG
    if (view.m_pPlaybackDlg)
        view.m_pPlaybackDlg->ShowFrameNumber(frame, 1);
#endif
    (void)view;
    (void)frame;
}

void CheckPlaybackViewBackground(CzefoView3& view)
{
    if (Dialog* dlg = Playback(view))
        dlg->CheckDlgButton(kPlayViewBackground, 1);
}

std::vector<QWidget*> ExportHiddenWindows(CzefoView3& view)
{
    // A tool whose dialog class is not in the program yet has a placeholder window in the
    // view's slots: Playback 0, Curve 2, P(R2,tlag) 3, Two Component 4, Alignment 5.
    QWidget* windows[5] = {view.m_pPendingDialog[0], view.m_pPendingDialog[2], view.m_pPendingDialog[3],
                           view.m_pPendingDialog[4], view.m_pPendingDialog[5]};
    if (Dialog* playback = Playback(view))
        windows[0] = playback;
#ifdef QUENDIL_HAVE_CURVE_DIALOG
    if (view.m_pCurveDlg)
        windows[1] = view.m_pCurveDlg;
#endif
#ifdef QUENDIL_HAVE_SQUARED_DISPLACEMENT_DIALOG
    if (view.m_pSquaredDisplacementDlg)
        windows[2] = view.m_pSquaredDisplacementDlg;
#endif
#ifdef QUENDIL_HAVE_TWO_COMPONENT_DIALOG
    if (view.m_pTwoComponentDlg)
        windows[3] = view.m_pTwoComponentDlg;
#endif
    if (Dialog* alignment = Alignment(view))
        windows[4] = alignment;
    std::vector<QWidget*> shown;
    for (QWidget* w : windows) {
        if (w)
            shown.push_back(w);
    }
    return shown;
}

// ---- Detect dialog -----------------------------------------------------------------------

void EnsureDetectDialog(CzefoView3& view)
{
#ifdef QUENDIL_HAVE_DETECT_DIALOG
    if (!view.m_pDetectDlg) {
        view.m_pDetectDlg = new CDialSelect(&view);
        view.m_pDetectDlg->Create(nullptr);
    }
#endif
    (void)view;
}

uint8_t DetectLiveFilter(CzefoView3& view)
{
#ifdef QUENDIL_HAVE_DETECT_DIALOG
    if (view.m_pDetectDlg)
        return view.m_pDetectDlg->m_bLiveFilter;
#endif
    (void)view;
    return 0;
}

int32_t DetectAdaptContrastRegion(CzefoView3& view)
{
    Dialog* dlg = Detect(view);
    return dlg ? dlg->IsDlgButtonChecked(kDetectAdaptContrast) : 0;
}

void ApplyDetectState(CzefoView3& view, uint8_t liveFilter, float fraction, int32_t adaptContrastRegion)
{
#ifdef QUENDIL_HAVE_DETECT_DIALOG
    if (CDialSelect* dlg = view.m_pDetectDlg) {
        dlg->m_bLiveFilter = liveFilter;
        const double pos = std::isfinite(fraction) ? std::trunc(100.0 * fraction) : 0.0;
        dlg->SetSliderPos(kDetectThreshold, int(std::clamp(pos, 0.0, 100.0)));
        dlg->CheckDlgButton(kDetectAdaptContrast, Bool(adaptContrastRegion));
        dlg->OnAdaptContrastRegion();
    }
#endif
    (void)view;
    (void)liveFilter;
    (void)fraction;
    (void)adaptContrastRegion;
}

// ---- Alignment dialog --------------------------------------------------------------------

void AlignmentChecks(CzefoView3& view, int32_t states[9])
{
    Dialog* dlg = Alignment(view);
    for (int i = 0; i < 9; ++i)
        states[i] = dlg ? dlg->IsDlgButtonChecked(kAlignCheckIds[i]) : kAlignCheckDefaults[i];
}

void SetAlignmentChecks(CzefoView3& view, const int32_t states[9])
{
    if (Dialog* dlg = Alignment(view)) {
        for (int i = 0; i < 9; ++i)
            dlg->CheckDlgButton(kAlignCheckIds[i], Bool(states[i]));
    }
}

void LockAlignmentForTransform(CzefoView3& view)
{
    Dialog* dlg = Alignment(view);
    if (!dlg)
        return;
    for (int i = 1; i < 9; ++i)   // the layout radios and the model boxes, not "No Align"
        dlg->EnableDlgItem(kAlignCheckIds[i], false);
    dlg->EnableDlgItem(kAlignFit, false);
    dlg->CheckDlgButton(kAlignApplyTransform, 1);
}

void SetAlignmentDisplayChecks(CzefoView3& view)
{
    Dialog* dlg = Alignment(view);
    CzefoDoc* doc = view.GetDocument();
    if (!dlg || !doc)
        return;
    dlg->CheckDlgButton(kAlignInverseColor, Bool(doc->m_bInverseColor));
    dlg->CheckDlgButton(kAlignMultiColor, Bool(doc->m_bMultiColor));
    dlg->CheckDlgButton(kAlignMergeColors, Bool(doc->m_bMergeColors));
    dlg->CheckDlgButton(kAlignFixLeft, Bool(doc->m_bFixLeft));
    dlg->CheckDlgButton(kAlignFixRight, Bool(doc->m_bFixRight));
    dlg->CheckDlgButton(kAlignViewPeaks, Bool(view.m_bViewPeaks));
}

void ReapplyTransform(CzefoView3& view)
{
#ifdef QUENDIL_HAVE_ALIGNMENT_DIALOG
    if (CDialAlign* dlg = view.m_pAlignmentDlg) {
        if (dlg->IsDlgButtonChecked(kAlignApplyTransform))
            dlg->OnApplyTransform();
    }
#endif
    (void)view;
}

} // namespace project_dialogs
