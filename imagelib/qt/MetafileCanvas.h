// Drawing state shared by the WMF and EMF record players: the device context as the
// records change it (objects, colours, modes, mapping, current position, path) over a
// QPainter on the picture.
#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <cstdint>
#include <vector>

#include "imagelib/formats/MetafilePlayer.h"

class MetafileCanvas {
public:
    enum class ObjectKind { None, Pen, Brush, Font, Other };
    struct Object {
        ObjectKind kind = ObjectKind::None;
        QPen pen;
        QBrush brush;
        QFont font;
        double fontHeight = 0;

        static Object Pen(const QPen& pen);
        static Object Brush(const QBrush& brush);
    };
    struct State {
        QPen pen;
        QBrush brush;
        QFont font;
        double fontHeight = 12;
        QColor textColor = Qt::black;
        QColor bkColor = Qt::white;
        int bkMode = 2;         // 1 transparent, 2 opaque
        int polyFillMode = 1;   // 1 alternate, 2 winding
        int textAlign = 0;
        int mapMode = 1;
        QPointF windowOrg, viewportOrg;
        QPointF windowExt{1, 1}, viewportExt{1, 1};
        QTransform world;
        QPointF current;
        // Clip region in picture pixels; none while clipOn is false.
        bool clipOn = false;
        QPainterPath clip;
    };

    MetafileCanvas(QImage* image, const MetafilePicture& picture);

    // Object table: creation takes the lowest free slot (WMF) or a given index (EMF).
    void SetObjectCount(size_t count);
    bool CreateObjectFree(const Object& object);
    bool CreateObjectAt(size_t index, const Object& object);
    void SelectObject(size_t index);
    void DeleteObject(size_t index);
    void SelectStockObject(uint32_t stock);

    // Narrows the clip region to a logical rectangle; ResetClip removes it.
    void IntersectClipRect(const QRectF& r);
    void ResetClip();

    void SaveDC();
    void RestoreDC(int relative);

    // Drawing in logical coordinates; inside a path bracket the shapes join the path.
    void Polygon(const std::vector<QPointF>& points);
    void Polyline(const std::vector<QPointF>& points);
    void PolyPolygon(const std::vector<std::vector<QPointF>>& polygons);
    void PolyBezier(const std::vector<QPointF>& points, bool fromCurrent);
    void LineTo(const QPointF& p);
    void Rectangle(const QRectF& r);
    void RoundRect(const QRectF& r, double cornerWidth, double cornerHeight);
    void Ellipse(const QRectF& r);
    // kind 0 arc, 1 chord, 2 pie
    void Arc(const QRectF& r, const QPointF& start, const QPointF& end, int kind);
    void SetPixel(const QPointF& p, const QColor& c);
    // A bitmap stretched into a logical rectangle; a null image fills the rectangle by the
    // raster operation alone (pattern, black or white).
    void StretchBitmap(const QRectF& dest, const QImage& image, const QRectF& source, uint32_t rop);
    void Text(const QPointF& p, const QString& text);

    void BeginPath();
    void EndPath() { inPath = false; }
    void CloseFigure();
    void FillPath(bool fill, bool stroke);

    static QColor ColourRef(uint32_t colorref);
    static QPen MakePen(uint32_t style, double width, uint32_t colorref);
    static QBrush MakeBrush(uint32_t style, uint32_t colorref, uint32_t hatch);

    State s;

private:
    void ApplyTransform();
    void DrawShape(const QPainterPath& path, bool fill);

    QPainter painter;
    const MetafilePicture& pic;
    std::vector<Object> objects;
    std::vector<State> saved;
    QPainterPath path;
    bool inPath = false;
};

// A packed device-independent bitmap (header, colour table, then or elsewhere the rows)
// as an image; null when the header is not one this player draws or the data are short.
QImage DibToImage(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize);
// The same for a bitmap whose rows follow its colour table.
QImage PackedDibToImage(const uint8_t* dib, size_t size);

// The record loops.
void PlayWmfRecords(MetafileCanvas& canvas, const MetafilePicture& picture);
void PlayEmfRecords(MetafileCanvas& canvas, const MetafilePicture& picture);
