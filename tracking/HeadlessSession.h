// A document-less tracking session: opens an SPE, FITS or TIFF stack, owns the frame
// planes, the particle store and the parameters, and drives the frame loop
// without any window. The benchmark and the tests run the whole road (detect,
// fit the positions, play) through it. Plain C++: no Qt.
#pragma once

#include "tracking/FrameLoop.h"

#include <memory>
#include <string>
#include <vector>

class HeadlessSession {
public:
    // fit: the 2-D Gaussian fitter of the tracking step (FitModel in the program).
    explicit HeadlessSession(GaussFitFunction fit);
    ~HeadlessSession();

    // Opens the stack; false with a message in *error when it cannot be used.
    bool Open(const std::string& path, std::string* error);

    // Re-runs the current frame without tracking (filters it into the working frame).
    void ShowCurrentFrame();
    // "Detect particles": both lists emptied, a reset pass at `fraction`, then the
    // current frame again.
    void Detect(float fraction);
    // "Fit Positions": fits the current frame, then drops the trajectories whose
    // first fit failed.
    void FitPositions();
    // Plays frames first .. last - 1 with tracking (as the playback worker does).
    void Play(int first, int last);
    // Plays every frame after the current one.
    void PlayAll();

    TrackStore& Store() { return *store_; }
    TrackingParameters params;
    DetectionState detection;
    FrameLoopState state;
    std::vector<std::string> messages;

private:
    std::unique_ptr<TrackStore> store_;
    std::unique_ptr<StackFrameReader> reader_; // the open stack
    std::vector<float> working_, raw_, aligned_, second_;
    std::vector<double> sum_, last_, range_;
};
