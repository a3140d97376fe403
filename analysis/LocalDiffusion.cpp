/*
 * Computes diffusion values from windows sliding along a trajectory, and the square box that
 * encloses the trajectories. Both window methods collect mean square displacements per lag in the
 * shared arrays g_lagX and g_lagY and hand them to a line fit, so they must not run at the same
 * time. LocalDiffusionAlongTrack writes its results into the curve in pixels and frames, and
 * LocalDiffusionToUnits converts them afterwards. ComputeMSD scales positions first and fills
 * DpatValues instead, using the curve only for the fit.
 */
#include "analysis/LocalDiffusion.h"

#include "analysis/CurveData.h"
#include "analysis/TrackAccess.h"
#include "tracking/Fitter.h"
#include "tracking/TrackStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace analysis {

double DpatValues[kDpatTracks][kDpatFrames][3];
double TrajectoryBounds[4] = {1e32, 1e32, -1e32, -1e32};
double g_trackX[1024];
double g_trackY[1024];

namespace {

constexpr int kLocalWindow = 10;
constexpr int kDpatWindow = 20;
constexpr int kDpatHalf = 10;
constexpr int kDpatLags = 5;

// Lag values and mean square displacements of one window, indexed 1 .. 10 (x = lag - 1). A
// lag that gets no pair in a window keeps the previous window's entries.
double g_lagX[kLocalWindow + 1];
double g_lagY[kLocalWindow + 1];

// "D1-4": D of the line value = 4 D x + E through the origin at lag 0 and MSD(1..4) at their
// own lags (lagY indexed by the lag), so that MSD = 4 D L gives D. The chi-square goes into
// the curve, like the other first-lag fits.
double FitOriginAndLags1to4(CurveData& curve, const double* lagY)
{
    // Index and lag are the same here. An MSD that grows as 0.4 per lag equals 4 D L with D = 0.1.
    double x[5] = {0.0, 1.0, 2.0, 3.0, 4.0};
    double y[5] = {0.0, lagY[1], lagY[2], lagY[3], lagY[4]};
    double p[tracking::kFitMaxParams] = {};
    char text[512] = {};
    // Each call overwrites the chi-square, so after a sliding run it belongs to the last window
    // fitted.
    tracking::FitCurve(1, 5, p, y, x, text, 0, &curve.m_dChi2);
    return p[0];
}

} // namespace

void LocalDiffusionAlongTrack(CurveData& curve, int n, const double* x, const double* y)
{
    if (n < kLocalDiffusionMinPositions)
        return;
    curve.m_nPoints = 0;
    // Gives n - 10 windows: 12 positions yield two, starting at 0 and 1.
    for (int i = 0; i < n - kLocalWindow; ++i) {
        const double* wx = x + i;
        const double* wy = y + i;
        for (int L = 1; L <= kLocalWindow; ++L) {
            double mean;
            if (LagMeanSquare<float>(wx, wy, kLocalWindow, L, mean)) {
                // The stored x is one less than the lag, which only the fit over lags 2 to 4
                // reads; FitOriginAndLags1to4 brings its own lag values.
                g_lagX[L] = L - 1;
                g_lagY[L] = mean;
            }
        }
        const int k = curve.m_nPoints;
        if (k >= curve.GetCapacity())
            break;
        curve.m_pValid[k] = 1;
        // The + 1 skips the unused element 0, so the fit receives lag 1 as its first entry. With
        // neither flag set, m_pY keeps what it held.
        if (curve.m_bD24)
            curve.m_pY[k] = static_cast<float>(curve.FitPoints2to4(g_lagX + 1, g_lagY + 1));
        if (curve.m_bD14)
            curve.m_pY[k] = static_cast<float>(FitOriginAndLags1to4(curve, g_lagY));
        curve.m_pX[k] = static_cast<float>(k);
        ++curve.m_nPoints;
    }
}

// Converts in place, so it must run exactly once after each LocalDiffusionAlongTrack; a second
// call would scale the values again.
void LocalDiffusionToUnits(CurveData& curve, int firstFrame, float pixelSize, float frameTime)
{
    const double dt = frameTime;
    // Pixel size 0.1 and frame time 0.05 give 0.01 / 0.05 = 0.2, so a fitted 0.5 becomes 0.1
    // um2/s. A frame time of 0 gives 0 instead of a division by zero.
    const double toUm2PerS = dt > 0.0 ? double(pixelSize) * double(pixelSize) / dt : 0.0;
    const int n = std::clamp(curve.m_nPoints, 0, curve.GetCapacity());
    for (int k = 0; k < n; ++k) {
        curve.m_pX[k] = static_cast<float>((firstFrame + double(curve.m_pX[k])) * dt);
        curve.m_pY[k] = static_cast<float>(curve.m_pY[k] * toUm2PerS);
    }
}

