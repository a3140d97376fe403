/*
 * Shows a curve as a widget that keeps its picture in an off-screen image, which painting copies
 * to the screen. Drawing without a device rebuilds that image, while drawing with one, as printing
 * does, goes straight to the device and leaves the image alone. A left press starts a value
 * readout drawn into the image; when a velocity dialog owns the curve, dragging also spans a
 * rectangle that becomes the new zoom on release. A right press only stores its position, which
 * the delete and segment commands use later. The curve data and axis limits come from the
 * CurveData base, and the owning dialogs supply options, refits and callbacks.
 */
#include "app/analysiswindows/CCurve.h"

#include "app/analysiswindows/CDialVelocity.h"
#include "analysis/MotionClassifier.h"
#include "platform/Dialog.h"
#include "platform/PrintService.h"
#include "platform/Services.h"
#include "tracking/TrackingContext.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QRubberBand>

#include <cassert>

// The widget starts without a parent; Create attaches it. Which owner pointer is set decides the
// behaviour: the velocity dialog enables zooming and refits, the CDialPr owner takes over
// repainting after a resize and point deletion.
CCurve::CCurve(CDialVelocity* curveDlg, CDialPi* piDlg, CDialPr* prDlg, int nPoints)
    : QWidget(nullptr), analysis::CurveData(nPoints), m_pOwnerCurveDlg(curveDlg), m_pOwnerPiDlg(piDlg),
      m_pOwnerPrDlg(prDlg)
{
    // Qt need not erase the background first, since paintEvent covers the widget with the image.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CCurve::~CCurve() = default;

bool CCurve::Create(const char* windowName, const QRect& rect, QWidget* parent, int id)
{
    assert(id != 0);
    assert(parent != nullptr);
    // Repeats the asserted conditions for builds in which assert is compiled out.
    if (!parent || id == 0)
        return false;
    m_pParent = parent;
    m_nId = id;
    setParent(parent);
    setWindowTitle(QString::fromUtf8(windowName ? windowName : ""));
    setGeometry(rect);
    // Needed after setParent, which hides a widget when its parent changes.
    show();
    return true;
}

void CCurve::EnsureImage()
{
    // At least 1 x 1, because a QImage with a zero side is null and cannot be painted on. A change
    // of size discards the old picture, so the caller has to draw again.
    const QSize size(std::max(1, width()), std::max(1, height()));
    if (m_image.size() != size) {
        m_image = QImage(size, QImage::Format_RGB32);
        m_image.fill(Qt::white);
    }
}

CurveDrawOptions CCurve::Options(bool printer)
{
    CurveDrawOptions o;
    o.clientWidth = width();
    o.clientHeight = height();
    o.printer = printer;
    // Called after the defaults are set, so whatever the dialog fills in takes precedence.
    if (m_pOwnerCurveDlg)
        m_pOwnerCurveDlg->FillDrawOptions(o);
    return o;
}

int CCurve::ControlColumnWidth() { return Dialog::FontPixelsToPixelsX(180); }

// Needs m_pParent; the callers check it first.
void CCurve::PlaceBesideControls()
{
    const int left = ControlColumnWidth();
    setGeometry(left, 0, std::max(1, m_pParent->width() - left), std::max(1, m_pParent->height()));
}

void CCurve::DrawFrame(DeviceContext& dc)
{
    if (m_pParent) {
        PlaceBesideControls();
        raise();
    }
    // Uses the size the widget has after being placed, and paints on the given device rather than
    // into m_image.
    dc.FillSolidRect(0, 0, width(), height(), RGB(255, 255, 255));
    DrawAxes(dc);
}

void CCurve::DrawAxes(DeviceContext& dc) { DrawCurveAxes(*this, dc, Options(false)); }

void CCurve::Draw(DeviceContext* dc, bool printer)
{
    if (dc) {
        CurveDrawOptions o = Options(printer);
        // The page replaces the widget as the drawing area, so the curve scales to the paper.
        if (printer) {
            o.clientWidth = dc->Width();
            o.clientHeight = dc->Height();
        }
        DrawCurve(*this, *dc, o);
        return;
    }
    // Placement can resize the widget, so it precedes EnsureImage, which takes its size from the
    // widget.
    if (m_pParent) {
        PlaceBesideControls();
        raise();
    }
    EnsureImage();
    // The redrawn image holds no readout line. Keeping the old position would make the next
    // ShowValueAt draw that line instead of removing it.
    m_nReadoutX = -1;
    if (!m_bKeepFitFraction) {
        DeviceContext image(&m_image);
        DrawCurve(*this, image, Options(false));
    }
    update();
}

void CCurve::Redraw()
{
    m_bCursorShown = 0;
    Draw();
}

void CCurve::paintEvent(QPaintEvent*)
{
    m_bCursorShown = 0;
    // An unchanged size needs only the copy below. After a resize the image is blank and is
    // redrawn first, by the owner's callback if there is a CDialPr owner.
    if (m_image.size() != size()) {
        if (m_pOwnerPrDlg) {
            EnsureImage();
            if (m_fnPaintOwner)
                m_fnPaintOwner();
        } else {
            EnsureImage();
            DeviceContext image(&m_image);
            if (!m_bKeepFitFraction)
                DrawCurve(*this, image, Options(false));
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

void CCurve::ShowValueAt(int x, int y)
{
    // Works only between a left press and its release.
    if (!m_bDragging)
        return;
    EnsureImage();
    const analysis::CurveClient cl = Client();
    const int Wp = cl.width - 2 * m_nMarginX - 6, Hp = cl.height - 2 * m_nMarginY - 30;
    float dx = 0.f, dy = 0.f;
    analysis::PixelToDataX(*this, cl, x, &dx);
    analysis::PixelToDataYLinear(*this, cl, y, &dy);
    DeviceContext dc(&m_image);
    // In this mode a black pen inverts what lies beneath: white turns black, and a second pass
    // turns it white again. The old line can thus be removed without redrawing the curve.
    dc.SetROP2(R2_NOTXORPEN);
    dc.SelectPen(DcPen{PS_SOLID, 1, RGB(0, 0, 0)});
    const bool trajectory = m_nAnalysisType == analysis::kCurveTrajectory;
    if (!trajectory) {
        if (m_nReadoutX >= 0) { // a line drawn twice disappears
            dc.MoveTo(m_nReadoutX, m_nMarginY);
            dc.LineTo(m_nReadoutX, Hp + m_nMarginY);
        }
        dc.MoveTo(x, m_nMarginY);
        dc.LineTo(x, Hp + m_nMarginY);
        m_nReadoutX = x;
    }
    m_ptCursor = QPoint(x, y);
    m_bCursorShown = 1;
    if (m_nPoints >= 0 && !m_bHistogram) {
        // Wipes the previous readout text from the strip above the plot, since the new text is
        // drawn with a transparent background.
        dc.FillSolidRect(m_nMarginX, 0, Wp, m_nMarginY - 10, RGB(255, 255, 255));
        const int n = analysis::NearestCurvePoint(*this, dx, dy);
        if (n >= 0) {
            // Equal limits would divide by zero in the mapping below.
            if (trajectory && m_fXMax != m_fXMin && m_fYMax != m_fYMin) {
                const int W = cl.width - 6, H = cl.height - 30;
                // Linear mapping into the plot area: with margin 40, W = 500 and limits 0 to 10, x
                // = 5 gives 40 + 0.5 x 420 = 250. In the next line the smallest y lies at the top
                // margin.
                const int cx = SaturatedInt(m_nMarginX + (double(m_pX[n]) - m_fXMin) / (double(m_fXMax) - m_fXMin) * (W - 2 * m_nMarginX));
                const int cy = SaturatedInt(m_nMarginY + (double(m_pY[n]) - m_fYMin) / (double(m_fYMax) - m_fYMin) * (H - 2 * m_nMarginY));
                dc.SelectBrush(DcBrush{true, 0});
                dc.Ellipse(cx - 4, cy - 4, cx + 4, cy + 4);
            }
            const std::string text = analysis::CurveReadoutText(*this, n);
            if (!text.empty()) {
                dc.SetROP2(R2_COPYPEN);
                dc.SetBkMode(TRANSPARENT);
                dc.SetTextColor(RGB(0, 0, 0));
                DcRect band{m_nMarginX, 0, Wp + m_nMarginX, m_nMarginY - 10};
                dc.DrawText(text, band, DT_VCENTER | DT_SINGLELINE);
            }
        }
    }
    update();
}

void CCurve::mousePressEvent(QMouseEvent* event)
{
    const QPoint pt = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        m_ptRightClick = pt;
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_bDragging = 1;
    // Redraws before the readout so that ShowValueAt starts on a clean picture; m_bDragging is
    // already set because it returns at once without it.
    Redraw();
    ShowValueAt(pt.x(), pt.y());
    if (m_pOwnerCurveDlg) {
        m_bTracking = true;
        m_ptPress = pt;
        // Created on the first press and reused; as a child of this widget it is deleted by Qt.
        if (!m_pBand)
            m_pBand = new QRubberBand(QRubberBand::Rectangle, this);
        m_pBand->setGeometry(QRect(pt, QSize()));
        m_pBand->show();
    }
}

void CCurve::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pt = event->position().toPoint();
    // While the rectangle is being dragged the readout stays at the press point; without a
    // velocity dialog it follows the mouse.
    if (m_bTracking && m_pBand)
        m_pBand->setGeometry(QRect(m_ptPress, pt).normalized());
    else
        ShowValueAt(pt.x(), pt.y());
}

void CCurve::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_bTracking) {
        m_bTracking = false;
        if (m_pBand)
            m_pBand->hide();
        const QPoint pt = event->position().toPoint();
        // Sorts the corners so that any drag direction works: press (200, 150) and release (120,
        // 180) give left 120, top 150, right 200, bottom 180.
        m_rcZoom = QRect(QPoint(std::min(pt.x(), m_ptPress.x()), std::min(pt.y(), m_ptPress.y())),
                         QPoint(std::max(pt.x(), m_ptPress.x()), std::max(pt.y(), m_ptPress.y())));
        if (analysis::ZoomFromRect(*this, Client(), m_rcZoom.left(), m_rcZoom.top(), m_rcZoom.right(),
                                   m_rcZoom.bottom()))
            Draw();
    }
    m_bDragging = 0;
    // Removes the readout line and text, whether or not a zoom took place.
    Redraw();
}

void CCurve::OnPrint(DeviceContext& dc) { Draw(&dc, true); }

bool CCurve::PrintTo(QPrinter& printer)
{
    std::string title = LoadResString(IDS_APP_TITLE);
    if (title.empty())
        title = LoadResString(IDR_MAINFRAME);
    printer.setDocName(QString::fromStdString(title));
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRect page = painter.viewport();
    // The inner block destroys the device context before the painter it draws with is ended.
    bool ok = false;
    {
        DeviceContext dc(&painter, page.width(), page.height());
        OnBeginPrinting(dc);
        OnPrint(dc);
        ok = painter.isActive();
        OnEndPrinting(dc);
    }
    // end() stands first so that it runs even when ok is false.
    return painter.end() && ok;
}

void CCurve::PrintCurve()
{
    QPrinter& printer = PrintService::Printer();   // as File Print Setup left it
    // A cancelled dialog is not an error, so no message appears.
    if (!PrintService::RunDialog(printer, this))
        return;
    if (!PrintTo(printer))
        MsgBox::Show("The page could not be printed.", MB_OK | MB_ICONWARNING);
}

void CCurve::Print() { PrintCurve(); }

void CCurve::RefitWithFraction(float fraction, int mode)
{
    if (!m_pOwnerCurveDlg)
        return;
    // The fraction applies to this one refit; the stored value is put back afterwards.
    const float saved = m_fFitFraction;
    m_fFitFraction = fraction;
    m_pOwnerCurveDlg->RefitSegment(mode);
    m_fFitFraction = saved;
}

void CCurve::OnFit10() { RefitWithFraction(0.1f, 10); }

void CCurve::OnFit100() { RefitWithFraction(1.0f, 100); }

void CCurve::OnFitD2to4()
{
    // Passes mode 0 and leaves the current fit fraction in place.
    if (m_pOwnerCurveDlg)
        m_pOwnerCurveDlg->RefitSegment(0);
}

void CCurve::OnDeletePoint()
{
    // Stays -1 for histograms and trajectories, and the callback still receives it. Otherwise the
    // point is chosen by horizontal distance from the last right click alone.
    int n = -1;
    if (!m_bHistogram && m_nAnalysisType != analysis::kCurveTrajectory)
        n = analysis::NearestInX(*this, analysis::PixelToDataXUnclamped(*this, Client(), m_ptRightClick.x()),
                                 m_nPoints);
    if (m_pOwnerPrDlg && m_fnDeletePoint)
        m_fnDeletePoint(n);
}

void CCurve::SelectSegmentAt()
{
    // Works from the last right click, so that position must have been stored before this is
    // called.
    analysis::SelectCurveSegment(*this, analysis::PixelToDataXUnclamped(*this, Client(), m_ptRightClick.x()),
                       analysis::MotionWindowLength);
}
