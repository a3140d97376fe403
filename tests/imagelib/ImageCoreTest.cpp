// CpImage: creation, destruction, Copy/Transfer/Ghost/CopyInfo, accessors and
// the sharing of the 16-bit sample buffer.
#include "tests/imagelib/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Pins down how an image owns its memory: the DIB block, the alpha plane and selection, and the
// 16-bit sample buffer behind info.pBuf1. Create replaces the block and drops plane and selection,
// while the sample buffer lives on through Create and Destroy. Copies get a block of their own but
// share the sample buffer, Transfer moves everything, and a ghost borrows from a source that must
// outlive it. The tests therefore compare pointers as well as contents, and destroy the objects in
// a chosen order. TestImage stands in for CpImage where a test needs Header, Ghost or CopyInfo.
TEST(ImageCore, ConstructorDefaults)
{
    TestImage img(6);
    EXPECT_FALSE(img.IsValid());
    EXPECT_EQ(img.GetType(), 6u);
    EXPECT_EQ(img.GetJpegQuality(), 75);
    EXPECT_EQ(img.AlphaGetMax(), 255);
    EXPECT_EQ(img.GetTransIndex(), -1);
    EXPECT_FALSE(img.IsTransparent());
    EXPECT_TRUE(img.IsEnabled());
    EXPECT_EQ(img.GetXDPI(), 96);
    EXPECT_EQ(img.GetYDPI(), 96);
    // 96 dots per inch divided by 0.0254 is 3779.5 per metre, rounded to 3780.
    EXPECT_EQ(img.Header().biXPelsPerMeter, 3780);
    EXPECT_EQ(img.Header().biSize, 40u);
    EXPECT_STREQ(img.GetVersion(), "CpImage 5.71");
    EXPECT_STREQ(img.GetLastError(), "");
    // The type constructor allocates the sample buffer, without data.
    ASSERT_NE(img.info.pBuf1, nullptr);
    EXPECT_EQ(img.info.bBuf1Valid, 0);

    TestImage sized(4, 3, 8, 1);
    EXPECT_TRUE(sized.IsValid());
    EXPECT_EQ(sized.GetType(), 1u);
    // Given a size, the constructor makes pixels but no sample buffer, unlike the constructor that
    // takes just a type.
    EXPECT_EQ(sized.info.pBuf1, nullptr);
}

TEST(ImageCore, CreateNormalisesDepth)
{
    struct Case { DWORD asked; WORD bpp; DWORD colours; };
    // Depths round up to the next of 1, 4, 8 and 24, with 0 treated as 1 and values above 24
    // reduced to 24. A 24-bit image has no palette, hence 0 colours.
    const Case cases[] = {{0, 1, 2},  {1, 1, 2},  {2, 4, 16}, {3, 4, 16}, {4, 4, 16},
                          {5, 8, 256}, {8, 8, 256}, {9, 24, 0}, {16, 24, 0}, {32, 24, 0}};
    for (const Case& c : cases) {
        CpImage img;
        ASSERT_NE(img.Create(5, 2, c.asked, 3), nullptr) << c.asked;
        EXPECT_EQ(img.GetBpp(), c.bpp) << c.asked;
        EXPECT_EQ(img.GetNumColors(), c.colours) << c.asked;
        EXPECT_EQ(img.GetPaletteSize(), c.colours * 4) << c.asked;
        EXPECT_EQ(img.GetType(), 3u);
        EXPECT_EQ(img.GetColorType(), c.bpp <= 8 ? 1 : 2);
    }
}

TEST(ImageCore, CreateLayout)
{
    struct Case { DWORD w, h, bpp, rowBytes, imageSize; };
    // Rows are padded to 4 bytes: 10 pixels at 24 bits are 30 bytes, stored as 32, and 9 pixels at
    // 4 bits are 36 bits, stored as 8 bytes. A width of 0 is accepted and gives an empty pixel
    // area.
    const Case cases[] = {{10, 3, 1, 4, 12}, {10, 3, 24, 32, 96}, {9, 2, 4, 8, 16},
                          {3, 2, 8, 4, 8},   {0, 5, 8, 0, 0}};
    for (const Case& c : cases) {
        TestImage img;
        ASSERT_NE(img.Create(c.w, c.h, c.bpp), nullptr);
        EXPECT_EQ(img.GetEffWidth(), c.rowBytes);
        EXPECT_EQ(img.Header().biSizeImage, c.imageSize);
        EXPECT_EQ(img.GetSize(), long(40 + img.GetPaletteSize() + c.imageSize));
        // The block is one piece of memory: the 40-byte header, then the palette, then the pixels.
        EXPECT_EQ(img.GetBits(), static_cast<BYTE*>(img.GetDIB()) + 40 + img.GetPaletteSize());
        EXPECT_EQ(img.GetpImage(), img.GetBits());
        // The header copy sits at the start of the block.
        BITMAPINFOHEADER h;
        std::memcpy(&h, img.GetDIB(), sizeof h);
        EXPECT_EQ(h.biWidth, LONG(c.w));
        EXPECT_EQ(h.biHeight, LONG(c.h));
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biSizeImage, c.imageSize);
    }
}

