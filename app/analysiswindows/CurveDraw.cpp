/*
 * Paints a computed curve, or the histogram of its values, onto a device context for the screen or
 * the printer. DrawCurve clears the area, draws the grid and labels, and then takes one of two
 * paths: Histogram, or Ranges followed by TickValues and Points. The order matters, because Ranges
 * stores the axis limits in the curve itself and the pixel mapping in Pass divides by them. The
 * same pass can write the points to a file when an export is armed. BuildCurveHistogram does the
 * counting and the statistics separately from the drawing.
 */
#include "app/analysiswindows/CurveDraw.h"

#include "analysis/CurveData.h"
#include "analysis/CurveExport.h"
#include "analysis/LocalDiffusion.h"
#include "analysis/Simulator.h"
#include "analysis/TrajectoryCurves.h"
#include "tracking/TrackingContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <vector>

// Running sums and counts behind the percentages in MotionCaptions. They are global because an
// average extends over several drawings, while a Pass lives for one.
float g_fDirectedSum = 0.f, g_fDirectedCount = 0.f, g_fConfinedSum = 0.f, g_fConfinedCount = 0.f;

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// Bins in use: at least one, at most the histogram array's length.
int HistogramBins(const analysis::CurveData& c) { return std::max(1, std::min(c.m_nBins, c.GetCapacity())); }

bool IsLagPlot(int type) { return type >= analysis::kCurveLagFirst && type <= analysis::kCurveLagLast; }

// Leading points of the fit fraction, the product in single precision as the fit takes them.
int FractionCount(int n, float fraction)
{
    const float product = float(n) * fraction;
    // Written as a negated comparison so that a product that is not a number also gives 0. The
    // fraction is cut, not rounded: 25 points at 0.1 give 2. Products of n or more return n, so
    // the conversion to int stays in range.
    if (!(product > 0.f))
        return 0;
    return product >= float(n) ? n : int(product);
}

// The leading points that the fitted curve and the shading under the data cover: those the
// fit took. Whatever the fit fraction, "D1-4" fits the first four points of an MSD curve
// (the origin and the lags 1 to 3) and "D 2-4" the three lags, so these four at least: a
// short curve whose fraction holds fewer points still shows the fit whose values the
// dialog gives.
int FittedRange(const analysis::CurveData& c)
{
    const int n = std::max(0, std::min(c.m_nPoints, c.GetCapacity()));
    int k = FractionCount(n, c.m_fFitFraction);
    // With 20 points and a fraction of 0.1 the fraction holds 2 points, and either box raises that
    // to 4. With 3 points or fewer there is no fourth point to cover, so the fraction's count
    // stands.
    if (c.m_nAnalysisType == analysis::kCurveMsd && (c.m_bD14 || c.m_bD24) && n > 3)
        k = std::max(k, 4);
    return k;
}

// Types whose y tick values are whole numbers.
bool IntegerTicks(int type)
{
    switch (type) {
    case analysis::kCurveIntensity: case analysis::kCurveIntensitySum: case analysis::kCurveIntensityRaw:
    case analysis::kCurveIntensitySumRaw: case analysis::kCurveSumW1W2Raw: case analysis::kCurveSumW1W2:
    case analysis::kCurveIntW1W2Raw: case analysis::kCurveIntW1W2:
        return true;
    default: return false;
    }
}

