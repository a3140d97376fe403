/*
 * Answers which pixels and particles lie inside a closed integer polygon, and sums areas over the
 * pixels. FillRegionPixels, DeleteParticlesInRegion and ComputeRegionSurface share PointInPolygon,
 * so they agree on edge pixels; the two pixel loops first clip the polygon's bounding box to the
 * image. ShiftToOtherHalf and MapRegionVertices change vertex coordinates and test nothing against
 * the polygon.
 */
#include "tracking/Region.h"

#include "tracking/TrackStore.h"
#include "tracking/Fitter.h"
#include "tracking/TrackLists.h"

#include <algorithm>
#include <cstdint>

namespace tracking {

namespace {

// Bounding box of the vertices: no point outside it can be inside the polygon.
struct Box {
    int64_t x0, y0, x1, y1;
};

// Reads v[0], so callers must have ruled out a null pointer and a count of 0.
Box BoundingBox(const POINT* v, int count)
{
    Box b{v[0].x, v[0].y, v[0].x, v[0].y};
    for (int i = 1; i < count; ++i) {
        b.x0 = std::min<int64_t>(b.x0, v[i].x);
        b.x1 = std::max<int64_t>(b.x1, v[i].x);
        b.y0 = std::min<int64_t>(b.y0, v[i].y);
        b.y1 = std::max<int64_t>(b.y1, v[i].y);
    }
    return b;
}

bool FirstPointInside(const TrackRecord& r, const POINT* vertices, int count)
{
    if (!IsValidFrame(r.firstFrame))
        return false;
    const TrackPoint& p = r.points[r.firstFrame];
    return PointInPolygon(vertices, count, int(p.x), int(p.y));
}

// A mapped coordinate truncated toward zero; a transform that sends the vertex far away
// (or to no number at all) leaves it at most a billion pixels out, where moving it by half
// a frame or scaling it by the zoom cannot overflow.
int32_t MappedCoordinate(float v)
{
    // NaN is the one value unequal to itself; std::clamp would let it through to the integer cast,
    // which is undefined for it.
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(double(v), -1e9, 1e9));
}

} // namespace

bool PointInPolygon(const POINT* v, int count, int x, int y)
{
    if (!v || count <= 0)
        return false;
    int crossings = 0;
    POINT p1 = v[0];
    for (int i = 1; i <= count; ++i) {
        const POINT p2 = v[i % count];
        // Counts the edges crossed by a ray toward larger x. The half-open row range gives a
        // vertex shared by two edges going the same way to just one of them. A square from (0, 0)
        // to (10, 10) thus holds x and y from 1 to 10, 100 pixels: at x = 0 both upright edges
        // count, which is even.
        if (y > std::min(p1.y, p2.y) && y <= std::max(p1.y, p2.y) && x <= std::max(p1.x, p2.x)
            && p1.y != p2.y) {
            // 64-bit so that far-off vertices cannot overflow; division truncates toward zero.
            const int64_t xi = int64_t(y - int64_t(p1.y)) * (int64_t(p2.x) - p1.x) / (int64_t(p2.y) - p1.y) + p1.x;
            if (p1.x == p2.x || x <= xi)
                ++crossings;
        }
        p1 = p2;
    }
    return (crossings & 1) != 0;
}

int FillRegionPixels(const POINT* vertices, int count, int width, int height, POINT* pixels,
                     int capacity, int limit)
{
    if (!vertices || count <= 0 || !pixels || width <= 0 || height <= 0)
        return 0;
    const int room = std::max(0, std::min(limit, capacity));
    const Box b = BoundingBox(vertices, count);
    // A box wholly beside the image leaves x0 > x1, and the loops below list nothing.
    const int x0 = int(std::max<int64_t>(b.x0, 0)), x1 = int(std::min<int64_t>(b.x1, width - 1));
    const int y0 = int(std::max<int64_t>(b.y0, 0)), y1 = int(std::min<int64_t>(b.y1, height - 1));
    int n = 0;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            if (n < room && PointInPolygon(vertices, count, x, y))
                pixels[n++] = POINT{x, y};
    return n;
}

