// The display images of a generated frame, pinned byte for byte for each way of
// showing it (one channel, halves with their own ranges, two colours, fixed halves,
// background, ranges that cannot divide, a range too wide for a table), for both
// twins. A faster renderer must give exactly these bytes.
#include "app/FrameRender.h"

#include "imagelib/CpImage.h"
#include "tools/synth/SyntheticStack.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Each byte is XORed in before the multiply, so the order of the bytes counts as well as their
// values, and the unsigned product simply wraps at 64 bits. The start value and the multiplier are
// part of every pinned number below: change either and all the hashes must be taken again. With n
// = 0 the result is h itself.
uint64_t Fnv1a(const BYTE* p, size_t n, uint64_t h = 1469598103934665603ull)
{
    for (size_t k = 0; k < n; ++k) {
        h ^= p[k];
        h *= 1099511628211ull;
    }
    return h;
}

// The span is GetEffWidth() bytes for each row, not three times the width, so any bytes of a row
// beyond its last pixel are hashed too and have to be the same on every run.
uint64_t ImageHash(const CpImage& im)
{
    return Fnv1a(im.GetBits(), size_t(im.GetEffWidth()) * im.GetHeight());
}

// A frame of odd width with particles and noise, a few samples beyond any range
// (negative, huge, not a number), a background plane and two copy planes.
struct PinScene {
    // An odd width makes the halves unequal, 33 columns on the left and 34 on the right, so a
    // split or partner column that is off by one moves pixels.
    static constexpr int W = 67, H = 41;
    std::vector<float> source, secondCopy, frameCopy, background;
    std::array<RGBQUAD, 256> lut{}, two{};

    PinScene()
    {
        synth::StackConfig c;
        c.width = W;
        c.height = H;
        c.frames = 2;
        c.particles = 6;
        c.margin = 4;
        // The seed is fixed because the pinned hashes depend on every generated sample; changing
        // it or any other setting here invalidates them.
        c.seed = 21;
        const synth::Stack s = synth::Generate(c);
        const size_t n = size_t(W) * H;
        // The two frames lie one after the other in s.data: the first n samples become the source,
        // the next n the frame copy.
        source.assign(s.data.begin(), s.data.begin() + n);
        frameCopy.assign(s.data.begin() + n, s.data.begin() + 2 * n);
        for (size_t k = 0; k < n; ++k) {
            source[k] -= 150.0f;                    // a band-passed frame goes below zero
            source[k] += float(k % 7) * 0.37f;      // fractions, for the twins' truncation
            // 37 has no factor in common with 900 and n is 2747, so every remainder occurs and the
            // plane runs from -300.5 to 598.5, just about the fixed range -300..599 set in
            // Input(). For k = 1 the sample is 37 - 300.5 = -263.5.
            secondCopy.push_back(float(int(k * 37 % 900)) - 300.5f);
            background.push_back(float(k * 13 % 300) - 20.0f);
        }
        // Set after the loop so that its offsets do not touch them. The two finite outliers, both
        // beyond a 32-bit int, fall in the left half (columns 3 and 5), the NaN and the infinity
        // in the right half (columns 40 and 60).
        source[3] = -1e12f;
        source[W + 5] = 3e9f;
        source[2 * W + 40] = std::numeric_limits<float>::quiet_NaN();
        source[5 * W + 60] = std::numeric_limits<float>::infinity();
        for (int k = 0; k < 256; ++k) {
            // RGBQUAD is ordered blue, green, red, so entry k has red k and green 255 - k. No two
            // entries are equal, and a grey level off by one changes the hash.
            lut[k] = RGBQUAD{BYTE(k / 2), BYTE(255 - k), BYTE(k), 0};
            // Multiplying by 3 modulo 256 still gives 256 different green bytes, but not in rising
            // order: entry 100 has 300 - 256 = 44.
            two[k] = RGBQUAD{7, BYTE(k * 3 % 256), 9, 0};
        }
    }

    // The planes and tables are passed as pointers into this scene, which must outlive the
    // returned input. Each of the five ranges is different, so that scaling with the wrong pair
    // tends to show in the hash.
    RenderInput Input() const
    {
        RenderInput in;
        in.width = W;
        in.height = H;
        in.source = source.data();
        in.secondCopy = secondCopy.data();
        in.frameCopy = frameCopy.data();
        in.background = background.data();
        in.lut = lut.data();
        in.lutTwoChannel = two.data();
        in.displayMin = -40;
        in.displayMax = 700;
        in.leftMin = -10;
        in.leftMax = 500;
        in.rightMin = 0;
        in.rightMax = 900;
        in.fixedMin = -300;
        in.fixedMax = 599;
        in.copyMin = 90;
        in.copyMax = 1000;
        return in;
    }
};

struct PinCase {
    const char* name;
    // Works on a fresh Input(), so a case names only what differs from the defaults and passes
    // nothing on to the next one.
    std::function<void(RenderInput&)> set;
    uint64_t view, document;   // hashes of the image (the third copy is the same)
};

