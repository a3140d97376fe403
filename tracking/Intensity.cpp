// Two-channel intensity: disc sum minus ring mean on a 10 x 10 sub-pixel grid.
#include "tracking/Intensity.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// For the window of (2R + 2)^2 pixels around one position: how many of the
// 100 cells of each pixel lie in the disc and how many in the ring.
struct CellMask {
    int side = 0;
    std::vector<int> disc, ring;

    CellMask(int R, double Rf, double cx, double cy) : side(2 * R + 2)
    {
        disc.assign(size_t(side) * side, 0);
        ring.assign(size_t(side) * side, 0);
        const double discLimit = 10 * Rf, ringLimit = 10 * Rf + 1;
        for (int ky = 0; ky < side; ++ky)
            for (int kx = 0; kx < side; ++kx) {
                int nd = 0, nr = 0;
                for (int b = 0; b < 10; ++b)
                    for (int a = 0; a < 10; ++a) {
                        const double X = 10 * kx + a - 10 * cx, Y = 10 * ky + b - 10 * cy;
                        const double d = std::sqrt(X * X + Y * Y);
                        if (d <= discLimit)
                            ++nd;
                        else if (d <= ringLimit)
                            ++nr;
                    }
                disc[size_t(ky) * side + kx] = nd;
                ring[size_t(ky) * side + kx] = nr;
            }
    }
};

int Radius(const TrackingParameters& p) { return std::max(int(0.5 * p.m_fParticleSize / p.m_fPixelSize), 1); }

double Measure(const TrackingContext& ctx, const float* plane, const CellMask& mask, int ix, int iy)
{
    const int R = (mask.side - 2) / 2;
    double discSum = 0, ringSum = 0;
    long long discCells = 0, ringCells = 0;
    for (int ky = 0; ky < mask.side; ++ky) {
        const int y = iy - R + ky;
        if (y < 0 || y >= ctx.height)
            continue;
        for (int kx = 0; kx < mask.side; ++kx) {
            const int x = ix - R + kx;
            if (x < 0 || x >= ctx.width)
                continue;
            const double v = plane[size_t(y) * ctx.width + x];
            if (v < 0)
                continue;
            const size_t k = size_t(ky) * mask.side + kx;
            discSum += 0.01 * v * mask.disc[k];
            discCells += mask.disc[k];
            ringSum += v * mask.ring[k];
            ringCells += mask.ring[k];
        }
    }
    const double ringMean = ringCells ? ringSum / double(ringCells) : 0.0;
    return discSum - double(discCells) * 0.01 * ringMean;
}

float PixelValue(const TrackingContext& ctx, const float* plane, int x, int y)
{
    return ctx.Inside(x, y) ? plane[size_t(y) * ctx.width + x] : 0.f;
}

} // namespace

double DiscMinusRing(const TrackingContext& ctx, const float* plane, double px, double py)
{
    const TrackingParameters& p = *ctx.params;
    const int R = Radius(p);
    const double Rf = 0.5 * p.m_fParticleSize / p.m_fPixelSize;
    const double fx = std::floor(px), fy = std::floor(py);
    const CellMask mask(R, Rf, R + px - fx + 0.5, R + py - fy + 0.5);
    return Measure(ctx, plane, mask, int(fx), int(fy));
}

IntensityMeasure MeasureIntensity(const TrackingContext& ctx, int i, int f)
{
    IntensityMeasure out;
    TrackStore& store = *ctx.store;
    if (!store.IsParticle(i) || !IsValidFrame(f))
        return out;
    const TrackingParameters& p = *ctx.params;
    const int W = ctx.width, H = ctx.height;
    const int R = Radius(p);
    TrackPoint& pt = store.ParticleList[i].points[f];

    const float half = float(W / 2);
    float x1 = pt.x, y1 = pt.y;
    float x2 = x1, y2 = y1;
    if (!(ctx.alignmentOn && ctx.twoChannels)) {
        if (x1 < half)
            x2 = x1 + half;
        else if (x1 > half)
            x2 = x1 - half;
    } else if (x1 < half) {
        x2 = x1 + half;
        if (ctx.mapChannel2Mirrored)
            ctx.mapChannel2Mirrored(x2, y2);
    } else {
        if (ctx.mapChannel2HalfWidth)
            ctx.mapChannel2HalfWidth(x2, y2);
        x2 -= half;
    }
    // Keep the partner inside the frame (a frame too small to hold the window
    // pins it at the lower bound).
    x2 = std::max(float(R + 2), std::min(x2, float(W - R - 2)));
    y2 = std::max(float(R + 2), std::min(y2, float(H - R - 2)));

    out.filtered1 = float(DiscMinusRing(ctx, ctx.working, x1, y1));
    out.raw1 = float(DiscMinusRing(ctx, ctx.raw, x1, y1));
    out.filtered2 = float(DiscMinusRing(ctx, ctx.working, x2, y2));
    out.raw2 = float(DiscMinusRing(ctx, ctx.raw, x2, y2));
    out.x2 = x2;
    out.y2 = y2;

    pt.intensity[0] = out.filtered1;
    pt.intensity[1] = out.filtered2;
    pt.intensity[2] = out.raw1;
    pt.intensity[3] = out.raw2;
    const int ix1 = int(std::floor(x1)), iy1 = int(std::floor(y1));
    const int ix2 = int(std::floor(x2)), iy2 = int(std::floor(y2));
    pt.peakValues[0] = PixelValue(ctx, ctx.working, ix1, iy1);
    pt.peakValues[1] = PixelValue(ctx, ctx.raw, ix1, iy1);
    pt.peakValues[2] = PixelValue(ctx, ctx.working, ix2, iy2);
    pt.peakValues[3] = PixelValue(ctx, ctx.raw, ix2, iy2);
    store.ParticleScores[i].score[f] = out.filtered1;
    return out;
}
