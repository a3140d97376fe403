/*
 * Draws toolbar button faces from vector shapes, either as an icon that repaints itself at the
 * size Qt asks for or as a finished image. Both routes end in PaintFace, so they share one look,
 * except that only the icon can be drawn faded for the disabled state. The icon keeps a bare
 * pointer to the shapes, which must outlive the icon and its copies.
 */
#include "platform/ToolbarIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

// Red is in the high byte here, the reverse of the colour dialog's order: 0xFF8000 gives red 255,
// green 128, blue 0.
QColor Colour(uint32_t rgb) { return QColor(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)); }

// Paints the shapes of a face into rect, the 20 x 20 grid scaled to fit it.
void PaintFace(QPainter& p, const std::vector<IconShape>& shapes, const QRectF& rect, bool disabled)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(rect.topLeft());
    // The smaller side decides, so shapes keep their proportions: a 40 x 30 rect gives 1.5, and
    // the face fills 30 x 30 at its top left.
    const qreal scale = std::min(rect.width(), rect.height()) / 20.0;
    p.scale(scale, scale);
    if (disabled)
        p.setOpacity(0.4);
    for (const IconShape& s : shapes) {
        if (s.pen == kIconNone) {
            p.setPen(Qt::NoPen);
        } else {
            QPen pen(Colour(s.pen), s.width, s.dashed ? Qt::CustomDashLine : Qt::SolidLine, Qt::FlatCap,
                     Qt::MiterJoin);
            // Dash lengths count in pen widths, so dashes grow with a thicker pen.
            if (s.dashed)
                pen.setDashPattern({2.0, 2.0});
            p.setPen(pen);
        }
        p.setBrush(s.fill == kIconNone ? QBrush(Qt::NoBrush) : QBrush(Colour(s.fill)));
        const std::vector<float>& v = s.points;
        switch (s.kind) {
        case IconShape::Kind::Lines:
        case IconShape::Kind::Polygon: {
            QPolygonF poly;
            // A lone last coordinate without its partner is ignored.
            for (size_t i = 0; i + 1 < v.size(); i += 2)
                poly << QPointF(v[i], v[i + 1]);
            if (s.kind == IconShape::Kind::Lines)
                p.drawPolyline(poly);
            else
                p.drawPolygon(poly);
            break;
        }
        case IconShape::Kind::Rect:
        case IconShape::Kind::Ellipse:
            // The four values are two opposite corners, not a corner and a size; a shape with
            // fewer is skipped.
            if (v.size() < 4)
                break;
            if (s.kind == IconShape::Kind::Rect)
                p.drawRect(QRectF(QPointF(v[0], v[1]), QPointF(v[2], v[3])));
            else
                p.drawEllipse(QRectF(QPointF(v[0], v[1]), QPointF(v[2], v[3])));
            break;
        }
    }
    p.restore();
}

class FaceEngine : public QIconEngine
{
public:
    explicit FaceEngine(const std::vector<IconShape>* shapes) : m_shapes(shapes) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        PaintFace(*painter, *m_shapes, rect, mode == QIcon::Disabled);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // size is in device pixels already: the face is drawn at the device's own pixel
        // count, not scaled up from a small bitmap.
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
        }
        // Set only after painting, so that the face was drawn in device pixels: 40 pixels at ratio
        // 2 then cover 20 logical units.
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    QIconEngine* clone() const override { return new FaceEngine(m_shapes); }

private:
    const std::vector<IconShape>* m_shapes;
};

} // namespace

QIcon ToolbarIcon(const std::vector<IconShape>* shapes)
{
    // The QIcon takes ownership of the engine and deletes it.
    return shapes ? QIcon(new FaceEngine(shapes)) : QIcon();
}

QImage RenderToolbarIcon(const std::vector<IconShape>* shapes, int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    if (shapes) {
        QPainter p(&img);
        PaintFace(p, *shapes, QRectF(0, 0, size, size), false);
    }
    return img;
}
