// Main frame, child frames, document template and the recent-file list, with a small
// document whose child frame splits into two views.
#include "platform/App.h"
#include "platform/DocView.h"
#include "platform/Frames.h"
#include "platform/Services.h"
#include "res/ResourceIds.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QToolBar>
#include <gtest/gtest.h>

#include <map>

namespace {

// Counts its live instances in alive, so a test can tell whether closing or refusing a document
// really destroyed it.
struct TestDoc : Document
{
    static int alive;
    bool failOpen = false;
    int updates = 0;
    TestDoc()
    {
        ++alive;
        // The lambda reads blockOpen each time the command's state is asked for, so a test can set
        // the flag later and File Open is disabled from then on. The document adds no handler for
        // running the command.
        OnUpdate(CMD_FILE_OPEN, [this](CmdUI& ui) { ui.Enable(!blockOpen); });
    }
    bool blockOpen = false;
    ~TestDoc() override { --alive; }
    // Decides by the path text alone and opens no file, so the tests can use paths that do not
    // exist: "/data/bad.spe" is refused, "/data/one.spe" is accepted.
    bool OnOpenDocument(const std::string& path) override { return path.find("bad") == std::string::npos; }
};
int TestDoc::alive = 0;

struct TestView : View
{
    // Hints in order of arrival. The initial update shows up as 0, so a fresh view holds {0}.
    std::vector<long> hints;
    void OnUpdate(View* sender, long hint, void*) override { hints.push_back(hint); }
};

// Splits its client area into one row of two TestViews and records dropped paths. The tests reach
// the panes through the public splitter, so they cast the active ChildFrame to this type.
struct TestFrame : ChildFrame
{
    StaticSplitter splitter;
    std::vector<std::string> dropped;
    void OnDropFiles(const std::vector<std::string>& paths) override { dropped = paths; }
    // The grid must exist before its panes, and && stops at the first failure. The right pane is
    // made first, so the left one being active cannot come from creation order; the tests expect
    // the pane that GetFirstPane() returns.
    bool OnCreateClient(CreateContext& c) override
    {
        return splitter.CreateStatic(this, 1, 2) && splitter.CreateView(0, 1, new TestView, DcSize{200, 200}, c) &&
               splitter.CreateView(0, 0, new TestView, DcSize{75, 200}, c);
    }
    View* GetFirstPane() const override { return splitter.GetPane(0, 0); }
};

class Frames : public ::testing::Test
{
protected:
    // Holds the settings of one test. It outlives Stop() and Start(), so a second App in the same
    // test finds what the first one saved, while the next test gets a new fixture and an empty
    // directory.
    QTemporaryDir dir;
    std::unique_ptr<App> app;
    // Set anew by each Start(), so after a restart use this pointer and not a copy taken before
    // it.
    MainFrame* frame = nullptr;

    void SetUp() override
    {
        // Must come before Start() creates the App, so that settings are looked up in the
        // temporary directory. The path is set for the whole process and for both formats.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        // File dialogs now take their answers from the queue instead of waiting for a user. The
        // switch is static, so TearDown() turns it off again.
        FileDialog::SetScripted(true);
        Start();
    }
    // Brings up one run of the program. It is separate from SetUp() so that a test can call Stop()
    // and Start() to act out a restart.
    void Start()
    {
        app.reset(new App);
        app->SetRegistryKey("Test Key");
        // Four is the length limit of the recent-file list, which RecentFilesAreKeptAcrossRuns
        // fills past its end.
        app->LoadStdProfileSettings(4);
        frame = new MainFrame;
        ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME));
        app->SetMainWnd(frame);
        frame->show();
        app->AddDocTemplate(new DocTemplate(
            IDR_ZEFOTYPE, [] { return new TestDoc; }, [] { return new TestFrame; }, [] { return new TestView; }));
    }
    // Ends one run: ExitInstance() comes first, while the App still exists. Objects released with
    // deleteLater() wait for an event loop, which the tests do not run, so their deletion events
    // are sent by hand.
    void Stop()
    {
        app->ExitInstance();
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void TearDown() override
    {
        Stop();
        FileDialog::SetScripted(false);
        // Checked after Stop(), so documents that a test left open must have been destroyed along
        // with the App.
        EXPECT_EQ(TestDoc::alive, 0);
    }
};

} // namespace

