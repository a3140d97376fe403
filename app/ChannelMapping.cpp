// Channel-2 point mapping.
#include "app/ChannelMapping.h"

#include "tracking/Transform.h"

#include <cmath>

void ApplyChannelTransform(const double* a, const int* f, double* px, double* py)
{
    double theta = 0, cx = 0, cy = 0, shiftX = 0, shiftY = 0, stretchX = 1, stretchY = 1;
    double shearX = 0, shearY = 0, distX = 0, distY = 0;
    int p = 0;
    auto next = [&]() { return p < 20 ? a[p++] : 0.0; };
    if (f[2]) {
        theta = next();
        cx = next();
        cy = next();
    }
    if (f[0])
        shiftX = next();
    if (f[1])
        shiftY = next();
    if (f[3])
        stretchX = next();
    if (f[4])
        stretchY = next();
    if (f[5])
        shearX = next();
    if (f[6])
        shearY = next();
    if (f[7])
        distX = next();
    if (f[8])
        distY = next();

    const double u = *px + shiftX, v = *py + shiftY;
    const double c = std::cos(theta), s = std::sin(theta);
    const double xr = c * (u - cx) - s * (v - cy) + cx;
    const double yr = s * (u - cx) + c * (v - cy) + cy;
    const double xs = xr * stretchX, ys = yr * stretchY;
    const double xh = xs + shearX * ys;
    const double yh = ys + shearY * xh;
    const double W = kTransformWidth, H = kTransformHeight;
    const double nx = (2.0 * xh - W) / W, ny = (2.0 * yh - H) / H;
    const double r2 = nx * nx + ny * ny;
    *px = ((1.0 - distX * r2) * nx + 1.0) * W / 2.0;
    *py = ((1.0 - distY * r2) * ny + 1.0) * H / 2.0;
}

namespace {

void MapRelative(const ChannelState& s, float* x, float* y, double originX)
{
    double px = *x - originX, py = *y;
    ApplyChannelTransform(TransformParams, TransformFreeFlags, &px, &py);
    *x = float(px + originX);
    *y = float(py);
}

bool Aligned(const ChannelState& s) { return s.alignOn && s.twoChannels; }

} // namespace

void MapChannel2PointHalfWidth(const ChannelState& s, float* x, float* y)
{
    const double half = s.imageWidth / 2;
    if (Aligned(s) && *x > half && *y > 0)
        MapRelative(s, x, y, half);
}

void MapChannel2Point(const ChannelState& s, float* x, float* y)
{
    if (Aligned(s) && *x > 0 && *y > 0)
        MapRelative(s, x, y, 0.0);
}

void MapChannel2PointMirrored(const ChannelState& s, float* x, float* y)
{
    const float x0 = *x, y0 = *y;
    float x1 = x0, y1 = y0;
    MapChannel2PointHalfWidth(s, &x1, &y1);
    *x = x0 - (x1 - x0);
    *y = y0 - (y1 - y0);
}
