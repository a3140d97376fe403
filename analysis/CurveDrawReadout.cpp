/*
 * Turns mouse positions in a plot window into data values, and data values into a nearest point, a
 * read-out text, a zoom window or a selected segment. The pixel conversions share one frame, the
 * client size less a fixed strip and the curve's margins, mapped linearly onto the curve's minimum
 * and maximum. A converted position can go to the nearest-point search, whose index then selects
 * the read-out text. The zoom and segment functions store their results in the curve record, the
 * only state that outlives a call.
 */
#include "analysis/CurveDrawReadout.h"

#include "analysis/CurveData.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace analysis {

namespace {

struct Area
{
    int W, H; // client width - 6, client height - 30
};
Area AreaOf(CurveClient cl) { return {cl.width - 6, cl.height - 30}; }

bool Converts(const CurveData& c) { return c.m_nPoints >= 0 && !c.m_bHistogram; }

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    // vsnprintf cuts a text longer than 255 characters and still terminates it, so a long read-out
    // is shortened.
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// NaN and values outside the int range become 0, because casting them is undefined. As a float
// 2147483647 rounds to 2^31, so the >= already excludes the first value that does not fit.
int Trunc(float v)
{
    if (!(v == v) || v >= 2147483647.f || v <= -2147483648.f)
        return 0;
    return static_cast<int>(v);
}

} // namespace

bool PixelToDataX(const CurveData& c, CurveClient cl, int x, float* out)
{
    const Area a = AreaOf(cl);
    // The outer max wins when the window is narrower than both margins, which leaves x at the left
    // margin. With width 806 and margins of 75, W is 800, x is held to 75..725, and x = 400 gives
    // 325/650, the middle of the data range.
    x = std::max(c.m_nMarginX, std::min(x, a.W - c.m_nMarginX));
    if (!Converts(c))
        return false;
    const int span = a.W - 2 * c.m_nMarginX;
    float v = span != 0 ? (c.m_fXMax - c.m_fXMin) * float(x - c.m_nMarginX) / float(span) + c.m_fXMin
                        : c.m_fXMin;
    *out = v < 0.f ? 0.f : v;
    return true;
}

namespace {
// Window y to data y; downward: the top of the plot area gives m_fYMin.
bool DataY(const CurveData& c, CurveClient cl, int y, bool downward, float* out)
{
    const Area a = AreaOf(cl);
    // q is the height above the bottom of the area, since window y grows downward. With H = 600
    // and margins of 75, y = 75 gives q = 525: upward that is 450/450, m_fYMax, and downward
    // 0/450, m_fYMin.
    const int q = std::max(c.m_nMarginY, std::min(a.H - y, a.H - c.m_nMarginY));
    if (!Converts(c))
        return false;
    const int span = a.H - 2 * c.m_nMarginY;
    const int from = downward ? (a.H - q) - c.m_nMarginY : q - c.m_nMarginY;
    *out = span != 0 ? float(from) * (c.m_fYMax - c.m_fYMin) / float(span) + c.m_fYMin : c.m_fYMin;
    return true;
}
} // namespace

bool PixelToDataY(const CurveData& c, CurveClient cl, int y, float* out)
{
    return DataY(c, cl, y, false, out);
}

bool PixelToDataYLinear(const CurveData& c, CurveClient cl, int y, float* out)
{
    return DataY(c, cl, y, true, out);
}

