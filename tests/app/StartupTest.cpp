// Start-up: the order of the steps, the start-up objects, the empty main frame with menu 128,
// its toolbar and status bar, the recent files kept across runs, "Open two channels" and
// the About box.
#include "ShellFixture.h"

#include "analysis/NeuralNet.h"
#include "app/StartupObjects.h"
#include "platform/DocView.h"
#include "platform/PrintService.h"
#include "imagelib/CpImage.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "tools/synth/SyntheticStack.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QToolBar>

#include <unistd.h>

// The fixture's SetUp has already run InitInstance, so the body only inspects the state it left.
// The log is compared as a whole vector: a step added, dropped or moved fails the test, not just a
// missing one.
TEST_F(ShellTest, StartsInOrderWithAnEmptyMainFrame)
{
    EXPECT_EQ(theApp.StartupLog(),
              (std::vector<std::string>{"common controls", "base initialisation", "OLE", "control containment",
                                        "registry key", "profile", "main frame", "shell command", "show",
                                        "document template", "program folder"}));
    EXPECT_EQ(theApp.RegistryKey(), "Applications locales générées par AppWizard");
    EXPECT_EQ(frame->windowTitle().toStdString(), "Quendil");
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->CurrentMenuId(), IDR_MAINFRAME);
    EXPECT_EQ(frame->MenuTitles(), (std::vector<std::string>{"&File", "&View"}));
    ASSERT_NE(frame->MenuAction(CMD_OPEN_TWO_CHANNELS), nullptr);
    EXPECT_EQ(frame->MenuAction(CMD_FILE_OPEN)->text().toStdString(), "&Open (.spe, .bin, .tiff)...\tCtrl+O");
    EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(frame->MDIGetActive(), nullptr);
    ASSERT_EQ(theApp.DocTemplates().size(), 1u);
    EXPECT_EQ(theApp.DocTemplates()[0]->ResourceId(), IDR_ZEFOTYPE);

    // File Open and the toolbar's Open are available; the about box has no menu entry.
    EXPECT_TRUE(frame->QueryCommand(CMD_FILE_OPEN).enabled);
    EXPECT_TRUE(frame->ToolbarAction(CMD_FILE_OPEN)->isEnabled());
    EXPECT_EQ(frame->MenuAction(CMD_APP_ABOUT), nullptr);

    // The program folder is the executable's, and the current directory.
    EXPECT_EQ(std::string(g_szAppDir), QCoreApplication::applicationDirPath().toStdString());
    // Both sides go through canonicalPath, which resolves symbolic links, so a program folder
    // reached through a link still equals the directory getcwd reports.
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(QDir(cwd).canonicalPath(), QDir(g_szAppDir).canonicalPath());
}

TEST_F(ShellTest, StartupObjectsExistWithTheirShapes)
{
    struct Net
    {
        analysis::CNeuralNet* net;
        // Expected size of layer 0, the one size in which the three nets differ; the 5 and 3
        // checked below are common to them.
        int inputs;
    } nets[] = {{analysis::g_pNet100ms, 29}, {analysis::g_pNet33ms, 89}, {analysis::g_pNet10ms, 290}};
    for (const Net& n : nets) {
        ASSERT_NE(n.net, nullptr);
        EXPECT_EQ(n.net->LayerCount(), 3);
        EXPECT_EQ(n.net->LayerSize(0), n.inputs);
        EXPECT_EQ(n.net->LayerSize(1), 5);
        EXPECT_EQ(n.net->LayerSize(2), 3);
    }
    for (const std::string& line : analysis::ReportLines)
        ASSERT_TRUE(line.empty());
    // ASSERT inside the loops ends the test at the first bad element and prints its index; EXPECT
    // would report a failure for every nonzero float. The null check has to come before the reads.
    for (const WorkBuffers* w : {&g_filterWork, &g_detectWork})
        for (float* b : w->buffer) {
            ASSERT_NE(b, nullptr);
            for (int i = 0; i < kWorkBufferElements; ++i)
                ASSERT_EQ(b[i], 0.0f) << i;
        }
    EXPECT_NE(g_cubePoints.x, nullptr);
    EXPECT_NE(g_cubePoints.y, nullptr);
    EXPECT_NE(g_cubePoints.frame, nullptr);
}

