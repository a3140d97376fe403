// The format dispatch's view of the codec classes: one codec object per dispatch call,
// reached through CodecRun, built by MakeCodec from a format id. A codec class plugs in by
// one line in CodecSlots.cpp (see README.md); the dispatch itself does not change.
#pragma once

#include "imagelib/CpImage.h"

#include <cstdint>
#include <memory>

// One codec object for the length of one dispatch call.
class CodecRun
{
public:
    virtual ~CodecRun() = default;
    // The codec object: the dispatch sets its frame, moves a decoded image out of it with
    // Transfer, makes it a ghost of the image to encode, and reads its last-error text.
    virtual CpImage& Image() = 0;
    virtual bool Decode(CpFile* stream) = 0;
    virtual bool Encode(CpFile* stream) = 0;
    // Several images as one file; formats without it refuse.
    virtual bool EncodeMulti(CpFile* stream, CpImage** images, int count);
};

// A codec class with the plain forms Decode(CpFile*) and Encode(CpFile*).
template <class Codec>
class PlainCodecRun : public CodecRun
{
public:
    CpImage& Image() override { return codec; }
    bool Decode(CpFile* stream) override { return codec.Decode(stream); }
    bool Encode(CpFile* stream) override { return codec.Encode(stream); }
    Codec codec;
};

// The codec object for an ImageFormatId of 1 to 15; null for any other id. In the
// try-every-decoder pass (anyFormat true) the JPEG-2000 family decodes with format id 0.
std::unique_ptr<CodecRun> MakeCodec(uint32_t formatId, bool anyFormat = false);
