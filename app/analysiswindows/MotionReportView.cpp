// The image view's motion report for the Compute Diffusion Coeff. dialog: drives the motion
// classification of each trajectory through the Curve dialog's plot, fits the segments with
// the Curve dialog's segment fit, and shows, clears and saves the report.
#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialEdit.h"
#include "app/analysiswindows/CDialVelocity.h"
#include "analysis/MotionClassifier.h"
#include "analysis/MotionReport.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/TrackStore.h"

namespace {

// The report's view of the Curve dialog: the segment of its plot and its segment fit.
analysis::MotionReportInput ReportInputOf(CzefoView3& v)
{
    analysis::MotionReportInput in;
    CzefoDoc* doc = v.GetDocument();
    in.store = doc ? doc->m_pTrackStore : nullptr;
    in.frameTime = v.m_fFrameTime;
    in.pixelSize = v.m_fPixelSize;
    in.minSegmentSize = v.m_nMinSegmentSize;
    in.windowLength = analysis::MotionWindowLength;
    if (doc)
        in.currentFrame = doc->m_nCurrentFrame;
    analysis::CurveData* curve = v.m_pCurveDlgCurve;
    in.setSegment = [curve](int start, int stop) {
        if (curve) {
            curve->m_nSegmentFirst = start;
            curve->m_nSegmentLast = stop;
        }
    };
    CDialVelocity* curveDlg = v.m_pCurveDlg;
    in.fitD = [curve, curveDlg](bool d14) {
        if (!curve || !curveDlg)
            return 0.0;
        curve->m_bD14 = d14 ? 1 : 0;
        curve->m_bD24 = d14 ? 0 : 1;
        curveDlg->FitSegmentD(1);
        curve->m_bD14 = 0;
        curve->m_bD24 = 0;
        return curve->m_dParam[0];
    };
    return in;
}

} // namespace

void CzefoView3::ShowDiffusionDialog()
{
    if (!m_pDiffusionDlg) {
        m_pDiffusionDlg = new CDialEdit(this);
        m_pDiffusionDlg->Create(nullptr);
    }
    m_pDiffusionDlg->ShowRestored();
    m_pDiffusionDlg->SelectMinSegmentItem(m_nMinSegmentSize);
}

void CzefoView3::SaveDiffusionReport(const std::string& path)
{
    if (!m_pDiffusionDlg)
        return;
    // A file that cannot be written ends the save without a message.
    analysis::WriteReportFile(path, analysis::ReportFileBytes(m_pDiffusionDlg->GetReportText()));
}

void CzefoView3::ClassifyMotionReport(int t, int diffusion)
{
    analysis::CurveData* curve = m_pCurveDlgCurve;
    const unsigned char d24 = curve ? curve->m_bD24 : 0, d14 = curve ? curve->m_bD14 : 0;
    analysis::ClassifyMotionReport(ReportInputOf(*this), t, diffusion != 0, m_strReport);
    if (curve) {
        // The Curve dialog's "D 2-4" and "D1-4" boxes still show these.
        curve->m_bD24 = d24;
        curve->m_bD14 = d14;
    }
}

void CzefoView3::ComputeDiffusionReport(int all, int diffusion)
{
    // The report works on the Curve dialog's plot, which exists while this dialog is used.
    analysis::CurveData* curve = m_pCurveDlgCurve;
    CzefoDoc* doc = GetDocument();
    if (!curve || !doc || !doc->m_pTrackStore)
        return;
    // No report without a trained network: its types would be made up.
    analysis::MotionSettings motion;
    motion.networkMs = m_nNetFrameTime;
    motion.minSegmentSize = m_nMinSegmentSize;
    if (!analysis::MotionClassifierReady(motion))
        return;
    std::vector<int> tracks;
    if (all) {
        for (int t = 0; t < doc->m_pTrackStore->nParticleCount; ++t)
            tracks.push_back(t);
    } else {
        tracks.push_back(m_nSelectedTrack);
    }
    const int savedType = curve->m_nAnalysisType, savedSubType = curve->m_nSubType;
    const int savedSelected = m_nSelectedTrack;
    const unsigned char d24 = curve->m_bD24, d14 = curve->m_bD14;
    const unsigned char allPeaks = curve->m_bAllPeaks;
    curve->m_nAnalysisType = analysis::kCurveMotionType;
    curve->m_nSubType = analysis::kSubMotionType;
    // Each pass classifies the one trajectory it reports on, not the whole list.
    curve->m_bAllPeaks = 0;

    const bool sort = m_pDiffusionDlg && m_pDiffusionDlg->IsDlgButtonChecked(diffusion::kSort);
    analysis::ComputeMotionReport(ReportInputOf(*this), tracks, diffusion != 0, sort,
                        [this](int t) {
                            m_nSelectedTrack = t;
                            ComputeTrajectoryCurves(0);
                        },
                        m_strReport);
    // The Curve dialog's "D 2-4" and "D1-4" boxes still show these.
    curve->m_bD24 = d24;
    curve->m_bD14 = d14;
    if (m_pDiffusionDlg) {
        m_pDiffusionDlg->SetReportText("");
        m_pDiffusionDlg->SetReportText(m_strReport);
    }

    m_nSelectedTrack = savedSelected;
    curve->m_bAllPeaks = allPeaks;
    curve->m_nAnalysisType = savedType;
    curve->m_nSubType = savedSubType;
    ComputeTrajectoryCurves(1);
}
