// Two-channel intensity: disc sum minus ring mean on a 10 x 10 sub-pixel grid.
#include "tracking/Intensity.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tracking {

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
        const double ox = 10 * cx, oy = 10 * cy;
        auto distance = [&](int X, int Y) {
            const double dx = X - ox, dy = Y - oy;
            return std::sqrt(dx * dx + dy * dy);
        };
        for (int ky = 0; ky < side; ++ky)
            for (int kx = 0; kx < side; ++kx) {
                const int x0 = 10 * kx, y0 = 10 * ky;
                // The farthest and nearest cells of a pixel decide it whole when it lies
                // entirely in the disc or entirely beyond the ring (distances grow
                // monotonically away from the centre, also in floating point).
                const int fx = std::abs(x0 - ox) > std::abs(x0 + 9 - ox) ? x0 : x0 + 9;
                const int fy = std::abs(y0 - oy) > std::abs(y0 + 9 - oy) ? y0 : y0 + 9;
                const int nx = int(std::min(std::max(std::lround(ox), long(x0)), long(x0 + 9)));
                const int ny = int(std::min(std::max(std::lround(oy), long(y0)), long(y0 + 9)));
                const size_t k = size_t(ky) * side + kx;
                if (distance(fx, fy) <= discLimit) {
                    disc[k] = 100;
                    continue;
                }
                if (distance(nx, ny) > ringLimit)
                    continue;
                int nd = 0, nr = 0;
                for (int b = 0; b < 10; ++b)
                    for (int a = 0; a < 10; ++a) {
                        const double d = distance(x0 + a, y0 + b);
                        if (d <= discLimit)
                            ++nd;
                        else if (d <= ringLimit)
                            ++nr;
                    }
                disc[k] = nd;
                ring[k] = nr;
            }
    }
};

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

// The mask of the position (px, py) and the measure of each plane with it.
void MeasureBoth(const TrackingContext& ctx, const DerivedSizes& sizes, double px, double py,
                 const float* a, const float* b, float& outA, float& outB)
{
    const int R = sizes.particleRadius;
    const double fx = std::floor(px), fy = std::floor(py);
    const CellMask mask(R, sizes.particleRadiusReal, R + px - fx + 0.5, R + py - fy + 0.5);
    outA = float(Measure(ctx, a, mask, int(fx), int(fy)));
    if (b)
        outB = float(Measure(ctx, b, mask, int(fx), int(fy)));
}

// The measuring radius follows from the particle and pixel sizes; sizes that the
// tracking refuses (a pixel size of 0, windows beyond the fitter) measure nothing.
bool UsableSizes(const TrackingParameters& p, DerivedSizes& sizes)
{
    return ComputeDerivedSizes(p, sizes, nullptr);
}

} // namespace

double DiscMinusRing(const TrackingContext& ctx, const float* plane, double px, double py)
{
    DerivedSizes sizes;
    if (!UsableSizes(*ctx.params, sizes))
        return 0.0;
    float v = 0, unused = 0;
    MeasureBoth(ctx, sizes, px, py, plane, nullptr, v, unused);
    return v;
}

IntensityMeasure MeasureIntensityAt(const TrackingContext& ctx, float x1, float y1)
{
    IntensityMeasure out;
    DerivedSizes sizes;
    if (!UsableSizes(*ctx.params, sizes))
        return out;
    const int W = ctx.width, H = ctx.height;
    const int R = sizes.particleRadius;

    const float half = float(W / 2);
    if (!(std::fabs(x1) < 1e6f && std::fabs(y1) < 1e6f))
        return out; // no position to measure at (a point no fit or detection gave)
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

    MeasureBoth(ctx, sizes, x1, y1, ctx.working, ctx.raw, out.filtered1, out.raw1);
    MeasureBoth(ctx, sizes, x2, y2, ctx.working, ctx.raw, out.filtered2, out.raw2);
    out.x2 = x2;
    out.y2 = y2;
    const int ix1 = int(std::floor(x1)), iy1 = int(std::floor(y1));
    const int ix2 = int(std::floor(x2)), iy2 = int(std::floor(y2));
    out.peakValues[0] = PixelValue(ctx, ctx.working, ix1, iy1);
    out.peakValues[1] = PixelValue(ctx, ctx.raw, ix1, iy1);
    out.peakValues[2] = PixelValue(ctx, ctx.working, ix2, iy2);
    out.peakValues[3] = PixelValue(ctx, ctx.raw, ix2, iy2);
    out.measured = true;
    return out;
}

void StoreIntensity(TrackStore& store, int i, int f, const IntensityMeasure& m)
{
    if (!m.measured || !store.IsParticle(i) || !IsValidFrame(f))
        return;
    TrackPoint& pt = store.ParticleList[i].points[f];
    pt.intensity[0] = m.filtered1;
    pt.intensity[1] = m.filtered2;
    pt.intensity[2] = m.raw1;
    pt.intensity[3] = m.raw2;
    std::copy(m.peakValues, m.peakValues + 4, pt.peakValues);
    store.ParticleScores[i].score[f] = m.filtered1;
}

IntensityMeasure MeasureIntensity(const TrackingContext& ctx, int i, int f)
{
    TrackStore& store = *ctx.store;
    if (!store.IsParticle(i) || !IsValidFrame(f))
        return IntensityMeasure();
    const TrackPoint& pt = store.ParticleList[i].points[f];
    const IntensityMeasure m = MeasureIntensityAt(ctx, pt.x, pt.y);
    StoreIntensity(store, i, f, m);
    return m;
}

} // namespace tracking
