// The image view's member that feeds the PSF window after each processed frame. While the
// window is not on screen only what the frame gives is kept (the selected particle's data
// window, or the frame at which the point lists would be cut); the model surface, the lists
// and the hand-over to the window are made when it comes on screen.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/StartupObjects.h"
#include "tracking/TrackStore.h"
#include "tracking/TrackingSession.h"
#include "imagelib/CpImage.h"
#include "app/trackingwindows/CDialogWindow.h"
#include "tracking/PsfData.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

// The hold the frame loop keeps while it feeds the window.
CDialogWindow::FeedHold SessionHold(CzefoDoc* doc)
{
    return [doc] {
        return doc->m_pSession ? doc->m_pSession->LockForReading() : std::unique_lock<std::recursive_mutex>();
    };
}

// The trajectory points before `currentFrame` over the document's working frame.
void ShowTrackPoints(CzefoDoc& doc, CDialogWindow& window, int currentFrame)
{
    const CpImage* image = doc.GetImageCopy();
    if (!image || !doc.m_pTrackStore || !doc.m_pWorkFrame)
        return;
    const int W = int(image->GetWidth()), H = int(image->GetHeight());
    const int count = tracking::CollectTrackPointLists(*doc.m_pTrackStore, currentFrame, g_cubePoints.x,
                                                       g_cubePoints.y, g_cubePoints.frame, kCubePointCapacity);
    window.ShowPointData(doc.m_pWorkFrame, W, H, g_cubePoints.x, g_cubePoints.y, g_cubePoints.frame, count,
                         doc.m_pLut);
}

} // namespace

void CzefoView3::CollectTrackPoints(int trajectory, int frame, int side, int minimum, int maximum, float angle)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->m_pTrackStore || !doc->m_pDialogWindow || !doc->m_pWorkFrame)
        return;
    const tracking::TrackStore& store = *doc->m_pTrackStore;
    if (!store.IsParticle(m_nSelectedTrack))
        return;
    CpImage* image = doc->GetImageCopy();
    if (!image)
        return;
    const int W = int(image->GetWidth()), H = int(image->GetHeight());
    CDialogWindow& window = *doc->m_pDialogWindow;
    if (doc->m_nPsfView == 0) {
        auto s = std::make_shared<tracking::PsfSurface>();
        if (!tracking::CollectPsfWindow(store, trajectory, frame, side, minimum, maximum, angle, doc->m_pWorkFrame,
                                        W, H, m_fPixelSize, *s))
            return;
        auto colours = std::make_shared<std::array<RGBQUAD, 256>>();
        if (doc->m_pLut)
            std::copy(doc->m_pLut, doc->m_pLut + 256, colours->begin());
        auto show = [s, colours, withColours = doc->m_pLut != nullptr](CDialogWindow& w) {
            tracking::FillPsfModel(*s);
            w.ShowGaussFitResults(s->model.data(), s->data.data(), s->modelSide, s->dataSide, s->chi2, s->fit,
                                  s->frame, s->pixelSize, s->cxUm, s->cyUm, withColours ? colours->data() : nullptr,
                                  s->angle);
        };
        if (!window.KeepUntilShown(SessionHold(doc), show))
            show(window);
    } else if (doc->m_nPsfView == 1) {
        // The lists end before the document's current frame as it is now.
        const int current = doc->m_nCurrentFrame;
        if (!window.KeepUntilShown(SessionHold(doc),
                                   [doc, current](CDialogWindow& w) { ShowTrackPoints(*doc, w, current); }))
            ShowTrackPoints(*doc, window, current);
    }
}
