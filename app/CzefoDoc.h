// The document: one per open stack (or per untitled document of File New). It holds the
// stack's identity and geometry, the frame planes, the display images and colour tables,
// the display and processing switches that the dialogs set, the zoom and selection state of
// the image view, one request byte per tool dialog, the particle store and the PSF window.
// Every field is public: other components write them and then ask for a redraw.
//
// Members of other subsystems are declared in the marked blocks at the end of the class and
// defined in their own modules (stack opening, rendering, colour maps).
#pragma once

#include "stacks/StackReader.h"
#include "imagelib/CpTypes.h"
#include "platform/DocView.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CpImage;
class CDialogWindow;
namespace tracking {
class TrackStore;
class TrackingSession;
}

constexpr int kDialogRequestCount = 7;

// Index of each tool dialog in m_bRequestDialog.
enum DialogRequest
{
    kRequestPlayback = 0,
    kRequestDetect = 1,
    kRequestCurve = 2,
    kRequestSquaredDisplacement = 3,
    kRequestTwoComponent = 4,
    kRequestAlignment = 5,
    kRequestDrift = 6,
};

// The zoom factors' limits: the zoom-in steps stop at 400, the zoom-out step at 1/16.
constexpr float kZoomMax = 400.0f;
constexpr float kZoomMin = 0.0625f;

class CzefoDoc : public Document
{
public:
    CzefoDoc();
    ~CzefoDoc() override;

    bool OnOpenDocument(const std::string& path) override;

    CpImage* GetImage() const { return m_pImage; }
    CpImage* GetImageCopy() const { return m_pImageCopy[0]; }
    CpImage* GetImageCopy3() const { return m_pImageCopy[2]; }
    std::string GetStackPath() const { return m_strStackPath; }

    // Commands.
    void OnZoomOneToOne();
    void OnZoomIn();
    void OnZoomOut();
    void OnZoomTimesTwo();
    void OnZoomToSelection();
    void OnSelectRectangleMode();
    void OnMeasureLineMode();
    void OnColorMap0() { ApplyColorMap(0); }
    void OnColorMap3() { ApplyColorMap(3); }
    void OnColorMap2() { ApplyColorMap(2); }
    void OnRequestDialog(int commandId);
    void OnHelpManual();
    // Path of the user's manual in the program folder.
    static std::string ManualPath();

    // ---- fields, with their defaults ----
    CpImage* m_pImage = nullptr;            // display image of the current frame (24 bits)
    CpImage* m_pImageCopy[3] = {};          // copies of the display image; [2] also shows the background
    CpImage* m_pTiffStack = nullptr;        // image of an open TIFF stack (its reader's)
    std::string m_strStackPath;             // the stack as finally opened
    char m_szStackName[260] = {};           // file-name part of the stack path
    int m_bSideBySide = 0;                  // two channels side by side
    int m_nFrameCount = 0;                  // at most 1024
    int m_nHalfFrameCount = 0;              // m_nFrameCount / 2
    int m_nColorMap = 2;                    // 0, 2 or 3
    int m_nLevel[4] = {256, 256, 512, 0};   // colour-scale levels, 0..512
    float m_fZoom[2] = {1.0f, 1.0f};        // x, y
    float m_fPrevZoom[2] = {1.0f, 1.0f};
    int m_bLevelSelected[4] = {};
    int m_nCentreX = 0, m_nCentreY = 0;     // zoomed pixels
    int m_nFilterMin = 0, m_nFilterMax = 0;
    int m_nRegionMin = 0, m_nRegionMax = 0;
    int m_nSavedDisplayMin = 0, m_nSavedDisplayMax = 0;
    int m_nDisplayMin = 0, m_nDisplayMax = 0;
    int m_nRightMin = 0, m_nRightMax = 0;
    int m_nFixedMin = 0, m_nFixedMax = 0;
    int m_nCopyMin = 0, m_nCopyMax = 0;
    int m_nLeftMin = 0, m_nLeftMax = 0;
    uint8_t m_bInverseColor = 0;
    uint8_t m_bRedrawZoom = 0;              // the view applies the zoom at its next update
    uint8_t m_bRequestDialog[kDialogRequestCount] = {};   // see DialogRequest
    int m_nBytesPerSample = 2;              // 2 or 4
    int m_bDropped = 0;                     // true only during the update after a drop
    char m_szDroppedPath[1024] = {};
    float* m_pWarpWork = nullptr;           // planes of width x height, row-major
    float* m_pWorkFrame = nullptr;
    float* m_pAlignedFrame = nullptr;
    float* m_pFrameCopy = nullptr;
    float* m_pAltFrame = nullptr;
    float* m_pRawFrame = nullptr;
    float* m_pSecondCopy = nullptr;
    float* m_pBackground = nullptr;
    double* m_pStackSum = nullptr;
    double* m_pStackFrame = nullptr;
    double* m_pStackWork = nullptr;
    double* m_pSurfaceWork = nullptr;
    RGBQUAD* m_pLut = nullptr;              // 256 entries each
    RGBQUAD* m_pLutWork = nullptr;
    RGBQUAD* m_pLutTwoChannel = nullptr;
    RGBQUAD* m_pLutTwoChannelWork = nullptr;
    int m_nFileKind = -1;                   // -1 none, 0 converting, 1 SPE, 3 ifi, 4 bin, 123 TIFF, 1111 FITS
    int m_bInvert = 0;
    int m_bViewBackground = 0;
    int m_bPeakZoneSearch = 1;
    int m_bOpenPlayback = 0;                // true only during the loader's first update
    int m_nChannelMode = 0;                 // 2: both halves in two colours
    uint8_t m_bMergeColors = 0;
    uint8_t m_bMultiColor = 0;
    uint8_t m_bRedBlue = 0;
    uint8_t m_bFixLeft = 0;
    uint8_t m_bFixRight = 0;
    int m_bAdaptBrightness = 0;
    int m_bRemoveBackground = 1;
    int m_bGaussFilter = 1;
    int m_bAlex = 0;
    int m_bAlexOrder12 = 1;
    int m_bAdaptContrast = 0;
    int m_bAutoDelete = 0;
    int m_bSaveAvi = 0;
    int m_bStackFrames = 0;
    int m_bFixStackBackground = 0;
    int m_nStackCount = 1;
    int m_bResetStack = 1;
    int m_bBackgroundLoaded = 0;
    uint8_t m_bShowPsf = 0;
    uint8_t m_bShowLabels = 1;
    uint8_t m_bShowTrajectories = 1;
    int m_nPsfView = 0;                     // 0 fit-window surface, 1 trajectory points
    uint8_t m_bTwoChannels = 0;
    uint8_t m_bAlignOn = 0;
    float m_fContrast = 0.0f;
    float m_fBrightness = 1.0f;
    uint8_t m_bShowGrid = 0;
    uint8_t m_bSuperposed = 0;
    int m_nCurrentFrame = -1;               // -1 until a stack is loaded
    int m_nRawMax = 0, m_nRawMin = 0;
    CDialogWindow* m_pDialogWindow = nullptr;   // the PSF window
    tracking::TrackStore* m_pTrackStore = nullptr;    // the particle store (the tracking session's)
    // The tracking session of this stack: store, planes, parameters and loop state, and the
    // lock the playback worker holds for each frame. Its image view binds itself to it.
    std::unique_ptr<tracking::TrackingSession> m_pSession;
    RECT m_rcSelection = {0, 0, 0, 0};
    uint8_t m_bSelectionMade = 0;
    int m_bFirstLayout = 0;                 // the loader's second update: first layout
    int m_bRectangleMode = 1;               // mouse mode: rectangle selection
    int m_bMeasureMode = 0;                 // mouse mode: line measuring

