// Conversions between images and window bitmaps (Qt images), packed DIBs, icons, 32-bit
// pixel buffers and resources.
#include "imagelib/CpImage.h"
#include "imagelib/CpImageTIF.h"
#include "platform/DeviceContext.h"
#include "platform/Services.h"
#include "tests/imagelib/BmpFixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

namespace {

// A 5 x 3 palette image for depths up to 8 bits. Entry k is red 9k, green 255 - k, blue 3k, cut to
// a byte: red of entry 29 is 261 - 256 = 5. Green differs for each k, so no two entries share a
// colour and a wrong index shows up as a wrong colour.
CpImage Indexed(DWORD bpp)
{
    CpImage img(5, 3, bpp, 0);
    for (DWORD k = 0; k < img.GetNumColors(); k++)
        img.SetPaletteColor(BYTE(k), BYTE(k * 9), BYTE(255 - k), BYTE(k * 3));
    // The index grows along the row and by 3 per row, wrapped to the palette. With 16 colours the
    // top right pixel (4, 2) gets 4 + 6 = 10; with 2 colours it gets 10 % 2 = 0.
    for (long y = 0; y < 3; y++)
        for (long x = 0; x < 5; x++)
            img.SetPixelIndex(x, y, BYTE((x + 3 * y) % img.GetNumColors()));
    return img;
}

// A 5 x 3 true-colour image in which each pixel has its own colour. RGBQUAD lists blue first, so
// pixel (4, 2) is blue 200, green 160, red 7. Five pixels take 15 bytes, so each DIB row also
// carries a padding byte.
CpImage Colour()
{
    CpImage img(5, 3, 24, 0);
    for (long y = 0; y < 3; y++)
        for (long x = 0; x < 5; x++)
            img.SetPixelColor(x, y, RGBQUAD{BYTE(x * 50), BYTE(y * 80), BYTE(x + y + 1), 0});
    return img;
}

} // namespace

TEST(DrawConversion, WindowBitmapBecomesImage)
{
    QImage rgb(3, 2, QImage::Format_RGB32);
    rgb.fill(qRgb(1, 2, 3));
    rgb.setPixel(0, 0, qRgb(200, 100, 50)); // top left
    CpImage img(7); // any format id before: the bitmap's image has none
    img.CreateFromHBITMAP(&rgb);
    ASSERT_TRUE(img.IsValid());
    EXPECT_EQ(img.GetBpp(), 24);
    EXPECT_EQ(img.GetType(), 0u);
    EXPECT_EQ(img.GetPixelColor(0, 1).rgbRed, 200); // DIB row 1 is the top
    EXPECT_EQ(img.GetPixelColor(0, 1).rgbBlue, 50);
    // An untouched pixel of the bottom row still has the fill colour, whose blue is 3.
    EXPECT_EQ(img.GetPixelColor(2, 0).rgbBlue, 3);

    QImage indexed(3, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(10, 20, 30), qRgb(255, 0, 255)});
    indexed.fill(1);
    indexed.setPixel(2, 1, 2);
    img.CreateFromHBITMAP(&indexed);
    EXPECT_EQ(img.GetBpp(), 8);
    // Qt counts rows from the top and the image from the bottom, so Qt's (2, 1) in a picture two
    // rows high is row 0 here.
    EXPECT_EQ(img.GetPixelIndex(2, 0), 2);
    EXPECT_EQ(img.GetPaletteColor(1).rgbGreen, 20);

    // A null bitmap leaves the image invalid, although it held the indexed picture just before.
    img.CreateFromHBITMAP(nullptr);
    EXPECT_FALSE(img.IsValid());
}

