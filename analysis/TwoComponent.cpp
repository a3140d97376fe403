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

// Sizes (times the one-population size) about which the several populations' fits start
// again.
constexpr double kPopulationStarts[] = {1.0, 0.25, 4.0, 0.0625};

// Sizes within this part of the larger are one size: the windows show four digits.
constexpr double kSameSize = 1e-3;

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

// Sum of squared residuals of one population of size s at the points.
double OnePopulationChi2(double s, int n, const double* values, const double* abscissae)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        if (values[i] == tracking::kFitSkipPoint)
            continue;
        const double r = values[i] - (1.0 - std::exp(-abscissae[i] / s));
        sum += r * r;
    }
    return sum;
}

// The least-squares size of one population, sought over the sizes themselves: on a ladder of
// sizes a fifth apart from a hundredth of the smallest displacement to a hundred times the
// largest, then by golden sections between the neighbours of the best rung. The fitter's own
// start (the half-level abscissa taken as the root of a size) lies far below the sizes of few
// points, where the curve stands at 1 over every displacement and no step moves it. False
// when no point lies beyond the origin.
bool OnePopulationLeastSquares(int n, const double* values, const double* abscissae, double& size, double& chi2)
{
    double lo = 0.0, hi = 0.0;
    for (int i = 0; i < n; ++i) {
        if (values[i] == tracking::kFitSkipPoint || !(abscissae[i] > 0.0) || !std::isfinite(abscissae[i]))
            continue;
        lo = lo == 0.0 ? abscissae[i] : std::min(lo, abscissae[i]);
        hi = std::max(hi, abscissae[i]);
    }
    if (!(lo > 0.0))
        return false;
    const double u0 = std::log(lo / 100.0), u1 = std::log(hi * 100.0);
    const double rung = std::log(1.2);
    const int rungs = static_cast<int>(std::ceil((u1 - u0) / rung));
    auto at = [&](double u) { return OnePopulationChi2(std::exp(u), n, values, abscissae); };
    int best = 0;
    double bestChi2 = at(u0);
    for (int k = 1; k <= rungs; ++k) {
        const double c = at(u0 + k * rung);
        if (c < bestChi2) {
            bestChi2 = c;
            best = k;
        }
    }
    double a = u0 + (best - 1) * rung, b = u0 + (best + 1) * rung;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = at(c), fd = at(d);
    for (int it = 0; it < 60; ++it) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = at(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = at(d);
        }
    }
    double u = u0 + best * rung;
    const double uc = fc < fd ? c : d, fuc = std::min(fc, fd);
    if (fuc < bestChi2) {
        u = uc;
        bestChi2 = fuc;
    }
    size = std::exp(u);
    chi2 = bestChi2;
    return std::isfinite(size) && std::isfinite(chi2);
}

} // namespace

PopulationFits FitPopulations(int code, int n, const double* values, const double* abscissae, double startA,
                              double startB)
{
    PopulationFits fits;
    char text[512] = {};
    // Fits one model from the one-population parameters p and keeps it when it is the best yet.
    auto fitFrom = [&](int model, const double* p, double* kept, double& keptChi2) {
        double q[tracking::kFitMaxParams];
        std::memcpy(q, p, sizeof q);
        double chi2 = kNoChi2;
        if (!tracking::FitModel(model, n, q, values, abscissae, text, 0, &chi2, startA, q[0], 0, 0, nullptr))
            return;
        if (model == tracking::kFitTwoComponent && fits.twoTried < kTwoStartsKept) {
            std::memcpy(fits.twoOther[fits.twoTried], q, 3 * sizeof(double));
            fits.chi2TwoOther[fits.twoTried++] = chi2;
        }
        // Another start replaces a fit only where it fits better than by the fitter's rounding:
        // a fit of the points it reaches again stays as it was.
        if (chi2 < keptChi2 * (1.0 - 1e-9)) {
            keptChi2 = chi2;
            std::memcpy(kept, q, 5 * sizeof(double));
        }
    };
    // The fitter's own one-population fit, and the populations from it.
    double p[tracking::kFitMaxParams] = {};
    double chi2 = kNoChi2;
    if (tracking::FitModel(tracking::kFitOneComponent, n, p, values, abscissae, text, 0, &chi2, startA, startB, 0,
                           0, nullptr)) {
        fits.oneFitted = true;
        fits.chi2One = chi2;
        fits.one = p[0];
    }
    const bool two = code == tracking::kFitTwoComponent || code == tracking::kFitThreeComponent;
    if (two)
        fitFrom(tracking::kFitTwoComponent, p, fits.two, fits.chi2Two);
    if (code == tracking::kFitThreeComponent)
        fitFrom(tracking::kFitThreeComponent, p, fits.three, fits.chi2Three);
    if (!fits.oneFitted)
        return fits;   // the fitter takes none of these points
    // Where the fitter's one-population fit stopped short of the size the points hold, that
    // size is the fit.
    double size = 0.0;
    if (OnePopulationLeastSquares(n, values, abscissae, size, chi2) && chi2 < fits.chi2One * (1.0 - 1e-9)) {
        fits.chi2One = chi2;
        fits.one = std::sqrt(size);
    }
    // Further starts of several populations about the one-population size: few points leave
    // the populations' fit many local optima, and the nearest one need not be plausible.
    for (double factor : kPopulationStarts) {
        double q[tracking::kFitMaxParams] = {std::fabs(fits.one) * std::sqrt(factor)};
        if (two)
            fitFrom(tracking::kFitTwoComponent, q, fits.two, fits.chi2Two);
        if (code == tracking::kFitThreeComponent)
            fitFrom(tracking::kFitThreeComponent, q, fits.three, fits.chi2Three);
    }
    return fits;
}

