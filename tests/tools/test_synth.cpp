// The synthetic-stack generator: the fixtures of every tracking test stand on it, so its
// positions, determinism and file layouts are checked here.
#include "tools/synth/SyntheticStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Get16(const std::vector<unsigned char>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
int32_t Get32(const std::vector<unsigned char>& b, size_t at)
{
    return int32_t(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24));
}

synth::StackConfig Quiet(int frames, int particles)
{
    synth::StackConfig c;
    c.width = 64;
    c.height = 48;
    c.frames = frames;
    c.particles = particles;
    c.noise = false;
    c.margin = 8;
    return c;
}

TEST(SyntheticStack, SpotPeaksAtTheTruthPosition)
{
    synth::StackConfig c = Quiet(1, 1);
    const synth::Stack s = synth::Generate(c);
    ASSERT_EQ(s.truth.size(), 1u);
    const auto& t = s.truth[0];
    // The brightest pixel is the one nearest the truth, and the intensity-weighted centre
    // matches the truth to a small fraction of a pixel.
    int bx = 0, by = 0;
    double sw = 0, sx = 0, sy = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const double v = s.at(0, x, y) - c.background;
            if (s.at(0, x, y) > s.at(0, bx, by)) { bx = x; by = y; }
            sw += v; sx += v * x; sy += v * y;
        }
    EXPECT_EQ(bx, std::lround(t.x));
    EXPECT_EQ(by, std::lround(t.y));
    EXPECT_NEAR(sx / sw, t.x, 0.02);
    EXPECT_NEAR(sy / sw, t.y, 0.02);
}

TEST(SyntheticStack, BrightnessScalesEveryParticleInItsFrameOnly)
{
    // Frame 1 at a quarter, frame 2 dark-ish at 0.2, frames past the list at full
    // brightness; the motion is the same as without the factors.
    synth::StackConfig c = Quiet(4, 3);
    c.twoChannels = true;
    c.channel2Gain = 0.5;
    const synth::Stack plain = synth::Generate(c);
    c.brightness = {1.0, 0.25, 0.2};
    const synth::Stack s = synth::Generate(c);
    ASSERT_EQ(s.truth.size(), plain.truth.size());
    const double factor[4] = {1.0, 0.25, 0.2, 1.0};
    for (size_t k = 0; k < s.truth.size(); ++k) {
        const synth::TruthRow &t = s.truth[k], &p = plain.truth[k];
        EXPECT_EQ(t.x, p.x);
        EXPECT_EQ(t.y, p.y);
        EXPECT_DOUBLE_EQ(t.amplitude, p.amplitude * factor[t.frame]) << t.frame;
    }
    for (int f = 0; f < 4; ++f)
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                EXPECT_NEAR(s.at(f, x, y) - c.background, (plain.at(f, x, y) - c.background) * factor[f], 1e-3)
                    << f << " " << x << " " << y;
}

TEST(SyntheticStack, EachParticleDropsAtAFrameOfItsOwnAndStaysDropped)
{
    // Particle 0 drops at frame 1, particle 1 at frame 3, particle 2 past the list: on top of
    // the frame's brightness, the same motion, and drops beyond the stack change nothing.
    synth::StackConfig c = Quiet(4, 3);
    c.minSeparation = 12; // each peak pixel holds its own spot alone
    c.noise = true;       // the drops draw nothing: the noise stays the same draws
    c.brightness = {1.0, 0.5, 1.0, 1.0};
    const synth::Stack plain = synth::Generate(c);
    synth::StackConfig late = c;
    late.dropFrame = {4, 9, 100};
    late.dropFactor = 0.1;
    EXPECT_EQ(synth::Generate(late).data, plain.data);
    c.noise = false;
    const synth::Stack quiet = synth::Generate(c);
    c.dropFrame = {1, 3};
    c.dropFactor = 0.1;
    const synth::Stack s = synth::Generate(c);
    ASSERT_EQ(s.truth.size(), quiet.truth.size());
    for (size_t k = 0; k < s.truth.size(); ++k) {
        const synth::TruthRow &t = s.truth[k], &p = quiet.truth[k];
        EXPECT_EQ(t.x, p.x);
        EXPECT_EQ(t.y, p.y);
        const bool dropped = (t.id == 0 && t.frame >= 1) || (t.id == 1 && t.frame >= 3);
        EXPECT_DOUBLE_EQ(t.amplitude, p.amplitude * (dropped ? 0.1 : 1.0)) << t.id << " " << t.frame;
        // The spot drawn: its peak pixel above the background.
        const int x = int(std::lround(t.x)), y = int(std::lround(t.y));
        EXPECT_NEAR(s.at(t.frame, x, y) - c.background, (quiet.at(t.frame, x, y) - c.background) * (dropped ? 0.1 : 1.0),
                    1e-3)
            << t.id << " " << t.frame;
    }
}

