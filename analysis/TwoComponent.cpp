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

namespace {

// Sum of squared residuals of the distribution of the populations shown.
double ShownChi2(const LagPopulations& pop, int n, const double* values, const double* abscissae)
{
    double fraction[3] = {pop.alpha, 0.0, 0.0};
    if (pop.count == 2)
        fraction[1] = 1.0 - pop.alpha;
    if (pop.count == 3) {
        fraction[1] = pop.alpha2;
        fraction[2] = 1.0 - pop.alpha - pop.alpha2;
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        if (values[i] == tracking::kFitSkipPoint)
            continue;
        double model = 1.0;
        for (int k = 0; k < pop.count; ++k)
            if (pop.r[k] > 0.0)
                model -= fraction[k] * std::exp(-abscissae[i] / pop.r[k]);
        sum += (values[i] - model) * (values[i] - model);
    }
    return sum;
}

} // namespace

void FitThreePopulations(int n, double* p, const double* values, const double* abscissae, char* text,
                         double* chi2, double startA, float fitMaxY)
{
    double two[tracking::kFitMaxParams];
    std::memcpy(two, p, sizeof two);
    double chi2Two = *chi2;
    tracking::FitModel(tracking::kFitThreeComponent, n, p, values, abscissae, text, 0, chi2, startA, p[0], 0, 0,
                       nullptr);
    if (!tracking::FitModel(tracking::kFitTwoComponent, n, two, values, abscissae, text, 0, &chi2Two, startA,
                            two[0], 0, 0, nullptr))
        return;
    // The two populations as three, the third empty: sizes p0, p1, 0; fractions p3^2 = the
    // first's, p4^2 = what it leaves, nothing for the third.
    double asThree[tracking::kFitMaxParams] = {two[0], two[1], 0.0, two[2],
                                               std::sqrt(std::max(0.0, 1.0 - two[2] * two[2]))};
    bool useTwo = chi2Two < *chi2;
    if (!useTwo) {
        // Where the three-population fit shows two of its populations (the third dropped,
        // the fractions renormalised), the two-population fit is shown instead when it is
        // plausible and describes the points better.
        const LagPopulations shown = PopulationsFromFit(p, 0.0, true, fitMaxY);
        const LagPopulations shownTwo = PopulationsFromFit(asThree, 0.0, true, fitMaxY);
        useTwo = shown.count == 2 && shownTwo.count == 2 && chi2Two < ShownChi2(shown, n, values, abscissae);
    }
    if (!useTwo)
        return;
    std::memcpy(p, asThree, sizeof asThree);
    *chi2 = chi2Two;
}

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
        if (three)
            FitThreePopulations(m, p, y.data(), x.data(), text, &chi2, 0.0, fitMaxY);
        else
            tracking::FitModel(tracking::kFitTwoComponent, m, p, y.data(), x.data(), text, 0, &chi2, 0.0, p[0], 0, 0,
                               nullptr);
        if (chi2 < bestChi2) {
            bestChi2 = chi2;
            std::memcpy(best, p, sizeof best);
        }
    }
    return PopulationsFromFit(best, one, three, fitMaxY);
}

LagPopulations PopulationsFromFit(const double* p, double one, bool three, float fitMaxY)
{
    struct Pop { double size, fraction; };
    Pop pops[3];
    int n = 0;
    if (three) {
        pops[n++] = {p[0] * p[0], p[3] * p[3]};
        pops[n++] = {p[1] * p[1], p[4] * p[4]};
        pops[n++] = {p[2] * p[2], 1.0 - p[3] * p[3] - p[4] * p[4]};
    } else {
        pops[n++] = {p[0] * p[0], p[2] * p[2]};
        pops[n++] = {p[1] * p[1], 1.0 - p[2] * p[2]};
    }
    const double bound = 5.0 * static_cast<double>(fitMaxY);
    // A fraction or a size that is no number is not plausible either.
    auto plausible = [bound](const Pop& q) {
        return q.fraction >= 0.05 && q.fraction <= 0.95 && q.size <= bound && q.size >= 0.0;
    };

    LagPopulations out;
    out.r[0] = one * one;
    Pop kept[3];
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (plausible(pops[i]))
            kept[k++] = pops[i];
    if (k == 2 && n == 3) {
        // The third is empty or out of bounds: the other two are the two populations the
        // points hold, their fractions renormalised.
        const double sum = kept[0].fraction + kept[1].fraction;
        for (int i = 0; i < 2; ++i)
            kept[i].fraction /= sum;
        if (!plausible(kept[0]) || !plausible(kept[1]))
            return out;
    } else if (k != n) {
        return out;
    }
    // Equal sizes keep the fitter's order.
    std::stable_sort(kept, kept + k, [](const Pop& a, const Pop& b) { return a.size > b.size; });
    for (int i = 0; i < k; ++i)
        out.r[i] = kept[i].size;
    out.alpha = kept[0].fraction;
    out.alpha2 = three ? kept[1].fraction : 0.0;
    out.count = k;
    return out;
}

LagSeriesResult ComputeLagSeries(const LagSeriesInput& in, CurveData* const curves[kLagPlotCount])
{
    for (int k = 0; k < kLagPlotCount; ++k)
        ClearPlot(*curves[k]);
    if (in.particleCount <= 0)
        return LagSeriesResult::NoParticles;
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
