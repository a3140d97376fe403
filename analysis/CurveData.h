// The data record of a plot: point arrays, counts, flags and codes. The curve builders and
// the dialogs write these members directly, then call Fit; the plot window (CCurve) derives
// from this record and adds the window, the drawing and the mouse handling. No Qt here.
#pragma once

#include <cstdint>
#include <functional>

namespace analysis {

// What a curve shows (m_nAnalysisType).
enum CurveAnalysisType : int {
    kCurveDistribution = 0, // squared-displacement distribution, P(R2,tlag) dialog
    kCurveMsd = 1,
    kCurveIntensity = 2,
    kCurveIntensityRaw = 222,
    kCurveIntensitySum = 21,
    kCurveIntensitySumRaw = 212,
    kCurveSumVelocity = 2130,
    kCurveSumVelocityRaw = 213,
    kCurveSumW1W2 = 2132,
    kCurveSumW1W2Raw = 2131,
    kCurveIntW1W2 = 4132,
    kCurveIntW1W2Raw = 4131,
    kCurveVelocity = 3,
    kCurveTrajectory = 4,
    kCurveDiffCoeff = 5,
    kCurveLifetime = 6,
    kCurveInstantDiffusion = 10,
    kCurveMotionType = 120,
    kCurveDpat = -70,
    kCurveLagFirst = 200, // the Two Component dialog's lag plots 200 .. 204
    kCurveLagLast = 204,
};

// Variant of the analysis type (m_nSubType); any other value behaves like kSubPlain.
enum CurveSubType : int {
    kSubPlain = 1,
    kSubDirectedOnly = -10,
    kSubConfinedOnly = -20,
    kSubMotionType = -30,
    kSubDpat = -70,
};

class CurveData
{
public:
    // Capacity of every point array: nPoints + 1000.
    explicit CurveData(int nPoints);
    virtual ~CurveData();
    CurveData(const CurveData&) = delete;
    CurveData& operator=(const CurveData&) = delete;

    int GetCapacity() const { return m_nCapacity; }

    // Least-squares fit of the curve with m_nFitModel (CurveFit.cpp). fMaxExtent2: square of
    // the largest extent of the analysed positions (um2); fMaxY: largest value of the last
    // MSD curve, the bound of the population sizes.
    void Fit(float fMaxExtent2, float fMaxY);
    // D of value = 4 D x + E through the points of index 1..3 (FitPoints2to4), or through
    // the origin and those points (FitPoints1to4); the chi-square goes into m_dChi2.
    double FitPoints2to4(const double* pX, const double* pY);
    double FitPoints1to4(const double* pX, const double* pY);
    // Value of the fitted model at x with the current model code and parameters.
    double ModelValueAt(double x) const;

    // Where Fit finds what the owning dialog holds. The Curve dialog sets the first (the
    // position 0..100 of its fit-range slider); the Two Component dialog the second (the
    // model-4 constant of a fraction plot: the mean of its own fitted lags, whose chi-square
    // Fit then computes). Unset: an MSD fit keeps m_fFitFraction, model 4 gives 0.
    std::function<int()> m_fnFitRangePosition;
    std::function<double()> m_fnModel4Constant;

    int m_nPressDataX = 0, m_nReleaseDataX = 0;
    int m_nMarginX = 75, m_nMarginY = 75;
    float* m_pT = nullptr;
    float* m_pX = nullptr;
    float* m_pY = nullptr;
    float* m_pZ = nullptr;
    int32_t* m_pSegmentClass = nullptr;
    int m_nClassCount = 0;
    int m_nSegmentFirst = 0, m_nSegmentLast = 0;
    int m_bKeepFitFraction = 0;
    int m_nSegmentMotion = 0;
    int32_t* m_pFrame = nullptr;
    unsigned char* m_pValid = nullptr;
    unsigned char* m_pDrawn = nullptr;
    unsigned char* m_pMarked = nullptr;
    int m_nPoints = 0;
    int m_nSelected = -1;
    double m_dParam[6] = {0, 0, 0, 0, 0, 0};
    double m_dChi2 = 0.0;
    float m_fXMin = 0.f, m_fXMax = 0.f, m_fYMin = 0.f, m_fYMax = 0.f;
    float m_fZoomXMin = -1e32f, m_fZoomXMax = 1e32f, m_fZoomYMin = -1e32f, m_fZoomYMax = 1e32f;
    int m_nCapacity = 0;
    int32_t* m_pHistogram = nullptr;
    int m_nHistCount = 0;
    int m_nBins = 30;
    float m_fHistMin = 0.f, m_fHistMax = 0.f;
    unsigned char m_bLog = 0;
    unsigned char m_bHistogram = 0;
    unsigned char m_bAllPeaks = 0;
    unsigned char m_bSeparate = 0;
    int m_nExportParticle = -1;
    unsigned char m_bSmooth = 0;
    unsigned char m_bMinToZero = 0;
    unsigned char m_bWindow1 = 0;
    double m_dMean = 0.0, m_dStdDev = 0.0;
    double m_dDirectedPercent = 0.0, m_dConfinedPercent = 0.0;
    double m_dDirectedTime = 0.0, m_dConfinedTime = 0.0;
    unsigned char m_bCursorShown = 0;
    unsigned char m_bFit = 0;
    // The parameters and chi-square are those of a fit of the points the curve holds now:
    // cleared when the curve is rebuilt, set by a fit of at least three points.
    unsigned char m_bFitCurrent = 0;
    // A "Confined" fit whose plateau is reached within half the first lag (L^2 / 12 D below
    // half of it): its points do not determine D, so no D is shown as a measurement (L and
    // the chi-square are). Set by Fit.
    unsigned char m_bFitDUndetermined = 0;
    // A "Confined" fit whose L sits at the fitter's bound (10 x the positions' extent): the
    // walls are not felt within the fit range, so no L is shown as a measurement (D and the
    // chi-square are). Set by Fit.
    unsigned char m_bFitLUndetermined = 0;
    unsigned char m_bD24 = 0;
    unsigned char m_bD14 = 0;
    unsigned char m_bFittedOnly = 0;
    int m_nFitModel = 1;
    int m_nAnalysisType = 1;
    int m_nSubType = 1;
    float m_fFitFraction = 0.1f;
    float m_fStartValue = 1.0f;
    unsigned char m_bDragging = 0;
};

} // namespace analysis
