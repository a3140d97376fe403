// Trajectory simulator: a 500-frame random walk that is free except in frames 100 to 150,
// where the particle is held inside a small disc, for trying the analyses on a walk whose
// regimes are known. With it its uniform and Gaussian generators, a radix-2 FFT and the
// principal-axis ratio of a point cloud. No Qt here.
#pragma once

#include <cstdint>

namespace tracking { class TrackStore; }

namespace analysis {

// Set by every simulation; the curve drawing averages the motion statistics while it is set.
extern int MotionStatsAveraging;

// Seed shared by the simulator and GaussianDeviate (0 at start: the generator starts from 1).
extern int32_t g_nSimSeed;

constexpr int kSimFrames = 500;
constexpr int kSimConfinedFirst = 100;
constexpr int kSimConfinedLast = 150;
constexpr double kSimTimeStep = 0.03;  // s
constexpr double kSimStepConstant = 0.002;
constexpr double kSimDiscRadius = 0.5 * static_cast<double>(0.03f); // um

// Uniform deviate in (0, 1): minimal standard generator (16807, 2^31 - 1) with a 32-entry
// shuffle table. A seed below 1 (or a generator never run) restarts the sequence.
float NextUniformSim(int32_t* seed);
// Restores the generator to its start-up state (seed 0, empty table).
void ResetSimGenerator();
// Sum of 12 uniform deviates on g_nSimSeed, minus 6, times sd, plus mean.
double GaussianDeviate(double mean, double sd);

// The positions (um) of one simulated walk of kSimFrames steps, starting at
// (0.04 width, 0.04 height) for an image of width x height pixels.
void SimulateWalk(int width, int height, double* xUm, double* yUm);

// Writes one simulated walk into record `selected` of the particle list (positions in pixels
// for the pixel size), and sets MotionStatsAveraging. Nothing happens for an index outside
// the list's capacity or a pixel size that is not positive. The list's count is not changed.
void SimulateTrajectory(tracking::TrackStore& store, int selected, int width, int height, float pixelSize);

// In-place radix-2 complex FFT of n = 2^m points. direction 1: negative exponent, result
// divided by n; any other value: positive exponent, no scaling. Returns 1 (0 when m is out
// of 0..30).
int Fft(int direction, int m, double* re, double* im);

// Ratio of the smaller to the larger principal axis of n points (1.0 when they are equal,
// also for a cloud without extent).
double PrincipalAxisRatio(const double* x, const double* y, int n);

} // namespace analysis