TEST_F(Frames, NewDocumentSwitchesMenusAndClosingSwitchesBack)
{
    EXPECT_EQ(frame->CurrentMenuId(), IDR_MAINFRAME);
    EXPECT_EQ(frame->MenuTitles(), (std::vector<std::string>{"&File", "&View"}));
    EXPECT_EQ(frame->windowTitle().toStdString(), "Quendil");
    EXPECT_TRUE(frame->QueryCommand(CMD_FILE_NEW).enabled);
    EXPECT_FALSE(frame->QueryCommand(CMD_FILE_CLOSE).enabled);   // no document to close

    EXPECT_TRUE(frame->RouteCommand(CMD_FILE_NEW));
    ASSERT_EQ(TestDoc::alive, 1);
    ChildFrame* child = frame->MDIGetActive();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(frame->CurrentMenuId(), IDR_ZEFOTYPE);
    EXPECT_EQ(frame->MenuTitles(), (std::vector<std::string>{"&File", "&Edit", "&View"}));
    EXPECT_EQ(child->GetActiveDocument()->GetTitle(), "zefo1");
    EXPECT_EQ(frame->windowTitle().toStdString(), "Quendil - zefo1");
    // Both views joined the document and had their initial update; the left pane is active.
    auto* frameImpl = static_cast<TestFrame*>(child);
    EXPECT_EQ(child->GetActiveView(), frameImpl->splitter.GetPane(0, 0));
    EXPECT_EQ(child->GetActiveDocument()->GetViews().size(), 2u);
    // Exactly one entry: the pane got its initial update once, not once per pane created.
    EXPECT_EQ(static_cast<TestView*>(frameImpl->splitter.GetPane(0, 1))->hints, std::vector<long>{0});

    // The left pane keeps its width; the right one takes the rest.
    frame->MdiArea()->activeSubWindow()->resize(600, 400);
    // The resize reaches the splitter through the event queue, so the sizes are read only
    // afterwards. The 75 is the width that OnCreateClient() asked for.
    QApplication::processEvents();
    EXPECT_EQ(frameImpl->splitter.Widget()->sizes().at(0), 75);

    child->GetActiveDocument()->OnCloseDocument();
    // processEvents() alone would not deliver deferred deletions here; without this line the
    // document or its window could still exist when the checks run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(TestDoc::alive, 0);
    EXPECT_EQ(frame->MDIGetActive(), nullptr);
    EXPECT_EQ(frame->CurrentMenuId(), IDR_MAINFRAME);
}

TEST_F(Frames, UpdateAllViewsSkipsTheSender)
{
    frame->RouteCommand(CMD_FILE_NEW);
    auto* child = static_cast<TestFrame*>(frame->MDIGetActive());
    auto* left = static_cast<TestView*>(child->splitter.GetPane(0, 0));
    auto* right = static_cast<TestView*>(child->splitter.GetPane(0, 1));
    // The left view is the sender, so it keeps only its initial 0, while the right one gets 7 as
    // well.
    child->GetActiveDocument()->UpdateAllViews(left, 7);
    EXPECT_EQ(left->hints, std::vector<long>{0});
    EXPECT_EQ(right->hints, (std::vector<long>{0, 7}));
}

