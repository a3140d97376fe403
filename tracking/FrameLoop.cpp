// The frame loop: reading, preparing, filtering, tracking and showing frames.
#include "tracking/FrameLoop.h"

#include "tracking/TrackLists.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tracking {

namespace {

constexpr int kRangeSentinel = 1874919424;

// The stack file is let go at the end of every call that read from it.
struct CloseAtEnd {
    stacks::StackFrameReader* reader;
    ~CloseAtEnd()
    {
        if (reader)
            reader->Close();
    }
};

// Adds the seconds since construction to *into (when into is set).
class ProfileTimer {
public:
    explicit ProfileTimer(double* into) : into_(into)
    {
        if (into_)
            start_ = std::chrono::steady_clock::now();
    }
    ~ProfileTimer()
    {
        if (into_)
            *into_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    double* into_;
    std::chrono::steady_clock::time_point start_;
};

// The reader's own reason, when it knows one (a page of another kind than the stack's,
// the TIFF library's complaint), says more than a guess at a file changed under us.
std::string UnreadableFrameMessage(int frame, const std::string& path, const std::string& reason)
{
    const std::string why = reason.empty()
        ? "the file no longer holds it (was it cut short or changed after it was opened?)" : reason;
    return "Frame " + std::to_string(frame) + " cannot be read from " + path + ": " + why + ". Playing stops.";
}

bool Stopped(const FrameLoopHooks& h) { return h.stopRequested && h.stopRequested(); }

void ResetAverage(FrameLoopDocument& d, size_t count)
{
    d.resetStack = false;
    d.stackCount = 1;
    if (d.stackSum && d.stackLast) {
        std::fill(d.stackSum, d.stackSum + count, 0.0);
        std::fill(d.stackLast, d.stackLast + count, 0.0);
    }
}

// Minimum and maximum of the strictly positive values of a span of a frame, copied
// into the range frame on the way. The frame holds floats, so the extremes are taken
// in float (the same values as over their double copies) in eight lanes that the
// compiler keeps in vector registers, and folded at the end.
struct Extremes {
    static constexpr int kLanes = 8;
    float lo[kLanes], hi[kLanes];
    Extremes()
    {
        std::fill(lo, lo + kLanes, float(kRangeSentinel));
        std::fill(hi, hi + kLanes, -float(kRangeSentinel));
    }
    void CopySpan(const float* src, double* dst, size_t n)
    {
        size_t k = 0;
        for (; k + kLanes <= n; k += kLanes)
            for (int j = 0; j < kLanes; ++j) {
                const float v = src[k + j];
                dst[k + j] = v;
                lo[j] = v > 0 && v < lo[j] ? v : lo[j];
                hi[j] = v > 0 && v > hi[j] ? v : hi[j];
            }
        for (; k < n; ++k) {
            const float v = src[k];
            dst[k] = v;
            lo[0] = v > 0 && v < lo[0] ? v : lo[0];
            hi[0] = v > 0 && v > hi[0] ? v : hi[0];
        }
    }
    double Lo() const { return *std::min_element(lo, lo + kLanes); }
    double Hi() const { return *std::max_element(hi, hi + kLanes); }
};

} // namespace

void ComputeDisplayRanges(FrameLoopDocument& d)
{
    const int W = d.width, H = d.height;
    const float* src = d.alignmentOn && d.twoChannels && d.alignedFrame ? d.alignedFrame : d.workingFrame;
    Extremes whole, left, right;
    const bool halves = d.alex12 || d.displayMode == 2;
    if (halves) {
        const size_t half = size_t(W / 2);
        for (int y = 0; y < H; ++y) {
            const size_t row = size_t(y) * W;
            left.CopySpan(src + row, d.rangeFrame + row, half);
            right.CopySpan(src + row + half, d.rangeFrame + row + half, size_t(W) - half);
        }
        d.displayMin[2] = SaturatedInt(left.Lo());
        d.displayMin[3] = SaturatedInt(left.Hi());
        d.displayMin[4] = SaturatedInt(right.Lo());
        d.displayMin[5] = SaturatedInt(right.Hi());
        d.displayMin[0] = SaturatedInt(std::min(left.Lo(), right.Lo()));
        d.displayMin[1] = SaturatedInt(std::max(left.Hi(), right.Hi()));
    } else {
        whole.CopySpan(src, d.rangeFrame, size_t(W) * H);
        d.displayMin[0] = SaturatedInt(whole.Lo());
        d.displayMin[1] = SaturatedInt(whole.Hi());
        d.displayMin[2] = d.displayMin[3] = d.displayMin[4] = d.displayMin[5] = 0;
    }
}

namespace {

bool Covers(const TrackStore& st, int i, int f)
{
    return st.IsParticle(i) && st.ParticleList[i].firstFrame <= f && f <= st.ParticleList[i].lastFrame;
}

// One call of the frame loop: the range it covers, its switches and what its steps
// hand to each other. The steps run in the order ProcessFramesCore calls them.
class FrameLoopRun {
public:
    FrameLoopRun(FrameLoopState& s, int show) : s_(s), d_(s.doc), v_(s.view), h_(s.Hooks()), show_(show) {}