TEST(DrawConversion, ImageBecomesBitmap)
{
    for (DWORD bpp : {1u, 4u, 8u, 24u}) {
        SCOPED_TRACE(bpp);
        const CpImage img = bpp == 24 ? Colour() : Indexed(bpp);
        CpImage copy(img);
        const QImage section = copy.MakeBitmap(nullptr);
        ASSERT_FALSE(section.isNull());
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) {
                // The row is turned over: of three rows, Qt's row 0 is the image's row 2.
                const RGBQUAD q = img.GetPixelColor(x, 2 - y);
                EXPECT_EQ(section.pixel(x, y), qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue)) << x << "," << y;
            }
        CpImage back;
        // The way back compares colours only; the depth of the returned image is not checked.
        back.CreateFromHBITMAP(&section);
        EXPECT_TRUE(bmpfix::SameColours(img, back));
    }
    QImage screen(4, 4, QImage::Format_RGB32);
    pl::Dc dc(&screen);
    CpImage img = Indexed(8);
    const QImage device = img.MakeBitmap(&dc); // in the device's own format
    EXPECT_EQ(device.format(), QImage::Format_RGB32);
    const RGBQUAD q = img.GetPixelColor(4, 0);
    // Image row 0 is the bottom, row 2 of the bitmap. Pixel (4, 0) has index 4, so the expected
    // colour is red 36, green 251, blue 12.
    EXPECT_EQ(device.pixel(4, 2), qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
    CpImage empty;
    EXPECT_TRUE(empty.MakeBitmap(nullptr).isNull());
}

// An image written as one block of header, palette and pixels must read back with the same depth
// and colours, and the block must be exactly as long as GetSize says.
TEST(DrawConversion, PackedDibRoundTrip)
{
    for (DWORD bpp : {1u, 4u, 8u, 24u}) {
        SCOPED_TRACE(bpp);
        CpImage img = bpp == 24 ? Colour() : Indexed(bpp);
        img.SetXDPI(72);
        img.SetYDPI(72);
        const std::vector<BYTE> dib = CpImage(img).CopyToHandle();
        ASSERT_EQ(long(dib.size()), img.GetSize());
        CpImage back;
        ASSERT_TRUE(back.CreateFromHANDLE(dib.data(), dib.size()));
        EXPECT_EQ(back.GetBpp(), img.GetBpp());
        EXPECT_TRUE(bmpfix::SameColours(img, back));
        EXPECT_EQ(back.GetType(), 0u);
    }
    EXPECT_TRUE(CpImage().CopyToHandle().empty());
}

