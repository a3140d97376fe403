// The project file's steps on the tool dialogs; each does nothing while its dialog has not
// been made.
#include "app/ProjectFileDialogs.h"

#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/analysiswindows/CDialVelocity.h"
#include "platform/Dialog.h"
#include "app/trackingwindows/CDialAlign.h"
#include "app/trackingwindows/CDialSelect.h"
#include "app/trackingwindows/DialPlay2.h"

#include <algorithm>
#include <cmath>

#include "app/analysiswindows/CDialPi.h"
#include "app/analysiswindows/CDialPr.h"

namespace project_dialogs {
namespace {

// Widens the typed dialog pointer to the shared Dialog base, which is enough for the plain control
// calls; a dialog that does not exist stays null, so callers test the result.
Dialog* Playback(CzefoView3& view) { return view.m_pPlaybackDlg; }
Dialog* Detect(CzefoView3& view) { return view.m_pDetectDlg; }
Dialog* Alignment(CzefoView3& view) { return view.m_pAlignmentDlg; }

// Flattens any nonzero flag to 1, so a stored 2 or -1 ticks a box like 1 does and no other value
// reaches CheckDlgButton.
int Bool(int v) { return v ? 1 : 0; }

} // namespace

// ---- Playback dialog ---------------------------------------------------------------------

bool PlaybackExists(CzefoView3& view) { return Playback(view) != nullptr; }

// A result of 0 can mean a delay of 0 or no dialog; PlaybackExists tells the two apart.
int32_t PlaybackDelay(CzefoView3& view)
{
    if (view.m_pPlaybackDlg)
        return view.m_pPlaybackDlg->m_nDelay;
    return 0;
}

void SetPlaybackDelay(CzefoView3& view, int32_t ms)
{
    if (view.m_pPlaybackDlg)
        view.m_pPlaybackDlg->SetDelay(ms);
}

void SetPlaybackBlockAChecks(CzefoView3& view)
{
    Dialog* dlg = Playback(view);
    CzefoDoc* doc = view.GetDocument();
    // Both are needed, because the states come partly from the view and partly from the document.
    if (!dlg || !doc)
        return;
    dlg->CheckDlgButton(play::kImmobilized, Bool(view.m_bImmobilized));
    dlg->CheckDlgButton(play::kPeakZone, Bool(doc->m_bPeakZoneSearch));
    dlg->CheckDlgButton(play::kShowTrajectories, Bool(doc->m_bShowTrajectories));
    dlg->CheckDlgButton(play::kShowPsf, Bool(doc->m_bShowPsf));
    dlg->CheckDlgButton(play::kShowLabels, Bool(doc->m_bShowLabels));
}

void SetPlaybackRegionBlock(CzefoView3& view)
{
    Dialog* dlg = Playback(view);
    CzefoDoc* doc = view.GetDocument();
    if (!dlg || !doc)
        return;
    dlg->CheckDlgButton(play::kAutoDelete, Bool(doc->m_bAutoDelete));
    dlg->CheckDlgButton(play::kSearchNew, Bool(view.m_bSearchNew));
    dlg->SetSliderPos(play::kThresholdSlider, view.m_nThresholdSlider);
    // Comes last, so the slider already stands at the view's threshold when the handler runs. It
    // is called through the typed pointer, which the check on dlg above has already shown to be
    // non-null.
    view.m_pPlaybackDlg->OnFixThreshold();
}

void SetPlaybackAlexChecks(CzefoView3& view)
{
    Dialog* dlg = Playback(view);
    CzefoDoc* doc = view.GetDocument();
    if (!dlg || !doc)
        return;
    // Two document flags drive two boxes, so at most one is ticked: with m_bAlex off both are
    // clear, with it on m_bAlexOrder12 picks 1-2 when set and 2-1 when clear.
    dlg->CheckDlgButton(play::kAlex12, doc->m_bAlex && doc->m_bAlexOrder12 ? 1 : 0);
    dlg->CheckDlgButton(play::kAlex21, doc->m_bAlex && !doc->m_bAlexOrder12 ? 1 : 0);
    dlg->CheckDlgButton(play::kAdaptContrast, Bool(doc->m_bAdaptContrast));
}

void PlaybackUpdateControls(CzefoView3& view)
{
    if (view.m_pPlaybackDlg)
        view.m_pPlaybackDlg->UpdateControls();
}

void PlaybackShowFrameNumber(CzefoView3& view, int frame)
{
    if (view.m_pPlaybackDlg)
        view.m_pPlaybackDlg->ShowFrameNumber(frame, 1);
}

void CheckPlaybackViewBackground(CzefoView3& view)
{
    // Only the box changes; no field of the view or the document is written here.
    if (Dialog* dlg = Playback(view))
        dlg->CheckDlgButton(play::kViewBackground, 1);
}

std::vector<QWidget*> ExportHiddenWindows(CzefoView3& view)
{
    // One fixed slot per window, all null at first, so a dialog that was never made leaves a gap
    // and the order of the others does not change.
    QWidget* windows[5] = {};
    if (Dialog* playback = Playback(view))
        windows[0] = playback;
    if (view.m_pCurveDlg)
        windows[1] = view.m_pCurveDlg;
    if (view.m_pSquaredDisplacementDlg)
        windows[2] = view.m_pSquaredDisplacementDlg;
    if (view.m_pTwoComponentDlg)
        windows[3] = view.m_pTwoComponentDlg;
    if (Dialog* alignment = Alignment(view))
        windows[4] = alignment;
    // Existence is the only test: a dialog that exists but is not on screen is listed too. The
    // pointers stay owned elsewhere and must not be used once a dialog is destroyed.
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
    // Later calls find the pointer set and do nothing, so the region tools are connected once per
    // dialog. Call this before ApplyDetectState when the state must take effect, as that function
    // drops its values without a dialog.
    if (!view.m_pDetectDlg) {
        view.m_pDetectDlg = new CDialSelect(&view);
        view.m_pDetectDlg->Create(nullptr);
        view.ConnectRegionTools(view.m_pDetectDlg);
    }
}

uint8_t DetectLiveFilter(CzefoView3& view)
{
    if (view.m_pDetectDlg)
        return view.m_pDetectDlg->m_bLiveFilter;
    return 0;
}

int32_t DetectAdaptContrastRegion(CzefoView3& view)
{
    Dialog* dlg = Detect(view);
    return dlg ? dlg->IsDlgButtonChecked(detect::kAdaptContrast) : 0;
}

void ApplyDetectState(CzefoView3& view, uint8_t liveFilter, float fraction, int32_t adaptContrastRegion)
{
    if (CDialSelect* dlg = view.m_pDetectDlg) {
        dlg->m_bLiveFilter = liveFilter;
        // The clamp is done in double because converting an out-of-range double to int is
        // undefined; infinities and NaN become 0 first. A fraction of 1.7 gives 170 and then 100,
        // while 0.29 gives 28, since the nearest float lies just below 0.29 and the product is
        // truncated.
        const double pos = std::isfinite(fraction) ? std::trunc(100.0 * fraction) : 0.0;
        dlg->SetSliderPos(detect::kThreshold, int(std::clamp(pos, 0.0, 100.0)));
        dlg->CheckDlgButton(detect::kAdaptContrast, Bool(adaptContrastRegion));
        // Runs after the slider and the box are set, so the handler meets the new state and not
        // the previous one.
        dlg->OnAdaptContrastRegion();
    }
}

// ---- Alignment dialog --------------------------------------------------------------------

void AlignmentChecks(CzefoView3& view, int32_t states[9])
{
    Dialog* dlg = Alignment(view);
    // One index walks the ids, the defaults and the caller's array together, so states must have
    // room for nine values. Without a dialog, entries 0 and 5 come out as 1 and the rest as 0.
    for (int i = 0; i < 9; ++i)
        states[i] = dlg ? dlg->IsDlgButtonChecked(kAlignCheckIds[i]) : kAlignCheckDefaults[i];
}

void SetAlignmentChecks(CzefoView3& view, const int32_t states[9])
{
    if (Dialog* dlg = Alignment(view)) {
        // The states must be in the order of kAlignCheckIds, which is the order AlignmentChecks
        // fills, so its output can be passed straight back.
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
    dlg->EnableDlgItem(align::kFit, false);
    // This sets the tick without running the handler here; ReapplyTransform looks at this same box
    // to decide whether to run it.
    dlg->CheckDlgButton(align::kApply, 1);
}

void SetAlignmentDisplayChecks(CzefoView3& view)
{
    Dialog* dlg = Alignment(view);
    CzefoDoc* doc = view.GetDocument();
    if (!dlg || !doc)
        return;
    dlg->CheckDlgButton(align::kInverseColor, Bool(doc->m_bInverseColor));
    dlg->CheckDlgButton(align::kMultiColor, Bool(doc->m_bMultiColor));
    dlg->CheckDlgButton(align::kMergeColors, Bool(doc->m_bMergeColors));
    dlg->CheckDlgButton(align::kFixLeft, Bool(doc->m_bFixLeft));
    dlg->CheckDlgButton(align::kFixRight, Bool(doc->m_bFixRight));
    // The one state taken from the view; the five above belong to the document.
    dlg->CheckDlgButton(align::kViewPeaks, Bool(view.m_bViewPeaks));
}

void ReapplyTransform(CzefoView3& view)
{
    if (CDialAlign* dlg = view.m_pAlignmentDlg) {
        // An unticked box means no transform is to be applied, so the handler is left alone.
        if (dlg->IsDlgButtonChecked(align::kApply))
            dlg->OnApplyTransform();
    }
}

} // namespace project_dialogs
