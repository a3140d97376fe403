// Continuing the trajectories by one frame: the fit windows around each
// trajectory's last position, the 2-D Gaussian fit with its acceptance test,
// the large-window retry with its confidence gate, missed frames and death,
// and the two rules for trajectories that come too close. Plain C++: no Qt.
#pragma once

#include "tracking/Intensity.h"
#include "tracking/TrackingContext.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tracking {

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

// The standard deviation of samples as the noise of a frame: samples more than three
// deviations from the mean (particles), but at least `reach`, are left out round by
// round until the bounds stay where they are.
double ClippedSpread(const std::vector<double>& v, double reach);

// The noise of the working frame around pixel (cx, cy), as a fit there sees it, in
// the frame's counts: the clipped spread of the frame over the square of half size 16
// around the pixel (within the frame); on whole counts clipped no closer than one count,
// with the rounding's spread taken out where the noise reads half a count or more.
// 0 on a flat frame.
double LocalNoise(const TrackingContext& ctx, int cx, int cy);

// The same square of the frame before rounding (ctx.unrounded): its clipped spread, and
// in *background the mean of the samples the clip kept. -1 without that frame.
double NoiseBeforeRounding(const TrackingContext& ctx, int cx, int cy, double* background);

// Judges one fit; writes the six flag digits, two blanks and the verdict into
// text (at least 16 chars). Returns 1 (accepted) or 0.
int FitAcceptance(const double* params, int n, int H, int W, int R, int fitOk, int cx, int cy,
                  double chi2, int e0, double maxEccentricity, char* text);

// Mean distance between consecutive present points of a record (0 when fewer
// than three such pairs).
double MeanStep(const TrackRecord& rec);

// What MeanStep has summed of one trajectory, kept from frame to frame of one run of
// the frame loop so that a frame does not walk the whole history again: the sum and
// count of the pairs of frames firstFrame + 1 .. through, added in MeanStep's order.
struct StepSum {
    int32_t firstFrame = 0;
    int32_t through = -1; // -1: nothing kept
    double sum = 0;
    int32_t pairs = 0;
};

// MeanStep(rec) for the tracking step in frame f, the same value, continuing from
// *kept when it still fits the record (same first frame, not past its last frame nor
// past f - 1), and keeping the sum through frame f - 1 (the points the run does not
// write again). kept may be null.
double MeanStepFrom(const TrackRecord& rec, int f, StepSum* kept);

// Marks a record dead at frame f after `deathFrames` misses and moves its last
// frame back: to f - deathFrames - 1 (never below the first frame), then past
// a tail whose last `tail` points are not all found (tail 2: found by the
// first fit; tail 3: found at all).
void ApplyDeath(TrackRecord& rec, int f, int deathFrames, int tail);

// What the tracking step of one trajectory decides in one frame, worked out from
// the frame and from the store as it stands before the frame's writes
// (FitTrajectory), then written into the store (ApplyTrajectoryFit).
struct TrajectoryFit {
    bool record = false;   // a valid trajectory and frame: the record's counts are refreshed
    int32_t missed = 0;    // the record's missed count and dead byte after that refresh
    uint8_t dead = 0;
    bool proceeds = false; // the trajectory reached its fit windows
    bool first = false;    // f is its first frame
    bool fitted = false;   // fitted; false: an immobilized particle kept where it was
    int a = 0, b = 0;      // verdicts of the first fit and the final one
    double chi2 = 0;
    double params[6] = {}; // the fit's z0, A, x, sx, y, sy (x, y in large-window pixels)
    float angle = 0;
    char text1[16] = "", text2[16] = ""; // acceptance texts of the two fits
    double x = 0, y = 0;   // the point's new position, found or not
    IntensityMeasure intensity; // measured there
};

// The reading half of the tracking step: the fits and verdicts of trajectory i in
// frame f, the new position and the intensity there. Writes nothing but `out`
// and `buf`, so that the trajectories of a frame can be fitted at the same time,
// each worker with its own buffers. Returns out.proceeds.
// steps (may be null): the running sum of trajectory i's steps (MeanStepFrom).
bool FitTrajectory(const TrackingContext& ctx, const TrackingStepSettings& settings,
                   const DerivedSizes& sizes, FitBuffers& buf, int i, int f, TrajectoryFit& out,
                   StepSum* steps = nullptr);

// The writing half: stores what FitTrajectory found for trajectory i in frame f
// (point, counts, death, the candidate's first point, score, intensity, the PSF
// window's fit text). Returns fit.proceeds.
bool ApplyTrajectoryFit(const TrackingContext& ctx, const TrackingStepSettings& settings,
                        const TrajectoryFit& fit, int i, int f);

// The tracking step of trajectory i in frame f, ending with its intensity
// measurement. Returns true when the trajectory reached its fit windows.
bool TrackTrajectory(const TrackingContext& ctx, const TrackingStepSettings& settings,
                     const DerivedSizes& sizes, FitBuffers& buf, int i, int f);

// What TrackTrajectories keeps between frames: one result per trajectory and
// fit buffers per share of the work.
struct TrajectoryFitWork {
    std::vector<TrajectoryFit> fits;
    std::vector<FitBuffers> buffers;
    // Per trajectory index: the running sums of its steps. Valid only while the
    // records keep their places and the points before the frame in work stay as they
    // are: forgotten when records are removed or the data was changed from outside.
    std::vector<StepSum> steps;
    void ForgetSteps() { steps.clear(); }
    // Forgets the sums that reach frame `frame` or later (a point there was written).
    void ForgetStepsFrom(int frame)
    {
        for (StepSum& k : steps)
            if (k.through >= frame)
                k.through = -1;
    }
};

// The tracking step of every trajectory of ParticleList in frame f: the fits on
// the worker threads (the first share with `buf`), then the results stored in
// index order on the calling thread. The store comes out as from
// TrackTrajectory for i = 0 .. count - 1, whatever the number of workers.
// Returns true when at least one trajectory reached its fit windows.
bool TrackTrajectories(const TrackingContext& ctx, const TrackingStepSettings& settings,
                       const DerivedSizes& sizes, FitBuffers& buf, TrajectoryFitWork& work, int f);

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

} // namespace tracking
