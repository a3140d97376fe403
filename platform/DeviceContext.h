// A device context over QPainter: the drawing surface the program's painting code uses.
// It draws on a widget inside its paint event, on an image (a memory context), and later
// on a printer. Qt-free header: the image library's adapters draw through it without
// seeing Qt.
//
// Conventions: logical coordinates in pixels, y downwards; rectangles exclude their right
// and bottom edges; a line drawn by LineTo excludes its end point; colours are COLORREF
// values 0x00BBGGRR. Selected pens, brushes and fonts are values: Select... returns the
// previous one so that the caller can put it back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QPainter;
class QImage;

using COLORREF = uint32_t;

constexpr COLORREF RGB(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xFF); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct DcPoint
{
    int x = 0, y = 0;
};

struct DcRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
};

struct DcSize
{
    int cx = 0, cy = 0;
};

enum DcPenStyle
{
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
    PS_NULL = 5,
};

struct DcPen
{
    int style = PS_SOLID;
    int width = 1;          // 0 and 1: one pixel
    COLORREF color = 0;
};

struct DcBrush
{
    bool hollow = false;    // hollow: shapes are not filled
    COLORREF color = RGB(255, 255, 255);
};

struct DcFont
{
    std::string face;       // empty: the default user-interface font
    int height = 0;         // pixels; 0: the default size; negative values count as positive
    int weight = 400;       // 400 normal, 700 bold
    bool italic = false;
    bool underline = false;
};

// Mix modes of pens (lines and shape outlines and fills).
enum DcMixMode
{
    R2_BLACK = 1,
    R2_NOT = 6,
    R2_XORPEN = 7,
    R2_NOTXORPEN = 10,
    R2_COPYPEN = 13,
    R2_WHITE = 16,
};

// Raster operations of image transfers.
enum DcRasterOp : uint32_t
{
    SRCCOPY = 0x00CC0020,
    SRCPAINT = 0x00EE0086,    // OR
    SRCAND = 0x008800C6,      // AND
    SRCINVERT = 0x00660046,   // XOR
    NOTSRCCOPY = 0x00330008,
    DSTINVERT = 0x00550009,
    BLACKNESS = 0x00000042,
    WHITENESS = 0x00FF0062,
};

enum DcBkMode
{
    TRANSPARENT = 1,
    OPAQUE = 2,
};

// DrawText flags.
enum DcTextFlags : unsigned
{
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
};

namespace pl {

class Dc
{
public:
    // On a widget (or printer) during painting: the painter stays the caller's.
    // clip: the area to repaint, in device pixels; null for the whole surface.
    Dc(QPainter* painter, int width, int height, const DcRect* clip = nullptr);
    // On an image (a memory context); the image stays the caller's and must outlive this.
    explicit Dc(QImage* image);
    // A memory context owning a white 32-bit image of the given size.
    Dc(int width, int height);
    ~Dc();
    Dc(const Dc&) = delete;
    Dc& operator=(const Dc&) = delete;

    bool IsValid() const;
    int Width() const;
    int Height() const;
    QPainter* Painter();
    QImage* Image();          // null on a widget or printer
    // Logical pixels per inch of the surface (96 for images).
    int LogPixelsX() const;
    int LogPixelsY() const;

    // Logical origin: logical (0, 0) is drawn at device (x, y) (a scroll view passes minus
    // its scroll position).
    void SetViewportOrg(int x, int y);
    DcPoint GetViewportOrg() const;

    // Drawing state.
    DcPen SelectPen(const DcPen& pen);
    DcBrush SelectBrush(const DcBrush& brush);
    DcFont SelectFont(const DcFont& font);
    const DcPen& GetPen() const;
    const DcBrush& GetBrush() const;
    int SetROP2(int mode);    // returns the previous mode
    int GetROP2() const;
    COLORREF SetTextColor(COLORREF c);
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const;
    int SetBkMode(int mode);

    // Clipping, in logical coordinates.
    DcRect GetClipBox() const;
    void IntersectClipRect(const DcRect& r);
    void SelectClipRect(const DcRect* r);   // null: no clipping beyond the surface
    bool RectVisible(const DcRect& r) const;

    // Lines and shapes with the selected pen (outline) and brush (fill).
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    DcPoint GetCurrentPosition() const;
    void Polyline(const DcPoint* points, int count);
    void Polygon(const DcPoint* points, int count);
    void Rectangle(int left, int top, int right, int bottom);
    void Ellipse(int left, int top, int right, int bottom);
    // Arc of the ellipse in the box, counter-clockwise from the ray towards (x1, y1) to the
    // ray towards (x2, y2).
    void Arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF c);
    void FillRect(const DcRect& r, const DcBrush& brush);
    void FrameRect(const DcRect& r, COLORREF c);

    // Text with the selected font, text colour and background mode; (x, y) is the top left.
    void TextOut(int x, int y, const std::string& text);
    DcSize GetTextExtent(const std::string& text) const;
    // Draws into the rectangle, or with DT_CALCRECT only measures it (rect grows to fit).
    int DrawText(const std::string& text, DcRect& rect, unsigned flags);

    // Pixels. GetPixel answers CLR_INVALID outside the surface and on a widget.
    COLORREF SetPixel(int x, int y, COLORREF c);
    COLORREF GetPixel(int x, int y) const;

    // Device-independent bitmaps: bitmapInfo points to a 40-byte header followed by the
    // colour table (1, 4 and 8 bits per pixel), bits to bottom-up rows padded to 4 bytes
    // (a negative header height means top-down rows). 1, 4, 8, 24 and 32 bits per pixel.
    // SetDIBitsToDevice copies numScans rows starting with DIB row startScan, unscaled:
    // DIB (srcX, srcY) counted from the bottom goes to (x, y + h - 1) ... as the system's own
    // device does. Both return the number of rows drawn (0 on a refused bitmap).
    int SetDIBitsToDevice(int x, int y, int w, int h, int srcX, int srcY, int startScan,
                          int numScans, const void* bits, const void* bitmapInfo);
    int StretchDIBits(int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                      const void* bits, const void* bitmapInfo, uint32_t rop = SRCCOPY);

    // Transfers between contexts. A widget context cannot be a source (its pixels are not
    // readable during painting): the call returns false.
    bool BitBlt(int x, int y, int w, int h, Dc& src, int srcX, int srcY,
                uint32_t rop = SRCCOPY);
    bool StretchBlt(int x, int y, int w, int h, Dc& src, int srcX, int srcY,
                    int srcW, int srcH, uint32_t rop = SRCCOPY);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace pl

using DeviceContext = pl::Dc;
