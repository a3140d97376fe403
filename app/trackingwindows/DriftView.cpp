// The image view's drift-correction members.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/trackingwindows/CDialEdit3.h"
#include "tracking/DriftCorrection.h"
#include "tracking/DriftSelection.h"

#include <mutex>
#include <vector>

void CzefoView3::ComputeDriftCorrection(int mode)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->m_pTrackStore)
        return;
    tracking::DriftRequest rq;
    rq.mode = mode;
    rq.pixelSize = m_fPixelSize;
    rq.selectAll = m_pDriftDlg && m_pDriftDlg->IsDlgButtonChecked(drift::kSelectAll);
    rq.isSelected = [](int i) { return tracking::IsDriftSelected(i); };
    {
        // Positions are also written by the frame loop: wait for a frame boundary.
        auto lock = LockTracking();
        int pending = m_bDriftPending;
        m_strDriftReport = tracking::ComputeDriftCorrectionCore(*doc->m_pTrackStore, rq, pending);
        m_bDriftPending = pending;
    }
    if (m_pDriftDlg) {
        // The report's columns, in dialog units: particle, "(Selected)", x, y, then a
        // one-unit stop, so that a value after two tabs stands under the heading after one,
        // the spreads before the correction, room for "Before correct", the spreads after it
        // and "After correct". Each heading then stands over its values.
        static const std::vector<int> kColumns{32, 72, 108, 144, 145, 181, 217, 269, 305, 341};
        m_pDriftDlg->SetTabStops(drift::kReport, kColumns);
        m_pDriftDlg->ShowReport(m_strDriftReport);
    }
    doc->UpdateAllViews(nullptr);
}

void CzefoView3::SaveDriftTable(const char* path)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->m_pTrackStore || !path)
        return;
    auto lock = LockTracking();
    tracking::SaveDriftTableFile(path, *doc->m_pTrackStore);
}
