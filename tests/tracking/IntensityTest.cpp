// Two-channel intensity: a known Gaussian recovered in both channels, the partner
// position rules, a uniform frame, and windows at the border.
#include "tracking/Detection.h"
#include "tracking/Intensity.h"
#include "tests/tracking/TrackingFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Disc integral of a Gaussian of peak a and width s minus the ring value spread over
// the disc (radius rf): what the measure should return on a flat background.
double Expected(double a, double s, double rf)
{
    const double tail = std::exp(-rf * rf / (2 * s * s));
    return 2 * kPi * s * s * a * (1 - tail) - kPi * rf * rf * a * tail;
}

tracking::TrackPoint& PlacePoint(TrackingScene& sc, float x, float y)
{
    sc.store->nParticleCount = 1;
    tracking::TrackPoint& p = sc.store->ParticleList[0].points[3];
    p.x = x;
    p.y = y;
    return p;
}

TEST(Intensity, KnownGaussianRecoveredInBothChannels)
{
    TrackingScene sc(128, 64);
    sc.Fill(200);
    const double s = 0.9, a1 = 3000, a2 = 1200;
    sc.AddSpot(30, 30, a1, s);
    sc.AddSpot(30 + 64, 30, a2, s);
    std::copy(sc.raw.begin(), sc.raw.end(), sc.working.begin());
    const double rf = 0.5 * 0.7 / 0.16;
    for (float x : {30.f, 94.f}) { // found in channel 1, then in channel 2
        tracking::TrackPoint& p = PlacePoint(sc, x, 30.f);
        const tracking::IntensityMeasure m = tracking::MeasureIntensity(sc.ctx, 0, 3);
        const double own = x < 64 ? a1 : a2, other = x < 64 ? a2 : a1;
        EXPECT_NEAR(m.raw1, Expected(own, s, rf), 0.05 * Expected(own, s, rf)) << x;
        EXPECT_NEAR(m.raw2, Expected(other, s, rf), 0.05 * Expected(other, s, rf)) << x;
        EXPECT_EQ(m.filtered1, m.raw1); // same plane here
        EXPECT_EQ(p.intensity[0], m.filtered1);
        EXPECT_EQ(p.intensity[1], m.filtered2);
        EXPECT_EQ(p.intensity[2], m.raw1);
        EXPECT_EQ(p.intensity[3], m.raw2);
        EXPECT_EQ(sc.store->ParticleScores[0].score[3], m.filtered1);
        EXPECT_FLOAT_EQ(p.peakValues[1], float(200 + own));
        EXPECT_FLOAT_EQ(p.peakValues[3], float(200 + other));
    }
}

// The ring is one tenth of a pixel wide. On a zero frame one bright pixel two columns
// left of the point's pixel: its nearest sub-pixel cells lie 16 + 10 fx tenths from
// the point (fx its fractional x), the disc reaching 21.9 tenths and the ring 22.9. At
// fx = 0.6 (22 tenths) the ring takes the pixel in and the measure drops below 0; at
// fx = 0.7 (23 tenths) it is just outside and the measure is 0.
TEST(Intensity, RingIsOneTenthOfAPixelWide)
{
    struct Case {
        float fx;
        bool inRing;
    } cases[] = {{0.6f, true}, {0.7f, false}};
    for (const Case& c : cases) {
        TrackingScene sc(128, 64);
        sc.Fill(0);
        sc.raw[size_t(30) * 128 + 18] = 1000;
        std::copy(sc.raw.begin(), sc.raw.end(), sc.working.begin());
        PlacePoint(sc, 20.f + c.fx, 30.f);
        const tracking::IntensityMeasure m = tracking::MeasureIntensity(sc.ctx, 0, 3);
        if (c.inRing) {
            EXPECT_LT(m.filtered1, -1.0) << c.fx;
            EXPECT_LT(m.raw1, -1.0) << c.fx;
        } else {
            EXPECT_EQ(m.filtered1, 0.0) << c.fx;
            EXPECT_EQ(m.raw1, 0.0) << c.fx;
        }
    }
}

