// Scripted modal services: what was shown is recorded, queued answers come back in order,
// and an empty queue gives the box's default without blocking.
#include "platform/Services.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The answer queue and the list of shown boxes are static, shared by all callers. Four boxes are
// shown with two answers queued, so the last two fall back to their defaults, and all four are
// recorded.
TEST(MessageBoxService, ScriptedAnswersInOrderThenDefault)
{
    MsgBox::SetScripted(true);
    MsgBox::QueueAnswer(MSG_NO);
    MsgBox::QueueAnswer(MSG_CANCEL);
    EXPECT_EQ(MsgBox::Show("first?", MB_YESNO), MSG_NO);
    EXPECT_EQ(MsgBox::Show("second", MB_OKCANCEL, "Caption"), MSG_CANCEL);
    EXPECT_EQ(MsgBox::Show("third?", MB_YESNOCANCEL), MSG_YES);   // queue empty: default
    EXPECT_EQ(MsgBox::Printf("value %d / %s", 42, "x"), MSG_OK);
    ASSERT_EQ(MsgBox::Shown().size(), 4u);
    EXPECT_EQ(MsgBox::Shown()[1].text, "second");
    EXPECT_EQ(MsgBox::Shown()[1].caption, "Caption");
    EXPECT_EQ(MsgBox::Shown()[1].flags, unsigned(MB_OKCANCEL));
    // The record holds the text after formatting, not the format string.
    EXPECT_EQ(MsgBox::Shown()[3].text, "value 42 / x");
    MsgBox::SetScripted(false);
}

TEST(MessageBoxService, PlainSinkShowsAnOkBox)
{
    MsgBox::SetScripted(true);
    auto sink = MsgBox::Sink();
    sink("file no find");
    // The count of one relies on no boxes being left over from an earlier test. As an ASSERT it
    // also guards the indexing below.
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_EQ(MsgBox::Shown()[0].text, "file no find");
    // Only the low four bits, which select the buttons, are compared; an icon flag in the higher
    // bits would not matter.
    EXPECT_EQ(MsgBox::Shown()[0].flags & 0xF, unsigned(MB_OK));
    MsgBox::SetScripted(false);
}

TEST(FileDialogService, CancelAndConfirm)
{
    FileDialog::SetScripted(true);
    FileDialog::QueueAnswer("");               // cancelled
    FileDialog::QueueAnswer("/tmp/a.prj");
    // A recognisable start value shows that a cancelled dialog leaves the caller's path alone.
    std::string path = "unchanged";
    EXPECT_FALSE(FileDialog::GetOpenPath(path, "PRJ FILES  (*.prj)|*.prj|All Files (*.*)|*.*||"));
    EXPECT_EQ(path, "unchanged");
    EXPECT_TRUE(FileDialog::GetSavePath(path, "", "prj", "name"));
    EXPECT_EQ(path, "/tmp/a.prj");
    EXPECT_FALSE(FileDialog::GetOpenPath(path));   // queue empty: cancelled
    // Cancelled dialogs are recorded too, so all three calls count.
    ASSERT_EQ(FileDialog::Shown().size(), 3u);
    EXPECT_TRUE(FileDialog::Shown()[0].open);
    EXPECT_FALSE(FileDialog::Shown()[1].open);
    EXPECT_EQ(FileDialog::Shown()[1].defaultExtension, "prj");
    FileDialog::SetScripted(false);
}

// The filter alternates labels and pattern lists. A pattern already in the label is not shown
// twice, semicolons become spaces, *.* becomes *, and entries are joined with Qt's two semicolons.
// One closing bar works as well as two.
TEST(FileDialogService, FilterShowsEachEntrysPatternsOnce)
{
    const struct {
        const char* filter;
        const char* shown;
    } cases[] = {
        {"PRJ FILES  (*.prj)|*.prj|All Files (*.*)|*.*||", "PRJ FILES (*.prj);;All Files (*)"},
        {"Stacks|*.spe;*.tif||", "Stacks (*.spe *.tif)"},
        {"Text (*.txt)|*.txt|", "Text (*.txt)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileDialog::FilterText(c.filter), c.shown) << c.filter;
}

TEST(TraceService, KeepsFormattedLines)
{
    // Lines traced by earlier tests would otherwise upset the count and the indices.
    TraceLog::Clear();
    Trace("Impossible de créer toolbar\n");
    Trace("%s %d\n", "n", 3);
    ASSERT_EQ(TraceLog::Lines().size(), 2u);
    EXPECT_EQ(TraceLog::Lines()[0], "Impossible de créer toolbar\n");
    EXPECT_EQ(TraceLog::Lines()[1], "n 3\n");
}

TEST(GuiThread, WorkPostedFromAnotherThreadRunsOnTheGuiThread)
{
    EXPECT_TRUE(IsGuiThread());
    std::atomic<int> ranOnGui{0};
    // Starts as true so that the false expected below can only have been written by the worker.
    bool workerIsGui = true;
    std::thread worker([&] {
        workerIsGui = IsGuiThread();
        PostToGuiThread([&] { ranOnGui = IsGuiThread() ? 1 : -1; });
    });
    // After the join the plain bool can be read without a race, and the post has certainly been
    // made, so a 0 below means it is still queued.
    worker.join();
    EXPECT_FALSE(workerIsGui);
    EXPECT_EQ(ranOnGui.load(), 0);   // queued, not run by the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOnGui.load(), 1);
    int now = 0;
    PostToGuiThread([&] { now = 1; });  // on the GUI thread: at once
    EXPECT_EQ(now, 1);
}

TEST(ModalServices, WithoutAUserNothingWaits)
{
    // Nothing is scripted here, so a box could wait for a click if a user were present; the ASSERT
    // ends the test before that.
    ASSERT_TRUE(NoUserPresent());   // the tests run on the off-screen platform
    EXPECT_EQ(MsgBox::Show("not scripted", MB_YESNO), MSG_YES);
    std::string path;
    EXPECT_FALSE(FileDialog::GetOpenPath(path));
    uint32_t colour = 5;
    EXPECT_FALSE(ColorDialog::Choose(colour));
    // A refused choice must leave the caller's colour at the 5 it started with.
    EXPECT_EQ(colour, 5u);
    EXPECT_FALSE(Desktop::OpenFile("/nonexistent/manual.pdf"));
}
