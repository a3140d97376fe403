// Device context over QPainter: state, shapes, text and pixels.
#include "platform/DeviceContextImpl.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

pl::Dc::Dc(QPainter* painter, int width, int height, const DcRect* clip)
    : d(new Impl)
{
    d->width = width;
    d->height = height;
    // Without a painter the context keeps its size but is invalid, and its drawing calls have no
    // effect.
    if (painter)
        d->Begin(painter, clip);
}

pl::Dc::Dc(QImage* image) : d(new Impl)
{
    if (!image || image->isNull())
        return;
    // Having an image set is what makes GetPixel work and fixes the resolution at 96.
    d->image = image;
    d->width = image->width();
    d->height = image->height();
    d->ownPainter.reset(new QPainter(image));
    d->Begin(d->ownPainter.get(), nullptr);
}

pl::Dc::Dc(int width, int height) : d(new Impl)
{
    if (width <= 0 || height <= 0)
        return;
    d->ownImage.reset(new QImage(width, height, QImage::Format_RGB32));
    if (d->ownImage->isNull())
        return;
    // A new QImage has undefined contents, so it is filled before anything can draw on it or read
    // from it.
    d->ownImage->fill(Qt::white);
    d->image = d->ownImage.get();
    d->width = width;
    d->height = height;
    d->ownPainter.reset(new QPainter(d->image));
    d->Begin(d->ownPainter.get(), nullptr);
}

pl::Dc::~Dc()
{
    // The state is restored while the painter is still active, so this comes before end(). A
    // caller's painter gets its state back but is not ended.
    if (d->painter)
        d->painter->restore();
    if (d->ownPainter)
        d->ownPainter->end();
}

bool pl::Dc::IsValid() const { return d->painter != nullptr; }
int pl::Dc::Width() const { return d->width; }
int pl::Dc::Height() const { return d->height; }
QPainter* pl::Dc::Painter() { return d->painter; }
QImage* pl::Dc::Image() { return d->image; }

int pl::Dc::LogPixelsX() const
{
    return d->painter && d->painter->device() && !d->image ? d->painter->device()->logicalDpiX() : 96;
}

int pl::Dc::LogPixelsY() const
{
    return d->painter && d->painter->device() && !d->image ? d->painter->device()->logicalDpiY() : 96;
}

void pl::Dc::SetViewportOrg(int x, int y)
{
    if (!d->painter)
        return;
    d->origin = DcPoint{x, y};
    // Reset first, because translate adds to the current transform and repeated calls would pile
    // up. With origin (0, -100), logical y 130 is drawn at device y 30. The clip is kept in device
    // pixels, so it stays put and is applied again under the new transform.
    d->painter->resetTransform();
    d->painter->translate(x, y);
    d->ApplyClip();
}

DcPoint pl::Dc::GetViewportOrg() const { return d->origin; }

DcPen pl::Dc::SelectPen(const DcPen& pen)
{
    DcPen old = d->pen;
    // Just stored: the painter is not touched until a shape is drawn and calls ShapeState. The
    // same holds for brush and mix mode, so they can be changed before each shape without drawing
    // anything.
    d->pen = pen;
    return old;
}

DcBrush pl::Dc::SelectBrush(const DcBrush& brush)
{
    DcBrush old = d->brush;
    d->brush = brush;
    return old;
}

DcFont pl::Dc::SelectFont(const DcFont& font)
{
    DcFont old = d->font;
    d->font = font;
    return old;
}

const DcPen& pl::Dc::GetPen() const { return d->pen; }
const DcBrush& pl::Dc::GetBrush() const { return d->brush; }

int pl::Dc::SetROP2(int mode)
{
    int old = d->rop2;
    d->rop2 = mode;
    return old;
}

int pl::Dc::GetROP2() const { return d->rop2; }

COLORREF pl::Dc::SetTextColor(COLORREF c)
{
    COLORREF old = d->textColor;
    d->textColor = c;
    return old;
}

COLORREF pl::Dc::SetBkColor(COLORREF c)
{
    COLORREF old = d->bkColor;
    d->bkColor = c;
    return old;
}

COLORREF pl::Dc::GetBkColor() const { return d->bkColor; }

