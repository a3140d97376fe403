/*
 * Plays a metafile into an image by turning its records into QPainter calls. PaintMetafile makes a
 * white image, lets the matching record loop drive a MetafileCanvas on it, then copies the pixels
 * into the caller's 24-bit rows. Records change the state s, and the drawing methods carry it over
 * to the painter through ApplyTransform just before they paint. Shapes pass through DrawShape,
 * which paints them or, between BeginPath and FillPath, gathers them in path. Pens, brushes and
 * fonts wait in a table of slots until they are selected. InstallMetafilePlayer has to run first
 * to make PaintMetafile available.
 */
#include "imagelib/qt/MetafileCanvas.h"

#include <QGuiApplication>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Guards against hostile sizes: pen widths and nesting depth beyond any real picture.
const double kMaxPenWidth = 1 << 16;
const size_t kMaxSavedStates = 1024;
const size_t kMaxObjects = 1 << 16;

// Extents are used as divisors, so a zero from the file becomes 1.
double NonZero(double v) { return v == 0 ? 1 : v; }

}  // namespace

// The painter stays active on the image for the canvas's lifetime, so the image must outlive the
// canvas.
MetafileCanvas::MetafileCanvas(QImage* image, const MetafilePicture& picture)
    : painter(image), pic(picture)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A file may draw before selecting anything, so the state starts with a thin black pen and a
    // white brush.
    s.pen = MakePen(0, 0, 0);
    s.brush = QBrush(Qt::white);
    // Until its records say otherwise, a Windows metafile's window is the picture's own rectangle.
    // The subtraction is done in doubles so that it cannot overflow.
    if (!picture.enhanced) {
        s.windowOrg = QPointF(picture.left, picture.top);
        s.windowExt = QPointF(NonZero(double(picture.right) - picture.left),
                              NonZero(double(picture.bottom) - picture.top));
    }
    ApplyTransform();
}

MetafileCanvas::Object MetafileCanvas::Object::Pen(const QPen& pen)
{
    Object o;
    o.kind = ObjectKind::Pen;
    o.pen = pen;
    return o;
}

MetafileCanvas::Object MetafileCanvas::Object::Brush(const QBrush& brush)
{
    Object o;
    o.kind = ObjectKind::Brush;
    o.brush = brush;
    return o;
}

