// The background image of an open stack: read from an SPE, FITS or TIFF file into a plane
// of the stack's frame size, then scaled to grey levels 0..255. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class BackgroundRead
{
    Ok,
    BadExtension,   // "No valid format file !!!"
    CannotOpen,     // no message
    SizeDiffers,    // " Size backround image and size current image differs !!!"
    Damaged,        // the file is shorter than its samples, or its header is unusable
    NotDecoded,     // a TIFF file the image library cannot decode
    ColourImage,    // a TIFF page of colours, not grey samples
    NotNumbers,     // float samples that are not finite or lie beyond the integer range
    Unsupported,    // an SPE or FITS file whose header states data the program cannot read
};

constexpr int kFitsBackgroundSide = 512;
constexpr int kFitsHeaderBytes = 5760;

// Reads the file at `path` into `plane` (width x height floats, row-major, row 0 the top)
// for an open stack of width x height. SPE and FITS: the first frame, with the samples and
// row order the stack loader gives it; its size must be the stack's; every sample must be
// finite and within +-2e9. TIFF: the first page, of the stack's size, with 8- or 16-bit
// grey samples (palette indices count). The plane is resized only on Ok.
// `why` receives the reason of an Unsupported file.
BackgroundRead ReadBackgroundFile(const std::string& path, int width, int height, std::vector<float>& plane,
                                  std::string* why = nullptr);

// Scales the plane in place to (sample - min) / (max - min) x 255, where min and max are
// the integer parts of its smallest and largest sample (returned). A plane of one value
// becomes 0 everywhere.
void ScaleBackground(float* plane, int64_t count, int32_t& min, int32_t& max);
