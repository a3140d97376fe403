// The frame loop over real stack files: SPE (16-bit and float) and FITS reading, the
// request pairs, alternating excitation, the frame average and its back step, AVI
// recording rules, Stop, and refusals. Tracking uses the stand-in fitter here; the
// accuracy tests with the real fitter live in TrackingAccuracyTest.cpp.
#include "base/SaturatedInt.h"
#include "tracking/FrameLoop.h"
#include "tracking/HeadlessSession.h"
#include "tests/tracking/TrackingFixture.h"
#include "stacks/StackReader.h"
#include "tests/stacks/FitsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include <functional>
#include <limits>
#include <cstdio>

#include <unistd.h>

namespace {

std::string TempPath(const std::string& name) { return UniqueTempPath("frameloop_" + name); }

synth::Stack SmallStack(int frames, int size = 32)
{
    synth::StackConfig c = QuietStack(size, frames, 2);
    c.margin = 8;
    c.minSeparation = 10;
    c.noise = true;
    return synth::Generate(c);
}

struct Loop {
    tracking::HeadlessSession session{&ArgmaxFit};
    int rendered = 0, aviFrames = 0, aviOpened = 0, aviClosed = 0;
    bool aviOpenResult = true, aviAddResult = true, worker = false;
    int stopAfter = -1; // frames rendered before Stop is requested
    std::string playText;

    explicit Loop(const std::string& path)
    {
        std::string error;
        EXPECT_TRUE(session.Open(path, &error)) << error;
        tracking::FrameLoopHooks& h = session.state.hooks;
        h.renderFrame = [this] { ++rendered; };
        h.aviOpen = [this](const std::string&) { ++aviOpened; return aviOpenResult; };
        h.aviAddFrame = [this] { ++aviFrames; return aviAddResult; };
        h.aviClose = [this] { ++aviClosed; };
        h.workerRunning = [this] { return worker; };
        h.stopRequested = [this] { return stopAfter >= 0 && rendered >= stopAfter; };
        h.setPlayButtonText = [this](const std::string& t) { playText = t; };
    }
    const tracking::FrameLoopDocument& doc() const { return session.state.doc; }
    float Raw(int x, int y) const { return doc().rawFrame[size_t(y) * doc().width + x]; }
    float Working(int x, int y) const { return doc().workingFrame[size_t(y) * doc().width + x]; }
};

TEST(FrameLoop, ReadsSpe16SpeFloatAndFitsFrames)
{
    struct Case {
        const char* name;
        bool (*write)(const std::string&, const synth::Stack&);
        int size;
        double tolerance; // 16-bit files store rounded samples
    } cases[] = {
        {"u16.spe", &synth::WriteSpe16, 32, 0.5},
        {"f32.spe", &synth::WriteSpeFloat, 32, 0.0},
        {"stack.fits", &synth::WriteFits, 512, 0.5},
    };
    for (const Case& c : cases) {
        const synth::Stack s = SmallStack(3, c.size);
        const std::string path = TempPath(c.name);
        ASSERT_TRUE(c.write(path, s)) << c.name;
        Loop loop(path);
        loop.session.Play(1, 3); // sequential read from a positioned file
        EXPECT_EQ(loop.doc().currentFrame, 2);
        EXPECT_EQ(loop.rendered, 2);
        double worst = 0;
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x)
                worst = std::max(worst, std::abs(double(loop.Raw(x, y)) - s.at(2, x, y)));
        EXPECT_LE(worst, c.tolerance) << c.name;
        EXPECT_EQ(loop.playText, "Play");
    }
}

