// Least-squares fit of a curve: MSD models, population models of the squared-displacement
// distribution, and the straight lines through the first MSD points.
#include "analysis/CurveData.h"
#include "analysis/TwoComponent.h"
#include "tracking/Fitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace analysis {

namespace {

constexpr double kNoChi2 = 1e32;

// Runs one fitter call on a full-size parameter array and copies the first six back, so that
// the fitter may use its whole parameter table whatever the curve keeps.
struct Params20
{
    double p[tracking::kFitMaxParams] = {};
    void From(const double* six) { std::copy(six, six + 6, p); }
    void To(double* six) const { std::copy(p, p + 6, six); }
};

bool IsMsdModel(int code)
{
    return code == tracking::kFitConfined || code == tracking::kFitFreeDiffusion || code == tracking::kFitDirected ||
           code == tracking::kFitAnomalous;
}

bool IsPopulationModel(int code)
{
    return code == tracking::kFitOneComponent || code == tracking::kFitTwoComponent ||
           code == tracking::kFitThreeComponent;
}

// Number of leading points inside the fit fraction: the product in single precision,
// truncated, within 0 .. nPoints (a fraction outside 0..1 cannot run past the arrays).
int TakenCount(int nPoints, float fraction)
{
    const float product = static_cast<float>(nPoints) * fraction;
    if (!(product > 0.0f))
        return 0;
    if (product >= static_cast<float>(nPoints))
        return nPoints;
    return static_cast<int>(product);
}

constexpr double kSkippedValue = -1.111;

// "4Dt" (value = 4 D x) where the iterative fitter refuses the points (fewer than it needs):
// the least-squares line through the origin, which is the model's own optimum, in its own
// layout (D = p0^2). Returns false (parameters untouched) when the points hold no abscissa
// other than 0.
bool FreeDiffusionThroughOrigin(int n, double* p, const double* values, const double* absc, double* chi2)
{
    double sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        if (values[i] == kSkippedValue)
            continue;
        sxx += absc[i] * absc[i];
        sxy += absc[i] * values[i];
    }
    if (!(sxx > 0.0))
        return false;
    const double d = std::max(sxy / (4.0 * sxx), 0.0);
    if (!std::isfinite(d))
        return false;
    for (int k = 0; k < 6; ++k)
        p[k] = 0.0;
    p[0] = std::sqrt(d);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        if (values[i] == kSkippedValue)
            continue;
        const double r = values[i] - 4.0 * d * absc[i];
        sum += r * r;
    }
    *chi2 = sum;
    return true;
}

// Start D of "Confined": the slope of the first lags, where the walls are felt least: the line
// 4 D x through the origin (as the model starts) fitted to the first three points after it
// (fewer when the fit has fewer). A line over the whole fit range is flattened by the plateau
// to a D near 0 or below, from which the fit runs off; so is a line with an intercept through
// a plateau reached at the first lag. 0 when no point after the origin rises.
double ConfinedStartD(int n, const double* values, const double* absc)
{
    double sxx = 0.0, sxy = 0.0;
    int k = 0;
    for (int i = 0; i < n && k < 3; ++i)
        if (absc[i] > 0.0 && values[i] != kSkippedValue) {
            sxx += absc[i] * absc[i];
            sxy += absc[i] * values[i];
            ++k;
        }
    return sxx > 0.0 && sxy > 0.0 ? sxy / (4.0 * sxx) : 0.0;
}

// One fit of an MSD model (3, 11, 21, 51) of the points, as the model itself also on three or
// four points (where the iterative fitter takes none): "Confined" from the slope of the first
// lags, "4Dt" from the straight line's D (on few points the line through the origin, its own
// optimum), the others from what their points say. Returns 0, parameters and chi-square
// untouched but for the start line's, when no fit was made.
int FitMsdModel(int code, int n, double* p, const double* values, const double* absc, float fMaxExtent2,
                double* chi2)
{
    char text[512] = {};
    double startD = 0.0;
    if (code == tracking::kFitConfined) {
        startD = ConfinedStartD(n, values, absc);
    } else {
        double lineChi2 = 0.0;
        tracking::FitCurve(code == tracking::kFitDirected ? 2 : 1, n, p, values, absc, text, 0, &lineChi2);
    }
    if (n >= 5)
        return tracking::FitModel(code, n, p, values, absc, text, 0, chi2, startD, fMaxExtent2, 0, 0, nullptr);
    if (code == tracking::kFitFreeDiffusion)
        return FreeDiffusionThroughOrigin(n, p, values, absc, chi2) ? 1 : 0;
    return tracking::FitMsdModelFewPoints(code, n, p, values, absc, chi2, startD, fMaxExtent2);
}

// True when the "Confined" curve (p0, p1) reaches its plateau within half the first lag of
// the points (L^2 / 12 D below half of it): every point then lies on the plateau, and any D
// from there up fits them as well.
bool ConfinedDUndetermined(const double* p, int n, const double* absc)
{
    double first = 0.0;
    for (int i = 0; i < n; ++i)
        if (absc[i] > 0.0 && (first == 0.0 || absc[i] < first))
            first = absc[i];
    const double L2 = p[0] * p[0], D = p[1] * p[1];
    return first > 0.0 && D > 0.0 && L2 < 12.0 * D * 0.5 * first;
}

