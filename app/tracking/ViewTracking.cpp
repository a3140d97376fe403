// The image view's tracking members: each one gathers the document's and the
// view's data into the form the plain units take, calls the unit and writes
// the results back.
#include "tracking/Alignment.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "tracking/Fitter.h"
#include "tracking/Intensity.h"
#include "tracking/TrackLists.h"

namespace {

// Copies the view and the document into a FrameLoopState, runs the frame loop on that copy and
// writes the changed values back. Images and the store travel as pointers, so work on them lands
// directly, while numbers such as the current frame and the display ranges reach the document only
// through TakeBackFrameLoopState. The document's switches are copied once at the start and again
// by the refreshSettings callback, which lets a running loop pick up changes. ProcessFrames holds
// the tracking lock for gathering and writing back, but releases it around the loop.
void PullDocumentSettings(const CzefoDoc& doc, FrameLoopDocument& d)
{
    d.invert = doc.m_bInvert != 0;
    d.alex12 = doc.m_bAlex != 0;
    d.alex21 = doc.m_bAlexOrder12 == 0;
    d.gaussFilter = doc.m_bGaussFilter != 0;
    d.removeBackground = doc.m_bRemoveBackground != 0;
    d.stackFrames = doc.m_bStackFrames != 0;
    d.fixBackground = doc.m_bFixStackBackground != 0;
    d.resetStack = doc.m_bResetStack != 0;
    d.twoChannels = doc.m_bTwoChannels != 0;
    d.alignmentOn = doc.m_bAlignOn != 0;
    d.displayMode = doc.m_nChannelMode;
    d.autoDelete = doc.m_bAutoDelete != 0;
    d.saveAvi = doc.m_bSaveAvi != 0;
    d.psfDisplay = doc.m_nPsfView;
}

} // namespace

FrameLoopState CzefoView3::MakeFrameLoopState()
{
    FrameLoopState s;
    CzefoDoc* doc = GetDocument();
    // The state points back at this view, here and in its callbacks, so it must not outlive the
    // view.
    s.view.params = this;
    s.view.fixThreshold = m_fClipThreshold;
    s.view.aviRecording = m_bAviRecording != 0;
    s.view.fitRadius = m_fSearchRadius;
    s.view.regionOnlyDetection = m_bRegionDefined != 0;
    s.view.regionDefined = m_bRegionDefined != 0;
    s.view.regionHasVertices = m_nRegionPoints != 0;
    if (m_regionPixelSource)
        s.view.region = m_regionPixelSource();
    s.view.step.fit = &FitModel;
    s.view.step.selected = m_nSelectedTrack;
    s.view.step.forcedPosition = m_bForcePosition != 0;
    s.view.step.forcedX = m_nForceX;
    s.view.step.forcedY = m_nForceY;
    s.view.step.staticMode = m_bStatic != 0;
    s.hooks = m_frameLoopHooks;
    s.frameLock = &m_trackingLock;
    // Without a document the state holds the view's part only, which is why callers test the store
    // or frame pointers before using it.
    if (!doc)
        return s;
    FrameLoopDocument& d = s.doc;
    d.frameCount = doc->m_nFrameCount;
    d.currentFrame = doc->m_nCurrentFrame;
    // Borrowed, not owned: the document keeps the reader and has to hold on to it while the state
    // is in use.
    d.reader = doc->m_pStackReader.get();
    d.stackPath = doc->GetStackPath();
    if (CpImage* copy = doc->GetImageCopy()) {
        d.width = int(copy->GetWidth());
        d.height = int(copy->GetHeight());
    }
    d.workingFrame = doc->m_pWorkFrame;
    d.rawFrame = doc->m_pRawFrame;
    d.alignedFrame = doc->m_pAlignedFrame;
    d.secondExcitationFrame = doc->m_pAltFrame;
    d.stackSum = doc->m_pStackSum;
    d.stackLast = doc->m_pStackFrame;
    d.rangeFrame = doc->m_pStackWork;
    d.stackCount = doc->m_nStackCount;
    PullDocumentSettings(*doc, d);
    // The order is a contract with TakeBackFrameLoopState, which reads the same positions: index 2
    // is the left minimum and index 5 the right maximum. Changing one side alone would mix up the
    // channels.
    const int ranges[6] = {doc->m_nDisplayMin, doc->m_nDisplayMax, doc->m_nLeftMin,
                           doc->m_nLeftMax,    doc->m_nRightMin,   doc->m_nRightMax};
    std::copy(ranges, ranges + 6, d.displayMin);
    d.filterMin = doc->m_nFilterMin;
    d.filterMax = doc->m_nFilterMax;
    d.store = doc->m_pTrackStore;
    // Mapping hooks set beforehand are kept. The test looks at the mirrored one only, so when that
    // is empty both are filled in.
    if (!s.hooks.mapChannel2Mirrored) {
        // Captured by value below, because this local is gone by the time the hooks are called.
        const ChannelState cs{doc->m_bAlignOn != 0, doc->m_bTwoChannels != 0, d.width, d.height};
        s.hooks.mapChannel2Mirrored = [cs](float& x, float& y) { ::MapChannel2PointMirrored(cs, &x, &y); };
        s.hooks.mapChannel2HalfWidth = [cs](float& x, float& y) { ::MapChannel2PointHalfWidth(cs, &x, &y); };
    }
    if (!s.hooks.warpChannel2)
        s.hooks.warpChannel2 = [this] { WarpChannel2Image(); };
    // Updates the state passed in, not the s of this function, which the caller receives as a
    // return value.
    s.sync.refreshSettings = [this](FrameLoopState& st) {
        if (CzefoDoc* dd = GetDocument())
            PullDocumentSettings(*dd, st.doc);
        st.view.fixThreshold = m_fClipThreshold;
        st.view.step.selected = m_nSelectedTrack;
    };
    s.sync.publishResults = [this](const FrameLoopState& st) {
        // Also after the last frame, when the loop holds the lock no longer: a paint may read.
        std::lock_guard<std::recursive_mutex> g(m_trackingLock);
        TakeBackFrameLoopState(st);
    };
    return s;
}

