// Area of a quadrilateral in space: two triangles cut along the diagonal
// P1 P3, each measured from its side lengths (Heron's formula).
#include "tracking/Fitter.h"

#include <cmath>

namespace tracking {

namespace {

double Distance(double x1, double y1, double z1, double x2, double y2, double z2)
{
    const double dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Rounding can push the radicand of a flat triangle just below 0.
double HeronArea(double a, double b, double c)
{
    const double s = (a + b + c) * 0.5;
    const double r = s * (s - a) * (s - b) * (s - c);
    return r > 0.0 ? std::sqrt(r) : 0.0;
}

} // namespace

double TriangleAreas(double x1, double y1, double z1, double x2, double y2, double z2,
                     double x3, double y3, double z3, double x4, double y4, double z4)
{
    const double diagonal = Distance(x1, y1, z1, x3, y3, z3);
    const double first = HeronArea(Distance(x1, y1, z1, x2, y2, z2),
                                   Distance(x2, y2, z2, x3, y3, z3), diagonal);
    const double second = HeronArea(Distance(x1, y1, z1, x4, y4, z4),
                                    Distance(x3, y3, z3, x4, y4, z4), diagonal);
    return first + second;
}

} // namespace tracking
