// Population sizes versus time lag: for each lag of a series, the cumulative distribution of
// the squared displacements is fitted with two or three populations, and one point per lag
// goes to each of the five lag plots (sizes r1, r2, r3 in um2, fractions Alpha and Alpha2).
// No Qt here.
#pragma once

#include "analysis/SquaredDisplacement.h"

namespace analysis {

class CurveData;

// Index of each lag plot.
enum LagPlot : int { kLagR1 = 0, kLagR2, kLagR3, kLagAlpha, kLagAlpha2, kLagPlotCount };

struct LagSeriesInput
{
    DisplacementInput selection;  // selected trajectories and current frame
    int particleCount = 0;        // count of the particle list
    float frameTime = 0.10175f;   // s per frame
    double lagMin = 0.0, lagMax = 1.0, lagStep = 1.0;  // seconds
    bool twoComponents = true;
    bool threeComponents = false;
    float fitMaxY = 0.0f;         // largest MSD of the selection (SelectionFitArguments): bound of the sizes
};

enum class LagSeriesResult
{
    NoParticles,    // the particle list is empty: the plots are cleared
    NoSelection,    // nothing selected: the plots are cleared
    TooLong,        // the longest lag does not fit before the current frame: cleared
    Computed,       // one point per lag with pairs (the plots' capacity permitting)
};

// The populations shown for one fit: sizes (squared, um2) by decreasing size and fractions.
struct LagPopulations
{
    double r[3] = {0, 0, 0};
    double alpha = 1.0, alpha2 = 0.0;   // the fractions on r1 and on r2 (three populations)
    int count = 1;                      // populations shown: 1, 2 or 3
};

// The three-population fit of n distribution points (values, abscissae), p[0] holding the
// one-population fit it starts from (the fitter's layout: sizes p0, p1, p2, fractions p3^2,
// p4^2). A three-population fit with one empty population is the two-population fit: the
// two-population model is fitted from the same start too, and p and *chi2 take whichever of
// the two reaches the lower chi-square. Where the three-population fit would be shown as two
// populations (PopulationsFromFit with the bound fitMaxY), the two-population fit is taken
// when it is plausible and its chi-square is below that of the two populations shown. A fit
// the fitter refuses leaves p and *chi2 as they were. startA is the fitter's first number.
void FitThreePopulations(int n, double* p, const double* values, const double* abscissae, char* text,
                         double* chi2, double startA, float fitMaxY);

// Fits the distribution points (x, y) of one lag: five attempts, each the one-population
// model and then the two- (or three-) population model started from it; the attempt of the
// lowest chi-square wins. The populations shown follow PopulationsFromFit (fitMaxY bounds the
// sizes).
LagPopulations FitLagPopulations(const std::vector<double>& x, const std::vector<double>& y,
                                 bool three, float fitMaxY);

// The populations shown for a fit of two or three populations, in the P(R2,tlag) window as in
// the lag series: from the fitter's parameters (sizes p0, p1 (, p2) and the fractions as
// squares: p2^2, or p3^2 and p4^2, the last population holding what the others leave) and the
// one-population size `one`. A population is plausible when its fraction lies within 5-95 %
// and its size is at most 5 x fitMaxY. All plausible: shown ordered by decreasing size, Alpha
// the fraction on r1, Alpha2 that on r2 (three populations; 0 for two). Exactly one of three
// implausible: the other two are shown as two populations, their fractions renormalised to
// sum to 1 (Alpha2 = 1 - Alpha, r3 = 0). Otherwise one population: r1 = one^2, Alpha 1.
LagPopulations PopulationsFromFit(const double* p, double one, bool three, float fitMaxY);

// Fills the five plots (curves in LagPlot order) for the lag series. Each lag of the series
// is computed once, however many steps round to it.
LagSeriesResult ComputeLagSeries(const LagSeriesInput& in, CurveData* const curves[kLagPlotCount]);

// The "Fraction" shown for the series: the mean of the Alpha plot over its valid points at the
// fitted lags (float sum over their number), 0 when there is none. The origin of a series that
// starts at lag 0 (Alpha 1.0 by construction, no fit) is drawn but not averaged.
float MeanLagFraction(const CurveData& alphaPlot);

} // namespace analysis
