// TIFF stack frames for the frame loop.
#include "tracking/TiffFrame.h"

#include "imagelib/CpImage.h"

#include <algorithm>
#include <cstddef>

bool ReadTiffStackFrame(CpImage& stack, const std::string& path, int frame, int W, int H, float* plane)
{
    constexpr unsigned kTiffFormat = 6;
    stack.SetFrame(frame);
    if (!stack.Load(path.c_str(), kTiffFormat))
        return false;
    stack.Flip();
    const bool samples = stack.info.bBuf1Valid != 0;
    const int w = std::min<int>(W, int(stack.GetWidth())), h = std::min<int>(H, int(stack.GetHeight()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            plane[size_t(y) * W + x] = samples ? float(stack.GetValueShort(y, x, H))
                                               : float(stack.GetPixelIndex(x, y));
    stack.DestroyPBUF1();
    return true;
}
