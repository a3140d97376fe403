// Private state of the device context, shared by its two source files.
#pragma once

#include "platform/DeviceContext.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <memory>

// State behind one context. Clip and bounds are kept in device pixels, whereas drawing calls use
// logical coordinates shifted by origin. Pen, brush and font are stored as plain values and turned
// into Qt objects when an operation asks for them.
struct pl::Dc::Impl
{
    // Points to ownPainter in a layer, otherwise to the painter handed to Begin. The transfer
    // functions refuse to draw while it is null.
    QPainter* painter = nullptr;
    std::unique_ptr<QPainter> ownPainter;
    std::unique_ptr<QImage> ownImage;
    // The pixels a transfer can read from; a context without an image can be drawn to but cannot
    // be a source.
    QImage* image = nullptr;
    int width = 0, height = 0;
    DcPoint origin;                 // device position of logical (0, 0)
    QRect deviceBounds;             // the repaint area, device pixels
    QRect clip;                     // current clip, device pixels
    DcPen pen;
    DcBrush brush;
    DcFont font;
    int rop2 = R2_COPYPEN;
    COLORREF textColor = 0;
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    DcPoint pos;

    // Needs a valid painter and the final width and height. The bounds are the device area cut
    // down to c when given: width 200 with c from 150 to 250 leaves 150 to 200. The painter's
    // state is saved here and stays saved on return.
    void Begin(QPainter* p, const DcRect* c)
    {
        painter = p;
        deviceBounds = QRect(0, 0, width, height);
        if (c)
            deviceBounds &= QRect(c->left, c->top, c->right - c->left, c->bottom - c->top);
        clip = deviceBounds;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        ApplyClip();
    }

    void ApplyClip()
    {
        // The painter takes its clip in logical coordinates: with origin (10, 5), a device clip
        // starting at (30, 20) is set at (20, 15).
        painter->setClipRect(clip.translated(-origin.x, -origin.y), Qt::ReplaceClip);
    }

    static QColor Colour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

    // R2_BLACK and R2_WHITE fall under the default because QtPen expresses them through the pen's
    // colour.
    QPainter::CompositionMode PenMode() const
    {
        switch (rop2) {
        case R2_NOT: return QPainter::RasterOp_NotDestination;
        case R2_XORPEN: return QPainter::RasterOp_SourceXorDestination;
        case R2_NOTXORPEN: return QPainter::RasterOp_NotSourceXorDestination;
        default: return QPainter::CompositionMode_SourceOver;
        }
    }

    QPen QtPen() const
    {
        if (pen.style == PS_NULL)
            return QPen(Qt::NoPen);
        QColor c = rop2 == R2_BLACK ? QColor(Qt::black) : rop2 == R2_WHITE ? QColor(Qt::white) : Colour(pen.color);
        QPen p(c);
        // Width 0 is Qt's cosmetic pen, one pixel wide under any scaling.
        p.setWidth(pen.width <= 1 ? 0 : pen.width);
        p.setCapStyle(Qt::FlatCap);
        p.setJoinStyle(Qt::MiterJoin);
        switch (pen.style) {
        case PS_DASH: p.setStyle(Qt::DashLine); break;
        case PS_DOT: p.setStyle(Qt::DotLine); break;
        case PS_DASHDOT: p.setStyle(Qt::DashDotLine); break;
        case PS_DASHDOTDOT: p.setStyle(Qt::DashDotDotLine); break;
        default: break;
        }
        return p;
    }

    QBrush QtBrush() const
    {
        if (brush.hollow)
            return QBrush(Qt::NoBrush);
        return QBrush(Colour(brush.color));
    }

    // Text is measured for the device it goes to: a font given in points takes more dots
    // on a printer than on the screen.
    QFontMetrics Metrics(const QFont& f) const
    {
        return painter && painter->device() ? QFontMetrics(f, painter->device()) : QFontMetrics(f);
    }

    QFont QtFont() const
    {
        QFont f = QApplication::font();
        if (!font.face.empty())
            f.setFamily(QString::fromStdString(font.face));
        // The sign of the height is dropped, so -12 and 12 both give 12 pixels; zero keeps the
        // application font's size.
        if (font.height != 0)
            f.setPixelSize(std::abs(font.height));
        f.setWeight(font.weight >= 600 ? QFont::Bold : QFont::Normal);
        f.setItalic(font.italic);
        f.setUnderline(font.underline);
        return f;
    }

    // Prepares the painter for a pen-and-brush operation.
    void ShapeState()
    {
        painter->setCompositionMode(PenMode());
        painter->setPen(QtPen());
        painter->setBrush(QtBrush());
    }

    void Restore() { painter->setCompositionMode(QPainter::CompositionMode_SourceOver); }
};
