// The image view's frame loop member and its binding to the document's tracking session:
// the view installs its hooks, its parameters and the way its own and its document's
// fields reach the session once, on first use; the members then forward to the session.
#include "tracking/Alignment.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "imagelib/CpImage.h"
#include "tracking/TrackingSession.h"

namespace {

// Shared by the full settings pull and the smaller refresh in Session(), so a flag added here
// reaches the session through both.
void PullDocumentSettings(const CzefoDoc& doc, tracking::FrameLoopDocument& d)
{
    d.invert = doc.m_bInvert != 0;
    d.alex12 = doc.m_bAlex != 0;
    // The sense is inverted: alex21 is true when m_bAlexOrder12 is 0. It does not depend on
    // m_bAlex, so it can be true while alex12 is false.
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

void PullPlanes(const CzefoDoc& doc, tracking::FrameLoopDocument& d)
{
    if (const CpImage* copy = doc.GetImageCopy()) {
        d.width = int(copy->GetWidth());
        d.height = int(copy->GetHeight());
    } else {
        // Without an image copy the size becomes 0 by 0 instead of keeping the last one, while the
        // planes below are still handed over.
        d.width = d.height = 0;
    }
    PullDocumentPlanes(doc, d);
}

// The channel state of the document as it is now (the mapping hooks run inside the loop).
tracking::ChannelState ChannelsNow(const CzefoDoc& doc)
{
    const CpImage* copy = doc.GetImageCopy();
    return tracking::ChannelState{doc.m_bAlignOn != 0, doc.m_bTwoChannels != 0, copy ? int(copy->GetWidth()) : 0,
                                  copy ? int(copy->GetHeight()) : 0};
}

} // namespace

// Hands over the document's planes as they are at this moment. After the document replaces a
// plane, this must run again before the loop uses it.
void PullDocumentPlanes(const CzefoDoc& doc, tracking::FrameLoopDocument& d)
{
    d.workingFrame = doc.m_pWorkFrame;
    d.rawFrame = doc.m_pRawFrame;
    d.alignedFrame = doc.m_pAlignedFrame;
    d.secondExcitationFrame = doc.m_pAltFrame;
    d.stackSum = doc.m_pStackSum;
    d.stackLast = doc.m_pStackFrame;
    d.rangeFrame = doc.m_pStackWork;
}

// The hooks that follow the document: the channel-2 mappings and the warp.
void InstallDocumentHooks(CzefoView3& view)
{
    // The hooks hold the view by reference and are stored in that same view. The mapping hooks
    // look up the document at each call, and without one they leave x and y unchanged.
    tracking::FrameLoopHooks& h = view.m_frameLoopHooks;
    h.mapChannel2Mirrored = [&view](float& x, float& y) {
        if (const CzefoDoc* doc = view.GetDocument())
            tracking::MapChannel2PointMirrored(ChannelsNow(*doc), &x, &y);
    };
    h.mapChannel2HalfWidth = [&view](float& x, float& y) {
        if (const CzefoDoc* doc = view.GetDocument())
            tracking::MapChannel2PointHalfWidth(ChannelsNow(*doc), &x, &y);
    };
    h.warpChannel2 = [&view] { view.WarpChannel2Image(); };
}

// Returns the document's session, bound to this view, or null without a document or session. The
// other members reach the session through here, so none of them has to bind it first.
tracking::TrackingSession* CzefoView3::Session()
{
    CzefoDoc* doc = GetDocument();
    tracking::TrackingSession* session = doc ? doc->m_pSession.get() : nullptr;
    // One test covers two cases: no session returns null, and a session already bound to this view
    // is returned without building the binding again.
    if (!session || session->BoundTo(this))
        return session;
    tracking::SessionBinding b;
    b.owner = this;
    b.params = this;
    // The session gets a pointer to the view's own hooks, so a hook set later is seen without
    // binding again.
    b.hooks = &m_frameLoopHooks;
    // The callbacks capture the bare document and view pointers, so both must stay alive as long
    // as the session can call them.
    b.pullPlanes = [doc](tracking::FrameLoopDocument& d) { PullPlanes(*doc, d); };
    b.pullSettings = [this, doc](tracking::FrameLoopState& s) {
        tracking::FrameLoopView& v = s.view;
        v.fixThreshold = m_fClipThreshold;
        v.aviRecording = m_bAviRecording != 0;
        v.fitRadius = m_fSearchRadius;
        v.regionOnlyDetection = m_bRegionDefined != 0;
        v.regionDefined = m_bRegionDefined != 0;
        v.regionHasVertices = m_nRegionPoints != 0;
        // Without a pixel source the session gets a default region, not the one from an earlier
        // pull.
        v.region = m_regionPixelSource ? m_regionPixelSource() : tracking::DetectionRegion{};
        v.step.selected = m_nSelectedTrack;
        v.step.forcedPosition = m_bForcePosition != 0;
        v.step.forcedX = m_nForceX;
        v.step.forcedY = m_nForceY;
        v.step.staticMode = m_bStatic != 0;
        if (v.detection)
            v.detection->morePeaks = m_bMorePeaks;
        tracking::FrameLoopDocument& d = s.doc;
        d.frameCount = doc->m_nFrameCount;
        d.currentFrame = doc->m_nCurrentFrame;
        d.reader = doc->m_pStackReader.get();
        // The path is assigned only when it differs, which spares a string copy on each pull.
        if (d.stackPath != doc->m_strStackPath)
            d.stackPath = doc->m_strStackPath;
        d.stackCount = doc->m_nStackCount;
        PullDocumentSettings(*doc, d);
        const int ranges[6] = {doc->m_nDisplayMin, doc->m_nDisplayMax, doc->m_nLeftMin,
                               doc->m_nLeftMax,    doc->m_nRightMin,   doc->m_nRightMax};
        // Fills six entries starting at displayMin: whole image, left half, right half, each as
        // minimum then maximum. The left minimum, for example, goes to index 2, and publishResults
        // reads it back from there, so both orders must change together.
        std::copy(ranges, ranges + 6, d.displayMin);
        d.filterMin = doc->m_nFilterMin;
        d.filterMax = doc->m_nFilterMax;
    };
    // Takes over just the document flags, the threshold and the selected track. Frame position,
    // stack count, display ranges and fit radius are left alone, so a refresh does not overwrite
    // what the loop has advanced but not yet published.
    b.refreshSettings = [this, doc](tracking::FrameLoopState& s) {
        PullDocumentSettings(*doc, s.doc);
        s.view.fixThreshold = m_fClipThreshold;
        s.view.step.selected = m_nSelectedTrack;
    };
    // Writes back the values that the session may change, under the same names that pullSettings
    // reads. A changed value left out here would be overwritten by the view's or document's old
    // one at the next pull.
    b.publishResults = [this, doc](const tracking::FrameLoopState& s) {
        m_fSearchRadius = s.view.fitRadius;
        m_bAviRecording = s.view.aviRecording;
        const tracking::FrameLoopDocument& d = s.doc;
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
    };
    session->Bind(std::move(b));
    return session;
}

// The caller must keep the returned lock in a variable, since a discarded one is released at once.
// The mutex is recursive, so a thread that already holds it may lock again.
std::unique_lock<std::recursive_mutex> CzefoView3::LockTracking()
{
    if (tracking::TrackingSession* session = Session())
        return session->Lock();
    // An empty lock owns no mutex: without a session the caller goes on unlocked.
    return {};
}

std::unique_lock<std::recursive_mutex> CzefoView3::LockTrackingForReading()
{
    if (tracking::TrackingSession* session = Session())
        return session->LockForReading();
    return {};
}

void CzefoView3::ProcessFrames(int first, int last, int show, int trackingMode, int mode)
{
    // The playback worker and the user-interface thread both come here; the session
    // takes the tracking lock for each frame.
    if (tracking::TrackingSession* session = Session())
        session->ProcessFrames(first, last, show, trackingMode, mode);
}