    // Everything done once before the first frame (under the frame lock: the owner may act
    // on the same state meanwhile); false when the call does nothing. Its messages wait
    // until the lock is let go (SayBeginMessages).
    bool Begin(int first, int last, int trackingMode, int mode);
    void SayBeginMessages();
    // One frame; false when the loop stops here.
    bool ProcessFrame(int f);
    // After the last frame (also after a stop or an unreadable frame).
    void End();

    int First() const { return first_; }
    int Last() const { return last_; }

private:
    bool DeriveSizes(bool currentRequest);
    bool ResolveRange(int first, int last, int mode);
    void StartAverage();
    bool OpenStack();
    void OpenMovie();
    void PrepareTracking();
    void TakeFilterSettings();

    bool LockFrame(std::unique_lock<std::recursive_mutex>& guard);
    void RefreshSettings();
    bool ReadFrame(int f);
    void PrepareFrame();
    void FilterFrame();
    void DetectNewParticles(int f, int before);
    bool ContinueTrajectories(int f);
    void ResolveNewCollisions(int f, int before);
    void AverageFrame();
    void AlignAndAutoDelete();
    bool SelectedCovers(int f) const;
    void CollectPsfData(int f, bool selectedCovers, bool windowsReached);
    void ResolveLateCollisions(bool selectedCovers);
    void MakeCurrent(int f);
    bool ShowFrame(int f, std::unique_lock<std::recursive_mutex>& guard);
    void Say(const std::string& text);

