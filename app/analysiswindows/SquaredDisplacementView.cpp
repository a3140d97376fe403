// The image view's squared-displacement distribution for the P(R2,tlag) dialog: gathers the
// store and the view's settings, fills the dialog's plot, fits and draws it.
#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialPi.h"
#include "analysis/SquaredDisplacement.h"
#include "app/analysiswindows/FollowPlayedFrames.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/Fitter.h"
#include "tracking/TrackStore.h"

#include <mutex>

void CzefoView3::ComputeSquaredDisplacementCdf()
{
    CDialPi* dlg = m_pSquaredDisplacementDlg;
    if (!dlg || !dlg->m_pCurve)
        return;
    ComputeFrameRanges(0);
    CCurve& curve = *dlg->m_pCurve;
    CzefoDoc* doc = GetDocument();
    analysis::CurveFitArguments bounds;
    {
        auto lock = LockTrackingForReading();
        analysis::DisplacementInput in;
        in.store = doc ? doc->m_pTrackStore : nullptr;
        in.currentFrame = doc ? doc->m_nCurrentFrame : 0;
        in.pixelSize = m_fPixelSize;
        if (dlg->m_nAllPeaks) {
            in.first = 0;
            in.end = in.store ? in.store->nParticleCount : 0;
        } else {
            in.first = m_nSelectedTrack;
            in.end = m_nSelectedTrack + 1;
        }
        analysis::BuildSquaredDisplacementCdf(in, analysis::LagFrames(m_fTlag, m_fFrameTime), curve);
        // The sizes of two or three populations are bounded by the MSD of the trajectories
        // this window analyses, whatever the Curve window computed last. That MSD takes every
        // lag of every trajectory: the window keeps each trajectory's sums between played
        // frames, and the one-population fit, which no bound judges, does without it.
        const bool bounded = curve.m_nFitModel == tracking::kFitTwoComponent
                             || curve.m_nFitModel == tracking::kFitThreeComponent;
        if (curve.m_nPoints != 0 && curve.m_bFit && bounded)
            bounds = analysis::SelectionFitArguments(in, m_fFrameTime, &dlg->m_boundCache);
        if (dlg->m_pFollow)
            dlg->m_pFollow->SetResultFrame(in.currentFrame);
    }
    if (curve.m_nPoints != 0)
        curve.Fit(bounds.fitMaxExtent2, bounds.fitMaxY);
    // Drawn also when there is no distribution to show: the plot is then empty, never the
    // distribution of an earlier store or frame.
    curve.Draw();
    // Whatever asked for the distribution ("All Peaks", a played frame, an editing command),
    // the dialog shows the values of the fit now drawn.
    dlg->ShowComponentResults();
}
