// The tracking session: the frame loop's state, its lock and its hooks, and the
// operations that every caller (image view, dialogs, window-less runs) goes through.
#include "tracking/TrackingSession.h"

#include "tracking/Intensity.h"
#include "tracking/TrackLists.h"

#include <algorithm>

namespace tracking {

TrackingSession::TrackingSession(GaussFitFunction fit) : store_(new TrackStore)
{
    state.view.params = &ownParams_;
    state.view.detection = &detection;
    state.view.step.fit = fit;
    state.doc.store = store_.get();
    state.frameLock = &mutex_;
    state.lockTakes = &lockTakes_;
    state.sync.refreshSettings = [this](FrameLoopState& s) {
        if (binding_.refreshSettings)
            binding_.refreshSettings(s);
    };
    state.sync.publishResults = [this](const FrameLoopState& s) {
        // Also after the last frame, when the loop holds the lock no longer: a paint may
        // read what is published.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (binding_.publishResults)
            binding_.publishResults(s);
    };
}

TrackingSession::~TrackingSession() = default;

std::unique_lock<std::recursive_mutex> TrackingSession::Lock() { return Hold(); }

std::unique_lock<std::recursive_mutex> TrackingSession::LockForReading()
{
    return std::unique_lock<std::recursive_mutex>(mutex_);
}

std::unique_lock<std::recursive_mutex> TrackingSession::Hold()
{
    lockTakes_.fetch_add(1);
    return std::unique_lock<std::recursive_mutex>(mutex_);
}

void TrackingSession::Bind(SessionBinding binding)
{
    const auto lock = Hold();
    binding_ = std::move(binding);
    state.view.params = binding_.params ? binding_.params : &ownParams_;
    state.installedHooks = binding_.hooks;
    owner_.store(binding_.owner, std::memory_order_release);
}

void TrackingSession::Unbind() { Bind(SessionBinding{}); }

void TrackingSession::PullPlanes(FrameLoopState& s)
{
    if (binding_.pullPlanes)
        binding_.pullPlanes(s.doc);
}

void TrackingSession::PullSettings(FrameLoopState& s)
{
    if (binding_.pullSettings)
        binding_.pullSettings(s);
}

void TrackingSession::Publish()
{
    if (binding_.publishResults)
        binding_.publishResults(state);
}

TrackingContext TrackingSession::QueryContext() const
{
    TrackingContext ctx;
    const FrameLoopDocument& d = state.doc;
    ctx.width = d.width;
    ctx.height = d.height;
    ctx.working = d.workingFrame;
    ctx.raw = d.rawFrame;
    ctx.currentFrame = d.currentFrame;
    ctx.displayMode = d.displayMode;
    ctx.twoChannels = d.twoChannels;
    ctx.alignmentOn = d.alignmentOn;
    ctx.params = state.view.params;
    ctx.store = d.store;
    return ctx;
}

void TrackingSession::ProcessFrames(int first, int last, int show, int trackingMode, int mode)
{
    // The loop takes the lock for each frame and releases it between frames, so that the
    // user interface can act on the same data while frames are played.
    std::unique_lock<std::recursive_mutex> lock = Hold();
    if (running_) {
        // A run is under way on another thread (the playback worker): this one works on
        // a copy of the state and of the detection state, and takes back the extremes of
        // its detection passes.
        FrameLoopState run = state;
        TakeHooksForRun(run);
        DetectionState det;
        det.morePeaks = detection.morePeaks;
        det.scoreRange = detection.scoreRange;
        det.lastFilterFraction = detection.lastFilterFraction;
        run.view.detection = &det;
        run.view.fitBuffers = FitBuffers();
        run.view.filterWork = BandPassWork();
        PullPlanes(run);
        PullSettings(run);
        lock.unlock();
        ProcessFramesCore(run, first, last, show, trackingMode, mode);
        lock.lock();
        if (det.scoreMax != -1e32f || det.scoreMin != 1e32f) {
            detection.scoreMax = det.scoreMax;
            detection.scoreMin = det.scoreMin;
        }
        return;
    }
    PullPlanes(state);
    PullSettings(state);
    FrameLoopHooks own;
    if (binding_.hooks)
        own = std::move(state.hooks);
    TakeHooksForRun(state);
    // Each call is a run of its own: a full list is reported again.
    detection.appendLimitReported = false;
    running_ = true;
    lock.unlock();
    ProcessFramesCore(state, first, last, show, trackingMode, mode);
    lock.lock();
    running_ = false;
    if (binding_.hooks) {
        // The session's own table again: the owner's may go with its windows.
        state.hooks = std::move(own);
        state.installedHooks = binding_.hooks;
    }
}

void TrackingSession::TakeHooksForRun(FrameLoopState& s)
{
    // The owner's windows may change their hooks while frames are played on another
    // thread: a run works on the table as it was when the run began.
    if (binding_.hooks) {
        s.hooks = *binding_.hooks;
        s.installedHooks = nullptr;
    }
}

void TrackingSession::BandPassFilter(int noiseLength, int objectLength, bool update)
{
    const auto lock = Hold();
    PullPlanes(state);
    PullSettings(state);
    FrameLoopDocument& d = state.doc;
    if (!d.rawFrame || !d.workingFrame || d.width <= 0 || d.height <= 0)
        return;
    BandPassSettings set;
    set.gaussFilter = d.gaussFilter;
    set.removeBackground = d.removeBackground;
    set.twoChannelRanges = d.displayMode == 2 || d.alex12;
    set.fixThreshold = state.view.fixThreshold;
    BandPassRanges ranges;
    std::copy(d.displayMin, d.displayMin + 6, ranges.displayMin);
    tracking::BandPassFilter(d.rawFrame, d.workingFrame, d.width, d.height, noiseLength, objectLength, set, update,
                             state.view.filterWork, ranges);
    std::copy(ranges.displayMin, ranges.displayMin + 6, d.displayMin);
    d.filterMin = ranges.filterMin;
    d.filterMax = ranges.filterMax;
    d.workingMadeWith = objectLength;
    Publish();
}

void TrackingSession::FilterWithSizesNowSet()
{
    const auto lock = LockForReading();
    DerivedSizes sizes;
    if (!ComputeDerivedSizes(Params(), sizes, nullptr))
        return; // detection refuses these sizes with its own message
    const int madeWith = state.doc.workingMadeWith;
    if (madeWith == sizes.objectLength || madeWith == kWorkingAverage)
        return;
    BandPassFilter(1, sizes.objectLength, true);
}

void TrackingSession::DiscFilter()
{
    const auto lock = Hold();
    PullPlanes(state);
    if (state.doc.workingFrame)
        tracking::DiscFilter(state.doc.workingFrame, state.doc.width, state.doc.height);
}

void TrackingSession::DetectParticles(int region, float fraction, bool recomputeRange, bool reset)
{
    const auto lock = Hold();
    PullPlanes(state);
    PullSettings(state);
    if (!state.doc.workingFrame)
        return;
    tracking::DetectParticles(MakeTrackingContext(state), detection, region, state.view.region, fraction,
                              recomputeRange, reset);
}

int TrackingSession::PeakScore(float x, float y)
{
    PullPlanes(state);
    if (!state.doc.workingFrame)
        return 0;
    return tracking::PeakScore(QueryContext(), x, y);
}

void TrackingSession::FilterCandidates(float fraction)
{
    const auto lock = Hold();
    PullPlanes(state);
    PullSettings(state);
    tracking::FilterCandidates(MakeTrackingContext(state), detection, fraction);
}

void TrackingSession::LiveDetectRefresh(bool region)
{
    const auto lock = Hold();
    PullPlanes(state);
    PullSettings(state);
    if (!state.doc.workingFrame)
        return;
    const FrameLoopView& v = state.view;
    tracking::LiveDetectRefresh(MakeTrackingContext(state), detection, v.params->m_fDetectionFraction, region,
                                v.regionDefined, v.regionHasVertices, v.region, state.Hooks().rereadDetectFraction);
}

float TrackingSession::SuggestThreshold()
{
    const auto lock = Hold();
    PullPlanes(state);
    if (!state.doc.rawFrame)
        return 0.f;
    return tracking::SuggestThreshold(QueryContext(), detection);
}

void TrackingSession::ExtractFitWindow(int cx, int cy, int h2, int h)
{
    PullPlanes(state);
    if (!state.doc.workingFrame)
        return;
    tracking::ExtractFitWindow(QueryContext(), cx, cy, h2, h, state.view.fitBuffers);
}

void TrackingSession::MeasureIntensity(int i, int f)
{
    const auto lock = Hold();
    PullPlanes(state);
    PullSettings(state);
    if (!state.doc.workingFrame || !state.doc.rawFrame)
        return;
    tracking::MeasureIntensity(MakeTrackingContext(state), i, f);
}

void TrackingSession::RemoveTrajectories(int mode)
{
    const auto lock = Hold();
    PullPlanes(state);
    PullSettings(state);
    tracking::RemoveTrajectories(MakeTrackingContext(state), mode, Params().m_nShortTrajectories);
}

void TrackingSession::RemoveLaterTrajectories()
{
    const auto lock = Hold();
    PullPlanes(state);
    PullSettings(state);
    tracking::RemoveLaterTrajectories(MakeTrackingContext(state), Params().m_bTrackingMode != 0);
}

void TrackingSession::UpdateTrajectoryTails()
{
    const auto lock = Hold();
    tracking::UpdateTrajectoryTails(*store_);
}

int TrackingSession::RefitLostParticle(int largeWindow, int particleRadius, int particlePixels, int i, int f)
{
    const auto lock = Hold();
    PullPlanes(state);
    PullSettings(state);
    if (!state.doc.workingFrame)
        return -1;
    return tracking::RefitLostParticle(MakeTrackingContext(state), state.view.step, state.view.fitBuffers, largeWindow,
                                       particleRadius, particlePixels, i, f);
}

void TrackingSession::DetectButton(float fraction, int region)
{
    int n = 0;
    {
        const auto lock = Hold();
        // A pixel or particle size typed since the frame was filtered only repaints:
        // detection works on the frame filtered with the sizes now set.
        FilterWithSizesNowSet();
        store_->Clear();
        Params().m_fDetectionFraction = fraction;
        DetectParticles(region, fraction, true, true);
        n = store_->nCandidateCount;
    }
    ProcessFrames(-1, 0, 1, 0, n);
}

bool TrackingSession::FitPositionsButton(bool deleteInconsistent)
{
    int n = 0;
    {
        const auto lock = Hold();
        if (store_->nParticleCount <= 0)
            return false;
        n = store_->nCandidateCount;
    }
    ProcessFrames(-1, 0, 1, 1, n);
    if (deleteInconsistent)
        RemoveTrajectories(-1);
    return true;
}

void TrackingSession::ShowCurrentFrame() { ProcessFrames(-1, 0, 1, 0, -2); }

void TrackingSession::Detect(float fraction)
{
    ShowCurrentFrame();
    DetectButton(fraction, 0);
}

void TrackingSession::FitPositions() { FitPositionsButton(true); }

void TrackingSession::Play(int first, int last) { ProcessFrames(first, last, 1, Params().m_bTrackingMode, -1); }

void TrackingSession::PlayAll() { Play(state.doc.currentFrame + 1, state.doc.frameCount); }

} // namespace tracking
