/*
 * Turns one trajectory point into a normalised pixel window with a finer Gaussian model, and
 * flattens the trajectories into three marked integer lists. CollectPsfWindow copies what depends
 * on the store and the frame into a PsfSurface; FillPsfModel then works from that struct alone, so
 * it can run later, once the store or the frame has moved on. CollectPsfSurface does both in that
 * order.
 */
#include "tracking/PsfData.h"

#include "tracking/TrackStore.h"

#include <algorithm>
#include <cmath>

namespace tracking {

int PsfModelUpsampling(int n)
{
    if (n <= 0)
        return kPsfUpsampling;
    // The square root of 250000 is 500 model samples per side. A window of 21 gives 500 / 21 = 23,
    // capped at 10; one of 51 gives 9, so 459 samples per side; above 500 the quotient is 0 and is
    // raised to 1.
    const int largest = int(std::sqrt(double(kPsfSurfaceCapacity)));
    return std::max(1, std::min(kPsfUpsampling, largest / n));
}

namespace {

// Unit-height rotated Gaussian of widths sx, sy (data pixels) centred on an m x m grid
// that is `factor` times finer than the data window. Single precision, as the tracking
// fit reports its values.
void FillModelSurface(std::vector<double>& surface, int m, int factor, float sx, float sy, float theta)
{
    surface.assign(size_t(m) * size_t(m), 0.0);
    const float S = float(factor) * sx, T = float(factor) * sy;
    // Written as negated comparisons so that a NaN width is refused as well.
    if (!(S > 0.f) || !(T > 0.f) || !std::isfinite(S) || !std::isfinite(T))
        return; // no fitted width: a flat surface
    const float c2 = std::cos(theta) * std::cos(theta), s2 = std::sin(theta) * std::sin(theta);
    const float sin2 = std::sin(2.f * theta);
    // a, b and c are the quadratic form of the ellipse, with theta in radians. At 0 the width S
    // lies along i and T along j; a positive theta turns the S axis toward smaller j.
    const float a = c2 / (2.f * S * S) + s2 / (2.f * T * T);
    const float b = -sin2 / (4.f * S * S) + sin2 / (4.f * T * T);
    const float c = s2 / (2.f * S * S) + c2 / (2.f * T * T);
    for (int i = 0; i < m; ++i) {
        const float di = float(i - m / 2);
        for (int j = 0; j < m; ++j) {
            const float dj = float(j - m / 2);
            surface[size_t(j) * m + i] = double(std::exp(-(a * di * di + 2.f * b * di * dj + c * dj * dj)));
        }
    }
}

} // namespace

bool CollectPsfSurface(const TrackStore& store, int trajectory, int frame, int side, int minimum,
                       int maximum, float angle, const float* workingFrame, int width, int height,
                       float pixelSize, PsfSurface& out)
{
    if (!CollectPsfWindow(store, trajectory, frame, side, minimum, maximum, angle, workingFrame, width, height,
                          pixelSize, out))
        return false;
    FillPsfModel(out);
    return true;
}

void FillPsfModel(PsfSurface& s)
{
    const int n = s.dataSide;
    if (n <= 0) {
        s.model.clear();
        s.modelSide = 0;
        return;
    }
    const int factor = PsfModelUpsampling(n);
    const int m = factor * n;
    FillModelSurface(s.model, m, factor, s.fit[3], s.fit[5], s.angle);
    s.modelSide = m;
}

bool CollectPsfWindow(const TrackStore& store, int trajectory, int frame, int side, int minimum,
                      int maximum, float angle, const float* workingFrame, int width, int height,
                      float pixelSize, PsfSurface& out)
{
    if (!store.IsParticle(trajectory) || !IsValidFrame(frame) || !workingFrame || width <= 0 || height <= 0)
        return false;
    const TrackPoint& p = store.ParticleList[trajectory].points[frame];
    // Odd and even sides can share a window: 10 and 11 both give h = 5 and 11 samples per side.
    const int h = side / 2;
    if (h < 0 || !std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    // Tested in double before the cast to int, which a far-off position would overflow. With h = 5
    // and a width of 100, x = 12.3 gives column 13, and x from 4 up to but not including 94 fits.
    const double cxd = std::trunc(double(p.x) + 1.0), cyd = std::trunc(double(p.y) + 1.0);
    // The whole window, columns cx - h .. cx + h and rows cy - h .. cy + h, lies in the frame.
    if (cxd < h || cyd < h || cxd + h > width - 1 || cyd + h > height - 1)
        return false;
    const int cx = int(cxd), cy = int(cyd);
    const int n = 2 * h + 1;

    out.data.assign(size_t(n) * size_t(n), 0.0);
    const double range = double(maximum) - double(minimum);
    if (range != 0.0) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const float v = workingFrame[size_t(cy - h + j) * width + size_t(cx - h + i)];
                // Not clamped: with limits 100 and 300 a value of 150 becomes 0.25 and 350 becomes
                // 1.25.
                out.data[size_t(j) * n + i] = (double(v) - minimum) / range;
            }
    }
    out.model.clear();
    out.modelSide = 0;
    out.dataSide = n;
    out.chi2 = p.chi2;
    std::copy(p.fit, p.fit + 7, out.fit);
    out.frame = p.frame;
    out.pixelSize = pixelSize;
    out.cxUm = p.x * pixelSize;
    out.cyUm = p.y * pixelSize;
    out.angle = angle;
    return true;
}

int CollectTrackPointLists(const TrackStore& store, int currentFrame, int32_t* xs, int32_t* ys,
                           int32_t* frames, int capacity)
{
    if (capacity <= 0 || !xs || !ys || !frames)
        return 0;
    auto put = [&](int k, int32_t x, int32_t y, int32_t f) {
        xs[k] = x;
        ys[k] = y;
        frames[k] = f;
    };
    put(0, -2, -2, -2);
    // The last entry is kept for the end mark.
    const int room = capacity - 1;
    int k = 0;
    bool full = false;
    const int count = std::clamp(store.nParticleCount, 0, kMaxTracks);
    for (int t = 0; t < count && !full; ++t) {
        const TrackRecord& r = store.ParticleList[t];
        const int first = std::max(r.firstFrame, 0);
        const int last = std::min({r.lastFrame, currentFrame, kMaxFrames});
        for (int g = first; g < last; ++g) {
            const TrackPoint& p = r.points[g];
            if (!p.present)
                continue;
            if (k == 0) {
                put(0, -1, -1, -1);
                k = 1;
            }
            // With capacity 4 room is 3, so a trajectory of five points yields -1, two points and
            // -2.
            if (k >= room) {
                full = true;
                break;
            }
            put(k++, p.ix, p.iy, p.frame);
        }
        if (k >= room) {
            full = true;
            break;
        }
        put(k++, -1, -1, -1);
    }
    // k passes the last slot only when capacity is 1; the end mark then overwrites the opening -1.
    put(std::min(k, capacity - 1), -2, -2, -2);
    return std::min(k, capacity - 1) + 1;
}

} // namespace tracking