TEST(ImageCore, CreateZeroFillsPaletteAndPixels)
{
    CpImage img(7, 5, 8);
    // Dirty pixels and a changed palette entry come first, so a Create of the same size that kept
    // old contents would show.
    std::memset(img.GetBits(), 0xAB, img.GetEffWidth() * 5);
    img.SetPaletteColor(3, Rgb(1, 2, 3));
    ASSERT_NE(img.Create(7, 5, 8), nullptr);
    for (DWORD i = 0; i < img.GetEffWidth() * 5; ++i)
        ASSERT_EQ(img.GetBits()[i], 0) << i;
    EXPECT_EQ(img.GetPaletteColor(3), Rgb(0, 0, 0));
}

TEST(ImageCore, CreateRefusesSizesAHeaderCouldForge)
{
    struct Case { DWORD w, h, bpp; };
    // A negative width read as unsigned, sizes whose 32-bit product wraps,
    // and a block above the cap.
    const Case cases[] = {{0xFFFFFFFFu, 1, 24}, {0x80000000u, 1, 1},   {1, 0x80000000u, 8},
                          {0x40000000u, 4, 24}, {100000, 100000, 24}, {65536, 65536, 8}};
    for (const Case& c : cases) {
        CpImage img(3, 3, 8);
        img.AlphaCreate();
        EXPECT_EQ(img.Create(c.w, c.h, c.bpp), nullptr) << c.w << "x" << c.h;
        // A refused Create does not bring back the earlier 3x3 picture: pixels, alpha and size are
        // all gone.
        EXPECT_FALSE(img.IsValid());
        EXPECT_EQ(img.GetWidth(), 0u);
        EXPECT_EQ(img.GetHeight(), 0u);
        EXPECT_EQ(img.GetBits(), nullptr);
        EXPECT_FALSE(img.AlphaIsValid());
        // Pixel access on the refused image stays harmless.
        img.SetPixelIndex(0, 0, 1);
        EXPECT_EQ(img.GetPixelIndex(0, 0), 0);
    }
}

TEST(ImageCore, CreateDropsSelectionAndAlphaKeepsSampleBuffer)
{
    CpImage img(5);
    img.Create(4, 4, 8);
    img.info.bBuf1Valid = 1;
    uint16_t* buf = img.info.pBuf1;
    img.AlphaCreate();
    img.SelectionCreate();
    img.Create(2, 2, 24);
    EXPECT_FALSE(img.AlphaIsValid());
    EXPECT_FALSE(img.SelectionIsValid());
    // The buffer and its valid flag belong to the image rather than to the block, so a new size
    // leaves both alone.
    EXPECT_EQ(img.info.pBuf1, buf);
    EXPECT_EQ(img.info.bBuf1Valid, 1);
    img.Destroy();
    EXPECT_FALSE(img.IsValid());
    EXPECT_EQ(img.info.pBuf1, buf);
}

