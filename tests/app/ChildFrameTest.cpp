// File New: a child window with both panes and menu 129; the commands' states while a
// document window is active; the networks' weight files read when the image view is made;
// files dropped on the frame.
#include "ShellFixture.h"

#include "analysis/NeuralNet.h"
#include "app/CChildFrame.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/StartupObjects.h"
#include "app/zefoView2.h"
#include "imagelib/CpImage.h"
#include "res/ResourceIds.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSplitter>
#include <QTemporaryDir>

#include <cstring>

namespace {

// Records what the document holds during each update it receives.
struct ObserverView : View
{
    // One entry per update received, so the size of this list counts the updates as well as
    // recording their contents.
    std::vector<std::pair<int, std::string>> seen;
    void OnUpdate(View*, long, void*) override
    {
        // The cast needs the view to be attached to a CzefoDoc. Flag and path are copied here
        // because the document can change both after the update.
        auto* doc = static_cast<CzefoDoc*>(GetDocument());
        seen.emplace_back(doc->m_bDropped, doc->m_szDroppedPath);
    }
};

// Points the global application directory at another folder for one scope and puts the old
// contents back on leaving it. It has to exist before NewDocument() is called, since the weight
// files are looked up while the image view is being made.
class AppDirGuard
{
public:
    explicit AppDirGuard(const std::string& dir)
    {
        std::memcpy(m_saved, g_szAppDir, sizeof m_saved);
        // Clearing first and copying at most one byte less than the array holds leaves a
        // terminating zero in every case.
        std::memset(g_szAppDir, 0, sizeof g_szAppDir);
        std::strncpy(g_szAppDir, dir.c_str(), sizeof g_szAppDir - 1);
    }
    ~AppDirGuard() { std::memcpy(g_szAppDir, m_saved, sizeof m_saved); }

private:
    // Both copies use the size of this array, so it must stay as large as g_szAppDir itself.
    char m_saved[kAppDirSize];
};

} // namespace

class DocumentWindow : public ShellTest
{
protected:
    CChildFrame* child = nullptr;
    CzefoDoc* doc = nullptr;

    // Opens a document through the frame's own command routing, as the menu would, then picks up
    // the active child window and its document for the test. It returns void because the ASSERT
    // macros require that.
    void NewDocument()
    {
        ASSERT_TRUE(frame->RouteCommand(CMD_FILE_NEW));
        child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
        ASSERT_NE(child, nullptr);
        doc = child->m_pDoc;
        ASSERT_NE(doc, nullptr);
    }
};

TEST_F(DocumentWindow, FileNewShowsBothPanesAndMenu129)
{
    NewDocument();
    EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(frame->CurrentMenuId(), IDR_ZEFOTYPE);
    EXPECT_EQ(frame->MenuTitles(), (std::vector<std::string>{"&File", "&Edit", "&View"}));
    EXPECT_NE(frame->MenuAction(CMD_SAVE_PROJECT_AS), nullptr);
    EXPECT_EQ(frame->MenuAction(CMD_OPEN_TWO_CHANNELS), nullptr);
    EXPECT_EQ(child->GetActiveDocument(), doc);
    EXPECT_EQ(doc->GetTitle(), "zefo1");
    EXPECT_EQ(doc->m_nCurrentFrame, -1);

    auto* left = dynamic_cast<zefoView2*>(child->m_splitter.GetPane(0, 0));
    auto* right = dynamic_cast<CzefoView3*>(child->m_splitter.GetPane(0, 1));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->GetDocument(), doc);
    EXPECT_EQ(right->GetDocument(), doc);
    // The order of this list matters to the drop test below: an observer attached later is updated
    // after the image view and sees what that view has left behind.
    EXPECT_EQ(doc->GetViews().size(), 2u);
    EXPECT_EQ(doc->GetViews()[0], right);   // the image view is made first
    EXPECT_EQ(child->m_splitter.Id(), ID_FIRST_PANE);
    EXPECT_TRUE(child->acceptDrops());

    // The splitter only gets its final sizes once the resize events have run. The colour-scale
    // pane keeps 75 pixels and the image view takes the rest of the 700.
    frame->MdiArea()->activeSubWindow()->resize(700, 500);
    QApplication::processEvents();
    EXPECT_EQ(left->width(), 75);
    EXPECT_GT(right->width(), 400);

    // Closing the window closes the document and brings menu 128 back.
    frame->MdiArea()->activeSubWindow()->close();
    // processEvents() alone does not carry out deletions queued by deleteLater(), so they are
    // flushed by name before the window list and menu are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(frame->CurrentMenuId(), IDR_MAINFRAME);
}