TEST(RenderPin, DisplayImagesOfAGeneratedFrameStayTheSame)
{
    const PinCase cases[] = {
        {"one channel", [](RenderInput&) {}, 0xf7eb26e9200b5782ull, 0xf382e6dddffa3e3bull},
        {"narrow range", [](RenderInput& in) { in.displayMin = 100; in.displayMax = 160; }, 0x7b77cae4ea75855bull, 0xa00380be4a0191ecull},
        {"empty range", [](RenderInput& in) { in.displayMin = in.displayMax = 120; }, 0x6264d362f130be13ull, 0xf2278f336e602426ull},
        {"range at its start values",
         [](RenderInput& in) { in.displayMin = 1874919424; in.displayMax = -1874919424; }, 0x2c786190ede1ea0ull, 0x2c786190ede1ea0ull},
        {"range too wide for a table",
         [](RenderInput& in) { in.displayMin = -2000000000; in.displayMax = 2000000000; }, 0xc0098b8327bcbac4ull, 0xa201b01f578082fdull},
        {"one-sample range", [](RenderInput& in) { in.displayMin = 10; in.displayMax = 11; }, 0xe81b6a1338da5ab2ull, 0xfd0c4eb8e1b6b277ull},
        {"halves with transfer",
         [](RenderInput& in) {
             // A brightness b multiplies by 3b, so 0.8 is a gain of 2.4, applied after the
             // contrast has spread the greys about 127.
             in.alex = in.adaptContrast = true;
             in.contrast = 0.45f;
             in.brightness = 0.8f;
         },
         0x159533d30090a6e6ull, 0x67e380ee5023e439ull},
        {"adapted halves, mode 2, negative contrast",
         [](RenderInput& in) {
             // A negative contrast draws the greys towards 127 instead, while brightness 1.3 is a
             // gain of 3.9 that drives many of them into the clamp at 255.
             in.adaptBrightness = true;
             in.channelMode = 2;
             in.contrast = -0.7f;
             in.brightness = 1.3f;
         },
         0xcdb36ebf43872a12ull, 0x3fad174e5fb1bce3ull},
        {"two colours merged",
         [](RenderInput& in) {
             // Two colours need channelMode 2 as well as multiColor; merging also gives a left
             // pixel the colour of its partner column in the right half.
             in.channelMode = 2;
             in.multiColor = in.mergeColors = true;
         },
         0x10dad3fa126d0a85ull, 0xdef0af274d871f09ull},
        {"two colours inverse red-blue adapted",
         [](RenderInput& in) {
             in.channelMode = 2;
             in.multiColor = in.mergeColors = in.inverseColor = in.redBlue = true;
             in.adaptBrightness = true;
             in.contrast = 0.2f;
         },
         0x8a9cd1d98bd805ffull, 0xcbd4743d47f93f1aull},
        {"fixed halves",
         [](RenderInput& in) {
             in.channelMode = 2;
             // The fix switches also depend on channelMode 2; without it they have no effect.
             in.fixLeft = in.fixRight = true;
             in.multiColor = in.mergeColors = true;
         },
         0x63908108e8bdb126ull, 0xa6eb000405316d30ull},
        {"fixed right, one colour",
         [](RenderInput& in) {
             in.channelMode = 2;
             in.fixRight = true;
         },
         0xe729712fa1b392d0ull, 0x8288a8252932fc29ull},
        {"background boosted",
         [](RenderInput& in) {
             in.viewBackground = true;
             in.channelMode = 2;
             in.adaptBrightness = true;
             // Here the right half of the background goes through the transfer, with a gain of 3 x
             // 0.6 = 1.8.
             in.brightness = 0.6f;
         },
         0x6c02095598f9d720ull, 0x6c02095598f9d720ull},
        {"background plain", [](RenderInput& in) { in.viewBackground = true; }, 0x5001fa1b2b5c3dbfull, 0x5001fa1b2b5c3dbfull},
    };
    const PinScene scene;
    for (const PinCase& c : cases) {
        for (RenderTwin twin : {RenderTwin::View, RenderTwin::Document}) {
            RenderInput in = scene.Input();
            c.set(in);
            // New images for every pass, so a pixel the renderer fails to write cannot be hidden
            // by the right value left from the pass before.
            CpImage image(PinScene::W, PinScene::H, 24), copy3(PinScene::W, PinScene::H, 24);
            RenderDisplayPixels(in, twin, &image, &copy3);
            const uint64_t h = ImageHash(image);
            EXPECT_EQ(h, ImageHash(copy3)) << c.name;
            const uint64_t want = twin == RenderTwin::View ? c.view : c.document;
            // The message gives the hash in hex, as the table has it, so a deliberate change of
            // the output can be pinned again from the failure text.
            EXPECT_EQ(h, want) << c.name << (twin == RenderTwin::View ? " (view)" : " (document)")
                               << ": 0x" << std::hex << h;
        }
    }
}

// Images that are not of the frame's size get the pixels that fall inside them, the
// same as ever.
TEST(RenderPin, SmallerImagesGetTheSamePixelsAsBefore)
{
    // One image is too narrow, one too low and one both, the last with separate halves. The hash
    // takes its size from the image, so each covers only the smaller image's own rows.
    const struct {
        bool halves;
        int w, h;
        uint64_t hash;
    } cases[] = {
        {false, PinScene::W - 3, PinScene::H, 0x1e3f0e4f3a2777e2ull},
        {false, PinScene::W, PinScene::H - 2, 0xc454907ac9d4e29dull},
        {true, PinScene::W - 5, PinScene::H - 1, 0x96954981ad4f9aaaull},
    };
    const PinScene scene;
    for (const auto& c : cases) {
        RenderInput in = scene.Input();
        in.alex = in.adaptContrast = c.halves;
        CpImage image(c.w, c.h, 24);
        // The third copy is optional: with a null pointer only the image is rendered.
        RenderDisplayPixels(in, RenderTwin::View, &image, nullptr);
        const uint64_t h = ImageHash(image);
        EXPECT_EQ(h, c.hash) << c.w << " x " << c.h << ": 0x" << std::hex << h;
    }
}

} // namespace
