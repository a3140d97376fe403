// Frame rendering into the display images.
#include "app/FrameRender.h"

#include "imagelib/CpImage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Bound for unclamped grey levels; it fits an int, so a later truncation does not saturate.
constexpr double kGreyLimit = 1e9;

// NaN fails both comparisons and passes through; TableIndex then turns it into 0.
float Clamp255(float g)
{
    if (g > 255)
        g = 255;
    if (g < 0)
        g = 0;
    return g;
}

int TableIndex(float g) { return TruncToInt(g) & 0xFF; }

float Sample(const float* plane, int64_t i) { return plane ? plane[i] : 0.0f; }

// Writes one pixel at frame row y, column x into a 24-bit image of the frame's
// size (directly into its bits), or through SetPixelColor into any other.
struct PixelTarget {
    CpImage* image = nullptr;
    // Set only when rows can be written straight into the bitmap; null sends each pixel through
    // SetPixelColor.
    BYTE* bits = nullptr;
    int64_t rowBytes = 0;
    int width = 0;
    int height = 0;

    // Limits writing to the area shared by image and frame. A null or invalid image leaves both
    // sizes at 0, so Put and PutRow do nothing.
    PixelTarget(CpImage* im, int frameWidth, int frameHeight) : image(im)
    {
        if (!image || !image->IsValid())
            return;
        width = int(std::min<int64_t>(image->GetWidth(), frameWidth));
        height = int(std::min<int64_t>(image->GetHeight(), frameHeight));
        // The heights must match because the row flip counts from the frame's height. The widths
        // may differ, since x is checked against the smaller one and rowBytes carries the image's
        // own row length.
        if (image->GetBpp() == 24 && image->GetPaletteSize() == 0 && image->GetBits() &&
            int64_t(image->GetHeight()) == frameHeight) {
            bits = image->GetBits();
            rowBytes = image->GetEffWidth();
        }
    }

    void Put(int x, int y, int frameHeight, BYTE r, BYTE g, BYTE b)
    {
        if (!image || x >= width || y >= height)
            return;
        // Frame row 0 is the top while bitmap rows start at the bottom: in a frame 4 high, y = 0
        // goes to row 3.
        const int row = frameHeight - 1 - y;
        if (bits) {
            BYTE* p = bits + row * rowBytes + int64_t(x) * 3;
            p[0] = b;
            p[1] = g;
            p[2] = r;
            return;
        }
        RGBQUAD c{b, g, r, 0};
        image->SetPixelColor(x, row, c, false);
    }

    // A whole frame row of blue, green, red triples.
    void PutRow(int y, int frameHeight, const BYTE* bgr, int count)
    {
        if (!image || y >= height)
            return;
        const int n = std::min(count, width);
        if (bits) {
            // The triples already have the bitmap's byte order, so the row is copied in one go.
            std::memcpy(bits + (frameHeight - 1 - y) * rowBytes, bgr, size_t(n) * 3);
            return;
        }
        for (int x = 0; x < n; ++x)
            Put(x, y, frameHeight, bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
    }
};

} // namespace

// Truncates toward zero, -3.7 to -3, and saturates at the int limits. Converting NaN or an
// out-of-range double directly would be undefined behaviour.
int TruncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

// Maps lo..hi linearly to 0..255 without clamping: for 100..300, 150 gives 63.75 and 400 gives
// 382.5. A range of one value becomes a step, and a reversed range gives 0.
float GreyLevel(double s, int32_t lo, int32_t hi)
{
    if (std::isnan(s) || hi < lo)
        return 0.0f;
    if (hi == lo)
        return s > lo ? 255.0f : 0.0f;
    const double g = (s - double(lo)) / (double(hi) - double(lo)) * 255.0;
    return float(std::clamp(g, -kGreyLimit, kGreyLimit));
}

// Contrast spreads values around 127, then three times the brightness scales the result. With v
// 157, contrast 1 and brightness 0.5, t is 167 and the result 250. It can leave 0..255, so callers
// clamp it.
int ContrastTransfer(int v, float contrast, float brightness)
{
    const double t = std::trunc(v + (v - 127.0) * double(contrast) / 3.0);
    return TruncToInt(3.0 * double(brightness) * t);
}