TEST_F(DocumentWindow, CommandStatesFollowTheActiveDocument)
{
    struct Case
    {
        // A command with a toolbar button is judged by the button's state, any other by asking the
        // command routing. CMD_FILE_OPEN is the one row that goes from enabled to disabled when a
        // document opens.
        int id;
        bool withoutDocument, withDocument;
    } cases[] = {
        {CMD_FILE_OPEN, true, false},      {CMD_FILE_MRU_FIRST, false, false},
        {CMD_TOOL_3293, false, false},     {CMD_TOOL_3295, false, false},
        {CMD_TOOL_3297, false, false},     {CMD_ZOOM_ONE, false, false},
        {CMD_ZOOM_IN, false, true},        {CMD_ZOOM_OUT, false, true},
        {CMD_COLOR_MAP_3, false, true},    {CMD_PLAYBACK_DIALOG, false, true},
        {CMD_HELP_MANUAL, false, true},    {CMD_FILE_NEW, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame->ToolbarAction(c.id) ? frame->ToolbarAction(c.id)->isEnabled()
                                             : frame->QueryCommand(c.id).enabled,
                  c.withoutDocument)
            << c.id;
    NewDocument();
    // Brings the buttons up to date with the new document before the same table is checked against
    // its second column.
    frame->UpdateCommandUI();
    for (const Case& c : cases)
        EXPECT_EQ(frame->ToolbarAction(c.id) ? frame->ToolbarAction(c.id)->isEnabled()
                                             : frame->QueryCommand(c.id).enabled,
                  c.withDocument)
            << c.id;
    // After a zoom step the 1:1 button comes back.
    frame->RouteCommand(CMD_ZOOM_IN);
    // No UpdateCommandUI() call stands between the zoom and this check, so the button must already
    // be refreshed when RouteCommand() returns.
    EXPECT_TRUE(frame->ToolbarAction(CMD_ZOOM_ONE)->isEnabled());
    EXPECT_EQ(doc->m_fZoom[0], 1.5f);
}

TEST_F(DocumentWindow, DialogButtonsReachTheDocumentFromTheColourScalePane)
{
    // After File New the active view is the colour-scale pane, not the image view. The command
    // therefore has to get from that pane to the document, where it shows up as a request byte.
    NewDocument();
    EXPECT_EQ(child->GetActiveView(), child->m_splitter.GetPane(0, 0));
    frame->RouteCommand(CMD_DETECT_DIALOG);
    EXPECT_EQ(doc->m_bRequestDialog[kRequestDetect], 1);
}

TEST_F(DocumentWindow, MissingWeightFilesAreReportedOncePerFileWhenTheViewIsMade)
{
    QTemporaryDir empty;
    // An empty directory makes the lookup fail for all three networks, which gives the three
    // messages expected below.
    AppDirGuard guard(empty.path().toStdString());
    MsgBox::ClearShown();
    NewDocument();
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"file no find", "file no find", "file no find"}));
}