TEST(SyntheticStack, CountScaleScalesTheCountsNoiseIncludedAboutTheBackground)
{
    // The same photons (same seed, Poisson noise) read by cameras of 0.1, 1 and 10 counts
    // per photon: every sample's distance from the background, and the truth amplitude,
    // scale by K; positions stay.
    synth::StackConfig c = Quiet(3, 3);
    c.noise = true;
    c.twoChannels = true;
    const synth::Stack plain = synth::Generate(c);
    for (double K : {0.1, 10.0}) {
        SCOPED_TRACE(K);
        c.countScale = K;
        const synth::Stack s = synth::Generate(c);
        ASSERT_EQ(s.truth.size(), plain.truth.size());
        for (size_t k = 0; k < s.truth.size(); ++k) {
            EXPECT_EQ(s.truth[k].x, plain.truth[k].x);
            EXPECT_DOUBLE_EQ(s.truth[k].amplitude, plain.truth[k].amplitude * K);
        }
        ASSERT_EQ(s.data.size(), plain.data.size());
        bool noisy = false;
        for (size_t i = 0; i < s.data.size(); ++i) {
            EXPECT_NEAR(s.data[i] - c.background, (plain.data[i] - c.background) * K, 1e-3 * K) << i;
            noisy = noisy || plain.data[i] != float(c.background);
        }
        EXPECT_TRUE(noisy);
    }
}

TEST(SyntheticStack, SameSeedSameStackOtherSeedOtherStack)
{
    synth::StackConfig c = Quiet(5, 4);
    c.noise = true;
    const synth::Stack a = synth::Generate(c), b = synth::Generate(c);
    EXPECT_EQ(a.data, b.data);
    c.seed = 99;
    EXPECT_NE(a.data, synth::Generate(c).data);
}

TEST(SyntheticStack, BrownianStepsHaveTheConfiguredVariance)
{
    // Positions are not kept inside the frame, so a small frame is enough.
    synth::StackConfig c = Quiet(201, 50);
    c.diffusion = 0.1;
    const synth::Stack s = synth::Generate(c);
    // Mean squared one-frame displacement = 4 D dt / pixel^2 in two dimensions.
    std::vector<const synth::TruthRow*> last(50, nullptr);
    double sum = 0;
    int n = 0;
    for (const auto& r : s.truth) {
        if (last[r.id]) {
            const double dx = r.x - last[r.id]->x, dy = r.y - last[r.id]->y;
            sum += dx * dx + dy * dy;
            ++n;
        }
        last[r.id] = &r;
    }
    const double expected = 4 * c.diffusion * c.frameTime / (c.pixelSize * c.pixelSize);
    EXPECT_NEAR(sum / n, expected, 0.08 * expected);
}

TEST(SyntheticStack, DirectedAndConfinedMotion)
{
    synth::StackConfig c = Quiet(100, 1);
    c.diffusion = 0.001;
    c.motion = synth::Motion::Directed;
    c.velocity = 0.8; // 0.8 um/s x 0.1 s / 0.16 um = 0.5 px per frame
    synth::Stack s = synth::Generate(c);
    const synth::TruthRow a = s.truth.front();
    const synth::TruthRow b = s.truth.back();
    EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 99 * 0.5, 2.0);

    c.motion = synth::Motion::Confined;
    c.diffusion = 0.5;
    c.confinement = 0.32; // 2 px
    s = synth::Generate(c);
    for (const auto& r : s.truth)
        EXPECT_LE(std::hypot(r.x - a.x, r.y - a.y), 2.0 + 1e-9);
}

TEST(SyntheticStack, SecondChannelIsTheShiftedFirst)
{
    synth::StackConfig c = Quiet(1, 3);
    c.twoChannels = true;
    c.shiftX = 2.5;
    c.shiftY = -1.0;
    const synth::Stack s = synth::Generate(c);
    EXPECT_EQ(s.width, 2 * c.width);
    ASSERT_EQ(s.truth.size(), 6u);
    for (size_t i = 0; i < s.truth.size(); i += 2) {
        EXPECT_EQ(s.truth[i].channel, 1);
        EXPECT_EQ(s.truth[i + 1].channel, 2);
        EXPECT_NEAR(s.truth[i + 1].x, s.truth[i].x + c.width + 2.5, 1e-9);
        EXPECT_NEAR(s.truth[i + 1].y, s.truth[i].y - 1.0, 1e-9);
    }
}

