// The image view: the right-hand pane of a document's child frame. It shows the frame,
// takes the mouse, opens the tool dialogs, and is the shared workspace of one open stack
// (tracking parameters, region, work buffers, dialog pointers) that the dialogs and the
// frame loop read and write directly.
//
// Members of other subsystems are declared in the marked blocks and defined in their own
// modules; a block per subsystem keeps merges apart.
#pragma once

#include "tracking/Alignment.h"
#include "app/Overlays.h"
#include "app/ViewGeometry.h"
#include "imagelib/CpTypes.h"
#include "platform/DocView.h"
#include "tracking/FrameLoop.h"
#include "tracking/TrackingParameters.h"

#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CpImage;
class QPrinter;
namespace tracking { class TrackingSession; }

class CzefoView3;
// Fills the view's hooks that follow its document (channel-2 mapping, warp).
void InstallDocumentHooks(CzefoView3& view);
class CzefoDoc;
// Points the frame loop's planes (working, raw, aligned, second-excitation, stack sum, last
// stack frame, range) at the document's own.
void PullDocumentPlanes(const CzefoDoc& doc, tracking::FrameLoopDocument& d);

// The zoom rectangle of a drag from (x0, y0) to (x1, y1): ordered, then made a square
// around its centre with the shorter side.
RECT SquareSelection(int x0, int y0, int x1, int y1);

// Capacities of the view's region arrays and work buffers.
constexpr int kRegionVertexCapacity = 100000;
constexpr int kRegionPixelCapacity = 1000000;
constexpr int kKernelCapacity = 10000;
constexpr int kFitParamCount = 20;
constexpr int kFitWindowCapacity = 250000;
constexpr int kLoopWorkCapacity = 40000;

namespace analysis { class CurveData; }
class CzefoDoc;
class DialPlay2;
class CDialSelect;
class CDialVelocity;
class CDialPi;
class CDialPr;
class CDialAlign;
class CDialEdit;
class CDialEdit3;
struct ProjectData;

