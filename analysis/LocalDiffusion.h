// Values computed along trajectories for the curves: the local diffusion of a sliding
// 10-frame window (INSTANTANEOUS DIFFUSION curve), the DPAT values of a sliding 20-frame
// window (fitted diffusion, drift speed, step-variance diffusion) and the square box around
// all trajectory points that trajectory plots share. No Qt here.
#pragma once

namespace tracking { class TrackStore; }

namespace analysis {

class CurveData;

constexpr int kDpatTracks = 210;
constexpr int kDpatFrames = 1024;

// Per trajectory and absolute frame: [0] fitted diffusion value, [1] drift speed (um/s),
// [2] step-variance diffusion coefficient (um2/s).
extern double DpatValues[kDpatTracks][kDpatFrames][3];
// xmin, ymin, xmax, ymax in um; 1e32, 1e32, -1e32, -1e32 before any computation and while
// there is no point.
extern double TrajectoryBounds[4];

// Positions (pixels) of one trajectory handed to the classification and the local diffusion.
extern double g_trackX[1024];
extern double g_trackY[1024];

// Slides a 10-frame window over n positions (pixels; x = -10.0 marks a lost frame), fits the
// first lags of each window's MSD (with the curve's "D 2-4" flag a line through MSD(2..4);
// with "D1-4", which wins, a line through the origin and MSD(1..4) at their own lags) and
// writes one point per window into the curve: x = the window's start, y = the fitted D.
// Fewer than 12 positions leave the curve as it was.
void LocalDiffusionAlongTrack(CurveData& curve, int n, const double* x, const double* y);

// Fewest positions that give a local-diffusion curve.
constexpr int kLocalDiffusionMinPositions = 12;

// Puts a local-diffusion curve of a trajectory starting at firstFrame into the units it is
// shown in: x = the time (s) of the window's first frame, y = D in um2/s (the fits work in
// pixels and frames).
void LocalDiffusionToUnits(CurveData& curve, int firstFrame, float pixelSize, float frameTime);

// DPAT values of trajectory `selected` of the particle list into DpatValues (all other rows
// cleared); the fitted diffusion value is the "D1-4" line of the window's MSD(1..4). The
// curve only carries the line fits (its chi-square is overwritten).
void ComputeMSD(const tracking::TrackStore& store, int selected, float pixelSize, float frameTime,
                CurveData& curve);

// The square box, with a 5 % margin, around every trajectory point up to currentFrame; a box
// without extent (one position) is first made one pixel wide.
void ComputeTrajectoryBounds(const tracking::TrackStore& store, int currentFrame, float pixelSize);

} // namespace analysis