// The format must take exactly one double. Results longer than the buffer are cut by snprintf, not
// written past its end.
std::string Format(const char* format, double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

std::string FormatInt(int v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d", v);
    return buffer;
}

// A rectangle from fractional coordinates, each truncated.
DcRect Box(double l, double t, double r, double b)
{
    return {SaturatedInt(l), SaturatedInt(t), SaturatedInt(r), SaturatedInt(b)};
}

void Text(pl::Dc& dc, const std::string& s, DcRect r, unsigned flags, COLORREF colour)
{
    dc.SetTextColor(colour);
    dc.DrawText(s, r, flags);
}

// Axis labels leave out DT_SINGLELINE because some of them contain a line break, which single-line
// drawing would not honour; tick values always fit on one line.
constexpr unsigned kLabelFlags = DT_CENTER | DT_VCENTER;
constexpr unsigned kTickFlags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// The y-axis label by type (normal mode), or the histogram's abscissa label.
const char* YLabel(int type, bool histogram)
{
    switch (type) {
    case analysis::kCurveInstantDiffusion: return histogram ? "D(um2/s)" : "D    \n(um2/s)";
    case analysis::kCurveMsd: return histogram ? "MSD(um2)" : "MSD    \n(um2)";
    case analysis::kCurveIntensity: case analysis::kCurveIntensityRaw: return "I(u.a.)";
    case analysis::kCurveIntensitySum: case analysis::kCurveIntensitySumRaw: return "Sum I(u.a.)";
    case analysis::kCurveSumVelocity: case analysis::kCurveSumVelocityRaw: return histogram ? "Sum I(u.a.)" : "V(um/s)";
    case analysis::kCurveSumW1W2: case analysis::kCurveSumW1W2Raw: return histogram ? "Sum I(u.a.)" : "I (u.a.)";
    case analysis::kCurveIntW1W2: case analysis::kCurveIntW1W2Raw: return histogram ? "I(u.a.)" : "I (u.a.)";
    case analysis::kCurveVelocity: return "V(um/s)";
    case analysis::kCurveTrajectory: return histogram ? "Dist(um)" : "Y(um)";
    case analysis::kCurveLifetime: return histogram ? "Lifetime(s)" : "Lifetime\n(s)";
    case analysis::kCurveDistribution: return "p(r2,tlag)";
    default: return IsLagPlot(type) ? "r2(um2)" : nullptr;
    }
}

const char* XLabel(int type)
{
    if (type == analysis::kCurveTrajectory) return "X(um)";
    if (type == analysis::kCurveLifetime) return "#Particle";
    if (type == analysis::kCurveMsd || IsLagPlot(type)) return "tlag(s)";
    if (type == analysis::kCurveDistribution) return "r2(um2)";
    if (type == analysis::kCurveMotionType) return "Frame #";
    return "t(s)";
}

// The set of pens for one drawing. The base width is 1 on the screen and 2 on the printer, so the
// thick pens come out at 3 and 6.
struct Pens
{
    DcPen blue, red, green, thickRed, thickGreen;
    explicit Pens(int w)
        : blue{PS_SOLID, w, kBlue}, red{PS_SOLID, w, kRed}, green{PS_SOLID, w, kGreen},
          thickRed{PS_SOLID, 3 * w, kRed}, thickGreen{PS_SOLID, 3 * w, kGreen}
    {
    }
};

// Everything one drawing pass needs.
struct Pass
{
    // The curve is held by reference and is written to: Ranges and Histogram leave their limits in
    // it, and Px and Py read them back.
    analysis::CurveData& c;
    pl::Dc& dc;
    const CurveDrawOptions& o;
    CurveGeometry g;
    int type;
    // Limits of the second series start reversed, so the first value seen replaces both. They live
    // here, not in the curve, and only Ranges fills them.
    float zMin = 1e32f, zMax = -1e32f; // second series

    // base + (int)offset, or - (int)offset, without overflowing: a point far outside a
    // narrow zoom window maps far outside the plot (clipped there), kept within +-2^28 so
    // that the marks drawn around it stay in the int range too.
    static int Shift(int base, double offset, bool subtract)
    {
        // An offset that is not a number, such as one from the logarithm of a negative value,
        // leaves the point on the base line, because converting it to int would be undefined.
        if (!(offset == offset))
            return base;
        constexpr double kFar = double(1 << 28);
        // The offset is truncated before it is added or subtracted: base 100 with an offset of 7.9
        // gives 107 or 92 + 1 = 93, never a value rounded the other way.
        const double t = std::trunc(offset);
        return int(std::clamp(subtract ? double(base) - t : double(base) + t, -kFar, kFar));
    }
    int Px(float x) const
    {
        return Shift(g.MX, (double(x) - c.m_fXMin) * g.W / (double(c.m_fXMax) - c.m_fXMin), false);
    }
    int Py(float y) const
    {
        // Trajectories use image coordinates, with y growing downwards, so the offset is added
        // from the top edge. The other curves measure upwards from the bottom edge and subtract
        // it.
        if (type == analysis::kCurveTrajectory)
            return Shift(g.MY, (double(y) - c.m_fYMin) * g.H / (double(c.m_fYMax) - c.m_fYMin), false);
        // The logarithmic mapping places a value by its share of the decades: between 1 and 100, a
        // value of 10 lies halfway up.
        if (c.m_bLog)
            return Shift(g.MY + g.H,
                         g.H * (std::log10(double(y)) - std::log10(double(c.m_fYMin))) /
                             (std::log10(double(c.m_fYMax)) - std::log10(double(c.m_fYMin))),
                         true);
        return Shift(g.MY + g.H, (double(y) - c.m_fYMin) * g.H / (double(c.m_fYMax) - c.m_fYMin), true);
    }
    int Pz(float z) const
    {
        return Shift(g.MY + g.H, (double(z) - zMin) * g.H / (double(zMax) - zMin), true);
    }
};

void MotionCaptions(Pass& p)
{
    const analysis::CurveData& c = p.c;
    const CurveGeometry& g = p.g;
    char text[128];
    std::snprintf(text, sizeof text, "Particle %d", p.o.selectedParticle + 1);
    Text(p.dc, text, Box(g.MX + 0.2 * g.W, 0.1 * g.MY, g.MX + 0.4 * g.W, 0.5 * g.MY), kLabelFlags, kBlack);

    // Without averaging, the latest percentage replaces the sum and the count is 1. With
    // averaging, values add up from one drawing to the next: 20 and then 40 give 60 / 2 = 30.
    // Negative percentages are left out, and the count is kept from being 0 because the caller
    // divides by it.
    auto accumulate = [](float& sum, float& count, double percent) {
        if (analysis::MotionStatsAveraging == 0) {
            sum = float(percent);
            count = 1.f;
        } else if (percent >= 0) {
            sum += float(percent);
            count += 1.f;
        }
        if (count == 0.f)
            count = 1.f;
    };
    accumulate(g_fDirectedSum, g_fDirectedCount, c.m_dDirectedPercent);
    std::snprintf(text, sizeof text, "Directed motion ( %1.2f s) %1.1f ", c.m_dDirectedTime,
                  double(g_fDirectedSum / g_fDirectedCount));
    Text(p.dc, std::string(text) + "%", Box(g.MX + 0.5 * g.W, 0.3 * g.MY, g.MX + 0.95 * g.W, 0.5 * g.MY),
         kLabelFlags, kRed);
    accumulate(g_fConfinedSum, g_fConfinedCount, c.m_dConfinedPercent);
    std::snprintf(text, sizeof text, "Confined motion ( %1.2f s) %1.1f ", c.m_dConfinedTime,
                  double(g_fConfinedSum / g_fConfinedCount));
    Text(p.dc, std::string(text) + "%", Box(g.MX + 0.5 * g.W, 0.5 * g.MY, g.MX + 0.95 * g.W, 0.7 * g.MY),
         kLabelFlags, kGreen);
}

void AxisLabels(Pass& p)
{
    const CurveGeometry& g = p.g;
    const bool hist = p.c.m_bHistogram != 0;
    const DcRect xLabel = Box(g.MX + 0.3 * g.W, g.MY + 1.05 * g.H, g.MX + 0.7 * g.W, g.MY + 1.15 * g.H);
    if (!hist) {
        Text(p.dc, "           ", xLabel, kLabelFlags, kBlack);
        Text(p.dc, XLabel(p.type), xLabel, kLabelFlags, kBlack);
    }
    // The captions depend on the sub-type, not the type, and must come before the early return
    // below, since a type without a y label would otherwise lose them.
    if (p.c.m_nSubType == analysis::kSubMotionType)
        MotionCaptions(p);
    const char* label = YLabel(p.type, hist);
    if (!label)
        return;
    // In a histogram the plotted quantity runs along the x axis, so its label takes the place
    // below the plot that was left empty above.
    if (hist) {
        Text(p.dc, label, xLabel, kLabelFlags, kBlue);
    } else if (analysis::HasSecondSeries(p.type)) {
        Text(p.dc, label, Box(0, g.MY + 0.7 * g.H, g.MX, g.MY + 0.9 * g.H), kLabelFlags, kBlue);
        const bool velocity = p.type == analysis::kCurveSumVelocity || p.type == analysis::kCurveSumVelocityRaw;
        Text(p.dc, velocity ? "Sum I(u.a.)" : "I Rev(u.a.)",
             Box(g.MX + g.W, g.MY + 0.2 * g.H, g.W + 2 * g.MX, g.MY + 0.3 * g.H), kLabelFlags, kRed);
    } else {
        Text(p.dc, label, Box(0, g.MY + 0.45 * g.H, g.MX, g.MY + 0.55 * g.H), kLabelFlags, kBlue);
    }
}

// Data ranges of the m points considered (steps 10 to 18), the fitted values of the fitted
// range included; returns the run start.
int Ranges(Pass& p, int m, int fittedRange)
{
    analysis::CurveData& c = p.c;
    const int type = p.type;
    const bool twoSeries = analysis::HasSecondSeries(type);
    const bool fitted = c.m_bFit && (type == analysis::kCurveMsd || IsLagPlot(type));
    for (int i = 0; i < m; ++i) {
        const float x = c.m_pX[i], y = c.m_pY[i];
        // An x of -1 marks a separator between curves, not a measurement, so it must not stretch
        // the axes; invalid points are left out as well.
        if (x != -1.0f && c.m_pValid[i]) {
            c.m_fXMin = std::min(c.m_fXMin, x);
            c.m_fXMax = std::max(c.m_fXMax, x);
            c.m_fYMin = std::min(c.m_fYMin, y);
            c.m_fYMax = std::max(c.m_fYMax, y);
        }
        if (type == analysis::kCurveMotionType) {
            c.m_fYMin = 0.f;
            c.m_fYMax = 1.0f;
        }
        const bool inFraction = (double(i) < double(m) * c.m_fFitFraction || !c.m_bFittedOnly) &&
                                double(i) <= double(c.m_nPoints) * c.m_fFitFraction;
        // The fitted values widen the y range along with the data, otherwise the red curve could
        // leave the frame where the model lies above or below the points.
        if (fitted && (i < fittedRange || inFraction)) {
            c.m_fYMin = std::min(c.m_fYMin, c.m_pZ[i]);
            c.m_fYMax = std::max(c.m_fYMax, c.m_pZ[i]);
        }
        if (twoSeries && c.m_pValid[i]) {
            p.zMin = std::min(p.zMin, c.m_pZ[i]);
            p.zMax = std::max(p.zMax, c.m_pZ[i]);
        }
        if (type == analysis::kCurveLifetime && c.m_pValid[i])
            c.m_fYMin = 0.f;
    }
    // No valid point: a unit range, so that the frame and its values stay meaningful.
    if (c.m_fXMin > c.m_fXMax) {
        c.m_fXMin = 0.f;
        c.m_fXMax = 1.f;
    }
    if (c.m_fYMin > c.m_fYMax) {
        c.m_fYMin = 0.f;
        c.m_fYMax = 1.f;
    }
    if (p.zMin > p.zMax) {
        p.zMin = 0.f;
        p.zMax = 1.f;
    }
    // Lowers a positive minimum to zero and leaves a negative one alone, so no data is cut off.
    if (c.m_bMinToZero) {
        if (c.m_fYMin > 0.f) c.m_fYMin = 0.f;
        if (p.zMin > 0.f) p.zMin = 0.f;
    }
    // With a single particle the x range has no width, so it is opened by one on each side without
    // going below 0: particle 3 gives 2 to 4, particle 0 gives 0 to 1.
    if (type == analysis::kCurveLifetime && c.m_fXMin == c.m_fXMax) {
        c.m_fXMin = std::max(0.f, c.m_fXMin - 1.f);
        c.m_fXMax += 1.f;
    }
    if (type == analysis::kCurveTrajectory) {
        // Gives both axes the same span so that the path is not distorted. The shorter one grows
        // evenly on both sides: x from 4 to 6 and y from 0 to 6 turn x into 2 to 8. A margin of 5%
        // (0.3 here) is then added all round. The widths are read beforehand because the limits
        // change between the two steps.
        float xw = c.m_fXMax - c.m_fXMin, yw = c.m_fYMax - c.m_fYMin;
        if (xw < yw) {
            c.m_fXMin -= (yw - xw) / 2;
            c.m_fXMax += (yw - xw) / 2;
        } else if (yw < xw) {
            c.m_fYMin -= (xw - yw) / 2;
            c.m_fYMax += (xw - yw) / 2;
        }
        const float margin = 0.05f * (c.m_fYMax - c.m_fYMin);
        c.m_fXMin -= margin;
        c.m_fXMax += margin;
        c.m_fYMin -= margin;
        c.m_fYMax += margin;
        // For joined trajectories the shared bounds replace the range found above, in the order x
        // minimum, y minimum, x maximum, y maximum. The callback has to run first to fill them,
        // and reversed bounds are ignored.
        if (!c.m_bSeparate) {
            if (p.o.computeTrajectoryBounds)
                p.o.computeTrajectoryBounds();
            if (analysis::TrajectoryBounds[0] <= analysis::TrajectoryBounds[2] &&
                analysis::TrajectoryBounds[1] <= analysis::TrajectoryBounds[3]) {
                c.m_fXMin = float(analysis::TrajectoryBounds[0]);
                c.m_fYMin = float(analysis::TrajectoryBounds[1]);
                c.m_fXMax = float(analysis::TrajectoryBounds[2]);
                c.m_fYMax = float(analysis::TrajectoryBounds[3]);
            }
        }
    }
    // A constant positive curve is shown from zero, so a level of 5 gets the range 0 to 5. A level
    // of 0 still has no extent here and gets 0 to 1 from the last lines.
    if (c.m_fYMin == c.m_fYMax)
        c.m_fYMin = 0.f;
    if (p.zMin == p.zMax)
        p.zMin = 0.f;
    // Zoom: narrows, never widens; the two-series types keep their y range.
    if (c.m_fXMin < c.m_fZoomXMin) c.m_fXMin = c.m_fZoomXMin;
    if (c.m_fXMax > c.m_fZoomXMax) c.m_fXMax = c.m_fZoomXMax;
    if (!twoSeries) {
        if (c.m_fYMin < c.m_fZoomYMin) c.m_fYMin = c.m_fZoomYMin;
        if (c.m_fYMax > c.m_fZoomYMax) c.m_fYMax = c.m_fZoomYMax;
    }
    int r = -1;
    for (int i = 0; i < m; ++i) {
        // The drawing works on its own copy of the validity marks. The first valid index becomes
        // the start of the first run, or stays -1 when there is none.
        c.m_pDrawn[i] = c.m_pValid[i];
        if (r < 0 && c.m_pDrawn[i])
            r = i;
    }
    if (type == analysis::kCurveTrajectory) {
        // Zooming may have left unequal spans, so the view is made square again around its centre
        // with the larger one: x 2 to 4 and y 0 to 6 become 0 to 6 on both.
        const float cx = (c.m_fXMin + c.m_fXMax) / 2, cy = (c.m_fYMin + c.m_fYMax) / 2;
        const float half = std::max(c.m_fXMax - c.m_fXMin, c.m_fYMax - c.m_fYMin) / 2;
        c.m_fXMin = cx - half;
        c.m_fXMax = cx + half;
        c.m_fYMin = cy - half;
        c.m_fYMax = cy + half;
    } else if (IsLagPlot(type)) {
        c.m_fYMin = 0.f;
        if (type >= 203)
            c.m_fYMax = 1.0f;
    }
    // A range without extent (all values equal, or a zoom outside the data) gets an upper
    // bound above its lower one: the mapping divides by it.
    if (!(c.m_fXMax > c.m_fXMin)) c.m_fXMax = c.m_fXMin + 1.f;
    if (!(c.m_fYMax > c.m_fYMin)) c.m_fYMax = c.m_fYMin + 1.f;
    if (!(p.zMax > p.zMin)) p.zMax = p.zMin + 1.f;
    return r;
}

// Must follow Ranges, whose limits it prints. For a trajectory the minimum is printed at the top,
// to agree with Py, which maps y downwards for that type.
void TickValues(Pass& p)
{
    const analysis::CurveData& c = p.c;
    const CurveGeometry& g = p.g;
    const int type = p.type;
    const bool twoSeries = analysis::HasSecondSeries(type);
    std::string top, bottom;
    if (type == analysis::kCurveTrajectory) {
        top = Format("%1.2f", c.m_fYMin);
        bottom = Format("%1.2f", c.m_fYMax);
    } else if (IntegerTicks(type)) {
        top = FormatInt(SaturatedInt(c.m_fYMax));
        bottom = FormatInt(SaturatedInt(c.m_fYMin));
    } else {
        top = Format("%1.2e", c.m_fYMax);
        bottom = Format("%1.2e", c.m_fYMin);
    }
    const DcRect topBox = twoSeries ? Box(0, g.MY + 0.4 * g.H, g.MX, g.MY + 0.6 * g.H)
                                    : Box(0, g.MY - 0.05 * g.H, g.MX, g.MY + 0.05 * g.H);
    Text(p.dc, top, topBox, kTickFlags, kBlack);
    Text(p.dc, bottom, Box(0, g.MY + 0.9 * g.H, g.MX, g.MY + 1.1 * g.H), kTickFlags, kBlack);
    if (twoSeries) {
        const bool velocity = type == analysis::kCurveSumVelocity || type == analysis::kCurveSumVelocityRaw;
        const std::string zTop = velocity ? Format("%1.2f", p.zMax) : FormatInt(SaturatedInt(p.zMax));
        const std::string zBottom = velocity ? Format("%1.2f", p.zMin) : FormatInt(SaturatedInt(p.zMin));
        Text(p.dc, zTop, Box(g.MX + g.W, g.MY - 0.05 * g.H, g.W + 2 * g.MX, g.MY + 0.05 * g.H), kTickFlags, kBlack);
        Text(p.dc, zBottom, Box(g.MX + g.W, g.MY + 0.4 * g.H, g.W + 2 * g.MX, g.MY + 0.6 * g.H), kTickFlags, kBlack);
    }
    Text(p.dc, Format("%1.2f", c.m_fXMin), Box(0, g.MY + g.H, 2 * g.MX, g.MY + 1.1 * g.H), kTickFlags, kBlack);
    Text(p.dc, Format("%1.2f", c.m_fXMax), Box(g.W, g.MY + g.H, g.W + 2 * g.MX, g.MY + 1.1 * g.H), kTickFlags, kBlack);
}

void Square(Pass& p, int px, int py)
{
    p.dc.FillSolidRect(px - 3, py - 3, 6, 6, kBlue);
}

void Circle(Pass& p, int px, int py, int radius)
{
    // The brush that was selected before is put back, so that the circles leave no change behind
    // for later filled shapes.
    const DcBrush old = p.dc.SelectBrush(DcBrush{true, 0});
    p.dc.Ellipse(px - radius, py - radius, px + radius, py + radius);
    p.dc.SelectBrush(old);
}

// The points, the second series, the shading and the fitted curve (step 19); the shading
// and the fitted curve cover the first fittedRange points.
void Points(Pass& p, int m, int r, int fittedRange, analysis::CurveExport* exporter)
{
    analysis::CurveData& c = p.c;
    const CurveGeometry& g = p.g;
    const int type = p.type;
    const Pens pens(p.o.printer ? 2 : 1);
    const int radius = p.o.printer ? 9 : 3;
    const bool lag = IsLagPlot(type);
    std::vector<DcPoint> outline;

    int px = p.Px(c.m_pX[0]), py = p.Py(c.m_pY[0]);
    p.dc.MoveTo(px, py);
    if (c.m_pValid[0] && lag)
        Square(p, px, py);
    if (type == analysis::kCurveLifetime && c.m_pValid[0]) {
        p.dc.SelectPen(pens.blue);
        Circle(p, px, py, radius);
    }
    outline.push_back({px, py});
    // Points outside a zoom window map outside the plot and are cut off here. The extra pixel
    // keeps the right and bottom edges inside, as a clip rectangle excludes them. Labels and tick
    // values lie outside the rectangle and so have to be drawn earlier.
    p.dc.IntersectClipRect({g.MX, g.MY, g.MX + g.W + 1, g.MY + g.H + 1});
    p.dc.MoveTo(px, py);

    for (int i = 0; i < m; ++i) {
        // The blue pen is selected again for each point, because the previous line may have used
        // another colour.
        p.dc.SelectPen(pens.blue);
        const float x = c.m_pX[i], y = c.m_pY[i];
        if (exporter)
            exporter->BlockHeader(c, i, m);
        // A negative x is a separator: the run that follows starts at the next index, and no line
        // may join the two runs.
        if (x < 0.f)
            r = i + 1;
        if (c.m_pDrawn[i]) {
            if (exporter)
                exporter->Row(c, i);
            px = p.Px(x);
            py = p.Py(y);
            if (lag) {
                Square(p, px, py);
            } else if (i == 0 || i == r || !c.m_pDrawn[i - 1] || c.m_pX[i - 1] < 0.f) {
                if (i == 0 || i == r || type == analysis::kCurveTrajectory || c.m_pY[i - 1] == -1.0f)
                    p.dc.MoveTo(px, py);
            } else {
                // Later tests override earlier ones. Motion codes 1 and 2 in m_pZ give red and
                // green; for the motion type, a nonzero m_pFrame at both ends of a line then gives
                // the thick pen, red for 1 and green otherwise, except at the last point.
                DcPen pen = pens.blue;
                if (type == analysis::kCurveTrajectory && c.m_pMarked[i])
                    pen = pens.red;
                if (type == analysis::kCurveMotionType || c.m_nSubType == analysis::kSubDpat) {
                    if (c.m_pZ[i] == 1.0f) pen = pens.red;
                    if (c.m_pZ[i] == 2.0f) pen = pens.green;
                }
                if (type == analysis::kCurveMotionType) {
                    if (c.m_pZ[i] == 0.0f) pen = pens.blue;
                    if (c.m_pFrame[i] != 0 && c.m_pFrame[i - 1] != 0 && i < m - 1)
                        pen = c.m_pFrame[i] == 1 ? pens.thickRed : pens.thickGreen;
                }
                // A velocity of exactly 0 gets no line, and the drawing position stays where it
                // was. Values 2, 0, 3 are therefore joined directly from the first to the third.
                const bool unjoined = (type == analysis::kCurveVelocity || type == analysis::kCurveSumVelocityRaw ||
                                       type == analysis::kCurveSumVelocity) && y == 0.0f;
                if (!unjoined) {
                    p.dc.SelectPen(pen);
                    p.dc.LineTo(px, py);
                }
            }
            if (type == analysis::kCurveLifetime)
                Circle(p, px, py, radius);
            // Collects the upper edge of the shaded area from the points the fit covers, leaving
            // out separators.
            if (i < fittedRange && (i == r || x >= 0.f))
                outline.push_back({px, py});
        }
    }

    if (analysis::HasSecondSeries(type)) {
        p.dc.SelectPen(pens.red);
        // The second series uses the same x positions but its own scale through Pz. A break is a
        // MoveTo, so the next line starts at the far side of the gap.
        for (int i = 0; i < m; ++i) {
            const int qx = p.Px(c.m_pX[i]), qy = p.Pz(c.m_pZ[i]);
            if (!c.m_pDrawn[i] || i == r || i == 0 || !c.m_pDrawn[i - 1] || c.m_pX[i - 1] < 0.f)
                p.dc.MoveTo(qx, qy);
            else
                p.dc.LineTo(qx, qy);
        }
    }

    // A distribution too short to be fitted gets no curve over it.
    const bool fitted = c.m_bFit && (type == analysis::kCurveDistribution || type == analysis::kCurveMsd || lag) &&
                        !(type == analysis::kCurveMsd && c.m_bAllPeaks && c.m_bSeparate) &&
                        !(type == analysis::kCurveDistribution && !c.m_bFitCurrent);
    if (!fitted)
        return;
    // The outline already holds the first point once before the loop, so three drawn points make 4
    // entries and get shading, while two do not. The two added corners close the shape along the
    // bottom edge. It is filled before the red curve is drawn, which would otherwise be covered.
    if (type == analysis::kCurveMsd && outline.size() > 3) {
        outline.push_back({outline.back().x, g.MY + g.H});
        outline.push_back({g.MX, g.MY + g.H});
        const DcBrush old = p.dc.SelectBrush(DcBrush{false, RGB(240, 240, 240)});
        p.dc.Polygon(outline.data(), int(outline.size()));
        p.dc.SelectBrush(old);
    }
    // The fitted values are read from m_pZ at the data's own x positions. Separators are skipped
    // for the MSD, and invalid points are passed over, so the line runs straight across them.
    p.dc.SelectPen(pens.red);
    bool first = true;
    for (int i = 0; i < fittedRange && i < m; ++i) {
        if (type == analysis::kCurveMsd && c.m_pX[i] < 0.f && i != r)
            continue;
        const int qx = p.Px(c.m_pX[i]), qy = p.Py(c.m_pZ[i]);
        if (first) {
            p.dc.MoveTo(qx, qy);
            first = false;
        } else if (c.m_pValid[i]) {
            p.dc.LineTo(qx, qy);
        }
    }
}

// Step 20: the histogram of the values instead of the curve.
void Histogram(Pass& p)
{
    analysis::CurveData& c = p.c;
    const CurveGeometry& g = p.g;
    const int type = p.type;
    BuildCurveHistogram(c);
    const int bins = HistogramBins(c);
    int most = 0;
    for (int k = 0; k < bins; ++k)
        most = std::max(most, int(c.m_pHistogram[k]));
    c.m_fYMax = float(most);
    c.m_fYMin = 0.f;
    Text(p.dc, FormatInt(SaturatedInt(c.m_fYMax)), Box(0, g.MY - 0.05 * g.H, g.MX, g.MY + 0.05 * g.H), kTickFlags, kBlack);
    Text(p.dc, FormatInt(SaturatedInt(c.m_fYMin)), Box(0, g.MY + 0.9 * g.H, g.MX, g.MY + 1.1 * g.H), kTickFlags, kBlack);
    std::string left, right;
    if (type == analysis::kCurveIntensity || type == analysis::kCurveIntensitySum ||
        type == analysis::kCurveIntensityRaw || type == analysis::kCurveIntensitySumRaw) {
        left = FormatInt(SaturatedInt(c.m_fHistMin));
        right = FormatInt(SaturatedInt(c.m_fHistMax));
    } else if (type == analysis::kCurveTrajectory) {
        left = Format("%1.2f", c.m_fHistMin);
        right = Format("%1.2f", c.m_fHistMax);
    } else {
        left = Format("%1.2e", c.m_fHistMin);
        right = Format("%1.2e", c.m_fHistMax);
    }
    Text(p.dc, left, Box(0, g.MY + g.H, 2 * g.MX, g.MY + 1.1 * g.H), kTickFlags, kBlack);
    Text(p.dc, right, Box(g.W, g.MY + g.H, g.W + 2 * g.MX, g.MY + 1.1 * g.H), kTickFlags, kBlack);

    // The gap between bars shrinks with their width. At 600 pixels, 30 bins have 20 each and a gap
    // of 2 on both sides, 200 bins have 3 and a gap of 1, and 250 bins have 2 and no gap.
    const int perBin = g.W / bins;
    const int gap = perBin < 3 ? 0 : perBin < 5 ? 1 : 2;
    // With no values the highest count is 0, and dividing by 1 instead leaves all bars at zero
    // height.
    const double range = most > 0 ? double(most) : 1.0;
    for (int k = 0; k < bins; ++k) {
        const int top = g.MY + g.H - SaturatedInt(double(c.m_pHistogram[k]) * g.H / range);
        // Edges are computed from the whole width, not by adding up perBin, so rounding does not
        // accumulate: 100 pixels in 30 bins put bin 1 at 3 to 6 and bin 2 at 6 to 10, before the
        // gap.
        const int left = g.MX + (k * g.W) / bins + gap;
        const int rightEdge = g.MX + ((k + 1) * g.W) / bins - gap;
        if (rightEdge > left && g.MY + g.H > top)
            p.dc.FillSolidRect(left, top, rightEdge - left, g.MY + g.H - top, kRed);
    }
    if (g.MY - 5 > 0)
        p.dc.FillSolidRect(g.W - 100, 0, 100, g.MY - 5, RGB(255, 255, 255));
    char text[64];
    std::snprintf(text, sizeof text, "Mean = %1.2e", c.m_dMean);
    Text(p.dc, text, Box(g.MX, 0.1 * g.MY, g.W, 0.3 * g.MY), DT_VCENTER | DT_SINGLELINE, kBlack);
    std::snprintf(text, sizeof text, "Stddev = %.2e ", c.m_dStdDev);
    Text(p.dc, text, Box(g.MX, 0.3 * g.MY, g.W, 0.5 * g.MY), DT_VCENTER | DT_SINGLELINE, kBlack);
}

} // namespace

