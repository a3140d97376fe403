// The document's rendering members and the view's twin: the current frame
// through the colour table (or the two-colour composition) into the display
// images, the frozen copy for fixed halves, and the contrast taken from a region.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"

#include "app/ColorMaps.h"
#include "app/FrameRender.h"
#include "stacks/StackReader.h"
#include "imagelib/CpImage.h"
#include "app/trackingwindows/CDialSelect.h"

#include <algorithm>
#include <cstring>

namespace {

// The document's planes, tables, ranges and switches as the renderer reads them.
RenderInput RenderInputOf(const CzefoDoc& d, int width, int height)
{
    // Only pointers and settings are gathered here and no samples are copied, so the document's
    // planes must stay allocated until the renderer has finished with the result.
    RenderInput in;
    in.width = width;
    in.height = height;
    // The aligned plane is the source only when alignment and two channels are both on; with
    // either off, the working frame is drawn.
    in.source = d.m_bAlignOn && d.m_bTwoChannels ? d.m_pAlignedFrame : d.m_pWorkFrame;
    in.secondCopy = d.m_pSecondCopy;
    in.frameCopy = d.m_pFrameCopy;
    in.background = d.m_pBackground;
    in.lut = d.m_pLut;
    in.lutTwoChannel = d.m_pLutTwoChannel;
    in.displayMin = d.m_nDisplayMin;
    in.displayMax = d.m_nDisplayMax;
    in.leftMin = d.m_nLeftMin;
    in.leftMax = d.m_nLeftMax;
    in.rightMin = d.m_nRightMin;
    in.rightMax = d.m_nRightMax;
    in.fixedMin = d.m_nFixedMin;
    in.fixedMax = d.m_nFixedMax;
    in.copyMin = d.m_nCopyMin;
    in.copyMax = d.m_nCopyMax;
    in.alex = d.m_bAlex != 0;
    in.adaptContrast = d.m_bAdaptContrast != 0;
    in.adaptBrightness = d.m_bAdaptBrightness != 0;
    in.channelMode = d.m_nChannelMode;
    in.multiColor = d.m_bMultiColor != 0;
    in.mergeColors = d.m_bMergeColors != 0;
    in.redBlue = d.m_bRedBlue != 0;
    in.fixLeft = d.m_bFixLeft != 0;
    in.fixRight = d.m_bFixRight != 0;
    in.inverseColor = d.m_bInverseColor != 0;
    in.viewBackground = d.m_bViewBackground != 0;
    in.contrast = d.m_fContrast;
    in.brightness = d.m_fBrightness;
    return in;
}

bool HasBitmap(const CpImage* image) { return image && image->IsValid(); }

} // namespace

RGBQUAD* CzefoDoc::BuildPalette(int map)
{
    // Rendering reads these tables under the same lock, so a frame drawn on the playback worker
    // cannot meet a half-built table. The mutex is not recursive: callers must not hold it
    // already.
    std::lock_guard<std::mutex> hold(m_displayLock);
    return ::BuildPalette(PaletteTables{m_pLut, m_pLutTwoChannel, m_pLutWork, m_pLutTwoChannelWork}, map,
                          m_nLevel);
}

int CzefoDoc::ContrastTransfer(int value, float contrast, float brightness)
{
    // The leading :: selects the free function; without it this member would call itself without
    // end.
    return ::ContrastTransfer(value, contrast, brightness);
}

// Draws with m_nDisplayMin and m_nDisplayMax as they stand. Unlike RenderFrameImage it does not
// put the region's range in first, so callers set both before the call.
void CzefoDoc::RenderFrame()
{
    if (!HasBitmap(m_pImage))
        return;
    const RenderInput in = RenderInputOf(*this, int(m_pImage->GetWidth()), int(m_pImage->GetHeight()));
    std::lock_guard<std::mutex> hold(m_displayLock);
    RenderDisplayPixels(in, RenderTwin::Document, m_pImage, GetImageCopy3());
}