LagPopulations ShownPopulations(const PopulationFits& fits, bool three, float fitMaxY, int n, const double* values,
                                const double* abscissae, double* chi2)
{
    LagPopulations shown;
    shown.r[0] = fits.one * fits.one;
    double shownChi2 = fits.chi2One;
    // A fit of `count` populations as PopulationsFromFit shows it replaces what is shown when
    // its curve fits the points better; the fits are offered by increasing count.
    auto offer = [&](const double* p, int count, double fitChi2) {
        if (!(fitChi2 < kNoChi2))
            return;
        LagPopulations pop = PopulationsFromFit(p, fits.one, count == 3, fitMaxY);
        if (pop.count < 2)
            return;   // the one-population fit stands for it
        if (three && count == 2)
            pop.alpha2 = 1.0 - pop.alpha;   // two populations where three were asked for
        // Shown as fitted (nothing dropped or merged): the fit's own chi-square.
        const double c = pop.count == count ? fitChi2 : ShownChi2(pop, n, values, abscissae);
        if (c < shownChi2) {
            shown = pop;
            shownChi2 = c;
        }
    };
    offer(fits.two, 2, fits.chi2Two);
    // A two-population fit from another start that is plausible where the lowest one is not.
    for (int k = 0; k < std::min(fits.twoTried, kTwoStartsKept); ++k) {
        const double q[5] = {fits.twoOther[k][0], fits.twoOther[k][1], fits.twoOther[k][2], 0.0, 0.0};
        offer(q, 2, fits.chi2TwoOther[k]);
    }
    // The three-population model holds every two-population curve (a third population left
    // empty): a three-population fit that fits worse than the two-population fit stalled, and
    // what it holds is no fit of the points.
    if (three && !(fits.chi2Two < fits.chi2Three))
        offer(fits.three, 3, fits.chi2Three);
    if (chi2)
        *chi2 = shownChi2;
    shown.fitted = fits.oneFitted;
    return shown;
}

LagPopulations FitLagPopulations(const std::vector<double>& x, const std::vector<double>& y,
                                 bool three, float fitMaxY)
{
    const int m = static_cast<int>(std::min(x.size(), y.size()));
    const PopulationFits fits = FitPopulations(three ? tracking::kFitThreeComponent : tracking::kFitTwoComponent, m,
                                               y.data(), x.data(), 0.0, 0.0);
    return ShownPopulations(fits, three, fitMaxY, m, y.data(), x.data(), nullptr);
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
    // Two populations of the same size are one population holding both fractions (the size of
    // the larger fraction).
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            if (!(std::fabs(pops[i].size - pops[j].size) <= kSameSize * std::max(pops[i].size, pops[j].size)))
                continue;
            if (pops[j].fraction > pops[i].fraction)
                pops[i].size = pops[j].size;
            pops[i].fraction += pops[j].fraction;
            for (int k = j; k + 1 < n; ++k)
                pops[k] = pops[k + 1];
            --n;
            --j;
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
    } else if (k != n || n < 2) {
        return out;
    }
    // By decreasing size.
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
        if (!pop.fitted)
            continue;   // too few displacements to fit: no point at this lag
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
