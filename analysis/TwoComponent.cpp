#include "analysis/TwoComponent.h"

#include "analysis/CurveData.h"
#include "tracking/TrackStore.h"
#include "tracking/Fitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace analysis {

namespace {

constexpr double kNoChi2 = 1e32;

void ClearPlot(CurveData& c)
{
    for (int i = 0; i < c.GetCapacity(); ++i) {
        c.m_pX[i] = 0.0f;
        c.m_pY[i] = 0.0f;
        c.m_pValid[i] = 1;
    }
    c.m_nPoints = 0;
}

bool HasRoom(const CurveData& c) { return c.m_nPoints < c.GetCapacity(); }

// A lag or a count of lags in frames, from a quotient by the single-precision frame time
// (0.1 / 0.1f = 0.99999998): a quotient within this of a whole number is that number.
constexpr double kWholeFrameTolerance = 1e-6;

// The nearest whole number of frames.
double NearestFrame(double q) { return std::floor(q + 0.5); }

// The number of whole steps in q, a quotient within the tolerance of the next number
// counting as that number.
double WholeSteps(double q)
{
    const double n = NearestFrame(q);
    return q > 0.0 && std::fabs(q - n) <= kWholeFrameTolerance * std::max(1.0, n) ? n : std::trunc(q);
}

void Append(CurveData& c, float x, float y)
{
    c.m_pX[c.m_nPoints] = x;
    c.m_pY[c.m_nPoints] = y;
    c.m_pValid[c.m_nPoints] = 1;
    ++c.m_nPoints;
}

} // namespace

LagPopulations FitLagPopulations(const std::vector<double>& x, const std::vector<double>& y,
                                 bool three, float fitMaxY)
{
    const int m = static_cast<int>(std::min(x.size(), y.size()));
    double best[tracking::kFitMaxParams] = {};
    double bestChi2 = kNoChi2;
    double one = 0.0;
    char text[512] = {};
    for (int attempt = 0; attempt < 5; ++attempt) {
        double chi2 = kNoChi2;
        double p[tracking::kFitMaxParams] = {};
        tracking::FitModel(tracking::kFitOneComponent, m, p, y.data(), x.data(), text, 0, &chi2, 0.0, 0.0, 0, 0,
                           nullptr);
        one = p[0];
        tracking::FitModel(three ? tracking::kFitThreeComponent : tracking::kFitTwoComponent, m, p, y.data(), x.data(),
                           text, 0, &chi2, 0.0, p[0], 0, 0, nullptr);
        if (chi2 < bestChi2) {
            bestChi2 = chi2;
            std::memcpy(best, p, sizeof best);
        }
    }
    return PopulationsFromFit(best, one, three, fitMaxY);
}

LagPopulations PopulationsFromFit(const double* p, double one, bool three, float fitMaxY)
{
    LagPopulations out;
    const float bound = 5.0f * fitMaxY;
    if (!three) {
        float r1, r2, alpha;
        if (p[1] * p[1] < p[0] * p[0]) {
            r1 = static_cast<float>(p[0] * p[0]);
            r2 = static_cast<float>(p[1] * p[1]);
            alpha = static_cast<float>(p[2] * p[2]);
        } else {
            r1 = static_cast<float>(p[1] * p[1]);
            r2 = static_cast<float>(p[0] * p[0]);
            alpha = static_cast<float>(1.0 - p[2] * p[2]);
        }
        if (alpha <= 0.05f || alpha >= 0.95f || r1 >= bound || r2 >= bound) {
            out.r[0] = one * one;
            return out;
        }
        out.r[0] = r1;
        out.r[1] = r2;
        out.alpha = alpha;
        return out;
    }

    struct Pop { double size, fraction; };
    Pop pops[3] = {{p[0] * p[0], p[3] * p[3]},
                   {p[1] * p[1], p[4] * p[4]},
                   {p[2] * p[2], 1.0 - p[3] * p[3] - p[4] * p[4]}};
    // Equal sizes keep the fitter's order.
    std::stable_sort(pops, pops + 3, [](const Pop& a, const Pop& b) { return a.size > b.size; });
    // Every population, the third (1 - Alpha - Alpha2) included, must hold a plausible share.
    bool fallBack = false;
    for (const Pop& q : pops) {
        const float fraction = static_cast<float>(q.fraction);
        fallBack = fallBack || !(fraction >= 0.05f && fraction <= 0.95f) || static_cast<float>(q.size) > bound;
    }
    if (fallBack) {
        out.r[0] = one * one;
        return out;
    }
    for (int k = 0; k < 3; ++k)
        out.r[k] = static_cast<float>(pops[k].size);
    out.alpha = static_cast<float>(pops[0].fraction);
    out.alpha2 = static_cast<float>(pops[1].fraction);
    return out;
}

