// Levenberg-Marquardt fitter, its models, the polynomial curve fit and the
// quadrilateral surface area. Plain C++: no Qt.
//
// Every call keeps its working state in a context of its own (one per thread,
// reused between calls), so a fit on the user-interface thread and one on the
// playback worker never share storage.
#pragma once

#include <cstdint>
#include <vector>

namespace tracking {

// Capacities of one fit.
constexpr int kFitMaxPoints = 10000;
constexpr int kFitMaxParams = 20;
// Safety cap on the number of Levenberg-Marquardt steps of one fit.
constexpr int kFitMaxSteps = 1000;

// Sentinels of the callers' data.
constexpr double kFitOutsideImage = -1.1234; // fit-window sample outside the frame
constexpr double kFitSkipPoint = -1.111;     // curve ordinate to skip

// The caller's parameter array: 20 doubles, indexed from 0. After a 2-D
// Gaussian fit: offset, amplitude, centre x, |width x|, centre y, |width y|,
// angle, angle.
typedef double FitParams[kFitMaxParams];

// Model codes.
enum FitModelCode : int {
    kFitGauss2D = 0,        // rotated elliptical 2-D Gaussian (frame loop)
    kFitLinear = 1,         // "4Dt + E" (polynomial fit only)
    kFitParabola = 2,       // "4Dt + (v)2(t)2 + E" (polynomial fit only)
    kFitConfined = 3,       // "Confined"
    kFitConstant = 4,       // no fit
    kFitFreeDiffusion = 11, // "4Dt"
    kFitDirected = 21,      // "4Dt + (v)2(t)2"
    kFitAnomalous = 51,     // "Anomalous"
    kFitOneComponent = 101, // "One Component Model"
    kFitTwoComponent = 102, // "Two Component Model"
    kFitThreeComponent = 113, // "Three Component Model"
    kFitTransform = 201     // two-channel transform (Alignment dialog)
};

// Fits the model `code` by Levenberg-Marquardt. Returns 1 after a fit, 0 when
// nothing was fitted: fewer than 5 entries, fewer points than parameters plus
// one (also for a code without a model), more points than the capacity, or a
// fit that does not converge (chi-square of the start not finite; the step cap
// reached by a 2-D Gaussian or transform fit; a curve model keeps there what it
// reached).
// See the notes in Fitter.cpp for the meaning of each argument by code. The
// fitted parameters go to params[0..ma-1] (ma = 7, 2, 1, 2, 2, 1, 3, 5 for codes
// 0, 3, 11, 21, 51, 101, 102, 113; the selected terms for 201) and the
// chi-square to *chi2; codes 3 to 113 use each parameter squared, except the
// exponent params[0] of code 51.
int FitModel(int code, int n, double* params, const double* values, const double* abscissae,
             char* text, int window, double* chi2, double startA, double limitB, int width,
             int height, const int* termFlags);

// The fits of the two-parameter MSD models "Confined" (3), "4Dt + (v)2(t)2" (21) and
// "Anomalous" (51) on three or four entries, which FitModel refuses: the same fit with the
// same arguments, run when at least three points remain (one more than the model's two
// parameters). Returns 0 for any other count or code.
int FitMsdModelFewPoints(int code, int n, double* params, const double* values,
                         const double* abscissae, double* chi2, double startA, double limitB);

// The bound on the first parameter L of "Confined": |L| <= 10 sqrt(limitB), limitB being
// the square of the positions' extent. A fit that ends there has been held by the bound.
double ConfinedBoundL(double limitB);

// Number of Levenberg-Marquardt steps made by the last FitModel call of this
// thread (for benchmarks and diagnostics).
int FitLastStepCount();

// The seed of the uniform generator is minus the current time in seconds
// before every fit. A non-zero override replaces the time (tests); 0 restores it.
void FitSetSeedOverride(int32_t seed);

// Straight line (code 1, 101) or parabola (code 2) by linear least squares
// over the points whose value is not -1.111 (code 101 also leaves out entry 0):
// - 1: value = 4 D x + E; params[0] = D, params[1] = E;
// - 2: value = c x^2 + 4 D x + E; params[0] = c, params[1] = D, params[2] = E;
//   chi2 = sum of squared residuals for 1 and 2;
// - 101: ln(1 - value) = s x + i; params[0] = -1 / s, params[1] = i; chi2 = 0.
// Returns 1 after a fit, 0 when the normal equations are singular (no point,
// too few distinct abscissae) or the result is not finite; params and chi2 are
// then left untouched.
int FitCurve(int code, int n, double* params, const double* values, const double* abscissae,
             char* text, int window, double* chi2);

// Closed-form line fit (code 1 only); nothing in the program calls it.
void FitLineClosedForm(int code, int n, double* params, const double* values,
                       const double* abscissae, char* text, int window, double* chi2);

// 0 when x is 0, otherwise exp(n log x).
double IntPower(double x, int n);
float LogFloat(float x);

// Area of the quadrilateral P1 P2 P3 P4 in space (two triangles by Heron).
double TriangleAreas(double x1, double y1, double z1, double x2, double y2, double z2,
                     double x3, double y3, double z3, double x4, double y4, double z4);

// Maps the point (*x, *y) by the two-channel transform: the terms selected by
// flags (TransformFreeFlags) are packed in a from index 0 (as TransformParams);
// width and height normalise the distortion terms. Shift, rotation about the
// centre, stretch, shear (x, then y from the sheared x), radial distortion.
void ApplyTransformTerms(const double* a, const int* flags, double width, double height,
                         double* x, double* y);

// Uniform generator in (0, 1): minimal standard generator with a 32-entry
// shuffle table. `idum` is the seed and state word; a value <= 0 restarts it.
struct FitRandomState {
    int32_t idum = -1;
    int32_t iy = 0;
    int32_t iv[32] = {};
};
float NextUniformFit(FitRandomState& state);

// The model side of a fit: the code, its sizes and the point tables through
// which codes 0 and 201 find the data of point k (tables indexed from 1).
struct FitModelContext {
    int code = 0;
    int ma = 0;
    double limitB = 0.0;
    int width = 0;
    int height = 0;
    int termFlags[kFitMaxParams] = {};
    std::vector<float> pointX, pointY, movedX, movedY;
};

// Value of the model at x with the parameters a[1..ma] (a indexed from 1).
// Code 0 replaces a zero width by 1e-6 in a itself. A code without a model gives 0.
double ModelValue(const FitModelContext& ctx, double* a, double x);

// Value at x into *y and forward-difference derivatives by a[1..na] into
// dyda[1..na]. For code 0 the angle a[7] is reduced into (-2 pi, 0] in a.
void ModelWithDerivatives(const FitModelContext& ctx, double x, double* a, double* y,
                          double* dyda, int na);

// Abscissa of the point (among the first 100) whose ordinate is nearest to 0.5;
// x and y are indexed from 1 over `count` points.
void FindHalfLevelAbscissa(double* out, const double* x, const double* y, int count);

} // namespace tracking
