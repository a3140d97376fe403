// Tracking parameters: defaults, the edit rules of every field, and the derived sizes.
#include "tracking/TrackingParameters.h"

#include <gtest/gtest.h>

namespace {

TEST(TrackingParameters, DefaultsAndDerivedSizes)
{
    tracking::TrackingParameters p;
    EXPECT_FLOAT_EQ(p.m_fFrameTime, 0.10175f);
    EXPECT_FLOAT_EQ(p.m_fPixelSize, 0.16f);
    EXPECT_FLOAT_EQ(p.m_fParticleSize, 0.7f);
    EXPECT_FLOAT_EQ(p.m_fMaxDisplacement, 0.7f);
    EXPECT_FLOAT_EQ(p.m_fEccentricityMax, 1.7f);
    EXPECT_EQ(p.m_nDeathFrames, 3);
    EXPECT_EQ(p.m_nShortTrajectories, 41);
    EXPECT_EQ(p.m_bTrackingMode, 1);
    EXPECT_FLOAT_EQ(p.m_fDetectionFraction, -0.1f);
    EXPECT_EQ(p.m_bAllFrames, 1);

    tracking::DerivedSizes d;
    ASSERT_TRUE(tracking::ComputeDerivedSizes(p, d, nullptr));
    EXPECT_NEAR(d.searchRadiusUm, 0.875, 1e-6);
    EXPECT_NEAR(d.fitRadius, 5.47, 0.01);
    EXPECT_EQ(d.largeWindow, 10);
    EXPECT_EQ(d.particlePixels, 4);
    EXPECT_NEAR(d.particlePixelsReal, 4.375, 1e-5);
    EXPECT_EQ(d.particleRadius, 2);
    EXPECT_EQ(d.smallHalf, 3);
    EXPECT_EQ(d.smallSide, 7);
    EXPECT_EQ(d.largeHalf, 5);
    EXPECT_EQ(d.largeSide, 11);
}

TEST(TrackingParameters, SmallSizesAreRaisedToTheirMinimum)
{
    tracking::TrackingParameters p;
    p.m_fParticleSize = 0.1f;
    p.m_fMaxDisplacement = 0.0f;
    tracking::DerivedSizes d;
    ASSERT_TRUE(tracking::ComputeDerivedSizes(p, d, nullptr));
    EXPECT_EQ(d.fitRadius, 1.0f);
    EXPECT_EQ(d.largeWindow, 2);
    EXPECT_EQ(d.particlePixels, 2);
    EXPECT_EQ(d.particleRadius, 1);
}

TEST(TrackingParameters, PixelSizesOfTheFilterDetectionAndIntensity)
{
    // The band-pass object length, the detection score radius, the measuring radii and
    // the fit windows all come from one quotient. A quotient that is an integer up to
    // the rounding of the single-precision sizes is that integer: 0.7 um at 0.1 um per
    // pixel is 7 pixels, although 0.7f / 0.1f is 6.9999998 in double.
    struct Case {
        float size, pixel, displacement;
        int objectLength, particlePixels, particleRadius, scoreRadius, smallSide, largeWindow;
        double radiusReal;
    } cases[] = {
        {0.7f, 0.16f, 0.7f, 4, 4, 2, 3, 7, 10, 2.1875}, // the defaults
        {0.7f, 0.1f, 0.7f, 7, 7, 3, 4, 11, 17, 3.5},
        {0.5f, 0.1f, 0.7f, 5, 5, 2, 3, 7, 16, 2.5},
        {1.0f, 0.2f, 0.7f, 5, 5, 2, 3, 7, 9, 2.5},
        {0.7f, 0.14f, 0.7f, 5, 5, 2, 3, 7, 12, 2.5},
        {1.0f, 0.1f, 0.7f, 10, 10, 5, 6, 15, 19, 5.0}, // 2 x 0.95 / 0.1 is 19 too
        {0.8f, 0.1f, 0.3f, 8, 8, 4, 5, 13, 10, 4.0},
        {0.48f, 0.16f, 0.7f, 3, 3, 1, 2, 5, 10, 1.5},
        {0.69f, 0.1f, 0.7f, 6, 6, 3, 4, 9, 17, 3.45},   // not an integer: truncated
        {0.1f, 0.16f, 0.7f, 0, 2, 1, 1, 3, 9, 0.3125},
        {0.0f, 0.16f, 0.7f, 0, 2, 1, 1, 3, 8, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " um at " << c.pixel << " um/px");
        tracking::TrackingParameters p;
        p.m_fParticleSize = c.size;
        p.m_fPixelSize = c.pixel;
        p.m_fMaxDisplacement = c.displacement;
        tracking::DerivedSizes d;
        ASSERT_TRUE(tracking::ComputeDerivedSizes(p, d, nullptr));
        EXPECT_EQ(d.objectLength, c.objectLength);
        EXPECT_EQ(d.particlePixels, c.particlePixels);
        EXPECT_EQ(d.particleRadius, c.particleRadius);
        EXPECT_EQ(d.scoreRadius, c.scoreRadius);
        EXPECT_EQ(d.smallSide, c.smallSide);
        EXPECT_EQ(d.largeWindow, c.largeWindow);
        EXPECT_NEAR(d.particleRadiusReal, c.radiusReal, 1e-6);
        EXPECT_EQ(d.particleRadiusReal, 0.5 * d.particlePixelsReal);
    }
}

TEST(TrackingParameters, UnusableParametersAreRefusedWithAMessage)
{
    struct Case {
        float pixel, size, disp;
    } cases[] = {
        {0.0f, 0.7f, 0.7f},   // an empty "Resolution" box stores 0
        {-0.1f, 0.7f, 0.7f},
        {0.16f, 0.7f, 30.0f}, // fit window far beyond the fitter's points
        {1e-12f, 0.7f, 0.7f}, // sizes that would overflow an int
    };
    for (const Case& c : cases) {
        tracking::TrackingParameters p;
        p.m_fPixelSize = c.pixel;
        p.m_fParticleSize = c.size;
        p.m_fMaxDisplacement = c.disp;
        tracking::DerivedSizes d;
        std::string error;
        EXPECT_FALSE(tracking::ComputeDerivedSizes(p, d, &error)) << c.pixel << " " << c.disp;
        EXPECT_FALSE(error.empty());
    }
}

TEST(TrackingParameters, EditRulesPerField)
{
    struct Case {
        tracking::ParamField field;
        const char* text;
        bool valid;
        double stored;
        const char* fallbackText;
    } cases[] = {
        {tracking::ParamField::ParticleSize, "0.7a", false, 0.5, "0.5"},
        {tracking::ParamField::ParticleSize, "0.9", true, 0.9, ""},
        {tracking::ParamField::DeathFrames, "", true, 0, ""},
        {tracking::ParamField::DeathFrames, "2x", false, 3, "3"},
        {tracking::ParamField::DeathFrames, "99999999999", true, 2147483647, ""},   // stops at the int range
        {tracking::ParamField::From, "99999999999", true, 2147483647, ""},
        {tracking::ParamField::ShortTrajectories, "4a", false, 0, "0"},
        {tracking::ParamField::EccentricityMax, "1,5", false, 2.0, "2.0"},
        {tracking::ParamField::LineWidth, "1.5", false, 1, "1"},
        {tracking::ParamField::FrameTime, "x", false, 0.1, "0.1"},
        {tracking::ParamField::PixelSize, "0.2 ", true, 0.2, ""},
        {tracking::ParamField::PixelSize, "0,16", false, 0.1, "0.1"},
        {tracking::ParamField::FrameTime, "0.05", true, 0.05, ""},
        {tracking::ParamField::LineWidth, "3 ", true, 3, ""},
        {tracking::ParamField::ShortTrajectories, "", true, 0, ""},
        {tracking::ParamField::IntensityUnit, "2.5", true, 2.5, ""},
        {tracking::ParamField::To, "99", true, 99, ""},
        {tracking::ParamField::To, "-3", false, 99, "99"},
        {tracking::ParamField::MaxDisplacement, "-1", false, 0.5, "0.5"},
        {tracking::ParamField::IntensityUnit, "?", false, 1.0, "1.0"},
        {tracking::ParamField::From, "12", true, 12, ""},
        {tracking::ParamField::From, "1 2", false, 0, "0"},
        {tracking::ParamField::To, "250", false, 99, "99"}, // above the last of 100 frames
        {tracking::ParamField::To, "50", true, 50, ""},
    };
    for (const Case& c : cases) {
        tracking::TrackingParameters p;
        const tracking::ParamEditEffect e = tracking::ApplyParameterEdit(p, c.field, c.text, 100);
        EXPECT_EQ(e.check.valid, c.valid) << c.text;
        EXPECT_EQ(e.replaceText, !c.valid) << c.text;
        if (!c.valid) {
            EXPECT_EQ(e.check.fallbackText, c.fallbackText) << c.text;
        }
        double stored = 0;
        switch (c.field) {
        case tracking::ParamField::ParticleSize: stored = p.m_fParticleSize; break;
        case tracking::ParamField::DeathFrames: stored = p.m_nDeathFrames; break;
        case tracking::ParamField::ShortTrajectories: stored = p.m_nShortTrajectories; break;
        case tracking::ParamField::EccentricityMax: stored = p.m_fEccentricityMax; break;
        case tracking::ParamField::LineWidth: stored = p.m_nLineWidth; break;
        case tracking::ParamField::FrameTime: stored = p.m_fFrameTime; break;
        case tracking::ParamField::PixelSize: stored = p.m_fPixelSize; break;
        case tracking::ParamField::MaxDisplacement: stored = p.m_fMaxDisplacement; break;
        case tracking::ParamField::IntensityUnit: stored = p.m_fIntensityUnit; break;
        case tracking::ParamField::From: stored = p.m_nFrom; break;
        case tracking::ParamField::To: stored = p.m_nTo; break;
        }
        EXPECT_NEAR(stored, c.stored, 1e-6) << c.text;
    }
}

TEST(TrackingParameters, LastFrameFallbackBeforeTheFrameCountIsKnown)
{
    // With no frames yet the fallback of "To" is -1, a text its own rule refuses: the
    // dialog must not write it back, or the handler would call itself without end.
    const tracking::ParamEditCheck c = tracking::CheckParameterEdit(tracking::ParamField::To, "5", 0);
    EXPECT_FALSE(c.valid);
    EXPECT_EQ(c.fallbackText, "-1");
    EXPECT_FALSE(tracking::CheckParameterEdit(tracking::ParamField::To, c.fallbackText, 0).valid);
    // A number too long for an int stops at the int range instead of wrapping below 0.
    const tracking::ParamEditCheck tooLong = tracking::CheckParameterEdit(tracking::ParamField::From, "4294967295", 10);
    EXPECT_TRUE(tooLong.valid);
    EXPECT_EQ(tooLong.parsed, 2147483647.0);
}

TEST(TrackingParameters, ParticleSizeChangeEmptiesTheLists)
{
    tracking::TrackingParameters p;
    p.m_fParticleSize = 0.5f;
    // Typing "0.7" keystroke by keystroke: every different value empties the lists.
    EXPECT_TRUE(tracking::ApplyParameterEdit(p, tracking::ParamField::ParticleSize, "0").emptyLists);
    EXPECT_FALSE(tracking::ApplyParameterEdit(p, tracking::ParamField::ParticleSize, "0.").emptyLists);
    EXPECT_TRUE(tracking::ApplyParameterEdit(p, tracking::ParamField::ParticleSize, "0.7").emptyLists);
    EXPECT_FALSE(tracking::ApplyParameterEdit(p, tracking::ParamField::ParticleSize, "0.7").emptyLists);
    // The fallback text re-entering the handler stores the same value: no second emptying.
    const tracking::ParamEditEffect bad = tracking::ApplyParameterEdit(p, tracking::ParamField::ParticleSize, "q");
    EXPECT_TRUE(bad.replaceText);
    EXPECT_FALSE(
        tracking::ApplyParameterEdit(p, tracking::ParamField::ParticleSize, bad.check.fallbackText).emptyLists);
}

} // namespace