TEST(Intensity, PartnerPositionRules)
{
    struct Case {
        float x;
        bool aligned;
        float expectX2;
    } cases[] = {
        {10.f, false, 74.f},   // left half: + W/2
        {100.f, false, 36.f},  // right half: - W/2
        {64.f, false, 64.f},   // the middle stays
        {1.f, false, 65.f},
        {127.f, false, 63.f},
        {10.f, true, 74.f + 3}, // aligned: mirrored map adds 3 in this test
        {100.f, true, 36.f - 2}, // aligned: half-width map subtracts 2, then - W/2
        {63.5f, false, 127.5f}, // pulled back inside the frame
    };
    for (const Case& c : cases) {
        TrackingScene sc(128, 64);
        sc.Fill(10);
        std::copy(sc.raw.begin(), sc.raw.end(), sc.working.begin());
        sc.ctx.alignmentOn = sc.ctx.twoChannels = c.aligned;
        sc.ctx.mapChannel2Mirrored = [](float& x, float&) { x += 3; };
        sc.ctx.mapChannel2HalfWidth = [](float& x, float&) { x -= 2; };
        PlacePoint(sc, c.x, 20.f);
        const tracking::IntensityMeasure m = tracking::MeasureIntensity(sc.ctx, 0, 3);
        // The partner is kept inside R + 2 .. W - R - 2 (R = 2).
        const float expect = std::max(4.f, std::min(c.expectX2, 124.f));
        EXPECT_EQ(m.x2, expect) << c.x;
        // A uniform frame measures (almost) nothing, also at the border.
        EXPECT_NEAR(m.raw1, 0, 0.5) << c.x;
        EXPECT_NEAR(m.raw2, 0, 0.5) << c.x;
    }
}

TEST(Intensity, NegativeValuesCountNowhere)
{
    TrackingScene sc(64, 64);
    sc.Fill(-50);
    std::copy(sc.raw.begin(), sc.raw.end(), sc.working.begin());
    PlacePoint(sc, 20.f, 20.f);
    const tracking::IntensityMeasure m = tracking::MeasureIntensity(sc.ctx, 0, 3);
    EXPECT_EQ(m.filtered1, 0.f);
    EXPECT_EQ(m.raw2, 0.f);
}

// Sizes the tracking refuses (a pixel size of 0 or below, or one so small that the
// windows outgrow the fitter) give no measuring window: nothing is measured or
// written, and no window size is ever derived from an infinite radius.
TEST(Intensity, UnusableSizesMeasureAndScoreNothing)
{
    for (float pixelSize : {0.f, -0.16f, 1e-4f}) {
        TrackingScene sc(64, 64);
        sc.Fill(200);
        sc.AddSpot(20, 20, 3000, 1.0);
        std::copy(sc.raw.begin(), sc.raw.end(), sc.working.begin());
        sc.params.m_fPixelSize = pixelSize;
        tracking::TrackPoint& p = PlacePoint(sc, 20.f, 20.f);
        p.intensity[0] = 7.f;
        sc.store->ParticleScores[0].score[3] = 9.f;
        const tracking::IntensityMeasure m = tracking::MeasureIntensity(sc.ctx, 0, 3);
        EXPECT_EQ(m.filtered1, 0.f) << pixelSize;
        EXPECT_EQ(p.intensity[0], 7.f) << pixelSize;
        EXPECT_EQ(sc.store->ParticleScores[0].score[3], 9.f) << pixelSize;
        EXPECT_EQ(tracking::DiscMinusRing(sc.ctx, sc.raw.data(), 20.0, 20.0), 0.0) << pixelSize;
        EXPECT_EQ(tracking::PeakScore(sc.ctx, 20.f, 20.f), 0) << pixelSize;
    }
}

} // namespace