    FrameLoopState& s_;
    FrameLoopDocument& d_;
    FrameLoopView& v_;
    const FrameLoopHooks& h_;
    const int show_;
    int trackingMode_ = 0;
    int first_ = 0, last_ = 0;
    int W_ = 0, H_ = 0;
    size_t count_ = 0;
    DerivedSizes sizes_;
    bool backStep_ = false;
    bool movieOpen_ = false;
    stacks::StackFrameReader* reader_ = nullptr; // the open stack, when the loop reads its kind
    bool cameraPairs_ = false;             // two camera frames per frame (alternating excitation)
    CloseAtEnd closeAtEnd_{nullptr};
    std::vector<float> frameIn_;
    TrackingContext ctx_;
    BandPassSettings filter_;
    TrajectoryFitWork fitWork_;
    std::vector<std::string> beginMessages_;
    uint64_t lockTakesSeen_ = ~uint64_t(0); // the count after this run's last taking
};

void FrameLoopRun::Say(const std::string& text) { beginMessages_.push_back(text); }

void FrameLoopRun::SayBeginMessages()
{
    std::vector<std::string> messages;
    messages.swap(beginMessages_);
    if (h_.message)
        for (const std::string& text : messages)
            h_.message(text);
}

// The request is dropped while the worker plays; the sizes derived from the
// parameters (a message when they are unusable), and the frame size.
bool FrameLoopRun::DeriveSizes(bool currentRequest)
{
    if (currentRequest && h_.workerRunning && h_.workerRunning())
        return false;
    if (!v_.params || !d_.store)
        return false;
    std::string error;
    if (!ComputeDerivedSizes(*v_.params, sizes_, &error)) {
        Say(error);
        return false;
    }
    v_.fitRadius = sizes_.fitRadius;
    if (d_.frameCount <= 0)
        return false;
    W_ = d_.width;
    H_ = d_.height;
    if (W_ <= 0 || H_ <= 0 || !d_.workingFrame || !d_.rawFrame)
        return false;
    count_ = size_t(W_) * H_;
    return true;
}

// The request pairs (-1, 0) and (0, -1) become a range; frames outside the stack
// (or the store's capacity) are never read. False when no frame is left.
bool FrameLoopRun::ResolveRange(int first, int last, int mode)
{
    const int c = d_.currentFrame;
    if (first == -1 && last == 0) {
        if (c >= d_.frameCount)
            return false;
        if (mode < 0 && mode != -2) {
            if (c + 1 >= d_.frameCount)
                return false;
            first = c + 1;
        } else {
            first = c;
        }
        last = first + 1;
    } else if (first == 0 && last == -1) {
        UpdateTrajectoryTails(*d_.store);
        first = c > 0 ? c - 1 : c;
        last = first + 1;
        trackingMode_ = 0;
    }
    first_ = std::max(first, 0);
    last_ = std::min({last, d_.frameCount, kMaxFrames});
    return first_ < last_;
}

// Frame average: reset at frame 0 or on request. A step back takes the last
// frame out of the sum; stackCount is always one more than the frames summed,
// so the average never divides by zero and counts exactly what it sums.
void FrameLoopRun::StartAverage()
{
    if (d_.resetStack || first_ == 0) {
        ResetAverage(d_, count_);
    } else if (first_ == d_.currentFrame - 1 && last_ == d_.currentFrame && d_.stackFrames && !d_.fixBackground
               && d_.stackCount > 1 && d_.stackSum && d_.stackLast) {
        backStep_ = true;
        --d_.stackCount;
        for (size_t k = 0; k < count_; ++k)
            d_.stackSum[k] -= d_.stackLast[k];
    }
}

// The open stack's reader, let go at the end of the call. SPE and FITS stacks
// with alternating excitation hold two camera frames per frame.
bool FrameLoopRun::OpenStack()
{
    reader_ = d_.reader && stacks::FrameLoopReadsKind(d_.reader->Kind()) ? d_.reader : nullptr;
    cameraPairs_ = reader_ && reader_->Kind() != stacks::StackKind::Tiff && d_.alex12;
    closeAtEnd_.reader = reader_;
    if (!reader_ || (reader_->Width() == W_ && reader_->Height() == H_ && reader_->Reopen()))
        return true;
    Say(UnreadableFrameMessage(first_, d_.stackPath, reader_->LastReadError()));
    if (h_.setPlayButtonText)
        h_.setPlayButtonText("Play");
    return false;
}

void FrameLoopRun::OpenMovie()
{
    if (!d_.saveAvi || last_ - first_ <= 5 || !h_.aviOpen)
        return;
    if (h_.aviOpen(d_.stackPath + ".avi"))
        v_.aviRecording = movieOpen_ = true;
    else
        Say("Problem with avi file");
}

void FrameLoopRun::TakeFilterSettings()
{
    filter_.gaussFilter = d_.gaussFilter;
    filter_.removeBackground = d_.removeBackground;
    filter_.twoChannelRanges = d_.displayMode == 2 || d_.alex12;
    filter_.fixThreshold = v_.fixThreshold;
}

void FrameLoopRun::PrepareTracking()
{
    ctx_ = MakeTrackingContext(s_);
    TakeFilterSettings();
    v_.step.showFitText = h_.showFitText;
    // A full list is reported once per run of live detection.
    if (v_.detection && last_ - first_ > 1)
        v_.detection->appendLimitReported = false;
}

bool FrameLoopRun::Begin(int first, int last, int trackingMode, int mode)
{
    trackingMode_ = trackingMode;
    if (!DeriveSizes(first == -1 && last == 0) || !ResolveRange(first, last, mode))
        return false;
    StartAverage();
    if (!OpenStack())
        return false;
    OpenMovie();
    PrepareTracking();
    return true;
}

// The frame lock, held until the frame is shown. False when "Stop" came while
// the loop waited for it.
bool FrameLoopRun::LockFrame(std::unique_lock<std::recursive_mutex>& guard)
{
    if (!s_.frameLock)
        return true;
    guard = std::unique_lock<std::recursive_mutex>(*s_.frameLock);
    if (s_.lockTakes) {
        // Someone else held the lock since the last frame: the store may have been
        // edited, so the running sums start again.
        const uint64_t before = s_.lockTakes->fetch_add(1);
        if (before != lockTakesSeen_)
            fitWork_.ForgetSteps();
        lockTakesSeen_ = before + 1;
    }
    return !Stopped(h_);
}

// Switches changed by the owner since the last frame take effect.
void FrameLoopRun::RefreshSettings()
{
    if (!s_.sync.refreshSettings)
        return;
    s_.sync.refreshSettings(s_);
    TakeFilterSettings();
    ctx_.displayMode = d_.displayMode;
    ctx_.twoChannels = d_.twoChannels;
    ctx_.alignmentOn = d_.alignmentOn;
    v_.step.showFitText = h_.showFitText;
}

// Reads frame f into the working frame (and the second camera frame). A frame
// that cannot be read stops the loop before anything is changed: tracking on
// with the previous frame's samples would give wrong trajectories.
bool FrameLoopRun::ReadFrame(int f)
{
    FrameLoopDocument& d = d_;
    const FrameLoopHooks& h = h_;
    const size_t count = count_;
    bool read = true;
    if (reader_) {
        const bool second = cameraPairs_ && d.secondExcitationFrame;
        const int index = cameraPairs_ ? 2 * f : f;
        frameIn_.resize(second ? 2 * count : count);
        read = reader_->ReadFrame(index, frameIn_.data())
               && (!second || reader_->ReadFrame(index + 1, frameIn_.data() + count));
        if (read) {
            std::copy(frameIn_.begin(), frameIn_.begin() + count, d.workingFrame);
            if (second)
                std::copy(frameIn_.begin() + count, frameIn_.end(), d.secondExcitationFrame);
        }
    }
    if (!read) {
        if (backStep_) { // the step back did not happen: the average keeps the frame
            ++d.stackCount;
            for (size_t k = 0; k < count; ++k)
                d.stackSum[k] += d.stackLast[k];
        }
        if (h.message)
            h.message(UnreadableFrameMessage(f, d.stackPath, reader_ ? reader_->LastReadError() : std::string()));
    }
    return read;
}

// Alternating excitation (one half from the second camera frame), then the
// inversion and the raw copy.
void FrameLoopRun::PrepareFrame()
{
    FrameLoopDocument& d = d_;
    if (d.alex12 && d.secondExcitationFrame) {
        const int x0 = d.alex21 ? W_ / 2 : 0, x1 = d.alex21 ? W_ : W_ / 2;
        for (int y = 0; y < H_; ++y)
            for (int x = x0; x < x1; ++x)
                d.workingFrame[size_t(y) * W_ + x] = d.secondExcitationFrame[size_t(y) * W_ + x];
    }
    if (!d.invert) {
        std::copy(d.workingFrame, d.workingFrame + count_, d.rawFrame);
        return;
    }
    float lo = 1e32f, hi = -1e32f;
    for (size_t k = 0; k < count_; ++k) {
        lo = std::min(lo, d.workingFrame[k]);
        hi = std::max(hi, d.workingFrame[k]);
    }
    for (size_t k = 0; k < count_; ++k)
        d.rawFrame[k] = d.workingFrame[k] = hi + lo - d.workingFrame[k];
}

// The band-pass filter from the raw into the working frame, with its ranges.
void FrameLoopRun::FilterFrame()
{
    BandPassRanges ranges;
    std::copy(d_.displayMin, d_.displayMin + 6, ranges.displayMin);
    // The tracking step of this frame reads the frame's noise also before rounding.
    filter_.keepUnrounded = trackingMode_ && d_.store->nParticleCount > 0;
    {
        ProfileTimer timer(v_.profile ? &v_.profile->filter : nullptr);
        BandPassFilter(d_.rawFrame, d_.workingFrame, W_, H_, 1, sizes_.objectLength, filter_,
                       true, v_.filterWork, ranges);
    }
    std::copy(ranges.displayMin, ranges.displayMin + 6, d_.displayMin);
    d_.filterMin = ranges.filterMin;
    d_.filterMax = ranges.filterMax;
    d_.workingMadeWith = sizes_.objectLength;
    const std::vector<float>& unrounded = v_.filterWork.unrounded;
    ctx_.unrounded = unrounded.size() == count_ ? unrounded.data() : nullptr;
    ctx_.truncationSpread = v_.filterWork.truncationSpread;
}

// "Search new particles": new trajectories from the peaks of frame f, while
// trajectories are tracked over a range. before is the frame shown while f is
// processed.
void FrameLoopRun::DetectNewParticles(int f, int before)
{
    if (!v_.params->m_bSearchNew || !trackingMode_ || d_.store->nParticleCount <= 0 || last_ == before + 1
        || !v_.detection)
        return;
    ProfileTimer timer(v_.profile ? &v_.profile->detection : nullptr);
    float& fraction = v_.params->m_fDetectionFraction;
    // The peaks come from frame f's image: their first points belong to f, not
    // to the frame shown while f is being processed.
    TrackingContext frameCtx = ctx_;
    frameCtx.currentFrame = f;
    LiveDetectRefresh(frameCtx, *v_.detection, fraction, v_.regionOnlyDetection, v_.regionDefined,
                      v_.regionHasVertices, v_.region, h_.rereadDetectFraction);
}

// The tracking step of every trajectory (or of the selected one only), the
// trajectories fitted on all workers. True when at least one trajectory reached
// its fit windows.
bool FrameLoopRun::ContinueTrajectories(int f)
{
    TrackStore& store = *d_.store;
    if (!trackingMode_ || store.nParticleCount <= 0)
        return false;
    ProfileTimer timer(v_.profile ? &v_.profile->tracking : nullptr);
    if (v_.params->m_bSelectedOnly)
        return TrackTrajectory(ctx_, v_.step, sizes_, v_.fitBuffers, v_.step.selected, f);
    return TrackTrajectories(ctx_, v_.step, sizes_, v_.fitBuffers, fitWork_, f);
}

// Trajectories whose first fit failed go, then the first collision rule.
void FrameLoopRun::ResolveNewCollisions(int f, int before)
{
    if (!trackingMode_)
        return;
    const int count = d_.store->nParticleCount;
    RemoveTrajectories(ctx_, -2, v_.params->m_nShortTrajectories);
    ApplyFirstCollisionRule(ctx_, sizes_, f, before);
    if (d_.store->nParticleCount != count)
        fitWork_.ForgetSteps(); // records moved
}

// Frame average over the raw frames.
void FrameLoopRun::AverageFrame()
{
    FrameLoopDocument& d = d_;
    const bool backStep = backStep_;
    backStep_ = false;
    if (!(d.stackFrames || d.fixBackground) || !d.stackSum || !d.stackLast)
        return;
    int summed = d.stackCount - 1;
    const bool add = !d.fixBackground && !backStep;
    if (add)
        ++summed;
    const double divisor = std::max(summed, 1);
    for (size_t k = 0; k < count_; ++k) {
        if (!d.fixBackground) {
            d.stackLast[k] = d.rawFrame[k];
            if (add)
                d.stackSum[k] += d.rawFrame[k];
        }
        d.workingFrame[k] = float(d.stackSum[k] / divisor);
    }
    d.stackCount = summed + 1;
    d.workingMadeWith = kWorkingAverage;
}

// The aligned channel 2, then the automatic deletion of short dead trajectories.
void FrameLoopRun::AlignAndAutoDelete()
{
    if (d_.alignmentOn && d_.twoChannels && h_.warpChannel2)
        h_.warpChannel2();
    if (trackingMode_ && d_.autoDelete) {
        const int count = d_.store->nParticleCount;
        RemoveTrajectories(ctx_, 0, v_.params->m_nShortTrajectories);
        if (d_.store->nParticleCount != count)
            fitWork_.ForgetSteps();
    }
}

bool FrameLoopRun::SelectedCovers(int f) const
{
    const TrackStore& store = *d_.store;
    return store.nParticleCount > 0 && Covers(store, v_.step.selected, f);
}

// The PSF window's data of the selected trajectory.
void FrameLoopRun::CollectPsfData(int f, bool selectedCovers, bool windowsReached)
{
    if (!(selectedCovers || d_.psfDisplay == 1) || !h_.collectTrackPoints)
        return;
    const TrackStore& store = *d_.store;
    const int selected = v_.step.selected;
    const float angle = store.IsParticle(selected) ? store.ParticleScores[selected].angle[f] : 0.f;
    const int large = windowsReached ? sizes_.largeEven : sizes_.largeWindow;
    h_.collectTrackPoints(selected, f, 2 * large, d_.displayMin[0], d_.displayMin[1], angle);
}

// "Number of Part.", then the second collision rule.
void FrameLoopRun::ResolveLateCollisions(bool selectedCovers)
{
    if (!trackingMode_ || !selectedCovers)
        return;
    ctx_.ShowParticleCount(d_.store->nParticleCount);
    const int g = d_.currentFrame + 1;
    ApplySecondCollisionRule(ctx_, sizes_, g);
    fitWork_.ForgetStepsFrom(g); // points of frame g may have been held
}

// Frame f becomes the current one (when shown); later trajectories go.
void FrameLoopRun::MakeCurrent(int f)
{
    if (show_)
        d_.currentFrame = f;
    ctx_.currentFrame = d_.currentFrame;
    if (trackingMode_ && d_.store->nParticleCount > 0) {
        const int count = d_.store->nParticleCount;
        RemoveLaterTrajectories(ctx_, v_.params->m_bTrackingMode != 0);
        if (d_.store->nParticleCount != count)
            fitWork_.ForgetSteps();
    }
}

// The owner takes the results; the frame is rendered and its number shown, the
// lock released; then the delay, the open analyses, the repaint and the movie
// frame. False when "Stop" came before the frame was rendered.
bool FrameLoopRun::ShowFrame(int f, std::unique_lock<std::recursive_mutex>& guard)
{
    const FrameLoopHooks& h = h_;
    if (s_.sync.publishResults)
        s_.sync.publishResults(s_);
    if (Stopped(h))
        return false;
    if (h.renderFrame)
        h.renderFrame();
    if (show_ && h.showFrameNumber)
        h.showFrameNumber(f, true);
    // What follows reads the switches as they are now: the owner may change them as soon
    // as the lock is let go.
    const bool addMovieFrame = d_.saveAvi && v_.aviRecording;
    if (guard.owns_lock())
        guard.unlock();
    const int delay = h.playbackDelay ? h.playbackDelay() : 0;
    if (delay > 0 && h.sleepMs)
        h.sleepMs(delay);
    if (h.refreshCurves)
        h.refreshCurves();
    if (h.repaint)
        h.repaint();
    if (addMovieFrame && !Stopped(h) && h.aviAddFrame && !h.aviAddFrame()) {
        std::unique_lock<std::recursive_mutex> relock;
        if (s_.frameLock)
            relock = std::unique_lock<std::recursive_mutex>(*s_.frameLock);
        v_.aviRecording = false;
    }
    return true;
}

bool FrameLoopRun::ProcessFrame(int f)
{
    if (Stopped(h_))
        return false;
    std::unique_lock<std::recursive_mutex> guard;
    if (!LockFrame(guard))
        return false;
    if (f > first_)
        RefreshSettings();
    if (d_.resetStack)
        ResetAverage(d_, count_);
    if (!ReadFrame(f))
        return false;
    PrepareFrame();
    FilterFrame();

    const int before = d_.currentFrame;
    ctx_.currentFrame = before;
    DetectNewParticles(f, before);
    const bool windowsReached = ContinueTrajectories(f);
    ResolveNewCollisions(f, before);
    AverageFrame();
    AlignAndAutoDelete();
    if (d_.rangeFrame)
        ComputeDisplayRanges(d_);

    const bool selectedCovers = SelectedCovers(f);
    CollectPsfData(f, selectedCovers, windowsReached);
    ResolveLateCollisions(selectedCovers);
    MakeCurrent(f);
    return ShowFrame(f, guard);
}

void FrameLoopRun::End()
{
    {
        std::unique_lock<std::recursive_mutex> guard;
        if (s_.frameLock)
            guard = std::unique_lock<std::recursive_mutex>(*s_.frameLock);
        if (s_.sync.publishResults)
            s_.sync.publishResults(s_);
        if (movieOpen_)
            v_.aviRecording = false;
    }
    if (h_.setPlayButtonText)
        h_.setPlayButtonText("Play");
    // The movie is closed also when adding a frame failed on the way.
    if (movieOpen_ && h_.aviClose)
        h_.aviClose();
}

} // namespace

TrackingContext MakeTrackingContext(FrameLoopState& s)
{
    TrackingContext ctx;
    ctx.width = s.doc.width;
    ctx.height = s.doc.height;
    ctx.working = s.doc.workingFrame;
    ctx.raw = s.doc.rawFrame;
    ctx.currentFrame = s.doc.currentFrame;
    ctx.displayMode = s.doc.displayMode;
    ctx.twoChannels = s.doc.twoChannels;
    ctx.alignmentOn = s.doc.alignmentOn;
    ctx.params = s.view.params;
    ctx.store = s.doc.store;
    const FrameLoopHooks& h = s.Hooks();
    ctx.mapChannel2Mirrored = h.mapChannel2Mirrored;
    ctx.mapChannel2HalfWidth = h.mapChannel2HalfWidth;
    ctx.message = h.message;
    ctx.showParticleCount = h.showParticleCount;
    ctx.repaint = h.repaint;
    return ctx;
}

void ProcessFramesCore(FrameLoopState& s, int first, int last, int show, int trackingMode, int mode)
{
    FrameLoopRun run(s, show);
    bool begun = false;
    {
        std::unique_lock<std::recursive_mutex> guard;
        if (s.frameLock)
            guard = std::unique_lock<std::recursive_mutex>(*s.frameLock);
        begun = run.Begin(first, last, trackingMode, mode);
    }
    run.SayBeginMessages();
    if (!begun)
        return;
    for (int f = run.First(); f < run.Last(); ++f)
        if (!run.ProcessFrame(f))
            break;
    run.End();
}

} // namespace tracking
