/*
 * Connects the dialog's controls to the view and its tracking session. The slider position is kept
 * in an atomic, from which the button handlers and the frame loop's worker derive the same
 * threshold. A detection turns live filtering on, so later slider moves re-filter its candidates;
 * fitting positions or deleting everything turns it off. The handlers take LockTracking around
 * their own writes to view and document state and release it before RefreshView. Moving the
 * region, deleting inside it and measuring its surface go through m_regionTools, whose functions
 * may be empty.
 */
#include "app/trackingwindows/CDialSelect.h"

#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/TrackStore.h"
#include "app/trackingwindows/DialPlay2.h"
#include "platform/Services.h"
#include "tracking/TrackingParameters.h"
#include "tracking/TrackingSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>


CDialSelect::CDialSelect(CzefoView3* view) : Dialog(134), m_pView(view) {}

CDialSelect::~CDialSelect()
{
    // The hook set in OnInitDialog captures this dialog; left in place, the frame loop would call
    // into a destroyed object.
    if (m_pView)
        m_pView->m_frameLoopHooks.rereadDetectFraction = nullptr;
}

CzefoDoc* CDialSelect::Doc() const { return m_pView ? m_pView->GetDocument() : nullptr; }

bool CDialSelect::OnInitDialog()
{
    OnClicked(detect::kClose, [this] { hide(); });
    OnSliderChange(detect::kThreshold, [this] { OnThresholdSlider(); });
    OnClicked(detect::kDetect, [this] { OnDetect(false); });
    OnClicked(detect::kDetectInRegion, [this] { OnDetect(true); });
    OnClicked(detect::kFitPositions, [this] { OnFitPositions(); });
    OnClicked(detect::kDeleteAll, [this] { OnDeleteAll(); });
    OnClicked(detect::kDeleteInRegion, [this] { OnDeleteInRegion(); });
    // The region, the display range and the planes are shared with the playback worker:
    // the region buttons change them between two of its frames.
    OnClicked(detect::kDefineRegion, [this] {
        CzefoView3& v = *m_pView;
        auto g = v.LockTracking();
        v.m_bDefineRegion = 1;
        // The region counts as defined from here on, although it has no points yet. That is why
        // the detection calls test m_nRegionPoints as well as RegionDefined().
        v.m_bRegionDefined = 1;
        v.m_bButtonDown = 0;
        v.m_nRegionPoints = 0;
        v.m_nRegionPixels = 0;
    });
    OnClicked(detect::kDeleteRegion, [this] {
        CzefoView3& v = *m_pView;
        {
            auto g = v.LockTracking();
            v.m_nRegionPoints = 0;
            v.m_nRegionPixels = 0;
            v.m_bDefineRegion = 0;
            v.m_bRegionDefined = 0;
        }
        v.RefreshView();
    });
    OnClicked(detect::kShiftRegion, [this] {
        if (!RegionDefined())
            return;
        // Without a shift tool the click only redraws the view.
        if (m_regionTools.shift) {
            auto g = m_pView->LockTracking();
            m_regionTools.shift();
        }
        m_pView->RefreshView();
    });
    OnClicked(detect::kAdaptContrast, [this] { OnAdaptContrastRegion(); });
    OnClicked(detect::kMorePeaks, [this] {
        auto g = m_pView->LockTracking();
        m_pView->m_bMorePeaks = IsDlgButtonChecked(detect::kMorePeaks);
    });
    OnClicked(detect::kCompute, [this] { OnCompute(); });
    OnEditChange(detect::kIntensityUnit, [this] { OnIntensityUnit(); });
    // The frame loop's live detection reads the slider from the worker.
    m_pView->m_frameLoopHooks.rereadDetectFraction = [this](float& fraction) { fraction = SliderFraction(); };
    return true;
}

bool CDialSelect::RegionDefined() const { return m_pView->m_bRegionDefined != 0; }

// The floor keeps the threshold above zero: position 0 gives 0.01, position 37 gives 0.37. It
// reads the atomic and no control, so the worker can call it.
float CDialSelect::SliderFraction() const { return std::max(m_nSliderPos.load() * 0.01f, 0.01f); }

void CDialSelect::OnThresholdSlider()
{
    const int pos = GetSliderPos(detect::kThreshold);
    // Stored before the early returns, so the worker sees the new position even when nothing is
    // re-filtered here.
    m_nSliderPos = pos;
    if (pos < 0)
        return;
    const float f = SliderFraction();
    float stored = 0;
    {
        auto g = m_pView->LockTracking();
        stored = m_pView->m_fDetectionFraction;
    }
    // One slider step is 0.01, so half a step tells a real move from rounding: 0.37 against a
    // stored 0.37 stops here, 0.38 goes on.
    if (std::fabs(stored - f) < 0.005f)
        return;
    SetDlgItemText(detect::kThresholdText, Format("%1.2f", f));
    // With live filtering off, a move changes the shown number and the atomic, but not the view's
    // m_fDetectionFraction.
    if (m_bLiveFilter) {
        {
            auto g = m_pView->LockTracking();
            m_pView->m_fDetectionFraction = f;
        }
        m_pView->FilterCandidates(f);
    }
}

void CDialSelect::EnableSearchNew()
{
    if (m_pView->m_pPlaybackDlg)
        m_pView->m_pPlaybackDlg->EnableDlgItem(play::kSearchNew, true);
}

