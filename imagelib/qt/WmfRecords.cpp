// The record loop of Windows metafiles (16-bit coordinates, parameters in reverse order).
#include "imagelib/qt/MetafileCanvas.h"

namespace {

// A record's parameters as 16-bit words; every read is checked against the record.
class WmfParams {
public:
    // Takes the bytes that follow a record's 6-byte size and function fields. They are not copied,
    // so the picture data must outlive this object.
    WmfParams(const uint8_t* p, size_t words) : m_p(p), m_words(words) {}
    size_t Words() const { return m_words; }
    bool Has(size_t n) const { return n <= m_words; }
    // Words are stored low byte first: bytes FE FF make 0xFFFE, which the cast turns into -2. An
    // index past the record gives 0 instead of reading into the next record.
    int16_t S(size_t i) const { return i < m_words ? int16_t(m_p[2 * i] | (m_p[2 * i + 1] << 8)) : 0; }
    uint16_t U(size_t i) const { return uint16_t(S(i)); }
    // The low word comes first: 0x3344 then 0x0011 make 0x00113344.
    uint32_t U32(size_t i) const { return uint32_t(U(i)) | (uint32_t(U(i + 1)) << 16); }
    // Unlike S, this makes no bounds check, so call Has for the last word needed before reading
    // through the pointer.
    const uint8_t* Bytes(size_t i) const { return m_p + 2 * i; }
    // Only for parameters stored y first. Polygon lists are x first and go through Points.
    QPointF Point(size_t i) const { return QPointF(S(i + 1), S(i)); }  // y, x

private:
    const uint8_t* m_p;
    size_t m_words;
};

enum : uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETPOLYFILLMODE = 0x0106,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_OFFSETWINDOWORG = 0x020F,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_SETPIXEL = 0x041F,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_ROUNDRECT = 0x061C,
    META_CREATEREGION = 0x06FF,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    META_EXTTEXTOUT = 0x0A32,
    META_CREATEPALETTE = 0x00F7,
    META_INTERSECTCLIPRECT = 0x0416,
    META_DIBBITBLT = 0x0940,
    META_DIBSTRETCHBLT = 0x0B41,
    META_STRETCHDIB = 0x0F43,
};

// Reads count points of two words each, x before y, from word first on. A record that is too short
// gives an empty result, never a partial one, so a caller can detect failure by comparing the size
// with count.
std::vector<QPointF> Points(const WmfParams& p, size_t first, size_t count)
{
    std::vector<QPointF> points;
    // Checked before reserve, so a count larger than the record cannot cause a large allocation.
    if (!p.Has(first + 2 * count))
        return points;
    points.reserve(count);
    for (size_t i = 0; i < count; ++i)
        points.emplace_back(p.S(first + 2 * i), p.S(first + 2 * i + 1));
    return points;
}

// i is the index of the bottom word. The values are edges, not sizes: words 50, 80, 10, 20 give
// left 20, top 10, width 60 and height 40.
QRectF Box(const WmfParams& p, size_t i)  // bottom, right, top, left
{
    return QRectF(QPointF(p.S(i + 3), p.S(i + 2)), QPointF(p.S(i + 1), p.S(i)));
}

QString Latin1(const uint8_t* bytes, size_t n)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes), int(n));
}

}  // namespace

