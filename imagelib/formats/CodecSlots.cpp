// One slot per image format: which codec class serves it.
#include "imagelib/formats/CodecSlots.h"

#include "imagelib/CpImageBMP.h"
#include "imagelib/CpImageTIF.h"
#include "imagelib/formats/CpImageGIF.h"
#include "imagelib/formats/CpImageICO.h"
#include "imagelib/formats/CpImageJAS.h"
#include "imagelib/formats/CpImageJPG.h"
#include "imagelib/formats/CpImagePCX.h"
#include "imagelib/formats/CpImagePNG.h"
#include "imagelib/formats/CpImageTGA.h"
#include "imagelib/formats/CpImageWBMP.h"
#include "imagelib/formats/CpImageWMF.h"

#include <cstring>

namespace {

// Decode is inherited. The two overrides pick different overloads of the codec's Encode by their
// arguments: stream and flag for one image, stream, array and count for several.
class TifRun : public PlainCodecRun<CpImageTIF>
{
public:
    bool Encode(CpFile* stream) override { return codec.Encode(stream, false); }
    bool EncodeMulti(CpFile* stream, CpImage** images, int count) override
    {
        return codec.Encode(stream, images, count);
    }
};

// GIF animations: local colour tables off.
class GifRun : public PlainCodecRun<CpImageGIF>
{
public:
    bool EncodeMulti(CpFile* stream, CpImage** images, int count) override
    {
        return codec.Encode(stream, images, count, false);
    }
};

// Only decoding differs from the plain form, with two fixed zero arguments. Encode is inherited,
// and EncodeMulti stays the refusing one of CodecRun.
class WmfRun : public PlainCodecRun<CpImageWMF>
{
public:
    bool Decode(CpFile* stream) override { return codec.Decode(stream, 0, 0); }
};

// The JPEG-2000 family takes the format id with each call (0 in the try-every-decoder pass).
class JasRun : public CodecRun
{
public:
    explicit JasRun(uint32_t formatId) : m_formatId(formatId) {}
    CpImage& Image() override { return codec; }
    bool Decode(CpFile* stream) override { return codec.Decode(stream, m_formatId); }
    bool Encode(CpFile* stream) override { return codec.Encode(stream, m_formatId); }
    CpImageJAS codec;

private:
    // Fixed at construction and handed over in both directions, so an object built with id 0
    // passes 0 to Encode as well.
    uint32_t m_formatId;
};

// Run needs a default constructor, which is why JasRun is built by hand in MakeCodec.
template <class Run>
std::unique_ptr<CodecRun> Make()
{
    return std::unique_ptr<CodecRun>(new Run());
}

} // namespace

bool CodecRun::EncodeMulti(CpFile*, CpImage**, int)
{
    // The text goes into the codec object's own error buffer, where the dispatch looks after a
    // false return. It takes 56 bytes with its terminator.
    std::strcpy(Image().GetLastError(), "Multipage Encode, Unsupported operation for this format");
    return false;
}

// Each call builds a new object that the caller owns. Ids such as 0 or 16 give null, so test the
// result before use.
std::unique_ptr<CodecRun> MakeCodec(uint32_t formatId, bool anyFormat)
{
    (void)anyFormat; // the JPEG-2000 family decodes with id 0 in the try-every-decoder pass
    switch (formatId) {
    case 1:
        return Make<PlainCodecRun<CpImageBMP>>();
    case 2:
        return Make<GifRun>();
    case 3:
        return Make<PlainCodecRun<CpImageJPG>>();
    case 4:
        return Make<PlainCodecRun<CpImagePNG>>();
    case 5:
        return Make<PlainCodecRun<CpImageICO>>();
    case 6:
        return Make<TifRun>();
    case 7:
        return Make<PlainCodecRun<CpImageTGA>>();
    case 8:
        return Make<PlainCodecRun<CpImagePCX>>();
    case 9:
        return Make<PlainCodecRun<CpImageWBMP>>();
    case 10:
        return Make<WmfRun>();
    // Five ids share one class, so the id has to travel along: id 12 is passed on as 12, or as 0
    // when anyFormat is true.
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return std::unique_ptr<CodecRun>(new JasRun(anyFormat ? 0 : formatId));
    default:
        return nullptr;
    }
}