// Takes no lock itself, so the caller must hold it. Without a document only the search radius and
// the recording flag are written back.
void CzefoView3::TakeBackFrameLoopState(const FrameLoopState& s)
{
    m_fSearchRadius = s.view.fitRadius;
    m_bAviRecording = s.view.aviRecording;
    CzefoDoc* doc = GetDocument();
    if (!doc)
        return;
    const FrameLoopDocument& d = s.doc;
    doc->m_nCurrentFrame = d.currentFrame;
    doc->m_nStackCount = d.stackCount;
    doc->m_bResetStack = d.resetStack;
    doc->m_nDisplayMin = d.displayMin[0];
    doc->m_nDisplayMax = d.displayMin[1];
    doc->m_nLeftMin = d.displayMin[2];
    doc->m_nLeftMax = d.displayMin[3];
    doc->m_nRightMin = d.displayMin[4];
    doc->m_nRightMax = d.displayMin[5];
    doc->m_nFilterMin = d.filterMin;
    doc->m_nFilterMax = d.filterMax;
}

void CzefoView3::ProcessFrames(int first, int last, int show, int trackingMode, int mode)
{
    // The playback worker and the user-interface thread both come here: the view's and
    // the document's data are gathered and written back under the tracking lock, which
    // the loop itself takes for each frame.
    std::unique_lock<std::recursive_mutex> gather(m_trackingLock);
    FrameLoopState s = MakeFrameLoopState();
    // Leaves before the swaps, so the view still has its buffers.
    if (!s.doc.store)
        return;
    // Lends the work buffers to the loop without copying them. The same swaps after the loop bring
    // them back, including any growth, ready for the next run.
    std::swap(s.view.fitBuffers, m_fitBuffers);
    std::swap(s.view.filterWork, m_filterWork);
    DetectionState detection;
    // The score limits are deliberately absent here, unlike in PullDetection: they keep their
    // starting values so that the test after the loop can tell whether any were found.
    detection.morePeaks = m_bMorePeaks;
    detection.scoreRange = m_dDetectFactor;
    detection.lastFilterFraction = m_fLastFilterFraction;
    // Points at a local variable, which is valid because the loop finishes before this function
    // returns.
    s.view.detection = &detection;
    gather.unlock();
    ProcessFramesCore(s, first, last, show, trackingMode, mode);
    gather.lock();
    std::swap(s.view.fitBuffers, m_fitBuffers);
    std::swap(s.view.filterWork, m_filterWork);
    // The view's limits are replaced only if at least one moved off its mark of -1e32 or 1e32. A
    // run that leaves both there keeps the earlier limits; one that ends with a maximum of 250
    // stores both.
    if (detection.scoreMax != -1e32f || detection.scoreMin != 1e32f) {
        m_fScoreMax = detection.scoreMax;
        m_fScoreMin = detection.scoreMin;
    }
    TakeBackFrameLoopState(s);
}
