// The image view's population sizes over time lags for the Two Component dialog: gathers the
// store and the view's settings, fills the dialog's five plots and has the dialog paint them.
#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialPr.h"
#include "analysis/TwoComponent.h"
#include "app/analysiswindows/FollowPlayedFrames.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/TrackStore.h"

#include <mutex>

void CzefoView3::ComputeSquaredDisplacementDistribution()
{
    CDialPr* dlg = m_pTwoComponentDlg;
    if (!dlg)
        return;
    ComputeFrameRanges(0);
    CzefoDoc* doc = GetDocument();
    analysis::LagSeriesResult result;
    analysis::CurveFitArguments bounds;
    {
        auto lock = LockTrackingForReading();
        analysis::LagSeriesInput in;
        in.selection.store = doc ? doc->m_pTrackStore : nullptr;
        in.selection.currentFrame = doc ? doc->m_nCurrentFrame : 0;
        in.selection.pixelSize = m_fPixelSize;
        in.particleCount = in.selection.store ? in.selection.store->nParticleCount : 0;
        if (dlg->m_nAllPeaks) {
            in.selection.first = 0;
            in.selection.end = in.particleCount;
        } else {
            in.selection.first = m_nSelectedTrack;
            in.selection.end = m_nSelectedTrack + 1;
        }
        in.frameTime = m_fFrameTime;
        in.lagMin = dlg->m_dLagMin;
        in.lagMax = dlg->m_dLagMax;
        in.lagStep = dlg->m_dLagStep;
        in.twoComponents = dlg->m_bTwoComponents != 0;
        in.threeComponents = dlg->m_bThreeComponents != 0;
        // The population sizes and the lag plots' fits are bounded by the MSD and the extent
        // of the trajectories this window analyses, whatever the Curve window computed last;
        // the window keeps each trajectory's sums between played frames.
        if (in.particleCount > 0)
            bounds = analysis::SelectionFitArguments(in.selection, m_fFrameTime, &dlg->m_boundCache);
        in.fitMaxY = bounds.fitMaxY;
        analysis::CurveData* plots[analysis::kLagPlotCount];
        for (int k = 0; k < analysis::kLagPlotCount; ++k)
            plots[k] = dlg->m_pLagCurve[k];
        result = analysis::ComputeLagSeries(in, plots);
        if (dlg->m_pFollow)
            dlg->m_pFollow->SetResultFrame(in.selection.currentFrame);
    }
    // The plots now hold this selection's lags (or nothing): their fits take its bounds.
    dlg->m_fFitMaxY = bounds.fitMaxY;
    dlg->m_fFitMaxExtent2 = bounds.fitMaxExtent2;
    dlg->m_bHoldsResult = true;
    // Painted whatever was computed: where no lag can be shown the plots are empty and so are
    // the values, never those of an earlier store, selection or frame. With "Fit" off no value
    // stands beside the new plots either.
    dlg->PaintLagCurves();
    if (result != analysis::LagSeriesResult::Computed || !dlg->IsDlgButtonChecked(twocomp::kFit))
        dlg->ClearLagFitResults();
}