TEST(DrawConversion, PackedDibResolutionsAndBitFields)
{
    struct Case
    {
        int32_t ppm;
        long dpi;
    };
    // The header gives pixels per metre, and an inch is 0.0254 m: 3780 x 0.0254 = 96.01 gives 96,
    // and 2835 x 0.0254 = 72.01 gives 72. A resolution of 0 is read as 96.
    for (const Case& c : {Case{3780, 96}, Case{2835, 72}, Case{0, 96}}) {
        bmpfix::Info i;
        i.width = 1;
        i.height = 1;
        i.bpp = 24;
        i.xppm = i.yppm = c.ppm;
        // One 24-bit pixel is three bytes; the fourth pads the row to a multiple of four.
        const bmpfix::Bytes dib = bmpfix::Cat({bmpfix::InfoHeader(i), {1, 2, 3, 0}});
        CpImage img;
        ASSERT_TRUE(img.CreateFromHANDLE(dib.data(), dib.size()));
        EXPECT_EQ(img.GetXDPI(), c.dpi);
        EXPECT_EQ(img.GetYDPI(), c.dpi);
    }
    { // 5-6-5 bit fields
        bmpfix::Info i;
        i.width = 2;
        i.height = 1;
        i.bpp = 16;
        i.compression = 3;
        bmpfix::Bytes dib = bmpfix::InfoHeader(i);
        // With compression 3 the red, green and blue masks stand between the header and the
        // pixels, in that order.
        bmpfix::Put32(dib, 0xF800);
        bmpfix::Put32(dib, 0x07E0);
        bmpfix::Put32(dib, 0x001F);
        bmpfix::Put16(dib, 0xF800);
        bmpfix::Put16(dib, 0x07E0);
        CpImage img;
        ASSERT_TRUE(img.CreateFromHANDLE(dib.data(), dib.size()));
        // Five bits hold at most 31, and a plain shift by 3 would give only 248, so the channel
        // has to be stretched to the full range.
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 255); // the largest value of a channel is 255
        EXPECT_EQ(img.GetPixelColor(1, 0).rgbGreen, 255);
    }
    { // a version 5 header (124 bytes) holds the masks itself: the pixels follow it
        bmpfix::Info i;
        i.width = 2;
        i.height = 1;
        i.bpp = 16;
        i.compression = 3;
        bmpfix::Bytes dib = bmpfix::InfoHeader(i);
        // The first header field is its own size, stored low byte first, so changing this byte
        // turns 40 into 124. The masks appended next land at offset 40, where the longer header
        // keeps them.
        dib[0] = 124;
        bmpfix::Put32(dib, 0xF800);
        bmpfix::Put32(dib, 0x07E0);
        bmpfix::Put32(dib, 0x001F);
        dib.resize(124, 0);
        bmpfix::Put16(dib, 0x001F);
        bmpfix::Put16(dib, 0x07E0);
        CpImage img;
        // The block is 124 + 4 = 128 bytes. Skipping another 12 bytes for masks would start the
        // pixels at 136, past the end.
        ASSERT_TRUE(img.CreateFromHANDLE(dib.data(), dib.size()));
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbBlue, 255);
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 0);
        EXPECT_EQ(img.GetPixelColor(1, 0).rgbGreen, 255);
    }
    { // 32 bits without bit fields: the pixels follow the header directly
        bmpfix::Info i;
        i.width = 2;
        i.height = 1;
        i.bpp = 32;
        const bmpfix::Bytes dib = bmpfix::Cat({bmpfix::InfoHeader(i), {10, 20, 30, 0, 40, 50, 60, 0}});
        CpImage img;
        ASSERT_TRUE(img.CreateFromHANDLE(dib.data(), dib.size()));
        // Without masks the bytes of a pixel are blue, green, red and an unused one, so red is the
        // third, 30.
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 30);
        EXPECT_EQ(img.GetPixelColor(1, 0).rgbBlue, 40);
    }
    { // 32-bit bit fields with red in the low byte
        bmpfix::Info i;
        i.width = 2;
        i.height = 1;
        i.bpp = 32;
        i.compression = 3;
        bmpfix::Bytes dib = bmpfix::InfoHeader(i);
        bmpfix::Put32(dib, 0x0000FF);
        bmpfix::Put32(dib, 0x00FF00);
        bmpfix::Put32(dib, 0xFF0000);
        dib = bmpfix::Cat({dib, {10, 20, 30, 0, 40, 50, 60, 0}});
        CpImage img;
        ASSERT_TRUE(img.CreateFromHANDLE(dib.data(), dib.size()));
        // The same bytes as in the block above, but the mask 0x0000FF picks the first byte as red,
        // so red and blue change places.
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 10);
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbBlue, 30);
        EXPECT_EQ(img.GetPixelColor(1, 0).rgbRed, 40);
    }
}

