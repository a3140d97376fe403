// The frame loop: reading, preparing, filtering, tracking and showing frames.
#include "tracking/FrameLoop.h"

#include "tracking/TrackLists.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRangeSentinel = 1874919424;

// The stack file is let go at the end of every call that read from it.
struct CloseAtEnd {
    StackFrameReader* reader;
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

std::string UnreadableFrameMessage(int frame, const std::string& path)
{
    return "Frame " + std::to_string(frame) + " cannot be read from " + path
        + ": the file no longer holds it (was it cut short or changed after it was opened?). Playing stops.";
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

// Minimum and maximum of the strictly positive values of a region of the range frame.
struct Extremes {
    double lo = kRangeSentinel, hi = -double(kRangeSentinel);
    void Add(double v)
    {
        if (v > 0) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
};

void ComputeDisplayRanges(FrameLoopDocument& d)
{
    const int W = d.width, H = d.height;
    const size_t count = size_t(W) * H;
    const float* src = d.alignmentOn && d.twoChannels && d.alignedFrame ? d.alignedFrame : d.workingFrame;
    for (size_t k = 0; k < count; ++k)
        d.rangeFrame[k] = src[k];
    Extremes whole, left, right;
    const bool halves = d.alex12 || d.displayMode == 2;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double v = d.rangeFrame[size_t(y) * W + x];
            if (halves)
                (x < W / 2 ? left : right).Add(v);
            else
                whole.Add(v);
        }
    if (halves) {
        d.displayMin[2] = SaturatedInt(left.lo);
        d.displayMin[3] = SaturatedInt(left.hi);
        d.displayMin[4] = SaturatedInt(right.lo);
        d.displayMin[5] = SaturatedInt(right.hi);
        d.displayMin[0] = SaturatedInt(std::min(left.lo, right.lo));
        d.displayMin[1] = SaturatedInt(std::max(left.hi, right.hi));
    } else {
        d.displayMin[0] = SaturatedInt(whole.lo);
        d.displayMin[1] = SaturatedInt(whole.hi);
        d.displayMin[2] = d.displayMin[3] = d.displayMin[4] = d.displayMin[5] = 0;
    }
}

bool Covers(const TrackStore& st, int i, int f)
{
    return st.IsParticle(i) && st.ParticleList[i].firstFrame <= f && f <= st.ParticleList[i].lastFrame;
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
    FrameLoopDocument& d = s.doc;
    FrameLoopView& v = s.view;
    const FrameLoopHooks& h = s.Hooks();
    const bool currentRequest = first == -1 && last == 0;
    if (currentRequest && h.workerRunning && h.workerRunning())
        return;
    if (!v.params || !d.store)
        return;

    DerivedSizes sizes;
    std::string error;
    if (!ComputeDerivedSizes(*v.params, sizes, &error)) {
        if (h.message)
            h.message(error);
        return;
    }
    v.fitRadius = sizes.fitRadius;
    if (d.frameCount <= 0)
        return;
    const int W = d.width, H = d.height;
    if (W <= 0 || H <= 0 || !d.workingFrame || !d.rawFrame)
        return;
    const size_t count = size_t(W) * H;

    const int c = d.currentFrame;
    if (currentRequest) {
        if (c >= d.frameCount)
            return;
        if (mode < 0 && mode != -2) {
            if (c + 1 >= d.frameCount)
                return;
            first = c + 1;
        } else {
            first = c;
        }
        last = first + 1;
    } else if (first == 0 && last == -1) {
        UpdateTrajectoryTails(*d.store);
        first = c > 0 ? c - 1 : c;
        last = first + 1;
        trackingMode = 0;
    }
    // Frames outside the stack (or the store's capacity) are never read.
    first = std::max(first, 0);
    last = std::min({last, d.frameCount, kMaxFrames});
    if (first >= last)
        return;

    // Frame average: reset at frame 0 or on request. A step back takes the last
    // frame out of the sum; stackCount is always one more than the frames summed,
    // so the average never divides by zero and counts exactly what it sums.
    bool backStep = false;
    if (d.resetStack || first == 0) {
        ResetAverage(d, count);
    } else if (first == c - 1 && last == c && d.stackFrames && !d.fixBackground && d.stackCount > 1
               && d.stackSum && d.stackLast) {
        backStep = true;
        --d.stackCount;
        for (size_t k = 0; k < count; ++k)
            d.stackSum[k] -= d.stackLast[k];
    }

    // SPE and FITS stacks with alternating excitation hold two camera frames per frame.
    StackFrameReader* const reader = d.reader && FrameLoopReadsKind(d.reader->Kind()) ? d.reader : nullptr;
    const bool cameraPairs = reader && reader->Kind() != StackKind::Tiff && d.alex12;
    const CloseAtEnd closeAtEnd{reader};
    std::vector<float> frameIn;
    if (reader) {
        if (reader->Width() != W || reader->Height() != H || !reader->Reopen()) {
            if (h.message)
                h.message(UnreadableFrameMessage(first, d.stackPath));
            if (h.setPlayButtonText)
                h.setPlayButtonText("Play");
            return;
        }
    }
    bool movieOpen = false;
    if (d.saveAvi && last - first > 5 && h.aviOpen) {
        if (h.aviOpen(d.stackPath + ".avi"))
            v.aviRecording = movieOpen = true;
        else if (h.message)
            h.message("Problem with avi file");
    }

    TrackingContext ctx = MakeTrackingContext(s);
    TrackStore& store = *d.store;
    const TrackingParameters& p = *v.params;
    BandPassSettings filter;
    filter.gaussFilter = d.gaussFilter;
    filter.removeBackground = d.removeBackground;
    filter.twoChannelRanges = d.displayMode == 2 || d.alex12;
    filter.fixThreshold = v.fixThreshold;

    v.step.showFitText = h.showFitText;
    // A full list is reported once per run of live detection.
    if (v.detection && last - first > 1)
        v.detection->appendLimitReported = false;
    for (int f = first; f < last; ++f) {
        if (Stopped(h))
            break;
        std::unique_lock<std::recursive_mutex> frameGuard;
        if (s.frameLock) {
            frameGuard = std::unique_lock<std::recursive_mutex>(*s.frameLock);
            // "Stop" may have come while the loop waited for the lock.
            if (Stopped(h))
                break;
        }
        if (f > first && s.sync.refreshSettings) {
            s.sync.refreshSettings(s);
            filter.gaussFilter = d.gaussFilter;
            filter.removeBackground = d.removeBackground;
            filter.twoChannelRanges = d.displayMode == 2 || d.alex12;
            filter.fixThreshold = v.fixThreshold;
            ctx.displayMode = d.displayMode;
            ctx.twoChannels = d.twoChannels;
            ctx.alignmentOn = d.alignmentOn;
            v.step.showFitText = h.showFitText;
        }
        if (d.resetStack)
            ResetAverage(d, count);

        // Read. A frame that cannot be read stops the loop before anything is changed:
        // tracking on with the previous frame's samples would give wrong trajectories.
        bool read = true;
        if (reader) {
            const bool second = cameraPairs && d.secondExcitationFrame;
            const int index = cameraPairs ? 2 * f : f;
            frameIn.resize(second ? 2 * count : count);
            read = reader->ReadFrame(index, frameIn.data())
                   && (!second || reader->ReadFrame(index + 1, frameIn.data() + count));
            if (read) {
                std::copy(frameIn.begin(), frameIn.begin() + count, d.workingFrame);
                if (second)
                    std::copy(frameIn.begin() + count, frameIn.end(), d.secondExcitationFrame);
            }
        }
        if (!read) {
            if (backStep) { // the step back did not happen: the average keeps the frame
                ++d.stackCount;
                for (size_t k = 0; k < count; ++k)
                    d.stackSum[k] += d.stackLast[k];
            }
            if (h.message)
                h.message(UnreadableFrameMessage(f, d.stackPath));
            break;
        }
        // Alternating excitation: one half from the second camera frame.
        if (d.alex12 && d.secondExcitationFrame) {
            const int x0 = d.alex21 ? W / 2 : 0, x1 = d.alex21 ? W : W / 2;
            for (int y = 0; y < H; ++y)
                for (int x = x0; x < x1; ++x)
                    d.workingFrame[size_t(y) * W + x] = d.secondExcitationFrame[size_t(y) * W + x];
        }
        // Inversion, and the raw copy.
        if (!d.invert) {
            std::copy(d.workingFrame, d.workingFrame + count, d.rawFrame);
        } else {
            float lo = 1e32f, hi = -1e32f;
            for (size_t k = 0; k < count; ++k) {
                lo = std::min(lo, d.workingFrame[k]);
                hi = std::max(hi, d.workingFrame[k]);
            }
            for (size_t k = 0; k < count; ++k)
                d.rawFrame[k] = d.workingFrame[k] = hi + lo - d.workingFrame[k];
        }

        BandPassRanges ranges;
        std::copy(d.displayMin, d.displayMin + 6, ranges.displayMin);
        {
            ProfileTimer timer(v.profile ? &v.profile->filter : nullptr);
            BandPassFilter(d.rawFrame, d.workingFrame, W, H, 1, int(p.m_fParticleSize / p.m_fPixelSize),
                           filter, true, v.filterWork, ranges);
        }
        std::copy(ranges.displayMin, ranges.displayMin + 6, d.displayMin);
        d.filterMin = ranges.filterMin;
        d.filterMax = ranges.filterMax;

        ctx.currentFrame = d.currentFrame;
        const int before = d.currentFrame;
        if (p.m_bSearchNew && trackingMode && store.nParticleCount > 0 && last != before + 1 && v.detection) {
            ProfileTimer timer(v.profile ? &v.profile->detection : nullptr);
            float& fraction = v.params->m_fDetectionFraction;
            // The peaks come from frame f's image: their first points belong to f, not
            // to the frame shown while f is being processed.
            TrackingContext frameCtx = ctx;
            frameCtx.currentFrame = f;
            LiveDetectRefresh(frameCtx, *v.detection, fraction, v.regionOnlyDetection, v.regionDefined,
                              v.regionHasVertices, v.region, h.rereadDetectFraction);
        }

        bool windowsReached = false;
        if (trackingMode && store.nParticleCount > 0) {
            ProfileTimer timer(v.profile ? &v.profile->tracking : nullptr);
            if (p.m_bSelectedOnly) {
                windowsReached = TrackTrajectory(ctx, v.step, sizes, v.fitBuffers, v.step.selected, f);
            } else {
                for (int i = 0; i < store.nParticleCount; ++i)
                    windowsReached |= TrackTrajectory(ctx, v.step, sizes, v.fitBuffers, i, f);
            }
        }
        if (trackingMode) {
            RemoveTrajectories(ctx, -2, p.m_nShortTrajectories);
            ApplyFirstCollisionRule(ctx, sizes, f, before);
        }

        // Frame average over the raw frames.
        if ((d.stackFrames || d.fixBackground) && d.stackSum && d.stackLast) {
            int summed = d.stackCount - 1;
            const bool add = !d.fixBackground && !backStep;
            if (add)
                ++summed;
            const double divisor = std::max(summed, 1);
            for (size_t k = 0; k < count; ++k) {
                if (!d.fixBackground) {
                    d.stackLast[k] = d.rawFrame[k];
                    if (add)
                        d.stackSum[k] += d.rawFrame[k];
                }
                d.workingFrame[k] = float(d.stackSum[k] / divisor);
            }
            d.stackCount = summed + 1;
        }
        backStep = false;

        if (d.alignmentOn && d.twoChannels && h.warpChannel2)
            h.warpChannel2();
        if (trackingMode && d.autoDelete)
            RemoveTrajectories(ctx, 0, p.m_nShortTrajectories);

        if (d.rangeFrame)
            ComputeDisplayRanges(d);

        const int selected = v.step.selected;
        const bool selectedCovers = store.nParticleCount > 0 && Covers(store, selected, f);
        if ((selectedCovers || d.psfDisplay == 1) && h.collectTrackPoints) {
            const float angle = store.IsParticle(selected) ? store.ParticleScores[selected].angle[f] : 0.f;
            const int large = windowsReached ? sizes.largeEven : sizes.largeWindow;
            h.collectTrackPoints(selected, f, 2 * large, d.displayMin[0], d.displayMin[1], angle);
        }
        if (trackingMode && selectedCovers) {
            ctx.ShowParticleCount(store.nParticleCount);
            ApplySecondCollisionRule(ctx, sizes, d.currentFrame + 1);
        }

        if (show)
            d.currentFrame = f;
        ctx.currentFrame = d.currentFrame;
        if (trackingMode && store.nParticleCount > 0)
            RemoveLaterTrajectories(ctx, p.m_bTrackingMode != 0);

        if (s.sync.publishResults)
            s.sync.publishResults(s);
        if (Stopped(h))
            break;
        if (h.renderFrame)
            h.renderFrame();
        if (show && h.showFrameNumber)
            h.showFrameNumber(f, true);
        if (frameGuard.owns_lock())
            frameGuard.unlock();
        const int delay = h.playbackDelay ? h.playbackDelay() : 0;
        if (delay > 0 && h.sleepMs)
            h.sleepMs(delay);
        if (h.refreshCurves)
            h.refreshCurves();
        if (h.repaint)
            h.repaint();
        if (d.saveAvi && v.aviRecording && !Stopped(h) && h.aviAddFrame && !h.aviAddFrame())
            v.aviRecording = false;
    }

    if (s.sync.publishResults)
        s.sync.publishResults(s);
    if (h.setPlayButtonText)
        h.setPlayButtonText("Play");
    // The movie is closed also when adding a frame failed on the way.
    if (movieOpen) {
        v.aviRecording = false;
        if (h.aviClose)
            h.aviClose();
    }
}
