/*
 * Sets up and tears down the image view, the workspace that one open stack shares with its tool
 * dialogs and the frame loop. The constructor allocates the work buffers, loads the network
 * weights into global networks, and ties menu commands and frame-loop hooks to members of the
 * view. From then on a processed frame comes back through those hooks to be rendered, repainted
 * and handed to the PSF window, partly on the playback worker's thread. The destructor therefore
 * runs in a fixed order: the dialogs, then the session's binding, then the buffers.
 */
#include "app/CzefoView3.h"

#include "app/analysiswindows/CDialEdit.h"
#include "app/analysiswindows/CDialPi.h"
#include "app/analysiswindows/CDialPr.h"
#include "app/analysiswindows/CDialVelocity.h"
#include "analysis/NeuralNet.h"
#include "analysis/Simulator.h"
#include "app/CzefoDoc.h"
#include "app/StartupObjects.h"
#include "res/ResourceIds.h"
#include "app/trackingwindows/CDialAlign.h"
#include "app/trackingwindows/CDialEdit3.h"
#include "app/trackingwindows/CDialSelect.h"
#include "app/trackingwindows/CDialogWindow.h"
#include "app/trackingwindows/DialPlay2.h"
#include "tracking/TrackingSession.h"
#include "tracking/Transform.h"

#include "platform/Frames.h"

#include <QLabel>
#include <QThread>

#include <algorithm>
#include <cstdio>