LagSeriesResult ComputeLagSeries(const LagSeriesInput& in, CurveData* const curves[kLagPlotCount])
{
    if (in.particleCount <= 0)
        return LagSeriesResult::NoParticles;
    for (int k = 0; k < kLagPlotCount; ++k)
        ClearPlot(*curves[k]);
    if (in.selection.end <= 0)
        return LagSeriesResult::NoSelection;

    int fmin = 0, fmax = 0;
    SelectionFrameSpan(in.selection, fmin, fmax);
    fmax = in.selection.currentFrame;

    const double a = in.lagMin / in.frameTime;
    const double b = in.lagMax / in.frameTime;
    double c = in.lagStep / in.frameTime;
    if (c == 0.0)
        c = 1.0;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || a < 0.0 || c < 0.0)
        return LagSeriesResult::TooLong;

    if (a == 0.0) {
        for (int k = 0; k < kLagPlotCount; ++k)
            Append(*curves[k], 0.0f, k == kLagAlpha ? 1.0f : 0.0f);
    }
    if (!(static_cast<double>(fmax) - fmin > b))
        return LagSeriesResult::TooLong;

    const int capacity = curves[kLagR1]->GetCapacity();
    const double last = WholeSteps((b - a) / c);   // a maximum below the minimum: one lag
    // Lags never decrease along the series; a lag met again (lag 0 counts as one frame, and
    // steps under a frame round to the same frame) is computed once.
    int previousLag = -1;
    for (double i = 0; i <= last; i += 1.0) {
        int lag = static_cast<int>(NearestFrame(i * c + a));
        if (lag == 0)
            lag = 1;
        if (lag == previousLag)
            continue;
        previousLag = lag;
        bool room = true;
        for (int k = 0; k < kLagPlotCount; ++k)
            room = room && HasRoom(*curves[k]);
        if (!room)
            break;   // the plots are full: later lags are dropped

        const std::vector<double> sorted = SortedSquaredDisplacements(in.selection, lag, capacity);
        if (sorted.empty())
            continue;
        std::vector<double> x, y;
        DistributionPoints(sorted, x, y);

        const bool three = in.threeComponents;
        if (!three && !in.twoComponents)
            continue;
        const LagPopulations pop = FitLagPopulations(x, y, three, in.fitMaxY);
        const float t = static_cast<float>(lag * in.frameTime);
        Append(*curves[kLagR1], t, static_cast<float>(pop.r[0]));
        Append(*curves[kLagR2], t, static_cast<float>(pop.r[1]));
        Append(*curves[kLagAlpha], t, static_cast<float>(pop.alpha));
        if (three) {
            Append(*curves[kLagR3], t, static_cast<float>(pop.r[2]));
            Append(*curves[kLagAlpha2], t, static_cast<float>(pop.alpha2));
        }
    }
    return LagSeriesResult::Computed;
}

float MeanLagFraction(const CurveData& alphaPlot)
{
    float sum = 0.0f;
    int count = 0;
    const int n = std::clamp(alphaPlot.m_nPoints, 0, alphaPlot.GetCapacity());
    for (int i = 0; i < n; ++i) {
        // Fitted lags lie at one frame or more; the origin lies at time 0.
        if (alphaPlot.m_pValid[i] && alphaPlot.m_pX[i] > 0.0f) {
            sum += alphaPlot.m_pY[i];
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<float>(count) : 0.0f;
}

} // namespace analysis
