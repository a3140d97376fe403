/*
 * Shows Gaussian fit results and point data in a cube view beside a control bar, fed from the GUI
 * thread or a worker. The feeding methods copy their buffers into a closure; Deliver runs it at
 * once on the GUI thread, or leaves it in a single slot that a 15 ms timer empties. Separately,
 * while the window is hidden or minimized, KeepUntilShown can park a closure that
 * FollowScreenState runs when the window comes on screen. m_pendingLock guards the slot;
 * m_keptLock guards the parked closure and m_onScreen. Creation must precede showing, because an
 * uncreated window does not count as on screen.
 */
#include "app/trackingwindows/CDialogWindow.h"

#include "platform/Dialog.h"
#include "platform/Services.h"
#include "app/trackingwindows/CCubeView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

// The controls of the "Gaussian Fit" bar, template 143.
using namespace gaussfit;

// Set by CreateDialogWindow and cleared by both DestroyWindow and the destructor, so either way of
// ending the window resets it.
int32_t g_bDialogWindowCreated = 0;

namespace {

// Four decimals with an exponent: 0.00123 becomes 1.2300e-03.
std::string Sci(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%1.4e", v);
    return text;
}

// A null source gives an empty vector, which OrNull turns back into null, so an absent buffer is
// still absent after the trip through a closure. For a non-null source, n elements must be
// readable.
template <typename T>
std::vector<T> CopyOf(const T* p, size_t n)
{
    return p ? std::vector<T>(p, p + n) : std::vector<T>();
}

template <typename T>
const T* OrNull(const std::vector<T>& v)
{
    return v.empty() ? nullptr : v.data();
}

} // namespace

CDialogWindow::CDialogWindow() : QWidget(nullptr)
{
    // The timer fires on the GUI thread, which is how an update left by the worker reaches the
    // widgets without the worker touching them.
    m_pPendingTimer = new QTimer(this);
    m_pPendingTimer->setInterval(15);
    connect(m_pPendingTimer, &QTimer::timeout, this, [this] { ApplyPending(); });
    m_pPendingTimer->start();
}

void CDialogWindow::Deliver(std::function<void(CDialogWindow&)> apply)
{
    std::unique_lock<std::mutex> g(m_pendingLock);
    if (IsGuiThread()) {
        // An older update from the worker would come after this one: drop it.
        m_pendingApply = nullptr;
        // Unlocked before the call, so a worker can post its next update while this one is drawn,
        // and apply may itself call Deliver without deadlocking on this non-recursive mutex.
        g.unlock();
        apply(*this);
        return;
    }
    // The worker may feed frames faster than they can be shown: only the newest counts.
    m_pendingApply = std::move(apply);
}

void CDialogWindow::ApplyPending()
{
    std::function<void(CDialogWindow&)> f;
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        // The swap empties the slot under the lock, and the update then runs outside it. An update
        // posted meanwhile waits for the next tick.
        f.swap(m_pendingApply);
    }
    if (f)
        f(*this);
}

CDialogWindow::~CDialogWindow()
{
    g_bDialogWindowCreated = 0;
}

int CDialogWindow::CreateDialogWindow()
{
    if (g_bDialogWindowCreated)
        Trace("Warning: Only one DialogWindow is allowed!\n");
    g_bDialogWindowCreated = 1;
    // A caption with a minimize box only: no system menu, no close box, no sizing border.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(QStringLiteral("Psf"));
    setGeometry(200, 0, 600, 500);
    setFixedSize(600, 500);
    // FollowScreenState needs m_created to be true, so it is set here, before the window is shown.
    m_created = OnCreateClient();
    return m_created ? 1 : 0;
}

bool CDialogWindow::OnCreateClient()
{
    m_pCubeView = new CCubeView(this);
    if (!m_pCubeView) {
        Trace("Warning: Dynamic create of view type %s failed\n", "CCubeView");
        return false;
    }
    m_wndDialogBar = new Dialog(&GaussFitBarTemplate(), this);
    if (!m_wndDialogBar->Create()) {
        Trace("Warning: Couldn't create DialogBar!\n");
        delete m_wndDialogBar;
        m_wndDialogBar = nullptr;
        return false;
    }
    // Docked on the left, with a border on its right.
    m_wndDialogBar->setParent(this, Qt::Widget);
    m_wndDialogBar->setFixedWidth(Dialog::DluToPixelsX(104));
    auto* border = new QFrame(this);
    border->setFrameShape(QFrame::VLine);
    border->setFrameShadow(QFrame::Sunken);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_wndDialogBar);
    layout->addWidget(border);
    // The stretch factor gives the view all the width left beside the fixed-width bar and the
    // border.
    layout->addWidget(m_pCubeView, 1);
    m_wndDialogBar->show();

    Dialog& bar = *m_wndDialogBar;
    bar.OnClicked(kClose, [this] { OnClose(); });
    bar.OnClicked(kGrid, [this] { OnGrid(); });
    bar.OnClicked(kGauss, [this] { OnGauss(); });
    bar.OnClicked(kResetVue, [this] { OnResetVue(); });
    bar.OnClicked(kNormalize, [this] { OnNormalize(); });
    return true;
}

