// Device context over QPainter.
#include "platform/DeviceContext.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

struct pl::Dc::Impl
{
    QPainter* painter = nullptr;
    std::unique_ptr<QPainter> ownPainter;
    std::unique_ptr<QImage> ownImage;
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
        painter->setClipRect(clip.translated(-origin.x, -origin.y), Qt::ReplaceClip);
    }

    static QColor Colour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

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

    QFont QtFont() const
    {
        QFont f = QApplication::font();
        if (!font.face.empty())
            f.setFamily(QString::fromStdString(font.face));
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

namespace {

QPainter::CompositionMode BlitMode(uint32_t rop)
{
    switch (rop) {
    case SRCPAINT: return QPainter::RasterOp_SourceOrDestination;
    case SRCAND: return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT: return QPainter::RasterOp_SourceXorDestination;
    case NOTSRCCOPY: return QPainter::RasterOp_NotSource;
    default: return QPainter::CompositionMode_Source;
    }
}

int32_t ReadI32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t ReadU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Converts the rows present in bits into a top-down 32-bit image of the whole DIB; rows
// outside [startScan, startScan + numScans) stay transparent. Null image when refused.
QImage DibToImage(const void* bitmapInfo, const void* bits, int startScan, int numScans)
{
    if (!bitmapInfo || !bits)
        return QImage();
    const uint8_t* h = static_cast<const uint8_t*>(bitmapInfo);
    int32_t headerSize = ReadI32(h);
    int32_t w = ReadI32(h + 4);
    int32_t hh = ReadI32(h + 8);
    int bpp = ReadU16(h + 14);
    int32_t compression = ReadI32(h + 16);
    int32_t clrUsed = ReadI32(h + 32);
    bool topDown = hh < 0;
    int64_t height = std::llabs(int64_t(hh));
    if (headerSize < 40 || w <= 0 || height <= 0 || w > 65535 || height > 65535)
        return QImage();
    if (compression != 0 && !(compression == 3 && (bpp == 32 || bpp == 16)))
        return QImage();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return QImage();
    int colours = bpp <= 8 ? (clrUsed > 0 && clrUsed <= (1 << bpp) ? clrUsed : (1 << bpp)) : 0;
    const uint8_t* palette = h + headerSize;
    int64_t stride = ((int64_t(w) * bpp + 31) / 32) * 4;
    QImage img(w, int(height), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    const uint8_t* src = static_cast<const uint8_t*>(bits);
    int first = std::max(0, startScan);
    int last = std::min<int64_t>(height, int64_t(startScan) + numScans);
    for (int dibRow = first; dibRow < last; ++dibRow) {
        const uint8_t* row = src + int64_t(dibRow - startScan) * stride;
        int y = topDown ? dibRow : int(height - 1 - dibRow);
        QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int index = 0;
            switch (bpp) {
            case 1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF; break;
            case 8: index = row[x]; break;
            case 24: out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); continue;
            case 32: out[x] = qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]); continue;
            }
            if (index < colours) {
                const uint8_t* q = palette + 4 * index;
                out[x] = qRgb(q[2], q[1], q[0]);
            } else {
                out[x] = qRgb(0, 0, 0);
            }
        }
    }
    return img;
}

} // namespace

pl::Dc::Dc(QPainter* painter, int width, int height, const DcRect* clip)
    : d(new Impl)
{
    d->width = width;
    d->height = height;
    if (painter)
        d->Begin(painter, clip);
}

pl::Dc::Dc(QImage* image) : d(new Impl)
{
    if (!image || image->isNull())
        return;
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
    d->ownImage->fill(Qt::white);
    d->image = d->ownImage.get();
    d->width = width;
    d->height = height;
    d->ownPainter.reset(new QPainter(d->image));
    d->Begin(d->ownPainter.get(), nullptr);
}