TEST(SyntheticStack, SecondChannelIsRotatedAndStretchedAboutTheCentreOfItsHalf)
{
    synth::StackConfig c = Quiet(1, 4);
    c.twoChannels = true;
    c.rotation = 0.2;
    c.stretch = 1.1;
    c.shiftX = 1.5;
    c.shiftY = 0.5;
    c.minSeparation = 6;
    const synth::Stack s = synth::Generate(c);
    ASSERT_EQ(s.truth.size(), 8u);
    // Every vector between two particles turns by the rotation and grows by the stretch.
    for (size_t i = 0; i < 8; i += 2)
        for (size_t j = i + 2; j < 8; j += 2) {
            const double ax = s.truth[j].x - s.truth[i].x, ay = s.truth[j].y - s.truth[i].y;
            const double bx = s.truth[j + 1].x - s.truth[i + 1].x, by = s.truth[j + 1].y - s.truth[i + 1].y;
            EXPECT_NEAR(std::hypot(bx, by), 1.1 * std::hypot(ax, ay), 1e-9);
            EXPECT_NEAR(std::remainder(std::atan2(by, bx) - std::atan2(ay, ax), 2 * M_PI), 0.2, 1e-9);
        }
    // The centre of the left half maps onto the centre of the right half plus the shift:
    // the mapping is affine, so the centre's image follows from any particle's.
    const synth::TruthRow& p1 = s.truth[0];
    const synth::TruthRow& p2 = s.truth[1];
    const double mx = (c.width - 1) / 2.0, my = (c.height - 1) / 2.0;
    const double dx = p1.x - mx, dy = p1.y - my;
    EXPECT_NEAR(p2.x - (mx + c.width + 1.5), 1.1 * (std::cos(0.2) * dx - std::sin(0.2) * dy), 1e-9);
    EXPECT_NEAR(p2.y - (my + 0.5), 1.1 * (std::sin(0.2) * dx + std::cos(0.2) * dy), 1e-9);
    // Each channel's spot is drawn in its own half, at its own position.
    for (const synth::TruthRow& r : s.truth) {
        const int ix = int(std::lround(r.x)), iy = int(std::lround(r.y));
        ASSERT_TRUE(ix >= 0 && ix < s.width && iy >= 0 && iy < s.height);
        EXPECT_GT(s.at(0, ix, iy), c.background + 0.5 * c.amplitude) << r.channel;
    }
}

TEST(SyntheticStack, DriftMovesEveryParticleByTheSameStepPerFrame)
{
    synth::StackConfig c = Quiet(10, 3);
    c.diffusion = 0;
    c.driftX = 0.3;
    c.driftY = -0.2;
    const synth::Stack s = synth::Generate(c);
    ASSERT_EQ(s.truth.size(), 30u);
    for (const synth::TruthRow& r : s.truth) {
        const synth::TruthRow& start = s.truth[size_t(r.id)]; // frame 0 rows come first, by id
        ASSERT_EQ(start.frame, 0);
        EXPECT_NEAR(r.x - start.x, 0.3 * r.frame, 1e-9);
        EXPECT_NEAR(r.y - start.y, -0.2 * r.frame, 1e-9);
    }
}

TEST(SyntheticStack, BlinkingBirthsAndDeaths)
{
    synth::StackConfig c = Quiet(300, 3);
    c.blinkOff = 0.2;
    c.blinkOn = 0.4;
    c.birthRate = 0.1;
    c.deathRate = 0.02;
    const synth::Stack s = synth::Generate(c);
    std::map<int, std::vector<const synth::TruthRow*>> byId;
    for (const synth::TruthRow& r : s.truth)
        byId[r.id].push_back(&r);
    int born = 0, died = 0, dark = 0, lit = 0;
    for (const auto& [id, rows] : byId) {
        // Rows of one particle cover consecutive frames: once gone it never comes back.
        for (size_t k = 1; k < rows.size(); ++k)
            ASSERT_EQ(rows[k]->frame, rows[k - 1]->frame + 1) << id;
        if (id >= 3) {
            ++born;
            EXPECT_GT(rows.front()->frame, 0);
        }
        if (rows.back()->frame < c.frames - 1)
            ++died;
        for (const synth::TruthRow* r : rows)
            (r->visible ? lit : dark) += 1;
    }
    EXPECT_GT(born, 10);
    EXPECT_GT(died, 5);
    EXPECT_GT(dark, 0);
    EXPECT_GT(lit, dark);

    // A dark particle is not drawn: with one particle and no noise, its frames are flat.
    synth::StackConfig one = Quiet(60, 1);
    one.blinkOff = 0.3;
    one.blinkOn = 0.3;
    one.diffusion = 0.001; // stays well inside the frame
    const synth::Stack b = synth::Generate(one);
    int darkFrames = 0;
    for (const synth::TruthRow& r : b.truth) {
        const float peak = b.at(r.frame, int(std::lround(r.x)), int(std::lround(r.y)));
        if (r.visible) {
            EXPECT_GT(peak, one.background + 0.5 * one.amplitude) << r.frame;
        } else {
            ++darkFrames;
            EXPECT_EQ(peak, float(one.background)) << r.frame;
        }
    }
    EXPECT_GT(darkFrames, 0);
}

