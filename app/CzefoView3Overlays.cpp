// The image view's DrawOverlays: gathers the document's, the view's and the dialogs'
// settings for the overlay drawing and maps image positions onto the window or the
// printed page.
#include "analysis/CurveData.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/FrameRender.h"
#include "app/Overlays.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "app/trackingwindows/DialPlay2.h"
#include "tracking/DriftSelection.h"

#include <QApplication>
#include <QFontInfo>

#include <algorithm>
#include <mutex>

// Fills one OverlayInput with plain values and mapping callbacks, then passes it to
// DrawTrackOverlays. The rectangle is used only when printing: PrintDraw passes the window's
// corners converted to image positions, and they set the scale from image to page. A missing
// document, image or track store ends the call before the device context is touched.
void CzefoView3::DrawOverlays(int currentFrame, DeviceContext& dc, RECT rect)
{
    CzefoDoc* doc = GetDocument();
    CpImage* image = doc ? doc->GetImage() : nullptr;
    if (!image || !doc->m_pTrackStore)
        return;
    OverlayInput in;
    in.store = doc->m_pTrackStore;
    in.currentFrame = currentFrame;
    in.imageWidth = int(image->GetWidth());
    in.zoom = doc->m_fZoom[0];
    in.colorMap = doc->m_nColorMap;
    in.multiColor = doc->m_bMultiColor != 0;
    in.alignOn = doc->m_bAlignOn != 0;
    in.twoChannels = doc->m_bTwoChannels != 0;
    in.showTrajectories = doc->m_bShowTrajectories != 0;
    in.showPsf = doc->m_bShowPsf != 0;
    in.showLabels = doc->m_bShowLabels != 0;
    in.peakZoneSearch = doc->m_bPeakZoneSearch != 0;
    in.lineWidth = m_nLineWidth;
    in.pixelSize = m_fPixelSize;
    in.particleSize = m_fParticleSize;
    in.maxDisplacement = m_fMaxDisplacement;
    in.superposition = m_bSuperposition != 0;
    in.selected = m_nSelectedTrack;
    // Without a playback dialog this is false, so the button is not queried through a null
    // pointer.
    in.userColour = m_pPlaybackDlg && m_pPlaybackDlg->IsDlgButtonChecked(play::kUserColor);
    in.userColourValue = g_crUserTrack;
    // Without a curve the three curve fields keep the defaults of OverlayInput.
    if (const analysis::CurveData* curve = m_pCurveDlgCurve) {
        in.curveDialog = true;
        in.allPeaks = curve->m_bAllPeaks != 0;
        in.curveSubType = curve->m_nSubType;
    }
    in.showGrid = doc->m_bShowGrid != 0;
    in.superposed = doc->m_bSuperposed != 0;
    in.viewPeaks = m_bViewPeaks != 0;
    in.gridLeft = m_fGridLeft;
    in.gridLeftCount = m_nGridLeftCount;
    in.gridRight = m_fGridRight;
    in.gridRightCount = m_nGridRightCount;
    // One channel state is captured by value in both mapping callbacks, so they work from the same
    // settings.
    const tracking::ChannelState channels = Channels(doc);
    in.mapHalfWidth = [channels](float& x, float& y) { tracking::MapChannel2PointHalfWidth(channels, &x, &y); };
    in.mapPoint = [channels](float& x, float& y) { tracking::MapChannel2Point(channels, &x, &y); };
    in.driftSelected = [](int k) { return tracking::IsDriftSelected(k); };
    // Maps the pixel's top left corner and that of its diagonal neighbour, then averages them. The
    // result is the middle of the pixel at any zoom: corners landing at 40 and 48 give 44.
    in.toScreen = [this, doc, image](float x, float y, float& X, float& Y) {
        float x1 = x, y1 = y, x2 = x + 1, y2 = y + 1;
        ImageToClient(doc, image, &x1, &y1);
        ImageToClient(doc, image, &x2, &y2);
        X = (x1 + x2) / 2;
        Y = (y1 + y2) / 2;
    };
    // Kept because the window branch below resets the origin; the last line puts it back for
    // whatever is painted next.
    const DcPoint org = dc.GetViewportOrg();
    if (m_bPrinting) {
        const int screenX = logicalDpiX(), screenY = logicalDpiY();
        in.printing = true;
        // A whole-number factor, unlike the label scales: 600 dpi on a 96 dpi screen gives 6 here
        // and 6.25 there.
        in.printScale = screenX > 0 ? m_nPrintDpiX / screenX : 1;
        // Labels as large on paper as on the screen, whether the font is given in points
        // or in pixels.
        in.labelScaleX = screenX > 0 ? float(m_nPrintDpiX) / float(screenX) : 1.0f;
        in.labelScaleY = screenY > 0 ? float(m_nPrintDpiY) / float(screenY) : 1.0f;
        // A 12 pixel font on a 96 dpi screen becomes 75 units high at 600 dpi.
        in.labelFontHeight = MulDivRound(QFontInfo(QApplication::font()).pixelSize(), m_nPrintDpiY, screenY);
        const DcRect client = GetClientRect();
        const int rw = rect.right - rect.left, rh = rect.bottom - rect.top;
        // Window pixels per image pixel. An empty rectangle falls back to 1 instead of dividing by
        // zero.
        const float sx = rw != 0 ? float(client.Width()) / float(rw) : 1.0f;
        const float sy = rh != 0 ? float(client.Height()) / float(rh) : 1.0f;
        const int printX = m_nPrintDpiX, printY = m_nPrintDpiY;
        in.toDevice = [rect, sx, sy, printX, printY, screenX, screenY](float x, float y, float& X, float& Y) {
            // The half pixel moves the point to the pixel's middle. With rect.left 10 and sx 8, x
            // = 10 gives 4 window pixels, which at 600 dpi against 96 is 25 on the page.
            const float px = (x - (float(rect.left) - 0.5f)) * sx;
            const float py = (y - (float(rect.top) - 0.5f)) * sy;
            // Clamped first so that far-off points stay well inside the int range when truncated.
            X = float(MulDivRound(TruncToInt(std::clamp(px, -1e9f, 1e9f)), printX, screenX));
            Y = float(MulDivRound(TruncToInt(std::clamp(py, -1e9f, 1e9f)), printY, screenY));
        };
    } else {
        // Window coordinates: undo the scroll origin that the painting set.
        dc.SetViewportOrg(0, 0);
        in.toDevice = in.toScreen;
    }
    {
        // The playback worker may be writing the store: draw between two frames.
        auto g = LockTrackingForReading();
        // The guard lasts to the end of this block, so the store is locked for the whole drawing.
        // A printout gets no m_overlayLines and leaves the window's own untouched.
        DrawTrackOverlays(dc, in, m_bPrinting ? nullptr : &m_overlayLines);
    }
    dc.SetViewportOrg(org.x, org.y);
}
