// Faint wide spots held in whole counts, tracked at count scales whose background lies at
// different places between two counts.
#include "tests/tracking/StillParticles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kFrames = 30;

// Of the frames of eight still spots of a camera (30 frames), those where the spot's
// trajectory was found.
int FoundFrames(double sigma, double background, double photons, double K, bool wholeCounts)
{
    StillParticles p;
    p.photons = photons;
    p.K = K;
    p.brightness.assign(kFrames, 1.0);
    p.camera = true;
    p.wholeCounts = wholeCounts;
    p.sigma = sigma;
    p.background = background;
    p.offset = 100;
    p.seed = 3;
    int n = 0;
    for (const std::vector<bool>& frame : TrackStill(p))
        n += int(std::count(frame.begin(), frame.end(), true));
    return n;
}

// The filter holds its frame in whole counts, so a spot standing a count or two above the
// noise is fitted on steps of one count: as the background lies between two counts, its fit
// is stretched along a step that the noise set or squeezed onto one, and refused for its
// widths. Whether a spot is kept must not depend on that: at a count scale between two
// others it is found about as often as at the worse of them.
TEST(TrackingStep, FaintWideSpotsAreKeptAtACountScaleAsAtTheScalesAroundIt)
{
    struct Case {
        const char* name;
        double sigma, background, photons;
        double K, below, above;
        bool wholeCounts;
    } cases[] = {
        {"wide spots of 500 photons on 50, scale 0.4, whole counts", 2.0, 50, 500, 0.4, 0.3, 0.7, true},
        {"wide spots of 500 photons on 50, scale 0.4, floats", 2.0, 50, 500, 0.4, 0.3, 0.7, false},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const int here = FoundFrames(cs.sigma, cs.background, cs.photons, cs.K, cs.wholeCounts);
        const int below = FoundFrames(cs.sigma, cs.background, cs.photons, cs.below, cs.wholeCounts);
        const int above = FoundFrames(cs.sigma, cs.background, cs.photons, cs.above, cs.wholeCounts);
        EXPECT_GE(here, std::min(below, above) - 0.04 * kFrames * 8)
            << "found at the scales below and above: " << below << ", " << above;
    }
}

} // namespace