// The parameters of a fit of two (code 102) or three (113) populations rewritten as the
// populations are shown, by the rule of every window (PopulationsFromFit): sizes by
// decreasing size, each fraction as the square of its amplitude; two of three leave the third
// population empty (size 0, nothing left for it); one population is the best one-population
// fit `one`.
void SetShownPopulations(const LagPopulations& pop, bool three, double one, double* q)
{
    for (int k = 0; k < 5; ++k)
        q[k] = 0.0;
    const int fraction = three ? 3 : 2;
    if (pop.count == 1) {
        q[0] = one;
        q[fraction] = 1.0;
        return;
    }
    for (int k = 0; k < pop.count; ++k)
        q[k] = std::sqrt(pop.r[k]);
    q[fraction] = std::sqrt(pop.alpha);
    if (three)
        q[4] = std::sqrt(pop.alpha2);
}

} // namespace

double CurveData::ModelValueAt(double x) const
{
    const double* p = m_dParam;
    switch (m_nFitModel) {
    case 1:
        return 4.0 * p[0] * x + p[1];
    case 11:
        return 4.0 * p[0] * p[0] * x;
    case 2:
        return p[0] * x * x + 4.0 * p[1] * x + p[2];
    case 21:
        return p[0] * p[0] * x * x + 4.0 * p[1] * p[1] * x;
    case 3:
        if (p[0] == 0.0)
            return 0.0;
        return (p[0] * p[0] / 3.0) * (1.0 - std::exp(-12.0 * p[1] * p[1] * x / (p[0] * p[0])));
    case 51:
        return p[1] * p[1] * std::pow(x, p[0]);
    case 101:
        if (p[0] == 0.0)
            return 0.0;
        return 1.0 - std::exp(-x / (p[0] * p[0]));
    case 102: {
        if (p[0] == 0.0)
            return 0.0;
        const double f = p[2] * p[2];
        const double e0 = std::exp(-x / (p[0] * p[0]));
        if (p[2] == 1.0)
            return 1.0 - f * e0;
        const double e1 = p[1] == 0.0 ? 0.0 : std::exp(-x / (p[1] * p[1]));
        return 1.0 - ((1.0 - f) * e1 + f * e0);
    }
    case 113: {
        if (p[0] == 0.0)
            return 0.0;
        const double f0 = p[3] * p[3], f1 = p[4] * p[4];
        const double e0 = std::exp(-x / (p[0] * p[0]));
        if (p[3] == 1.0)
            return 1.0 - f0 * e0;
        const double e1 = p[1] == 0.0 ? 0.0 : std::exp(-x / (p[1] * p[1]));
        const double e2 = p[2] == 0.0 ? 0.0 : std::exp(-x / (p[2] * p[2]));
        return 1.0 - ((1.0 - f0 - f1) * e2 + f1 * e1 + f0 * e0);
    }
    case 4:
        return m_fnModel4Constant ? m_fnModel4Constant() : 0.0;
    default:
        return 0.0;
    }
}