TEST_F(ShellTest, ToolbarStatusBarAndPrompts)
{
    // Compared in order, so moving a button fails as much as removing one. A new button must be
    // added here and to the action count below.
    const std::vector<int> expected{CMD_FILE_OPEN, 3293, 3276, 3275, 3296, 3274, 3273, 32799, 3292,
                                    3280, 3295, 3277, 3278, 3279, 3297, 3281, 3282, 3283,
                                    3299, 3284, 3285, 3286, 3270, 3294, CMD_HELP_MANUAL};
    EXPECT_EQ(frame->ToolbarIds(), expected);
    EXPECT_EQ(frame->ToolBar()->iconSize(), QSize(20, 20));
    for (int id : expected) {
        QAction* a = frame->ToolbarAction(id);
        ASSERT_NE(a, nullptr);
        if (id == CMD_FILE_OPEN) {
            EXPECT_EQ(a->toolTip().toStdString(), "Ouvrir");
            EXPECT_EQ(a->statusTip().toStdString(), "Ouvre un document existant");
        } else {
            EXPECT_TRUE(a->toolTip().isEmpty()) << id;
        }
    }
    // Separators after the first two buttons and after the third.
    QList<QAction*> all = frame->ToolBar()->actions();
    // 25 buttons plus 2 separators. Buttons take indexes 0 and 1, a separator 2, the third button
    // 3 and the other separator 4. The ASSERT also guards the indexing that follows.
    ASSERT_EQ(all.size(), 27);
    EXPECT_TRUE(all[2]->isSeparator());
    EXPECT_TRUE(all[4]->isSeparator());

    const char* panes[] = {"Prêt", "MAJ", "NUM", "DÉFIL"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(frame->StatusPane(i), nullptr);
        EXPECT_EQ(frame->StatusPane(i)->text().toStdString(), panes[i]);
    }
}

TEST_F(ShellTest, RecentFilesAreKeptAcrossTwoRuns)
{
    // Added b first, then a, so a must come back first: the list runs from the most recent file to
    // the oldest.
    theApp.AddToRecentFileList("/stacks/b.spe");
    theApp.AddToRecentFileList("/stacks/a.spe");
    // A second run within one test. Both runs share profileDir, which lives as long as the
    // fixture, so the list can only come back through the stored profile. Start also sets frame
    // again, since Stop nulled it.
    Stop();
    Start();
    EXPECT_EQ(theApp.RecentFiles(), (std::vector<std::string>{"/stacks/a.spe", "/stacks/b.spe"}));
    // This constructor uses the native format and user scope, which SetUp pointed at the temporary
    // profile, so the test reads what the program wrote there and not the user's own settings.
    QSettings s("Applications locales générées par AppWizard", "Quendil");
    EXPECT_EQ(s.value("Recent File List/File1").toString().toStdString(), "/stacks/a.spe");
    // Command ids count from 0 while the labels and the profile keys count from 1: FIRST + 1 is
    // the second file, shown as "&2".
    ASSERT_NE(frame->MenuAction(CMD_FILE_MRU_FIRST + 1), nullptr);
    EXPECT_EQ(frame->MenuAction(CMD_FILE_MRU_FIRST + 1)->text().toStdString(), "&2 /stacks/b.spe");
}

TEST_F(ShellTest, CancelledOpenTwoChannelsLeavesTheFlagSet)
{
    // The flag is a global that outlives the test, so it is cleared before the command, to show
    // that the command sets it, and again at the end for the tests that follow.
    g_bOpenTwoChannels = 0;
    FileDialog::QueueAnswer("");   // the user cancels
    EXPECT_TRUE(frame->RouteCommand(CMD_OPEN_TWO_CHANNELS));
    EXPECT_EQ(g_bOpenTwoChannels, 1);
    EXPECT_EQ(FileDialog::Shown().size(), 1u);
    EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());
    g_bOpenTwoChannels = 0;
}

