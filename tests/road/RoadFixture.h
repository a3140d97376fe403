// The two roads to the tracking session, behind one face for the ground-truth tests: the
// user's (a document opened on the stack file, its image view, the Detect dialog's
// buttons and the Playback dialog's "Play" on the worker thread) and the window-less one.
#pragma once

#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/trackingwindows/CDialSelect.h"
#include "app/trackingwindows/DialPlay2.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "tracking/Fitter.h"
#include "tracking/HeadlessSession.h"
#include "tracking/TrackStore.h"

#include <QAbstractButton>
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

enum class Road { Dialogs, Headless };

inline std::string RoadName(const testing::TestParamInfo<Road>& info)
{
    return info.param == Road::Dialogs ? "Dialogs" : "Headless";
}

class TrackingRun {
public:
    explicit TrackingRun(Road road) : road_(road)
    {
        if (road_ == Road::Headless) {
            headless_.reset(new tracking::HeadlessSession(&tracking::FitModel));
        } else {
            MsgBox::SetScripted(true);
            doc_.reset(new CzefoDoc);
            view_.reset(new CzefoView3);
        }
    }
    ~TrackingRun()
    {
        if (road_ == Road::Dialogs) {
            // The view goes first, as when its frame closes; it ends the worker.
            view_.reset();
            doc_.reset();
            MsgBox::SetScripted(false);
        }
    }

    bool Open(const std::string& path, std::string* error)
    {
        if (headless_)
            return headless_->Open(path, error);
        if (!doc_->OnOpenDocument(path)) {
            *error = "the document did not open " + path;
            return false;
        }
        view_->SetDocument(doc_.get());
        view_->resize(doc_->GetImage() ? int(doc_->GetImage()->GetWidth()) + 20 : 100, 100);
        view_->OpenPlaybackDialog();
        view_->OpenDetectDialog();
        return true;
    }

    // The current frame shown, then "Detect particles" at `fraction`.
    void Detect(float fraction)
    {
        if (headless_)
            return headless_->Detect(fraction);
        view_->ProcessFrames(-1, 0, 1, 0, -2); // as the loader's update shows it
        CDialSelect& d = *view_->m_pDetectDlg;
        d.SetSliderPos(detect::kThreshold, int(std::lround(fraction * 100)));
        Click(d, detect::kDetect);
    }

    // "Fit Positions" with "Delete inconsistent".
    void FitPositions()
    {
        if (headless_)
            return headless_->FitPositions();
        CDialSelect& d = *view_->m_pDetectDlg;
        if (!d.IsDlgButtonChecked(detect::kDeleteInconsistent))
            Click(d, detect::kDeleteInconsistent);
        Click(d, detect::kFitPositions);
    }

    // Every frame after the current one.
    void PlayAll()
    {
        if (headless_)
            return headless_->PlayAll();
        view_->m_bAllFrames = 1;
        PlayAndWait();
    }

    // Frames first .. last - 1 (the dialogs: the frame slider to the frame before, which
    // shows it without tracking, then "Play" over the range).
    void Play(int first, int last)
    {
        if (headless_)
            return headless_->Play(first, last);
        DialPlay2& d = *view_->m_pPlaybackDlg;
        d.SetSliderPos(play::kFrameSlider, first > 0 ? first - 1 : 0);
        view_->m_bAllFrames = 0;
        view_->m_nFrom = first;
        view_->m_nTo = last - 1;
        PlayAndWait();
    }

    tracking::TrackingParameters& params() { return headless_ ? headless_->params : *view_; }
    const tracking::TrackStore& Store() { return headless_ ? headless_->Store() : *doc_->m_pTrackStore; }
    int FrameCount() { return headless_ ? headless_->state.doc.frameCount : doc_->m_nFrameCount; }
    int CurrentFrame() { return headless_ ? headless_->state.doc.currentFrame : doc_->m_nCurrentFrame; }
    // The messages shown to the user.
    std::vector<std::string> Messages()
    {
        if (headless_)
            return headless_->messages;
        std::vector<std::string> texts;
        for (const ShownMessage& m : MsgBox::Shown())
            texts.push_back(m.text);
        return texts;
    }

private:
    static void Click(Dialog& d, int id)
    {
        auto* b = qobject_cast<QAbstractButton*>(d.GetDlgItem(id));
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }

    void PlayAndWait()
    {
        DialPlay2& d = *view_->m_pPlaybackDlg;
        Click(d, play::kPlay);
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (d.IsPlaying() && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(d.IsPlaying());
        d.WaitForPlayback();
        QApplication::processEvents(); // what the worker posted last
    }

    Road road_;
    std::unique_ptr<tracking::HeadlessSession> headless_;
    std::unique_ptr<CzefoDoc> doc_;
    std::unique_ptr<CzefoView3> view_;
};