void PlayWmfRecords(MetafileCanvas& c, const MetafilePicture& pic)
{
    const uint8_t* data = pic.data;
    const size_t size = pic.size;
    // The header reads at offsets 2 and 10 rely on this check.
    if (size < 18)
        return;
    const size_t headerWords = size_t(data[2] | (data[3] << 8));
    // The table is sized before the loop because creation records fill its lowest free slot and
    // later records name objects by slot number.
    c.SetObjectCount(size_t(data[10] | (data[11] << 8)));
    // A header size under 9 words is raised to 18 bytes, so records never start inside the fixed
    // header. A size beyond the data leaves pos past the end and the loop does not run.
    size_t pos = headerWords * 2 < 18 ? 18 : headerWords * 2;

    while (pos + 6 <= size) {
        // The size counts 16-bit words, including its own two and the function word. It is held in
        // 64 bits so that words * 2 cannot overflow.
        const uint64_t words = uint64_t(data[pos]) | (uint64_t(data[pos + 1]) << 8) |
                               (uint64_t(data[pos + 2]) << 16) | (uint64_t(data[pos + 3]) << 24);
        const uint16_t function = uint16_t(data[pos + 4] | (data[pos + 5] << 8));
        // Fewer than 3 words would make words - 3 wrap, and 0 would keep pos from advancing. A
        // record running past the data ends playback, and what was drawn before it stays.
        if (words < 3 || words * 2 > size - pos || function == META_EOF)
            break;
        const WmfParams p(data + pos + 6, size_t(words - 3));
        // pos moves on before the switch, so a case that rejects its record with break still leads
        // to the next one.
        pos += size_t(words * 2);

        switch (function) {
        case META_SAVEDC: c.SaveDC(); break;
        // Read as signed, so a relative level of -1 arrives as -1 and not as 65535.
        case META_RESTOREDC: c.RestoreDC(p.S(0)); break;
        case META_SETBKMODE: c.s.bkMode = p.U(0); break;
        case META_SETMAPMODE: c.s.mapMode = p.U(0); break;
        case META_SETPOLYFILLMODE: c.s.polyFillMode = p.U(0); break;
        case META_SETTEXTALIGN: c.s.textAlign = p.U(0); break;
        // Here and in the cases below, Has keeps the earlier value when parameters are missing.
        // Without it S would supply zeros, such as a 0 by 0 extent.
        case META_SETBKCOLOR:
            if (p.Has(2))
                c.s.bkColor = MetafileCanvas::ColourRef(p.U32(0));
            break;
        case META_SETTEXTCOLOR:
            if (p.Has(2))
                c.s.textColor = MetafileCanvas::ColourRef(p.U32(0));
            break;
        case META_SETWINDOWORG:
            if (p.Has(2))
                c.s.windowOrg = p.Point(0);
            break;
        case META_SETWINDOWEXT:
            if (p.Has(2))
                c.s.windowExt = p.Point(0);
            break;
        // Adds to the origin in force: (100, 50) with words 5, -20 becomes (80, 55).
        case META_OFFSETWINDOWORG:
            if (p.Has(2))
                c.s.windowOrg += p.Point(0);
            break;
        case META_SETVIEWPORTORG:
            if (p.Has(2))
                c.s.viewportOrg = p.Point(0);
            break;
        case META_SETVIEWPORTEXT:
            if (p.Has(2))
                c.s.viewportExt = p.Point(0);
            break;
        case META_MOVETO:
            if (p.Has(2))
                c.s.current = p.Point(0);
            break;
        case META_LINETO:
            if (p.Has(2))
                c.LineTo(p.Point(0));
            break;
        case META_SELECTOBJECT: c.SelectObject(p.U(0)); break;
        case META_DELETEOBJECT: c.DeleteObject(p.U(0)); break;
        // A record that is too short still creates a default pen. Skipping it would leave the slot
        // to the next object, and later select records would pick the wrong ones. Brushes and
        // fonts follow the same rule.
        case META_CREATEPENINDIRECT:
            c.CreateObjectFree(MetafileCanvas::Object::Pen(
                p.Has(5) ? MetafileCanvas::MakePen(p.U(0), p.S(1), p.U32(3)) : QPen()));
            break;
        case META_CREATEBRUSHINDIRECT:
            c.CreateObjectFree(MetafileCanvas::Object::Brush(
                p.Has(4) ? MetafileCanvas::MakeBrush(p.U(0), p.U32(1), p.U(3)) : QBrush()));
            break;
        case META_CREATEFONTINDIRECT: {
            MetafileCanvas::Object o;
            o.kind = MetafileCanvas::ObjectKind::Font;
            // Weights from 600 up become bold: 700 is bold, 500 normal. Word 5 holds two separate
            // byte flags, italic and then underline.
            if (p.Has(9)) {
                o.fontHeight = p.S(0);
                o.font.setWeight(p.U(4) >= 600 ? QFont::Bold : QFont::Normal);
                o.font.setItalic((p.Bytes(5)[0]) != 0);
                o.font.setUnderline((p.Bytes(5)[1]) != 0);
            }
            // Has covers all 32 bytes of the face name, so the scan stays inside the record even
            // when no zero ends the name.
            if (p.Has(9 + 16)) {
                const uint8_t* face = p.Bytes(9);
                size_t n = 0;
                while (n < 32 && face[n])
                    ++n;
                o.font.setFamily(Latin1(face, n));
            }
            c.CreateObjectFree(o);
            break;
        }
        case META_CREATEPALETTE:
        case META_CREATEPATTERNBRUSH:
        case META_DIBCREATEPATTERNBRUSH:
        case META_CREATEREGION: {
            // These take an object slot too; pattern brushes paint grey.
            MetafileCanvas::Object o;
            o.kind = function == META_CREATEPALETTE || function == META_CREATEREGION
                         ? MetafileCanvas::ObjectKind::Other
                         : MetafileCanvas::ObjectKind::Brush;
            o.brush = QBrush(Qt::gray);
            c.CreateObjectFree(o);
            break;
        }
        case META_POLYGON:
        case META_POLYLINE: {
            // If the count does not fit the record, pts is empty and the canvas gets an empty
            // list.
            const auto pts = Points(p, 1, p.U(0));
            if (function == META_POLYGON)
                c.Polygon(pts);
            else
                c.Polyline(pts);
            break;
        }
        case META_POLYPOLYGON: {
            const size_t n = p.U(0);
            if (!p.Has(1 + n))
                break;
            std::vector<std::vector<QPointF>> polys;
            // The points of all polygons follow the counts in one run. With n = 2 and counts 3 and
            // 4, the first polygon starts at word 3, the second at word 9, and the points end
            // before word 17.
            size_t at = 1 + n;
            for (size_t i = 0; i < n; ++i) {
                const size_t count = p.U(1 + i);
                auto pts = Points(p, at, count);
                // Each start depends on the counts before it, so reading stops at the first
                // polygon that does not fit. Those already read are still drawn.
                if (pts.size() != count)
                    break;
                polys.push_back(std::move(pts));
                at += 2 * count;
            }
            c.PolyPolygon(polys);
            break;
        }
        case META_RECTANGLE:
            if (p.Has(4))
                c.Rectangle(Box(p, 0));
            break;
        case META_ELLIPSE:
            if (p.Has(4))
                c.Ellipse(Box(p, 0));
            break;
        // Corner height is word 0 and width word 1, hence the swapped arguments; the box follows
        // at word 2.
        case META_ROUNDRECT:
            if (p.Has(6))
                c.RoundRect(Box(p, 2), p.S(1), p.S(0));
            break;
        case META_ARC:
        case META_PIE:
        case META_CHORD:
            // The end point comes first, then the start point, then the box.
            if (p.Has(8))
                c.Arc(Box(p, 4), p.Point(2), p.Point(0),
                      function == META_ARC ? 0 : (function == META_CHORD ? 1 : 2));
            break;
        case META_INTERSECTCLIPRECT:
            if (p.Has(4))
                c.IntersectClipRect(Box(p, 0));
            break;
        case META_SETPIXEL:
            if (p.Has(4))
                c.SetPixel(p.Point(2), MetafileCanvas::ColourRef(p.U32(0)));
            break;
        case META_TEXTOUT: {
            const size_t n = p.U(0);
            // Text is padded to whole words: 5 bytes take 3 words, so the position is at word 4
            // and the record needs 6. Passing n keeps the padding byte out of the text.
            const size_t strWords = (n + 1) / 2;
            if (p.Has(1 + strWords + 2))
                c.Text(p.Point(1 + strWords), Latin1(p.Bytes(1), n));
            break;
        }
        case META_EXTTEXTOUT: {
            if (!p.Has(4))
                break;
            const QPointF at = p.Point(0);
            const size_t n = p.U(2);
            const uint16_t options = p.U(3);
            // Either option bit means a 4-word rectangle stands before the text, which then starts
            // at word 8 instead of 4. Without the shift its bytes would be drawn as characters.
            const size_t text = 4 + ((options & 0x0006) ? 4 : 0);
            if (p.Has(text + (n + 1) / 2))
                c.Text(at, Latin1(p.Bytes(text), n));
            break;
        }
        case META_STRETCHDIB:
        case META_DIBSTRETCHBLT:
        case META_DIBBITBLT: {
            // Word layouts: raster operation, [usage], source size and origin, destination
            // size and origin (each y first), then the bitmap to the record's end.
            const bool stretchDib = function == META_STRETCHDIB;
            const bool stretch = function != META_DIBBITBLT;
            const size_t first = stretchDib ? 3 : 2;
            // The bitmap starts at word 11 for META_STRETCHDIB, 10 for META_DIBSTRETCHBLT and 8
            // for META_DIBBITBLT, which has no separate source size.
            const size_t dib = first + (stretch ? 8 : 6);
            if (!p.Has(dib))
                break;
            const uint32_t rop = p.U32(0);
            QRectF src, dest;
            if (stretch) {
                src = QRectF(p.S(first + 3), p.S(first + 2), p.S(first + 1), p.S(first));
                dest = QRectF(p.S(first + 7), p.S(first + 6), p.S(first + 5), p.S(first + 4));
            } else {
                dest = QRectF(p.S(first + 5), p.S(first + 4), p.S(first + 3), p.S(first + 2));
                // dest is set first because the source takes its size from it.
                src = QRectF(p.S(first + 1), p.S(first), dest.width(), dest.height());
            }
            const size_t bytes = 2 * (p.Words() - dib);
            const QImage image = PackedDibToImage(p.Bytes(dib), bytes);
            // This record counts the source y from the bitmap's lower edge, while image rows count
            // from the top. With image height 100, y 10 and source height 20, the top becomes 70.
            if (stretchDib && !image.isNull())
                src.moveTop(image.height() - src.top() - src.height());
            c.StretchBitmap(dest, image, src, rop);
            break;
        }
        default:
            break;  // records without a drawing effect here
        }
    }
}
