// The image view's context-menu commands (menu 139): each converts the point of the
// right click to image pixels, edits the particle store through the plain editing
// unit and asks the frame loop to show or re-process a frame.
#include "app/analysiswindows/CDialVelocity.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "res/ContextMenu.h"
#include "app/trackingwindows/DialPlay2.h"
#include "tracking/DriftSelection.h"
#include "tracking/Editing.h"

#include <mutex>

namespace {

// Shown by OnAddParticle when the maximum displacement is more than five times the particle size.
constexpr const char* kDisplacementMessage = "Maximum particle displacement too large ( > 5x particle size )";
constexpr const char* kEndFrameMessage =
    "Current Frame > End particle frame. Use go to end trace or go to corresponding frame before add connection ! ";

} // namespace

// Ties each menu identifier to its member function through one table, then installs the source of
// region pixels. The handlers capture this, so they can run only while the view exists.
void CzefoView3::ConnectEditingCommands()
{
    const std::pair<int, void (CzefoView3::*)()> commands[] = {
        {CMD_ADD_PARTICLE, &CzefoView3::OnAddParticle},
        {CMD_REMOVE_SELECTED_PARTICLE, &CzefoView3::OnRemoveSelectedParticle},
        {CMD_REMOVE_ALL_PARTICLES, &CzefoView3::OnRemoveAllParticles},
        {CMD_SELECT_PARTICLE, &CzefoView3::OnSelectParticle},
        {CMD_GO_TO_END_TRACE, &CzefoView3::OnGoToEndTrace},
        {CMD_GO_TO_CORRESPONDING_FRAME, &CzefoView3::OnGoToCorrespondingFrame},
        {CMD_DELETE_CONNECTION, &CzefoView3::OnDeleteConnection},
        {CMD_STATIC, &CzefoView3::OnStatic},
        {CMD_ADD_CONNECTION_WITHOUT_FIT, &CzefoView3::OnAddConnectionWithoutFit},
        {CMD_ADD_CONNECTION_WITH_FIT, &CzefoView3::OnAddConnectionWithFit},
        {CMD_MOVE_CONNECTION, &CzefoView3::OnMoveConnection},
        {CMD_FIX_END_TRACE, &CzefoView3::OnFixEndTrace},
        {CMD_SELECT_DRIFT_PARTICLE, &CzefoView3::OnSelectDriftParticle},
        {CMD_DESELECT_DRIFT_PARTICLE, &CzefoView3::OnDeselectDriftParticle},
        {CMD_SELECT_ALL_DRIFT_PARTICLES, &CzefoView3::OnSelectAllDriftParticles},
        {CMD_DESELECT_ALL_DRIFT_PARTICLES, &CzefoView3::OnDeselectAllDriftParticles},
    };
    for (const auto& [id, handler] : commands)
        OnCommand(id, [this, handler = handler] { (this->*handler)(); });

    // Region-only detection reads the region's pixel list.
    m_regionPixelSource = [this] {
        // The returned region points into this buffer, so the buffer must outlive the call. It is
        // kept per thread: a call on one thread does not overwrite the list that another thread is
        // reading, but the next call on the same thread does.
        static thread_local std::vector<tracking::RegionPixel> pixels;
        // The count is held within the array: a negative count gives 0 and one beyond the array
        // gives its size, so the loop below cannot read past the end.
        const int n = std::clamp<int>(m_nRegionPixels, 0, int(m_ptRegionPixels.size()));
        pixels.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            pixels[size_t(i)] = tracking::RegionPixel{m_ptRegionPixels[size_t(i)].x, m_ptRegionPixels[size_t(i)].y};
        return tracking::DetectionRegion{pixels.data(), n};
    };
}