int NearestCurvePoint(const CurveData& c, float dx, float dy)
{
    const int n = std::min(c.m_nPoints, c.GetCapacity());
    double best = 1e32;
    int found = -1;
    for (int i = 0; i < n; ++i) {
        // Separators between trajectories are stored as invalid points at -1, so this test keeps
        // them from being picked.
        if (!c.m_pValid[i])
            continue;
        double d = (double(c.m_pX[i]) - dx) * (double(c.m_pX[i]) - dx);
        if (c.m_nAnalysisType == kCurveTrajectory)
            d += (double(c.m_pY[i]) - dy) * (double(c.m_pY[i]) - dy);
        if (d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

// n indexes the arrays unchecked, so the -1 of a search that found nothing must be ruled out
// first. The arrays change role with the type: m_pZ holds the particle number of a trajectory
// point but an intensity in the velocity sums.
std::string CurveReadoutText(const CurveData& c, int n)
{
    const double x = c.m_pX[n], y = c.m_pY[n];
    switch (c.m_nAnalysisType) {
    case kCurveDistribution:
        return Printf("r2 = %.2e um2      p(r2,%.2e) = %.3f ", x, double(c.m_fStartValue), y);
    case kCurveMsd: return Printf("tlag = %.2e s      MSD = %.2e um2", x, y);
    case kCurveIntensity: return Printf("t = %.2e s      I = %d u.a.  ", x, Trunc(c.m_pY[n]));
    case kCurveIntensitySum:
    case kCurveIntensitySumRaw:
    case kCurveIntensityRaw: return Printf("t = %.2e s      I = %d u.a.", x, Trunc(c.m_pY[n]));
    case kCurveVelocity: return Printf("t = %.2e s       V = %.2e um/s", x, y);
    case kCurveTrajectory:
        return Printf("Particle %d   t = %.2e s (Frame  %d)    X = %.3f  Y = %.3f", Trunc(c.m_pZ[n]),
                      double(c.m_pT[n]), c.m_pFrame[n], x, y);
    case kCurveLifetime: return Printf("*Particle %d       Lifetime = %.2e s", Trunc(c.m_pX[n]), y);
    case kCurveMotionType: return Printf("Frame : %d", Trunc(c.m_pX[n]));
    case 200:
    case 201:
    case 202: return Printf("tlag = %.2e s      r2 = %.2e um2", x, y);
    case 203:
    case 204: return Printf("tlag = %.2e s      alpha = %.2e um2", x, y);
    case kCurveSumVelocityRaw:
    case kCurveSumVelocity:
        return Printf("t = %.2e s      I = %d u.a.  V = %.2e um/s", x, Trunc(c.m_pZ[n]), y);
    case kCurveSumW1W2Raw:
    case kCurveSumW1W2:
    case kCurveIntW1W2Raw:
    case kCurveIntW1W2:
        return Printf("t = %.2e s      I = %d u.a.  I Rev = %d u.a.", x, Trunc(c.m_pY[n]), Trunc(c.m_pZ[n]));
    default: return {};
    }
}

bool ZoomFromRect(CurveData& c, CurveClient cl, int left, int top, int right, int bottom)
{
    if (!(right - left > 20 && bottom - top > 20))
        return false;
    const bool trajectory = c.m_nAnalysisType == kCurveTrajectory;
    PixelToDataX(c, cl, left, &c.m_fZoomXMin);
    PixelToDataX(c, cl, right, &c.m_fZoomXMax);
    if (trajectory) {
        PixelToDataYLinear(c, cl, bottom, &c.m_fZoomYMin);
        PixelToDataYLinear(c, cl, top, &c.m_fZoomYMax);
        // With y growing downward the bottom edge converts to the larger value, so the limits are
        // exchanged to keep the minimum below the maximum.
        std::swap(c.m_fZoomYMin, c.m_fZoomYMax);
    } else {
        PixelToDataY(c, cl, bottom, &c.m_fZoomYMin);
        PixelToDataY(c, cl, top, &c.m_fZoomYMax);
    }
    return true;
}

// Positions in the margins extrapolate: with data 0..10, W = 800 and margins of 75, x = 10 gives
// -1, where PixelToDataX gives 0.
float PixelToDataXUnclamped(const CurveData& c, CurveClient cl, int x)
{
    const int span = AreaOf(cl).W - 2 * c.m_nMarginX;
    return span != 0 ? (c.m_fXMax - c.m_fXMin) * float(x - c.m_nMarginX) / float(span) + c.m_fXMin
                     : c.m_fXMin;
}

int NearestInX(const CurveData& c, float dx, int limit)
{
    const int n = std::min({c.m_nPoints, c.GetCapacity(), limit});
    double best = 1e32;
    int found = -1;
    for (int i = 0; i < n; ++i) {
        if (!c.m_pValid[i])
            continue;
        const double d = (double(c.m_pX[i]) - dx) * (double(c.m_pX[i]) - dx);
        if (d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

void SelectCurveSegment(CurveData& c, float dx, int motionWindowLength)
{
    c.m_nSegmentMotion = 0;
    c.m_nSegmentFirst = 0;
    c.m_nSegmentLast = 0;
    const int count = std::max(0, std::min(c.m_nClassCount, c.GetCapacity()));
    const int n = NearestInX(c, dx, count);
    if (n < 0)
        return;
    const int motion = c.m_pSegmentClass[n];
    int first = n, last = n;
    // Both walks compare classes only, so a point marked invalid does not end the segment.
    while (first > 0 && c.m_pSegmentClass[first - 1] == motion)
        --first;
    while (last + 1 < count && c.m_pSegmentClass[last + 1] == motion)
        ++last;
    const int half = motionWindowLength / 2;
    c.m_nSegmentMotion = motion;
    // With a window of 10 and 100 classes, a segment over 0..99 becomes 5..95. One lying wholly in
    // the end strip, such as 0..3, comes out as 5..3, first above last.
    c.m_nSegmentFirst = std::max(first, half);
    c.m_nSegmentLast = std::min(last, count - half);
}

} // namespace analysis