int pl::Dc::SetBkMode(int mode)
{
    int old = d->bkMode;
    d->bkMode = mode;
    return old;
}

DcRect pl::Dc::GetClipBox() const
{
    // Moves the device clip back into logical coordinates. QRect's right() and bottom() name the
    // last pixel inside, hence the + 1 for the excluded edges: device rows 0 to 99 with origin y
    // -100 give top 100 and bottom 200. An empty clip gives an all-zero rectangle.
    QRect c = d->clip.translated(-d->origin.x, -d->origin.y);
    if (c.isEmpty())
        return DcRect{};
    return DcRect{c.left(), c.top(), c.right() + 1, c.bottom() + 1};
}

void pl::Dc::IntersectClipRect(const DcRect& r)
{
    if (!d->painter)
        return;
    // Can only shrink the clip; SelectClipRect is the way to widen it again.
    d->clip &= QRect(r.left + d->origin.x, r.top + d->origin.y, r.Width(), r.Height());
    d->ApplyClip();
}

void pl::Dc::SelectClipRect(const DcRect* r)
{
    if (!d->painter)
        return;
    // Starts over from the device bounds, dropping earlier clipping, so the new rectangle may be
    // larger than the current clip.
    d->clip = d->deviceBounds;
    if (r)
        d->clip &= QRect(r->left + d->origin.x, r->top + d->origin.y, r->Width(), r->Height());
    d->ApplyClip();
}

bool pl::Dc::RectVisible(const DcRect& r) const
{
    QRect q(r.left + d->origin.x, r.top + d->origin.y, r.Width(), r.Height());
    return q.intersects(d->clip);
}

void pl::Dc::MoveTo(int x, int y) { d->pos = DcPoint{x, y}; }

void pl::Dc::LineTo(int x, int y)
{
    // With no painter or a null pen nothing is drawn, but the current position still moves at the
    // end.
    if (d->painter && d->pen.style != PS_NULL) {
        d->ShapeState();
        d->painter->setBrush(Qt::NoBrush);
        DcPoint a = d->pos;
        if (a.x != x || a.y != y) {
            // One-pixel lines leave out their end point, so that a chain of segments
            // touches every pixel once (this matters for the inverting mix modes).
            if (d->pen.width <= 1) {
                const double dx = double(x) - a.x, dy = double(y) - a.y;
                // The longer axis sets the number of steps, so each step advances one pixel along
                // it and leaves no gaps. From (0, 0) to (4, 2), n is 4 and the points are (0, 0),
                // (1, 1), (2, 1) and (3, 2); the end point is left out because hi starts at n.
                const double n = std::max(std::fabs(dx), std::fabs(dy));
                // Only the steps that can land inside the clip area (with a pixel to spare)
                // are walked: a line to a far-off point costs what its visible part costs.
                const QRect c = d->clip.translated(-d->origin.x, -d->origin.y);
                double lo = 0, hi = n;
                // Narrows the steps lo to hi to those whose coordinate on one axis lies between
                // minV and maxV. It runs once per axis, and both must agree for a step to remain.
                auto within = [&](double start, double delta, double minV, double maxV) {
                    if (delta == 0) {
                        // The coordinate does not change along the line, so it is inside for every
                        // step or for none; hi = -1 leaves the loop empty and avoids a division by
                        // zero below.
                        if (start < minV || start > maxV)
                            hi = -1;
                        return;
                    }
                    // Solves for the steps at which the line crosses the two limits. For x from 0
                    // to 1000 and clip columns 100 to 199, the limits are 98 and 201, giving lo =
                    // 97 and hi = 203. A line running backwards yields them in reverse, hence the
                    // swap.
                    double t1 = (minV - start) * n / delta, t2 = (maxV - start) * n / delta;
                    if (t1 > t2)
                        std::swap(t1, t2);
                    lo = std::max(lo, std::floor(t1) - 1);
                    hi = std::min(hi, std::ceil(t2) + 2);
                };
                within(a.x, dx, c.left() - 2.0, c.right() + 2.0);
                within(a.y, dy, c.top() - 2.0, c.bottom() + 2.0);
                QPolygon pts;
                for (double i = lo; i < hi; ++i)
                    pts << QPoint(int(a.x + std::llround(dx * i / n)), int(a.y + std::llround(dy * i / n)));
                d->painter->drawPoints(pts);
            } else {
                d->painter->drawLine(a.x, a.y, x, y);
            }
        }
        d->Restore();
    }
    d->pos = DcPoint{x, y};
}