void CurveData::Fit(float fMaxExtent2, float fMaxY)
{
    if (!m_bFit)
        return;

    for (double& p : m_dParam)
        p = 0.0;
    double best[6] = {0, 0, 0, 0, 0, 0};

    const int nPoints = std::clamp(m_nPoints, 0, m_nCapacity);
    std::vector<double> values(static_cast<size_t>(nPoints) + 4);
    std::vector<double> absc(static_cast<size_t>(nPoints) + 4);
    char text[512] = {};

    if (!m_bKeepFitFraction) {
        if (m_nAnalysisType == kCurveMsd) {
            if (m_fnFitRangePosition)
                m_fFitFraction = static_cast<float>(m_fnFitRangePosition() / 100.0);
        } else {
            m_fFitFraction = 1.0f;
        }
    }

    int n = 0;
    const int nTake = TakenCount(nPoints, m_fFitFraction);
    for (int i = 0; i < nTake; ++i) {
        if (m_pValid[i] && (i == 0 || m_pX[i] >= 0.0f)) {
            values[n] = m_pY[i];
            absc[n] = m_pX[i];
            ++n;
        }
    }
    if (m_bD24 && nPoints > 3) {
        for (int k = 0; k < 3; ++k) {
            values[k] = m_pY[k + 1];
            absc[k] = m_pX[k + 1];
        }
        n = 3;
        m_nFitModel = 1;
    }
    if (m_bD14 && nPoints > 3) {
        for (int k = 0; k < 4; ++k) {
            values[k] = m_pY[k];
            absc[k] = m_pX[k];
        }
        n = 4;
        m_nFitModel = 1;
    }

    m_bFitCurrent = n >= 3 ? 1 : 0;
    m_bFitDUndetermined = 0;
    m_bFitLUndetermined = 0;
    const bool constant = m_nFitModel == 4;
    const double constantValue = constant && m_fnModel4Constant ? m_fnModel4Constant() : 0.0;
    if (constant) {
        // The owner's constant (a fraction plot's mean over its fitted lags) describes the
        // points it averages, those after the origin: its chi-square is theirs.
        double sum = 0.0;
        int averaged = 0;
        for (int i = 0; i < n; ++i)
            if (absc[i] > 0.0 && values[i] != kSkippedValue) {
                sum += (values[i] - constantValue) * (values[i] - constantValue);
                ++averaged;
            }
        m_bFitCurrent = averaged > 0 ? 1 : 0;
        m_dChi2 = sum;
    } else if (n >= 3) {
        m_dChi2 = 0.0;
        const int code = m_nFitModel;
        if (code == 1 || code == 2) {
            Params20 p;
            tracking::FitCurve(code, n, p.p, values.data(), absc.data(), text, 0, &m_dChi2);
            if (code == 2 && p.p[0] < 0.0) {
                Params20 line;
                tracking::FitCurve(1, n, line.p, values.data(), absc.data(), text, 0, &m_dChi2);
                p.p[2] = line.p[1];
                p.p[1] = line.p[0];
                p.p[0] = 0.0;
            }
            p.To(m_dParam);
        } else if (IsPopulationModel(code)) {
            const PopulationFits fits =
                FitPopulations(code, n, values.data(), absc.data(), m_fStartValue, fMaxExtent2);
            // Points the fitter refuses (fewer than five) are not fitted: no curve, no values.
            m_dChi2 = fits.oneFitted ? fits.chi2One : 0.0;
            m_bFitCurrent = fits.oneFitted ? 1 : 0;
            m_dParam[0] = fits.one;
            if (code != tracking::kFitOneComponent) {
                // The populations shown, by the rule of every window, with the chi-square of
                // their curve.
                const bool three = code == tracking::kFitThreeComponent;
                double chi2 = kNoChi2;
                const LagPopulations pop = ShownPopulations(fits, three, fMaxY, n, values.data(), absc.data(), &chi2);
                SetShownPopulations(pop, three, fits.one, m_dParam);
                if (pop.count > 1)
                    m_dChi2 = chi2;
            }
        } else if (IsMsdModel(code)) {
            double bestChi2 = kNoChi2;
            for (int attempt = 0; attempt < 5; ++attempt) {
                // Only what a fit of the model reached counts: a refused attempt shows
                // nothing, least of all a start line's numbers under the model's labels.
                Params20 p;
                double chi2 = kNoChi2;
                if (!FitMsdModel(code, n, p.p, values.data(), absc.data(), fMaxExtent2, &chi2))
                    continue;
                if (chi2 < bestChi2) {
                    bestChi2 = chi2;
                    p.To(best);
                }
            }
            m_dChi2 = bestChi2;
            std::copy(best, best + 6, m_dParam);
            if (bestChi2 == kNoChi2) {
                m_dChi2 = 0.0;
                m_bFitCurrent = 0;
            } else if (code == tracking::kFitConfined) {
                m_bFitDUndetermined = ConfinedDUndetermined(m_dParam, n, absc.data()) ? 1 : 0;
                // An L held by the fitter's bound is the bound's, not the points'.
                m_bFitLUndetermined =
                    std::fabs(m_dParam[0]) >= tracking::ConfinedBoundL(fMaxExtent2) * (1.0 - 1e-9) ? 1 : 0;
            }

            double* q = m_dParam;
            if (code == tracking::kFitDirected && q[0] < 0.0) {
                // Fitted again as pure diffusion, as "4Dt" is fitted (the fit starts at the
                // optimum with v >= 0, so the speed only crosses 0 where that optimum has none).
                Params20 p;
                double chi2 = kNoChi2;
                if (FitMsdModel(tracking::kFitFreeDiffusion, n, p.p, values.data(), absc.data(), fMaxExtent2, &chi2)) {
                    m_dChi2 = chi2;
                    q[1] = p.p[0];
                    q[0] = 0.0;
                }
            }
        }
    }

    int m = nPoints;
    if (m_bFittedOnly && m_nAnalysisType == kCurveMsd)
        m = TakenCount(nPoints, m_fFitFraction);
    for (int i = 0; i < m; ++i)
        m_pZ[i] = static_cast<float>(constant ? constantValue : ModelValueAt(m_pX[i]));
}

double CurveData::FitPoints2to4(const double* pX, const double* pY)
{
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = pX[k + 1];
        y[k] = pY[k + 1];
    }
    double p[tracking::kFitMaxParams] = {};
    char text[512] = {};
    tracking::FitCurve(1, 3, p, y, x, text, 0, &m_dChi2);
    return p[0];
}

double CurveData::FitPoints1to4(const double* pX, const double* pY)
{
    double x[4] = {0.0, 0.0, 0.0, 0.0}, y[4] = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        x[k + 1] = pX[k + 1];
        y[k + 1] = pY[k + 1];
    }
    double p[tracking::kFitMaxParams] = {};
    char text[512] = {};
    tracking::FitCurve(1, 4, p, y, x, text, 0, &m_dChi2);
    return p[0];
}

} // namespace analysis
