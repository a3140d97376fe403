// The image view: the right-hand pane of a document's child frame. It shows the frame,
// takes the mouse, opens the tool dialogs, and is the shared workspace of one open stack
// (tracking parameters, region, work buffers, dialog pointers) that the dialogs and the
// frame loop read and write directly.
//
// Members of other subsystems are declared in the marked blocks and defined in their own
// modules; a block per subsystem keeps merges apart.
#pragma once

#include "platform/DocView.h"
#include "tracking/FrameLoop.h"
#include "tracking/TrackingParameters.h"

#include <cstdint>
#include <functional>
#include <string>

class CurveData;
class CzefoDoc;
class DialPlay2;
class CDialSelect;
class CDialVelocity;
class CDialPi;
class CDialPr;
class CDialAlign;
class CDialEdit;
class CDialEdit3;

class CzefoView3 : public View, public TrackingParameters
{
    Q_OBJECT
public:
    CzefoView3();
    ~CzefoView3() override;

    CzefoDoc* GetDocument() const;

    void OnDraw(DeviceContext& dc) override;
    void OnUpdate(View* sender, long hint, void* hintObject) override;

    // Reads the three network weight files from the program folder (10, 100, 33 ms).
    static void LoadNetworkWeights();

    // ---- the tool dialogs, created on first use ----
    DialPlay2* m_pPlaybackDlg = nullptr;
    CDialSelect* m_pDetectDlg = nullptr;
    CDialVelocity* m_pCurveDlg = nullptr;
    CDialPi* m_pSquaredDisplacementDlg = nullptr;
    CDialPr* m_pTwoComponentDlg = nullptr;
    CDialAlign* m_pAlignmentDlg = nullptr;
    CDialEdit* m_pDiffusionDlg = nullptr;
    CDialEdit3* m_pDriftDlg = nullptr;

    int m_nNetFrameTime = 100;      // time base (ms) of the motion-classification network
    int m_nMinSegmentSize = 5;      // shortest segment of the motion report, frames

    // ==== View object, drawing, mouse (image view modules) ====

    // ==== Tracking parameters and frame loop (tracking modules) ====
    // The TrackingParameters fields (m_fPixelSize, m_fParticleSize, m_nDeathFrames, ...)
    // come from the base class. Defined in tracking/ViewTracking*.cpp.
    int m_nSelectedTrack = 0;          // index of the selected trajectory in ParticleList
    float m_fClipThreshold = 1e32f;    // "Fix threshold"; 1e32: none
    int m_bStatic = 0;                 // "Static": set around one frame-loop call
    uint8_t m_bForcePosition = 0;      // "Add Connection ( with fit )": forced fit position
    int m_nForceX = 0, m_nForceY = 0;
    float m_fSearchRadius = 0.0f;      // search radius in pixels, written by the frame loop
    int m_bAviRecording = 0;           // an AVI movie is being written by the frame loop
    int m_bMorePeaks = 0;              // "More Peaks"
    float m_fScoreMin = 1e32f, m_fScoreMax = -1e32f; // extremes of the last detection pass
    double m_dDetectFactor = 1.0;      // score range of the last detection that computed it
    float m_fLastFilterFraction = -1.0f; // fraction of the last FilterCandidates
    FitBuffers m_fitBuffers;           // the two fit windows and the parameters of the last fit
    BandPassWork m_filterWork;         // the band-pass filter's work images
    // User-interface effects of the frame loop; the dialogs and windows that own them fill
    // these (Playback dialog: worker, delay, frame number, play button, particle count; PSF
    // window; curve dialogs; AVI writer; display). Empty ones do nothing.
    FrameLoopHooks m_frameLoopHooks;
    // The region's pixel list for detection (filled by the region tools).
    std::function<DetectionRegion()> m_regionPixelSource;
    bool m_bRegionHasVertices = false;
    uint8_t m_bRegionDefinedForDetection = 0;
    // Held by the frame loop for each frame; user-interface changes of the tracking data take it.
    std::recursive_mutex m_trackingLock;

    void ProcessFrames(int first, int last, int show, int trackingMode, int mode);
    void BandPassFilter(int noiseLength, int objectLength, int gaussFilter, bool update);
    void DiscFilter();
    void DetectParticles(int region, float fraction, bool recomputeRange, bool reset);
    int PeakScore(float x, float y);
    void FilterCandidates(float fraction);
    void LiveDetectRefresh(bool region, float fraction, int unused);
    float SuggestThreshold();
    void ExtractFitWindow(int cx, int cy, int w, int m2, int h2, int m1, int h);
    int FitAcceptance(const double* params, int n, int r, int H, int W, int R, int fitOk, int cx,
                      int cy, double chi2, int e0, double maxEccentricity, char* text);
    void MeasureIntensity(int i, int f);
    void RemoveTrajectories(int mode);
    void RemoveLaterTrajectories();
    void UpdateTrajectoryTails();
    void StopAviRecording();
    int RefitLostParticle(int largeWindow, int particleRadius, int particlePixels, int i, int f);
    // The document's and the view's tracking data as the plain units see them.
    FrameLoopState MakeFrameLoopState();
    void TakeBackFrameLoopState(const FrameLoopState& s);

    // ==== Curves and reports (analysis modules) ====
    // Defined in analysis/ViewAnalysis.cpp over the plain units of analysis/.
    // The Curve dialog's plot record (its CCurve), null while there is no Curve dialog: the
    // dialog sets it when it makes its curve, and the draw hook that draws it.
    CurveData* m_pCurveDlgCurve = nullptr;
    std::function<void()> m_fnDrawCurveDlg;
    // The Curve dialog's frame range and velocity filter.
    int m_nCurveFromFrame = 0, m_nCurveToFrame = 0;
    uint8_t m_bCurveAllFrames = 1;
    float m_fVelocityThreshold = 0.0f;  // um2/s
    int m_bVelocityBelow = 0;           // "<"
    int m_bVelocityAtLeast = 0;         // ">="
    // The two arguments of the curve fit, written by the MSD curves.
    float m_fFitMaxY = 0.0f, m_fFitMaxExtent2 = 0.0f;

    void ComputeTrajectoryCurves(int draw);
    void ComputeFrameRanges(int unused);
    void ClassifyMotion(int n, const double* x, const double* y, int unused, int t);
    void LocalDiffusionAlongTrack(int n, const double* x, const double* y);
    void ComputeMSD();
    void ComputeTrajectoryBounds();
    void SimulateTrajectory();
    float NextUniformSim(int32_t* seed);
    double GaussianDeviate(double mean, double sd);
    int Fft(int direction, int m, double* re, double* im);
    double PrincipalAxisRatio(const double* x, const double* y, int n);
    double TrackMsdFit(int n, const double* x, const double* y);
    int SegmentsIntersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4);
    void CrossCorrelate16(const uint16_t* a, const uint16_t* b, int width, int height, int shift);
};