TEST_F(ShellTest, PrintSetupRunsWithAndWithoutADocument)
{
    // The fixture doesn't script the print service, so this test switches it on and off itself.
    // The two answers serve the two commands in turn: cancelled without a document, accepted with
    // one.
    PrintService::SetScripted(true);
    PrintService::QueueAnswer("");    // cancelled
    PrintService::QueueAnswer("ok");
    ASSERT_NE(frame->MenuAction(CMD_FILE_PRINT_SETUP), nullptr);
    EXPECT_TRUE(frame->QueryCommand(CMD_FILE_PRINT_SETUP).enabled);
    EXPECT_TRUE(frame->RouteCommand(CMD_FILE_PRINT_SETUP));
    EXPECT_EQ(PrintService::Shown().size(), 1u);

    // A new document switches the frame to the document menu, so the same command is now checked
    // through a different menu.
    ASSERT_TRUE(frame->RouteCommand(CMD_FILE_NEW));
    ASSERT_EQ(frame->CurrentMenuId(), IDR_ZEFOTYPE);
    ASSERT_NE(frame->MenuAction(CMD_FILE_PRINT_SETUP), nullptr);
    EXPECT_TRUE(frame->QueryCommand(CMD_FILE_PRINT_SETUP).enabled);
    EXPECT_TRUE(frame->RouteCommand(CMD_FILE_PRINT_SETUP));
    EXPECT_EQ(PrintService::Shown().size(), 2u);
    EXPECT_EQ(PrintService::Shown().back(), PrintService::Kind::PageSetup);
    PrintService::SetScripted(false);
}

TEST_F(ShellTest, AboutBox)
{
    std::string text;
    // Queued before the command because the dialog is modal: the script has to run while
    // RouteCommand is still inside it. If it never ran, text would stay empty and the last check
    // would fail.
    Dialog::QueueScript([&](Dialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Quendil");
        for (QLabel* l : d.findChildren<QLabel*>())
            text += l->text().toStdString();
        return IDOK;
    });
    EXPECT_TRUE(frame->RouteCommand(CMD_APP_ABOUT));
    EXPECT_EQ(Dialog::ShownModal(), std::vector<int>{IDD_ABOUTBOX});
    EXPECT_EQ(text, "Quendil version\u00a01.0");
}

TEST_F(ShellTest, AFileNamedOnTheCommandLineOpensOnceTheDocumentTypeExists)
{
    // SetUp has already started the program without a file, so that run is ended before the
    // arguments are put in place for a new one.
    Stop();
    QTemporaryDir dir;
    synth::StackConfig cfg;
    cfg.width = 32;
    cfg.height = 24;
    cfg.frames = 3;
    const std::string path = dir.path().toStdString() + "/start.spe";
    ASSERT_TRUE(synth::WriteSpe16(path, synth::Generate(cfg)));
    // argv points into these strings and this array, so they must stay alive through Start. As for
    // main, argc counts the program name and a null follows the last argument.
    std::string arg0 = "quendil", arg1 = path;
    char* args[] = {&arg0[0], &arg1[0], nullptr};
    theApp.argc = 2;
    theApp.argv = args;
    Start();
    // theApp outlives these locals, so the pointers are dropped before any ASSERT here can leave
    // the test.
    theApp.argc = 0;
    theApp.argv = nullptr;
    ASSERT_EQ(theApp.DocTemplates().size(), 1u);
    ASSERT_EQ(theApp.DocTemplates()[0]->Documents().size(), 1u);
    EXPECT_EQ(theApp.DocTemplates()[0]->Documents()[0]->GetPathName(), path);
    EXPECT_EQ(frame->CurrentMenuId(), IDR_ZEFOTYPE);
}

TEST_F(ShellTest, TiffLibraryErrorsBecomeMessageBoxes)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/broken.tif";
    {
        // A little-endian TIFF header whose first directory lies past the end of the file.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Bytes 4 to 7 hold the directory offset, low byte first: 00 10 00 00 is 0x1000, or 4096,
        // in a file of 12 bytes.
        const unsigned char bytes[] = {'I', 'I', 42, 0, 0x00, 0x10, 0, 0, 0, 0, 0, 0};
        std::fwrite(bytes, 1, sizeof bytes, f);
        std::fclose(f);
    }
    MsgBox::ClearShown();
    CpImage image;
    EXPECT_FALSE(image.Load(path.c_str(), CPIMAGE_FORMAT_TIF));
    ASSERT_FALSE(MsgBox::Shown().empty());
    EXPECT_NE(MsgBox::Shown()[0].caption.find("Error"), std::string::npos);
    // The mask keeps the icon bits and drops the button bits below them, so the check doesn't
    // depend on which buttons the box has.
    EXPECT_EQ(MsgBox::Shown()[0].flags & 0xF0, unsigned(MB_ICONWARNING)); // the exclamation icon
}
