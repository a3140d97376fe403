// TIFF stack frames for the frame loop.
#include "tracking/TiffFrame.h"

#include "imagelib/CpImage.h"
#include "imagelib/CpImageTIF.h"

#include <cstddef>

bool ReadTiffStackFrame(CpImage& stack, const std::string& path, int frame, int W, int H, float* plane)
{
    constexpr unsigned kTiffFormat = 6;
    // A page that cannot be read stops the frame loop, which says so in its own message;
    // libtiff's complaints about it are not shown on top of that.
    TiffMessageCapture library;
    stack.SetFrame(frame);
    if (!stack.Load(path.c_str(), kTiffFormat))
        return false;
    // Every frame of a stack has the first page's size and grey samples: a page of another
    // size (a file changed since it was opened, or pages of mixed sizes) is not a frame of
    // this stack, nor is a colour page, whose pixels have no sample to read.
    const bool samples = stack.info.bBuf1Valid != 0;
    if (int(stack.GetWidth()) != W || int(stack.GetHeight()) != H || (!samples && stack.GetBpp() > 8) ||
        !stack.Flip()) {
        stack.DestroyPBUF1();
        return false;
    }
    library.PassOnWarnings(path);
    // The 16-bit samples lie column by column with the page's own height as stride.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            plane[size_t(y) * W + x] = samples ? float(stack.GetValueShort(y, x, H))
                                               : float(stack.GetPixelIndex(x, y));
    stack.DestroyPBUF1();
    return true;
}
