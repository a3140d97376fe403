// The image view's analysis members: each gathers the document's and the view's data into
// the input of its plain unit (analysis/), runs it under the tracking lock and writes the
// results back.
#include "analysis/CurveData.h"
#include "analysis/LocalDiffusion.h"
#include "analysis/MotionClassifier.h"
#include "analysis/Simulator.h"
#include "analysis/TrajectoryCurves.h"
#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialVelocity.h"
#include "app/analysiswindows/FollowPlayedFrames.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"

#include <mutex>

namespace {

// Feeds the store, the view's settings and the Curve dialog's plot to free analysis functions, the
// plot being where curves and fits are kept. ComputeTrajectoryCurves is the main path: it builds
// the curve while holding the reading lock, then releases it before showing a message or calling
// the draw and value callbacks. The two fit limits it passes in are copied back into the view, so
// they carry over from one build to the next. SimulateTrajectory takes LockTracking instead of the
// reading lock. The numeric helpers at the end keep nothing in the view.
analysis::MotionSettings MotionSettingsOf(const CzefoView3& v)
{
    analysis::MotionSettings m;
    m.networkMs = v.m_nNetFrameTime;
    m.minSegmentSize = v.m_nMinSegmentSize;
    return m;
}

} // namespace

void CzefoView3::ComputeTrajectoryCurves(int draw)
{
    // The plot is dereferenced further down for its capacity and its m_bKeepFitFraction flag, so
    // nothing can run without it.
    if (!m_pCurveDlgCurve)
        return;
    CzefoDoc* doc = GetDocument();
    bool tell = false;
    {
        auto lock = LockTrackingForReading();
        analysis::CurveBuildInput in;
        in.store = doc ? doc->m_pTrackStore : nullptr;
        // A missing document does not end the call: the build gets a null store and frame -1, and
        // the redraw below still happens.
        in.currentFrame = doc ? doc->m_nCurrentFrame : -1;
        in.frameTime = m_fFrameTime;
        in.pixelSize = m_fPixelSize;
        in.selectedParticle = m_nSelectedTrack;
        in.curveFromFrame = m_nCurveFirst;
        in.curveToFrame = m_nCurveLast;
        in.curveAllFrames = m_bCurveWhole != 0;
        in.velocityThreshold = m_fVelocityThreshold;
        in.velocityBelow = m_bVelocityBelow;
        in.velocityAtLeast = m_bVelocityAtLeast;
        in.motion = MotionSettingsOf(*this);
        // Starts from the limits the previous build left; they are stored again after this one,
        // while the lock is still held.
        analysis::CurveFitArguments fit{m_fFitMaxY, m_fFitMaxExtent2};
        bool full = false;
        analysis::BuildTrajectoryCurve(in, m_pCurveDlgCurve, fit, &full);
        // Said once while the curve stays too long (it is rebuilt at every frame of a play).
        tell = full && !m_bCurveFullReported;
        // Overwritten at every build, and only after the line above has read the old value. Builds
        // that are full, full, not full and full again give a message at the first and the fourth.
        m_bCurveFullReported = full;
        m_fFitMaxY = fit.fitMaxY;
        m_fFitMaxExtent2 = fit.fitMaxExtent2;
        // The frame number is noted only when the dialog shows the plot just built; otherwise it
        // would be credited with a frame its own plot does not hold.
        if (m_pCurveDlg && m_pCurveDlg->m_pFollow && m_pCurveDlg->m_pCurve == m_pCurveDlgCurve)
            m_pCurveDlg->m_pFollow->SetResultFrame(in.currentFrame);
    }
    // Stands outside the locked block, so the tracking lock is not held while the message is open.
    if (tell)
        MsgBox::Show(Format("The curve holds %d points: the points past them (the last "
                            "trajectories) are left out of the plot and of its saved file.",
                            m_pCurveDlgCurve->GetCapacity()),
                     MB_OK | MB_ICONWARNING);
    // The plot is redrawn whether or not a curve was built: a rebuild that finds no points
    // shows an empty plot, as its values beside it are empty, never the previous curve.
    if (draw && m_fnDrawCurveDlg)
        m_fnDrawCurveDlg();
    // The values shown beside the plot follow it (a segment fit draws nothing and shows
    // nothing).
    if (draw && m_fnCurveDlgComputed && !m_pCurveDlgCurve->m_bKeepFitFraction)
        m_fnCurveDlgComputed();
}

