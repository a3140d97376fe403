// The record loop of enhanced metafiles (32-bit records, 16- and 32-bit coordinates).
#include "imagelib/qt/MetafileCanvas.h"

#include <cmath>
#include <cstring>

namespace {

// One record's bytes after its type and size; every read is checked against them.
class EmfParams {
public:
    // The bytes are not copied, so the metafile data must outlive this object.
    EmfParams(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    // The argument is 64 bits wide so that sums and products of 32-bit fields from the file can be
    // tested without wrapping round.
    bool Has(uint64_t bytes) const { return bytes <= m_n; }
    // Assembles a little-endian value byte by byte, so alignment does not matter. A read past the
    // record's end yields 0, which lets simple records go without a length check of their own.
    uint32_t U(size_t off) const
    {
        if (off + 4 > m_n)
            return 0;
        return uint32_t(m_p[off]) | (uint32_t(m_p[off + 1]) << 8) | (uint32_t(m_p[off + 2]) << 16) |
               (uint32_t(m_p[off + 3]) << 24);
    }
    int32_t S(size_t off) const { return int32_t(U(off)); }
    int16_t S16(size_t off) const
    {
        return off + 2 <= m_n ? int16_t(m_p[off] | (m_p[off + 1] << 8)) : 0;
    }
    // Infinities and NaN become 0, so they cannot enter a transform and spread to the coordinates
    // mapped through it.
    float F(size_t off) const
    {
        const uint32_t u = U(off);
        float f;
        std::memcpy(&f, &u, sizeof f);
        return std::isfinite(f) ? f : 0.0f;
    }
    QPointF Point(size_t off) const { return QPointF(S(off), S(off + 4)); }
    // The two corners are stored as left, top, right, bottom and may be swapped; the canvas
    // normalises them when it draws.
    QRectF Rect(size_t off) const { return QRectF(Point(off), Point(off + 8)); }
    // This one is unchecked: call Has for the whole range before using the pointer.
    const uint8_t* Bytes(size_t off) const { return m_p + off; }

private:
    const uint8_t* m_p;
    size_t m_n;
};

// PlayEmfRecords calculates with these values: 85 to 89 must stay in the same order as 2 to 6, and
// the 16-bit types are recognised by comparing with the lowest of their group.
enum : uint32_t {
    EMR_HEADER = 1, EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6, EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10, EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_EOF = 14,
    EMR_SETPIXELV = 15, EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18, EMR_SETPOLYFILLMODE = 19,
    EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25, EMR_MOVETOEX = 27,
    EMR_SAVEDC = 33, EMR_RESTOREDC = 34, EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_ROUNDRECT = 44, EMR_ARC = 45, EMR_CHORD = 46,
    EMR_PIE = 47, EMR_LINETO = 54, EMR_BEGINPATH = 59, EMR_ENDPATH = 60, EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62, EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64,
    EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTW = 84, EMR_POLYBEZIER16 = 85,
    EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87, EMR_POLYBEZIERTO16 = 88, EMR_POLYLINETO16 = 89,
    EMR_POLYPOLYLINE16 = 90, EMR_POLYPOLYGON16 = 91, EMR_EXTCREATEPEN = 95, EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77, EMR_STRETCHDIBITS = 81, EMR_INTERSECTCLIPRECT = 30,
    EMR_EXTSELECTCLIPRGN = 75,
};

// A handle with the top bit set names a predefined object instead of a slot in the object table.
const uint32_t kStockObject = 0x80000000u;
using Obj = MetafileCanvas::Object;

// Points of a poly record: bounds (16 bytes), count, then the points.
std::vector<QPointF> Points(const EmfParams& p, size_t first, uint64_t count,
                            bool small)
{
    std::vector<QPointF> pts;
    const uint64_t size = small ? 4 : 8;
    // All or nothing: a count that does not fit the record gives an empty list. Testing before the
    // reserve below also keeps the allocation in proportion to the record's real size.
    if (!p.Has(first + count * size))
        return pts;
    pts.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        const size_t off = size_t(first + i * size);
        // Small points are two 16-bit values, so y follows at 2 bytes; otherwise it follows at 4.
        pts.emplace_back(small ? p.S16(off) : p.S(off), small ? p.S16(off + 2) : p.S(off + 4));
    }
    return pts;
}

// The bitmap of a blit record: header and rows at offsets from the record's start, given
// at the parameter offsets infoAt (offset, size) and bitsAt (offset, size).
QImage RecordBitmap(const EmfParams& p, size_t infoAt, size_t bitsAt)
{
    const uint64_t infoOff = p.U(infoAt), infoSize = p.U(infoAt + 4);
    const uint64_t bitsOff = p.U(bitsAt), bitsSize = p.U(bitsAt + 4);
    // Offsets count from the record's start, but p begins 8 bytes later, so an offset of 80 is
    // parameter byte 72. Anything below 8 would wrap in the subtraction. A size of 0 means a blit
    // without a bitmap and gives a null image.
    if (infoSize == 0 || infoOff < 8 || bitsOff < 8 || !p.Has(infoOff - 8 + infoSize) ||
        !p.Has(bitsOff - 8 + bitsSize))
        return QImage();
    return DibToImage(p.Bytes(size_t(infoOff - 8)), size_t(infoSize), p.Bytes(size_t(bitsOff - 8)),
                      size_t(bitsSize));
}

// Six floats in the order m11, m12, m21, m22, dx, dy, which is the order QTransform's constructor
// takes. Missing values would read as 0, so the callers check the length first.
QTransform Xform(const EmfParams& p, size_t off)
{
    return QTransform(p.F(off), p.F(off + 4), p.F(off + 8), p.F(off + 12), p.F(off + 16),
                      p.F(off + 20));
}

}  // namespace

