// Opening stacks through the running program: the document and its window, the Playback
// dialog and the scroll area from the two notifications, files that cannot be opened,
// which leave no document and do not touch the one already open, and the status bar's
// position text, which goes with the stack it belongs to.
#include "ShellFixture.h"

#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "stacks/SpeFile.h"
#include "tools/synth/SyntheticStack.h"
#include "app/trackingwindows/CDialogWindow.h"
#include "app/trackingwindows/DialPlay2.h"
#include "platform/ResourceProvider.h"
#include "res/ResourceIds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

class OpenStackShell : public ShellStackTest
{
protected:
    Document* OpenSmallStack(const std::string& name)
    {
        synth::StackConfig c;
        c.width = 32;
        c.height = 24;
        c.frames = 3;
        c.particles = 2;
        c.margin = 6;
        return OpenGenerated(c, name);
    }
};

TEST_F(OpenStackShell, AStackOpensWithItsPlaybackDialogAndScrollArea)
{
    synth::StackConfig c;
    c.width = 48;
    c.height = 40;
    c.frames = 6;
    c.particles = 3;
    c.margin = 8;
    Document* opened = OpenGenerated(c, "cells.spe");
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(Docs().size(), 1u);
    CzefoView3* view = ImageView(opened);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_pPlaybackDlg, nullptr);
    EXPECT_TRUE(view->m_pPlaybackDlg->isVisible());
    EXPECT_EQ(view->m_nPlaybackFrames, 6);
    EXPECT_EQ(view->GetTotalSize().cx, 48);
    EXPECT_EQ(view->GetTotalSize().cy, 40);
    EXPECT_EQ(static_cast<CzefoDoc*>(opened)->m_bFirstLayout, 0);
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(OpenStackShell, AFileThatCannotBeOpenedLeavesNoDocumentAndTheOpenOneAlone)
{
    synth::StackConfig c;
    c.width = 32;
    c.height = 24;
    c.frames = 3;
    c.particles = 2;
    c.margin = 6;
    const std::string good = Path("good.spe");
    ASSERT_TRUE(synth::WriteSpe16(good, synth::Generate(c)));
    auto* first = static_cast<CzefoDoc*>(theApp.OpenDocumentFile(good));
    ASSERT_NE(first, nullptr);
    const std::vector<float> frame0(first->m_pWorkFrame, first->m_pWorkFrame + 32 * 24);
    CpImage* image = first->GetImage();

    // A header of width 0, a file shorter than one frame, a file that does not exist.
    std::vector<unsigned char> bytes(stacks::kSpeHeaderSize + 64, 0);
    stacks::PutLe16(&bytes[stacks::kSpeOffsetHeight], 4);
    const std::string zeroWidth = Path("zero.spe");
    std::FILE* f = std::fopen(zeroWidth.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    stacks::PutLe16(&bytes[stacks::kSpeOffsetWidth], 100);
    stacks::PutLe16(&bytes[stacks::kSpeOffsetHeight], 100);
    const std::string truncated = Path("truncated.spe");
    f = std::fopen(truncated.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    // A text file: no stack kind at all.
    const std::string text = Path("notes.txt");
    f = std::fopen(text.c_str(), "wb");
    std::fputs("frames 0 to -1\n", f);
    std::fclose(f);

    struct Case
    {
        std::string path;
        size_t messages;
    };
    for (const Case& k : {Case{zeroWidth, 1}, Case{truncated, 1}, Case{Path("missing.spe"), 0}, Case{text, 1}}) {
        SCOPED_TRACE(k.path);
        MsgBox::ClearShown();
        EXPECT_EQ(theApp.OpenDocumentFile(k.path), nullptr);
        EXPECT_EQ(MsgBox::Shown().size(), k.messages);
        ASSERT_EQ(Docs().size(), 1u);
        EXPECT_EQ(Docs()[0], first);
    }
    EXPECT_EQ(first->GetPathName(), good);
    EXPECT_EQ(first->GetStackPath(), good);
    EXPECT_EQ(first->m_nFrameCount, 3);
    EXPECT_EQ(first->GetImage(), image);
    EXPECT_EQ(std::vector<float>(first->m_pWorkFrame, first->m_pWorkFrame + 32 * 24), frame0);
    // Only the stack that opened is remembered.
    EXPECT_EQ(theApp.RecentFiles(), std::vector<std::string>{good});
}

TEST_F(OpenStackShell, ClosingAStackTakesItsPositionTextOffTheStatusBar)
{
    const std::string idle = pl::Resources().LoadResString(IDS_IDLE_MESSAGE);
    for (bool byWindow : {false, true}) {
        SCOPED_TRACE(byWindow ? "window closed" : "File Close");
        Document* other = OpenSmallStack("other.spe");
        Document* pointed = OpenSmallStack("pointed.spe");
        ASSERT_NE(other, nullptr);
        ASSERT_NE(pointed, nullptr);
        CzefoView3* view = ImageView(pointed);
        view->OnMouseMove(0, DcPoint{5, 4});
        const std::string shown = frame->GetMessageText();
        EXPECT_NE(shown.find("val = "), std::string::npos) << shown;

        // Closing a stack that did not write it leaves the text alone.
        other->OnCloseDocument();
        EXPECT_EQ(frame->GetMessageText(), shown);

        if (byWindow) {
            QMdiSubWindow* sub = view->GetParentFrame()->SubWindow();
            ASSERT_NE(sub, nullptr);
            EXPECT_TRUE(sub->close());
        } else {
            EXPECT_TRUE(frame->RouteCommand(CMD_FILE_CLOSE));
        }
        EXPECT_TRUE(Docs().empty());
        EXPECT_EQ(frame->GetMessageText(), idle);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

// The window is fitted around the image when the stack opens; zoomed in, the view scrolls;
// back at 1:1 the image fits again: no scroll bars, and its first column at the window's
// left edge (nothing of the leftmost labels cut off).
TEST_F(OpenStackShell, BackAtOneToOneTheFittedImageHasNoScrollBars)
{
    synth::StackConfig c;
    c.width = 96;
    c.height = 80;
    c.frames = 4;
    c.particles = 2;
    c.margin = 8;
    frame->show();
    Document* opened = OpenGenerated(c, "zoom.spe");
    ASSERT_NE(opened, nullptr);
    CzefoView3* view = ImageView(opened);
    ASSERT_NE(view, nullptr);
    QApplication::processEvents();
    auto bars = [view] {
        return view->horizontalScrollBar()->isVisible() || view->verticalScrollBar()->isVisible();
    };
    ASSERT_FALSE(bars()) << "fitted at the first layout";
    ASSERT_GE(view->viewport()->width(), 96);
    for (int zoomIn : {1, 2}) {
        for (int i = 0; i < zoomIn; ++i)
            ASSERT_TRUE(frame->RouteCommand(CMD_ZOOM_IN));
        QApplication::processEvents();
        EXPECT_TRUE(bars()) << zoomIn;
        view->ScrollToPosition(DcPoint{view->horizontalScrollBar()->maximum(), view->verticalScrollBar()->maximum()});
        ASSERT_TRUE(frame->RouteCommand(CMD_ZOOM_ONE));
        QApplication::processEvents();
        EXPECT_FALSE(bars()) << zoomIn;
        EXPECT_EQ(view->GetScrollPosition().x, 0) << zoomIn;
        EXPECT_EQ(view->GetScrollPosition().y, 0) << zoomIn;
    }
}

// The PSF buttons of the image view bring the PSF window to the front and activate it, also
// when it was already shown and lies behind the main window, was minimised or was closed; and
// nothing that runs after the command (the refresh of the current frame, the window's own
// update timer) gives the activation back to the main window.
TEST_F(OpenStackShell, PsfButtonsBringThePsfWindowToTheFront)
{
    synth::StackConfig c;
    c.width = 48;
    c.height = 40;
    c.frames = 4;
    c.particles = 2;
    c.margin = 8;
    frame->show();
    Document* opened = OpenGenerated(c, "psf.spe");
    ASSERT_NE(opened, nullptr);
    auto* doc = static_cast<CzefoDoc*>(opened);
    ASSERT_NE(doc->m_pDialogWindow, nullptr);
    QWidget* psf = doc->m_pDialogWindow;
    CzefoView3* view = ImageView(opened);
    ASSERT_NE(view, nullptr);
    enum class Before { Behind, Minimised, Closed };
    const struct {
        Before before;
        int command;
    } cases[] = {{Before::Behind, CMD_PSF_SURFACE},     {Before::Behind, CMD_PSF_TRACK_POINTS},
                 {Before::Behind, CMD_PSF_SURFACE},     {Before::Minimised, CMD_PSF_TRACK_POINTS},
                 {Before::Minimised, CMD_PSF_SURFACE},  {Before::Closed, CMD_PSF_TRACK_POINTS},
                 {Before::Closed, CMD_PSF_SURFACE}};
    for (const auto& k : cases) {
        const std::string what = std::to_string(int(k.before)) + "/" + std::to_string(k.command);
        // The main window in front and active; the PSF window (after the first round) behind
        // it, minimised or hidden by its "Close" button.
        if (k.before == Before::Minimised)
            psf->setWindowState(psf->windowState() | Qt::WindowMinimized);
        if (k.before == Before::Closed)
            doc->m_pDialogWindow->OnClose();
        frame->raise();
        frame->activateWindow();
        view->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), frame) << what;
        ASSERT_TRUE(frame->RouteCommand(k.command)) << what;
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 60)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(psf->isVisible()) << what;
        EXPECT_FALSE(psf->isMinimized()) << what;
        EXPECT_EQ(QApplication::activeWindow(), psf) << what;
        EXPECT_EQ(doc->m_nPsfView, k.command == CMD_PSF_SURFACE ? 0 : 1) << what;
    }
}
