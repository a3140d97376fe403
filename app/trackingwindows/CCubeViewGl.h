// The OpenGL surface inside the 3-D view (created only on xcb or wayland).
#pragma once

#include "app/trackingwindows/CCubeViewScene.h"

#include <QOpenGLWidget>

class QOpenGLFunctions_1_0;

class CubeGlWidget : public QOpenGLWidget
{
public:
    CubeGlWidget(CubeScene& scene, QWidget* parent);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    CubeScene& m_scene;
    QOpenGLFunctions_1_0* m_f = nullptr;
};