// Red is in the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue.
QColor MetafileCanvas::ColourRef(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QPen MetafileCanvas::MakePen(uint32_t style, double width, uint32_t colorref)
{
    // The low four bits hold the line style; the remaining style bits have no effect here.
    const uint32_t kind = style & 0x0F;
    if (kind == 5)  // null pen
        return QPen(Qt::NoPen);
    QPen pen(ColourRef(colorref));
    width = std::min(std::fabs(width), kMaxPenWidth);
    // Thin pens are cosmetic, which keeps them one pixel wide under any scaling; without that, a
    // strongly reduced picture could lose its lines. Wider pens scale with the picture.
    if (width <= 1) {
        pen.setCosmetic(true);
        pen.setWidth(1);
    } else {
        pen.setWidthF(width);
    }
    switch (kind) {
    case 1: pen.setStyle(Qt::DashLine); break;
    case 2: pen.setStyle(Qt::DotLine); break;
    case 3: pen.setStyle(Qt::DashDotLine); break;
    case 4: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    return pen;
}

// Style 0 is solid, 1 hollow and 2 hatched. An unknown hatch number gives a solid brush, and other
// styles a plain grey one.
QBrush MetafileCanvas::MakeBrush(uint32_t style, uint32_t colorref, uint32_t hatch)
{
    switch (style) {
    case 0: return QBrush(ColourRef(colorref));
    case 1: return QBrush(Qt::NoBrush);
    case 2: {
        static const Qt::BrushStyle hatches[6] = {Qt::HorPattern,   Qt::VerPattern,
                                                  Qt::FDiagPattern, Qt::BDiagPattern,
                                                  Qt::CrossPattern, Qt::DiagCrossPattern};
        return QBrush(ColourRef(colorref), hatch < 6 ? hatches[hatch] : Qt::SolidPattern);
    }
    default: return QBrush(Qt::gray);  // pattern brushes
    }
}

// Rebuilds the painter's transform and clip from s. The methods that paint call it first, so
// records that change s need not touch the painter.
void MetafileCanvas::ApplyTransform()
{
    // Logical -> device: the mapping mode's window and viewport.
    QTransform toDevice;
    // Modes 7 and 8 scale the window to the viewport; the others only shift. With window origin
    // 100 and extent 1000 on a viewport of 500 at 0, the scale is 0.5 and the shift -50, so
    // logical 100 lands on 0.
    if (s.mapMode == 7 || s.mapMode == 8) {
        const double sx = NonZero(s.viewportExt.x()) / NonZero(s.windowExt.x());
        const double sy = NonZero(s.viewportExt.y()) / NonZero(s.windowExt.y());
        toDevice = QTransform(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx,
                              s.viewportOrg.y() - s.windowOrg.y() * sy);
    } else {
        toDevice = QTransform::fromTranslate(s.viewportOrg.x() - s.windowOrg.x(),
                                             s.viewportOrg.y() - s.windowOrg.y());
    }
    const QRectF target(0, 0, painter.device()->width(), painter.device()->height());
    QTransform toPicture;
    if (pic.enhanced) {
        // Device units -> picture: the header's bounds fill the picture.
        const double sx = target.width() / NonZero(double(pic.right) - pic.left);
        const double sy = target.height() / NonZero(double(pic.bottom) - pic.top);
        // Bounds from 100 to 300 on a picture 400 wide give a scale of 2 and a shift of -200, so
        // 100 maps to 0 and 300 to 400.
        toPicture = QTransform(sx, 0, 0, sy, -pic.left * sx, -pic.top * sy);
        // The leftmost factor acts first: world transform, then window to viewport, then device to
        // picture. Changing the order would move and scale the drawing wrongly.
        painter.setTransform(s.world * toDevice * toPicture);
    } else {
        // A Windows metafile is played with its window stretched over the picture.
        const double sx = target.width() / NonZero(s.windowExt.x());
        const double sy = target.height() / NonZero(s.windowExt.y());
        // The window alone decides here: its origin goes to the image's corner and its extent
        // fills the image, whatever the viewport says.
        painter.setTransform(QTransform(sx, 0, 0, sy, -s.windowOrg.x() * sx,
                                        -s.windowOrg.y() * sy));
    }
    // The clip is stored in image pixels, so it is set under an identity transform and the logical
    // transform is put back afterwards.
    if (s.clipOn) {
        const QTransform logical = painter.transform();
        painter.setTransform(QTransform());
        painter.setClipPath(s.clip);
        painter.setTransform(logical);
    } else {
        painter.setClipping(false);
    }
}

void MetafileCanvas::IntersectClipRect(const QRectF& r)
{
    // The transform must be current because the rectangle is mapped to image pixels right away;
    // later changes of mapping then leave the clip where it is.
    ApplyTransform();
    QPainterPath rect;
    rect.addPolygon(painter.transform().map(QPolygonF(r.normalized())));
    rect.closeSubpath();
    // The first clip is taken as it is, since there is nothing to intersect with; later ones can
    // only shrink it. The painter learns of it at the next ApplyTransform.
    s.clip = s.clipOn ? s.clip.intersected(rect) : rect;
    s.clipOn = true;
}

void MetafileCanvas::ResetClip()
{
    s.clipOn = false;
    s.clip = QPainterPath();
}

void MetafileCanvas::SetObjectCount(size_t count)
{
    // Assigning empties the slots that existed before as well as setting the number, which is
    // capped.
    objects.assign(std::min(count, kMaxObjects), Object());
}

bool MetafileCanvas::CreateObjectFree(const Object& object)
{
    // The object goes into the lowest free slot, so slot numbers follow from the order of creation
    // and deletion. The table does not grow here; a full one makes the call fail.
    for (auto& slot : objects) {
        if (slot.kind == ObjectKind::None) {
            slot = object;
            return true;
        }
    }
    return false;
}

bool MetafileCanvas::CreateObjectAt(size_t index, const Object& object)
{
    // Slot 0 is refused, as enhanced metafiles reserve it, and the upper limit bounds the resize
    // below. An occupied slot is overwritten.
    if (index == 0 || index >= kMaxObjects)
        return false;
    if (index >= objects.size())
        objects.resize(index + 1);
    objects[index] = object;
    return true;
}

void MetafileCanvas::SelectObject(size_t index)
{
    if (index >= objects.size())
        return;
    // The object's values are copied into the state, so deleting or replacing the slot later does
    // not change what is selected. An empty slot leaves the selection alone.
    const Object& o = objects[index];
    switch (o.kind) {
    case ObjectKind::Pen: s.pen = o.pen; break;
    case ObjectKind::Brush: s.brush = o.brush; break;
    case ObjectKind::Font:
        s.font = o.font;
        s.fontHeight = o.fontHeight;
        break;
    default: break;
    }
}

void MetafileCanvas::DeleteObject(size_t index)
{
    // The slot is emptied, not removed, so other numbers stay valid and CreateObjectFree can use
    // it again.
    if (index < objects.size())
        objects[index] = Object();
}

void MetafileCanvas::SelectStockObject(uint32_t stock)
{
    switch (stock) {
    case 0: s.brush = QBrush(Qt::white); break;
    case 1: s.brush = QBrush(QColor(192, 192, 192)); break;
    case 2: s.brush = QBrush(QColor(128, 128, 128)); break;
    case 3: s.brush = QBrush(QColor(64, 64, 64)); break;
    case 4: s.brush = QBrush(Qt::black); break;
    case 5: s.brush = QBrush(Qt::NoBrush); break;
    case 6: s.pen = MakePen(0, 0, 0xFFFFFF); break;
    case 7: s.pen = MakePen(0, 0, 0); break;
    case 8: s.pen = QPen(Qt::NoPen); break;
    // Other numbers, such as the stock fonts, leave the state unchanged.
    default: break;
    }
}

void MetafileCanvas::SaveDC()
{
    // The clip is part of s and is saved with it; a path being collected is not.
    if (saved.size() < kMaxSavedStates)
        saved.push_back(s);
}

void MetafileCanvas::RestoreDC(int relative)
{
    // Negative: that many states back; positive: the state of that number.
    size_t keep;
    if (relative < 0) {
        // Widening before the negation keeps the most negative int from overflowing.
        const size_t back = size_t(-int64_t(relative));
        if (back > saved.size())
            return;
        keep = saved.size() - back;
    } else {
        if (relative == 0 || size_t(relative) > saved.size())
            return;
        // With three states saved, -1 gives keep = 2, the latest one, and 1 gives keep = 0, the
        // first. A number outside the stack changes nothing.
        keep = size_t(relative) - 1;
    }
    // The copy must come before the resize, which discards this state together with all newer
    // ones.
    s = saved[keep];
    saved.resize(keep);
    ApplyTransform();
}

void MetafileCanvas::DrawShape(const QPainterPath& shape, bool fill)
{
    if (inPath) {
        // Shapes are gathered in logical coordinates; FillPath maps them with the transform in
        // force when it paints.
        path.addPath(shape);
        return;
    }
    ApplyTransform();
    painter.setPen(s.pen);
    painter.setBrush(fill ? s.brush : QBrush(Qt::NoBrush));
    painter.drawPath(shape);
}

void MetafileCanvas::Polygon(const std::vector<QPointF>& points)
{
    if (points.size() < 2)
        return;
    QPainterPath p;
    // Mode 2 fills whatever the outline winds around; otherwise areas enclosed an even number of
    // times stay empty.
    p.setFillRule(s.polyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    p.addPolygon(QPolygonF(QVector<QPointF>(points.begin(), points.end())));
    p.closeSubpath();
    DrawShape(p, true);
}

void MetafileCanvas::Polyline(const std::vector<QPointF>& points)
{
    if (points.size() < 2)
        return;
    QPainterPath p;
    p.addPolygon(QPolygonF(QVector<QPointF>(points.begin(), points.end())));
    DrawShape(p, false);
}

void MetafileCanvas::PolyPolygon(const std::vector<std::vector<QPointF>>& polygons)
{
    // All polygons share one path so that an inner one can cut a hole in an outer one; drawn
    // singly, they would cover each other.
    QPainterPath p;
    p.setFillRule(s.polyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    for (const auto& poly : polygons) {
        if (poly.size() < 2)
            continue;
        p.addPolygon(QPolygonF(QVector<QPointF>(poly.begin(), poly.end())));
        p.closeSubpath();
    }
    DrawShape(p, true);
}

void MetafileCanvas::PolyBezier(const std::vector<QPointF>& points, bool fromCurrent)
{
    size_t i = 0;
    QPainterPath p;
    if (fromCurrent) {
        p.moveTo(s.current);
    } else {
        if (points.empty())
            return;
        p.moveTo(points[0]);
        i = 1;
    }
    // A curve takes three points, two controls and an end. Six points without a current start give
    // the start and one curve, and the two left over are ignored.
    for (; i + 2 < points.size(); i += 3)
        p.cubicTo(points[i], points[i + 1], points[i + 2]);
    if (!points.empty())
        s.current = p.currentPosition();
    DrawShape(p, false);
}

void MetafileCanvas::LineTo(const QPointF& to)
{
    // The segment is appended directly because DrawShape would add it as a separate figure, and
    // the path could then not be closed or filled as one outline.
    if (inPath) {
        // Lines continue the open figure of the path.
        if (path.elementCount() == 0 || path.currentPosition() != s.current)
            path.moveTo(s.current);
        path.lineTo(to);
        s.current = to;
        return;
    }
    QPainterPath p;
    p.moveTo(s.current);
    p.lineTo(to);
    s.current = to;
    DrawShape(p, false);
}

void MetafileCanvas::Rectangle(const QRectF& r)
{
    QPainterPath p;
    p.addRect(r.normalized());
    DrawShape(p, true);
}

void MetafileCanvas::RoundRect(const QRectF& r, double cw, double ch)
{
    QPainterPath p;
    // The record gives the full width and height of the corner ellipse, whereas Qt wants radii,
    // hence the halves.
    p.addRoundedRect(r.normalized(), std::fabs(cw) / 2, std::fabs(ch) / 2);
    DrawShape(p, true);
}

void MetafileCanvas::Ellipse(const QRectF& r)
{
    QPainterPath p;
    p.addEllipse(r.normalized());
    DrawShape(p, true);
}

void MetafileCanvas::Arc(const QRectF& box, const QPointF& start, const QPointF& end, int kind)
{
    const QRectF r = box.normalized();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const QPointF c = r.center();
    // Qt's angles run counter-clockwise from three o'clock while y grows downwards, so y is
    // negated: a start point straight above the centre gives 90 degrees.
    const double a0 = qRadiansToDegrees(std::atan2(-(start.y() - c.y()), start.x() - c.x()));
    const double a1 = qRadiansToDegrees(std::atan2(-(end.y() - c.y()), end.x() - c.x()));
    double span = a1 - a0;
    // The arc runs counter-clockwise, so the span must be positive: from 90 to 0 degrees it is -90
    // + 360 = 270. Equal angles give the full ellipse.
    while (span <= 0)
        span += 360;
    QPainterPath p;
    // A pie starts at the centre so that closing it adds both radii. A chord closes straight
    // between its ends, and a plain arc stays open and unfilled.
    if (kind == 2) {
        p.moveTo(c);
        p.arcTo(r, a0, span);
        p.closeSubpath();
    } else {
        p.arcMoveTo(r, a0);
        p.arcTo(r, a0, span);
        if (kind == 1)
            p.closeSubpath();
    }
    DrawShape(p, kind != 0);
}

void MetafileCanvas::SetPixel(const QPointF& p, const QColor& colour)
{
    ApplyTransform();
    const QPointF d = painter.transform().map(p);
    // The constructor takes a QImage as the painter's device, which is what makes this cast valid.
    QImage* img = static_cast<QImage*>(painter.device());
    // The test is written as a negated conjunction so that a NaN coordinate is rejected too,
    // before the conversion to int.
    if (!(d.x() >= 0 && d.y() >= 0 && d.x() < img->width() && d.y() < img->height()))
        return;
    img->setPixelColor(int(d.x()), int(d.y()), colour);
}

void MetafileCanvas::Text(const QPointF& at, const QString& text)
{
    // Fonts need the application's font database; without one, text is left out.
    if (text.isEmpty() || !QGuiApplication::instance())
        return;
    ApplyTransform();
    QFont font = s.font;
    // The sign of the height is ignored, so -12 and 12 both give 12 units. The size is in logical
    // units and is scaled by the painter's transform.
    const double h = std::min(std::fabs(s.fontHeight), 4096.0);
    font.setPixelSize(std::max(1, int(h)));
    painter.setFont(font);
    // Alignment to the reference point: left, right (2) or centre (6); top, bottom (8) or
    // baseline (24).
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    QPointF origin = at;
    // Centre has to be tested first, because its value 6 contains the bit that means right
    // alignment.
    if ((s.textAlign & 6) == 6)
        origin.rx() -= width / 2;
    else if (s.textAlign & 2)
        origin.rx() -= width;
    // Qt places text by its baseline, so top alignment moves down by the ascent, bottom alignment
    // moves up by the descent, and baseline needs no shift.
    const int vertical = s.textAlign & 24;
    if (vertical == 0)
        origin.ry() += metrics.ascent();
    else if (vertical == 8)
        origin.ry() -= metrics.descent();
    // Background mode 2 is opaque: the text's box is filled before the characters are drawn over
    // it.
    if (s.bkMode == 2)
        painter.fillRect(QRectF(origin.x(), origin.y() - metrics.ascent(), width, metrics.height()),
                         s.bkColor);
    painter.setPen(s.textColor);
    painter.drawText(origin, text);
}

void MetafileCanvas::BeginPath()
{
    path = QPainterPath();
    inPath = true;
}

void MetafileCanvas::CloseFigure()
{
    if (inPath)
        path.closeSubpath();
}

void MetafileCanvas::FillPath(bool fill, bool stroke)
{
    // Painting ends the collecting, even if no end record came before.
    inPath = false;
    ApplyTransform();
    // The rule is taken from the state now, because it may have changed since the shapes were
    // added.
    path.setFillRule(s.polyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    painter.setPen(stroke ? s.pen : QPen(Qt::NoPen));
    painter.setBrush(fill ? s.brush : QBrush(Qt::NoBrush));
    painter.drawPath(path);
    // The path is used up by painting it; a second call without new shapes draws nothing.
    path = QPainterPath();
}

namespace {

// Dib rows are written bottom-up, so dibBits must hold height * rowBytes bytes, with rowBytes at
// least 3 * width. False means that nothing was written.
bool PaintMetafile(const MetafilePicture& picture, int width, int height, uint8_t* dibBits,
                   size_t rowBytes)
{
    if (width <= 0 || height <= 0 || !dibBits || !picture.data)
        return false;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return false;
    // A new QImage has undefined contents, and a metafile need not paint its whole area.
    image.fill(Qt::white);
    {
        // The block ends the canvas and its painter before the pixels are read below.
        MetafileCanvas canvas(&image, picture);
        if (picture.enhanced)
            PlayEmfRecords(canvas, picture);
        else
            PlayWmfRecords(canvas, picture);
    }
    for (int y = 0; y < height; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The top image row goes to the last stored row: with height 10, y = 0 is written to row
        // 9. Padding bytes at the row ends are left as they were.
        uint8_t* dst = dibBits + size_t(height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            dst[3 * x + 0] = uint8_t(qBlue(src[x]));
            dst[3 * x + 1] = uint8_t(qGreen(src[x]));
            dst[3 * x + 2] = uint8_t(qRed(src[x]));
        }
    }
    return true;
}

} // namespace

void InstallMetafilePlayer() { SetMetafilePlayer(&PaintMetafile); }
