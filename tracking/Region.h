// The region of interest as plain data: the integer point-in-polygon test, the
// pixel list of a closed polygon, the move to the other image half, the
// two-channel mapping of the vertices, deletion of the particles inside, and
// the surface of the intensity landscape over the region. Plain C++: no Qt.
#pragma once

#include "tracking/Alignment.h"
#include "imagelib/CpTypes.h"

namespace tracking {

class TrackStore;

// Vertices and pixels counted at most (the arrays hold two more slots).
constexpr int kRegionVertexLimit = 99998;
constexpr int kRegionPixelLimit = 999998;

// Crossing-number test on integer vertices (the polygon closes itself): a point on
// the lower row of an edge is outside, one on its upper row counts.
bool PointInPolygon(const POINT* vertices, int count, int x, int y);

// Pixels (x, y) of a W x H image inside the polygon, x outer and y inner, written to
// `pixels` while fewer than min(limit, capacity) are listed; returns how many.
int FillRegionPixels(const POINT* vertices, int count, int width, int height, POINT* pixels,
                     int capacity, int limit = kRegionPixelLimit);

// Moves the points to the other half of an image of width W: right by W / 2 when every
// x <= W / 2, left by W / 2 when none is, otherwise not at all.
void ShiftToOtherHalf(POINT* points, int count, int width);

// The vertices as the inside tests use them: with two aligned channels, each vertex right
// of the middle (x > W / 2) goes through the half-width channel mapping; otherwise copied.
void MapRegionVertices(const ChannelState& channels, const POINT* in, int count, POINT* out);

// Removes the records of both lists whose point at their first frame (truncated) lies
// inside the polygon; the later records move down with their score blocks. Each list is
// tested on its own records. Returns how many ParticleList records went.
int DeleteParticlesInRegion(TrackStore& store, const POINT* vertices, int count);

// Surface of one pixel's intensity quad over the raw frame: corner heights are the means
// of the four pixels around each corner times `heightScale`; 0 on the image border.
double SurfaceElement(const float* raw, int width, int height, int x, int y, double heightScale,
                      double pixelSize);

// Sum of SurfaceElement over the pixels inside the polygon; `area` receives pixelSize²
// for every such pixel whose working value is positive.
double ComputeRegionSurface(const float* working, const float* raw, int width, int height,
                            const POINT* vertices, int count, double heightScale, double pixelSize,
                            double* area);

} // namespace tracking
