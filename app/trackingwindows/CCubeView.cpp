/*
 * Hosts a CubeScene in a Qt widget: mouse events go to the scene, which changes its angles or
 * scale, and the widget then asks for a repaint. What is seen comes from a child widget, either
 * the OpenGL surface or a plain coloured placeholder, so m_pGl may be null and is tested before
 * use. A timer requests repaints while the animation is on.
 */
#include "app/trackingwindows/CCubeView.h"

#include "app/trackingwindows/CCubeViewGl.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>

bool CCubeView::PlatformHasGl()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("wayland");
}

CCubeView::CCubeView(QWidget* parent) : QWidget(parent)
{
    // The mask keeps 31 bits, so the negation cannot overflow, and the seed is zero or below,
    // which makes NextUniform restart its generator.
    InitScene(-int(std::time(nullptr) & 0x7fffffff));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (PlatformHasGl()) {
        m_pGl = new CubeGlWidget(*this, this);
        layout->addWidget(m_pGl);
    } else {
        auto* placeholder = new QWidget(this);
        placeholder->setAutoFillBackground(true);
        QPalette pal = placeholder->palette();
        pal.setColor(QPalette::Window, QColor::fromRgbF(kCubeClearColour[0], kCubeClearColour[1],
                                                        kCubeClearColour[2]));
        placeholder->setPalette(pal);
        placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(placeholder);
    }
    // Created stopped; ToggleAnimation starts and stops it.
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(15);
    connect(m_pTimer, &QTimer::timeout, this, [this] { RenderScene(); });
}

CCubeView::~CCubeView()
{
    m_pTimer->stop();
}

void CCubeView::RenderScene()
{
    if (m_pGl)
        m_pGl->update();
}

void CCubeView::Invalidate(bool)
{
    update();
    if (m_pGl)
        m_pGl->update();
}

void CCubeView::ToggleModel()
{
    ToggleModelFlag();
    RenderScene();
}

void CCubeView::ToggleNormalize()
{
    ToggleNormalizeFlag();
    RenderScene();
}

void CCubeView::ToggleAnimation()
{
    m_bAnimate = !m_bAnimate;
    if (m_bAnimate)
        m_pTimer->start();
    else
        m_pTimer->stop();
}

void CCubeView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
        const QPoint p = e->position().toPoint();
        MouseDown(p.x(), p.y(), e->button() == Qt::RightButton);
    }
    e->accept();
}

void CCubeView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (MouseMove(p.x(), p.y()))
        Invalidate(false);
    e->accept();
}

void CCubeView::mouseReleaseEvent(QMouseEvent* e)
{
    // The right button is handled even when no drag is active. If the left button went up first,
    // m_bDragging is already 0, yet m_bZoomDrag must still be cleared or the next left drag would
    // zoom instead of turn.
    if (e->button() == Qt::LeftButton && m_bDragging)
        MouseUp(false);
    else if (e->button() == Qt::RightButton)
        MouseUp(true);
    e->accept();
}

void CCubeView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_rcClientRight = width();
    m_rcClientBottom = height();
}
