// The "Playback" dialog (template 133) of an open stack: frame navigation, the
// playback range and delay, the tracking set-up, the display switches, "Fix
// threshold", the ALEX boxes and the user colour of trajectories. "Play" runs the
// frame loop on the playback worker; every other control that needs a frame
// processed calls the frame loop on the user-interface thread.
//
// Threads: the worker reaches the controls only through work queued for the
// user-interface thread; handlers that change tracking data hold the view's
// tracking lock, so the worker sees the change between two frames.
#pragma once

#include "platform/DeviceContext.h"
#include "platform/Dialog.h"
#include "res/ControlIds.h"
#include "tracking/FrameLoop.h"
#include "tracking/PlaybackWorker.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CColorStatic;
class CzefoDoc;
class CzefoView3;
class QTimer;

// The user trajectory colour (red at start); the overlays use it while the
// dialog's "User Color Trajectory" box is ticked.
extern COLORREF g_crUserTrack;

class DialPlay2 : public Dialog
{
    Q_OBJECT
public:
    explicit DialPlay2(CzefoView3* view);
    ~DialPlay2() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // Every control from the tracking parameters and the document's switches.
    void UpdateControls();
    // Slider ranges and the playback range first .. last.
    void SetupFrameSliders(int first, int last);
    // Shows a frame number, moving the frame slider when moveSlider is non-zero.
    void ShowFrameNumber(int frame, int moveSlider);
    // The worker's body: the frame loop over the playback range.
    void PlayFrames();
    // The worker's entry routine.
    static void PlaybackThread(void* dialog);
    // "Play" / "Stop".
    void OnPlayStop();
    // "Fix threshold": the band-pass filter's clip from the threshold slider.
    void OnFixThreshold();
    // The playback delay in ms, set as the user sets it: the delay slider moves there (within
    // its 0 .. 1000), and its handler puts the slider's value in effect and in the label.
    void SetDelay(int ms);

    // Ends a running worker and waits for it; the movie is closed. Closing the
    // document or the view calls it first.
    void StopPlayback();
    // Waits until a worker that ends by itself has ended (tests, shutdown).
    void WaitForPlayback();
    bool IsPlaying() const { return m_hThread.load() != 0; }
    tracking::PlaybackWorker& Worker() { return m_worker; }

    int32_t m_bProgramMovesSlider = 0;   // the program moves the frame slider
    std::atomic<int32_t> m_nDelay{0};    // ms after each frame (the worker reads it)
    uint8_t m_bSettingUp = 1;            // SetupFrameSliders runs (set until its first run)
    std::atomic<int> m_hThread{0};       // non-zero while the playback worker runs
    CzefoView3* m_pView = nullptr;
    CColorStatic* m_pSwatch = nullptr;   // colour swatch 1045

private:
    CzefoDoc* Doc() const;
    void ConnectControls();
    void ConnectEdits();
    void ConnectChecks();
    void ConnectFrameButtons();
    void InstallFrameLoopHooks();
    // While the worker plays, the loop's window effects (repaint, curve refresh,
    // messages) run on the user-interface thread; restored when it has ended.
    void HandWindowHooksToGuiThread();
    void RestoreWindowHooks();
    void OnParameterEdit(int id);
    void OnFrameButton(int id);
    void OnFrameSlider();
    void OnAlexBox(int id);
    void OnInvert();
    void OnSwatchClicked();
    void ClearLiveFilter();
    // The current frame again, shown, tracking off.
    void Redo();
    void Repaint();
    void UpdateAllViews();
    void PlayEnded();

    tracking::PlaybackWorker m_worker;
    tracking::FrameLoopHooks m_savedHooks;
    bool m_bHooksHandedOver = false;
    QTimer* m_pDrainTimer = nullptr;
    std::shared_ptr<std::atomic<bool>> m_alive; // false once the dialog is being destroyed
    bool m_bHooksInstalled = false;
};