TEST(ImageCore, ResolutionAndFlags)
{
    struct Case { long dpi; LONG ppm; };
    // The header value is dpi / 0.0254, rounded: 72 gives 2834.6, stored as 2835.
    const Case cases[] = {{96, 3780}, {72, 2835}, {300, 11811}, {0, 0}};
    for (const Case& c : cases) {
        TestImage img;
        img.SetXDPI(c.dpi);
        img.SetYDPI(c.dpi);
        EXPECT_EQ(img.Header().biXPelsPerMeter, c.ppm);
        EXPECT_EQ(img.GetYDPI(), c.dpi);
        // The value reaches the DIB block at the next Create.
        img.Create(1, 1, 8);
        BITMAPINFOHEADER h;
        std::memcpy(&h, img.GetDIB(), sizeof h);
        EXPECT_EQ(h.biYPelsPerMeter, c.ppm);
    }

    // Resolutions beyond what the fields hold (files may claim any) saturate.
    struct Absurd { long dpi; long stored; LONG ppm; };
    // The dpi and the per-metre value saturate separately. 54546084 dpi is 2147483622 per metre
    // and still fits a 32-bit field; one dpi more exceeds it, so -54546085 is kept as dpi while
    // its per-metre value stops at the minimum. The minimum is written as -2147483647 - 1 because
    // 2147483648 does not fit an int.
    const Absurd absurd[] = {
        {4294967295L, 2147483647L, 2147483647},
        {-54546085L, -54546085L, -2147483647 - 1},
        {-4294967296L, -2147483648L, -2147483647 - 1},
        {54546084L, 54546084L, 2147483622},
    };
    for (const Absurd& c : absurd) {
        SCOPED_TRACE(c.dpi);
        TestImage img;
        img.SetXDPI(c.dpi);
        img.SetYDPI(c.dpi);
        EXPECT_EQ(img.GetXDPI(), c.stored);
        EXPECT_EQ(img.GetYDPI(), c.stored);
        EXPECT_EQ(img.Header().biXPelsPerMeter, c.ppm);
        EXPECT_EQ(img.Header().biYPelsPerMeter, c.ppm);
    }

    CpImage img;
    // With true, the upper 16 bits are masked off; with false, the whole value is stored.
    img.SetFlags(0xABCD1234u, true);
    EXPECT_EQ(img.GetFlags(), 0x1234u);
    img.SetFlags(0xABCD1234u, false);
    EXPECT_EQ(img.GetFlags(), 0xABCD1234u);
}

TEST(ImageCore, TransparentColourFollowsIndexBelow24Bits)
{
    CpImage pal(2, 2, 8);
    pal.SetPaletteColor(9, Rgb(10, 20, 30, 40));
    pal.SetTransColor(Rgb(1, 1, 1));
    // No index is set yet (-1), so the stored colour is returned.
    EXPECT_EQ(pal.GetTransColor(), Rgb(1, 1, 1));
    pal.SetTransIndex(9);
    EXPECT_TRUE(pal.IsTransparent());
    // With an index set, the palette entry wins over the stored colour, its alpha byte included.
    EXPECT_EQ(pal.GetTransColor(), Rgb(10, 20, 30, 40));

    CpImage rgb(2, 2, 24);
    rgb.SetTransIndex(9);
    rgb.SetTransColor(Rgb(5, 6, 7));
    // At 24 bits there is no palette to look in, so the index is ignored.
    EXPECT_EQ(rgb.GetTransColor(), Rgb(5, 6, 7));
}

TEST(ImageCore, CopyWithAndWithoutPixels)
{
    CpImage src(6, 4, 8, 1);
    src.SetGrayPalette();
    src.SetPaletteColor(200, Rgb(9, 8, 7));
    FillPattern8(src);
    src.SetFrame(3);
    src.info.numFrames = 7;
    src.SetXDPI(72);
    std::strcpy(src.info.lastError, "boom");
    src.AlphaCreate();
    src.AlphaSet(2, 1, 77);
    src.SelectionCreate();
    // The rectangle is left 1, top 3, right 3, bottom 1, with y counting upwards: it selects x and
    // y from 1 to 2.
    RECT r{1, 3, 3, 1};
    src.SelectionAddRect(r);

    CpImage full(src);
    ASSERT_TRUE(full.IsValid());
    EXPECT_EQ(std::memcmp(full.GetDIB(), src.GetDIB(), size_t(src.GetSize())), 0);
    // Equal bytes at a different address: the copy owns its block.
    EXPECT_NE(full.GetDIB(), src.GetDIB());
    EXPECT_EQ(full.GetFrame(), 3);
    EXPECT_EQ(full.GetNumFrames(), 7);
    EXPECT_EQ(full.GetXDPI(), 72);
    EXPECT_STREQ(full.GetLastError(), "boom");
    EXPECT_EQ(full.AlphaGet(2, 1), 77);
    EXPECT_TRUE(full.SelectionIsInside(1, 1));
    EXPECT_FALSE(full.SelectionIsInside(4, 1));

    // With the three flags off, size, depth and palette are still copied, but the pixels start at
    // zero.
    CpImage bare(src, false, false, false);
    EXPECT_EQ(bare.GetWidth(), 6u);
    EXPECT_EQ(bare.GetHeight(), 4u);
    EXPECT_EQ(bare.GetBpp(), 8);
    EXPECT_EQ(std::memcmp(bare.GetPalette(), src.GetPalette(), 1024), 0);
    EXPECT_EQ(bare.GetPixelIndex(3, 2), 0);
    // The source pixel must not be zero, or the check above would prove nothing.
    EXPECT_NE(src.GetPixelIndex(3, 2), 0);
    EXPECT_FALSE(bare.AlphaIsValid());
    EXPECT_FALSE(bare.SelectionIsValid());

    // Assignment, and assignment to itself.
    CpImage other(1, 1, 24);
    other = src;
    EXPECT_EQ(std::memcmp(other.GetDIB(), src.GetDIB(), size_t(src.GetSize())), 0);
    const void* dib = other.GetDIB();
    CpImage& alias = other;
    other = alias;
    // Self-assignment must return before freeing anything; the unchanged address shows that the
    // block was not rebuilt.
    EXPECT_EQ(other.GetDIB(), dib);
    EXPECT_EQ(other.GetPixelIndex(3, 2), src.GetPixelIndex(3, 2));
}