// The tracking parameters are members of the view, addressed by name.
class CzefoView3 : public View, public tracking::TrackingParameters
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
    // Tool dialogs: created on first use, afterwards only shown again.
    void OpenPlaybackDialog();
    void OpenDetectDialog();
    void OpenCurveDialog();
    void OpenSquaredDisplacementDialog();
    void OpenTwoComponentDialog();
    void OpenAlignmentDialog();
    void OnAlignment();
    void OnDriftCorrection();
    void ShowCurveDialog();
    // Invalidates the whole window and paints it at once.
    void RefreshView();
    // Writes "%d %%" into the third pane of the status bar.
    long OnShowProgress(unsigned long percent, long);
    // PSF window buttons: 0 the fit-window surface, 1 the trajectory points.
    void OnPsfView(int mode);
    // After each processed frame: the selected particle's fit window (surface display) or
    // the trajectory points (point display) to the PSF window.
    void CollectTrackPoints(int trajectory, int frame, int side, int minimum, int maximum, float angle);

    // Window point to image pixel (with the channel-2 mapping), without it, with the
    // half-width mapping; window point to float image position; and back. The document
    // and image are only checked for existence.
    void ClientToImage(CzefoDoc* doc, CpImage* image, int* x, int* y) const;
    void ClientToImagePlain(CzefoDoc* doc, CpImage* image, int* x, int* y) const;
    void ClientToImageHalfWidth(CzefoDoc* doc, CpImage* image, int* x, int* y) const;
    void ClientToImageFloat(CzefoDoc* doc, CpImage* image, float* x, float* y) const;
    void ImageToClient(CzefoDoc* doc, CpImage* image, float* x, float* y) const;
    // Copies a rectangle (image pixels) of the display image into dest (null: crops it).
    bool CopySubImage(int* left, int* top, int* right, int* bottom, CpImage* dest);
    // The region polygon as a closed white outline, in window coordinates (screen only).
    void DrawRegionOutline(DeviceContext& dc);
    void BuildGaussianKernel(int n);

    // The current frame into the display images, with the region range, the
    // frozen copy for fixed halves and the pending exports.
    void RenderFrameImage();
    // Freezes a copy of the working frame and measures its positive range.
    void ComputeDisplayRange();
    // Contrast from the region's samples, and back to the saved range.
    void AdaptContrastToRegion();
    void ResetContrast();

    // Printing (one page): the page shows what the window shows, at its physical size.
    bool OnPreparePrinting();
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    // Prints the page on `printer` without any dialog (direct print, tests).
    bool PrintPage(QPrinter& printer);

    std::string m_strReport;             // motion/diffusion report text
    std::string m_strDriftReport;        // drift report text
    uint8_t m_bDefineRegion = 0;         // region drawing armed
    uint8_t m_bRegionDefined = 0;        // a region exists
    int32_t m_bButtonDown = 0;
    POINT m_ptRightClick = {0, 0};       // window coordinates of the last right press
    POINT m_ptLeftClick = {0, 0};        // window coordinates of the last left press
    std::vector<POINT> m_ptRegion;       // region polygon, image pixels (kRegionVertexCapacity)
    std::vector<POINT> m_ptRegionMapped; // the same through the channel-2 mirror mapping
    std::vector<POINT> m_ptRegionPixels; // pixels inside the polygon, x-major (kRegionPixelCapacity)
    int32_t m_nRegionPoints = 0;         // at most 99,998
    int32_t m_nRegionPixels = 0;         // at most 999,998
    int32_t m_nKernelSize = 0;           // side 2n + 1 of the Gaussian weight table
    int32_t m_nKernelHalf = 0;
    float m_fKernelSum = 0;
    float* m_pKernel = nullptr;          // kKernelCapacity floats
    int32_t m_nDetectFrame = 0;
    float m_fDetectMin = 0;
    int32_t m_nMovePoint = 0;
    int32_t m_bMoveConnection = 0;
    float m_fMouseX = 0, m_fMouseY = 0;
    float m_fPrevX = 0, m_fPrevY = 0;
    float m_fNextX = 0, m_fNextY = 0;
    int32_t m_bDriftPending = 0;
    double* m_pFitParams = nullptr;      // 20 doubles
    double* m_pFitWindow = nullptr;      // 250,000 doubles each
    double* m_pFitWindow2 = nullptr;
    double* m_pModelWork = nullptr;
    double* m_pPointWork = nullptr;
    double* m_pLoopWork = nullptr;       // 40,000 doubles
    float m_fTlag = 1.0f;
    int32_t m_nPlaybackFrames = 0;
    float m_fCurveResult1 = 0, m_fCurveResult2 = 0;
    int32_t m_bCurveSwitch1 = 0, m_bCurveSwitch2 = 0;
    float m_fCurveValue = 0;
    int32_t m_nBackgroundMin = 0, m_nBackgroundMax = 0;
    float m_fGridLeft[4][5000] = {};     // grid segments: start x, start y, end x, end y
    float m_fGridRight[4][5000] = {};
    int32_t m_nGridRightCount = 0;
    int32_t m_nGridLeftCount = 0;
    uint8_t m_bViewPeaks = 0;
    uint8_t m_bTransformLoaded = 0;
    int32_t m_bSaveBmpRequest = 0;
    char m_szBmpPath[255] = {};
    int32_t m_nSaveSpeRequest = 0;       // 1 one SPE file, 2 separate channel files
    char m_szSpePath[255] = {};
    int32_t m_bCurveExport = 0;
    char m_szCurvePath[256] = "temp";
    int32_t m_nCurveFirst = 0, m_nCurveLast = 0;
    uint8_t m_bCurveWhole = 1;

    void OnDrawImage(DeviceContext& dc, CzefoDoc* doc);
    // Fills the painted area outside the image rectangle (scroll coordinates; empty: no image).
    void FillOutsideImage(DeviceContext& dc, const DcRect& image);
    void PrintDraw(DeviceContext& dc, CzefoDoc* doc);
    void FirstLayout(CzefoDoc* doc);
    void ApplyZoom(CzefoDoc* doc);
    ViewMapping Mapping(CzefoDoc* doc) const;
    tracking::ChannelState Channels(CzefoDoc* doc) const;

    bool m_bPrinting = false;            // OnDraw is drawing a printed page
    int m_nPrintDpiX = 0, m_nPrintDpiY = 0;

    // ==== Tracking parameters and frame loop (tracking modules) ====
    // The TrackingParameters fields (m_fPixelSize, m_fParticleSize, m_nDeathFrames, ...)
    // come from the base class. Defined in app/trackingwindows/ViewTracking.cpp and
    // ViewDetection.cpp. The members below hand the work to the document's tracking session;
    // the fields are the view's settings that the session reads when it runs.
    int m_nSelectedTrack = 0;          // index of the selected trajectory in ParticleList
    float m_fClipThreshold = 1e32f;    // "Fix threshold"; 1e32: none
    int m_bStatic = 0;                 // "Static": set around one frame-loop call
    uint8_t m_bForcePosition = 0;      // "Add Connection ( with fit )": forced fit position
    int m_nForceX = 0, m_nForceY = 0;
    float m_fSearchRadius = 0.0f;      // search radius in pixels, written by the frame loop
    int m_bAviRecording = 0;           // an AVI movie is being written by the frame loop
    int m_bMorePeaks = 0;              // "More Peaks"
    // User-interface effects of the frame loop; the dialogs and windows that own them fill
    // these (Playback dialog: worker, delay, frame number, play button, particle count; PSF
    // window; curve dialogs; AVI writer; display). Empty ones do nothing. The document's
    // session reads this table: it is installed there once.
    tracking::FrameLoopHooks m_frameLoopHooks;
    // The region's pixel list for detection (filled by the region tools).
    std::function<tracking::DetectionRegion()> m_regionPixelSource;
    // The document's tracking session, bound to this view on first use (null without a
    // document).
    tracking::TrackingSession* Session();
    // Holds the session's data against the playback worker (empty without a document):
    // user-interface changes of the tracking data take it.
    std::unique_lock<std::recursive_mutex> LockTracking();
    // The same, for a paint or a curve that only reads the tracking data: a stack playing
    // meanwhile keeps what its frame loop holds of the store.
    std::unique_lock<std::recursive_mutex> LockTrackingForReading();
    // User-interface actions waiting for the tracking lock (a paint of the view, "Stop"):
    // the playback worker lets them in between two frames.
    std::atomic<int> m_nLockWaiters{0};
    // The trajectories' lines as last painted (the window thread's own).
    OverlayLineCache m_overlayLines;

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

    // ==== Mouse, context menu, region tools, editing commands, overlays (editing modules) ====
    // Mouse handlers and the context menu: app/CzefoView3Mouse.cpp.
    void OnMouseMove(unsigned flags, DcPoint p);
    void OnLButtonDown(unsigned flags, DcPoint p);
    void OnLButtonUp(unsigned flags, DcPoint p);
    void OnRButtonDown(unsigned flags, DcPoint p);
    // screen: the menu's point on the screen; (-1, -1) from the keyboard.
    void OnContextMenu(QWidget* window, DcPoint screen);
    // Files dropped on the view itself (it does not ask for drops): the first path is shown.
    void OnDropFiles(const std::vector<std::string>& paths);
    std::string m_strMouseStatus;        // the last text written to the status bar by a move
    // The view goes with its document: the status bar's message pane shows the idle prompt
    // again when it still shows this view's position text.
    void ClearMouseStatus();
    // Rubber lines, shared by all views (x = 0: none): the end of the measuring line
    // and the mouse position of the "Move connection" lines.
    static DcPoint s_ptMeasureEnd;
    static DcPoint s_ptMoveRubber;
    // The zoom rectangle being dragged (window points).
    bool m_bTrackingSelection = false;
    DcPoint m_ptSelectionStart, m_ptSelectionEnd;

    // Region tools: app/trackingwindows/RegionTools.cpp.
    bool PointInPolygon(const POINT* vertices, int count, int x, int y) const;
    void SetRegionPolygon(const POINT* vertices, int count, int unused);
    void ShiftRegionPolygon();
    // Asks for the outline at the next paint; DrawRegionPolygon(dc) paints it.
    void DrawRegionPolygon();
    void DrawRegionPolygon(DeviceContext& dc);
    static void PlotRegionPixel(int x, int y, DeviceContext* dc);
    void DeleteParticles(int mode);
    double ComputeRegionSurface(double& area);
    double SurfaceElement(int x, int y);
    // Gives the Detect dialog its region tools.
    void ConnectRegionTools(CDialSelect* dialog);

    // Context-menu commands (menu 139): app/trackingwindows/EditingCommands.cpp.
    void OnAddParticle();
    void OnRemoveSelectedParticle();
    void OnRemoveAllParticles();
    void OnSelectParticle();
    void OnGoToEndTrace();
    void OnGoToCorrespondingFrame();
    void OnDeleteConnection();
    void OnStatic();
    void OnAddConnectionWithoutFit();
    void OnAddConnectionWithFit();
    void OnMoveConnection();
    void OnFixEndTrace();
    void OnSelectDriftParticle();
    void OnDeselectDriftParticle();
    void OnSelectAllDriftParticles();
    void OnDeselectAllDriftParticles();
    int FindNearestPoint(float x, float y);
    void CopyPointRecord(int trajectory, int sourceFrame, int targetFrame);
    // Registers the commands of menu 139 (the open analyses follow a hand edit through
    // m_frameLoopHooks.refreshCurves).
    void ConnectEditingCommands();

    // Trajectory overlays: app/CzefoView3Overlays.cpp. rect: the printed part (image pixels).
    void DrawOverlays(int currentFrame, DeviceContext& dc, RECT rect);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