// The check box works as a push button: the handler acts on the tick and removes it once the
// detection is done.
void CDialSelect::OnDetect(bool regionOnly)
{
    const int id = regionOnly ? detect::kDetectInRegion : detect::kDetect;
    if (!IsDlgButtonChecked(id) || (regionOnly && !RegionDefined()))
        return;
    CzefoDoc* doc = Doc();
    if (!doc || !doc->m_pTrackStore)
        return;
    CzefoView3& v = *m_pView;
    EnableSearchNew();
    EnableDlgItem(detect::kThreshold, true);
    const float f = SliderFraction();
    tracking::TrackingSession* session = v.Session();
    if (!session)
        return;
    if (regionOnly)
        m_bLiveFilter = 1;
    // A region without points passes 0, the same value as a detection over the whole frame.
    session->DetectButton(f, regionOnly && v.m_nRegionPoints != 0 ? 1 : 0);
    m_bLiveFilter = 1;
    CheckDlgButton(id, 0);
    EnableSearchNew();
    v.RefreshView();
}

void CDialSelect::OnFitPositions()
{
    CzefoDoc* doc = Doc();
    if (!doc || !doc->m_pTrackStore)
        return;
    CzefoView3& v = *m_pView;
    tracking::TrackingSession* session = v.Session();
    if (!session)
        return;
    {
        // The lock covers just the count check and is released before the session starts the fit.
        auto g = session->Lock();
        if (doc->m_pTrackStore->nParticleCount <= 0)
            return;
    }
    // A slider move after the fit would run FilterCandidates again, so both the flag and the
    // control are switched off. The next detection or deletion enables the slider again.
    m_bLiveFilter = 0;
    EnableDlgItem(detect::kThreshold, false);
    session->FitPositionsButton(IsDlgButtonChecked(detect::kDeleteInconsistent));
    v.RefreshView();
}

void CDialSelect::DeleteParticles(int mode)
{
    // An installed tool replaces the code below completely, for both modes, and is called without
    // the tracking lock.
    if (m_regionTools.deleteParticles) {
        m_regionTools.deleteParticles(mode);
        return;
    }
    // Without the region tools only "every particle" can be deleted.
    CzefoDoc* doc = Doc();
    if (mode != 0 || !doc || !doc->m_pTrackStore)
        return;
    {
        // The playback worker moves the current frame: it is read between two frames.
        auto g = m_pView->LockTracking();
        if (doc->m_nCurrentFrame < 0)
            return;
        // Zeroing the two counts is what empties the store; its arrays are not touched here.
        doc->m_pTrackStore->nParticleCount = 0;
        doc->m_pTrackStore->nCandidateCount = 0;
    }
    if (m_pView->m_pPlaybackDlg)
        m_pView->m_pPlaybackDlg->SetDlgItemText(play::kParticleCount, "0");
    m_pView->RefreshView();
}

void CDialSelect::OnDeleteAll()
{
    if (!IsDlgButtonChecked(detect::kDeleteAll))
        return;
    EnableDlgItem(detect::kThreshold, true);
    DeleteParticles(0);
    // No candidates are left to filter. The slider is enabled, but it does not filter again until
    // the next detection.
    m_bLiveFilter = 0;
    m_pView->RefreshView();
    CheckDlgButton(detect::kDeleteAll, 0);
}

void CDialSelect::OnDeleteInRegion()
{
    if (!IsDlgButtonChecked(detect::kDeleteInRegion) || !RegionDefined())
        return;
    EnableDlgItem(detect::kThreshold, true);
    // Unlike "delete all", this leaves m_bLiveFilter as it was: after a detection the slider still
    // re-filters, after a fit it does not.
    DeleteParticles(1);
    m_pView->RefreshView();
    CheckDlgButton(detect::kDeleteInRegion, 0);
}

void CDialSelect::OnAdaptContrastRegion()
{
    if (!RegionDefined())
        return;
    auto g = m_pView->LockTracking();
    // A real toggle, unlike the detect and delete boxes: its state chooses between the two
    // contrasts and the tick stays.
    if (IsDlgButtonChecked(detect::kAdaptContrast))
        m_pView->AdaptContrastToRegion();
    else
        m_pView->ResetContrast();
}

void CDialSelect::OnCompute()
{
    double area = 0;
    double surface = 0.0;
    if (m_regionTools.surface) {
        auto g = m_pView->LockTracking();
        surface = m_regionTools.surface(&area);
    }
    SetDlgItemText(detect::kSurface, Format("%1.4f", surface));
    // The ratio is surface per area: 150 over 100 shows 1.5000. An area of zero, which is also the
    // result without a surface tool, shows 0.0 instead of dividing.
    SetDlgItemText(detect::kRatio, area != 0 ? Format("%1.4f", surface / area) : std::string("0.0"));
    SetDlgItemText(detect::kArea, Format("%1.4f", area));
}

void CDialSelect::OnIntensityUnit()
{
    const std::string text = GetDlgItemText(detect::kIntensityUnit);
    tracking::ParamEditEffect e;
    {
        auto g = m_pView->LockTracking();
        // The edit is applied under the lock, while the text box is corrected after its release; e
        // is declared outside the block to carry the result across.
        e = tracking::ApplyParameterEdit(*m_pView, tracking::ParamField::IntensityUnit, text);
    }
    if (e.replaceText)
        SetDlgItemText(detect::kIntensityUnit, e.check.fallbackText);
}

void CDialSelect::RedetectRegion()
{
    if (!RegionDefined())
        return;
    const float f = SliderFraction();
    auto g = m_pView->LockTracking();
    // Storing the fraction keeps the view in step with the slider, so OnThresholdSlider finds no
    // difference at the same position. The lock is held through the detection.
    m_pView->m_fDetectionFraction = f;
    m_pView->DetectParticles(m_pView->m_nRegionPoints != 0 ? 1 : 0, f, false, false);
}

void CDialSelect::RedetectFrame()
{
    const float f = SliderFraction();
    auto g = m_pView->LockTracking();
    m_pView->m_fDetectionFraction = f;
    m_pView->DetectParticles(0, f, false, false);
}