namespace {

// Table index of every integer sample v of lo..hi through one grey rule, built once
// per frame and range; samples outside go through the rule itself. Ranges wider
// than the table are left to the rule too.
class GreyTable {
public:
    // A refused range leaves the count at 0, so Find answers -1 for everything and the caller
    // falls back to the rule.
    template <class Rule>
    void Build(int32_t lo, int32_t hi, int64_t limit, Rule rule)
    {
        m_lo = lo;
        m_count = 0;
        // Computed in 64 bits because the span of two int32 values can overflow an int.
        if (hi < lo || int64_t(hi) - lo + 1 > limit)
            return;
        m_count = int64_t(hi) - lo + 1;
        m_index.resize(size_t(m_count));
        for (int64_t k = 0; k < m_count; ++k)
            m_index[size_t(k)] = BYTE(rule(int(lo + k)));
    }
    // The index of v, or -1 when v is not in the table.
    int Find(int v) const
    {
        const int64_t k = int64_t(v) - m_lo;
        // The unsigned comparison rejects values on both sides at once: below m_lo, k is negative
        // and turns into a huge number.
        return uint64_t(k) < uint64_t(m_count) ? m_index[size_t(k)] : -1;
    }
    // The index of sample s truncated toward zero, or -1 when it is not in the table
    // (nor a number within the int range).
    int FindSample(float s) const
    {
        // Written as a negated condition so that NaN is refused too; what passes can be cast to
        // int without overflow.
        if (!(s > -2.0e9f && s < 2.0e9f))
            return -1;
        return Find(int(s));
    }

private:
    int32_t m_lo = 0;
    int64_t m_count = 0;
    std::vector<BYTE> m_index;
};

// One colour-table frame of the view twin (no two-colour composition, no fixed half,
// no background): every sample is truncated to an integer first, so its colour
// comes from an integer table. Gives the same bytes as the pixel rule.
void RenderTabledView(const RenderInput& in, bool halves, PixelTarget& first, PixelTarget& second)
{
    const int W = in.width, H = in.height, half = W / 2;
    auto transfer = [&](float g) { return float(ContrastTransfer(TruncToInt(g), in.contrast, in.brightness)); };
    auto plain = [&](int v) { return TableIndex(Clamp255(GreyLevel(v, in.displayMin, in.displayMax))); };
    auto leftRule = [&](int v) { return TableIndex(Clamp255(GreyLevel(v, in.leftMin, in.leftMax))); };
    auto rightRule = [&](int v) {
        return TableIndex(Clamp255(transfer(GreyLevel(v, in.rightMin, in.rightMax))));
    };
    // Reused from frame to frame by the thread that renders.
    thread_local GreyTable leftTable, rightTable;
    thread_local std::vector<BYTE> row;
    // A table may have as many entries as the frame has pixels, or 4096 if that is more, so
    // filling it costs no more rule calls than a larger frame would need without it.
    const int64_t limit = std::max<int64_t>(4096, int64_t(W) * H);
    if (halves) {
        // The tables outlive the call, so the ones in use are rebuilt here for the current ranges
        // and contrast before any lookup.
        leftTable.Build(in.leftMin, in.leftMax, limit, leftRule);
        rightTable.Build(in.rightMin, in.rightMax, limit, rightRule);
    } else {
        leftTable.Build(in.displayMin, in.displayMax, limit, plain);
    }
    row.resize(size_t(W) * 3);
    for (int y = 0; y < H; ++y) {
        const float* src = in.source + int64_t(y) * W;
        BYTE* out = row.data();
        for (int x = 0; x < W; ++x, out += 3) {
            int k;
            if (!halves) {
                k = leftTable.FindSample(src[x]);
                // Samples outside the table, NaN included, go through the same rule after
                // truncation.
                if (k < 0)
                    k = plain(TruncToInt(src[x]));
            } else if (x < half) {
                k = leftTable.FindSample(src[x]);
                if (k < 0)
                    k = leftRule(TruncToInt(src[x]));
            } else {
                k = rightTable.FindSample(src[x]);
                if (k < 0)
                    k = rightRule(TruncToInt(src[x]));
            }
            const RGBQUAD& e = in.lut[k];
            out[0] = e.rgbBlue;
            out[1] = e.rgbGreen;
            out[2] = e.rgbRed;
        }
        // One finished row serves both images; a null target ignores it.
        first.PutRow(y, H, row.data(), W);
        second.PutRow(y, H, row.data(), W);
    }
}

} // namespace

