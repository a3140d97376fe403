// Closing a stack whose trajectories or tracking settings changed since the project was last
// saved or read: File Close, closing its window, File Exit and closing the main window ask
// first; Yes saves through the project dialog, No discards, Cancel keeps everything open.
#include "ShellFixture.h"

#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/TrackStore.h"
#include "platform/App.h"
#include "res/ResourceIds.h"
#include "tools/synth/SyntheticStack.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

namespace {

class SaveBeforeClose : public ShellStackTest
{
protected:
    CzefoDoc* doc = nullptr;
    CzefoView3* view = nullptr;

    void OpenStack()
    {
        synth::StackConfig c;
        c.width = 40;
        c.height = 32;
        c.frames = 6;
        c.particles = 2;
        c.margin = 8;
        doc = OpenGenerated(c, "cells.spe");
        ASSERT_NE(doc, nullptr);
        view = ImageView(doc);
        ASSERT_NE(view, nullptr);
        MsgBox::ClearShown();
    }

    // A trajectory added by hand: the store differs from the saved state.
    void AddTrajectory()
    {
        tracking::TrackStore& s = *doc->m_pTrackStore;
        const int t = s.AppendParticle();
        ASSERT_GE(t, 0);
        s.ParticleList[t].firstFrame = 0;
        s.ParticleList[t].lastFrame = 0;
        s.ParticleList[t].points[0].x = 12.5f;
        s.ParticleList[t].points[0].y = 10.0f;
        s.ParticleList[t].points[0].present = 1;
    }