// Gives the plot rectangle without drawing. A print uses a fixed square of 1500 with margins five
// times as large. On the screen a 400 by 300 window with margins of 50 and 40 leaves 400 - 100 - 6
// = 294 by 300 - 80 - 30 = 190.
CurveGeometry CurveGeometryOf(const analysis::CurveData& c, const CurveDrawOptions& o)
{
    CurveGeometry g;
    if (o.printer) {
        g.MX = 5 * c.m_nMarginX;
        g.MY = 5 * c.m_nMarginY;
        g.W = g.H = 1500;
    } else {
        g.MX = c.m_nMarginX;
        g.MY = c.m_nMarginY;
        g.W = o.clientWidth - 2 * c.m_nMarginX - 6;
        g.H = o.clientHeight - 2 * c.m_nMarginY - 30;
    }
    return g;
}

namespace {
// A cosmetic dotted line: every other pixel, the first one included.
void DottedLine(pl::Dc& dc, int x0, int y0, int x1, int y1, COLORREF colour)
{
    // The longer side sets the number of steps, so a slanted line has no holes beyond the intended
    // ones. A length of 10 sets 6 pixels (0, 2, ... 10), and a line of no length sets one, without
    // dividing by n.
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; i += 2) {
        const int x = n ? x0 + int(std::lround(double(x1 - x0) * i / n)) : x0;
        const int y = n ? y0 + int(std::lround(double(y1 - y0) * i / n)) : y0;
        dc.SetPixel(x, y, colour);
    }
}
} // namespace