TEST(SyntheticStack, TruthFileHasOneTabSeparatedRowPerParticleAndFrame)
{
    synth::StackConfig c = Quiet(4, 2);
    c.twoChannels = true;
    c.shiftX = 1.25;
    const synth::Stack s = synth::Generate(c);
    const std::string p = testing::TempDir() + "synth.truth.tsv";
    ASSERT_TRUE(synth::WriteTruth(p, s));
    std::ifstream in(p);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "frame\tid\tchannel\tx\ty\tamplitude\tvisible");
    size_t n = 0;
    while (std::getline(in, line)) {
        ASSERT_LT(n, s.truth.size());
        const synth::TruthRow& r = s.truth[n++];
        int frame, id, channel, visible;
        double x, y, a;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d\t%d\t%d\t%lf\t%lf\t%lf\t%d", &frame, &id, &channel, &x, &y, &a,
                              &visible), 7)
            << line;
        EXPECT_EQ(frame, r.frame);
        EXPECT_EQ(id, r.id);
        EXPECT_EQ(channel, r.channel);
        EXPECT_NEAR(x, r.x, 5e-5);
        EXPECT_NEAR(y, r.y, 5e-5);
        EXPECT_NEAR(a, r.amplitude, 0.05);
        EXPECT_EQ(visible, r.visible ? 1 : 0);
    }
    EXPECT_EQ(n, s.truth.size());
    std::remove(p.c_str());
}

TEST(SyntheticStack, SpeFilesCarryHeaderAndSamples)
{
    synth::StackConfig c = Quiet(3, 2);
    const synth::Stack s = synth::Generate(c);
    const std::string p16 = testing::TempDir() + "synth16.spe", pf = testing::TempDir() + "synthf.spe";
    ASSERT_TRUE(synth::WriteSpe16(p16, s));
    ASSERT_TRUE(synth::WriteSpeFloat(pf, s));

    const auto b16 = ReadFile(p16), bf = ReadFile(pf);
    ASSERT_EQ(b16.size(), 4100u + 3 * 64 * 48 * 2);
    ASSERT_EQ(bf.size(), 4100u + 3 * 64 * 48 * 4);
    EXPECT_EQ(Get16(b16, 42), 64);
    EXPECT_EQ(Get16(b16, 656), 48);
    EXPECT_NE(Get16(b16, 108), 0);
    EXPECT_EQ(Get16(bf, 108), 0);
    EXPECT_EQ(Get32(b16, 1446), 3);
    EXPECT_EQ(Get32(b16, 2996), 0x01234567);
    // Frame 2, column 5, row 7.
    const size_t i = size_t(2) * 64 * 48 + 7 * 64 + 5;
    EXPECT_EQ(Get16(b16, 4100 + 2 * i), std::lround(s.at(2, 5, 7)));
    float v;
    std::memcpy(&v, &bf[4100 + 4 * i], 4);
    EXPECT_EQ(v, s.at(2, 5, 7));
    std::remove(p16.c_str());
    std::remove(pf.c_str());
}

TEST(SyntheticStack, FitsRowsAreStoredRightToLeftBigEndianWithBzero)
{
    synth::StackConfig c = Quiet(2, 1);
    c.width = 48;
    c.height = 20;
    const synth::Stack s = synth::Generate(c);
    const std::string p = testing::TempDir() + "synth.fits";
    ASSERT_TRUE(synth::WriteFits(p, s));
    const auto b = ReadFile(p);
    ASSERT_EQ(b.size(), 5760u + 2 * 48 * 20 * 2u);
    const std::string header(b.begin(), b.begin() + 5760);
    for (const char* card : {"NAXIS1  =                   48", "NAXIS2  =                   20",
                             "NAXIS3  =                    2", "BZERO   =                32768"})
        EXPECT_NE(header.find(card), std::string::npos) << card;
    EXPECT_EQ(header.compare(5680, 3, "END"), 0);   // the header fills two blocks
    // The first sample of file row y of frame 1 is the last column, stored as v - 32768.
    const size_t at = 5760 + 48 * 20 * 2 + 2 * (size_t(7) * 48);
    EXPECT_EQ(((b[at] << 8) | b[at + 1]) ^ 0x8000, std::lround(s.at(1, 47, 7)));
    synth::Stack empty = s;
    empty.frames = 0;
    EXPECT_FALSE(synth::WriteFits(p, empty));
    std::remove(p.c_str());
}

} // namespace