namespace {

// What a command works on, gathered once. It tests true only when the document, its image and its
// store are all there, so a command checks it before using any of the pointers.
struct Click {
    CzefoDoc* doc = nullptr;
    CpImage* image = nullptr;
    tracking::TrackStore* store = nullptr;
    explicit operator bool() const { return doc && image && store; }
};

Click ClickContext(CzefoView3& v)
{
    Click c;
    c.doc = v.GetDocument();
    if (c.doc) {
        c.image = c.doc->GetImage();
        c.store = c.doc->m_pTrackStore;
    }
    return c;
}

// The right-clicked point in image pixels.
POINT RightClickPixel(CzefoView3& v, const Click& c)
{
    // ClientToImage converts in place, so it gets copies and the stored click stays in client
    // coordinates for the next conversion.
    int x = v.m_ptRightClick.x, y = v.m_ptRightClick.y;
    v.ClientToImage(c.doc, c.image, &x, &y);
    return POINT{x, y};
}

// False also when no hook is installed, as when there is no playback to ask. Commands test this
// before they start a pass of their own, since the worker may be running the frame loop.
bool PlaybackRunning(const CzefoView3& v)
{
    return v.m_frameLoopHooks.workerRunning && v.m_frameLoopHooks.workerRunning();
}

void ShowParticleCount(CzefoView3& v, const tracking::TrackStore& store)
{
    if (v.m_frameLoopHooks.showParticleCount)
        v.m_frameLoopHooks.showParticleCount(store.nParticleCount);
}

void RecomputeCurves(CzefoView3& v)
{
    // The slider is updated before the curves are refreshed, and each step is skipped when its
    // window or hook is absent.
    if (v.m_pCurveDlg)
        v.m_pCurveDlg->UpdateParticleSlider();
    if (v.m_frameLoopHooks.refreshCurves)
        v.m_frameLoopHooks.refreshCurves();
}

// Runs use(hit) under the tracking lock with the trajectory nearest the right click
// (-1: none).
template <class Use>
void AtClickedTrajectory(CzefoView3& v, const Click& c, Use use)
{
    // The lock is held over both the search and use(hit), so the index still names the same
    // trajectory when it is edited. Code that needs the index later has to copy it out.
    const POINT at = RightClickPixel(v, c);
    auto g = v.LockTracking();
    use(tracking::NearestTrajectory(*c.store, at.x, at.y));
}

} // namespace

// Returns 0 when there is no store, which the callers here read as "no point". Some callers
// already hold the tracking lock, so it must be one that the same thread can take again.
int CzefoView3::FindNearestPoint(float x, float y)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->m_pTrackStore)
        return 0;
    auto g = LockTracking();
    return tracking::FindNearestPoint(*doc->m_pTrackStore, m_nSelectedTrack, doc->m_nCurrentFrame, x, y);
}

void CzefoView3::CopyPointRecord(int trajectory, int sourceFrame, int targetFrame)
{
    CzefoDoc* doc = GetDocument();
    if (!doc || !doc->m_pTrackStore)
        return;
    auto g = LockTracking();
    tracking::CopyPointRecord(*doc->m_pTrackStore, trajectory, sourceFrame, targetFrame);
}

void CzefoView3::OnAddParticle()
{
    Click c = ClickContext(*this);
    if (!c)
        return;
    // With a particle size of 7, a displacement of 35 passes and 36 is refused. This is tested
    // before the store is touched.
    if (m_fMaxDisplacement > 5 * m_fParticleSize) {
        MsgBox::Show(kDisplacementMessage, MB_OK);
        return;
    }
    // Parameters the tracking refuses are refused here too, with the tracking's message.
    tracking::DerivedSizes sizes;
    std::string error;
    if (!tracking::ComputeDerivedSizes(*this, sizes, &error)) {
        MsgBox::Show(error);
        return;
    }
    const POINT at = RightClickPixel(*this, c);
    int candidates = 0;
    {
        auto g = LockTracking();
        // Read before the particle is added, because the old count is needed afterwards: it is the
        // selection when nothing was added and the last argument of the ProcessFrames call below.
        candidates = c.store->nCandidateCount;
        tracking::AddParticleFrame frame;
        frame.working = c.doc->m_pWorkFrame;
        frame.raw = c.doc->m_pRawFrame;
        frame.width = int(c.image->GetWidth());
        frame.height = int(c.image->GetHeight());
        frame.frame = c.doc->m_nCurrentFrame;
        frame.twoColours = c.doc->m_nChannelMode == 2;
        const int added = tracking::AddParticleAt(*c.store, frame, sizes.particleRadius, at.x, at.y);
        // The new trajectory is the selected one (the candidate count when nothing was added).
        m_nSelectedTrack = added >= 0 ? added : candidates;
    }
    if (m_pCurveDlg)
        m_pCurveDlg->UpdateParticleSlider();
    if (!PlaybackRunning(*this)) {
        // The pass below is limited to the selection by raising this flag for one call. Afterwards
        // the dialog's check box decides its value if the dialog is open, otherwise the saved
        // value comes back.
        const int selectedOnly = m_bSelectedOnly;
        m_bSelectedOnly = 1;
        ProcessFrames(-1, 0, 1, m_bTrackingMode, candidates);
        m_bSelectedOnly = m_pPlaybackDlg ? m_pPlaybackDlg->IsDlgButtonChecked(play::kSelectedOnly) : selectedOnly;
    }
    ShowParticleCount(*this, *c.store);
    RefreshView();
}