// The length passed in must cover header, colour table and pixels. A complete 4 x 4 8-bit block
// needs 256 table entries and 16 pixel bytes; each refused case breaks one condition, and a
// refusal must leave the image invalid.
TEST(DrawConversion, PackedDibSizesAreChecked)
{
    bmpfix::Info i;
    i.width = 4;
    i.height = 4;
    i.bpp = 8;
    const bmpfix::Bytes header = bmpfix::InfoHeader(i);
    bmpfix::Info huge = i;
    // 100000 x 100000 pixels are 10,000,000,000 bytes, more than 32 bits can count, so a size
    // computed in 32 bits would wrap to a smaller number.
    huge.width = 100000;
    huge.height = 100000;
    bmpfix::Info rle = i;
    rle.compression = 1;
    bmpfix::Info fewColours = i;
    // With two colours declared, the pixels start right after two entries; a reader expecting 256
    // would find the data too short.
    fewColours.clrUsed = 2;
    struct Case
    {
        const char* name;
        bmpfix::Bytes data;
        bool ok;
    };
    const Case cases[] = {
        {"shorter than a header", bmpfix::Bytes(header.begin(), header.begin() + 30), false},
        {"colour table cut", bmpfix::Cat({header, bmpfix::RampPalette(100)}), false},
        {"pixels cut", bmpfix::Cat({header, bmpfix::RampPalette(256), bmpfix::Bytes(15, 1)}), false},
        {"size beyond the data", bmpfix::InfoHeader(huge), false},
        {"run-length", bmpfix::Cat({bmpfix::InfoHeader(rle), bmpfix::RampPalette(256), bmpfix::Bytes(16, 1)}), false},
        {"short colour table", bmpfix::Cat({bmpfix::InfoHeader(fewColours), bmpfix::RampPalette(2), bmpfix::Bytes(16, 1)}), true},
        {"complete", bmpfix::Cat({header, bmpfix::RampPalette(256), bmpfix::Bytes(16, 1)}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CpImage img;
        EXPECT_EQ(img.CreateFromHANDLE(c.data.data(), c.data.size()), c.ok);
        EXPECT_EQ(img.IsValid(), c.ok);
        if (c.ok) {
            // All pixel bytes are 1 and the table's entry 1 has green 2, so both checks fail if
            // the pixels or the table are read from the wrong offset.
            EXPECT_EQ(img.GetPixelIndex(3, 3), 1);
            EXPECT_EQ(img.GetPaletteColor(1).rgbGreen, 2);
        }
    }
}

TEST(DrawConversion, ArgbBufferAndIcon)
{
    // Each pixel is four bytes in the order blue, green, red, alpha, with rows from the top. The
    // last pixel, 13 to 16, is therefore the bottom right, (1, 0) in the image, with alpha 16.
    BYTE argb[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    CpImage img;
    ASSERT_TRUE(img.CreateFromARGB(2, 2, argb));
    EXPECT_EQ(img.GetPixelColor(0, 1).rgbBlue, 1); // the first pixel is the top left
    EXPECT_EQ(img.GetPixelColor(0, 1).rgbRed, 3);
    EXPECT_EQ(img.AlphaGet(0, 1), 4);
    EXPECT_EQ(img.AlphaGet(1, 0), 16);
    EXPECT_FALSE(img.CreateFromARGB(2, 2, nullptr));

    QImage icon(2, 2, QImage::Format_ARGB32);
    icon.fill(qRgba(10, 20, 30, 255));
    icon.setPixel(1, 0, qRgba(0, 0, 0, 0)); // transparent top right
    CpImage fromIcon;
    fromIcon.CreateFromHICON(&icon);
    ASSERT_TRUE(fromIcon.AlphaIsValid());
    // The icon's top right pixel is (1, 1) in the image, and its transparency arrives as alpha 0;
    // the opaque pixels keep 255.
    EXPECT_EQ(fromIcon.AlphaGet(1, 1), 0);
    EXPECT_EQ(fromIcon.AlphaGet(0, 1), 255);
    EXPECT_EQ(fromIcon.GetPixelColor(0, 0).rgbGreen, 20);
    fromIcon.CreateFromHICON(nullptr);
    EXPECT_FALSE(fromIcon.IsValid());
}

TEST(DrawConversion, Resources)
{
    bmpfix::Info i;
    i.width = 1;
    i.height = 1;
    i.bpp = 24;
    const bmpfix::Bytes bmp = bmpfix::File(bmpfix::InfoHeader(i), {1, 2, 3, 0});
    const std::string path = testing::TempDir() + "resource.bmp";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // LoadResource reads the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    CpImage img;
    ASSERT_TRUE(img.LoadResource(path.c_str(), 1)) << img.GetLastError();
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 3);
    // A missing resource gives its own error text, whereas the call with id 6 below finds the data
    // but asks for the wrong format.
    EXPECT_FALSE(img.LoadResource(":/no/such/resource.bmp", 1));
    EXPECT_STREQ(img.GetLastError(), "Unable to load resource!");
    EXPECT_FALSE(img.LoadResource(path.c_str(), 6)); // not a TIFF: the decoder's text
}

// libtiff's complaints reach the message-box service, also from a worker thread.
TEST(DrawConversion, TiffMessagesBecomeMessageBoxes)
{
    MsgBox::SetScripted(true);
    ConnectTiffMessageBoxes();
    std::thread worker([] {
        const char text[] = "plainly no image";
        CpImage img;
        CpMemFile mem((BYTE*)text, sizeof(text));
        EXPECT_FALSE(img.Decode(&mem, 6));
    });
    // Joining first means the worker's decoding is over before the recorded boxes are read on this
    // thread.
    worker.join();
    SetTiffMessageSink(nullptr);
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_EQ(MsgBox::Shown()[0].caption, "TIFF IMAGE Error");
    EXPECT_EQ(MsgBox::Shown()[0].flags, unsigned(MB_OK | MB_ICONWARNING));
    EXPECT_FALSE(MsgBox::Shown()[0].text.empty());
    MsgBox::SetScripted(false);
}