DcPoint pl::Dc::GetCurrentPosition() const { return d->pos; }

void pl::Dc::Polyline(const DcPoint* points, int count)
{
    if (!points || count < 2)
        return;
    // Drawing goes through LineTo, which moves the current position, so it is put back afterwards.
    // One-pixel joints are drawn once and the last point is left out.
    DcPoint saved = d->pos;
    MoveTo(points[0].x, points[0].y);
    for (int i = 1; i < count; ++i)
        LineTo(points[i].x, points[i].y);
    d->pos = saved;
}

void pl::Dc::Polygon(const DcPoint* points, int count)
{
    if (!d->painter || !points || count < 2)
        return;
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(points[i].x, points[i].y);
    d->ShapeState();
    // Qt joins the last point to the first, so callers need not repeat the starting point.
    d->painter->drawPolygon(poly);
    d->Restore();
}

void pl::Dc::Rectangle(int left, int top, int right, int bottom)
{
    if (!d->painter || right <= left || bottom <= top)
        return;
    d->ShapeState();
    // Qt's outline reaches one pixel beyond the given size, so with a pen the size is reduced by
    // one: 10 to 20 becomes width 9 and covers pixels 10 to 19. Without an outline the fill needs
    // the full width of 10 to cover the same pixels.
    if (d->pen.style == PS_NULL)
        d->painter->drawRect(QRect(left, top, right - left, bottom - top));
    else
        d->painter->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
    d->Restore();
}

void pl::Dc::Ellipse(int left, int top, int right, int bottom)
{
    if (!d->painter || right <= left || bottom <= top)
        return;
    d->ShapeState();
    d->painter->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
    d->Restore();
}

void pl::Dc::Arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    if (!d->painter || right <= left || bottom <= top)
        return;
    double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    // Angles counter-clockwise from the positive x axis, y upwards.
    double a1 = std::atan2(cy - y1, x1 - cx) * 180.0 / M_PI;
    // y is subtracted from the centre, not the other way round, because device y grows downwards.
    double a2 = std::atan2(cy - y2, x2 - cx) * 180.0 / M_PI;
    double span = a2 - a1;
    // Keeps the sweep counter-clockwise. In a box from 0 to 100, a start at (50, 0) is 90 degrees
    // and an end at (100, 50) is 0, so the span of -90 becomes 270. Equal rays give the whole
    // ellipse.
    if (span <= 0)
        span += 360.0;
    d->ShapeState();
    d->painter->setBrush(Qt::NoBrush);
    // Qt takes angles in sixteenths of a degree: 90 becomes 1440 and 270 becomes 4320.
    d->painter->drawArc(QRect(left, top, right - left - 1, bottom - top - 1), int(std::lround(a1 * 16)),
                        int(std::lround(span * 16)));
    d->Restore();
}

void pl::Dc::FillSolidRect(int x, int y, int cx, int cy, COLORREF c)
{
    if (!d->painter || cx <= 0 || cy <= 0)
        return;
    d->painter->fillRect(QRect(x, y, cx, cy), Impl::Colour(c));
}

void pl::Dc::FillRect(const DcRect& r, const DcBrush& brush)
{
    if (!brush.hollow)
        FillSolidRect(r.left, r.top, r.Width(), r.Height(), brush.color);
}

void pl::Dc::FrameRect(const DcRect& r, COLORREF c)
{
    if (!d->painter || r.IsEmpty())
        return;
    // Width 0 is Qt's cosmetic pen, one pixel wide under any transform. The selected pen and brush
    // play no part here.
    d->painter->setPen(QPen(Impl::Colour(c), 0));
    d->painter->setBrush(Qt::NoBrush);
    d->painter->drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
}

