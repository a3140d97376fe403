// The image view's detection, filter, intensity and list members over the plain units.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "tracking/Fitter.h"
#include "tracking/Intensity.h"
#include "tracking/TrackLists.h"

namespace {

// The view's detection members as the detection unit keeps them.
DetectionState PullDetection(const CzefoView3& v)
{
    DetectionState st;
    // Travels one way: PushDetection leaves it out, so a change made to it by a detection function
    // does not reach the view.
    st.morePeaks = v.m_bMorePeaks;
    st.scoreMax = v.m_fScoreMax;
    st.scoreMin = v.m_fScoreMin;
    st.scoreRange = v.m_dDetectFactor;
    st.lastFilterFraction = v.m_fLastFilterFraction;
    return st;
}

// Counterpart of PullDetection, to be called after the detection function has run; without it the
// new score range and filter fraction would be lost with the local state.
void PushDetection(CzefoView3& v, const DetectionState& st)
{
    v.m_fScoreMax = st.scoreMax;
    v.m_fScoreMin = st.scoreMin;
    v.m_dDetectFactor = st.scoreRange;
    v.m_fLastFilterFraction = st.lastFilterFraction;
}

} // namespace

void CzefoView3::BandPassFilter(int noiseLength, int objectLength, int, bool update)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->GetImage() || !doc->m_pRawFrame || !doc->m_pWorkFrame)
        return;
    // The lock is recursive, so a caller that already holds it can come in here. It covers
    // gathering, filtering and writing back, which keeps the copied values in step with the
    // document.
    std::lock_guard<std::recursive_mutex> lock(m_trackingLock);
    FrameLoopState s = MakeFrameLoopState();
    BandPassSettings set;
    set.gaussFilter = s.doc.gaussFilter;
    set.removeBackground = s.doc.removeBackground;
    // Separate channel ranges are wanted in display mode 2 and also whenever alex12 is on,
    // whatever the mode.
    set.twoChannelRanges = s.doc.displayMode == 2 || s.doc.alex12;
    set.fixThreshold = m_fClipThreshold;
    BandPassRanges ranges;
    // Six values in three min and max pairs: whole image, left, right. They go in as well as out,
    // so a pair the filter does not touch keeps its present value.
    std::copy(s.doc.displayMin, s.doc.displayMin + 6, ranges.displayMin);
    ::BandPassFilter(s.doc.rawFrame, s.doc.workingFrame, s.doc.width, s.doc.height, noiseLength,
                     objectLength, set, update, m_filterWork, ranges);
    std::copy(ranges.displayMin, ranges.displayMin + 6, s.doc.displayMin);
    s.doc.filterMin = ranges.filterMin;
    s.doc.filterMax = ranges.filterMax;
    // Writes the ranges on to the document; until here they exist only in the local state.
    TakeBackFrameLoopState(s);
}

void CzefoView3::DiscFilter()
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->GetImage() || !doc->m_pWorkFrame)
        return;
    // The filter gets one buffer only and works on the document's working frame directly, so there
    // is no state to gather or take back.
    std::lock_guard<std::recursive_mutex> lock(m_trackingLock);
    ::DiscFilter(doc->m_pWorkFrame, int(doc->GetImage()->GetWidth()), int(doc->GetImage()->GetHeight()));
}

void CzefoView3::DetectParticles(int region, float fraction, bool recomputeRange, bool reset)
{
    std::lock_guard<std::recursive_mutex> lock(m_trackingLock);
    FrameLoopState s = MakeFrameLoopState();
    if (!s.doc.store || !s.doc.workingFrame)
        return;
    TrackingContext ctx = MakeTrackingContext(s);
    DetectionState st = PullDetection(*this);
    ::DetectParticles(ctx, st, region, s.view.region, fraction, recomputeRange, reset);
    // Only the detection values are copied back. Changes to the store go through its pointer,
    // while plain numbers changed in the local frame state would be dropped.
    PushDetection(*this, st);
}

int CzefoView3::PeakScore(float x, float y)
{
    FrameLoopState s = MakeFrameLoopState();
    if (!s.doc.workingFrame)
        return 0;
    // The early exit's 0 cannot be told from a real score of 0.
    return ::PeakScore(MakeTrackingContext(s), x, y);
}

void CzefoView3::FilterCandidates(float fraction)
{
    std::lock_guard<std::recursive_mutex> lock(m_trackingLock);
    FrameLoopState s = MakeFrameLoopState();
    // Filtering needs the candidates in the store but no image, so a missing working frame is no
    // obstacle here.
    if (!s.doc.store)
        return;
    DetectionState st = PullDetection(*this);
    ::FilterCandidates(MakeTrackingContext(s), st, fraction);
    PushDetection(*this, st);
}

