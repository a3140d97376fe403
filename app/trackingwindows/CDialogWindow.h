// The "Psf" window: a top-level window with the 3-D view and, on its left, the
// "Gaussian Fit" bar (template 143). One per document, created hidden with it; the
// view's PSF buttons show it. The frame loop feeds it from whichever thread runs the
// loop: the data are copied at once and handed to the view on the user-interface thread.
// While the window is off screen (hidden or minimised) the loop only keeps what it needs to
// feed it, and feeds it when it comes on screen.
#pragma once

#include "imagelib/CpTypes.h"
#include "res/ControlIds.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class CCubeView;
class Dialog;
class QTimer;
struct DialogTemplate;

// Set while a PSF window exists (cleared by any one's destruction).
extern int32_t g_bDialogWindowCreated;

// Template 143, "Gaussian Fit".
const DialogTemplate& GaussFitBarTemplate();

class CDialogWindow : public QWidget
{
    Q_OBJECT
public:
    enum { IDD_GAUSS_FIT = 143 };

    CDialogWindow();
    ~CDialogWindow() override;

    // Builds the window, hidden; non-zero on success.
    int CreateDialogWindow();
    // Destroys the window's contents and clears g_bDialogWindowCreated.
    void DestroyWindow();

    void ShowGaussFitResults(const double* model, const double* data, int modelSide, int dataSide,
                             double chi2, const float* fit, int frame, float pixelSize, float cxUm,
                             float cyUm, const RGBQUAD* colours, float angle);
    void ShowPointData(const float* frame, int width, int height, const int32_t* xs, const int32_t* ys,
                       const int32_t* frames, int count, const RGBQUAD* colours);

    // Shown restored and focused (the view's PSF buttons).
    void ShowRestored();

    // Shown and not minimised. Read from any thread.
    bool IsOnScreen() const { return m_onScreen.load(std::memory_order_acquire); }
    // What a feeder hands over while the window is not on screen: `show` feeds the window
    // (on the user-interface thread) once it comes on screen, under the hold that `hold`
    // takes, the one the feeders keep while they feed. Returns false, keeping nothing, when
    // the window is on screen: the caller feeds it at once. A newer one replaces what is kept.
    using FeedHold = std::function<std::unique_lock<std::recursive_mutex>()>;
    bool KeepUntilShown(FeedHold hold, std::function<void(CDialogWindow&)> show);
    // Something is kept for the window's coming on screen.
    bool HasKept();

    CCubeView* m_pCubeView = nullptr;
    Dialog* m_wndDialogBar = nullptr;

    // The bar's buttons.
    void OnResetVue();
    void OnGauss();
    void OnNormalize();
    void OnGrid();
    void OnClose();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    bool OnCreateClient();
    // Follows the window's state: off screen the feeders keep their data, on screen it
    // is shown (on the user-interface thread).
    void FollowScreenState();
    // Runs `apply` on this window on the user-interface thread: at once there; from the
    // worker it waits in one slot, which that thread empties every few milliseconds (an
    // update still waiting is replaced by the newer one).
    void Deliver(std::function<void(CDialogWindow&)> apply);
    void ApplyPending();

    std::mutex m_pendingLock;
    std::function<void(CDialogWindow&)> m_pendingApply;
    QTimer* m_pPendingTimer = nullptr;
    bool m_created = false;

    std::atomic<bool> m_onScreen{false};
    std::mutex m_keptLock;
    FeedHold m_keptHold;
    std::function<void(CDialogWindow&)> m_kept;
};
