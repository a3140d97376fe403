// The PSF window off-screen: creation with the one-window trace, the document's window,
// the "Gaussian Fit" bar's texts and buttons, and data arriving from another thread.
#include "app/CzefoDoc.h"
#include "platform/Dialog.h"
#include "platform/Services.h"
#include "app/trackingwindows/CCubeView.h"
#include "app/trackingwindows/CDialogWindow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The string must match a whole trace entry, line break included, because the entries are compared
// for equality.
const char* kOnlyOne = "Warning: Only one DialogWindow is allowed!\n";

// Counts matching entries since the last TraceLog::Clear(), so a test clears the log before it
// relies on an absolute number.
int OnlyOneTraces()
{
    const auto& lines = TraceLog::Lines();
    return int(std::count(lines.begin(), lines.end(), std::string(kOnlyOne)));
}

// Pairs creation with destruction: the object is allocated by the member initialiser, the
// constructor body creates the window, and DestroyWindow() runs before the unique_ptr frees the
// object.
struct Window {
    std::unique_ptr<CDialogWindow> w{new CDialogWindow};
    Window() { EXPECT_NE(w->CreateDialogWindow(), 0); }
    ~Window() { w->DestroyWindow(); }
    std::string Text(int id) const { return w->m_wndDialogBar->GetDlgItemText(id); }
    // The cast yields null for a control that is not a button, so pass button ids only. The click
    // is handled before the call returns, which lets a test check its effect on the next line.
    void Click(int id) { qobject_cast<QAbstractButton*>(w->m_wndDialogBar->GetDlgItem(id))->click(); }
    bool Checked(int id) const { return w->m_wndDialogBar->IsDlgButtonChecked(id) != 0; }
};

TEST(PsfWindow, OneWindowTraceButEveryCreationSucceeds)
{
    // The global outlives each test, so it is reset here; otherwise a leftover value could make
    // the first creation look like a second one.
    g_bDialogWindowCreated = 0;
    TraceLog::Clear();
    {
        Window first;
        EXPECT_EQ(g_bDialogWindowCreated, 1);
        EXPECT_EQ(OnlyOneTraces(), 0);
        EXPECT_FALSE(first.w->isVisible());   // created hidden
        EXPECT_EQ(first.w->windowTitle().toStdString(), "Psf");
        Window second;
        EXPECT_EQ(OnlyOneTraces(), 1);
        ASSERT_NE(second.w->m_pCubeView, nullptr);
        ASSERT_NE(second.w->m_wndDialogBar, nullptr);
    }
    // Once both windows are gone the value is 0 again, and the next creation adds no trace: the
    // count stays at 1.
    EXPECT_EQ(g_bDialogWindowCreated, 0);
    Window again;
    EXPECT_EQ(OnlyOneTraces(), 1);
}

TEST(PsfWindow, EveryDocumentHasItsHiddenWindow)
{
    g_bDialogWindowCreated = 0;
    // Scripted mode covers the life of both documents so that Shown() can be checked after them;
    // it is switched off again for later tests.
    MsgBox::SetScripted(true);
    TraceLog::Clear();
    {
        auto a = std::make_unique<CzefoDoc>();
        auto b = std::make_unique<CzefoDoc>();   // a new untitled document beside the first
        ASSERT_NE(a->m_pDialogWindow, nullptr);
        ASSERT_NE(b->m_pDialogWindow, nullptr);
        EXPECT_NE(a->m_pDialogWindow, b->m_pDialogWindow);
        EXPECT_FALSE(a->m_pDialogWindow->isVisible());
        EXPECT_EQ(OnlyOneTraces(), 1);
    }
    EXPECT_TRUE(MsgBox::Shown().empty());   // no "Couldn't create DialogWindow!"
    EXPECT_EQ(g_bDialogWindowCreated, 0);
    MsgBox::SetScripted(false);
}

TEST(PsfWindow, FitResultsInTheBarAndTheView)
{
    Window win;
    std::vector<double> model(30 * 30, 0.5), data(3 * 3, 0.25);
    // Distinct values show where each entry lands: fit[0] is shown as Z0 and fit[1] as the
    // amplitude, while fit[3] and fit[5] are multiplied by 0.16, giving 1.5 x 0.16 = 0.24 and 2.5
    // x 0.16 = 0.4. The centres come from the separate arguments 3.5 and 4.25.
    const float fit[7] = {10.f, 200.f, 1.f, 1.5f, 1.f, 2.5f, 0.2f};
    // RGBQUAD stores blue, green, red, reserved, so the red checked below is 3.
    std::vector<RGBQUAD> lut(256, RGBQUAD{1, 2, 3, 0});
    win.w->ShowGaussFitResults(model.data(), data.data(), 30, 3, 1.25, fit, 17, 0.16f, 3.5f, 4.25f, lut.data(), 0.2f);
    EXPECT_EQ(win.Text(gaussfit::kChi2), "1.2500e+00");
    EXPECT_EQ(win.Text(gaussfit::kZ0), "1.0000e+01");
    EXPECT_EQ(win.Text(gaussfit::kAmplitude), "2.0000e+02");
    EXPECT_EQ(win.Text(gaussfit::kCxUm), "3.5000e+00");
    EXPECT_EQ(win.Text(gaussfit::kSxUm), "2.4000e-01");
    EXPECT_EQ(win.Text(gaussfit::kCyUm), "4.2500e+00");
    EXPECT_EQ(win.Text(gaussfit::kSyUm), "4.0000e-01");
    EXPECT_EQ(win.Text(gaussfit::kFrame), "17");
    EXPECT_EQ(win.Text(gaussfit::kFitText), "");   // never written
    const CCubeView& v = *win.w->m_pCubeView;
    EXPECT_EQ(v.m_bSurfaceMode, 1);
    EXPECT_EQ(v.m_nDataSide, 3);
    EXPECT_EQ(v.m_nModelSide, 30);
    // The model is scaled by the fit, 10 + 200 x 0.5 = 110, whereas the data keep their 0.25.
    EXPECT_DOUBLE_EQ(v.m_pModel[0], 10.0 + 200.0 * 0.5);
    EXPECT_DOUBLE_EQ(v.m_pData[8], 0.25);
    EXPECT_EQ(v.m_pColours[255].rgbRed, 3);
    EXPECT_DOUBLE_EQ(v.m_dAngle, double(0.2f));
}