TEST_F(Frames, RecentFilesAreKeptAcrossRuns)
{
    // Answers the dialog that the next File Open command shows.
    FileDialog::QueueAnswer("/data/one.spe");
    frame->RouteCommand(CMD_FILE_OPEN);
    app->OpenDocumentFile("/data/two.spe");
    app->OpenDocumentFile("/data/bad.spe");          // refused: not remembered, nothing left
    // Three opens but two documents: the refused one was destroyed again.
    EXPECT_EQ(TestDoc::alive, 2);
    EXPECT_EQ(app->RecentFiles(), (std::vector<std::string>{"/data/two.spe", "/data/one.spe"}));
    Stop();

    Start();
    EXPECT_EQ(app->RecentFiles(), (std::vector<std::string>{"/data/two.spe", "/data/one.spe"}));
    QAction* first = frame->MenuAction(CMD_FILE_MRU_FIRST);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text().toStdString(), "&1 /data/two.spe");
    // Entry n, counted from 0, has the command CMD_FILE_MRU_FIRST + n, so with two entries + 1 is
    // the last enabled one.
    EXPECT_TRUE(frame->QueryCommand(CMD_FILE_MRU_FIRST + 1).enabled);
    EXPECT_FALSE(frame->QueryCommand(CMD_FILE_MRU_FIRST + 2).enabled);   // no third entry

    // Opening from the list moves the entry to the top; the list keeps four.
    frame->RouteCommand(CMD_FILE_MRU_FIRST + 1);
    for (const char* p : {"/d/a", "/d/b", "/d/c"})
        app->OpenDocumentFile(p);
    // Opening entry 1 gives one, two. Then /d/a and /d/b make it b, a, one, two, and /d/c pushes
    // two.spe off the end.
    EXPECT_EQ(app->RecentFiles(), (std::vector<std::string>{"/d/c", "/d/b", "/d/a", "/data/one.spe"}));
}

TEST_F(Frames, CloseCommandAndPaneSwitching)
{
    frame->RouteCommand(CMD_FILE_NEW);
    auto* child = static_cast<TestFrame*>(frame->MDIGetActive());
    View* left = child->splitter.GetPane(0, 0);
    View* right = child->splitter.GetPane(0, 1);
    EXPECT_EQ(child->GetActiveView(), left);
    frame->RouteCommand(CMD_NEXT_PANE);
    EXPECT_EQ(child->GetActiveView(), right);
    // With two panes, next from the right one wraps round to the left, and previous from the left
    // wraps to the right.
    frame->RouteCommand(CMD_NEXT_PANE);
    EXPECT_EQ(child->GetActiveView(), left);
    frame->RouteCommand(CMD_PREV_PANE);
    EXPECT_EQ(child->GetActiveView(), right);

    EXPECT_TRUE(frame->QueryCommand(CMD_FILE_CLOSE).enabled);
    EXPECT_TRUE(frame->RouteCommand(CMD_FILE_CLOSE));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(TestDoc::alive, 0);
    EXPECT_EQ(frame->CurrentMenuId(), IDR_MAINFRAME);
}

TEST_F(Frames, DroppedFilesReachTheChildFrameInOrder)
{
    frame->RouteCommand(CMD_FILE_NEW);
    auto* child = static_cast<TestFrame*>(frame->MDIGetActive());
    child->DragAcceptFiles(true);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/p/a.prj"), QUrl::fromLocalFile("/p/b.prj"), QUrl("http://x/y")});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // QWidget declares event() protected, but it is public in QObject. The call through the base
    // is still virtual, so the child frame's own handling runs. The http address is not a local
    // file and must be left out.
    static_cast<QObject*>(child)->event(&drop);
    EXPECT_EQ(child->dropped, (std::vector<std::string>{"/p/a.prj", "/p/b.prj"}));
}

TEST_F(Frames, PopupMenuChoiceIsRoutedLikeAMenuCommand)
{
    PopupMenu::SetScripted(true);
    PopupMenu::QueueAnswer(CMD_FILE_NEW);
    EXPECT_EQ(PopupMenu::Track(IDR_MAINFRAME, 10, 10), CMD_FILE_NEW);
    EXPECT_EQ(TestDoc::alive, 1);
    // The single queued answer is used up, which counts as dismissing the menu. It was still
    // shown, so IDR_MAINFRAME appears twice in Shown(), but no second document is made.
    EXPECT_EQ(PopupMenu::Track(IDR_MAINFRAME, 10, 10), 0);   // dismissed
    EXPECT_EQ(PopupMenu::Track(4242, 10, 10), 0);            // no such menu: nothing shown
    EXPECT_EQ(PopupMenu::Shown(), (std::vector<int>{IDR_MAINFRAME, IDR_MAINFRAME}));
    EXPECT_EQ(TestDoc::alive, 1);
    PopupMenu::SetScripted(false);
}

