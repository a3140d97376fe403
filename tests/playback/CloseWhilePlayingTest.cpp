// Closing a stack while the playback worker plays it: File Close, the window's close button
// and File Exit stop the worker before the question "Save the project before closing?" is
// asked and before any window or document goes away, whatever the answer.
#include "tests/app/ShellFixture.h"
#include "tests/playback/PlaybackFixture.h"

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

class CloseWhilePlaying : public ShellStackTest
{
protected:
    CzefoDoc* doc = nullptr;
    CzefoView3* view = nullptr;

    // A stack with particles, detected, then played with a delay after each frame; returns
    // once the worker has shown a few frames and still plays.
    void OpenDetectAndPlay()
    {
        doc = OpenGenerated(SpotStack(96, 80, 4, 1), "cells.spe");
        ASSERT_NE(doc, nullptr);
        view = ImageView(doc);
        ASSERT_NE(view, nullptr);
        view->OpenPlaybackDialog();
        view->OpenDetectDialog();
        CDialSelect& detect = *view->m_pDetectDlg;
        detect.SetSliderPos(detect::kThreshold, 30);
        PlaybackScene::Click(detect, detect::kDetect);
        ASSERT_GT(doc->m_pTrackStore->nParticleCount, 0);
        ASSERT_TRUE(doc->IsModified());

        DialPlay2& play = *view->m_pPlaybackDlg;
        play.SetSliderPos(play::kDelaySlider, 60);
        ASSERT_EQ(play.m_nDelay.load(), 60);
        const int start = doc->m_nCurrentFrame;
        PlaybackScene::Click(play, play::kPlay);
        ASSERT_TRUE(play.IsPlaying());
        ASSERT_TRUE(PlaybackScene::PumpUntil([&] {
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
            PlaybackScene::PumpUntil([] { return false; }, 300);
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