void CzefoView3::ComputeFrameRanges(int)
{
}

void CzefoView3::ClassifyMotion(int n, const double* x, const double* y, int unused, int t)
{
    // The settings are read from the view at each call, so a changed minimum segment size counts
    // from the next classification on.
    analysis::ClassifyMotion(MotionSettingsOf(*this), n, x, y, unused, t, m_pCurveDlgCurve);
}

void CzefoView3::LocalDiffusionAlongTrack(int n, const double* x, const double* y)
{
    if (m_pCurveDlgCurve)
        analysis::LocalDiffusionAlongTrack(*m_pCurveDlgCurve, n, x, y);
}

void CzefoView3::ComputeMSD()
{
    CzefoDoc* doc = GetDocument();
    if (!m_pCurveDlgCurve || !doc || !doc->m_pTrackStore)
        return;
    auto lock = LockTrackingForReading();
    // Takes the selected trajectory whatever the plot's own settings are, and hands over the plot
    // by reference, hence the test for it above.
    analysis::ComputeMSD(*doc->m_pTrackStore, m_nSelectedTrack, m_fPixelSize, m_fFrameTime, *m_pCurveDlgCurve);
}

void CzefoView3::ComputeTrajectoryBounds()
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->m_pTrackStore)
        return;
    auto lock = LockTrackingForReading();
    analysis::ComputeTrajectoryBounds(*doc->m_pTrackStore, doc->m_nCurrentFrame, m_fPixelSize);
}

void CzefoView3::SimulateTrajectory()
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->m_pTrackStore) {
        // Set even though there is nothing to simulate, so MotionStatsAveraging is 1 after this
        // early exit.
        analysis::MotionStatsAveraging = 1;
        return;
    }
    CpImage* image = doc->GetImage();
    // Without an image the simulation still runs, with a width and height of 0.
    const int width = image ? static_cast<int>(image->GetWidth()) : 0;
    const int height = image ? static_cast<int>(image->GetHeight()) : 0;
    auto lock = LockTracking();
    analysis::SimulateTrajectory(*doc->m_pTrackStore, m_nSelectedTrack, width, height, m_fPixelSize);
}

float CzefoView3::NextUniformSim(int32_t* seed)
{
    return analysis::NextUniformSim(seed);
}

double CzefoView3::GaussianDeviate(double mean, double sd)
{
    return analysis::GaussianDeviate(mean, sd);
}

int CzefoView3::Fft(int direction, int m, double* re, double* im)
{
    return analysis::Fft(direction, m, re, im);
}

double CzefoView3::PrincipalAxisRatio(const double* x, const double* y, int n)
{
    return analysis::PrincipalAxisRatio(x, y, n);
}

double CzefoView3::TrackMsdFit(int n, const double* x, const double* y)
{
    // A result of 0.0 can also mean that there is no plot to fit with.
    return m_pCurveDlgCurve ? analysis::TrackMsdFit(*m_pCurveDlgCurve, n, x, y) : 0.0;
}

int CzefoView3::SegmentsIntersect(float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4)
{
    return analysis::SegmentsIntersect(x1, y1, x2, y2, x3, y3, x4, y4);
}

void CzefoView3::CrossCorrelate16(const uint16_t* a, const uint16_t* b, int width, int height,
                                  int shift)
{
    analysis::CrossCorrelate16(a, b, width, height, shift);
}