TEST(PsfWindow, BarButtons)
{
    Window win;
    CCubeView& v = *win.w->m_pCubeView;
    win.Click(gaussfit::kResetVue);
    EXPECT_FLOAT_EQ(v.m_fElevation, 180.f);
    EXPECT_FLOAT_EQ(v.m_fAzimuth, 0.f);
    EXPECT_FALSE(win.Checked(gaussfit::kResetVue));   // acts as a button
    struct Case {
        int id;
        uint8_t CCubeView::*flag;
    } cases[] = {{gaussfit::kGrid, &CCubeView::m_bGrid},
                 {gaussfit::kGauss, &CCubeView::m_bModel},
                 {gaussfit::kNormalize, &CCubeView::m_bNormalize}};
    // Two clicks per button test both directions: the flag goes to 1, then back to 0, with the
    // button's checked state following the first click.
    for (const Case& c : cases) {
        win.Click(c.id);
        EXPECT_EQ(v.*c.flag, 1) << c.id;
        EXPECT_TRUE(win.Checked(c.id)) << c.id;
        win.Click(c.id);
        EXPECT_EQ(v.*c.flag, 0) << c.id;
    }
    win.w->ShowRestored();
    EXPECT_TRUE(win.w->isVisible());
    win.Click(gaussfit::kClose);
    EXPECT_FALSE(win.w->isVisible());
    EXPECT_NE(win.w->m_pCubeView, nullptr);   // hidden, not destroyed
}

TEST(PsfWindow, PointDataFromTheWorkerReachTheViewOnTheUserInterfaceThread)
{
    Window win;
    std::vector<float> frame(6 * 4, 2.f);
    std::vector<int32_t> xs = {-1, 0, 5, -1, -2}, ys = {-1, 1, 2, -1, -2}, fs = {-1, 0, 1, -1, -2};
    const float fit[7] = {0, 1, 1, 1, 1, 1, 0};
    std::vector<double> data(9, 0.5);
    std::thread worker([&] {
        // An older surface update, overtaken before it is shown.
        win.w->ShowGaussFitResults(nullptr, data.data(), 0, 3, 1.0, fit, 4, 0.16f, 1.f, 1.f, nullptr, 0.f);
        win.w->ShowPointData(frame.data(), 6, 4, xs.data(), ys.data(), fs.data(), 5, nullptr);
        // The caller reuses its buffers at once.
        std::fill(xs.begin(), xs.end(), 77);
    });
    // Joining first guarantees that both updates are waiting before this thread handles any event.
    worker.join();
    const CCubeView& v = *win.w->m_pCubeView;
    EXPECT_EQ(v.m_bSurfaceMode, 1);   // nothing yet: the data wait for the event loop
    // Polls for about one second at most (200 x 5 ms) and stops once the point data have replaced
    // surface mode.
    for (int i = 0; i < 200 && v.m_bSurfaceMode; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(v.m_bSurfaceMode, 0);
    EXPECT_EQ(v.m_nPointCount, 5);
    EXPECT_EQ(v.m_nCols, 6);
    EXPECT_EQ(v.m_nRows, 4);
    // Columns are mirrored in the 6-wide frame: x = 0 becomes 6 - 1 - 0 = 5 and x = 5 becomes 0,
    // while the negative entry -2 stays as it is.
    EXPECT_FLOAT_EQ(v.m_pPointX[1], 5.f);
    EXPECT_FLOAT_EQ(v.m_pPointX[2], 0.f);
    EXPECT_FLOAT_EQ(v.m_pPointX[4], -2.f);
    EXPECT_EQ(win.Text(gaussfit::kFrame), "");   // only the newest update was shown

    // A window destroyed with an update still waiting drops it.
    std::unique_ptr<CDialogWindow> gone(new CDialogWindow);
    gone->CreateDialogWindow();
    std::thread late([&] { gone->ShowPointData(frame.data(), 6, 4, xs.data(), ys.data(), fs.data(), 5, nullptr); });
    late.join();
    // The update is posted but not handled when the window goes. The last processEvents() would
    // then reach a freed object if the update were still delivered.
    gone->DestroyWindow();
    gone.reset();
    QCoreApplication::processEvents();
}

} // namespace