// Draws eleven lines each way, dividing the plot into tenths, with the outer ones on its edges. A
// histogram keeps the four edges only, as tenths have no meaning between its bins.
void DrawCurveAxes(const analysis::CurveData& c, pl::Dc& dc, const CurveDrawOptions& o)
{
    const CurveGeometry g = CurveGeometryOf(c, o);
    const COLORREF grey = RGB(75, 75, 75);
    for (int i = 0; i <= 10; ++i) {
        if (c.m_bHistogram && i != 0 && i != 10)
            continue;
        const int x = g.MX + (i * g.W) / 10;
        DottedLine(dc, x, g.MY + g.H, x, g.MY, grey);
        const int y = g.MY + (i * g.H) / 10;
        DottedLine(dc, g.MX, y, g.MX + g.W, y, grey);
    }
}

void DrawCurve(analysis::CurveData& c, pl::Dc& dc, const CurveDrawOptions& o)
{
    // FitSegmentD sets this flag while it computes with borrowed settings. Returning before the
    // export is looked at also keeps a pending save for the next real drawing.
    if (c.m_bKeepFitFraction)
        return;
    analysis::CurveExport exporter;
    const bool exporting = o.exportFlag && *o.exportFlag;
    // If the file cannot be opened the request is dropped, so later redraws do not try again.
    if (exporting && !exporter.Open(o.exportPath, c))
        *o.exportFlag = 0;

    // The limits start reversed so that the first valid point sets both ends. If they are still
    // reversed after the loop, Ranges knows that there was none.
    c.m_fXMin = c.m_fYMin = 1e32f;
    c.m_fXMax = c.m_fYMax = -1e32f;
    dc.FillSolidRect(0, 0, o.clientWidth, o.clientHeight, RGB(255, 255, 255));
    DrawCurveAxes(c, dc, o);
    dc.SetBkMode(TRANSPARENT);

    Pass p{c, dc, o, CurveGeometryOf(c, o), c.m_nAnalysisType};
    AxisLabels(p);
    if (c.m_nPoints < 2 && p.type != analysis::kCurveLifetime)
        return; // an export opened here keeps its header only and stays armed
    dc.SetTextColor(kBlack);
    if (c.m_bHistogram) {
        Histogram(p);
    } else {
        const int fittedRange = FittedRange(c);
        int m = std::max(0, std::min(c.m_nPoints, c.GetCapacity()));
        // Shortening m makes the axes and the drawing cover the fitted points alone. With 20
        // points, a fraction of 0.1 and "D1-4", the fit has filled points 0 and 1, and the loop
        // supplies 2 and 3.
        if (p.type == analysis::kCurveMsd && c.m_bFittedOnly) {
            // Only the fitted points. The fit gives fitted values to the fraction's points;
            // those that "D 2-4" or "D1-4" fit beyond them get theirs from the same model.
            if (c.m_bFit)
                for (int i = FractionCount(m, c.m_fFitFraction); i < fittedRange; ++i)
                    c.m_pZ[i] = float(c.ModelValueAt(c.m_pX[i]));
            m = fittedRange;
        }
        if (p.type == analysis::kCurveInstantDiffusion)
            for (int i = 0; i < m; ++i)
                c.m_pZ[i] = c.m_pY[i];
        const int r = Ranges(p, m, fittedRange);
        TickValues(p);
        // An empty lifetime plot can get this far; it keeps its frame and tick values, but Points
        // would read a first element that does not exist.
        if (m > 0)
            Points(p, m, r, fittedRange, exporter.IsOpen() ? &exporter : nullptr);
    }
    // Closing the file and clearing the flag makes one save produce one file. The flag pointer is
    // valid here because the file is opened only when it is set.
    if (exporter.IsOpen()) {
        exporter.Close();
        *o.exportFlag = 0;
    }
}