TEST_F(Frames, ViewMenuShowsAndHidesTheBars)
{
    int indicators[] = {IDS_IDLE_MESSAGE, ID_INDICATOR_CAPS};
    ASSERT_TRUE(frame->CreateToolBar(CMD_VIEW_TOOLBAR, IDR_MAINFRAME));
    ASSERT_TRUE(frame->CreateStatusBar(indicators, 2));
    EXPECT_TRUE(frame->QueryCommand(CMD_VIEW_TOOLBAR).checked);
    EXPECT_TRUE(frame->QueryCommand(CMD_VIEW_STATUS_BAR).checked);
    frame->RouteCommand(CMD_VIEW_TOOLBAR);
    frame->RouteCommand(CMD_VIEW_STATUS_BAR);
    EXPECT_FALSE(frame->QueryCommand(CMD_VIEW_TOOLBAR).checked);
    EXPECT_FALSE(frame->QueryCommand(CMD_VIEW_STATUS_BAR).checked);
    // isHidden() tells whether the bar itself was hidden, whereas isVisible() also depends on its
    // parent windows.
    EXPECT_TRUE(frame->ToolBar()->isHidden());
    frame->RouteCommand(CMD_VIEW_TOOLBAR);
    EXPECT_FALSE(frame->ToolBar()->isHidden());
    EXPECT_EQ(frame->ToolBar()->allowedAreas(), Qt::AllToolBarAreas);

    frame->SetMessageText("  x: 1.000  y: 2.000  val = 3    ");
    // Leading and trailing blanks must come back untrimmed.
    EXPECT_EQ(frame->GetMessageText(), "  x: 1.000  y: 2.000  val = 3    ");
}

TEST_F(Frames, AcceleratorsRunEnabledCommandsOnly)
{
    std::map<std::string, QShortcut*> keys;
    for (QShortcut* sc : frame->findChildren<QShortcut*>())
        keys[sc->key().toString().toStdString()] = sc;
    // Checking with count() first matters, because keys[...] would add a null shortcut for a
    // missing key.
    for (const char* k : {"Ctrl+N", "Ctrl+O", "Ctrl+S", "Ctrl+P", "Ctrl+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V",
                          "Alt+Backspace", "Shift+Del", "Ctrl+Ins", "Shift+Ins", "F6", "Shift+F6"})
        EXPECT_EQ(keys.count(k), 1u) << k;
    // Emitting the signal runs the shortcut without needing keyboard focus or an active window.
    emit keys["Ctrl+N"]->activated();
    EXPECT_EQ(TestDoc::alive, 1);
    // A document that disables File Open: its key does nothing.
    static_cast<TestDoc*>(frame->MDIGetActive()->GetActiveDocument())->blockOpen = true;
    // The queued answer would let the open succeed if the dialog came up, so a failure would show
    // as a second document.
    FileDialog::QueueAnswer("/data/x.spe");
    emit keys["Ctrl+O"]->activated();
    EXPECT_EQ(FileDialog::Shown().size(), 0u);
    EXPECT_EQ(TestDoc::alive, 1);
}

TEST_F(Frames, MenuSwitchesLeaveNoOldMenusBehind)
{
    for (int i = 0; i < 3; ++i) {
        frame->RouteCommand(CMD_FILE_NEW);
        frame->RouteCommand(CMD_FILE_CLOSE);
        app->AddToRecentFileList("/d/" + std::to_string(i));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    QMenuBar* bar = frame->menuBar();
    // Each title in the bar should own one QMenu. Menus kept from an earlier switch or recent-file
    // change would make the children outnumber the actions.
    EXPECT_EQ(bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size(), bar->actions().size());
    EXPECT_EQ(frame->CurrentMenuId(), IDR_MAINFRAME);
}

TEST_F(Frames, TakingTheMainFrameDownWithAnActiveWindow)
{
    // The frame shows, a document window is active: deleting the frame hides that window,
    // and the MDI area tells of the change while the frame is half taken down.
    frame->activateWindow();
    QApplication::processEvents();
    EXPECT_TRUE(frame->RouteCommand(CMD_FILE_NEW));
    QApplication::processEvents();
    ASSERT_TRUE(frame->isVisible());
    ASSERT_NE(frame->MdiArea()->activeSubWindow(), nullptr);
    // Detaches the frame from the App before it is deleted here, since TearDown() still shuts the
    // App down afterwards.
    app->SetMainWnd(nullptr);
    delete frame;
    frame = nullptr;
    EXPECT_EQ(TestDoc::alive, 1);   // the document goes with the program
}
