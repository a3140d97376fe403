// Region of interest: inside test, pixel list, move to the other half, vertex mapping,
// deletion inside the region and the surface measurement.
#include "tracking/TrackStore.h"
#include "tracking/Region.h"
#include "tracking/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

std::vector<POINT> Square(int x0, int y0, int x1, int y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

} // namespace

TEST(PointInPolygon, EdgesAndCorners)
{
    const std::vector<POINT> sq = Square(2, 2, 6, 6);
    struct Case { int x, y; bool inside; const char* what; };
    const Case cases[] = {
        {4, 4, true, "centre"},
        {4, 2, false, "lower row of the horizontal-free span: y == min is outside"},
        {4, 6, true, "upper row: y == max counts"},
        {2, 4, false, "left edge: both vertical edges are crossed"},
        {6, 4, true, "right edge: only its own edge is crossed"},
        {7, 4, false, "right of the square"},
        {1, 4, false, "left of the square"},
        {4, 7, false, "below"},
        {4, 1, false, "above"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tracking::PointInPolygon(sq.data(), int(sq.size()), c.x, c.y), c.inside) << c.what;
}

TEST(PointInPolygon, SelfCrossingAndDegenerate)
{
    // A bow tie: the two lobes are inside, the crossing row's far sides are not.
    const std::vector<POINT> bow = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    EXPECT_TRUE(tracking::PointInPolygon(bow.data(), 4, 2, 5));
    EXPECT_TRUE(tracking::PointInPolygon(bow.data(), 4, 8, 5));
    EXPECT_FALSE(tracking::PointInPolygon(bow.data(), 4, 5, 2));
    EXPECT_FALSE(tracking::PointInPolygon(bow.data(), 4, 5, 8));
    // No vertices, one, or a flat line: nothing is inside and nothing is read past them.
    EXPECT_FALSE(tracking::PointInPolygon(nullptr, 0, 0, 0));
    const POINT one{3, 3};
    EXPECT_FALSE(tracking::PointInPolygon(&one, 1, 3, 3));
    const std::vector<POINT> flat = {{0, 5}, {9, 5}};
    EXPECT_FALSE(tracking::PointInPolygon(flat.data(), 2, 4, 5));
    // Far-off vertices do not overflow the integer crossing point.
    const std::vector<POINT> huge = Square(-2000000000, -2000000000, 2000000000, 2000000000);
    EXPECT_TRUE(tracking::PointInPolygon(huge.data(), 4, 0, 0));
}

TEST(RegionPixels, ColumnOrderClippingAndCapacity)
{
    // The drawn and closed polygon (first vertex repeated), partly outside a 6 x 5 image.
    std::vector<POINT> poly = Square(3, 1, 8, 3);
    poly.push_back(poly[0]);
    std::vector<POINT> pixels(100, POINT{-7, -7});
    const int n = tracking::FillRegionPixels(poly.data(), int(poly.size()), 6, 5, pixels.data(), int(pixels.size()));
    // Columns 4..5 (3 is the left edge, 6..8 lie outside the image), rows 2..3 (row 1 is
    // the lower edge row).
    const std::vector<POINT> want = {{4, 2}, {4, 3}, {5, 2}, {5, 3}};
    ASSERT_EQ(n, int(want.size()));
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(pixels[i].x == want[i].x && pixels[i].y == want[i].y) << i;
    EXPECT_EQ(pixels[n].x, -7);

    // The limit and the array size both stop the list; nothing is written past either.
    struct Case { int capacity, limit, expected; };
    for (const Case c : {Case{4, 999998, 4}, Case{100, 3, 3}, Case{0, 999998, 0}}) {
        std::vector<POINT> buf(size_t(c.capacity) + 1, POINT{-7, -7});
        EXPECT_EQ(tracking::FillRegionPixels(poly.data(), int(poly.size()), 6, 5, buf.data(), c.capacity, c.limit),
                  c.expected);
        EXPECT_EQ(buf[size_t(c.expected)].x, -7);
    }
}

TEST(RegionPixels, AgreesWithPointTestEverywhere)
{
    // A concave outline: the bounding-box shortcut must not change the result.
    const std::vector<POINT> poly = {{1, 1}, {14, 2}, {8, 7}, {13, 13}, {2, 12}, {5, 6}};
    std::vector<POINT> pixels(400);
    const int n = tracking::FillRegionPixels(poly.data(), int(poly.size()), 16, 16, pixels.data(), 400);
    int k = 0;
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            if (tracking::PointInPolygon(poly.data(), int(poly.size()), x, y)) {
                ASSERT_LT(k, n);
                EXPECT_TRUE(pixels[k].x == x && pixels[k].y == y);
                ++k;
            }
    EXPECT_EQ(k, n);
}

TEST(RegionShift, MovesOnlyWhollyOneSidedPolygons)
{
    struct Case { std::vector<POINT> in; std::vector<int> xs; const char* what; };
    const Case cases[] = {
        {{{1, 0}, {50, 3}}, {51, 100}, "left half, the middle column included: right by W/2"},
        {{{51, 0}, {90, 3}}, {1, 40}, "right half: left by W/2"},
        {{{40, 0}, {60, 3}}, {40, 60}, "across the middle: unchanged"},
    };
    for (const Case& c : cases) {
        std::vector<POINT> p = c.in;
        tracking::ShiftToOtherHalf(p.data(), int(p.size()), 100);
        for (size_t i = 0; i < p.size(); ++i)
            EXPECT_EQ(p[i].x, c.xs[i]) << c.what;
        EXPECT_EQ(p[0].y, c.in[0].y);
    }
    tracking::ShiftToOtherHalf(nullptr, 0, 100); // no vertices: nothing to do
}

TEST(RegionMapping, OnlyRightHalfVerticesOfAlignedChannels)
{
    std::fill(tracking::TransformParams, tracking::TransformParams + 20, 0.0);
    std::fill(tracking::TransformFreeFlags, tracking::TransformFreeFlags + 20, 0);
    // A pure shift of the right half.
    tracking::TransformFreeFlags[0] = tracking::TransformFreeFlags[1] = 1;
    tracking::TransformParams[0] = 2.0;
    tracking::TransformParams[1] = 3.0;
    const std::vector<POINT> in = {{10, 10}, {70, 20}};
    std::vector<POINT> out(2);
    tracking::MapRegionVertices(tracking::ChannelState{false, true, 100, 50}, in.data(), 2, out.data());
    EXPECT_TRUE(out[1].x == 70 && out[1].y == 20) << "alignment off: copied";
    tracking::MapRegionVertices(tracking::ChannelState{true, true, 100, 50}, in.data(), 2, out.data());
    EXPECT_TRUE(out[0].x == 10 && out[0].y == 10) << "left half: copied";
    float x = 70, y = 20;
    tracking::MapChannel2PointHalfWidth(tracking::ChannelState{true, true, 100, 50}, &x, &y);
    EXPECT_TRUE(out[1].x == int(x) && out[1].y == int(y));
    EXPECT_FALSE(out[1].x == 70 && out[1].y == 20) << "the transform moved the vertex";

    // A stretch that sends the vertex beyond any int (or to infinity) leaves it a billion
    // pixels out, where moving the region to the other half still works.
    std::fill(tracking::TransformFreeFlags, tracking::TransformFreeFlags + 20, 0);
    tracking::TransformFreeFlags[3] = tracking::TransformFreeFlags[4] = 1;
    struct Case {
        double stretch;
        int32_t x, y;   // 0: the mapping gave no number (infinity times a missing term)
    };
    for (const Case& c : {Case{1e12, 1000000000, -1000000000}, Case{1e300, 0, 0}}) {
        tracking::TransformParams[0] = c.stretch;
        tracking::TransformParams[1] = -c.stretch;
        tracking::MapRegionVertices(tracking::ChannelState{true, true, 100, 50}, in.data(), 2, out.data());
        EXPECT_EQ(out[1].x, c.x) << c.stretch;
        EXPECT_EQ(out[1].y, c.y) << c.stretch;
        tracking::ShiftToOtherHalf(out.data() + 1, 1, 100);
        EXPECT_EQ(out[1].x, c.x == 0 ? 50 : c.x - 50) << c.stretch;
    }
    std::fill(tracking::TransformFreeFlags, tracking::TransformFreeFlags + 20, 0);
    std::fill(tracking::TransformParams, tracking::TransformParams + 20, 0.0);
}

TEST(RegionDelete, ByFirstPointWithScoresFollowing)
{
    std::unique_ptr<tracking::TrackStore> store(new tracking::TrackStore);
    // Three trajectories; the middle one starts inside and leaves the region later.
    const float starts[3][2] = {{20, 20}, {5, 5}, {30, 5}};
    for (int i = 0; i < 3; ++i)
        for (tracking::TrackRecord* list : {store->ParticleList, store->CandidateList}) {
            tracking::TrackRecord& r = list[i];
            r.firstFrame = 2;
            r.lastFrame = 4;
            for (int f = 2; f <= 4; ++f) {
                r.points[f].x = starts[i][0] + (i == 1 ? 10.f * (f - 2) : 0.f);
                r.points[f].y = starts[i][1];
            }
        }
    store->nParticleCount = store->nCandidateCount = 3;
    store->ParticleScores[2].score[3] = 77.f;
    const std::vector<POINT> region = Square(0, 0, 10, 10);
    EXPECT_EQ(tracking::DeleteParticlesInRegion(*store, region.data(), 4), 1);
    EXPECT_EQ(store->nParticleCount, 2);
    EXPECT_EQ(store->nCandidateCount, 2);
    EXPECT_FLOAT_EQ(store->ParticleList[1].points[2].x, 30.f);
    EXPECT_FLOAT_EQ(store->CandidateList[1].points[2].x, 30.f);
    EXPECT_FLOAT_EQ(store->ParticleScores[1].score[3], 77.f) << "the score moved with its record";
    // A record with an impossible first frame is never read, and stays.
    store->ParticleList[0].firstFrame = -5;
    EXPECT_EQ(tracking::DeleteParticlesInRegion(*store, region.data(), 4), 0);
}

TEST(RegionSurface, FlatTiltedAndBorder)
{
    const int W = 6, H = 5;
    std::vector<float> raw(W * H, 4.f), work(W * H, 1.f);
    const double p = 0.5;
    // A flat landscape: every inner pixel has the area p², border pixels nothing.
    EXPECT_NEAR(tracking::SurfaceElement(raw.data(), W, H, 2, 2, 1.0, p), p * p, 1e-12);
    for (const POINT q : {POINT{0, 2}, POINT{5, 2}, POINT{2, 0}, POINT{2, 4}})
        EXPECT_EQ(tracking::SurfaceElement(raw.data(), W, H, q.x, q.y, 1.0, p), 0.0);
    // A ramp along x of slope 2 per pixel: heights grow by 2 k per p, area p² √(1 + (2k/p)²).
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            raw[y * W + x] = 2.f * x;
    const double k = 0.1;
    EXPECT_NEAR(tracking::SurfaceElement(raw.data(), W, H, 2, 2, k, p), p * p * std::sqrt(1 + std::pow(2 * k / p, 2)),
                1e-9);

    // Region covering columns 0..2, rows 1..3 (closed square from (0,0) to (2,3)); a dark pixel.
    work[2 * W + 1] = 0.f;
    const std::vector<POINT> sq = Square(0, 0, 2, 3);
    double area = -1;
    const double s = tracking::ComputeRegionSurface(work.data(), raw.data(), W, H, sq.data(), 4, k, p, &area);
    // Inside: x 1..2 x y 1..3 = 6 pixels (x = 0 is the left edge), one of them dark.
    EXPECT_NEAR(area, 5 * p * p, 1e-12);
    const double inner = p * p * std::sqrt(1 + std::pow(2 * k / p, 2));
    EXPECT_NEAR(s, 6 * inner, 1e-9) << "the dark pixel still has its surface";
    // A border pixel inside the region adds its area but no surface.
    const std::vector<POINT> edge = Square(-1, 0, 0, 1);
    EXPECT_EQ(tracking::ComputeRegionSurface(work.data(), raw.data(), W, H, edge.data(), 4, k, p, &area), 0.0);
    EXPECT_NEAR(area, p * p, 1e-12);
    EXPECT_EQ(tracking::ComputeRegionSurface(work.data(), raw.data(), W, H, sq.data(), 0, k, p, &area), 0.0);
    EXPECT_EQ(area, 0.0);
}