TEST(ImageCore, TransferMovesEverythingAndEmptiesTheSource)
{
    CpImage a(6);
    a.Create(3, 2, 8, 6);
    a.SetPixelIndex(2, 1, 42);
    a.info.numFrames = 5;
    a.info.bBuf1Valid = 1;
    a.info.pBuf1[5] = 1234;
    std::strcpy(a.info.lastError, "kept");
    a.AlphaCreate();
    uint16_t* buf = a.info.pBuf1;
    const void* dib = a.GetDIB();

    CpImage b(1);
    // The target already holds a picture, which the transfer has to replace.
    b.Create(9, 9, 24);
    b.Transfer(a);

    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(a.GetType(), 0u);
    EXPECT_EQ(a.info.pBuf1, nullptr);
    EXPECT_EQ(a.GetWidth(), 0u);
    EXPECT_FALSE(a.AlphaIsValid());

    // The block changes hands without being copied, so the address is the source's.
    EXPECT_EQ(b.GetDIB(), dib);
    EXPECT_EQ(b.GetType(), 6u);
    EXPECT_EQ(b.GetPixelIndex(2, 1), 42);
    EXPECT_EQ(b.GetNumFrames(), 5);
    EXPECT_STREQ(b.GetLastError(), "kept");
    EXPECT_EQ(b.info.pBuf1, buf);
    EXPECT_EQ(b.info.bBuf1Valid, 1);
    // The sample index is first + second * third argument, here 1 + 2 * 2 = 5, the slot written
    // above. The row length comes from the caller, not from the image width.
    EXPECT_EQ(b.GetValueShort(1, 2, 2), 1234);
    EXPECT_TRUE(b.AlphaIsValid());

    // Transfer into itself is refused and leaves the image whole.
    EXPECT_FALSE(b.Transfer(b));
    EXPECT_EQ(b.GetPixelIndex(2, 1), 42);
}

TEST(ImageCore, GhostSharesWithoutOwning)
{
    auto src = std::make_unique<CpImage>(6);
    src->Create(4, 3, 8);
    src->SetPixelIndex(1, 1, 9);
    src->info.pBuf1[0] = 555;
    {
        // The type constructor gives the ghost a sample buffer of its own, which Ghost replaces
        // with the source's.
        TestImage ghost(3);
        ghost.Ghost(src.get());
        EXPECT_EQ(ghost.GetDIB(), src->GetDIB());
        EXPECT_EQ(ghost.info.pGhost, src.get());
        EXPECT_EQ(ghost.info.pBuf1, src->info.pBuf1);
        // Writes through the ghost reach the source.
        ghost.SetPixelIndex(2, 2, 17);
        ghost.SetPaletteColor(17, Rgb(1, 2, 3));
        ghost.Ghost(nullptr); // nothing happens
        EXPECT_EQ(ghost.info.pGhost, src.get());
    }
    // The ghost freed nothing.
    EXPECT_TRUE(src->IsValid());
    EXPECT_EQ(src->GetPixelIndex(1, 1), 9);
    EXPECT_EQ(src->GetPixelIndex(2, 2), 17);
    EXPECT_EQ(src->GetPaletteColor(17), Rgb(1, 2, 3));
    // The valid flag was never set here, so the read depends on the buffer alone.
    EXPECT_EQ(src->GetValueShort(0, 0, 3), 555);
}