void CzefoView3::OnRemoveSelectedParticle()
{
    Click c = ClickContext(*this);
    if (!c)
        return;
    // The removal and the reset of the selection share one lock, so the frame loop cannot run
    // between them with an index that may no longer fit. The selection goes to 0 even when the
    // click hit nothing.
    AtClickedTrajectory(*this, c, [&](int hit) {
        if (hit >= 0)
            tracking::RemoveTrajectory(*c.store, hit);
        m_nSelectedTrack = 0;
    });
    RecomputeCurves(*this);
    ShowParticleCount(*this, *c.store);
    ProcessFrames(-1, 0, 1, 0, -2);
    RefreshView();
}

void CzefoView3::OnRemoveAllParticles()
{
    DeleteParticles(0);
    RefreshView();
}

void CzefoView3::OnSelectParticle()
{
    Click c = ClickContext(*this);
    if (!c)
        return;
    // A click that finds no trajectory selects number 0 rather than keeping the old selection.
    AtClickedTrajectory(*this, c, [this](int hit) { m_nSelectedTrack = hit >= 0 ? hit : 0; });
    ProcessFrames(-1, 0, 1, 0, -2);
    RecomputeCurves(*this);
    c.doc->UpdateAllViews(nullptr);
}

namespace {

// The trajectory commands need a selected trajectory of a non-empty list and an image;
// fx, fy receive the click as a float image position.
bool SelectedClick(CzefoView3& v, const Click& c, float& fx, float& fy)
{
    // The order matters: c is tested first because the other two tests read through its store. On
    // false, fx and fy are left unwritten, so callers must not read them.
    if (!c || c.store->nParticleCount <= 0 || !c.store->IsParticle(v.m_nSelectedTrack))
        return false;
    fx = float(v.m_ptRightClick.x);
    fy = float(v.m_ptRightClick.y);
    v.ClientToImageFloat(c.doc, c.image, &fx, &fy);
    return true;
}

// The point of the selected trajectory nearest the right click; 0 when there is none.
int NearestSelectedPoint(CzefoView3& v, const Click& c)
{
    float fx, fy;
    return SelectedClick(v, c, fx, fy) ? v.FindNearestPoint(fx, fy) : 0;
}

// Shows the single frame g as a range whose end is excluded: 12 becomes 12 to 13. While playback
// runs it does nothing.
void ShowFrame(CzefoView3& v, int g)
{
    if (!PlaybackRunning(v))
        v.ProcessFrames(g, g + 1, 1, 0, -1);
}

} // namespace

void CzefoView3::OnGoToEndTrace()
{
    Click c = ClickContext(*this);
    // The point itself is not used, only whether one was found. A nonzero result also proves that
    // the store exists and that the selected index is valid for the access below.
    const int k = NearestSelectedPoint(*this, c);
    if (k == 0)
        return;
    ShowFrame(*this, c.store->ParticleList[m_nSelectedTrack].lastFrame);
}

void CzefoView3::OnGoToCorrespondingFrame()
{
    Click c = ClickContext(*this);
    const int k = NearestSelectedPoint(*this, c);
    // k indexes the points array, so its range is checked before the frame number is read from
    // that entry.
    if (k == 0 || !tracking::IsValidFrame(k))
        return;
    ShowFrame(*this, c.store->ParticleList[m_nSelectedTrack].points[k].frame);
}

void CzefoView3::OnDeleteConnection()
{
    Click c = ClickContext(*this);
    float fx, fy;
    if (!SelectedClick(*this, c, fx, fy))
        return;
    {
        // Held from the search to the deletion, so k still means the same point. FindNearestPoint
        // takes the lock again inside.
        auto g = LockTracking();
        const int k = FindNearestPoint(fx, fy);
        tracking::DeleteConnection(*c.store, m_nSelectedTrack, k);
    }
    c.doc->UpdateAllViews(nullptr);
}

void CzefoView3::OnStatic()
{
    // ProcessFrames gets this request through the member, not an argument, so it is set just
    // before the pass and cleared after it to leave later passes unaffected.
    m_bStatic = 1;
    if (!PlaybackRunning(*this))
        ProcessFrames(-1, 0, 1, 1, -1);
    m_bStatic = 0;
}

