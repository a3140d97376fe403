// Component planes shared by the JPEG-2000 family codec and its format readers and
// writers (JP2/J2K through OpenJPEG, PGX, PNM and Sun raster by hand).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CpFile;

struct JasComponent {
    uint32_t width = 0;
    uint32_t height = 0;
    int prec = 8;        // bits per sample, 1..32
    bool sgnd = false;   // samples are signed
    bool alpha = false;  // an opacity channel, not a colour
    std::vector<int32_t> data;  // width x height, row-major, top row first
};

enum class JasColourSpace { Unknown, Grey, sRGB, sYCC };

struct JasImage {
    std::vector<JasComponent> comps;
    JasColourSpace space = JasColourSpace::Unknown;
    std::string error;  // why a reader refused the data (empty: no reason of its own)
};

// Formats recognised from the data (values are the format ids of the dispatch).
enum class JasFormat { None = 0, JP2 = 11, JPC = 12, PGX = 13, PNM = 14, RAS = 15 };

// Largest number of samples over all components that a reader accepts.
inline constexpr uint64_t kJasMaxSamples = uint64_t(1) << 26;

// Looks at the first bytes of the stream and seeks back to where it was.
JasFormat JasRecognise(CpFile* stream);

// Readers fill the image from the stream's position; false on malformed or short data.
bool JasReadPnm(CpFile* stream, JasImage& image);
bool JasReadPgx(CpFile* stream, JasImage& image);
bool JasReadRas(CpFile* stream, JasImage& image);
bool JasReadJpeg2000(CpFile* stream, bool jp2, JasImage& image);

// Writers take 8-bit unsigned components: one (grey) or three (red, green, blue).
bool JasWritePnm(CpFile* stream, const JasImage& image);
bool JasWritePgx(CpFile* stream, const JasImage& image);
bool JasWriteRas(CpFile* stream, const JasImage& image);
// rate: compressed size as a fraction of the raw size; 1 or more is lossless.
bool JasWriteJpeg2000(CpFile* stream, bool jp2, const JasImage& image, double rate);

// Helpers for the readers.
bool JasAllocate(JasComponent& comp, uint32_t width, uint32_t height, int prec, bool sgnd,
                 uint64_t* budget);
// The sample as an unsigned value of its precision (signed samples offset by half the range).
uint32_t JasUnsignedSample(const JasComponent& comp, size_t index);
// The sample scaled to 0..255.
uint8_t JasSample8(const JasComponent& comp, size_t index);