// The region vectors get their full size here, so their size() says nothing about the region;
// m_nRegionPoints and m_nRegionPixels tell how many entries are in use.
CzefoView3::CzefoView3()
    : m_ptRegion(kRegionVertexCapacity),
      m_ptRegionMapped(kRegionVertexCapacity),
      m_ptRegionPixels(kRegionPixelCapacity)
{
    SetScrollSizes(0, 0);
    analysis::MotionStatsAveraging = 0;
    // The trailing () zeroes each buffer. The view owns them as plain arrays, so a buffer added
    // here also needs its delete[] in the destructor.
    m_pFitParams = new double[kFitParamCount]();
    m_pFitWindow = new double[kFitWindowCapacity]();
    m_pFitWindow2 = new double[kFitWindowCapacity]();
    m_pLoopWork = new double[kLoopWorkCapacity]();
    m_pModelWork = new double[kFitWindowCapacity]();
    m_pPointWork = new double[kFitWindowCapacity]();
    m_pKernel = new float[kKernelCapacity]();
    // The two-channel transform is global: a new stack starts without one.
    std::fill(tracking::TransformParams, tracking::TransformParams + 20, 0.0);
    LoadNetworkWeights();

    OnCommand(CMD_PLAYBACK_DIALOG, [this] { OpenPlaybackDialog(); });
    OnCommand(CMD_DETECT_DIALOG, [this] { OpenDetectDialog(); });
    OnCommand(CMD_CURVE_DIALOG, [this] { OpenCurveDialog(); });
    OnCommand(CMD_SQUARED_DISP_DIALOG, [this] { OpenSquaredDisplacementDialog(); });
    OnCommand(CMD_TWO_COMPONENT_DIALOG, [this] { OpenTwoComponentDialog(); });
    OnCommand(CMD_ALIGNMENT_DIALOG, [this] { OnAlignment(); });
    OnCommand(CMD_DRIFT_DIALOG, [this] { OnDriftCorrection(); });
    OnCommand(CMD_FILE_PRINT, [this] { OnFilePrint(); });
    OnCommand(CMD_FILE_PRINT_DIRECT, [this] { OnFilePrintDirect(); });
    OnCommand(CMD_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
    RegisterFileCommands();
    // The frame loop renders each frame into the display images (also on the playback
    // worker) and asks for a repaint, which the window takes on its own thread.
    m_frameLoopHooks.renderFrame = [this] { RenderFrameImage(); };
    m_frameLoopHooks.repaint = [this] {
        // On the window's thread the repaint happens at once. From the worker it is queued, so the
        // worker does not wait for the paint; with the view as context object, Qt drops a queued
        // call whose view has been destroyed.
        if (QThread::currentThread() == thread())
            RefreshView();
        else
            QMetaObject::invokeMethod(this, [this] { RefreshView(); }, Qt::QueuedConnection);
    };

    ConnectEditingCommands();
    viewport()->setMouseTracking(true);

    InstallDocumentHooks(*this);
    m_frameLoopHooks.collectTrackPoints = [this](int t, int f, int side, int lo, int hi, float angle) {
        CollectTrackPoints(t, f, side, lo, hi, angle);
    };
    OnCommand(CMD_PSF_SURFACE, [this] { OnPsfView(0); });
    OnCommand(CMD_PSF_TRACK_POINTS, [this] { OnPsfView(1); });
    // A toolbar button whose command does nothing.
    OnCommand(CMD_TOOL_3280, [] {});
}

void CzefoView3::OnPsfView(int mode)
{
    CzefoDoc* doc = GetDocument();
    if (!doc)
        return;
    // The document has no PSF window when it was made without a running application; the mode is
    // still stored and the frame still processed.
    if (doc->m_pDialogWindow)
        doc->m_pDialogWindow->ShowRestored();
    // Set before ProcessFrames, so that the pass below already runs with the new mode.
    doc->m_nPsfView = mode;
    // The current frame again, shown and not tracked: refreshes the PSF window.
    ProcessFrames(-1, 0, 1, 0, -2);
}

long CzefoView3::OnShowProgress(unsigned long percent, long)
{
    // A view outside a child frame, or a frame without a main window or pane, simply shows no
    // progress.
    ChildFrame* frame = GetParentFrame();
    MainFrame* main = frame ? frame->GetMainFrame() : nullptr;
    if (QLabel* pane = main ? main->StatusPane(2) : nullptr) {
        char text[32];
        // "%%" prints one percent sign: 42 gives "42 %".
        std::snprintf(text, sizeof text, "%d %%", int(percent));
        pane->setText(QString::fromUtf8(text));
        pane->update();
    }
    return 0;
}

CzefoView3::~CzefoView3()
{
    // The playback worker uses the view's buffers: the Playback dialog ends it first.
    delete m_pPlaybackDlg;
    // Cleared at once, so code that tests the pointer while the remaining dialogs are destroyed
    // finds null and not a dead dialog. Dialogs that were never opened are null already, and
    // deleting null does nothing.
    m_pPlaybackDlg = nullptr;
    delete m_pDetectDlg;
    m_pDetectDlg = nullptr;
    // The report and distribution dialogs use the Curve dialog's plot: they go first.
    delete m_pDiffusionDlg;
    m_pDiffusionDlg = nullptr;
    delete m_pTwoComponentDlg;
    m_pTwoComponentDlg = nullptr;
    delete m_pSquaredDisplacementDlg;
    m_pSquaredDisplacementDlg = nullptr;
    delete m_pAlignmentDlg;
    m_pAlignmentDlg = nullptr;
    delete m_pDriftDlg;
    m_pDriftDlg = nullptr;
    delete m_pCurveDlg;
    m_pCurveDlg = nullptr;
    // The document's session forgets this view's hooks and fields.
    if (CzefoDoc* doc = GetDocument(); doc && doc->m_pSession && doc->m_pSession->BoundTo(this))
        doc->m_pSession->Unbind();
    // Freed only now, when the playback dialog is gone and the session no longer refers to this
    // view.
    for (double* buffer : {m_pFitParams, m_pFitWindow, m_pFitWindow2, m_pLoopWork, m_pModelWork, m_pPointWork})
        delete[] buffer;
    delete[] m_pKernel;
}

// The cast is not checked at run time: this view may only be attached to a CzefoDoc. Null stays
// null, which callers test for.
CzefoDoc* CzefoView3::GetDocument() const { return static_cast<CzefoDoc*>(View::GetDocument()); }

// Static, as the networks are global: each new view loads the same files into the same objects
// again. A network that does not exist is skipped.
void CzefoView3::LoadNetworkWeights()
{
    const std::string dir = g_szAppDir;
    if (analysis::g_pNet10ms)
        analysis::g_pNet10ms->LoadWeights(3, (dir + "/BPNN10ms.txt").c_str());
    if (analysis::g_pNet100ms)
        analysis::g_pNet100ms->LoadWeights(3, (dir + "/BPNN100ms.txt").c_str());
    if (analysis::g_pNet33ms)
        analysis::g_pNet33ms->LoadWeights(3, (dir + "/BPNN33ms.txt").c_str());
}