// Fills the bins, the count, the mean, the standard deviation and the value limits from the curve.
// Trajectories contribute the lengths of their steps, other types their valid y values. Without
// values the bins in use are 0, and so are the statistics and limits.
void BuildCurveHistogram(analysis::CurveData& c)
{
    c.m_dMean = c.m_dStdDev = 0.0;
    c.m_nHistCount = 0;
    const int n = std::max(0, std::min(c.m_nPoints, c.GetCapacity()));
    std::vector<float> values;
    values.reserve(size_t(n));
    if (c.m_nAnalysisType == analysis::kCurveTrajectory) {
        for (int i = 1; i < n; ++i) {
            if (!c.m_pValid[i] || !c.m_pValid[i - 1])
                continue;
            // Both ends of a step must have positive coordinates, so no step is measured across a
            // separator. From (1, 1) to (4, 5) the length is 5.
            if (c.m_pX[i] > 0 && c.m_pY[i] > 0 && c.m_pX[i - 1] > 0 && c.m_pY[i - 1] > 0) {
                const float dx = c.m_pX[i] - c.m_pX[i - 1], dy = c.m_pY[i] - c.m_pY[i - 1];
                values.push_back(std::sqrt(dy * dy + dx * dx));
            }
        }
    } else {
        for (int i = 0; i < n; ++i)
            if (c.m_pValid[i])
                values.push_back(c.m_pY[i]);
    }
    c.m_nHistCount = int(values.size());
    const int bins = HistogramBins(c);
    for (int k = 0; k < bins; ++k)
        c.m_pHistogram[k] = 0;
    if (values.empty()) {
        c.m_fHistMin = c.m_fHistMax = 0.f;
        return;
    }
    double sum = 0.0;
    float sum2 = 0.f;
    for (float v : values) {
        sum += v;
        sum2 += v * v;
    }
    const double N = double(values.size());
    c.m_dMean = sum / N;
    // The mean of the squares less the square of the mean, divided by N and not N - 1: the values
    // 1 and 3 give (10 - 2 * 4) / 2 = 1.
    const double variance = (double(sum2) - N * c.m_dMean * c.m_dMean) / N;
    c.m_dStdDev = variance > 0.0 ? std::sqrt(variance) : 0.0; // rounding can make it negative
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    c.m_fHistMin = sorted.front();
    c.m_fHistMax = sorted.back();
    const float w = (c.m_fHistMax - c.m_fHistMin) / float(bins);
    for (float v : values) {
        for (int b = 0; b < bins; ++b) {
            // A value goes into the first bin whose upper edge reaches it, so an edge belongs to
            // the lower bin: from 0 to 10 in 5 bins, 4 falls in the second. When all values are
            // equal the width is 0 and the first bin takes them all.
            if (float(b + 1) * w + c.m_fHistMin >= v) {
                ++c.m_pHistogram[b];
                break;
            }
        }
    }
}
