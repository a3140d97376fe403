/*
 * Moves pictures between the image class and a set of sample components, which the Jas readers and
 * writers turn into files. Decode recognises the format, loads the components, takes out opacity,
 * converts unusual precisions and YCbCr, and then stores either a colour picture or the one
 * component picked by the frame index. Encode fills one or three 8-bit components and passes them
 * to the writer for the image type. Components run from the top row down and the image from the
 * bottom up, so each copy flips the rows.
 */
#include "imagelib/formats/CpImageJAS.h"

#include "imagelib/formats/JasImage.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

const int kMaxComponents = 64;

// Sample of a component at a position of the reference grid (component 0's size);
// sub-sampled components are read at the nearest coarser position.
size_t GridIndex(const JasComponent& c, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    // The 64-bit product cannot overflow, and x < w keeps the result below c.width: at half width,
    // x = 75 of 100 reads column 37.
    const size_t cx = c.width == w ? x : size_t(uint64_t(x) * c.width / w);
    const size_t cy = c.height == h ? y : size_t(uint64_t(y) * c.height / h);
    return cy * c.width + cx;
}

int Clamp8(double v)
{
    // The limits are tested before rounding, so 254.7 gives 255 and no result reaches 256.
    return v < 0 ? 0 : (v > 255 ? 255 : int(v + 0.5));
}

// Turns the image into three 8-bit sRGB components: grey is repeated, YCbCr converted,
// and samples of any precision scaled to 0..255.
bool ConvertToSrgb(JasImage& image)
{
    const size_t n = image.comps.size();
    if (n == 0)
        return false;
    const uint32_t w = image.comps[0].width, h = image.comps[0].height;
    // With fewer than three components, or in a grey space, component 0 alone supplies all three
    // outputs.
    const bool colour = n >= 3 && image.space != JasColourSpace::Grey;
    JasImage out;
    // The three allocations draw on this one budget through the pointer.
    uint64_t budget = kJasMaxSamples * 3;
    out.comps.assign(3, JasComponent());
    for (auto& c : out.comps)
        if (!JasAllocate(c, w, h, 8, false, &budget))
            return false;
    out.space = JasColourSpace::sRGB;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (!colour) {
                const int v = JasSample8(image.comps[0], GridIndex(image.comps[0], x, y, w, h));
                out.comps[0].data[i] = out.comps[1].data[i] = out.comps[2].data[i] = v;
                continue;
            }
            int s[3];
            for (int k = 0; k < 3; ++k)
                s[k] = JasSample8(image.comps[size_t(k)], GridIndex(image.comps[size_t(k)], x, y, w, h));
            if (image.space == JasColourSpace::sYCC) {
                // Chroma is centred on 128. Y = 100, Cb = 128, Cr = 200 gives R = 201, G = 49 and
                // B = 100.
                const double yy = s[0], cb = s[1] - 128.0, cr = s[2] - 128.0;
                s[0] = Clamp8(yy + 1.402 * cr);
                s[1] = Clamp8(yy - 0.344136 * cb - 0.714136 * cr);
                s[2] = Clamp8(yy + 1.772 * cb);
            }
            for (int k = 0; k < 3; ++k)
                out.comps[size_t(k)].data[i] = s[k];
        }
    }
    // The source is replaced only now, since it is read up to the last pixel; on failure the
    // caller's image is unchanged.
    image = std::move(out);
    return true;
}

// The sample as stored in an image of at most 8 bits: wider samples are scaled down.
BYTE StoredSample(const JasComponent& c, size_t index)
{
    const uint32_t v = JasUnsignedSample(c, index);
    // A 12-bit sample of 4095 becomes 255. Up to 8 bits the value is kept as it is, because it
    // serves as a palette index.
    return c.prec > 8 ? BYTE(v >> (c.prec - 8)) : BYTE(v & 0xFF);
}