// Copy, Transfer, Ghost and CopyInfo share or move the 16-bit buffer; each
// holding is released exactly once and nobody reads a released buffer (the
// sanitizers check both).
TEST(ImageCore, SampleBufferIsSharedAndReleasedOnce)
{
    // Heap objects let the test end each lifetime at a chosen point.
    auto a = std::make_unique<CpImage>(6);
    a->Create(2, 2, 8);
    a->info.bBuf1Valid = 1;
    a->info.pBuf1[3] = 4321;
    uint16_t* buf = a->info.pBuf1;

    auto copy = std::make_unique<CpImage>(*a);
    EXPECT_EQ(copy->info.pBuf1, buf);
    EXPECT_EQ(copy->info.bBuf1Valid, 1);

    auto ghost = std::make_unique<TestImage>(0);
    ghost->Ghost(a.get());
    EXPECT_EQ(ghost->info.pBuf1, buf);
    // A copy of the ghost holds the buffer through the ghost's source.
    auto ofGhost = std::make_unique<CpImage>(*ghost);
    EXPECT_EQ(ofGhost->info.pBuf1, buf);

    auto info = std::make_unique<TestImage>(1);
    info->CopyInfo(*a);
    EXPECT_EQ(info->info.pBuf1, buf);
    EXPECT_EQ(info->info.bBuf1Valid, 1);
    EXPECT_FALSE(info->IsValid());

    // The ghost goes first because it borrows from a. After both are gone, the copies keep the
    // buffer alive through their own holdings.
    ghost.reset();
    a.reset();
    EXPECT_EQ(copy->GetValueShort(1, 1, 2), 4321);
    // This gives up one holding: copy loses its pointer and reads 0 from now on, while ofGhost
    // still reads the sample.
    copy->DestroyPBUF1();
    EXPECT_EQ(copy->info.pBuf1, nullptr);
    EXPECT_EQ(copy->info.bBuf1Valid, 0);
    EXPECT_EQ(copy->GetValueShort(1, 1, 2), 0);
    EXPECT_EQ(ofGhost->GetValueShort(1, 1, 2), 4321);
    ofGhost.reset();

    CpImage moved;
    // The holding moves instead of being added, so info ends with a null pointer and its
    // destruction leaves the buffer to moved.
    moved.Transfer(*info);
    EXPECT_EQ(moved.info.pBuf1, buf);
    EXPECT_EQ(moved.GetValueShort(1, 1, 2), 4321);
    EXPECT_EQ(info->info.pBuf1, nullptr);
    info.reset();
    EXPECT_EQ(moved.GetValueShort(1, 1, 2), 4321);
}

TEST(ImageCore, CopyInfoOnlyIntoAnImageWithoutPixels)
{
    CpImage src(4);
    src.Create(2, 2, 8, 4);
    src.SetFrame(2);
    TestImage withPixels(3, 3, 24, 7);
    // The target has pixels that its own information describes, so the call changes nothing.
    withPixels.CopyInfo(src);
    EXPECT_EQ(withPixels.GetType(), 7u);
    EXPECT_EQ(withPixels.GetFrame(), 0);

    TestImage empty(9);
    empty.CopyInfo(src);
    EXPECT_EQ(empty.GetType(), 4u);
    EXPECT_EQ(empty.GetFrame(), 2);
    // Type and frame are taken over, but the target gets no link to the source and no pixel
    // pointer.
    EXPECT_EQ(empty.info.pGhost, nullptr);
    EXPECT_EQ(empty.GetpImage(), nullptr);
}

TEST(ImageCore, GhostThatCreatesGetsPixelsOfItsOwn)
{
    CpImage src(2, 2, 8);
    src.SetPixelIndex(0, 0, 5);
    {
        TestImage ghost;
        ghost.Ghost(&src);
        ASSERT_NE(ghost.Create(3, 3, 24), nullptr);
        EXPECT_NE(ghost.GetDIB(), src.GetDIB());
        // Create cuts the link, so the ghost owns and frees its new block while the source keeps
        // its pixels.
        EXPECT_EQ(ghost.info.pGhost, nullptr);
    }
    EXPECT_EQ(src.GetPixelIndex(0, 0), 5);
}

} // namespace