void ComputeMSD(const tracking::TrackStore& store, int selected, float pixelSize, float frameTime,
                CurveData& curve)
{
    // Cleared before the checks, so an unusable trajectory leaves an empty table and not the
    // values of the previous one.
    std::memset(DpatValues, 0, sizeof DpatValues);
    if (!IsUsableTrack(store, selected) || !(frameTime > 0.0f))
        return;
    const tracking::TrackRecord& r = store.ParticleList[selected];
    double wx[kDpatWindow], wy[kDpatWindow], dx[kDpatWindow - 1], dy[kDpatWindow - 1];
    // Frames 0 to 40 give window starts 0 to 19, and with the offset below values at frames 10 to
    // 29.
    for (int s = r.firstFrame; s < r.lastFrame - kDpatWindow; ++s) {
        for (int k = 0; k < kDpatWindow; ++k) {
            wx[k] = r.points[s + k].x * static_cast<double>(pixelSize);
            wy[k] = r.points[s + k].y * static_cast<double>(pixelSize);
        }
        for (int k = 0; k < kDpatWindow - 1; ++k) {
            dx[k] = wx[k + 1] - wx[k];
            dy[k] = wy[k + 1] - wy[k];
        }
        for (int L = 1; L <= kDpatLags; ++L) {
            double mean;
            if (LagMeanSquare<double>(wx, wy, kDpatWindow, L, mean)) {
                g_lagX[L] = L - 1;
                g_lagY[L] = mean;
            }
        }
        double* v = DpatValues[selected][s + kDpatHalf];
        // Positions are already scaled but lags count frames, so this value is per frame, while
        // the two below are divided by the frame time.
        v[0] = FitOriginAndLags1to4(curve, g_lagY);

        const int m = kDpatWindow - 1;
        // The mean step is the drift. Taking it out before squaring keeps directed motion from
        // counting as diffusion.
        double mdx = 0.0, mdy = 0.0;
        for (int k = 0; k < m; ++k) {
            mdx += dx[k];
            mdy += dy[k];
        }
        mdx /= m;
        mdy /= m;
        double vx = 0.0, vy = 0.0;
        for (int k = 0; k < m; ++k) {
            vx += (dx[k] - mdx) * (dx[k] - mdx);
            vy += (dy[k] - mdy) * (dy[k] - mdy);
        }
        vx /= m;
        vy /= m;
        v[1] = std::sqrt(mdx * mdx + mdy * mdy) / frameTime;
        // Free diffusion has a step variance of 2 D t per axis, so both axes together give 4 D t.
        v[2] = (vx + vy) / (4.0 * frameTime);
    }
}

void ComputeTrajectoryBounds(const tracking::TrackStore& store, int currentFrame, float pixelSize)
{
    double& xmin = TrajectoryBounds[0];
    double& ymin = TrajectoryBounds[1];
    double& xmax = TrajectoryBounds[2];
    double& ymax = TrajectoryBounds[3];
    // Starting inside out lets the first point replace all four limits, and the box stays like
    // this when there is no point.
    xmin = ymin = 1e32;
    xmax = ymax = -1e32;

    const int count = std::clamp(store.nParticleCount, 0, tracking::kMaxTracks);
    int fmin = 1000000000, fmax = -1000000000;
    for (int t = 0; t < count; ++t)
        if (IsUsableTrack(store, t)) {
            fmin = std::min(fmin, store.ParticleList[t].firstFrame);
            fmax = std::max(fmax, store.ParticleList[t].lastFrame);
        }
    // A current frame before every trajectory puts fmax below fmin; the loops below then find
    // nothing.
    fmax = std::min(fmax, currentFrame);
    bool any = false;
    for (int t = 0; t < count; ++t) {
        if (!IsUsableTrack(store, t))
            continue;
        const tracking::TrackRecord& r = store.ParticleList[t];
        for (int f = std::max(fmin, r.firstFrame); f <= std::min(fmax, r.lastFrame); ++f) {
            const double X = r.points[f].x * static_cast<double>(pixelSize);
            const double Y = r.points[f].y * static_cast<double>(pixelSize);
            xmin = std::min(xmin, X);
            xmax = std::max(xmax, X);
            ymin = std::min(ymin, Y);
            ymax = std::max(ymax, Y);
            any = true;
        }
    }
    if (!any)
        return;

    // A single position (or one that never moved) has no extent: the box becomes one pixel
    // wide around it, so that a plot range taken from it is never empty.
    if (xmax - xmin == 0.0 && ymax - ymin == 0.0) {
        const double half = 0.5 * (pixelSize > 0.0f ? pixelSize : 1.0f);
        xmin -= half;
        xmax += half;
        ymin -= half;
        ymax += half;
    }
    // Square around the centre, then a margin of 5 % of the side.
    const double w = xmax - xmin, h = ymax - ymin;
    // A box 4 wide and 2 high gets 1 added below and above, making it 4 by 4; the margin of 0.2 on
    // each side then gives 4.4.
    const double half = static_cast<float>(std::fabs(w - h) / 2.0);
    if (w < h) {
        xmin -= half;
        xmax += half;
    } else {
        ymin -= half;
        ymax += half;
    }
    const double margin = static_cast<float>(0.05 * (ymax - ymin));
    xmin -= margin;
    ymin -= margin;
    xmax += margin;
    ymax += margin;
}

} // namespace analysis