TEST_F(DocumentWindow, WeightFileWrittenFromAKnownNetworkIsReadBackExactly)
{
    QTemporaryDir dir;
    AppDirGuard guard(dir.path().toStdString());
    const int sizes[3] = {29, 5, 3};
    analysis::CNeuralNet known(3, sizes, 0.25, 0.125);
    for (int l = 1; l < 3; ++l)
        for (int j = 0; j < sizes[l]; ++j)
            for (int i = 0; i <= sizes[l - 1]; ++i) {
                // Every weight gets a value of its own, so swapped indices would show. Within a
                // layer j * 37 + i is unique because i stays below 37, and it reaches at most 177,
                // far less than the 1000 between layers. The first is 0.001 * 1000 - 0.5 = 0.5.
                known.Weight(l, j, i) = 0.001 * (l * 1000 + j * 37 + i) - 0.5;
                // At most 1e-6 * 33, while the smallest weight is about 0.5, so the two tables
                // cannot be mistaken for each other.
                known.PrevChange(l, j, i) = 1e-6 * (j + i);
            }
    std::string path = dir.path().toStdString() + "/BPNN100ms.txt";
    ASSERT_TRUE(known.SaveWeightsTo(3, path.c_str()));
    // The layers hold 5 * 30 + 3 * 6 = 168 weights, counting the extra one per unit. With as many
    // previous changes and the two rates that is 338 doubles of 8 bytes, or 2704.
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).size(), 2704);

    MsgBox::ClearShown();
    NewDocument();
    // Only the two other networks' files are missing.
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"file no find", "file no find"}));
    EXPECT_EQ(analysis::g_pNet100ms->LearningRate(), known.LearningRate());
    EXPECT_EQ(analysis::g_pNet100ms->Momentum(), known.Momentum());
    for (int l = 1; l < 3; ++l)
        for (int j = 0; j < sizes[l]; ++j)
            for (int i = 0; i <= sizes[l - 1]; ++i) {
                // Compared for exact equality, so a format that rounds the values would fail here.
                // ASSERT stops at the first difference instead of reporting each weight.
                ASSERT_EQ(analysis::g_pNet100ms->Weight(l, j, i), known.Weight(l, j, i));
                ASSERT_EQ(analysis::g_pNet100ms->PrevChange(l, j, i), known.PrevChange(l, j, i));
            }
}

TEST_F(DocumentWindow, DropReadsOnlyTheFirstPathDuringOneUpdate)
{
    NewDocument();
    // Lives on the stack while the document belongs to the open window, so it has to be detached
    // before the test ends.
    ObserverView observer;
    observer.SetDocument(doc);

    // A document without a stack takes no project.
    child->OnDropFiles({"/p/one.prj"});
    EXPECT_TRUE(observer.seen.empty());
    // Messages are not cleared in this test: the counts 1, 2 and 3 are running totals, with one
    // more for each drop.
    EXPECT_EQ(MsgBox::Shown().size(), 1u);

    // An image and a valid frame index are enough for the document to accept a drop; no real stack
    // is loaded.
    doc->m_pImage = new CpImage;
    ASSERT_NE(doc->m_pImage->Create(8, 8, 24, 0), nullptr);
    doc->m_nCurrentFrame = 0;
    child->OnDropFiles({"/p/first.prj", "/p/second.prj", "/p/third.prj"});
    ASSERT_EQ(observer.seen.size(), 1u);
    // The image view, updated first, has read the project and taken the flag.
    EXPECT_EQ(observer.seen[0].first, 0);
    // Taking the flag leaves the path in the buffer, so the observer can still read which file was
    // used.
    EXPECT_EQ(observer.seen[0].second, "/p/first.prj");
    EXPECT_EQ(doc->m_bDropped, 0);
    // The first path names no file: one message, for it alone.
    ASSERT_EQ(MsgBox::Shown().size(), 2u);
    EXPECT_NE(MsgBox::Shown()[1].text.find("/p/first.prj"), std::string::npos);

    // A path that does not fit the document's buffer is refused, not cut.
    child->OnDropFiles({"/" + std::string(1100, 'a')});
    // The path has 1101 characters. The unchanged update count shows that it was turned down
    // before any view was told.
    EXPECT_EQ(observer.seen.size(), 1u);
    EXPECT_EQ(MsgBox::Shown().size(), 3u);
    // Without this, a later update of the still open document would reach a destroyed view. The
    // next line clears the link from the observer's side.
    doc->RemoveView(&observer);
    observer.SetDocument(nullptr);
}
