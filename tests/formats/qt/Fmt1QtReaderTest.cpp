// Files written by the GIF and ICO encoders, read back by Qt's own image readers: an
// independent decoder catches faults that a round trip through our decoder would mirror.
#include "imagelib/formats/CpImageGIF.h"
#include "imagelib/formats/CpImageICO.h"
#include "tests/formats/GifTestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

using fmt1::Bytes;

namespace {

// Decodes a file held in memory into its frames, using the reader named by `format`. A read that
// fails gives an empty or shorter vector rather than a test failure, so callers check its size
// before they index it. The buffer refers to `data` and the reader to the buffer, so both must
// outlive the loop.
std::vector<QImage> ReadAll(const Bytes& file, const char* format)
{
    QByteArray data(reinterpret_cast<const char*>(file.data()), int(file.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    std::vector<QImage> frames;
    // Bounded by the announced count: some readers return their one image forever.
    const int count = reader.imageCount();
    for (int i = 0; i < count; ++i) {
        QImage frame;
        if (!reader.read(&frame))
            break;
        // One common pixel format lets the callers read colour and alpha alike, whether the file
        // was indexed or true colour.
        frames.push_back(frame.convertToFormat(QImage::Format_ARGB32));
    }
    return frames;
}

// Compares colours; `top` rows of the Qt image run from the top, ours from the bottom.
void ExpectSame(const CpImage& ours, const QImage& theirs, const char* what)
{
    // An ASSERT here leaves only this function, so the caller goes on after a mismatch. Sizes are
    // compared first because the loops index both images by our width and height.
    ASSERT_EQ(long(ours.GetWidth()), theirs.width()) << what;
    ASSERT_EQ(long(ours.GetHeight()), theirs.height()) << what;
    const long h = long(ours.GetHeight());
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < long(ours.GetWidth()); ++x) {
            const RGBQUAD c = ours.GetPixelColor(x, h - 1 - y);
            const QRgb q = theirs.pixel(int(x), int(y));
            ASSERT_EQ(qRed(q), c.rgbRed) << what << " at " << x << "," << y;
            ASSERT_EQ(qGreen(q), c.rgbGreen) << what << " at " << x << "," << y;
            ASSERT_EQ(qBlue(q), c.rgbBlue) << what << " at " << x << "," << y;
        }
}

} // namespace

TEST(Fmt1QtReader, ReadsOurGifsFromEveryCompressor)
{
    gif::ForEachCompressorCase([](CpImageGIF& img, DWORD option, DWORD bpp) {
        const std::vector<QImage> frames = ReadAll(fmt1::EncodeToBytes(img), "gif");
        // A wrong frame count returns from the lambda alone, which keeps frames[0] from being read
        // for that case.
        ASSERT_EQ(frames.size(), 1u) << option << " " << bpp;
        ExpectSame(img, frames[0], "indexed");
    });
}

TEST(Fmt1QtReader, ReadsOurTrueColourTilesAsOnePicture)
{
    CpImageGIF img;
    fmt1::FillRgb(img, 40, 20, 12);
    const std::vector<QImage> frames = ReadAll(fmt1::EncodeToBytes(img), "gif");
    ASSERT_FALSE(frames.empty());
    // Each tile is a frame drawn over the previous ones: the last holds the whole picture.
    ExpectSame(img, frames.back(), "tiles");
}

TEST(Fmt1QtReader, ReadsOurIconsWithTheirMask)
{
    // Alpha is kept to 0 and 255 since the comparison below expects just those two values. The one
    // clear pixel (4, 2) counts from the bottom, so in this picture of 9 rows Qt has it at y = 9 -
    // 1 - 2 = 6.
    CpImageICO rgba;
    fmt1::FillRgb(rgba, 20, 9, 3);
    rgba.AlphaCreate();
    rgba.AlphaSet(255);
    rgba.AlphaSet(4, 2, 0);
    CpImageICO indexed;
    fmt1::FillIndexed(indexed, 13, 6, 8, [](long x, long y) { return BYTE(x * 9 + y); });
    for (CpImageICO* src : {&rgba, &indexed}) {
        const std::vector<QImage> frames = ReadAll(fmt1::EncodeToBytes(*src), "ico");
        ASSERT_EQ(frames.size(), 1u);
        const QImage& q = frames[0];
        ASSERT_EQ(q.width(), int(src->GetWidth()));
        ASSERT_EQ(q.height(), int(src->GetHeight()));
        const long h = long(src->GetHeight());
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < long(src->GetWidth()); ++x) {
                // An image without an alpha plane counts as opaque throughout; validity is tested
                // first so that AlphaGet is not asked about an absent plane.
                const bool clear = src->AlphaIsValid() && src->AlphaGet(x, h - 1 - y) == 0;
                EXPECT_EQ(qAlpha(q.pixel(int(x), int(y))), clear ? 0 : 255) << x << "," << y;
                if (!clear) {
                    EXPECT_EQ(qRed(q.pixel(int(x), int(y))), src->GetPixelColor(x, h - 1 - y).rgbRed);
                }
            }
    }
}

TEST(Fmt1QtReader, OurDecoderReadsIconsWrittenByQt)
{
    QImage q(11, 7, QImage::Format_ARGB32);
    // The largest channel values, 20 * 10 = 200 and 30 * 6 = 180, still fit a byte. The diagonal
    // pattern of clear pixels would expose a mask that is flipped or shifted.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x)
            q.setPixel(x, y, qRgba(20 * x, 30 * y, 7, (x + y) % 4 == 0 ? 0 : 255));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(q.save(&buffer, "ico"));
    CpImageICO img;
    ASSERT_TRUE(fmt1::DecodeBytes(img, Bytes(data.begin(), data.end())));
    ASSERT_EQ(img.GetWidth(), 11u);
    ASSERT_EQ(img.GetHeight(), 7u);
    ASSERT_TRUE(img.AlphaIsValid());
    for (long y = 0; y < 7; ++y)
        for (long x = 0; x < 11; ++x) {
            const bool clear = (x + y) % 4 == 0;
            // Qt's row 0 is our row 6: the clear pixel at Qt (0, 0) must turn up at (0, 6).
            EXPECT_EQ(img.AlphaGet(x, 6 - y), clear ? 0 : 255) << x << "," << y;
            if (!clear) {
                EXPECT_EQ(img.GetPixelColor(x, 6 - y).rgbRed, 20 * x);
                EXPECT_EQ(img.GetPixelColor(x, 6 - y).rgbGreen, 30 * y);
            }
        }
}
