// Closing a stack while the playback worker plays it: File Close, the window's close button
// and File Exit stop the worker before the question "Save the project before closing?" is
// asked and before any window or document goes away, whatever the answer.
#include "tests/app/ShellFixture.h"

#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/trackingwindows/CDialSelect.h"
#include "app/trackingwindows/DialPlay2.h"
#include "platform/App.h"
#include "platform/DocView.h"
#include "res/ResourceIds.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/TrackStore.h"

#include <QAbstractButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Closing { FileClose, WindowClose, Exit };

class CloseWhilePlaying : public ShellTest
{
protected:
    QTemporaryDir dir;
    CzefoDoc* doc = nullptr;
    CzefoView3* view = nullptr;

    std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    const std::vector<Document*>& Docs() const { return theApp.DocTemplates()[0]->Documents(); }

    static bool PumpUntil(const std::function<bool()>& pred, int limitMs = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static void Click(Dialog& d, int id)
    {
        auto* b = qobject_cast<QAbstractButton*>(d.GetDlgItem(id));
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }

    int Questions() const
    {
        int n = 0;
        for (const ShownMessage& m : MsgBox::Shown())
            if (m.flags & MB_YESNOCANCEL)
                ++n;
        return n;
    }

    // A stack with particles, detected, then played with a delay after each frame; returns
    // once the worker has shown a few frames and still plays.
    void OpenDetectAndPlay()
    {
        synth::StackConfig c;
        c.width = c.height = 96;
        c.frames = 80;
        c.particles = 4;
        c.margin = 12;
        c.minSeparation = 14;
        c.diffusion = 0.01;
        const std::string p = Path("cells.spe");
        ASSERT_TRUE(synth::WriteSpe16(p, synth::Generate(c)));
        doc = dynamic_cast<CzefoDoc*>(theApp.OpenDocumentFile(p));
        ASSERT_NE(doc, nullptr);
        view = nullptr;
        for (View* v : doc->GetViews())
            if (auto* iv = dynamic_cast<CzefoView3*>(v))
                view = iv;
        ASSERT_NE(view, nullptr);
        view->OpenPlaybackDialog();
        view->OpenDetectDialog();
        CDialSelect& detect = *view->m_pDetectDlg;
        detect.SetSliderPos(detect::kThreshold, 30);
        Click(detect, detect::kDetect);
        ASSERT_GT(doc->m_pTrackStore->nParticleCount, 0);
        ASSERT_TRUE(doc->IsModified());

        DialPlay2& play = *view->m_pPlaybackDlg;
        play.SetSliderPos(play::kDelaySlider, 60);
        ASSERT_EQ(play.m_nDelay.load(), 60);
        const int start = doc->m_nCurrentFrame;
        Click(play, play::kPlay);
        ASSERT_TRUE(play.IsPlaying());
        ASSERT_TRUE(PumpUntil([&] {
            auto g = view->LockTracking();
            return doc->m_nCurrentFrame >= start + 3;
        }));
        ASSERT_TRUE(play.IsPlaying());
        MsgBox::ClearShown();
    }

    void Close(Closing how)
    {
        switch (how) {
        case Closing::FileClose:
            EXPECT_TRUE(frame->RouteCommand(CMD_FILE_CLOSE));
            break;
        case Closing::WindowClose: {
            QMdiSubWindow* sub = frame->MdiArea()->subWindowList().value(0);
            ASSERT_NE(sub, nullptr);
            sub->close();
            break;
        }
        case Closing::Exit:
            EXPECT_TRUE(frame->RouteCommand(CMD_APP_EXIT));
            break;
        }
    }
};

TEST_F(CloseWhilePlaying, StopsTheWorkerFirstWhateverTheAnswer)
{
    struct Case {
        const char* name;
        Closing how;
        int answer;
    };
    const Case cases[] = {
        {"File Close, No", Closing::FileClose, MSG_NO},
        {"File Close, Yes", Closing::FileClose, MSG_YES},
        {"File Close, Cancel", Closing::FileClose, MSG_CANCEL},
        {"window close, No", Closing::WindowClose, MSG_NO},
        {"window close, Yes", Closing::WindowClose, MSG_YES},
        {"window close, Cancel", Closing::WindowClose, MSG_CANCEL},
        {"File Exit, No", Closing::Exit, MSG_NO},
        {"File Exit, Yes", Closing::Exit, MSG_YES},
        {"File Exit, Cancel", Closing::Exit, MSG_CANCEL},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OpenDetectAndPlay();
        if (HasFatalFailure())
            return;
        const std::string prj = Path("cells.prj");
        std::remove(prj.c_str());
        MsgBox::QueueAnswer(k.answer);
        if (k.answer == MSG_YES)
            FileDialog::QueueAnswer(prj);
        Close(k.how);
        EXPECT_EQ(Questions(), 1);

        if (k.answer == MSG_CANCEL) {
            // The document stays open, and the worker was stopped before the question:
            // the frame shown no longer moves.
            ASSERT_EQ(Docs().size(), 1u);
            DialPlay2& play = *view->m_pPlaybackDlg;
            EXPECT_FALSE(play.IsPlaying());
            EXPECT_FALSE(play.Worker().Running());
            EXPECT_EQ(play.GetDlgItemText(play::kPlay), "Play");
            const int frameAtQuestion = doc->m_nCurrentFrame;
            PumpUntil([] { return false; }, 300);
            EXPECT_EQ(doc->m_nCurrentFrame, frameAtQuestion);
            // What stays open goes without a second question.
            MsgBox::QueueAnswer(MSG_NO);
            Close(Closing::FileClose);
        } else {
            EXPECT_TRUE(Docs().empty());
            EXPECT_EQ(std::ifstream(prj).good(), k.answer == MSG_YES);
        }
        EXPECT_TRUE(Docs().empty());
        // The program ends with the closed window's deletion still pending, and starts again.
        Stop();
        Start();
        if (HasFatalFailure())
            return;
        MsgBox::ClearShown();
    }
}

} // namespace