// An SPE stack whose samples are coded in the given data type: 1 signed 32-bit, 2 signed
// 16-bit; each value is the generated sample times `gain` plus `offset`.
bool WriteSpeTyped(const std::string& path, const synth::Stack& s, int type, double gain, double offset)
{
    std::vector<unsigned char> b(4100, 0);
    auto le = [&b](size_t at, uint32_t v, int n) {
        for (int k = 0; k < n; ++k)
            b[at + k] = uint8_t(v >> (8 * k));
    };
    le(42, uint32_t(s.width), 2);
    le(108, uint32_t(type), 2);
    le(656, uint32_t(s.height), 2);
    le(1446, uint32_t(s.frames), 4);
    const int bytes = type == 1 ? 4 : 2;
    for (float v : s.data) {
        const int32_t stored = int32_t(std::lround(v * gain + offset));
        for (int k = 0; k < bytes; ++k)
            b.push_back(uint8_t(uint32_t(stored) >> (8 * k)));
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// A FITS stack with header cards (BITPIX -32, 2880-byte blocks): each file row stored
// right to left, as the program's own files.
bool WriteFitsFloat(const std::string& path, const synth::Stack& s)
{
    using namespace fitsfixture;
    std::vector<double> stored;
    for (int f = 0; f < s.frames; ++f)
        for (int y = 0; y < s.height; ++y)
            for (int i = 0; i < s.width; ++i)
                stored.push_back(s.at(f, s.width - 1 - i, y) - 100.0);
    const std::vector<unsigned char> b = Build(StackCards(-32, s.width, s.height, s.frames), -32, stored);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// Every frame the loop reads is the frame the stack loader reads, sample for sample, for
// each sample coding: signed 16-bit and 32-bit SPE, FITS with header cards of any size.
TEST(FrameLoop, FramesAgreeWithTheStackLoaderForEverySampleCoding)
{
    struct Case {
        const char* name;
        std::function<bool(const std::string&, const synth::Stack&)> write;
        int size;
    } cases[] = {
        {"i16.spe", [](const std::string& p, const synth::Stack& s) { return WriteSpeTyped(p, s, 2, 1.0, -3000); }, 24},
        {"i32.spe", [](const std::string& p, const synth::Stack& s) { return WriteSpeTyped(p, s, 1, 1000.0, -70000); }, 24},
        {"f32.fits", &WriteFitsFloat, 20},
        {"synth.fits", &synth::WriteFits, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const synth::Stack s = SmallStack(4, c.size);
        const std::string path = TempPath(c.name);
        ASSERT_TRUE(c.write(path, s));
        stacks::StackInfo info;
        ASSERT_EQ(stacks::OpenStackFile(path, info, nullptr), stacks::StackOpenResult::Ok);
        ASSERT_EQ(info.frameCount, 4);
        std::vector<float> want(size_t(c.size) * c.size);
        Loop loop(path);
        for (int f : {1, 3, 0}) {
            loop.session.Play(f, f + 1);
            ASSERT_EQ(loop.doc().currentFrame, f);
            ASSERT_TRUE(stacks::ReadStackFrame(info, f, want.data()));
            for (int y = 0; y < c.size; ++y)
                for (int x = 0; x < c.size; ++x)
                    ASSERT_EQ(loop.Raw(x, y), want[size_t(y) * c.size + x]) << "frame " << f << " at " << x << "," << y;
        }
        // The samples are those written (the loader itself is tested against the files).
        const double tolerance = std::string(c.name) == "i32.spe" ? 1000.0 : 1.0;
        double gain = 1, offset = 0;
        if (std::string(c.name) == "i16.spe")
            offset = -3000;
        else if (std::string(c.name) == "i32.spe")
            gain = 1000, offset = -70000;
        else if (std::string(c.name) == "f32.fits")
            offset = -100;
        EXPECT_NEAR(loop.Raw(3, 5), s.at(0, 3, 5) * gain + offset, tolerance);
        EXPECT_TRUE(loop.session.messages.empty());
    }
}

TEST(FrameLoop, WideSpeFramesKeepTheirRowStride)
{
    // 1030 columns in the file, 1024 shown: every frame is read with the file's stride.
    synth::Stack s;
    s.width = 1030;
    s.height = 3;
    s.frames = 3;
    for (int f = 0; f < s.frames; ++f)
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                s.data.push_back(float((f * 7 + y * 13 + x) % 4000 + 1));
    const std::string path = TempPath("wide.spe");
    ASSERT_TRUE(synth::WriteSpe16(path, s));
    Loop loop(path);
    ASSERT_EQ(loop.doc().width, 1024);
    loop.session.Play(1, 3);
    ASSERT_EQ(loop.doc().currentFrame, 2);
    for (int y = 0; y < 3; ++y)
        for (int x : {0, 1, 500, 1023})
            EXPECT_EQ(loop.Raw(x, y), s.at(2, x, y)) << x << "," << y;
}

// A stack whose file is cut short (or removed) after it was opened: the loop stops at the
// first frame the file no longer holds, says so, and keeps the last frame it did read.
TEST(FrameLoop, AStackCutShortAfterOpeningStopsWithAMessage)
{
    struct Case {
        const char* name;
        bool (*write)(const std::string&, const synth::Stack&);
        int size, header, bytesPerSample;
        int64_t keep;    // bytes of frame 2 left in the file; -1: the file is removed
    } cases[] = {
        {"cut16.spe", &synth::WriteSpe16, 32, 4100, 2, 100},
        {"cutf32.spe", &synth::WriteSpeFloat, 32, 4100, 4, 0},
        {"cut.fits", &synth::WriteFits, 512, 5760, 2, 512 * 2 * 511},
        {"gone.spe", &synth::WriteSpe16, 32, 4100, 2, -1},
    };
    for (const Case& c : cases) {
        const synth::Stack s = SmallStack(4, c.size);
        const std::string path = TempPath(c.name);
        ASSERT_TRUE(c.write(path, s)) << c.name;
        Loop loop(path);
        if (c.keep < 0) {
            std::remove(path.c_str());
        } else {
            const int64_t frameBytes = int64_t(c.size) * c.size * c.bytesPerSample;
            ASSERT_EQ(truncate(path.c_str(), off_t(c.header + 2 * frameBytes + c.keep)), 0);
        }
        loop.session.Play(1, 4);
        const int lastRead = c.keep < 0 ? 0 : 1;
        EXPECT_EQ(loop.doc().currentFrame, lastRead) << c.name;
        EXPECT_EQ(loop.rendered, lastRead) << c.name;
        EXPECT_EQ(loop.playText, "Play") << c.name;
        ASSERT_EQ(loop.session.messages.size(), 1u) << c.name;
        const std::string expected = "Frame " + std::to_string(lastRead + 1) + " cannot be read from " + path;
        EXPECT_EQ(loop.session.messages[0].rfind(expected, 0), 0u) << loop.session.messages[0];
        if (c.keep >= 0) { // frame 1 stays whole: nothing of the partial frame 2 came in
            double worst = 0;
            for (int y = 0; y < c.size; ++y)
                for (int x = 0; x < c.size; ++x)
                    worst = std::max(worst, std::abs(double(loop.Raw(x, y)) - s.at(1, x, y)));
            EXPECT_LE(worst, 0.5) << c.name;
        }
    }
}

// A stack file replaced by another stack of other geometry (as large or larger): its
// frames are not read with the old row and frame sizes.
TEST(FrameLoop, AStackReplacedByAnotherGeometryIsNotRead)
{
    const std::string path = TempPath("replaced.spe");
    ASSERT_TRUE(synth::WriteSpe16(path, SmallStack(4, 32)));
    Loop loop(path);
    synth::Stack other = SmallStack(12, 32);
    other.width = 64;
    other.height = 16;
    ASSERT_TRUE(synth::WriteSpe16(path, other));
    loop.session.Play(1, 4);
    EXPECT_EQ(loop.rendered, 0);
    EXPECT_EQ(loop.doc().currentFrame, 0);
    ASSERT_EQ(loop.session.messages.size(), 1u);
    EXPECT_EQ(loop.session.messages[0].rfind("Frame 1 cannot be read from " + path, 0), 0u);
}

TEST(FrameLoop, RequestPairs)
{
    const synth::Stack s = SmallStack(4);
    const std::string path = TempPath("requests.spe");
    ASSERT_TRUE(synth::WriteSpe16(path, s));
    Loop loop(path);
    tracking::FrameLoopState& st = loop.session.state;
    // Next frame from the last one: nothing happens.
    st.doc.currentFrame = 3;
    tracking::ProcessFramesCore(st, -1, 0, 1, 0, -1);
    EXPECT_EQ(loop.rendered, 0);
    // Next frame otherwise.
    st.doc.currentFrame = 1;
    tracking::ProcessFramesCore(st, -1, 0, 1, 0, -1);
    EXPECT_EQ(st.doc.currentFrame, 2);
    EXPECT_NEAR(loop.Raw(5, 5), s.at(2, 5, 5), 0.5);
    // The current frame again (mode -2), and dropped while the worker runs.
    tracking::ProcessFramesCore(st, -1, 0, 1, 0, -2);
    EXPECT_EQ(loop.rendered, 2);
    loop.worker = true;
    tracking::ProcessFramesCore(st, -1, 0, 1, 0, -2);
    EXPECT_EQ(loop.rendered, 2);
    loop.worker = false;
    // Previous frame; on frame 0 it reprocesses frame 0.
    tracking::ProcessFramesCore(st, 0, -1, 1, 1, -1);
    EXPECT_EQ(st.doc.currentFrame, 1);
    st.doc.currentFrame = 0;
    tracking::ProcessFramesCore(st, 0, -1, 1, 1, -1);
    EXPECT_EQ(st.doc.currentFrame, 0);
    EXPECT_NEAR(loop.Raw(5, 5), s.at(0, 5, 5), 0.5);
    // A range beyond the stack reads only the frames that exist.
    const int before = loop.rendered;
    tracking::ProcessFramesCore(st, 2, 40, 1, 0, -1);
    EXPECT_EQ(loop.rendered - before, 2);
}

TEST(FrameLoop, AlternatingExcitationTakesOneHalfFromEachCameraFrame)
{
    const synth::Stack s = SmallStack(4);
    const std::string path = TempPath("alex.spe");
    ASSERT_TRUE(synth::WriteSpe16(path, s));
    for (bool alex21 : {false, true}) {
        Loop loop(path);
        tracking::FrameLoopDocument& d = loop.session.state.doc;
        d.alex12 = true;
        d.alex21 = alex21;
        loop.session.Play(1, 2); // camera frames 2 and 3
        const int leftFrame = alex21 ? 2 : 3, rightFrame = alex21 ? 3 : 2;
        EXPECT_NEAR(loop.Raw(3, 7), s.at(leftFrame, 3, 7), 0.5) << alex21;
        EXPECT_NEAR(loop.Raw(20, 7), s.at(rightFrame, 20, 7), 0.5) << alex21;
    }
}

TEST(FrameLoop, FrameAverageAndBackStepNeverDivideByZero)
{
    const synth::Stack s = SmallStack(5);
    const std::string path = TempPath("average.spe");
    ASSERT_TRUE(synth::WriteSpe16(path, s));
    Loop loop(path);
    tracking::FrameLoopState& st = loop.session.state;
    st.doc.stackFrames = true;
    auto mean = [&](int upTo, int x, int y) {
        double sum = 0;
        for (int k = 0; k <= upTo; ++k)
            sum += std::round(s.at(k, x, y));
        return sum / (upTo + 1);
    };
    loop.session.Play(0, 4); // reset at frame 0: the mean of raw frames 0..3
    EXPECT_NEAR(loop.Working(9, 11), mean(3, 9, 11), 1e-3);
    // Step back: frame 3 leaves the sum and the count.
    tracking::ProcessFramesCore(st, 0, -1, 1, 0, -1);
    EXPECT_EQ(st.doc.currentFrame, 2);
    EXPECT_NEAR(loop.Working(9, 11), mean(2, 9, 11), 1e-3);
    // Forward again: frame 3 comes back.
    tracking::ProcessFramesCore(st, -1, 0, 1, 0, -1);
    EXPECT_NEAR(loop.Working(9, 11), mean(3, 9, 11), 1e-3);
    // A reset and a step back at frame 1: the average of frame 0 alone, never 0/0.
    st.doc.currentFrame = 1;
    st.doc.resetStack = true;
    tracking::ProcessFramesCore(st, 0, -1, 1, 0, -1);
    EXPECT_EQ(st.doc.currentFrame, 0);
    for (int k = 0; k < 32 * 32; ++k)
        ASSERT_TRUE(std::isfinite(st.doc.workingFrame[k]));
    EXPECT_NEAR(loop.Working(9, 11), mean(0, 9, 11), 1e-3);
}

TEST(FrameLoop, AviRecordsRangesOfMoreThanFiveFrames)
{
    const synth::Stack s = SmallStack(8);
    const std::string path = TempPath("avi.spe");
    ASSERT_TRUE(synth::WriteSpe16(path, s));
    struct Case {
        int frames;
        bool openOk, addOk;
        int opened, added, closed;
        bool message;
    } cases[] = {
        {6, true, true, 1, 6, 1, false},
        {5, true, true, 0, 0, 0, false},
        {6, false, true, 1, 0, 0, true},
        {6, true, false, 1, 1, 1, false}, // a failed frame stops recording; still closed
    };
    for (const Case& c : cases) {
        Loop loop(path);
        loop.session.state.doc.saveAvi = true;
        loop.aviOpenResult = c.openOk;
        loop.aviAddResult = c.addOk;
        loop.session.Play(1, 1 + c.frames);
        EXPECT_EQ(loop.aviOpened, c.opened) << c.frames;
        EXPECT_EQ(loop.aviFrames, c.added) << c.frames;
        EXPECT_EQ(loop.aviClosed, c.closed) << c.frames;
        EXPECT_EQ(!loop.session.messages.empty(), c.message);
        if (c.message) {
            EXPECT_EQ(loop.session.messages[0], "Problem with avi file");
        }
        EXPECT_FALSE(loop.session.state.view.aviRecording);
    }
}

TEST(FrameLoop, StopEndsTheRangeAndBadParametersAreRefused)
{
    const synth::Stack s = SmallStack(8);
    const std::string path = TempPath("stop.spe");
    ASSERT_TRUE(synth::WriteSpe16(path, s));
    Loop loop(path);
    loop.stopAfter = 3;
    loop.session.Play(1, 8);
    EXPECT_EQ(loop.rendered, 3);
    EXPECT_EQ(loop.doc().currentFrame, 3);
    EXPECT_EQ(loop.playText, "Play");

    Loop bad(path);
    bad.session.params.m_fPixelSize = 0.f;
    bad.session.Play(1, 3);
    EXPECT_EQ(bad.rendered, 0);
    ASSERT_EQ(bad.session.messages.size(), 1u);
}

TEST(FrameLoop, TrackingOffChangesNoTrajectory)
{
    synth::StackConfig c = QuietStack(48, 6, 3);
    c.diffusion = 0.02;
    const synth::Stack s = synth::Generate(c);
    const std::string path = TempPath("track.spe");
    ASSERT_TRUE(synth::WriteSpe16(path, s));
    Loop loop(path);
    loop.session.Detect(0.2f);
    loop.session.FitPositions();
    const int n = loop.session.Store().nParticleCount;
    ASSERT_EQ(n, 3);
    loop.session.params.m_bTrackingMode = 0;
    loop.session.PlayAll();
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(loop.session.Store().ParticleList[i].lastFrame, 0);
    loop.session.params.m_bTrackingMode = 1;
    loop.session.state.doc.currentFrame = 0;
    loop.session.PlayAll();
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(loop.session.Store().ParticleList[i].lastFrame, 5);
}

} // namespace

namespace {

TEST(FrameLoop, FramesWithHugeInfiniteOrNanSamplesAreProcessedSafely)
{
    synth::Stack s = SmallStack(3, 32);
    const float odd[] = {1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    for (int k = 0; k < 4; ++k)
        s.data[size_t(1) * 32 * 32 + 100 + 37 * k] = odd[k];
    const std::string path = TempPath("odd.spe");
    ASSERT_TRUE(synth::WriteSpeFloat(path, s));
    Loop loop(path);
    loop.session.state.doc.stackFrames = true;
    loop.session.Detect(0.2f);
    loop.session.Play(1, 3);
    EXPECT_EQ(loop.doc().currentFrame, 2);
    // Frame 1 unfiltered: its largest value is infinite; the ranges saturate instead of
    // wrapping to a negative number.
    loop.session.state.doc.gaussFilter = false;
    loop.session.Play(1, 2);
    EXPECT_EQ(loop.doc().filterMax, std::numeric_limits<int>::max());
    EXPECT_EQ(loop.doc().displayMin[1], std::numeric_limits<int>::max());
    EXPECT_EQ(loop.doc().filterMin, std::numeric_limits<int>::min());
}

} // namespace

namespace {

// The display ranges against the plain reading of their rule (a double copy of the
// frame, then the strictly positive values of each region), on frames of odd and even
// widths holding negatives, zeros, tiny and huge values, infinities and NaN, in every
// mode: whole frame, halves (display mode 2 or alternating excitation), aligned frame.
TEST(FrameLoop, DisplayRangesAreThoseOfThePositiveValues)
{
    struct Case {
        int width, height;
        int displayMode;
        bool alex12, aligned;
    } cases[] = {
        {37, 5, 0, false, false}, {64, 9, 0, false, false}, {37, 5, 2, false, false},
        {64, 9, 0, true, false},  {33, 3, 2, false, true},  {1, 4, 2, false, false},
        {15, 2, 0, false, true},
    };
    const float special[] = {0.f, -3.f, 1e-30f, 2e9f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             1874919424.f, 0.75f};
    for (const Case& c : cases) {
        for (int fill = 0; fill < 3; ++fill) {
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " mode " << c.displayMode
                                            << " fill " << fill);
            const size_t n = size_t(c.width) * c.height;
            std::vector<float> working(n), aligned(n);
            std::vector<double> range(n, -7.0);
            uint32_t seed = 12345u + uint32_t(fill);
            for (size_t k = 0; k < n; ++k) {
                seed = seed * 1664525u + 1013904223u;
                const float v = float(int(seed >> 8) % 20001 - 5000) * 0.37f;
                working[k] = fill == 1 ? -std::fabs(v) : v; // fill 1: nothing positive
                aligned[k] = v * 2.f + 1.f;
                if (fill == 2 && seed % 5 == 0)
                    working[k] = aligned[k] = special[(seed >> 3) % 9];
            }
            tracking::FrameLoopDocument d;
            d.width = c.width;
            d.height = c.height;
            d.workingFrame = working.data();
            d.alignedFrame = aligned.data();
            d.rangeFrame = range.data();
            d.displayMode = c.displayMode;
            d.alex12 = c.alex12;
            d.alignmentOn = d.twoChannels = c.aligned;
            tracking::ComputeDisplayRanges(d);

            const std::vector<float>& src = c.aligned ? aligned : working;
            double lo[3] = {1874919424.0, 1874919424.0, 1874919424.0};
            double hi[3] = {-1874919424.0, -1874919424.0, -1874919424.0};
            const bool halves = c.alex12 || c.displayMode == 2;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const double v = src[size_t(y) * c.width + x];
                    ASSERT_TRUE(range[size_t(y) * c.width + x] == v || (std::isnan(v) && std::isnan(range[size_t(y) * c.width + x])));
                    const int r = halves ? (x < c.width / 2 ? 1 : 2) : 0;
                    if (v > 0) {
                        lo[r] = std::min(lo[r], v);
                        hi[r] = std::max(hi[r], v);
                    }
                }
            if (halves) {
                lo[0] = std::min(lo[1], lo[2]);
                hi[0] = std::max(hi[1], hi[2]);
            }
            for (int r = 0; r < 3; ++r) {
                const bool zero = !halves && r > 0;
                EXPECT_EQ(d.displayMin[2 * r], zero ? 0 : SaturatedInt(lo[r])) << r;
                EXPECT_EQ(d.displayMin[2 * r + 1], zero ? 0 : SaturatedInt(hi[r])) << r;
            }
        }
    }
}

} // namespace