// The unnamed float and int are ignored: the fraction used is the view's own m_fDetectionFraction,
// and the hook that rereads it is passed along.
void CzefoView3::LiveDetectRefresh(bool region, float, int)
{
    std::lock_guard<std::recursive_mutex> lock(m_trackingLock);
    FrameLoopState s = MakeFrameLoopState();
    if (!s.doc.store || !s.doc.workingFrame)
        return;
    DetectionState st = PullDetection(*this);
    ::LiveDetectRefresh(MakeTrackingContext(s), st, m_fDetectionFraction, region, s.view.regionDefined,
                        s.view.regionHasVertices, s.view.region, m_frameLoopHooks.rereadDetectFraction);
    PushDetection(*this, st);
}

float CzefoView3::SuggestThreshold()
{
    FrameLoopState s = MakeFrameLoopState();
    // Unlike detection, this asks for the raw frame and not the working frame.
    if (!s.doc.store || !s.doc.rawFrame)
        return 0.f;
    DetectionState st = PullDetection(*this);
    const float t = ::SuggestThreshold(MakeTrackingContext(s), st);
    // The state is pushed before returning, so asking for a suggestion can also move the view's
    // score range.
    PushDetection(*this, st);
    return t;
}

// The three unnamed arguments are ignored. The window is left in m_fitBuffers, which
// RefitLostParticle uses too, so a later call may replace it.
void CzefoView3::ExtractFitWindow(int cx, int cy, int, int, int h2, int, int h)
{
    FrameLoopState s = MakeFrameLoopState();
    if (!s.doc.workingFrame)
        return;
    ::ExtractFitWindow(MakeTrackingContext(s), cx, cy, h2, h, m_fitBuffers);
}

int CzefoView3::FitAcceptance(const double* params, int n, int, int H, int W, int R, int fitOk, int cx,
                              int cy, double chi2, int e0, double maxEccentricity, char* text)
{
    // The unnamed third argument is dropped, so from H on the positions differ by one between the
    // two functions.
    return ::FitAcceptance(params, n, H, W, R, fitOk, cx, cy, chi2, e0, maxEccentricity, text);
}

void CzefoView3::MeasureIntensity(int i, int f)
{
    std::lock_guard<std::recursive_mutex> lock(m_trackingLock);
    FrameLoopState s = MakeFrameLoopState();
    // Both images must be present, the raw frame as well as the working frame.
    if (!s.doc.store || !s.doc.workingFrame || !s.doc.rawFrame)
        return;
    ::MeasureIntensity(MakeTrackingContext(s), i, f);
}

void CzefoView3::RemoveTrajectories(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_trackingLock);
    FrameLoopState s = MakeFrameLoopState();
    if (!s.doc.store)
        return;
    ::RemoveTrajectories(MakeTrackingContext(s), mode, m_nShortTrajectories);
}

void CzefoView3::RemoveLaterTrajectories()
{
    std::lock_guard<std::recursive_mutex> lock(m_trackingLock);
    FrameLoopState s = MakeFrameLoopState();
    if (!s.doc.store)
        return;
    ::RemoveLaterTrajectories(MakeTrackingContext(s), m_bTrackingMode != 0);
}

void CzefoView3::UpdateTrajectoryTails()
{
    std::lock_guard<std::recursive_mutex> lock(m_trackingLock);
    CzefoDoc* doc = GetDocument();
    // Only the store is needed, so the whole frame state is not gathered.
    if (doc && doc->m_pTrackStore)
        ::UpdateTrajectoryTails(*doc->m_pTrackStore);
}

void CzefoView3::StopAviRecording()
{
    // Cleared before the hook is looked at, so the view stops counting as recording even when no
    // close hook is set.
    m_bAviRecording = 0;
    if (m_frameLoopHooks.aviClose)
        m_frameLoopHooks.aviClose();
}

int CzefoView3::RefitLostParticle(int largeWindow, int particleRadius, int particlePixels, int i, int f)
{
    std::lock_guard<std::recursive_mutex> lock(m_trackingLock);
    FrameLoopState s = MakeFrameLoopState();
    // -1 tells the caller that no refit was tried.
    if (!s.doc.store || !s.doc.workingFrame)
        return -1;
    // The view's step settings go along, which hold the fit function, the selected trajectory and
    // any forced position.
    return ::RefitLostParticle(MakeTrackingContext(s), s.view.step, m_fitBuffers, largeWindow,
                               particleRadius, particlePixels, i, f);
}
