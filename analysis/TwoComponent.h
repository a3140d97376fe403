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
    float fitMaxY = 0.0f;         // largest value of the last MSD curve: bound of the sizes
};

enum class LagSeriesResult
{
    NoParticles,    // the particle list is empty: the plots are untouched
    NoSelection,    // nothing selected: the plots are cleared
    TooLong,        // the longest lag does not fit before the current frame: cleared
    Computed,       // one point per lag with pairs (the plots' capacity permitting)
};

// One lag's best fit: the population sizes (squared, um2) and fractions.
struct LagPopulations
{
    double r[3] = {0, 0, 0};
    double alpha = 1.0, alpha2 = 0.0;
};

// Fits the distribution points (x, y) of one lag: five attempts, each the one-population
// model and then the two- (or three-) population model started from it; the attempt of the
// lowest chi-square wins. The populations are ordered by decreasing size and fall back to one
// population when a fraction or a size is implausible (fitMaxY bounds the sizes).
LagPopulations FitLagPopulations(const std::vector<double>& x, const std::vector<double>& y,
                                 bool three, float fitMaxY);

// The populations shown for one lag, from the parameters of the winning fit (sizes p0, p1
// (, p2) and fractions as squares, as the fitter leaves them) and the one-population size
// `one`: ordered by decreasing size, Alpha the fraction on r1, Alpha2 that on r2. Falls back
// to the one population (r1 = one^2, Alpha 1) when any population's fraction (the last one's
// being 1 - the others) or any size is implausible.
LagPopulations PopulationsFromFit(const double* p, double one, bool three, float fitMaxY);

// Fills the five plots (curves in LagPlot order) for the lag series. Each lag of the series
// is computed once, however many steps round to it.
LagSeriesResult ComputeLagSeries(const LagSeriesInput& in, CurveData* const curves[kLagPlotCount]);

// The "Fraction" shown for the series: the mean of the Alpha plot over its valid points at the
// fitted lags (float sum over their number), 0 when there is none. The origin of a series that
// starts at lag 0 (Alpha 1.0 by construction, no fit) is drawn but not averaged.
float MeanLagFraction(const CurveData& alphaPlot);

} // namespace analysis