// Tears down in order: first the timer and the waiting update, then the window and what was kept
// for it, and last the child widgets. A closure delivered afterwards finds null child pointers and
// returns without drawing.
void CDialogWindow::DestroyWindow()
{
    g_bDialogWindowCreated = 0;
    m_pPendingTimer->stop();
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        m_pendingApply = nullptr;
    }
    hide();
    {
        std::lock_guard<std::mutex> g(m_keptLock);
        m_kept = nullptr;
        m_keptHold = nullptr;
        m_onScreen.store(false, std::memory_order_release);
    }
    delete m_wndDialogBar;
    m_wndDialogBar = nullptr;
    delete m_pCubeView;
    m_pCubeView = nullptr;
    m_created = false;
}

void CDialogWindow::ShowRestored()
{
    // show() alone would leave a minimized window minimized; showNormal() clears that state.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

// Returns false when the window is on screen, and nothing is kept: the caller has to show its data
// itself. Otherwise the closure replaces one kept earlier, so only the newest is shown later. The
// hold is a function that locks out the feeders, used by FollowScreenState.
bool CDialogWindow::KeepUntilShown(FeedHold hold, std::function<void(CDialogWindow&)> show)
{
    std::lock_guard<std::mutex> g(m_keptLock);
    if (m_onScreen.load(std::memory_order_relaxed))
        return false;
    m_keptHold = std::move(hold);
    m_kept = std::move(show);
    return true;
}

bool CDialogWindow::HasKept()
{
    std::lock_guard<std::mutex> g(m_keptLock);
    return bool(m_kept);
}

void CDialogWindow::FollowScreenState()
{
    // Qt reports a minimized window as visible, so the window state is tested too.
    const bool on = isVisible() && !(windowState() & Qt::WindowMinimized) && m_created;
    std::unique_lock<std::mutex> g(m_keptLock);
    if (!on) {
        m_onScreen.store(false, std::memory_order_release);
        return;
    }
    // Show and state events can both arrive for one change; when the window already counts as on
    // screen there is nothing to take over.
    if (m_onScreen.load(std::memory_order_relaxed))
        return;
    if (!m_kept) {
        m_onScreen.store(true, std::memory_order_release);
        return;
    }
    // Coming on screen and taking what was kept must be one step for the feeders: a feeder
    // that still found the window off screen has kept its data by the time the hold is ours.
    FeedHold hold = m_keptHold;
    // m_keptLock is released before waiting for the feeders' lock. A feeder that holds its own
    // lock while calling KeepUntilShown would otherwise wait for this one, and both threads would
    // stop.
    g.unlock();
    std::unique_lock<std::recursive_mutex> feeding;
    if (hold)
        feeding = hold();
    g.lock();
    std::function<void(CDialogWindow&)> show;
    // Taken only now, not before the unlock, because a feeder may have replaced the closure in
    // between; this picks up the newest.
    show.swap(m_kept);
    m_keptHold = nullptr;
    m_onScreen.store(true, std::memory_order_release);
    g.unlock();
    // The feeding lock is still held here and ends with the function, so newer data from a feeder
    // cannot be overtaken by the kept closure.
    if (show)
        show(*this);
}

void CDialogWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FollowScreenState();
}

void CDialogWindow::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    FollowScreenState();
}

void CDialogWindow::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Minimizing and restoring arrive as state changes, so show and hide events alone would not be
    // enough.
    if (e->type() == QEvent::WindowStateChange)
        FollowScreenState();
}

