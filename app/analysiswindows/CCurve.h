// The plot window: a child window of its owning dialog (Curve, P(R2,tlag) or Two Component)
// that is at the same time the curve's data record. It draws into a back-buffer image that
// its paint event copies to the screen, shows a value read-out while the left button is
// held, zooms on a dragged rectangle (Curve dialog only) and prints one page.
#pragma once

#include "analysis/CurveData.h"
#include "app/analysiswindows/CurveDraw.h"
#include "analysis/CurveDrawReadout.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

class CDialVelocity;
class CDialPi;
class CDialPr;
class QPrinter;
class QRubberBand;

class CCurve : public QWidget, public analysis::CurveData
{
    Q_OBJECT
public:
    CCurve(CDialVelocity* curveDlg, CDialPi* piDlg, CDialPr* prDlg, int nPoints);
    ~CCurve() override;

    // Makes the window a child of parent with the given geometry; asserts a non-zero id and
    // a parent.
    bool Create(const char* windowName, const QRect& rect, QWidget* parent, int id);

    // Draws the curve into the window (back buffer, then the screen), or into a printer's
    // context when dc is one (printer set).
    void Draw(DeviceContext* dc = nullptr, bool printer = false);
    void Redraw();
    // Moves the window right of the parent's control column and fills it white with the grid.
    void DrawFrame(DeviceContext& dc);
    // Width of the owning dialog's control column, left of the plot: 180 pixels of the
    // templates' dialog font, so that the Curve dialog's analysis list shows its longest
    // entry whole.
    static int ControlColumnWidth();
    void DrawAxes(DeviceContext& dc);

    // Printing: the print dialog, then one page.
    void Print();
    void PrintCurve();
    // One page on printer without a dialog; false when the page could not be drawn.
    bool PrintTo(QPrinter& printer);
    virtual void OnBeginPrinting(DeviceContext&) {}
    virtual void OnEndPrinting(DeviceContext&) {}
    virtual void OnPrint(DeviceContext& dc);

    // Read-out at a window point (while dragging).
    void ShowValueAt(int x, int y);
    void BuildHistogram() { BuildCurveHistogram(*this); }

    // Context commands (no menu shows them).
    void OnFit10();
    void OnFit100();
    void OnFitD2to4();
    void OnDeletePoint();
    void SelectSegmentAt();

    analysis::CurveClient Client() const { return {width(), height()}; }
    const QImage& BackBuffer() const { return m_image; }

    QWidget* m_pParent = nullptr;
    CDialVelocity* m_pOwnerCurveDlg = nullptr;
    CDialPi* m_pOwnerPiDlg = nullptr;
    CDialPr* m_pOwnerPrDlg = nullptr;
    QRect m_rcZoom;
    QPoint m_ptCursor{-1, -1}, m_ptCursorPrev{-1, -1};
    QPoint m_ptRightClick;

    // Set by the dialogs that are not built here: the Two Component dialog's painter (its
    // lag curves) and its deleted-point refit, the P(R2,tlag) and Two Component hooks.
    std::function<void()> m_fnPaintOwner;
    std::function<void(int)> m_fnDeletePoint;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PlaceBesideControls();
    CurveDrawOptions Options(bool printer);
    void RefitWithFraction(float fraction, int mode);
    void EnsureImage();

    QImage m_image;
    int m_nId = 0;
    bool m_bTracking = false;     // a rubber band follows the mouse
    QPoint m_ptPress;
    QRubberBand* m_pBand = nullptr;
    int m_nReadoutX = -1;         // x of the read-out line on screen, -1 for none
};