void CzefoView3::OnAddConnectionWithoutFit()
{
    Click c = ClickContext(*this);
    float fx, fy;
    if (!SelectedClick(*this, c, fx, fy))
        return;
    bool placed = false;
    {
        auto g = LockTracking();
        placed = tracking::AddConnectionWithoutFit(*c.store, m_nSelectedTrack, c.doc->m_nCurrentFrame, fx, fy);
    }
    if (!placed) {
        // Placing can fail for other reasons, and those end silently. The message appears only
        // when the trajectory ends too early, for example at frame 10 with frame 12 current.
        if (c.store->ParticleList[m_nSelectedTrack].lastFrame < c.doc->m_nCurrentFrame)
            MsgBox::Show(kEndFrameMessage, MB_OK);
        return;
    }
    if (!PlaybackRunning(*this))
        ProcessFrames(-1, 0, 1, 0, -2);
}

void CzefoView3::OnAddConnectionWithFit()
{
    // Selects the clicked trajectory first, so the checks and the fit below apply to it and not to
    // the earlier selection.
    OnSelectParticle();
    Click c = ClickContext(*this);
    float fx, fy;
    if (!SelectedClick(*this, c, fx, fy))
        return;
    if (c.store->ParticleList[m_nSelectedTrack].lastFrame < c.doc->m_nCurrentFrame) {
        MsgBox::Show(kEndFrameMessage, MB_OK);
        return;
    }
    // The forced position holds for one pass only. The conversion to whole pixels drops the
    // fraction, so 41.8 becomes 41.
    m_bForcePosition = 1;
    m_nForceX = int(fx);
    m_nForceY = int(fy);
    if (!PlaybackRunning(*this))
        ProcessFrames(-1, 0, 1, 1, -2);
    m_bForcePosition = 0;
}

void CzefoView3::OnMoveConnection()
{
    m_bMoveConnection = 1;
    Click c = ClickContext(*this);
    float fx, fy;
    if (!SelectedClick(*this, c, fx, fy))
        return;
    // Taken until the end of the function, so the point index and the neighbouring coordinates
    // copied below all describe the same state of the store.
    auto g = LockTracking();
    const tracking::MoveConnectionStart m =
        tracking::StartMoveConnection(*c.store, m_nSelectedTrack, c.doc->m_nCurrentFrame, fx, fy);
    m_nMovePoint = m.frame;
    m_fPrevX = m.prevX;
    m_fPrevY = m.prevY;
    m_fNextX = m.nextX;
    m_fNextY = m.nextY;
}

void CzefoView3::OnFixEndTrace()
{
    OnSelectParticle();
    Click c = ClickContext(*this);
    float fx, fy;
    if (!SelectedClick(*this, c, fx, fy))
        return;
    {
        // The search, the comparison with the first frame and the cut happen under one lock. With
        // a first frame of 5, a nearest point of 3 leaves the trajectory as it is, while 5 or more
        // ends it there.
        auto g = LockTracking();
        const int k = FindNearestPoint(fx, fy);
        const tracking::TrackRecord& r = c.store->ParticleList[m_nSelectedTrack];
        // A trajectory is never ended before its first point.
        if (k >= r.firstFrame)
            tracking::FixEndTrace(*c.store, m_nSelectedTrack, k);
    }
    if (!PlaybackRunning(*this))
        ProcessFrames(-1, 0, 1, 1, -2);
}

namespace {

void ChangeDriftSelection(CzefoView3& v, bool add)
{
    Click c = ClickContext(v);
    if (!c)
        return;
    // A miss keeps -1 and changes nothing, unlike OnSelectParticle, which falls back to trajectory
    // 0. The views are updated in both cases.
    int hit = -1;
    AtClickedTrajectory(v, c, [&hit](int nearest) { hit = nearest; });
    if (hit >= 0)
        add ? tracking::AddDriftSelection(hit) : tracking::RemoveDriftSelection(hit);
    c.doc->UpdateAllViews(nullptr);
}

void ChangeWholeDriftSelection(CzefoView3& v, bool add)
{
    CzefoDoc* doc = v.GetDocument();
    if (!doc || !doc->m_pTrackStore)
        return;
    // The count is limited to the track capacity, so no index outside it reaches the selection
    // functions; an empty store makes the loop do nothing.
    const int n = std::clamp<int>(doc->m_pTrackStore->nParticleCount, 0, tracking::kMaxTracks);
    for (int i = 0; i < n; ++i)
        add ? tracking::AddDriftSelection(i) : tracking::RemoveDriftSelection(i);
    doc->UpdateAllViews(nullptr);
}

} // namespace

void CzefoView3::OnSelectDriftParticle() { ChangeDriftSelection(*this, true); }
void CzefoView3::OnDeselectDriftParticle() { ChangeDriftSelection(*this, false); }
void CzefoView3::OnSelectAllDriftParticles() { ChangeWholeDriftSelection(*this, true); }
void CzefoView3::OnDeselectAllDriftParticles() { ChangeWholeDriftSelection(*this, false); }
