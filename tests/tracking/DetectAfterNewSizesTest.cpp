// "Detect particles" after new sizes were set: detection runs on the frame filtered with the
// sizes now set. A working frame that the filter made with another object length (a pixel or
// particle size typed since the frame was shown, which only repaints) is filtered again from
// the raw frame first; one made with the same object length, or holding the frame average,
// is detected as it stands.
#include "tests/support/QuietStack.h"
#include "tests/tracking/TrackingFixture.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/Fitter.h"
#include "tracking/HeadlessSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string WriteStack(const synth::Stack& s, const std::string& name)
{
    const std::string path = UniqueTempPath(name);
    EXPECT_TRUE(synth::WriteSpeFloat(path, s));
    return path;
}

// The detected lists (both, with their scores) as the detection left them.
void ExpectSameDetection(const tracking::TrackStore& a, const tracking::TrackStore& b)
{
    ASSERT_EQ(a.nCandidateCount, b.nCandidateCount);
    ASSERT_EQ(a.nParticleCount, b.nParticleCount);
    for (int i = 0; i < a.nCandidateCount; ++i) {
        EXPECT_EQ(0, std::memcmp(&a.CandidateList[i], &b.CandidateList[i], sizeof(tracking::TrackRecord)))
            << "candidate " << i;
        EXPECT_EQ(0, std::memcmp(&a.CandidateScores[i], &b.CandidateScores[i], sizeof(tracking::TrackFrameScores)))
            << "candidate scores " << i;
    }
    for (int i = 0; i < a.nParticleCount; ++i)
        EXPECT_EQ(0, std::memcmp(&a.ParticleList[i], &b.ParticleList[i], sizeof(tracking::TrackRecord)))
            << "particle " << i;
}

struct SizeCase {
    float pixelSize, particleSize;
};

void SetSizes(tracking::TrackingParameters& p, const SizeCase& c)
{
    p.m_fPixelSize = c.pixelSize;
    p.m_fParticleSize = c.particleSize;
}

// The frame shown with the sizes of a new session, new sizes set, then "Detect particles":
// the lists are those of a detection on the frame shown with the new sizes, byte for byte.
TEST(DetectAfterNewSizes, DetectionRunsOnTheFrameFilteredWithTheSizesNowSet)
{
    struct StackCase {
        int size, particles;
        double sigma, amplitude;
    };
    const StackCase stacks[] = {{64, 4, 1.5, 500}, {256, 20, 3.0, 70}};
    const SizeCase sizes[] = {{0.08f, 0.7f}, {0.08f, 1.0f}, {0.16f, 1.0f}, {0.16f, 0.5f}, {0.1f, 0.7f}};
    for (const StackCase& sc : stacks) {
        synth::StackConfig c = QuietStack(sc.size, 2, sc.particles, 17);
        c.sigma = sc.sigma;
        c.amplitude = sc.amplitude;
        c.margin = 20;
        c.minSeparation = 28;
        const std::string path = WriteStack(synth::Generate(c), "new_sizes_" + std::to_string(sc.size) + ".spe");
        for (const SizeCase& sz : sizes) {
            SCOPED_TRACE(std::to_string(sc.size) + " px, " + std::to_string(sz.pixelSize) + " um/px, particle " +
                         std::to_string(sz.particleSize) + " um");
            std::string error;
            tracking::HeadlessSession typed(&tracking::FitModel);
            ASSERT_TRUE(typed.Open(path, &error)) << error;
            typed.ShowCurrentFrame();
            SetSizes(typed.params, sz);
            typed.DetectButton(0.2f, 0);

            tracking::HeadlessSession set(&tracking::FitModel);
            ASSERT_TRUE(set.Open(path, &error)) << error;
            SetSizes(set.params, sz);
            set.ShowCurrentFrame();
            set.DetectButton(0.2f, 0);

            EXPECT_GT(set.Store().nCandidateCount, 0);
            ExpectSameDetection(typed.Store(), set.Store());
            EXPECT_EQ(typed.messages, set.messages);
        }
    }
}

// Whether the working frame is filtered again, seen by a mark put into it (not into the raw
// frame) after the frame was shown: a bright spot where no particle is. Detection finds the
// mark only when it works on the working frame as it stands.
TEST(DetectAfterNewSizes, OnlyAFrameMadeWithAnotherObjectLengthIsFilteredAgain)
{
    synth::StackConfig c = QuietStack(64, 2, 1, 5);
    c.amplitude = 500;
    const synth::Stack stack = synth::Generate(c);
    const std::string path = WriteStack(stack, "new_sizes_mark.spe");
    const synth::TruthRow& particle = stack.truth.front();
    // The mark: the corner of the frame farthest from the particle.
    const int mx = particle.x < 32 ? 46 : 18, my = particle.y < 32 ? 46 : 18;

    const struct Case {
        const char* what;
        SizeCase sizes;     // set after the frame was shown (0.16 and 0.7 before)
        bool stackFrames;   // "Stack frames": the working frame holds the frame average
        bool refiltered;
    } cases[] = {
        {"sizes unchanged", {0.16f, 0.7f}, false, false},
        {"a pixel size giving the same object length (0.7 / 0.17 = 4.1)", {0.17f, 0.7f}, false, false},
        {"a particle size giving the same object length (0.75 / 0.16 = 4.7)", {0.16f, 0.75f}, false, false},
        {"a smaller pixel size", {0.08f, 0.7f}, false, true},
        {"a larger particle size", {0.16f, 1.0f}, false, true},
        {"a smaller particle size", {0.16f, 0.5f}, false, true},
        {"the frame average, a smaller pixel size", {0.08f, 0.7f}, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        tracking::HeadlessSession s(&tracking::FitModel);
        std::string error;
        ASSERT_TRUE(s.Open(path, &error)) << error;
        s.state.doc.stackFrames = k.stackFrames;
        s.ShowCurrentFrame();
        const int W = s.state.doc.width;
        float peak = 0;
        for (int k2 = 0; k2 < W * s.state.doc.height; ++k2)
            peak = std::max(peak, s.state.doc.workingFrame[k2]);
        for (int y = my - 4; y <= my + 4; ++y)
            for (int x = mx - 4; x <= mx + 4; ++x)
                s.state.doc.workingFrame[y * W + x] +=
                    float(peak * std::exp(-((x - mx) * (x - mx) + (y - my) * (y - my)) / 4.5));
        SetSizes(s.params, k.sizes);
        s.DetectButton(0.2f, 0);

        bool markFound = false, particleFound = false;
        const tracking::TrackStore& st = s.Store();
        for (int i = 0; i < st.nCandidateCount; ++i) {
            const tracking::TrackPoint& p = st.CandidateList[i].points[0];
            markFound |= std::hypot(p.x + 0.5 - mx, p.y + 0.5 - my) < 2;
            particleFound |= std::hypot(p.x + 0.5 - particle.x, p.y + 0.5 - particle.y) < 2;
        }
        EXPECT_EQ(markFound, !k.refiltered);
        if (k.refiltered) {
            EXPECT_TRUE(particleFound);
        }
    }
}

} // namespace
