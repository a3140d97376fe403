// The frame loop: reads a range of frames from the open stack and, for each
// frame, prepares it, band-pass filters it, optionally detects new particles,
// continues every trajectory, resolves collisions, averages frames, computes
// the display ranges and drives every view of the result through hooks.
// Plain C++: no Qt. The image view's ProcessFrames fills a FrameLoopState from
// its own and its document's members and calls ProcessFramesCore.
#pragma once

#include "stacks/StackReader.h"
#include "tracking/BandPass.h"
#include "tracking/Detection.h"
#include "tracking/TrackingStep.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tracking {

// What the working frame holds besides a band-passed frame (FrameLoopDocument::workingMadeWith).
constexpr int kWorkingAsRead = -1;  // a frame as read, not filtered yet (the stack just opened)
constexpr int kWorkingAverage = -2; // the frame average, which no filter size enters

// Document members the loop reads and writes. Planes are width x height values.
struct FrameLoopDocument {
    int frameCount = 0;
    int currentFrame = 0;
    // The open stack; frames are read only from SPE, FITS and TIFF stacks (see
    // FrameLoopReadsKind), and the reader lets its file go at the end of every call.
    stacks::StackFrameReader* reader = nullptr;
    std::string stackPath;
    int width = 0, height = 0;

    float* workingFrame = nullptr;
    float* rawFrame = nullptr;
    float* alignedFrame = nullptr;
    float* secondExcitationFrame = nullptr;
    double* stackSum = nullptr;
    double* stackLast = nullptr;
    double* rangeFrame = nullptr;

    bool invert = false, alex12 = false, alex21 = false;
    bool gaussFilter = true, removeBackground = true;
    bool stackFrames = false, fixBackground = false, resetStack = false;
    int stackCount = 1;
    bool twoChannels = false, alignmentOn = false;
    int displayMode = 0;
    bool autoDelete = false, saveAvi = false;
    int psfDisplay = 0;
    int displayMin[6] = {0, 0, 0, 0, 0, 0}; // whole frame, channel 1, channel 2
    int filterMin = 0, filterMax = 0;
    // The band-pass filter's object length that made the working frame (or one of the
    // kWorking values above): detection filters the frame again when the sizes now set
    // give another.
    int workingMadeWith = kWorkingAsRead;
    TrackStore* store = nullptr;
};

// The display ranges of the frame (step 12 of a frame): the range frame receives the
// aligned frame (alignment on with two channels) or the working frame, and displayMin
// the minimum and maximum of its strictly positive values, truncated: per half (channel
// 1 left, channel 2 right) with alternating excitation or display mode 2, with the
// whole-frame pair from both; otherwise of the whole frame, the channel pairs 0. A
// region without a positive value keeps the sentinels (1874919424, -1874919424).
void ComputeDisplayRanges(FrameLoopDocument& d);

// Seconds spent in the parts of the loop (benchmarks); filled when the view
// points to one.
struct FrameLoopProfile {
    double filter = 0, detection = 0, tracking = 0;
};

// View members the loop reads and writes.
struct FrameLoopView {
    TrackingParameters* params = nullptr;
    DetectionState* detection = nullptr;
    bool regionOnlyDetection = false; // live detection in the region
    bool regionDefined = false;
    bool regionHasVertices = false;
    DetectionRegion region;
    float fixThreshold = 1e32f;
    bool aviRecording = false;
    float fitRadius = 1.f;
    TrackingStepSettings step;        // fitter, selection, forced position, static
    FitBuffers fitBuffers;
    BandPassWork filterWork;
    FrameLoopProfile* profile = nullptr;
};

// User-interface effects of the loop; any may be empty.
struct FrameLoopHooks {
    std::function<bool()> workerRunning;   // the playback worker's handle is set
    std::function<bool()> stopRequested;   // "Stop": no further frame is read, shown or recorded
    std::function<void(float&)> rereadDetectFraction;           // the Detect dialog's slider
    std::function<void()> warpChannel2;    // fills the aligned frame
    std::function<void(int selected, int frame, int windowSize, int min, int max, float angle)>
        collectTrackPoints;                // PSF window data
    std::function<void(int)> showParticleCount;
    std::function<void()> renderFrame;
    std::function<void(int frame, bool moveSlider)> showFrameNumber;
    std::function<void(int)> sleepMs;      // the playback delay (interruptible by Stop)
    std::function<int()> playbackDelay;
    std::function<void()> refreshCurves;   // visible Curve, P(R2,tlag) and Two Component dialogs
    std::function<void()> repaint;
    std::function<bool(const std::string& path)> aviOpen;
    std::function<bool()> aviAddFrame;
    std::function<void()> aviClose;
    std::function<void(const std::string&)> setPlayButtonText;
    std::function<void(const std::string&)> message;
    std::function<void(float& x, float& y)> mapChannel2Mirrored;
    std::function<void(float& x, float& y)> mapChannel2HalfWidth;
    std::function<void(const std::string&)> showFitText; // PSF window's "Gaussian Fit" field
};

struct FrameLoopState;

// Keeping the owner's copy of the state in step: refreshSettings runs before every
// frame after the first (switches changed meanwhile take effect), publishResults
// after each frame's tracking and display ranges, before the frame is rendered,
// and at the end of the call.
struct FrameLoopSync {
    std::function<void(FrameLoopState&)> refreshSettings;
    std::function<void(const FrameLoopState&)> publishResults;
};

struct FrameLoopState {
    FrameLoopDocument doc;
    FrameLoopView view;
    FrameLoopHooks hooks;
    // The owner's table, installed once instead of `hooks` (null: `hooks`).
    const FrameLoopHooks* installedHooks = nullptr;
    FrameLoopSync sync;
    // Held while one frame is processed and released between frames, so that
    // user-interface actions on the same data wait for a frame boundary.
    std::recursive_mutex* frameLock = nullptr;
    // Counts the takings of frameLock by every frame and every other holder (the
    // owner's operations); a run that finds a taking not its own between two frames
    // no longer trusts what it kept of the store (the running sums of the steps).
    std::atomic<uint64_t>* lockTakes = nullptr;

    const FrameLoopHooks& Hooks() const { return installedHooks ? *installedHooks : hooks; }
};

// Processes frames first .. last - 1 (see the image view's ProcessFrames for
// the request pairs (-1, 0) and (0, -1)). show makes each frame the current
// one; trackingMode continues the trajectories.
void ProcessFramesCore(FrameLoopState& s, int first, int last, int show, int trackingMode, int mode);

// A TrackingContext over the state's planes, store, parameters and hooks.
TrackingContext MakeTrackingContext(FrameLoopState& s);

} // namespace tracking
