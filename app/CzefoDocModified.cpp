// Saving before closing: whether the trajectories or the tracking settings changed since the
// project was last saved or read, and the question asked before the document closes (a
// playback worker is stopped first).
#include "app/CzefoDoc.h"

#include "app/CzefoView3.h"
#include "app/trackingwindows/DialPlay2.h"
#include "tracking/TrackStore.h"
#include "platform/Services.h"
#include "tracking/TrackingParameters.h"

#include <cstring>
#include <mutex>

namespace {

// 64-bit FNV-1a over byte ranges, fed in order.
class Fingerprint
{
public:
    void Bytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            m_h ^= p[i];
            m_h *= 1099511628211ull;
        }
    }
    template <typename T> void Value(const T& v) { Bytes(&v, sizeof v); }
    uint64_t Result() const { return m_h; }

private:
    uint64_t m_h = 1469598103934665603ull;
};

// The fields of the records, never their padding bytes (which carry no meaning and need not
// survive a copy).
void AddRecords(Fingerprint& fp, const tracking::TrackRecord* records, const tracking::TrackFrameScores* scores,
                int count)
{
    fp.Value(count);
    for (int t = 0; t < count && t < tracking::kMaxTracks; ++t) {
        const tracking::TrackRecord& r = records[t];
        for (const tracking::TrackPoint& q : r.points) {
            fp.Bytes(&q, offsetof(tracking::TrackPoint, dead) + sizeof q.dead);
            fp.Value(q.present);
        }
        fp.Value(r.firstFrame);
        fp.Value(r.lastFrame);
        fp.Value(r.dead);
        fp.Value(r.missed);
        fp.Bytes(&scores[t], sizeof scores[t]);
    }
}

// The settings that decide detection and tracking, as the project file keeps them.
void AddSettings(Fingerprint& fp, const tracking::TrackingParameters& p)
{
    fp.Value(p.m_nThresholdSlider);
    fp.Value(p.m_fDetectionFraction);
    fp.Value(p.m_fFrameTime);
    fp.Value(p.m_fPixelSize);
    fp.Value(p.m_fParticleSize);
    fp.Value(p.m_fMaxDisplacement);
    fp.Value(p.m_fEccentricityMax);
    fp.Value(p.m_nDeathFrames);
    fp.Value(p.m_nShortTrajectories);
    fp.Value(p.m_bTrackingMode);
    fp.Value(p.m_bImmobilized);
    fp.Value(p.m_bSearchNew);
    fp.Value(p.m_bSuperposition);
}

} // namespace

uint64_t CzefoDoc::CurrentStateFingerprint()
{
    CzefoView3* view = nullptr;
    for (View* v : GetViews())
        if ((view = dynamic_cast<CzefoView3*>(v)))
            break;
    Fingerprint fp;
    // The playback worker changes the store and the settings only while it holds the lock.
    std::unique_lock<std::recursive_mutex> hold;
    if (view)
        hold = view->LockTracking();
    if (const tracking::TrackStore* s = m_pTrackStore) {
        AddRecords(fp, s->ParticleList, s->ParticleScores, s->nParticleCount);
        AddRecords(fp, s->CandidateList, s->CandidateScores, s->nCandidateCount);
    }
    AddSettings(fp, view ? static_cast<const tracking::TrackingParameters&>(*view) : tracking::TrackingParameters{});
    return fp.Result();
}

void CzefoDoc::MarkSaved()
{
    SetModifiedFlag(false);
    m_nSavedState = CurrentStateFingerprint();
    m_bSavedStateTaken = true;
}

bool CzefoDoc::IsModified()
{
    if (Document::IsModified())
        return true;
    return m_bSavedStateTaken && CurrentStateFingerprint() != m_nSavedState;
}

void CzefoDoc::StopPlayback()
{
    for (View* v : GetViews())
        if (auto* view = dynamic_cast<CzefoView3*>(v); view && view->m_pPlaybackDlg)
            view->m_pPlaybackDlg->StopPlayback();
}

void CzefoDoc::OnCloseDocument()
{
    StopPlayback();
    for (View* v : GetViews())
        if (auto* view = dynamic_cast<CzefoView3*>(v))
            view->ClearMouseStatus();
    Document::OnCloseDocument();
}

bool CzefoDoc::SaveModified()
{
    // The question is about a state that no longer changes behind it.
    StopPlayback();
    if (!IsModified())
        return true;
    const std::string name = GetTitle().empty() ? std::string("this stack") : GetTitle();
    const int answer = MsgBox::Show("The trajectories or the tracking settings of " + name +
                                        " have changed since the project was last saved.\n"
                                        "Save the project before closing?",
                                    MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == MSG_NO)
        return true;
    if (answer != MSG_YES)
        return false;
    for (View* v : GetViews())
        if (auto* view = dynamic_cast<CzefoView3*>(v))
            return view->OnSaveProjectAs();
    return false;
}
