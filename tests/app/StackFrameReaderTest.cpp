// One reader per stack format behind one interface: every format gives back the samples it
// holds, in any order of frames, and every caller (the document's frame 0, the frame loop,
// the tracking session, the background loader) gets the same plane for the same frame.
#include "app/Background.h"
#include "app/CzefoDoc.h"
#include "platform/Services.h"
#include "stacks/StackReader.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/FrameLoop.h"
#include "tracking/HeadlessSession.h"
#include "tracking/TrackStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class StackFrameReaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MsgBox::SetScripted(true);
        dir = fs::temp_directory_path() / ("stackreaders_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        MsgBox::SetScripted(false);
        fs::remove_all(dir);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

// A stack whose every sample is a distinct small integer (exact in every format, 8-bit
// TIFF included): sample (f, x, y) = 1 + (37 f + 11 y + 3 x) mod 250.
synth::Stack KnownStack(int width, int height, int frames)
{
    synth::Stack s;
    s.width = width;
    s.height = height;
    s.frames = frames;
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                s.data.push_back(float(1 + (37 * f + 11 * y + 3 * x) % 250));
    return s;
}

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// An ifi stack of one channel: a 256-byte header (type at 12, width at 14, height at 16),
// then the frames as floats.
bool WriteIfi(const std::string& path, const synth::Stack& s)
{
    std::vector<unsigned char> b(kIfiHeaderSize, 0);
    b[12] = 1;
    PutLe16(&b[14], uint16_t(s.width));
    PutLe16(&b[16], uint16_t(s.height));
    for (float v : s.data) {
        unsigned char p[4];
        std::memcpy(p, &v, 4);
        b.insert(b.end(), p, p + 4);
    }
    return WriteBytes(path, b);
}

// A raw frame: 256 x 256 signed 16-bit samples s, read as s + 32768.
bool WriteRaw(const std::string& path, const synth::Stack& s)
{
    std::vector<unsigned char> b;
    for (int i = 0; i < kRawSide * kRawSide; ++i) {
        const int stored = int(s.data[size_t(i)]) - 32768;
        b.push_back(uint8_t(stored & 0xFF));
        b.push_back(uint8_t((stored >> 8) & 0xFF));
    }
    return WriteBytes(path, b);
}

std::vector<float> Frame(const synth::Stack& s, int f)
{
    const size_t n = size_t(s.width) * s.height;
    return std::vector<float>(s.data.begin() + long(f * n), s.data.begin() + long((f + 1) * n));
}

struct FormatCase
{
    const char* name;
    std::function<bool(const std::string&, const synth::Stack&)> write;
    StackKind kind;
    int width, height, frames;
};

const FormatCase kFormats[] = {
    {"u16.spe", &synth::WriteSpe16, StackKind::Spe, 24, 10, 4},
    {"f32.spe", &synth::WriteSpeFloat, StackKind::Spe, 24, 10, 4},
    {"cells.fits", &synth::WriteFits, StackKind::Fits, 24, 10, 4},
    {"u16.tif", &synth::WriteTiff16, StackKind::Tiff, 24, 10, 4},
    {"u8.tif", &synth::WriteTiff8, StackKind::Tiff, 24, 10, 4},
    {"one.ifi", &WriteIfi, StackKind::Spe, 24, 10, 4},   // read as the SPE stack it becomes
    {"frame.raw", &WriteRaw, StackKind::Raw, kRawSide, kRawSide, 1},
};

// Every format: its geometry, and each frame's samples whether the frames are read one
// after another, out of order or again; a frame past the end leaves the plane as it was.
TEST_F(StackFrameReaders, EveryFormatGivesBackTheSamplesItHolds)
{
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const synth::Stack s = KnownStack(c.width, c.height, c.frames);
        const std::string path = Path(c.name);
        ASSERT_TRUE(c.write(path, s));
        std::vector<std::string> said;
        const std::unique_ptr<StackFrameReader> reader =
            OpenStackReader(path, StackKindOfPath(path), [&](const std::string& m) { said.push_back(m); });
        ASSERT_NE(reader, nullptr);
        EXPECT_TRUE(said.empty());
        EXPECT_EQ(reader->Kind(), c.kind);
        ASSERT_EQ(reader->Width(), c.width);
        ASSERT_EQ(reader->Height(), c.height);
        ASSERT_EQ(reader->FrameCount(), c.frames);
        std::vector<float> plane(size_t(c.width) * c.height, -1.f);
        std::vector<int> order;
        for (int f = 0; f < c.frames; ++f)
            order.push_back(f);
        for (int f = c.frames - 1; f >= 0; f -= 2)
            order.push_back(f);
        order.push_back(0);
        for (int f : order) {
            ASSERT_TRUE(reader->ReadFrame(f, plane.data())) << "frame " << f;
            ASSERT_EQ(plane, Frame(s, f)) << "frame " << f;
        }
        // Closed and read again: the file is opened anew.
        reader->Close();
        ASSERT_TRUE(reader->ReadFrame(c.frames - 1, plane.data()));
        EXPECT_EQ(plane, Frame(s, c.frames - 1));
        const std::vector<float> before = plane;
        EXPECT_FALSE(reader->ReadFrame(c.frames, plane.data()));
        EXPECT_FALSE(reader->ReadFrame(-1, plane.data()));
        EXPECT_EQ(plane, before);
    }
}

