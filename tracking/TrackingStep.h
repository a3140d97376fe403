// Continuing the trajectories by one frame: the fit windows around each
// trajectory's last position, the 2-D Gaussian fit with its acceptance test,
// the large-window retry with its confidence gate, missed frames and death,
// and the two rules for trajectories that come too close. Plain C++: no Qt.
#pragma once

#include "tracking/TrackingContext.h"

#include <string>
#include <vector>

// Signature of the fitter (FitModel).
using GaussFitFunction = int (*)(int code, int n, double* params, const double* values,
                                 const double* abscissae, char* text, int window, double* chi2,
                                 double a, double b, int width, int height, const int* flags);

// The fit windows and the parameters of the last fit (the view's fit buffers).
struct FitBuffers {
    std::vector<double> small; // side 2h + 1, index (dy + h) * side + dx + h
    std::vector<double> large; // side 2 h2 + 1
    double params[20] = {};
};

// View members the step reads besides the tracking parameters.
struct TrackingStepSettings {
    GaussFitFunction fit = nullptr;
    int selected = 0;            // m_nSelectedTrack
    bool forcedPosition = false; // "Add Connection ( with fit )"
    int forcedX = 0, forcedY = 0;
    bool staticMode = false;     // "Static"
    // The PSF window's "Gaussian Fit" text (first / second acceptance text); may be empty.
    std::function<void(const std::string&)> showFitText;
};

// Fills the small (half size h) and large (half size h2) windows around pixel
// (cx, cy) of the working frame. Samples outside the frame are -1.1234; each
// window's minimum is subtracted from its other samples.
void ExtractFitWindow(const TrackingContext& ctx, int cx, int cy, int h2, int h, FitBuffers& buf);

// Judges one fit; writes the six flag digits, two blanks and the verdict into
// text (at least 16 chars). Returns 1 (accepted) or 0.
int FitAcceptance(const double* params, int n, int H, int W, int R, int fitOk, int cx, int cy,
                  double chi2, int e0, double maxEccentricity, char* text);

// Mean distance between consecutive present points of a record (0 when fewer
// than three such pairs).
double MeanStep(const TrackRecord& rec);

// Marks a record dead at frame f after `deathFrames` misses and moves its last
// frame back: to f - deathFrames - 1 (never below the first frame), then past
// a tail whose last `tail` points are not all found (tail 2: found by the
// first fit; tail 3: found at all).
void ApplyDeath(TrackRecord& rec, int f, int deathFrames, int tail);

// The tracking step of trajectory i in frame f, ending with its intensity
// measurement. Returns true when the trajectory reached its fit windows.
bool TrackTrajectory(const TrackingContext& ctx, const TrackingStepSettings& settings,
                     const DerivedSizes& sizes, FitBuffers& buf, int i, int f);

// First collision rule, after the failed newborns were removed. c is the
// document's current frame before frame f is shown.
void ApplyFirstCollisionRule(const TrackingContext& ctx, const DerivedSizes& sizes, int f, int c);

// Second collision rule at frame g = current frame + 1.
void ApplySecondCollisionRule(const TrackingContext& ctx, const DerivedSizes& sizes, int g);

// For trajectory i lost in frame f: the first of the frames f - 1, f - 2, f - 3
// (after its first frame, and farther than half the large window from the point
// of frame f) around whose point a fit of the small window (half size the
// integer of 1.3 x particle size / 2) is accepted; -1 when none. Nothing in the
// program calls it.
int RefitLostParticle(const TrackingContext& ctx, const TrackingStepSettings& settings,
                      FitBuffers& buf, int largeWindow, int particleRadius, int particlePixels, int i,
                      int f);
