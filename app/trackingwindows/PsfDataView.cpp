// The image view's member that feeds the PSF window after each processed frame.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/StartupObjects.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "app/trackingwindows/CDialogWindow.h"
#include "tracking/PsfData.h"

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
        tracking::PsfSurface s;
        if (!tracking::CollectPsfSurface(store, trajectory, frame, side, minimum, maximum, angle, doc->m_pWorkFrame, W,
                                         H, m_fPixelSize, s))
            return;
        window.ShowGaussFitResults(s.model.data(), s.data.data(), s.modelSide, s.dataSide, s.chi2, s.fit, s.frame,
                                   s.pixelSize, s.cxUm, s.cyUm, doc->m_pLut, s.angle);
    } else if (doc->m_nPsfView == 1) {
        const int count = tracking::CollectTrackPointLists(store, doc->m_nCurrentFrame, g_cubePoints.x, g_cubePoints.y,
                                                           g_cubePoints.frame, kCubePointCapacity);
        window.ShowPointData(doc->m_pWorkFrame, W, H, g_cubePoints.x, g_cubePoints.y, g_cubePoints.frame, count,
                             doc->m_pLut);
    }
}
