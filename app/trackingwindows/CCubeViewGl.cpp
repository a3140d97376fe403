// The OpenGL surface of the 3-D view: immediate mode in a compatibility context.
#include "app/trackingwindows/CCubeViewGl.h"

#include "platform/Services.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_1_0>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

namespace {

// Forwards a recorded picture to OpenGL immediate mode. It borrows the function table and may be
// used only while the surface's context is current, as it is inside paintGL.
class GlSink : public CubeSink
{
public:
    explicit GlSink(QOpenGLFunctions_1_0* f) : m_f(f) {}
    void Begin(CubePrimitive mode) override
    {
        GLenum m = GL_QUADS;
        switch (mode) {
        case CubePrimitive::Quads: m = GL_QUADS; break;
        case CubePrimitive::QuadStrip: m = GL_QUAD_STRIP; break;
        case CubePrimitive::Points: m = GL_POINTS; break;
        case CubePrimitive::Lines: m = GL_LINES; break;
        }
        m_f->glBegin(m);
    }
    void Color(float r, float g, float b) override { m_f->glColor3f(r, g, b); }
    void Vertex(float x, float y, float z) override { m_f->glVertex3f(x, y, z); }
    void End() override { m_f->glEnd(); }

private:
    QOpenGLFunctions_1_0* m_f;
};

} // namespace

CubeGlWidget::CubeGlWidget(CubeScene& scene, QWidget* parent) : QOpenGLWidget(parent), m_scene(scene)
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setOptions(QSurfaceFormat::DeprecatedFunctions);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    // The format has to be set before the context is created, hence in the constructor. The
    // compatibility profile is essential: glBegin, GL_QUADS and the matrix stack do not exist in a
    // core profile.
    setFormat(format);
    // The mouse belongs to the view around this surface.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CubeGlWidget::initializeGL()
{
    QOpenGLContext* ctx = context();
    if (!ctx || !ctx->isValid()) {
        MsgBox::Show("ChoosePixelFormat failed", MB_OK);
        return;
    }
    // On failure m_f stays or becomes null, and resizeGL and paintGL then return at once, so the
    // view lives on without a picture.
    m_f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_1_0>(ctx);
    if (!m_f || !m_f->initializeOpenGLFunctions()) {
        m_f = nullptr;
        MsgBox::Show("SetPixelFormat failed", MB_OK);
        return;
    }
    m_f->glClearDepth(1.0);
    m_f->glEnable(GL_DEPTH_TEST);
}

void CubeGlWidget::resizeGL(int w, int h)
{
    if (!m_f || h <= 0)
        return;
    // Qt passes logical sizes while the viewport counts device pixels: 400 x 300 at ratio 2 gives
    // 800 x 600. The projection loaded below is replaced at each paintGL; the viewport is what
    // lasts.
    const qreal ratio = devicePixelRatioF();
    m_f->glViewport(0, 0, GLsizei(w * ratio), GLsizei(h * ratio));
    m_f->glMatrixMode(GL_PROJECTION);
    m_f->glLoadIdentity();
    m_f->glOrtho(-1, 1, -1, 1, 2, 10);
}

void CubeGlWidget::paintGL()
{
    if (!m_f)
        return;
    m_f->glClearColor(kCubeClearColour[0], kCubeClearColour[1], kCubeClearColour[2], kCubeClearColour[3]);
    m_f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const CubePictureSetup s = m_scene.PictureSetup();
    // The picture is built first, so that its box holds all of it, turned as it is shown.
    CubeRecorder picture;
    m_scene.BuildPicture(picture);
    // The natural half width follows the grids: SetPointData scales the longer image side to
    // -0.5..0.5, SetSurfaceData spans -1..1.
    const CubeBox box = FitPictureBox(s, s.ortho ? 0.5f : 1.f, picture.Vertices());
    m_f->glMatrixMode(GL_PROJECTION);
    m_f->glLoadIdentity();
    // For points the scale starts negative, so left lies above right and bottom above top. glOrtho
    // accepts this and mirrors x and y.
    if (s.ortho)
        m_f->glOrtho(box.left, box.right, box.bottom, box.top, box.nearZ, box.farZ);
    else   // the surface keeps its own depth order: scaled, not turned round by an Ortho
        m_f->glScalef(1.f / box.right, 1.f / box.top, 1.f / box.farZ);
    // The turn is multiplied onto the projection, so a vertex is rotated about z, then about x,
    // then scaled into the box. FitPictureBox repeats this order in its own arithmetic; change
    // both together.
    m_f->glRotatef(s.elevation, 1.f, 0.f, 0.f);
    m_f->glRotatef(s.azimuth, 0.f, 0.f, 1.f);
    m_f->glMatrixMode(GL_MODELVIEW);
    m_f->glLoadIdentity();
    m_f->glPolygonMode(GL_FRONT_AND_BACK, s.filled ? GL_FILL : GL_LINE);
    m_f->glLineWidth(1.f);
    GlSink sink(m_f);
    picture.Replay(sink);
    m_f->glFinish();
}
