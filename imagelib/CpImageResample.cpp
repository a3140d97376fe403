// CpImage: resampling to a new size by nearest neighbour, cubic B-spline,
// bilinear interpolation or (24-bit images shrinking both ways) area
// averaging.
#include "imagelib/CpImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Sums cubes of the positive parts of four shifted arguments and divides by 6. At 0 this gives (8
// - 4) / 6 = 2/3, at 1 (27 - 32 + 6) / 6 = 1/6, and at -2 or 2 zero. The formula holds only up to
// x = 2, past which it no longer yields zero; mode 2 of Resample stays between -2 and 2.
float CpImage::b3spline(float x)
{
    auto cube = [](float v) { return v > 0 ? float(double(v) * v * v) : 0.0f; };
    const float a = cube(x + 2.0f), b = cube(x + 1.0f), c = cube(x), d = cube(x - 1.0f);
    return (a - 4.0f * b + 6.0f * c - 4.0f * d) * 0.16666667f;
}

// Fills a separate image and transfers it at the end, so the source stays readable throughout and
// a failed Create leaves its pixels alone. Modes other than 1 and 2 pick area averaging or
// bilinear by depth and direction. A set info.escape ends only the pixel loop: the alpha pass and
// the transfer still run, and the result is still true.
bool CpImage::Resample(long newx, long newy, int mode, CpImage* iDst)
{
    if (newx <= 0 || newy <= 0 || !pDib)
        return false;
    const long W = long(GetWidth()), H = long(GetHeight());
    if (newx == W && newy == H) {
        if (iDst)
            iDst->Copy(*this, true, true, true);
        return true;
    }

    // Source pixels per destination pixel: 100 columns reduced to 40 give 2.5, enlarged to 200
    // they give 0.5.
    const float xScale = float(double(W) / double(newx));
    const float yScale = float(double(H) / double(newy));

    CpImage newImage;
    newImage.CopyInfo(*this);
    if (!newImage.Create(DWORD(newx), DWORD(newy), GetBpp(), GetType()))
        return false;
    newImage.SetPalette(GetPalette(), 256);

    if (mode == 1) {
        for (long y = 0; y < newy; ++y) {
            info.progress = int32_t(y * 100 / newy);
            if (info.escape)
                break;
            const float fy = float(y) * yScale;
            for (long x = 0; x < newx; ++x) {
                // Truncation picks the source column: at a scale of 2.5, x = 3 lands on 7.5 and
                // reads column 7.
                const float fx = float(x) * xScale;
                newImage.SetPixelColor(x, y, GetPixelColor(long(fx), long(fy)), false);
            }
        }
    } else if (mode == 2) {
        for (long y = 0; y < newy; ++y) {
            info.progress = int32_t(y * 100 / newy);
            if (info.escape)
                break;
            const float fy = float(y) * yScale;
            const long iy = long(std::floor(fy));
            const float ry = fy - std::floor(fy);
            for (long x = 0; x < newx; ++x) {
                const float fx = float(x) * xScale;
                const long ix = long(std::floor(fx));
                const float rx = fx - std::floor(fx);
                float r = 0, g = 0, b = 0;
                // Weights the 4 x 4 source pixels around the position. With rx = 0 the column
                // weights are 1/6, 2/3, 1/6 and 0; they add up to 1, so brightness is kept.
                for (int m = -1; m <= 2; ++m) {
                    const float w1 = b3spline(float(m) - ry);
                    // Neighbours beyond the border repeat the edge pixel, so row -1 reads row 0
                    // and the weights still add up to 1.
                    const long sy = std::max(0L, std::min(iy + m, H - 1));
                    for (int n = -1; n <= 2; ++n) {
                        const float w2 = b3spline(rx - float(n));
                        const long sx = std::max(0L, std::min(ix + n, W - 1));
                        const RGBQUAD c = GetPixelColor(sx, sy);
                        r += c.rgbRed * w1 * w2;
                        g += c.rgbGreen * w1 * w2;
                        b += c.rgbBlue * w1 * w2;
                    }
                }
                newImage.SetPixelColor(x, y, CpRGB(BYTE(long(r)), BYTE(long(g)), BYTE(long(b))));
            }
        }
    } else if (newx < W && newy < H && GetBpp() == 24) {
        // Area averaging in fixed point (weights in thousandths). The sums of
        // one destination pixel reach 1000 x 255 x xScale x yScale, so they
        // are kept in 64 bits.
        std::vector<int64_t> accuRow(size_t(3) * (newx + 1), 0), carryRow(accuRow.size(), 0);
        // accu gathers the destination row being built, carry the share of a straddling source row
        // that belongs to the next one. Both hold one pixel more than the output, which takes the
        // spill of the last column.
        int64_t* accu = accuRow.data();
        int64_t* carry = carryRow.data();
        const size_t n = accuRow.size();
        // Total weight of one destination pixel, hence the divisor of its sum. From 4 x 4 to 2 x 2
        // it is 4000: four source pixels at weight 1000 each.
        const int64_t nScale = std::max<int64_t>(1, int64_t(1000.0f * xScale * yScale));
        const long outBytes = 3 * newx;
        long u = 0;
        // A source row y at or past fEndY reaches the end of the current destination row. With
        // yScale 2.5 the first limit is 1.5: rows 0 and 1 count whole and row 2 is split.
        float fEndY = yScale - 1.0f;
        auto outRow = [&](long row) { return newImage.GetBits() + size_t(row) * newImage.GetEffWidth(); };

        for (long y = 0; y < H; ++y) {
            info.progress = int32_t(y * 100 / H);
            if (info.escape)
                break;
            const BYTE* src = GetBits() + size_t(y) * GetEffWidth();
            // Rounding in fEndY may complete the last row early; the null pointer then stops
            // writes past the image.
            BYTE* dst = u < newy ? outRow(u) : nullptr;
            float fEndX = xScale - 1.0f;
            long v = 0;
            size_t i = 0;
            if (float(y) < fEndY) {
                for (long x = 0; x < W; ++x, src += 3) {
                    if (float(x) < fEndX) {
                        for (int k = 0; k < 3 && i + k < n; ++k)
                            accu[i + k] += 1000 * int64_t(src[k]);
                    } else {
                        // Share of this column, in thousandths, that falls to the next destination
                        // pixel; the rest completes the current one.
                        const int64_t wx = int64_t((float(x) - fEndX) * 1000.0f);
                        for (int k = 0; k < 3; ++k, ++i) {
                            if (i + 3 >= n)
                                continue;
                            accu[i] += (1000 - wx) * src[k];
                            accu[i + 3] += wx * src[k];
                        }
                        fEndX += xScale;
                        ++v;
                    }
                }
            } else {
                // Share of this row that goes to carry. With fEndY 1.5, row 2 gives 500, half for
                // each destination row.
                const int64_t wy = int64_t((float(y) - fEndY) * 1000.0f);
                for (long x = 0; x < W; ++x, src += 3) {
                    if (float(x) < fEndX) {
                        for (int k = 0; k < 3 && i + k < n; ++k) {
                            accu[i + k] += (1000 - wy) * src[k];
                            carry[i + k] += wy * src[k];
                        }
                    } else {
                        const int64_t wx = int64_t((float(x) - fEndX) * 1000.0f);
                        for (int k = 0; k < 3; ++k, ++i) {
                            if (i + 3 >= n)
                                continue;
                            const int64_t value = src[k];
                            // The product of two weights in thousandths is divided by 1000 to
                            // return to the scale of the other sums: 500 x 500 x 200 / 1000 =
                            // 50000, a weight of 250 on the value 200.
                            accu[i] += (1000 - wy) * (1000 - wx) * value / 1000;
                            // The sum is complete only now, after its last column in its last row
                            // has been added.
                            if (dst && long(i) < outBytes)
                                dst[i] = BYTE(accu[i] / nScale);
                            carry[i] += wy * (1000 - wx) * value / 1000;
                            accu[i + 3] += (1000 - wy) * wx * value / 1000;
                            // Assigned, not added: after a swap, carry still holds sums of a
                            // finished row, and this overwrites them pixel by pixel before
                            // anything is added there.
                            carry[i + 3] = wy * wx * value / 1000;
                        }
                        fEndX += xScale;
                        ++v;
                    }
                }
                // Rounding in fEndX can leave the last pixel's limit just beyond the last column,
                // so the loop above never wrote it.
                if (v < newx && dst) {
                    for (int k = 0; k < 3 && long(i) + k < outBytes; ++k)
                        dst[i + k] = BYTE(accu[i + k] / nScale);
                }
                std::swap(accu, carry);
                // The first pixel has no left neighbour whose spill would overwrite the old sums,
                // so it is cleared here.
                carry[0] = carry[1] = carry[2] = 0;
                ++u;
                fEndY += yScale;
            }
        }
        // Writes the row still in progress, left over when rounding puts the last fEndY beyond the
        // last source row or when escape ended the loop.
        if (u < newy) {
            BYTE* dst = outRow(u);
            for (long k = 0; k < outBytes; ++k)
                dst[k] = BYTE(accu[k] / nScale);
        }
    } else {
        for (long y = 0; y < newy; ++y) {
            info.progress = int32_t(y * 100 / newy);
            if (info.escape)
                break;
            const float fy = float(y) * yScale;
            const long iy = long(fy);
            // On the last row or column the neighbour is the pixel itself, so the blend yields the
            // edge value.
            const long iy1 = std::min(iy + 1, H - 1);
            const float dy = fy - float(iy);
            for (long x = 0; x < newx; ++x) {
                const float fx = float(x) * xScale;
                const long ix = long(fx);
                const long ix1 = std::min(ix + 1, W - 1);
                const float dx = fx - float(ix);
                const RGBQUAD c00 = GetPixelColor(ix, iy), c10 = GetPixelColor(ix1, iy);
                const RGBQUAD c01 = GetPixelColor(ix, iy1), c11 = GetPixelColor(ix1, iy1);
                // Blends vertically on both sides, then horizontally. Doubling a width gives x = 1
                // the position 0.5, so columns 0 and 1 count half each; the fraction of the result
                // is dropped.
                auto mix = [&](BYTE a00, BYTE a10, BYTE a01, BYTE a11) {
                    const float left = a00 * (1.0f - dy) + a01 * dy;
                    const float right = a10 * (1.0f - dy) + a11 * dy;
                    return BYTE(long((1.0f - dx) * left + dx * right));
                };
                newImage.SetPixelColor(
                    x, y,
                    CpRGB(mix(c00.rgbRed, c10.rgbRed, c01.rgbRed, c11.rgbRed),
                          mix(c00.rgbGreen, c10.rgbGreen, c01.rgbGreen, c11.rgbGreen),
                          mix(c00.rgbBlue, c10.rgbBlue, c01.rgbBlue, c11.rgbBlue)));
            }
        }
    }

    // Alpha takes the nearest sample in every mode, even when the colours were interpolated.
    if (pAlpha) {
        newImage.AlphaCreate();
        for (long y = 0; y < newy; ++y) {
            const float fy = float(y) * yScale;
            for (long x = 0; x < newx; ++x) {
                const float fx = float(x) * xScale;
                newImage.AlphaSet(x, y, AlphaGet(long(fx), long(fy)));
            }
        }
    }
    (iDst ? iDst : this)->Transfer(newImage);
    return true;
}
