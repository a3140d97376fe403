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
    Computed,       // one point per lag fitted (the plots' capacity permitting)
};

// The populations shown for one fit: sizes (squared, um2) by decreasing size and fractions.
struct LagPopulations
{
    double r[3] = {0, 0, 0};
    double alpha = 1.0, alpha2 = 0.0;   // the fractions on r1 and on r2 (three populations)
    int count = 1;                      // populations shown: 1, 2 or 3
    bool fitted = false;                // the points were fitted (the fitter takes five or more)
};

// The fits of one set of distribution points from which a window chooses the populations it
// shows: the one-population fit, the two-population fit and, for three populations, the
// three-population fit, each in the fitter's layout (sizes as roots, fractions as the squares
// p2^2, or p3^2 and p4^2, the last population holding what the others leave), each with the
// lowest chi-square of its attempts; 1e32 where the fitter made no fit.
constexpr int kTwoStartsKept = 5;

struct PopulationFits
{
    bool oneFitted = false;     // the fitter took the points for the one-population model
    double one = 0.0;           // one population: its size is one^2
    double chi2One = 1e32;
    double two[5] = {0, 0, 0, 0, 0};
    double chi2Two = 1e32;
    double three[5] = {0, 0, 0, 0, 0};
    double chi2Three = 1e32;
    // Every two-population fit made, from each start: the lowest chi-square need not be a
    // plausible curve where another fit of the points is.
    int twoTried = 0;
    double twoOther[kTwoStartsKept][3] = {};
    double chi2TwoOther[kTwoStartsKept] = {};
};

// Fits n distribution points (values, abscissae) with the population model `code` (101, 102
// or 113): the fitter's one-population model (fitter numbers startA and startB), replaced by
// the least-squares size sought over the sizes where that is better (the fitter's start lies
// far below the sizes of few points, where it cannot move); then, from the fitter's size and
// from four sizes about the best one, the two-population model and, for 113, the
// three-population model from the same starts (a three-population fit with one empty
// population is the two-population fit, which the fitter does not always reach from three).
// Nothing is fitted (oneFitted false) where the fitter takes none of the points (fewer than
// five).
PopulationFits FitPopulations(int code, int n, const double* values, const double* abscissae, double startA,
                              double startB);

// The populations shown for one set of points, in the P(R2,tlag) window as in the lag series:
// of the curves the fits give (each as PopulationsFromFit shows it, the two-population fit
// also where three populations are asked for, the one-population fit always), the one that
// fits the points best, fewer populations where two fit them equally. So the curve shown never
// fits the points worse than a plausible curve with fewer populations that was fitted. A
// three-population fit that fits the points worse than the two-population fit stalled and is
// not offered. *chi2 (when given) receives the chi-square of the curve shown.
LagPopulations ShownPopulations(const PopulationFits& fits, bool three, float fitMaxY, int n, const double* values,
                                const double* abscissae, double* chi2);

// Fits the distribution points (x, y) of one lag (FitPopulations with the lag series' start
// numbers 0) and returns the populations shown (ShownPopulations; fitMaxY bounds the sizes).
LagPopulations FitLagPopulations(const std::vector<double>& x, const std::vector<double>& y,
                                 bool three, float fitMaxY);

// The populations one fit of two or three populations shows, by the rule of every window:
// from the fitter's parameters (sizes p0, p1 (, p2) and the fractions as squares: p2^2, or
// p3^2 and p4^2, the last population holding what the others leave) and the one-population
// size `one`. Two populations of the same size (to a part in a thousand, as the windows show
// sizes) are one, with both fractions. A population is plausible when its fraction lies within
// 5-95 % and its size is at most 5 x fitMaxY. All plausible: shown ordered by decreasing size,
// Alpha the fraction on r1, Alpha2 that on r2 (three populations; 0 for two). Exactly one of
// three implausible: the other two are shown as two populations, their fractions renormalised
// to sum to 1 (Alpha2 = 1 - Alpha, r3 = 0). Otherwise one population: r1 = one^2, Alpha 1.
LagPopulations PopulationsFromFit(const double* p, double one, bool three, float fitMaxY);

// Fills the five plots (curves in LagPlot order) for the lag series. Each lag of the series
// is computed once, however many steps round to it. A lag whose displacements are too few to
// be fitted (fewer than four) gets no point: nothing at that lag is plotted as if fitted.
LagSeriesResult ComputeLagSeries(const LagSeriesInput& in, CurveData* const curves[kLagPlotCount]);

// The "Fraction" shown for the series: the mean of the Alpha plot over its valid points at the
// fitted lags (float sum over their number), 0 when there is none. The origin of a series that
// starts at lag 0 (Alpha 1.0 by construction, no fit) is drawn but not averaged.
float MeanLagFraction(const CurveData& alphaPlot);

} // namespace analysis
