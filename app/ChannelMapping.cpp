// Channel-2 point mapping.
#include "app/ChannelMapping.h"

#include "tracking/Fitter.h"
#include "tracking/Transform.h"

void ApplyChannelTransform(const double* params, const int* flags, double* x, double* y)
{
    ApplyTransformTerms(params, flags, kTransformWidth, kTransformHeight, x, y);
}

namespace {

// Shifts x so that originX becomes 0, transforms in double precision, then shifts back. The
// parameters are shared globals, not part of the state passed in.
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
    // Points on the midline or left of it, or with y not above 0, stay as they are.
    if (Aligned(s) && *x > half && *y > 0)
        MapRelative(s, x, y, half);
}

void MapChannel2Point(const ChannelState& s, float* x, float* y)
{
    if (Aligned(s) && *x > 0 && *y > 0)
        MapRelative(s, x, y, 0.0);
}

// Applies the mapping's displacement backwards: if x = 300 would map to 303, the result is 297. A
// point the mapping leaves alone is unchanged.
void MapChannel2PointMirrored(const ChannelState& s, float* x, float* y)
{
    const float x0 = *x, y0 = *y;
    float x1 = x0, y1 = y0;
    MapChannel2PointHalfWidth(s, &x1, &y1);
    *x = x0 - (x1 - x0);
    *y = y0 - (y1 - y0);
}