void PlayEmfRecords(MetafileCanvas& c, const MetafilePicture& pic)
{
    const uint8_t* data = pic.data;
    const size_t size = pic.size;
    // The object count at bytes 56 and 57 is read directly below, so the header's length has to be
    // established first.
    if (size < 88)
        return;
    // The count sizes the object table in advance; CreateObjectAt still enlarges it when a record
    // names a higher slot.
    c.SetObjectCount(size_t(data[56] | (data[57] << 8)));
    size_t pos = 0;
    while (pos + 8 <= size) {
        const EmfParams head(data + pos, 8);
        const uint32_t type = head.U(0);
        const uint32_t recordSize = head.U(4);
        // The size includes the 8 bytes of type and size, so a smaller one would wrap the
        // subtraction below. A malformed record ends playback, and what was drawn up to then
        // stays.
        if (recordSize < 8 || recordSize % 4 != 0 || recordSize > size - pos || type == EMR_EOF)
            break;
        const EmfParams p(data + pos + 8, recordSize - 8);
        // Advancing before the switch means that a case may break out early on a short record
        // without stalling the loop.
        pos += recordSize;

        switch (type) {
        // These records only store values in the canvas state; they take effect when the next
        // drawing call rebuilds the transform.
        case EMR_SETWINDOWEXTEX: c.s.windowExt = p.Point(0); break;
        case EMR_SETWINDOWORGEX: c.s.windowOrg = p.Point(0); break;
        case EMR_SETVIEWPORTEXTEX: c.s.viewportExt = p.Point(0); break;
        case EMR_SETVIEWPORTORGEX: c.s.viewportOrg = p.Point(0); break;
        case EMR_SETMAPMODE: c.s.mapMode = int(p.U(0)); break;
        case EMR_SETBKMODE: c.s.bkMode = int(p.U(0)); break;
        case EMR_SETPOLYFILLMODE: c.s.polyFillMode = int(p.U(0)); break;
        case EMR_SETTEXTALIGN: c.s.textAlign = int(p.U(0)); break;
        case EMR_SETTEXTCOLOR: c.s.textColor = MetafileCanvas::ColourRef(p.U(0)); break;
        case EMR_SETBKCOLOR: c.s.bkColor = MetafileCanvas::ColourRef(p.U(0)); break;
        case EMR_MOVETOEX: c.s.current = p.Point(0); break;
        case EMR_LINETO: c.LineTo(p.Point(0)); break;
        case EMR_SAVEDC: c.SaveDC(); break;
        case EMR_RESTOREDC: c.RestoreDC(p.S(0)); break;
        case EMR_SETWORLDTRANSFORM:
            // A short record would read as an all-zero matrix and collapse the drawing to a point,
            // so it is ignored.
            if (p.Has(24))
                c.s.world = Xform(p, 0);
            break;
        case EMR_MODIFYWORLDTRANSFORM:
            if (p.Has(28)) {
                const QTransform x = Xform(p, 0);
                switch (p.U(24)) {
                case 1: c.s.world = QTransform(); break;
                // QTransform applies the left factor first: mode 2 puts the new transform before
                // the present one, mode 3 after it. Mode 1 resets to identity and mode 4 replaces.
                case 2: c.s.world = x * c.s.world; break;
                case 3: c.s.world = c.s.world * x; break;
                case 4: c.s.world = x; break;
                default: break;
                }
            }
            break;
        case EMR_SELECTOBJECT: {
            const uint32_t h = p.U(0);
            // For example 0x80000007 selects stock object 7, the black pen, while a plain 7
            // selects slot 7 of the table.
            if (h & kStockObject)
                c.SelectStockObject(h & ~kStockObject);
            else
                c.SelectObject(h);
            break;
        }
        // Deleting a stock handle does nothing, because its number lies far beyond the table's
        // largest size.
        case EMR_DELETEOBJECT: c.DeleteObject(p.U(0)); break;
        case EMR_CREATEPEN:
            // The fields are slot, style, width, an unused second width value at 12, and the
            // colour at 16.
            if (p.Has(20))
                c.CreateObjectAt(p.U(0), Obj::Pen(MetafileCanvas::MakePen(p.U(4), p.S(8), p.U(16))));
            break;
        case EMR_EXTCREATEPEN:
            // Four fields locating an optional pattern bitmap come between the slot and the style
            // at 20. Style, width and colour are taken over; the bitmap and the hatch are not.
            if (p.Has(40))
                c.CreateObjectAt(p.U(0), Obj::Pen(MetafileCanvas::MakePen(p.U(20), p.U(24), p.U(32))));
            break;
        case EMR_CREATEBRUSHINDIRECT:
            if (p.Has(16))
                c.CreateObjectAt(p.U(0),
                                 Obj::Brush(MetafileCanvas::MakeBrush(p.U(4), p.U(8), p.U(12))));
            break;
        case EMR_EXTCREATEFONTINDIRECTW:
            // After the slot come 28 bytes of fixed font fields: height at 4, weight at 20, italic
            // at 24. The face name starts at 32.
            if (p.Has(4 + 28)) {
                MetafileCanvas::Object o;
                o.kind = MetafileCanvas::ObjectKind::Font;
                o.fontHeight = p.S(4);
                // Weights are reduced to two steps: 500 becomes normal, 700 bold.
                o.font.setWeight(p.S(20) >= 600 ? QFont::Bold : QFont::Normal);
                o.font.setItalic(p.Bytes(24)[0] != 0);
                if (p.Has(4 + 28 + 64)) {
                    QString face;
                    // The name has room for 32 UTF-16 units and ends at the first zero, or after
                    // all 32 when there is none.
                    for (size_t i = 0; i < 32; ++i) {
                        const uint16_t ch = uint16_t(p.S16(4 + 28 + 2 * i));
                        if (!ch)
                            break;
                        face.append(QChar(ch));
                    }
                    o.font.setFamily(face);
                }
                c.CreateObjectAt(p.U(0), o);
            }
            break;
        case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIER: case EMR_POLYBEZIERTO:
        case EMR_POLYLINETO: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIER16:
        case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: {
            const bool small = type >= EMR_POLYBEZIER16;
            // The bounds fill bytes 0 to 15, the count stands at 16 and the points start at 20. A
            // count too large for the record gives no points.
            const auto pts = Points(p, 20, p.U(16), small);
            // Maps a 16-bit type to its 32-bit twin so that one switch serves both: EMR_POLYLINE16
            // is 87 - 85 + 2 = 4, EMR_POLYLINE.
            const uint32_t kind = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
            switch (kind) {
            case EMR_POLYGON: c.Polygon(pts); break;
            case EMR_POLYLINE: c.Polyline(pts); break;
            case EMR_POLYBEZIER: c.PolyBezier(pts, false); break;
            case EMR_POLYBEZIERTO: c.PolyBezier(pts, true); break;
            // Going through LineTo moves the current position along with each point and joins the
            // lines to an open path.
            case EMR_POLYLINETO:
                for (const QPointF& pt : pts)
                    c.LineTo(pt);
                break;
            default: break;
            }
            break;
        }
        case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16:
        case EMR_POLYPOLYGON16: {
            const bool small = type >= EMR_POLYPOLYLINE16;
            // Layout: number of shapes at 16, total number of points at 20, one count per shape
            // from 24, then the points of all shapes in a row.
            const uint64_t polys = p.U(16);
            const uint64_t total = p.U(20);
            if (!p.Has(24 + 4 * polys))
                break;
            std::vector<std::vector<QPointF>> shapes;
            uint64_t at = 24 + 4 * polys, used = 0;
            for (uint64_t i = 0; i < polys; ++i) {
                const uint64_t count = p.U(size_t(24 + 4 * i));
                // Used never exceeds total, so the subtraction cannot wrap; a shape claiming more
                // points than remain ends the list.
                if (count > total - used)
                    break;
                auto pts = Points(p, size_t(at), count, small);
                // Points returns nothing when the data runs out. The shapes collected before that
                // are still drawn.
                if (pts.size() != count)
                    break;
                shapes.push_back(std::move(pts));
                at += count * (small ? 4 : 8);
                used += count;
            }
            // Polygons go out together so that the fill rule works across them; polylines have no
            // fill and are drawn one by one.
            if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16)
                c.PolyPolygon(shapes);
            else
                for (const auto& s : shapes)
                    c.Polyline(s);
            break;
        }
        case EMR_RECTANGLE:
            if (p.Has(16))
                c.Rectangle(p.Rect(0));
            break;
        case EMR_ELLIPSE:
            if (p.Has(16))
                c.Ellipse(p.Rect(0));
            break;
        case EMR_ROUNDRECT:
            if (p.Has(24))
                c.RoundRect(p.Rect(0), p.S(16), p.S(20));
            break;
        case EMR_ARC: case EMR_CHORD: case EMR_PIE:
            // The box is followed by the start and end points. The last argument tells the canvas
            // how to close the figure: 0 leaves it open, 1 joins the ends, 2 goes through the
            // centre.
            if (p.Has(32))
                c.Arc(p.Rect(0), p.Point(16), p.Point(24),
                      type == EMR_ARC ? 0 : (type == EMR_CHORD ? 1 : 2));
            break;
        case EMR_INTERSECTCLIPRECT:
            if (p.Has(16))
                c.IntersectClipRect(p.Rect(0));
            break;
        case EMR_EXTSELECTCLIPRGN:
            // Only the reset (no region, copy mode) is followed; other regions leave the clip.
            if (p.Has(8) && p.U(0) == 0 && p.U(4) == 5)
                c.ResetClip();
            break;
        case EMR_SETPIXELV:
            if (p.Has(12))
                c.SetPixel(p.Point(0), MetafileCanvas::ColourRef(p.U(8)));
            break;
        case EMR_BEGINPATH: c.BeginPath(); break;
        case EMR_ENDPATH: c.EndPath(); break;
        case EMR_CLOSEFIGURE: c.CloseFigure(); break;
        case EMR_FILLPATH: c.FillPath(true, false); break;
        case EMR_STROKEANDFILLPATH: c.FillPath(true, true); break;
        case EMR_STROKEPATH: c.FillPath(false, true); break;
        case EMR_EXTTEXTOUTW: {
            // bounds, graphics mode, x and y scale, then the text record.
            if (!p.Has(28 + 40))
                break;
            // The 16 bytes of bounds, 4 of mode and 8 of scales put the reference point at 28, the
            // character count at 36 and the string's offset at 40.
            const QPointF at = p.Point(28);
            const uint64_t chars = p.U(36);
            const uint64_t off = p.U(40);  // from the record's start
            // The length is tested in 64 bits, so a huge character count cannot wrap and pass;
            // without this, missing characters would be appended as zeros.
            if (off < 8 || !p.Has(off - 8 + 2 * chars))
                break;
            QString text;
            for (uint64_t i = 0; i < chars; ++i)
                text.append(QChar(uint16_t(p.S16(size_t(off - 8 + 2 * i)))));
            c.Text(at, text);
            break;
        }
        case EMR_STRETCHDIBITS: {
            if (!p.Has(72))
                break;
            // The destination's position stands at 16 but its size at the end of the fixed part,
            // at 64.
            const QRectF dest(p.S(16), p.S(20), p.S(64), p.S(68));
            const QImage image = RecordBitmap(p, 40, 48);
            // The source rectangle counts rows from the bitmap's bottom.
            const QRectF src(p.S(24), image.height() - double(p.S(28)) - p.S(36), p.S(32), p.S(36));
            c.StretchBitmap(dest, image, src, p.U(60));
            break;
        }
        case EMR_BITBLT:
        case EMR_STRETCHBLT: {
            // A stretch has 8 bytes more than a plain blit: the source width and height at 92 and
            // 96.
            if (!p.Has(type == EMR_BITBLT ? 92 : 100))
                break;
            const QRectF dest(p.S(16), p.S(20), p.S(24), p.S(28));
            // Without a source bitmap this is a null image, and StretchBitmap then decides by the
            // raster operation whether to fill the destination.
            const QImage image = RecordBitmap(p, 76, 84);
            // A plain blit stores no source size, so the destination's size serves for both.
            const QRectF src = type == EMR_BITBLT ? QRectF(p.S(36), p.S(40), p.S(24), p.S(28))
                                                  : QRectF(p.S(36), p.S(40), p.S(92), p.S(96));
            c.StretchBitmap(dest, image, src, p.U(32));
            break;
        }
        default:
            break;  // records without a drawing effect here
        }
    }
}
