// The 3-D view drawn by OpenGL (xcb under a virtual X server, Mesa software rendering):
// a few pixels of each picture that must be lit or left in the clear colour.
#include "platform/Services.h"
#include "app/trackingwindows/CCubeView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLWidget>
#include <QThread>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct GlView {
    CCubeView view;
    GlView()
    {
        MsgBox::SetScripted(true);
        view.resize(200, 200);
        view.show();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 500) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
    }
    ~GlView() { MsgBox::SetScripted(false); }
    QImage Grab()
    {
        QOpenGLWidget* gl = view.GlWidget();
        return gl ? gl->grabFramebuffer() : QImage();
    }
};

bool IsClear(QRgb c) { return qRed(c) < 10 && qGreen(c) < 10 && std::abs(qBlue(c) - 147) <= 3; }

TEST(CubeViewGl, SurfaceCellsInsideTheirRangeAreDrawnInTheTableColour)
{
    ASSERT_TRUE(CCubeView::PlatformHasGl()) << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
    GlView g;
    ASSERT_NE(g.view.GlWidget(), nullptr);
    // An 11 x 11 window: a central block of nodes at 0.5, the rest out of range (2.0), so
    // only the cells of the block (x and y from -0.4 to 0.4) are drawn, filled, in red.
    std::vector<double> data(11 * 11, 2.0);
    for (int r = 3; r <= 7; ++r)
        for (int c = 3; c <= 7; ++c)
            data[r * 11 + c] = 0.5;
    std::vector<RGBQUAD> red(256, RGBQUAD{0, 0, 255, 0});
    const float fit[7] = {0, 1, 5, 0.5f, 5, 0.5f, 0};
    g.view.m_bGrid = 1;
    g.view.SetSurfaceData(nullptr, data.data(), 0, 11, fit, red.data(), 0.f);
    g.view.m_fElevation = 0.f;
    g.view.m_fAzimuth = 0.f;
    g.view.RenderScene();
    const QImage img = g.Grab();
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.width(), 200);
    const QRgb centre = img.pixel(100, 100);
    EXPECT_GT(qRed(centre), 200);
    EXPECT_LT(qGreen(centre), 40);
    EXPECT_LT(qBlue(centre), 40);
    EXPECT_GT(qRed(img.pixel(70, 130)), 200);
    for (QPoint p : {QPoint(5, 5), QPoint(194, 5), QPoint(5, 194), QPoint(100, 20), QPoint(180, 100)})
        EXPECT_TRUE(IsClear(img.pixel(p))) << p.x() << "," << p.y() << " " << std::hex << img.pixel(p);
    EXPECT_TRUE(MsgBox::Shown().empty());
}

TEST(CubeViewGl, PointPictureShowsTheFrameMirrored)
{
    GlView g;
    ASSERT_NE(g.view.GlWidget(), nullptr);
    // A 4 x 4 frame whose nodes run from -0.5 to 0.25 in x and y; the box of half width
    // -0.5 mirrors both axes, so the frame covers the right three quarters of the window
    // and its upper three quarters.
    std::vector<float> frame(16);
    for (int k = 0; k < 16; ++k)
        frame[k] = float(k);
    std::vector<RGBQUAD> green(256, RGBQUAD{0, 255, 0, 0});
    const int32_t end = -2;
    g.view.SetPointData(frame.data(), 4, 4, &end, &end, &end, 1, green.data());
    g.view.m_fElevation = 0.f;
    g.view.m_fAzimuth = 0.f;
    g.view.RenderScene();
    const QImage img = g.Grab();
    ASSERT_FALSE(img.isNull());
    for (QPoint p : {QPoint(150, 50), QPoint(100, 100), QPoint(190, 10)}) {
        const QRgb c = img.pixel(p);
        EXPECT_GT(qGreen(c), 200) << p.x() << "," << p.y();
        EXPECT_LT(qRed(c), 40) << p.x() << "," << p.y();
    }
    for (QPoint p : {QPoint(20, 100), QPoint(100, 185), QPoint(10, 190)})
        EXPECT_TRUE(IsClear(img.pixel(p))) << p.x() << "," << p.y() << " " << std::hex << img.pixel(p);
}

} // namespace