pl::Dc::~Dc()
{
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

void pl::Dc::SetViewportOrg(int x, int y)
{
    if (!d->painter)
        return;
    d->origin = DcPoint{x, y};
    d->painter->resetTransform();
    d->painter->translate(x, y);
    d->ApplyClip();
}

DcPoint pl::Dc::GetViewportOrg() const { return d->origin; }

DcPen pl::Dc::SelectPen(const DcPen& pen)
{
    DcPen old = d->pen;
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
    QRect c = d->clip.translated(-d->origin.x, -d->origin.y);
    if (c.isEmpty())
        return DcRect{};
    return DcRect{c.left(), c.top(), c.right() + 1, c.bottom() + 1};
}

void pl::Dc::IntersectClipRect(const DcRect& r)
{
    if (!d->painter)
        return;
    d->clip &= QRect(r.left + d->origin.x, r.top + d->origin.y, r.Width(), r.Height());
    d->ApplyClip();
}

void pl::Dc::SelectClipRect(const DcRect* r)
{
    if (!d->painter)
        return;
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
    if (d->painter && d->pen.style != PS_NULL) {
        d->ShapeState();
        d->painter->setBrush(Qt::NoBrush);
        DcPoint a = d->pos;
        if (a.x != x || a.y != y) {
            // One-pixel lines leave out their end point, so that a chain of segments
            // touches every pixel once (this matters for the inverting mix modes).
            if (d->pen.width <= 1) {
                int dx = x - a.x, dy = y - a.y;
                int n = std::max(std::abs(dx), std::abs(dy));
                QPolygon pts;
                for (int i = 0; i < n; ++i)
                    pts << QPoint(a.x + int(std::lround(double(dx) * i / n)),
                                  a.y + int(std::lround(double(dy) * i / n)));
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
    d->painter->drawPolygon(poly);
    d->Restore();
}

void pl::Dc::Rectangle(int left, int top, int right, int bottom)
{
    if (!d->painter || right <= left || bottom <= top)
        return;
    d->ShapeState();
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
    double a2 = std::atan2(cy - y2, x2 - cx) * 180.0 / M_PI;
    double span = a2 - a1;
    if (span <= 0)
        span += 360.0;
    d->ShapeState();
    d->painter->setBrush(Qt::NoBrush);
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
    QFontMetrics fm(f);
    QRect box(x, y, fm.horizontalAdvance(s), fm.height());
    if (d->bkMode == OPAQUE)
        d->painter->fillRect(box, Impl::Colour(d->bkColor));
    d->painter->setFont(f);
    d->painter->setPen(Impl::Colour(d->textColor));
    d->painter->drawText(x, y + fm.ascent(), s);
}

DcSize pl::Dc::GetTextExtent(const std::string& text) const
{
    QFontMetrics fm(d->QtFont());
    return DcSize{fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
}

int pl::Dc::DrawText(const std::string& text, DcRect& rect, unsigned flags)
{
    QString s = QString::fromStdString(text);
    QFont f = d->QtFont();
    QFontMetrics fm(f);
    int align = (flags & DT_CENTER) ? Qt::AlignHCenter : (flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (flags & DT_SINGLELINE)
        align |= (flags & DT_VCENTER) ? Qt::AlignVCenter : (flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    else
        align |= Qt::AlignTop;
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
    d->painter->setFont(f);
    if (d->bkMode == OPAQUE)
        d->painter->fillRect(r, Impl::Colour(d->bkColor));
    d->painter->setPen(Impl::Colour(d->textColor));
    QRect used;
    d->painter->drawText(r, align | ((flags & DT_SINGLELINE) ? Qt::TextSingleLine : Qt::TextWordWrap), s, &used);
    return used.height();
}

COLORREF pl::Dc::SetPixel(int x, int y, COLORREF c)
{
    if (!d->painter)
        return CLR_INVALID;
    QPoint dev(x + d->origin.x, y + d->origin.y);
    if (!d->clip.contains(dev))
        return CLR_INVALID;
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
    if (!d->image->rect().contains(dev))
        return CLR_INVALID;
    QRgb p = d->image->pixel(dev);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

int pl::Dc::SetDIBitsToDevice(int x, int y, int w, int h, int srcX, int srcY, int startScan,
                                     int numScans, const void* bits, const void* bitmapInfo)
{
    if (!d->painter || w <= 0 || h <= 0)
        return 0;
    QImage img = DibToImage(bitmapInfo, bits, startScan, numScans);
    if (img.isNull())
        return 0;
    // srcY counts from the bottom of the bitmap.
    QRect src(srcX, img.height() - srcY - h, w, h);
    d->painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    d->painter->drawImage(QPoint(x, y), img, src);
    return numScans;
}

int pl::Dc::StretchDIBits(int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                                 const void* bits, const void* bitmapInfo, uint32_t rop)
{
    if (!d->painter || w == 0 || h == 0 || srcW <= 0 || srcH <= 0)
        return 0;
    QImage img = DibToImage(bitmapInfo, bits, 0, 0x7FFFFFFF);
    if (img.isNull())
        return 0;
    QImage part = img.copy(QRect(srcX, img.height() - srcY - srcH, srcW, srcH));
    if (w < 0 || h < 0)
        part = part.mirrored(w < 0, h < 0);
    QRect target(w < 0 ? x + w : x, h < 0 ? y + h : y, std::abs(w), std::abs(h));
    d->painter->setCompositionMode(BlitMode(rop));
    d->painter->drawImage(target, part.convertToFormat(QImage::Format_RGB32));
    d->Restore();
    return srcH;
}

bool pl::Dc::BitBlt(int x, int y, int w, int h, pl::Dc& src, int srcX, int srcY, uint32_t rop)
{
    return StretchBlt(x, y, w, h, src, srcX, srcY, w, h, rop);
}

bool pl::Dc::StretchBlt(int x, int y, int w, int h, pl::Dc& src, int srcX, int srcY, int srcW,
                               int srcH, uint32_t rop)
{
    if (!d->painter || w <= 0 || h <= 0)
        return false;
    if (rop == BLACKNESS || rop == WHITENESS || rop == DSTINVERT) {
        if (rop == DSTINVERT)
            d->painter->setCompositionMode(QPainter::RasterOp_NotDestination);
        d->painter->fillRect(QRect(x, y, w, h), rop == BLACKNESS ? Qt::black : Qt::white);
        d->Restore();
        return true;
    }
    if (!src.d->image || srcW <= 0 || srcH <= 0)
        return false;
    // Flush what the source painter has drawn so far: it paints straight into the image.
    QRect from(srcX + src.d->origin.x, srcY + src.d->origin.y, srcW, srcH);
    QImage part = src.d->image->copy(from).convertToFormat(QImage::Format_RGB32);
    d->painter->setCompositionMode(BlitMode(rop));
    d->painter->drawImage(QRect(x, y, w, h), part);
    d->Restore();
    return true;
}