// For each pixel, computes its own grey level a and, for two-colour output in the left half, the
// level b of its partner in the right half, then turns them into a colour for both images. Later
// steps override earlier ones: a fixed half replaces the range result, and the background replaces
// both levels.
void RenderDisplayPixels(const RenderInput& in, RenderTwin twin, CpImage* image, CpImage* copy3)
{
    const int W = in.width, H = in.height;
    if (!in.source || !in.lut || W <= 0 || H <= 0)
        return;
    const bool mode2 = in.channelMode == 2;
    // With halves set, each side has its own range, and the right side also goes through the
    // contrast transfer.
    const bool halves = (in.alex && in.adaptContrast) || (in.adaptBrightness && mode2);
    const bool twoColour = in.multiColor && mode2 && in.lutTwoChannel;
    const bool fixLeft = in.fixLeft && mode2;
    const bool fixRight = in.fixRight && mode2;
    const bool boost = in.adaptBrightness && mode2;
    const bool viewTwin = twin == RenderTwin::View;
    const int half = W / 2;

    auto transfer = [&](float g) {
        return float(ContrastTransfer(TruncToInt(g), in.contrast, in.brightness));
    };
    // The grey level of a fixed half at index j.
    auto fixed = [&](int64_t j) {
        // The view twin takes a fixed half from frameCopy, the other twin from secondCopy, each
        // with its own range.
        return viewTwin ? GreyLevel(Sample(in.frameCopy, j), in.copyMin, in.copyMax)
                        : GreyLevel(Sample(in.secondCopy, j), in.fixedMin, in.fixedMax);
    };
    // Only the green entry of the two-channel table is read, as an intensity for whichever colour
    // is wanted. The table is known to exist, because this is called only under twoColour.
    auto green = [&](float g) { return in.lutTwoChannel[TableIndex(g)].rgbGreen; };

    PixelTarget first(image, W, H), second(copy3, W, H);
    // Without these options a pixel's colour depends only on its truncated sample and its side, so
    // the lookup tables can replace the full calculation.
    if (viewTwin && !twoColour && !fixLeft && !fixRight && !in.viewBackground) {
        RenderTabledView(in, halves, first, second);
        return;
    }
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int64_t i = int64_t(y) * W + x;
            const bool left = x < half;
            double v = in.source[i];
            // The partner lies half a width to the right in the same row: with W = 8, column 1
            // pairs with column 5. The right half has no partner.
            double p = left ? in.source[i + half] : 0.0;
            if (viewTwin) {
                // The view twin works on whole numbers; the other keeps the fractions of the
                // samples.
                v = TruncToInt(v);
                p = TruncToInt(p);
            }

            float b = 0;
            if (twoColour && left) {
                if (fixLeft)
                    b = fixed(i + half);
                else if (in.adaptBrightness)
                    b = GreyLevel(p, in.rightMin, in.rightMax);
                else
                    b = GreyLevel(p, in.displayMin, in.displayMax);
                b = Clamp255(transfer(b));
            }

            float a;
            if (halves)
                a = left ? Clamp255(GreyLevel(v, in.leftMin, in.leftMax))
                         : Clamp255(transfer(GreyLevel(v, in.rightMin, in.rightMax)));
            else
                a = GreyLevel(v, in.displayMin, in.displayMax);
            // Replaces the level computed above, so a fixed half ignores the current frame's
            // sample.
            if ((fixRight && !left) || (fixLeft && left))
                a = fixed(i);
            a = Clamp255(a);

            if (in.viewBackground) {
                // Background samples are used as grey levels directly, without range scaling; only
                // the right channel's go through the transfer.
                a = Sample(in.background, i);
                if (!left && boost)
                    a = Clamp255(transfer(a));
                if (left) {
                    b = Sample(in.background, i + half);
                    if (boost)
                        b = Clamp255(transfer(b));
                }
            }

            BYTE r, g, bl;
            if (twoColour) {
                // Without merging, the left half shows its own channel alone.
                const BYTE partner = in.mergeColors ? green(b) : 0;
                // In the left half, an own intensity of 200 and a partner of 80 give red 200 and
                // green 80; inverseColor exchanges the two.
                if (!in.inverseColor) {
                    r = left ? green(a) : 0;
                    g = left ? partner : green(a);
                } else {
                    r = left ? partner : green(a);
                    g = left ? green(a) : 0;
                }
                bl = 0;
                // Moves the green part to blue and leaves green at 0, so it must follow the
                // assignment of bl.
                if (in.redBlue)
                    std::swap(g, bl);
            } else {
                const RGBQUAD& e = in.lut[TableIndex(a)];
                r = e.rgbRed;
                g = e.rgbGreen;
                bl = e.rgbBlue;
            }
            first.Put(x, y, H, r, g, bl);
            second.Put(x, y, H, r, g, bl);
        }
    }
}

void MeasureFixedRange(const float* plane, int width, int height, bool fixLeft, bool fixRight,
                       int32_t& minimum, int32_t& maximum)
{
    // The range starts reversed so that samples can replace both ends. If nothing is visited it
    // stays reversed, and GreyLevel answers 0 for such a range.
    minimum = 32000;
    maximum = -32000;
    if (!plane || width <= 0 || height <= 0)
        return;
    const int half = width / 2;
    auto visit = [&](int x0, int x1) {
        for (int y = 0; y < height; ++y)
            for (int x = x0; x < x1; ++x) {
                const float s = plane[int64_t(y) * width + x];
                // Two separate tests, because the first sample may have to set both ends. NaN
                // fails both and is ignored.
                if (s > maximum)
                    maximum = TruncToInt(s);
                if (s < minimum)
                    minimum = TruncToInt(s);
            }
    };
    // With both halves fixed, their samples feed one common range.
    if (fixRight)
        visit(half, width);
    if (fixLeft)
        visit(0, half);
}