// Takes the opacity channel out of a colour image: the component marked as alpha, or the
// fourth of four components in an RGB or YCbCr space. False (nothing taken) for any other
// image, grey with alpha included.
bool TakeAlpha(JasImage& image, JasComponent* alpha)
{
    auto& comps = image.comps;
    // An index equal to the size means that no alpha component has been found.
    size_t index = comps.size();
    for (size_t i = 0; i < comps.size(); ++i)
        if (comps[i].alpha) {
            index = i;
            break;
        }
    if (index == comps.size() && comps.size() == 4 &&
        (image.space == JasColourSpace::sRGB || image.space == JasColourSpace::sYCC))
        index = 3;
    // Exactly four components are required, so that three are left for the colour picture, even
    // when one is marked as alpha.
    if (index == comps.size() || comps.size() != 4 || image.space == JasColourSpace::Grey)
        return false;
    *alpha = std::move(comps[index]);
    // The later components move up, so red, green and blue are again at 0 to 2 wherever the alpha
    // stood.
    comps.erase(comps.begin() + long(index));
    return true;
}

}  // namespace

bool CpImageJAS::Fail(const char* message)
{
    // The text goes through "%s" so that percent signs in it are not taken as formats, and it is
    // cut to the buffer's length. The false result lets callers return this call directly.
    std::snprintf(info.lastError, CPIMAGE_ERR_LEN, "%s", message);
    return false;
}

// One index serves all three components, so they must have the same size; Decode checks this
// first.
bool CpImageJAS::StoreColour(const JasImage& image, DWORD imagetype)
{
    const JasComponent& r = image.comps[0];
    const JasComponent& g = image.comps[1];
    const JasComponent& b = image.comps[2];
    const uint32_t w = r.width, h = r.height;
    if (!Create(w, h, 24, imagetype))
        return Fail("Can't allocate memory");
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            // RGBQUAD starts with blue, hence the reversed order.
            RGBQUAD c = {JasSample8(b, i), JasSample8(g, i), JasSample8(r, i), 0};
            SetPixelColor(long(x), long(h - 1 - y), c, false);
        }
    }
    return true;
}

// Runs after StoreColour, because the size is taken from the finished image. An alpha component of
// another size is stretched to it by GridIndex, and if no plane can be made the picture simply
// stays opaque.
void CpImageJAS::StoreAlpha(const JasComponent& alpha)
{
    if (!AlphaCreate())
        return;
    const uint32_t w = GetWidth(), h = GetHeight();
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            AlphaSet(long(x), long(h - 1 - y), JasSample8(alpha, GridIndex(alpha, x, y, w, h)));
}

bool CpImageJAS::StoreComponent(const JasImage& image, DWORD imagetype)
{
    const int count = int(image.comps.size());
    // Set before the check, so the number of components is known even after a wrong frame index.
    info.numFrames = count;
    if (info.frame < 0 || info.frame >= count)
        return Fail("wrong frame!");
    const JasComponent& c = image.comps[size_t(info.frame)];
    // The image holds indexes of at most 8 bits; StoredSample scales wider samples down to match.
    const int prec = std::min(c.prec, 8);
    if (!Create(c.width, c.height, DWORD(prec), imagetype))
        return Fail("Can't allocate memory");
    SetGrayPalette();
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x)
            SetPixelIndex(long(x), long(c.height - 1 - y),
                          StoredSample(c, size_t(y) * c.width + x));
    return true;
}