public:

    // ==== Two-channel alignment and drift correction (alignment modules) ====
    // Defined in app/trackingwindows/AlignmentView.cpp and DriftView.cpp.
    // Maps (x, y) through the two-channel transform relative to (ox, oy) and returns the
    // displacement; the last argument is not read.
    void ApplyAlignmentTransform(float* dx, float* dy, float* x, float* y, int ox, int oy, int unused);
    void MapChannel2PointHalfWidth(float* x, float* y);
    void MapChannel2Point(float* x, float* y);
    void MapChannel2PointMirrored(float* x, float* y);
    // Fills the aligned planes from the current frame (right half through the transform).
    void WarpChannel2Image();
    // Pairs the particles of the two halves and fits the transform on them.
    void PairChannelParticles(int nx, int ny, int unused1, int unused2, int unused3);
    // Particle positions are never moved by the alignment: does nothing.
    void AlignParticlePositions(int mode);
    // 0 computes the drift, 1 reports again and applies the computed drift once.
    void ComputeDriftCorrection(int mode);
    void SaveDriftTable(const char* path);

    // ==== Project file, frame export and background (project modules) ====
    // Defined in app/ProjectFile.cpp and app/FrameExportView.cpp.
    void RegisterFileCommands();
    // True when the project was written; false when the dialog was cancelled or the file
    // could not be written.
    bool OnSaveProjectAs();
    void OnOpenProject();
    // Saves the working state of this stack; opens the Playback dialog and makes the
    // Alignment dialog (hidden) on the way. True when the file was written.
    bool WriteProjectFile(const std::string& path);
    // Reads a project into this view and its document. `check`: open the Playback dialog
    // first and compare the stored stack name with the open stack's. True when the file was
    // a project and has been applied; otherwise one message was shown and nothing changed.
    bool ReadProjectFile(const std::string& path, int check);
    void ApplyProject(const ProjectData& project);
    void OnOpenBackgroundImage();
    void OnSaveFrameSpe();
    void OnSaveFrameSpeChannels();
    void OnSaveFrameBmp();
    void LoadBackgroundImage(const std::string& path);
    void SaveFrameSpe(const std::string& path);
    void SaveFrameSpeChannels(const std::string& path);
    void SaveFrameBmp(const std::string& path);
    // Carries out the pending BMP and SPE exports (called once a frame is rendered).
    void CarryOutPendingExports();

    // ==== Curves and reports (analysis modules) ====
    // Defined in app/analysiswindows/ViewAnalysis.cpp over the plain units of analysis/.
    // The Curve dialog's plot record (its CCurve), null while there is no Curve dialog: the
    // dialog sets it when it makes its curve, and the draw hook that draws it.
    analysis::CurveData* m_pCurveDlgCurve = nullptr;
    std::function<void()> m_fnDrawCurveDlg;
    // Run after every recompute with drawing: the dialog shows the fit of the curve it holds.
    std::function<void()> m_fnCurveDlgComputed;
    bool m_bCurveFullReported = false;   // the user was told that the curve is full
    // The Curve dialog's velocity filter (its frame range: m_nCurveFirst, m_nCurveLast,
    // m_bCurveWhole above).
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

    // The P(R2,tlag) and Two Component dialogs' plots, and the motion report of the Compute
    // Diffusion Coeff. dialog (app/analysiswindows/SquaredDisplacementView.cpp,
    // TwoComponentView.cpp, MotionReportView.cpp).
    void ComputeSquaredDisplacementCdf();
    void ComputeSquaredDisplacementDistribution();
    void ShowDiffusionDialog();
    void SaveDiffusionReport(const std::string& path);
    void ComputeDiffusionReport(int all, int diffusion);
    void ClassifyMotionReport(int t, int diffusion);
};