// bin stacks have a geometry but no sample is read from them.
TEST_F(StackFrameReaders, BinStacksHaveAGeometryButNoSamples)
{
    const std::string path = Path("cells.bin");
    ASSERT_TRUE(WriteBytes(path, std::vector<unsigned char>(50 * 64 * 64 * 2, 7)));
    const std::unique_ptr<StackFrameReader> reader = OpenStackReader(path, StackKind::Bin, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Width(), 64);
    EXPECT_EQ(reader->FrameCount(), 50);
    std::vector<float> plane(64 * 64, -1.f);
    EXPECT_FALSE(reader->ReadFrame(0, plane.data()));
    EXPECT_EQ(plane[0], -1.f);
    EXPECT_FALSE(FrameLoopReadsKind(reader->Kind()));
}

// The frame loop over the document's own reader and planes.
struct DocumentLoop
{
    explicit DocumentLoop(CzefoDoc& doc)
    {
        FrameLoopDocument& d = st.doc;
        d.reader = doc.m_pStackReader.get();
        d.frameCount = doc.m_nFrameCount;
        d.width = doc.m_pStackReader->Width();
        d.height = doc.m_pStackReader->Height();
        d.stackPath = doc.m_strStackPath;
        d.workingFrame = doc.m_pWorkFrame;
        d.rawFrame = doc.m_pRawFrame;
        d.alignedFrame = doc.m_pAlignedFrame;
        d.secondExcitationFrame = doc.m_pAltFrame;
        d.stackSum = doc.m_pStackSum;
        d.stackLast = doc.m_pStackFrame;
        d.rangeFrame = doc.m_pStackWork;
        d.store = store.get();
        st.view.params = &params;
        st.hooks.message = [this](const std::string& m) { said.push_back(m); };
    }
    std::unique_ptr<TrackStore> store{new TrackStore};   // too large for the stack
    TrackingParameters params;
    FrameLoopState st;
    std::vector<std::string> said;
};

// The same frame through every caller: the document's frame 0, the frame loop over the
// document's reader, the tracking session, and the background loader (frame 0 of a file
// of the stack's size).
TEST_F(StackFrameReaders, EveryCallerGetsTheSamePlaneForTheSameFrame)
{
    for (const FormatCase& c : kFormats) {
        if (c.kind == StackKind::Raw || std::string(c.name) == "one.ifi")
            continue;   // neither is played by the frame loop nor taken as a background
        SCOPED_TRACE(c.name);
        const synth::Stack s = KnownStack(c.width, c.height, c.frames);
        const std::string path = Path(c.name);
        ASSERT_TRUE(c.write(path, s));
        const size_t n = size_t(c.width) * c.height;

        auto doc = std::make_unique<CzefoDoc>();
        ASSERT_TRUE(doc->OnOpenDocument(path));
        ASSERT_NE(doc->m_pStackReader, nullptr);
        EXPECT_EQ(std::vector<float>(doc->m_pWorkFrame, doc->m_pWorkFrame + n), Frame(s, 0));

        auto owned = std::make_unique<DocumentLoop>(*doc);
        DocumentLoop& loop = *owned;
        for (int f : {2, 3, 1}) {
            ProcessFramesCore(loop.st, f, f + 1, 1, 0, -1);
            ASSERT_EQ(loop.st.doc.currentFrame, f);
            EXPECT_EQ(std::vector<float>(doc->m_pRawFrame, doc->m_pRawFrame + n), Frame(s, f)) << "frame " << f;
        }
        EXPECT_TRUE(loop.said.empty());

        HeadlessSession session(nullptr);
        std::string error;
        ASSERT_TRUE(session.Open(path, &error)) << error;
        for (int f : {0, 3}) {
            session.Play(f, f + 1);
            const FrameLoopDocument& d = session.state.doc;
            EXPECT_EQ(std::vector<float>(d.rawFrame, d.rawFrame + n), Frame(s, f)) << "frame " << f;
        }
        EXPECT_TRUE(session.messages.empty());

        std::vector<float> background;
        ASSERT_EQ(ReadBackgroundFile(path, c.width, c.height, background), BackgroundRead::Ok);
        EXPECT_EQ(background, Frame(s, 0));
    }
}

} // namespace
