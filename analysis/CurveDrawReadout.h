// The plot window's arithmetic between window pixels and data values: the conversions that
// the value read-out and the zoom rectangle use, the nearest point, the read-out texts, the
// zoom window of a rubber-band rectangle and the segment under a data x. No Qt here.
#pragma once

#include <string>

namespace analysis {

class CurveData;

// Client size of the plot window.
struct CurveClient
{
    int width = 0, height = 0;
};

// Window x to data x (clamped into the plot area; negative results become 0). False, and
// the output unchanged, for histograms or a negative point count.
bool PixelToDataX(const CurveData& c, CurveClient cl, int x, float* out);
// Window y to data y: bottom of the plot area m_fYMin, top m_fYMax.
bool PixelToDataY(const CurveData& c, CurveClient cl, int y, float* out);
// Trajectory plots (y grows downward): top m_fYMin, bottom m_fYMax.
bool PixelToDataYLinear(const CurveData& c, CurveClient cl, int y, float* out);

// The valid point nearest to the data position (x only, or x and y for trajectory plots);
// the first of equal distances wins; -1 when no point is valid.
int NearestCurvePoint(const CurveData& c, float dx, float dy);
// The read-out text of point n ("" for types without one).
std::string CurveReadoutText(const CurveData& c, int n);

// Zoom window from a normalised rubber-band rectangle; false (nothing changed) unless it is
// more than 20 pixels wide and high.
bool ZoomFromRect(CurveData& c, CurveClient cl, int left, int top, int right, int bottom);

// Data x of a window x without clamping (the context commands' formula).
float PixelToDataXUnclamped(const CurveData& c, CurveClient cl, int x);
// The valid point nearest in x to data x, among the first `limit` points; -1 when none.
int NearestInX(const CurveData& c, float dx, int limit);

// Picks the segment of equal motion class around the point nearest to the data x into
// m_nSegmentMotion, m_nSegmentFirst and m_nSegmentLast, kept half a classification window
// away from both ends.
void SelectCurveSegment(CurveData& c, float dx, int motionWindowLength);

} // namespace analysis