void CzefoView3::RenderFrameImage()
{
    CzefoDoc* d = GetDocument();
    if (!d || !HasBitmap(d->GetImageCopy()))
        return;
    const int W = int(d->GetImageCopy()->GetWidth()), H = int(d->GetImageCopy()->GetHeight());
    // A contrast taken from the region holds for every new frame.
    if (d->m_nRegionMax > d->m_nRegionMin) {
        // The test is strict, so a region of one single value, say 300 to 300, leaves the display
        // range alone.
        d->m_nDisplayMin = d->m_nRegionMin;
        d->m_nDisplayMax = d->m_nRegionMax;
    }
    const bool mode2 = d->m_nChannelMode == 2;
    {
        std::lock_guard<std::mutex> hold(d->m_displayLock);
        // Must come before RenderInputOf, which takes over m_nFixedMin and m_nFixedMax: in the
        // other order this frame would be drawn with the previous fixed range. Outside channel
        // mode 2 both halves go in as not fixed.
        MeasureFixedRange(d->m_pSecondCopy, W, H, d->m_bFixLeft && mode2, d->m_bFixRight && mode2, d->m_nFixedMin,
                          d->m_nFixedMax);
        RenderDisplayPixels(RenderInputOf(*d, W, H), RenderTwin::View, d->m_pImage, d->GetImageCopy3());
    }
    // Pending frame exports are carried out once the frame is rendered (the BMP export
    // paints the view, which takes the display lock itself).
    CarryOutPendingExports();
}

void CzefoView3::ComputeDisplayRange()
{
    CzefoDoc* d = GetDocument();
    if (!d)
        return;
    // Reset before the checks, so without an image or planes the range reads as "nothing measured"
    // and not as that of an earlier frame.
    d->m_nCopyMin = stacks::kRangeMinStart;
    d->m_nCopyMax = stacks::kRangeMaxStart;
    if (!HasBitmap(d->m_pImage) || !d->m_pWorkFrame || !d->m_pFrameCopy)
        return;
    const int64_t count = int64_t(d->m_pImage->GetWidth()) * d->m_pImage->GetHeight();
    std::memcpy(d->m_pFrameCopy, d->m_pWorkFrame, size_t(count) * sizeof(float));
    // Measured on the copy, so the range belongs to the frozen samples even when the working frame
    // moves on.
    stacks::MeasurePositiveRange(d->m_pFrameCopy, count, d->m_nCopyMin, d->m_nCopyMax);
}

void CzefoView3::ResetContrast()
{
    CzefoDoc* d = GetDocument();
    if (!d)
        return;
    // Back to the starting values, or RenderFrameImage would put the region's range in again at
    // the next frame.
    d->m_nRegionMin = stacks::kRangeMinStart;
    d->m_nRegionMax = stacks::kRangeMaxStart;
    d->m_nDisplayMin = d->m_nSavedDisplayMin;
    d->m_nDisplayMax = d->m_nSavedDisplayMax;
    d->RenderFrame();
    d->UpdateAllViews(nullptr);
}

void CzefoView3::AdaptContrastToRegion()
{
    CzefoDoc* d = GetDocument();
    if (m_nRegionPixels <= 0) {
        // No region pixels: the box of the Detect dialog goes back to unchecked.
        if (m_pDetectDlg)
            m_pDetectDlg->CheckDlgButton(detect::kAdaptContrast, 0);
        return;
    }
    if (!d || !HasBitmap(d->m_pImage) || !d->m_pWorkFrame)
        return;
    // Kept for ResetContrast, so this has to happen before the region's range overwrites the two
    // fields.
    d->m_nSavedDisplayMin = d->m_nDisplayMin;
    d->m_nSavedDisplayMax = d->m_nDisplayMax;
    const int W = int(d->m_pImage->GetWidth()), H = int(d->m_pImage->GetHeight());
    int32_t lo = stacks::kRangeMinStart, hi = stacks::kRangeMaxStart;
    // The count and the vector are separate members; the smaller one bounds the loop.
    const int n = std::min<int>(m_nRegionPixels, int(m_ptRegionPixels.size()));
    for (int k = 0; k < n; ++k) {
        const POINT p = m_ptRegionPixels[k];
        // Points outside the image would index a wrong sample: with W = 512, the point (-1, 1)
        // gives 512 - 1 = 511, the last pixel of row 0.
        if (p.x < 0 || p.y < 0 || p.x >= W || p.y >= H)
            continue;
        const int v = TruncToInt(d->m_pWorkFrame[int64_t(p.y) * W + p.x]);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    d->m_nRegionMin = lo;
    d->m_nRegionMax = hi;
    // A flat region, or one wholly outside the image, gives no usable range: the display range
    // stays, and RenderFrameImage applies the same test to the stored pair.
    if (hi > lo) {
        d->m_nDisplayMin = lo;
        d->m_nDisplayMax = hi;
    }
    d->RenderFrame();
    d->UpdateAllViews(nullptr);
}
