// The image view's detection, filter, intensity and list members: each one hands the
// work to the document's tracking session.
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "imagelib/CpImage.h"
#include "tracking/TrackingSession.h"

// The unnamed third argument is ignored. The filter needs an image and both frames, so the call
// ends quietly when one of them is absent.
void CzefoView3::BandPassFilter(int noiseLength, int objectLength, int, bool update)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->GetImage() || !doc->m_pRawFrame || !doc->m_pWorkFrame)
        return;
    if (tracking::TrackingSession* session = Session())
        session->BandPassFilter(noiseLength, objectLength, update);
}

// Asks for the working frame but not for the raw one, unlike BandPassFilter.
void CzefoView3::DiscFilter()
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->GetImage() || !doc->m_pWorkFrame)
        return;
    if (tracking::TrackingSession* session = Session())
        session->DiscFilter();
}

void CzefoView3::DetectParticles(int region, float fraction, bool recomputeRange, bool reset)
{
    // Session() binds this view if it is not bound yet, so this may be the first call made.
    // Without a document or session it gives null and nothing happens.
    if (tracking::TrackingSession* session = Session())
        session->DetectParticles(region, fraction, recomputeRange, reset);
}

int CzefoView3::PeakScore(float x, float y)
{
    tracking::TrackingSession* session = Session();
    // Without a session the score is 0, the same value a caller would see for a score of 0.
    return session ? session->PeakScore(x, y) : 0;
}

void CzefoView3::FilterCandidates(float fraction)
{
    if (tracking::TrackingSession* session = Session())
        session->FilterCandidates(fraction);
}

// Only the region flag goes on. The float and the integer are ignored, so passing other values for
// them changes nothing.
void CzefoView3::LiveDetectRefresh(bool region, float, int)
{
    if (tracking::TrackingSession* session = Session())
        session->LiveDetectRefresh(region);
}

float CzefoView3::SuggestThreshold()
{
    tracking::TrackingSession* session = Session();
    return session ? session->SuggestThreshold() : 0.f;
}

void CzefoView3::ExtractFitWindow(int cx, int cy, int, int, int h2, int, int h)
{
    // Only cx, cy, h2 and h go on, in that order; the three unnamed integers are dropped.
    if (tracking::TrackingSession* session = Session())
        session->ExtractFitWindow(cx, cy, h2, h);
}

int CzefoView3::FitAcceptance(const double* params, int n, int, int H, int W, int R, int fitOk, int cx,
                              int cy, double chi2, int e0, double maxEccentricity, char* text)
{
    // Calls a free function, so it works without a document or session. The unnamed integer after
    // n is dropped, and H follows n directly.
    return tracking::FitAcceptance(params, n, H, W, R, fitOk, cx, cy, chi2, e0, maxEccentricity, text);
}

void CzefoView3::MeasureIntensity(int i, int f)
{
    if (tracking::TrackingSession* session = Session())
        session->MeasureIntensity(i, f);
}

void CzefoView3::RemoveTrajectories(int mode)
{
    if (tracking::TrackingSession* session = Session())
        session->RemoveTrajectories(mode);
}

void CzefoView3::RemoveLaterTrajectories()
{
    if (tracking::TrackingSession* session = Session())
        session->RemoveLaterTrajectories();
}

void CzefoView3::UpdateTrajectoryTails()
{
    if (tracking::TrackingSession* session = Session())
        session->UpdateTrajectoryTails();
}

void CzefoView3::StopAviRecording()
{
    // Cleared before the hook is tried, so the flag is 0 even when no aviClose hook is installed.
    // The session reads it as aviRecording at its next settings pull.
    m_bAviRecording = 0;
    if (m_frameLoopHooks.aviClose)
        m_frameLoopHooks.aviClose();
}

int CzefoView3::RefitLostParticle(int largeWindow, int particleRadius, int particlePixels, int i, int f)
{
    tracking::TrackingSession* session = Session();
    // Without a session the result is -1, not 0.
    return session ? session->RefitLostParticle(largeWindow, particleRadius, particlePixels, i, f) : -1;
}
