// Opening a stack in the tracking session: the same reader as the document's, so the same
// refusals with the same messages, before any page is decoded.
#include "imagelib/CpImageTIF.h"
#include "tests/imagelib/TiffFixtures.h"
#include "tests/tracking/TrackingFixture.h"
#include "tracking/HeadlessSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// TIFF stacks the program cannot hold: pages larger than 1024 x 1024 (the file's own
// directory says so: nothing is decoded) and pages of colours, whose pixels hold no grey
// sample. The session refuses them as the document does, in the document's words, and a
// stack it had open stays open.
TEST(SessionStack, TiffStacksTheProgramCannotHoldAreRefusedAsTheDocumentRefusesThem)
{
    const std::string colour = UniqueTempPath("colour.tif");
    ASSERT_TRUE(tifffix::Write(colour, {tifffix::ColourPage(6, 4, 90), tifffix::ColourPage(6, 4, 91)}));
    const std::string huge = tifffix::DataPath("tif_6KB_height4194327_rgba.tif");
    const std::string cutShort = tifffix::DataPath("tif16_rps1_truncated.tif");
    const std::string grey = UniqueTempPath("grey.tif");
    ASSERT_TRUE(tifffix::Write(grey, {tifffix::RampPage16(16, 8, 100), tifffix::RampPage16(16, 8, 200)}));
    const std::string cannot = "Cannot read the TIFF stack ";
    const struct {
        std::string path, message;
    } cases[] = {
        {colour, cannot + colour + ": its pages are colour images; a stack holds 8- or 16-bit grey samples"},
        {huge, "Size max = 1024x1024"},
        {cutShort, cannot + cutShort + ": TIFF file shorter than its page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        tifffix::MessageRecorder library;
        tracking::HeadlessSession session(&ArgmaxFit);
        std::string error;
        ASSERT_TRUE(session.Open(grey, &error)) << error;
        EXPECT_FALSE(session.Open(c.path, &error));
        EXPECT_EQ(error, "cannot open " + c.path);
        ASSERT_EQ(session.messages.size(), 1u);
        EXPECT_EQ(session.messages[0].rfind(c.message, 0), 0u) << session.messages[0];
        // The grey stack is still the one played.
        EXPECT_EQ(session.state.doc.width, 16);
        EXPECT_EQ(session.state.doc.frameCount, 2);
        session.messages.clear();
        session.Play(1, 2);
        EXPECT_EQ(session.state.doc.currentFrame, 1);
        EXPECT_EQ(session.state.doc.rawFrame[3 * 16 + 5], 200.f + 3 * 16 + 5);
        EXPECT_TRUE(session.messages.empty());
    }
}

} // namespace

namespace {

// A holder that changes the session's data counts as a taking of the lock (a run playing
// meanwhile starts its running sums of the steps again); a repaint that only reads does not,
// so that a stack played with the display on keeps a frame's cost as flat as without it.
TEST(SessionStack, OnlyHoldersThatMayChangeTheDataCountAsTakingTheLock)
{
    tracking::HeadlessSession session(&ArgmaxFit);
    ASSERT_NE(session.state.lockTakes, nullptr);
    const uint64_t before = session.state.lockTakes->load();
    {
        auto reading = session.LockForReading();
        EXPECT_TRUE(reading.owns_lock());
    }
    EXPECT_EQ(session.state.lockTakes->load(), before);
    {
        auto changing = session.Lock();
        EXPECT_TRUE(changing.owns_lock());
    }
    EXPECT_EQ(session.state.lockTakes->load(), before + 1);
}

} // namespace
