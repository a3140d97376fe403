// The tracking session of one open stack: the frame loop's state (planes, particle store,
// parameters, detection state, fit buffers, filter work), the lock that the playback
// worker holds for each frame, and the user-interface hooks. Every road to the tracking
// units goes through it: the image view's members (and so the dialogs' buttons) forward
// here, and window-less runs (benchmark, tests) drive the same operations.
// Plain C++: no Qt.
#pragma once

#include "tracking/FrameLoop.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tracking {

// What the owner of a session (the image view over its document) installs once: where
// the parameters and the hooks live, and how its own fields reach the session's state.
struct SessionBinding {
    const void* owner = nullptr;
    TrackingParameters* params = nullptr;   // null: the session's own
    const FrameLoopHooks* hooks = nullptr;  // null: the session's own table
    // Geometry, planes and store of the current stack (cheap: before every operation).
    std::function<void(FrameLoopDocument&)> pullPlanes;
    // The rest of the owner's fields the loop reads (current frame, ranges, switches, the
    // view's settings): before every operation that changes the state.
    std::function<void(FrameLoopState&)> pullSettings;
    // The switches that may change while frames are played: before each frame after the first.
    std::function<void(FrameLoopState&)> refreshSettings;
    // The loop's results back to the owner: after each frame and each operation.
    std::function<void(const FrameLoopState&)> publishResults;
};

class TrackingSession {
public:
    // fit: the 2-D Gaussian fitter of the tracking step (FitModel in the program).
    explicit TrackingSession(GaussFitFunction fit);
    virtual ~TrackingSession();
    TrackingSession(const TrackingSession&) = delete;
    TrackingSession& operator=(const TrackingSession&) = delete;

    // Holds the session's data against the playback worker, for callers that read or
    // change it across several steps. The operations below take it themselves.
    std::unique_lock<std::recursive_mutex> Lock();
    // The same hold for callers that only read the session's data (a repaint of the
    // trajectories): a run playing meanwhile keeps what it holds of the store.
    std::unique_lock<std::recursive_mutex> LockForReading();

    // Installs the owner once; Unbind goes back to the session's own parameters and hooks.
    void Bind(SessionBinding binding);
    void Unbind();
    // The owner of the binding in force (read from any thread).
    bool BoundTo(const void* owner) const { return owner && owner_.load(std::memory_order_acquire) == owner; }

    TrackStore& Store() { return *store_; }
    TrackingParameters& Params() { return *state.view.params; }

    // ---- the image view's tracking members ----
    void ProcessFrames(int first, int last, int show, int trackingMode, int mode);
    void BandPassFilter(int noiseLength, int objectLength, bool update);
    void DiscFilter();
    void DetectParticles(int region, float fraction, bool recomputeRange, bool reset);
    int PeakScore(float x, float y);
    void FilterCandidates(float fraction);
    void LiveDetectRefresh(bool region);
    float SuggestThreshold();
    void ExtractFitWindow(int cx, int cy, int h2, int h);
    void MeasureIntensity(int i, int f);
    void RemoveTrajectories(int mode);
    void RemoveLaterTrajectories();
    void UpdateTrajectoryTails();
    int RefitLostParticle(int largeWindow, int particleRadius, int particlePixels, int i, int f);

    // ---- the Detect dialog's buttons ----
    // "Detect particles": both lists emptied, a reset pass at `fraction` (region: only the
    // region's pixels), then the current frame again with the candidates. A working frame
    // that the filter made with other sizes than those now set is filtered again first.
    void DetectButton(float fraction, int region);
    // "Fit Positions": fits the current frame; deleteInconsistent then drops the
    // trajectories whose first fit failed. False when there is no particle to fit.
    bool FitPositionsButton(bool deleteInconsistent);

    // ---- the user's sequence ----
    // Re-runs the current frame without tracking (filters it into the working frame).
    void ShowCurrentFrame();
    // The current frame again, then "Detect particles" at `fraction`.
    void Detect(float fraction);
    // "Fit Positions" with "Delete inconsistent".
    void FitPositions();
    // Plays frames first .. last - 1 with tracking (as the playback worker does).
    void Play(int first, int last);
    // Plays every frame after the current one.
    void PlayAll();

    FrameLoopState state;
    DetectionState detection;

private:
    // The owner's planes into the state (every operation), and its other fields.
    void PullPlanes(FrameLoopState& s);
    void PullSettings(FrameLoopState& s);
    void Publish();
    void TakeHooksForRun(FrameLoopState& s);
    // Filters the raw frame into the working frame again when the working frame was made
    // with another object length than the sizes now set give (or not filtered at all).
    void FilterWithSizesNowSet();
    // A context over the planes, without the hooks (queries that show nothing).
    TrackingContext QueryContext() const;

    // Takes the lock and counts the taking (see FrameLoopState::lockTakes).
    std::unique_lock<std::recursive_mutex> Hold();

    std::recursive_mutex mutex_;
    std::atomic<uint64_t> lockTakes_{0};
    std::unique_ptr<TrackStore> store_;
    TrackingParameters ownParams_;
    SessionBinding binding_;
    std::atomic<const void*> owner_{nullptr};
    bool running_ = false; // a ProcessFrames run works on `state`
};

} // namespace tracking
