// Display images on a device context.
#include "app/DisplayImage.h"

#include "imagelib/CpImage.h"

void DrawDisplayImage(pl::Dc& dc, const CpImage& image, int x, int y, int cx, int cy)
{
    if (!image.IsValid() || !image.GetDIB() || !image.GetBits())
        return;
    const int W = int(image.GetWidth()), H = int(image.GetHeight());
    // Negative sizes are resolved before the comparison below, so passing -1 for both takes the
    // unscaled path.
    if (cx < 0)
        cx = W;
    if (cy < 0)
        cy = H;
    // At natural size all H rows are copied one to one; any other size is stretched.
    if (cx == W && cy == H)
        dc.SetDIBitsToDevice(x, y, W, H, 0, 0, 0, H, image.GetBits(), image.GetDIB());
    else
        dc.StretchDIBits(x, y, cx, cy, 0, 0, W, H, image.GetBits(), image.GetDIB());
}