    // ==== Stack opening and loading (defined with the stack readers) ====
    // Reads the stack's geometry, frame 0 and its display image, then notifies the views
    // twice; false when the file cannot be opened or read safely.
    bool LoadStack(const std::string& path);
    // "Open two channels": the merged SPE stack's path, or the path unchanged.
    std::string MergeChannelsSpe(const std::string& path);
    std::string ConvertTiffToSpe(const std::string& path);
    std::string ConvertSingleTiffToSpe(const std::string& path);
    static std::string FindExtension(const std::string& path);
    static std::string FindFileName(const std::string& path);
    static std::string RemoveExtension(const std::string& path);
    static int FindType(const std::string& ext);
    static void SwapBytes16(uint16_t* sample);
    std::unique_ptr<stacks::StackFrameReader> m_pStackReader; // the open stack's frames

    // ==== Rendering (defined with the display code) ====
    // The frame through the colour table into the display images.
    void RenderFrame();
    // The display and two-channel tables of colour map `map` at the current levels;
    // returns the display table m_pLut.
    RGBQUAD* BuildPalette(int map);
    // Brightness/contrast transfer of one grey value (not clamped).
    int ContrastTransfer(int value, float contrast, float brightness);
    // Held while the display images or the colour tables are written or painted (the
    // playback worker renders frames while the window paints).
    std::mutex m_displayLock;

    // ==== Saving before closing (CzefoDocModified.cpp) ====
    // True when the particle store or the image view's tracking settings differ from the
    // state the project was last saved with or read from (before that: the opened stack's).
    bool IsModified() override;
    // Before the document closes: when it is modified, asks whether to save the project
    // first. Yes saves through the project's save dialog (false, so the document stays
    // open, when that is cancelled or fails), No discards, Cancel keeps it open.
    bool SaveModified() override;
    // The current state becomes the saved one.
    void MarkSaved();
    // Closing: a playback worker of this document's views ends first, as "Stop" ends it,
    // before any question is asked and before any window or document goes away; the
    // status bar keeps no position text of the closed stack.
    void StopPlayback();
    void OnCloseDocument() override;

    // ==== PSF window (defined with the PSF window) ====
    // Makes m_pDialogWindow and its window ("Couldn't create DialogWindow!" on failure).
    void CreatePsfWindow();
    void DestroyPsfWindow();

private:
    uint64_t CurrentStateFingerprint();
    uint64_t m_nSavedState = 0;
    bool m_bSavedStateTaken = false;
    void AllocateStackPlanes(int width, int height);
    void ZoomStep(float factor, bool divide);
    void ApplyColorMap(int map);
    void ReleasePlanes();
};