// Both surfaces are square, side by side elements: a modelSide of 40 reads 1600 doubles. A
// non-null fit must hold 7 values and a non-null colours 256 entries.
void CDialogWindow::ShowGaussFitResults(const double* model, const double* data, int modelSide, int dataSide,
                                        double chi2, const float* fit, int frame, float pixelSize, float cxUm,
                                        float cyUm, const RGBQUAD* colours, float angle)
{
    // The caller's buffers are reused for the next frame: take copies now.
    modelSide = std::max(modelSide, 0);
    dataSide = std::max(dataSide, 0);
    // Held by a shared pointer so that copying the closure does not copy the buffers.
    auto payload = std::make_shared<std::tuple<std::vector<double>, std::vector<double>, std::vector<float>,
                                               std::vector<RGBQUAD>>>(
        CopyOf(model, size_t(modelSide) * size_t(modelSide)), CopyOf(data, size_t(dataSide) * size_t(dataSide)),
        CopyOf(fit, 7), CopyOf(colours, 256));
    Deliver([payload, modelSide, dataSide, chi2, frame, pixelSize, cxUm, cyUm, angle](CDialogWindow& w) {
        if (!w.m_wndDialogBar || !w.m_pCubeView)
            return;
        const auto& [m, d, f, c] = *payload;
        Dialog& bar = *w.m_wndDialogBar;
        bar.SetDlgItemText(kChi2, Sci(chi2));
        // Without fit values the four fields keep their previous text. The widths are converted
        // with the pixel size: 1.3 pixels at 0.1 per pixel shows 1.3000e-01.
        if (f.size() == 7) {
            bar.SetDlgItemText(kZ0, Sci(f[0]));
            bar.SetDlgItemText(kAmplitude, Sci(f[1]));
            bar.SetDlgItemText(kSxUm, Sci(double(pixelSize * f[3])));
            bar.SetDlgItemText(kSyUm, Sci(double(pixelSize * f[5])));
        }
        bar.SetDlgItemText(kCxUm, Sci(cxUm));
        bar.SetDlgItemText(kCyUm, Sci(cyUm));
        bar.SetDlgItemText(kFrame, std::to_string(frame));
        // These pointers lead into the payload, which is released together with the closure.
        w.m_pCubeView->SetSurfaceData(OrNull(m), OrNull(d), modelSide, dataSide, OrNull(f), OrNull(c), angle);
        w.m_pCubeView->Invalidate(true);
    });
}

void CDialogWindow::ShowPointData(const float* frame, int width, int height, const int32_t* xs,
                                  const int32_t* ys, const int32_t* frames, int count, const RGBQUAD* colours)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    count = std::max(count, 0);
    auto payload = std::make_shared<std::tuple<std::vector<float>, std::vector<int32_t>, std::vector<int32_t>,
                                               std::vector<int32_t>, std::vector<RGBQUAD>>>(
        CopyOf(frame, size_t(width) * size_t(height)), CopyOf(xs, size_t(count)), CopyOf(ys, size_t(count)),
        CopyOf(frames, size_t(count)), CopyOf(colours, 256));
    Deliver([payload, width, height, count](CDialogWindow& w) {
        if (!w.m_pCubeView)
            return;
        const auto& [img, x, y, f, c] = *payload;
        // The three coordinate arrays count only together: if one was null, its copy is empty and
        // no points are passed, while the image is still shown.
        const int n = (x.size() == size_t(count) && y.size() == size_t(count) && f.size() == size_t(count)) ? count : 0;
        w.m_pCubeView->SetPointData(OrNull(img), width, height, OrNull(x), OrNull(y), OrNull(f), n, OrNull(c));
        w.m_pCubeView->Invalidate(true);
    });
}

void CDialogWindow::OnResetVue()
{
    if (m_wndDialogBar)
        m_wndDialogBar->CheckDlgButton(kResetVue, 0);   // acts as a button: never ticks
    if (!m_pCubeView)
        return;
    // Puts both view angles back to their fixed starting position, then renders the scene before
    // asking for the repaint.
    m_pCubeView->m_fElevation = 180.f;
    m_pCubeView->m_fAzimuth = 0.f;
    m_pCubeView->RenderScene();
    m_pCubeView->Invalidate(true);
}

void CDialogWindow::OnGauss()
{
    if (!m_pCubeView)
        return;
    m_pCubeView->ToggleModel();
    m_pCubeView->Invalidate(true);
}

void CDialogWindow::OnNormalize()
{
    if (!m_pCubeView)
        return;
    m_pCubeView->ToggleNormalize();
    m_pCubeView->Invalidate(true);
}

void CDialogWindow::OnGrid()
{
    if (!m_pCubeView)
        return;
    // Flips the view's own flag and does not read the control's state.
    m_pCubeView->m_bGrid = !m_pCubeView->m_bGrid;
    m_pCubeView->Invalidate(true);
}

void CDialogWindow::OnClose()
{
    // Only hides: the children stay alive, and the hide event marks the window off screen, so
    // KeepUntilShown accepts data until ShowRestored brings it back.
    hide();
}