void ShiftToOtherHalf(POINT* points, int count, int width)
{
    if (!points || count <= 0)
        return;
    const int half = width / 2;
    int left = 0;
    for (int i = 0; i < count; ++i)
        if (points[i].x <= half)
            ++left;
    int dx = 0;
    if (left == count)
        dx = half;
    else if (left == 0)
        dx = -half;
    for (int i = 0; i < count; ++i)
        points[i].x += dx;
}

void MapRegionVertices(const ChannelState& channels, const POINT* in, int count, POINT* out)
{
    const bool aligned = channels.alignOn && channels.twoChannels;
    for (int i = 0; i < count; ++i) {
        // in and out may be the same array: slot i is the only one touched while vertex i is
        // mapped.
        out[i] = in[i];
        if (aligned && in[i].x > channels.imageWidth / 2) {
            float x = float(in[i].x), y = float(in[i].y);
            MapChannel2PointHalfWidth(channels, &x, &y);
            out[i] = POINT{MappedCoordinate(x), MappedCoordinate(y)};
        }
    }
}

int DeleteParticlesInRegion(TrackStore& store, const POINT* vertices, int count)
{
    // The index stays put after a removal, because the next record has moved into slot i and still
    // needs its test.
    for (int i = 0; i < store.nCandidateCount;) {
        if (FirstPointInside(store.CandidateList[i], vertices, count))
            RemoveCandidateRecord(store, i);
        else
            ++i;
    }
    int removed = 0;
    for (int i = 0; i < store.nParticleCount;) {
        if (FirstPointInside(store.ParticleList[i], vertices, count)) {
            RemoveParticleRecord(store, i);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

double SurfaceElement(const float* R, int W, int H, int x, int y, double k, double p)
{
    if (!R || !(x > 0 && x < W - 1 && y > 0 && y < H - 1))
        return 0.0;
    auto at = [&](int xx, int yy) { return double(R[int64_t(yy) * W + xx]); };
    // zA to zD are the corners in order around the pixel, starting on the (x - 1, y - 1) side. A
    // neighbour averages the same four pixels for a shared corner, so adjacent quads meet; values
    // 100, 104, 96 and 100 with k = 0.5 give a height of 50.
    const double zA = (at(x, y) + at(x - 1, y) + at(x - 1, y - 1) + at(x, y - 1)) * k * 0.25;
    const double zB = (at(x, y) + at(x + 1, y) + at(x, y - 1) + at(x + 1, y - 1)) * k * 0.25;
    const double zC = (at(x, y) + at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1)) * k * 0.25;
    const double zD = (at(x, y) + at(x - 1, y) + at(x, y + 1) + at(x - 1, y + 1)) * k * 0.25;
    return TriangleAreas(0, 0, zA, p, 0, zB, p, p, zC, 0, p, zD);
}

double ComputeRegionSurface(const float* working, const float* raw, int W, int H,
                            const POINT* vertices, int count, double k, double p, double* area)
{
    double surface = 0.0, a = 0.0;
    if (working && raw && vertices && count > 0 && W > 0 && H > 0) {
        const Box b = BoundingBox(vertices, count);
        const int x0 = int(std::max<int64_t>(b.x0, 0)), x1 = int(std::min<int64_t>(b.x1, W - 1));
        const int y0 = int(std::max<int64_t>(b.y0, 0)), y1 = int(std::min<int64_t>(b.y1, H - 1));
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) {
                if (!PointInPolygon(vertices, count, x, y))
                    continue;
                // The two sums cover different pixels: the surface takes each one inside, the area
                // just those with a positive working value. With 40 inside, 30 of them positive,
                // and p = 0.1 the area is 0.3.
                surface += SurfaceElement(raw, W, H, x, y, k, p);
                if (working[int64_t(y) * W + x] > 0)
                    a += p * p;
            }
    }
    if (area)
        *area = a;
    return surface;
}

} // namespace tracking