    static bool FileExists(const std::string& p) { return std::ifstream(p).good(); }
};

TEST_F(SaveBeforeClose, AnUnchangedStackClosesWithoutAQuestion)
{
    OpenStack();
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(frame->RouteCommand(CMD_FILE_CLOSE));
    EXPECT_TRUE(Docs().empty());
    EXPECT_TRUE(MsgBox::Shown().empty());
    EXPECT_TRUE(FileDialog::Shown().empty());
}

TEST_F(SaveBeforeClose, FileCloseAsksAndFollowsTheAnswer)
{
    struct Case
    {
        const char* name;
        int answer;
        bool chooseFile;     // the save dialog is confirmed (only asked after Yes)
        bool closed;
        bool saved;
    };
    const Case cases[] = {
        {"Cancel keeps it open", MSG_CANCEL, false, false, false},
        {"No discards", MSG_NO, false, true, false},
        {"Yes saves, then closes", MSG_YES, true, true, true},
        {"Yes with the save dialog cancelled keeps it open", MSG_YES, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OpenStack();
        AddTrajectory();
        EXPECT_TRUE(doc->IsModified());
        const std::string prj = Path("cells.prj");
        std::remove(prj.c_str());
        MsgBox::QueueAnswer(k.answer);
        FileDialog::SetScripted(true);
        if (k.chooseFile)
            FileDialog::QueueAnswer(prj);
        EXPECT_TRUE(frame->RouteCommand(CMD_FILE_CLOSE));
        EXPECT_EQ(Questions(), 1);
        EXPECT_EQ(FileDialog::Shown().size(), k.answer == MSG_YES ? 1u : 0u);
        EXPECT_EQ(Docs().empty(), k.closed);
        EXPECT_EQ(FileExists(prj), k.saved);
        // Whatever stayed open goes without a question.
        for (Document* d : std::vector<Document*>(Docs()))
            d->OnCloseDocument();
    }
}

TEST_F(SaveBeforeClose, SettingsAndEveryListCount)
{
    // A tracking setting, a detected candidate and a changed point each make the question
    // come; putting the value back makes it go.
    const std::vector<std::pair<const char*, std::function<void(CzefoDoc&, CzefoView3&, bool)>>> changes = {
        {"pixel size", [](CzefoDoc&, CzefoView3& v, bool on) { v.m_fPixelSize = on ? 0.2f : 0.16f; }},
        {"death frames", [](CzefoDoc&, CzefoView3& v, bool on) { v.m_nDeathFrames = on ? 5 : 3; }},
        {"candidate list", [](CzefoDoc& d, CzefoView3&, bool on) {
             if (on)
                 d.m_pTrackStore->AppendCandidate();
             else
                 d.m_pTrackStore->nCandidateCount = 0;
         }},
    };
    OpenStack();
    AddTrajectory();
    ASSERT_TRUE(view->WriteProjectFile(Path("saved.prj")));
    EXPECT_FALSE(doc->IsModified());
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change(*doc, *view, true);
        EXPECT_TRUE(doc->IsModified());
        change(*doc, *view, false);
        EXPECT_FALSE(doc->IsModified());
    }
    doc->m_pTrackStore->ParticleList[0].points[0].x = 13.0f;   // an edited point
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(SaveBeforeClose, SavingOrReadingTheProjectClearsTheChanges)
{
    OpenStack();
    AddTrajectory();
    const std::string prj = Path("cells.prj");
    FileDialog::QueueAnswer(prj);
    EXPECT_TRUE(view->OnSaveProjectAs());
    EXPECT_FALSE(doc->IsModified());

    // Emptied after the save, then read back: the state read is the saved one.
    doc->m_pTrackStore->nParticleCount = 0;
    EXPECT_TRUE(doc->IsModified());
    view->ReadProjectFile(prj, 1);
    EXPECT_EQ(doc->m_pTrackStore->nParticleCount, 1);
    EXPECT_FALSE(doc->IsModified());

    // A project of a version that cannot be read changes nothing: what was read stays the
    // saved state.
    const std::string bad = Path("bad.prj");
    {
        std::ifstream in(prj, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int32_t newer = 9879;
        bytes.replace(0, 4, reinterpret_cast<const char*>(&newer), 4);
        std::ofstream(bad, std::ios::binary) << bytes;
    }
    MsgBox::ClearShown();
    view->ReadProjectFile(bad, 0);
    EXPECT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_EQ(doc->m_pTrackStore->nParticleCount, 1);
    EXPECT_FALSE(doc->IsModified());

    doc->m_pTrackStore->nParticleCount = 0;
    EXPECT_TRUE(doc->IsModified());
    MsgBox::ClearShown();
    MsgBox::QueueAnswer(MSG_NO);
    EXPECT_TRUE(frame->RouteCommand(CMD_FILE_CLOSE));
    EXPECT_EQ(Questions(), 1);
    EXPECT_TRUE(Docs().empty());
}

TEST_F(SaveBeforeClose, ClosingTheWindowAsksToo)
{
    OpenStack();
    AddTrajectory();
    QMdiSubWindow* sub = frame->MdiArea()->activeSubWindow();
    ASSERT_NE(sub, nullptr);
    MsgBox::QueueAnswer(MSG_CANCEL);
    EXPECT_FALSE(sub->close());
    EXPECT_EQ(Questions(), 1);
    ASSERT_EQ(Docs().size(), 1u);

    MsgBox::QueueAnswer(MSG_NO);
    EXPECT_TRUE(sub->close());
    EXPECT_EQ(Questions(), 2);
    EXPECT_TRUE(Docs().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(SaveBeforeClose, ExitAndTheMainWindowAsk)
{
    OpenStack();
    AddTrajectory();
    // File Exit closes the main window, which asks first: Cancel keeps the program open.
    MsgBox::QueueAnswer(MSG_CANCEL);
    EXPECT_TRUE(frame->RouteCommand(CMD_APP_EXIT));
    EXPECT_EQ(Questions(), 1);
    EXPECT_EQ(Docs().size(), 1u);
    EXPECT_EQ(theApp.GetMainWnd(), frame);

    // Yes, and the project is saved before the windows close.
    const std::string prj = Path("exit.prj");
    MsgBox::QueueAnswer(MSG_YES);
    FileDialog::QueueAnswer(prj);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(Questions(), 2);
    EXPECT_TRUE(FileExists(prj));
    EXPECT_TRUE(Docs().empty());
}

} // namespace
