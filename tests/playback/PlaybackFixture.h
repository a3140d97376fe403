// A document and its image view over a generated SPE stack with known particles,
// with the Playback dialog opened as the view opens it after loading.
#pragma once

#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "tests/support/DocumentFixture.h"
#include "tests/support/QuietStack.h"
#include "tools/synth/SyntheticStack.h"
#include "app/trackingwindows/CDialSelect.h"
#include "app/trackingwindows/DialPlay2.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QSlider>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// A quiet stack whose particles move slowly.
inline synth::StackConfig SpotStack(int size, int frames, int particles, uint32_t seed = 7)
{
    synth::StackConfig c = QuietStack(size, frames, particles, seed);
    c.diffusion = 0.01;
    return c;
}

struct PlaybackScene {
    std::unique_ptr<CzefoDoc> docOwner{new CzefoDoc};
    std::unique_ptr<CzefoView3> viewOwner{new CzefoView3};
    CzefoDoc& doc = *docOwner;
    CzefoView3& view = *viewOwner;
    synth::Stack stack;
    std::string path;

    explicit PlaybackScene(const synth::StackConfig& c, const std::string& name = "playback_stack")
    {
        MsgBox::SetScripted(true);
        stack = synth::Generate(c);
        // Per process: test runs of other builds share the temporary folder.
        path = testing::TempDir() + "/" + name + "_" + std::to_string(::getpid()) + ".spe";
        AttachSpeStack(doc, stack, path);
        view.SetDocument(&doc);
        view.resize(stack.width + 20, stack.height + 20);
        view.OpenPlaybackDialog();
    }

    ~PlaybackScene()
    {
        std::remove(path.c_str());
        // The view goes first, as when its frame closes; it ends the worker.
        viewOwner.reset();
        docOwner.reset();
        MsgBox::SetScripted(false);
    }

    DialPlay2& play() { return *view.m_pPlaybackDlg; }
    CDialSelect& detect()
    {
        view.OpenDetectDialog();
        return *view.m_pDetectDlg;
    }
    tracking::TrackStore& store() { return *doc.m_pTrackStore; }

    static void Click(Dialog& d, int id)
    {
        auto* b = qobject_cast<QAbstractButton*>(d.GetDlgItem(id));
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }
    void Tick(Dialog& d, int id, bool on)
    {
        if (d.IsDlgButtonChecked(id) != int(on))
            Click(d, id);
    }

    // Detects at the slider position, then fits the positions in place.
    void DetectAndFit(int sliderPos)
    {
        CDialSelect& d = detect();
        d.SetSliderPos(detect::kThreshold, sliderPos);
        Click(d, detect::kDetect);
        Click(d, detect::kFitPositions);
    }

    // "<<" then "Play" over frames 0 .. last, tracking on or off, to the end of the play.
    void PlayFromFirstTo(int last, bool tracking)
    {
        DialPlay2& d = play();
        Tick(d, play::kTrackingMode, tracking);
        Click(d, play::kRange);
        d.SetDlgItemText(play::kFrom, "0");
        d.SetDlgItemText(play::kTo, std::to_string(last));
        Click(d, play::kFirst);
        Click(d, play::kPlay);
        d.WaitForPlayback();
        ASSERT_TRUE(PumpUntil([&] { return !d.IsPlaying(); }));
        QApplication::processEvents();
    }

    // Lets the user-interface thread run until pred holds (or a generous limit).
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
};
