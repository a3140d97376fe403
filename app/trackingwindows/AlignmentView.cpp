// The image view's two-channel alignment members: each hands the document's
// state to the plain alignment unit.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "tracking/Alignment.h"
#include "app/trackingwindows/CDialAlign.h"
#include "tracking/Transform.h"

#include <mutex>
#include <vector>

namespace {

// Snapshots the document's flags and image size into the plain struct that the tracking functions
// take, so that they need no CzefoDoc. Without a document, or without an image copy, the fields
// concerned keep ChannelState's own defaults.
tracking::ChannelState StateOf(const CzefoDoc* doc)
{
    tracking::ChannelState s;
    if (!doc)
        return s;
    s.alignOn = doc->m_bAlignOn != 0;
    s.twoChannels = doc->m_bTwoChannels != 0;
    if (CpImage* copy = doc->GetImageCopy()) {
        s.imageWidth = int(copy->GetWidth());
        s.imageHeight = int(copy->GetHeight());
    }
    return s;
}

} // namespace

void CzefoView3::ApplyAlignmentTransform(float* dx, float* dy, float* x, float* y, int ox, int oy, int)
{
    tracking::ApplyAlignmentTransform(StateOf(GetDocument()), dx, dy, x, y, ox, oy);
}

void CzefoView3::MapChannel2PointHalfWidth(float* x, float* y)
{
    tracking::MapChannel2PointHalfWidth(StateOf(GetDocument()), x, y);
}

void CzefoView3::MapChannel2Point(float* x, float* y) { tracking::MapChannel2Point(StateOf(GetDocument()), x, y); }

void CzefoView3::MapChannel2PointMirrored(float* x, float* y)
{
    tracking::MapChannel2PointMirrored(StateOf(GetDocument()), x, y);
}

void CzefoView3::WarpChannel2Image()
{
    CzefoDoc* doc = GetDocument();
    if (!doc)
        return;
    const tracking::ChannelState s = StateOf(doc);
    tracking::WarpChannel2Image(s.alignOn, tracking::TransformParams, tracking::TransformFreeFlags, s.imageWidth,
                                s.imageHeight, doc->m_pWorkFrame, doc->m_pRawFrame, doc->m_pAlignedFrame,
                                doc->m_pSecondCopy);
}

// Collects particle pairs from the track store, then has the dialog fit a transform to them;
// CDialAlign::OnFit starts this for the two-halves layout. Of the five parameters only nx is used.
void CzefoView3::PairChannelParticles(int nx, int, int, int, int)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->m_pTrackStore)
        return;
    std::vector<double> x, y;
    int n = 0;
    {
        // The lock covers just the reading of the track store. FitTransform takes the tracking
        // lock itself, so this scope has to close before the call below.
        auto lock = LockTracking();
        n = tracking::BuildChannelPairs(*doc->m_pTrackStore, StateOf(doc).imageWidth, nx, x, y);
    }
    // The extra element keeps data() pointing at real storage when no pair was found: n = 0 still
    // gives vectors of size 1. The fit is told n, not the vector size.
    x.resize(size_t(n) + 1);
    y.resize(size_t(n) + 1);
    // Alignment is switched on only by a fit that gave a transform.
    if (m_pAlignmentDlg && m_pAlignmentDlg->FitTransform(x.data(), y.data(), n))
        doc->m_bAlignOn = 1;
    AlignParticlePositions(0);
    doc->UpdateAllViews(nullptr);
}

void CzefoView3::AlignParticlePositions(int) {}
