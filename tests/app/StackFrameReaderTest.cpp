// Every caller of a stack's reader (the document's frame 0, the frame loop, the tracking
// session, the background loader) gets the same plane for the same frame. The readers on
// their own are tested in tests/stacks.
#include "app/Background.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "platform/Services.h"
#include "stacks/StackReader.h"
#include "tests/stacks/StackFixtures.h"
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

using namespace stackfix;

// The frame loop over the document's own reader and planes.
struct DocumentLoop
{
    explicit DocumentLoop(CzefoDoc& doc)
    {
        tracking::FrameLoopDocument& d = st.doc;
        d.reader = doc.m_pStackReader.get();
        d.frameCount = doc.m_nFrameCount;
        d.width = doc.m_pStackReader->Width();
        d.height = doc.m_pStackReader->Height();
        d.stackPath = doc.m_strStackPath;
        PullDocumentPlanes(doc, d); // as the view's binding of the session points them
        d.store = store.get();
        st.view.params = &params;
        st.hooks.message = [this](const std::string& m) { said.push_back(m); };
    }
    std::unique_ptr<tracking::TrackStore> store{new tracking::TrackStore};   // too large for the stack
    tracking::TrackingParameters params;
    tracking::FrameLoopState st;
    std::vector<std::string> said;
};

// The same frame through every caller: the document's frame 0, the frame loop over the
// document's reader, the tracking session, and the background loader (frame 0 of a file
// of the stack's size).
TEST_F(StackFrameReaders, EveryCallerGetsTheSamePlaneForTheSameFrame)
{
    for (const FormatCase& c : kFormats) {
        if (c.kind == stacks::StackKind::Raw || std::string(c.name) == "one.ifi")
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
            tracking::ProcessFramesCore(loop.st, f, f + 1, 1, 0, -1);
            ASSERT_EQ(loop.st.doc.currentFrame, f);
            EXPECT_EQ(std::vector<float>(doc->m_pRawFrame, doc->m_pRawFrame + n), Frame(s, f)) << "frame " << f;
        }
        EXPECT_TRUE(loop.said.empty());

        tracking::HeadlessSession session(nullptr);
        std::string error;
        ASSERT_TRUE(session.Open(path, &error)) << error;
        for (int f : {0, 3}) {
            session.Play(f, f + 1);
            const tracking::FrameLoopDocument& d = session.state.doc;
            EXPECT_EQ(std::vector<float>(d.rawFrame, d.rawFrame + n), Frame(s, f)) << "frame " << f;
        }
        EXPECT_TRUE(session.messages.empty());

        std::vector<float> background;
        ASSERT_EQ(ReadBackgroundFile(path, c.width, c.height, background), BackgroundRead::Ok);
        EXPECT_EQ(background, Frame(s, 0));
    }
}

} // namespace