bool CpImageJAS::Decode(CpFile* stream, DWORD imagetype)
{
    if (!stream)
        return false;
    JasImage image;
    bool loaded = false;
    const JasFormat format = JasRecognise(stream);
    switch (format) {
    case JasFormat::JP2: loaded = JasReadJpeg2000(stream, true, image); break;
    case JasFormat::JPC: loaded = JasReadJpeg2000(stream, false, image); break;
    case JasFormat::PGX: loaded = JasReadPgx(stream, image); break;
    case JasFormat::PNM: loaded = JasReadPnm(stream, image); break;
    case JasFormat::RAS: loaded = JasReadRas(stream, image); break;
    case JasFormat::None: break;
    }
    if (!loaded || image.comps.empty()) {
        // The codec's own text, and the reader's reason behind it.
        std::string text = "error: cannot load image data";
        if (format == JasFormat::None)
            text += " (not a JPEG-2000, PGX, PNM or Sun raster file)";
        else if (!image.error.empty())
            text += " (" + image.error + ")";
        return Fail(text.c_str());
    }
    if (image.comps.size() > size_t(kMaxComponents))
        return Fail("error: too much components");

    JasComponent alpha;
    // Comes before the conversion, which keeps just three components and would drop the opacity.
    const bool hasAlpha = TakeAlpha(image, &alpha);

    // Samples of other precisions, and YCbCr samples of any precision, become sRGB.
    const int prec0 = image.comps[0].prec;
    // A 12-bit grey image also goes this way: its one component becomes three equal ones and ends
    // up as a 24-bit picture.
    if ((prec0 != 1 && prec0 != 4 && prec0 != 8) ||
        (image.space == JasColourSpace::sYCC && image.comps.size() >= 3)) {
        if (!ConvertToSrgb(image))
            return Fail("cannot convert to sRGB");
    }
    const auto& c = image.comps;
    // Subsampled YCbCr passes this test, as the conversion has brought its chroma to full size.
    // Sets that don't match are shown one component at a time.
    if (c.size() == 3 && c[0].width == c[1].width && c[0].width == c[2].width &&
        c[0].height == c[1].height && c[0].height == c[2].height && c[0].prec == c[1].prec &&
        c[0].prec == c[2].prec) {
        if (!StoreColour(image, imagetype))
            return false;
        if (hasAlpha)
            StoreAlpha(alpha);
        return true;
    }
    return StoreComponent(image, imagetype);
}

bool CpImageJAS::Encode(CpFile* stream, DWORD imagetype)
{
    if (!stream)
        return false;
    if (GetPalette() && !IsGrayScale())
        return Fail("JasPer can save only RGB or GrayScale images");
    if (!IsValid())
        return Fail("error: cannot encode image\n");

    // No palette means true colour; a palette has already been checked to be grey.
    const bool colour = GetPalette() == nullptr;
    const uint32_t w = GetWidth(), h = GetHeight();
    JasImage image;
    uint64_t budget = kJasMaxSamples * 3;
    image.comps.assign(colour ? 3 : 1, JasComponent());
    for (auto& comp : image.comps)
        if (!JasAllocate(comp, w, h, 8, false, &budget))
            return Fail("error : can't allocate memory");
    image.space = colour ? JasColourSpace::sRGB : JasColourSpace::Grey;
    for (uint32_t y = 0; y < h; ++y) {
        // The last image row is the top one, so y = 0 fills the last row of the component.
        const size_t row = size_t(h - 1 - y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            if (colour) {
                const RGBQUAD q = GetPixelColor(long(x), long(y));
                image.comps[0].data[row + x] = q.rgbRed;
                image.comps[1].data[row + x] = q.rgbGreen;
                image.comps[2].data[row + x] = q.rgbBlue;
            } else {
                image.comps[0].data[row + x] = GetPixelIndex(long(x), long(y));
            }
        }
    }

    if (imagetype == CPIMAGE_FORMAT_PGX && colour)
        return Fail("PGX can save only GrayScale images");
    bool written = false;
    switch (imagetype) {
    case CPIMAGE_FORMAT_JP2:
    case CPIMAGE_FORMAT_JPC: {
        // "rate=%.3f" with the quality byte / 100, as the options text of the encoder.
        char options[32];
        // A quality of 75 becomes "rate=0.750" and is read back as 0.75, so the rate has three
        // decimals at most.
        std::snprintf(options, sizeof options, "rate=%.3f", GetJpegQuality() / 100.0);
        double rate = 1.0;
        std::sscanf(options, "rate=%lf", &rate);
        written = JasWriteJpeg2000(stream, imagetype == CPIMAGE_FORMAT_JP2, image, rate);
        break;
    }
    case CPIMAGE_FORMAT_PGX: written = JasWritePgx(stream, image); break;
    case CPIMAGE_FORMAT_PNM: written = JasWritePnm(stream, image); break;
    case CPIMAGE_FORMAT_RAS: written = JasWriteRas(stream, image); break;
    // Any other image type leaves written false and ends in the error below.
    default: break;
    }
    // The flush counts as part of the writing: data that can't leave the buffer make the whole
    // call fail.
    if (!written || !stream->Flush())
        return Fail("error: cannot encode image\n");
    return true;
}
