// The 3-D view of the PSF window: the data and pictures of CubeScene drawn with
// immediate-mode OpenGL. The OpenGL surface exists only on a windowing platform
// (xcb, wayland); elsewhere (off-screen tests) a plain placeholder stands in and the
// view keeps its data without drawing. All drawing happens on the user-interface thread.
#pragma once

#include "app/trackingwindows/CCubeViewScene.h"

#include <QWidget>

class QOpenGLWidget;
class QTimer;

class CCubeView : public QWidget, public CubeScene
{
    Q_OBJECT
public:
    explicit CCubeView(QWidget* parent = nullptr);
    ~CCubeView() override;

    // Draws the current picture (the OpenGL surface repaints itself).
    void RenderScene();
    // Invalidate the view; the erase flag is kept for the callers' sake (the background
    // is never erased).
    void Invalidate(bool erase = true);
    void ToggleModel();
    void ToggleNormalize();
    void ToggleAnimation();
    bool AnimationChecked() const { return m_bAnimate != 0; }

    // The OpenGL surface, null on platforms without one.
    QOpenGLWidget* GlWidget() const { return m_pGl; }
    // True where this platform gives the view an OpenGL surface.
    static bool PlatformHasGl();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QOpenGLWidget* m_pGl = nullptr;
    QTimer* m_pTimer = nullptr;
    int m_rcClientRight = 0, m_rcClientBottom = 0;  // last width and height
};