void pl::Dc::TextOut(int x, int y, const std::string& text)
{
    if (!d->painter)
        return;
    QString s = QString::fromStdString(text);
    QFont f = d->QtFont();
    const QFontMetrics fm = d->Metrics(f);
    QRect box(x, y, fm.horizontalAdvance(s), fm.height());
    // The background is filled before the text so that it lies behind it; its box has the same
    // size that GetTextExtent reports.
    if (d->bkMode == OPAQUE)
        d->painter->fillRect(box, Impl::Colour(d->bkColor));
    d->painter->setFont(f);
    d->painter->setPen(Impl::Colour(d->textColor));
    // Qt places text by its baseline, while y is the top of the line, so the ascent is added.
    d->painter->drawText(x, y + fm.ascent(), s);
}

DcSize pl::Dc::GetTextExtent(const std::string& text) const
{
    const QFontMetrics fm = d->Metrics(d->QtFont());
    return DcSize{fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
}

int pl::Dc::DrawText(const std::string& text, DcRect& rect, unsigned flags)
{
    QString s = QString::fromStdString(text);
    QFont f = d->QtFont();
    const QFontMetrics fm = d->Metrics(f);
    // DT_CENTER wins over DT_RIGHT when both are set. The vertical flags count for single-line
    // text alone; other text starts at the top.
    int align = (flags & DT_CENTER) ? Qt::AlignHCenter : (flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (flags & DT_SINGLELINE)
        align |= (flags & DT_VCENTER) ? Qt::AlignVCenter : (flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    else
        align |= Qt::AlignTop;
    // Handled before the painter check, so measuring does not need a painter. Left and top stay as
    // given, and just the size of the measured box is used, so its alignment inside the huge
    // rectangle does not matter.
    if (flags & DT_CALCRECT) {
        QRect b = fm.boundingRect(QRect(rect.left, rect.top, 100000, 100000),
                                  align | ((flags & DT_SINGLELINE) ? Qt::TextSingleLine : 0), s);
        rect.right = rect.left + b.width();
        rect.bottom = rect.top + b.height();
        return b.height();
    }
    if (!d->painter)
        return 0;
    QRect r(rect.left, rect.top, rect.Width(), rect.Height());
    const int layout = align | ((flags & DT_SINGLELINE) ? Qt::TextSingleLine : Qt::TextWordWrap);
    d->painter->setFont(f);
    if (d->bkMode == OPAQUE) {
        // An opaque background fills behind the text as laid out, not the whole rectangle.
        QRect behind = fm.boundingRect(r, layout, s);
        // Without DT_NOCLIP the background stays inside the rectangle even when the text is
        // larger.
        if (!(flags & DT_NOCLIP))
            behind &= r;
        if (!behind.isEmpty())
            d->painter->fillRect(behind, Impl::Colour(d->bkColor));
    }
    d->painter->setPen(Impl::Colour(d->textColor));
    QRect used;
    d->painter->drawText(r, layout, s, &used);
    return used.height();
}

COLORREF pl::Dc::SetPixel(int x, int y, COLORREF c)
{
    if (!d->painter)
        return CLR_INVALID;
    // The clip is in device pixels, so the test uses the shifted point, while the fill below takes
    // logical coordinates and leaves the shift to the painter.
    QPoint dev(x + d->origin.x, y + d->origin.y);
    if (!d->clip.contains(dev))
        return CLR_INVALID;
    // Source mode overwrites the pixel, whatever mix mode is selected for the pen.
    d->painter->setCompositionMode(QPainter::CompositionMode_Source);
    d->painter->fillRect(QRect(x, y, 1, 1), Impl::Colour(c));
    d->Restore();
    return c;
}

COLORREF pl::Dc::GetPixel(int x, int y) const
{
    if (!d->image)
        return CLR_INVALID;
    QPoint dev(x + d->origin.x, y + d->origin.y);
    // Tested against the image and not the clip, so pixels outside the clip can still be read.
    if (!d->image->rect().contains(dev))
        return CLR_INVALID;
    QRgb p = d->image->pixel(dev);
    // Rebuilt channel by channel because QRgb keeps red in the high byte and COLORREF in the low
    // one: pure red is 0xFFFF0000 in Qt and becomes 0x000000FF.
    return RGB(qRed(p), qGreen(p), qBlue(p));
}
