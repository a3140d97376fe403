// The project file of an open stack: "Save project as..." and "open project", and the
// reading of a project dropped on the child frame. The bytes are laid out and checked by
// ProjectData; this module gathers the view's and the document's state into it and applies
// a decoded project back, then lets the dialogs show the restored state.
//
// A project is decoded whole before anything changes: a file that is no project of a
// version we read (a stack, another version, a short, damaged or hostile file, a path that
// cannot be opened) is refused with a message and leaves everything as it was.
#include "app/CzefoView3.h"

#include "app/CzefoDoc.h"
#include "app/ProjectData.h"
#include "app/ProjectFileDialogs.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "res/ResourceIds.h"
#include "tracking/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace pd = project_dialogs;

static_assert(kProjectMaxRegionPixels == kRegionPixelCapacity && kProjectMaxRegionVertices == kRegionVertexCapacity,
              "the project's region limits are the view's arrays");

namespace {

const char* const kProjectFilter = "PRJ FILES  (*.prj)|*.prj|All Files (*.*)|*.*||";
const char* const kNameMismatch = "Project file is not associated whith this file !!! ";

int32_t Truncated(float v)
{
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return int32_t(v);
}

void GatherTracks(const tracking::TrackRecord* records, const tracking::TrackFrameScores* scores, int count,
                  std::vector<ProjectTrack>& out)
{
    count = std::clamp(count, 0, tracking::kMaxTracks);
    out.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        std::memcpy(&out[size_t(i)].record, &records[i], sizeof(tracking::TrackRecord));
        std::memcpy(&out[size_t(i)].scores, &scores[i], sizeof(tracking::TrackFrameScores));
    }
}

// Records go to the first slots; score blocks only when the file has them.
void ApplyTracks(const std::vector<ProjectTrack>& tracks, bool scores, tracking::TrackRecord* records,
                 tracking::TrackFrameScores* scoreBlocks, int32_t& count)
{
    for (size_t i = 0; i < tracks.size(); ++i) {
        std::memcpy(&records[i], &tracks[i].record, sizeof(tracking::TrackRecord));
        if (scores)
            std::memcpy(&scoreBlocks[i], &tracks[i].scores, sizeof(tracking::TrackFrameScores));
    }
    count = int32_t(tracks.size());
}

int DisplayWidth(const CzefoDoc& d) { return d.m_pImage && d.m_pImage->IsValid() ? int(d.m_pImage->GetWidth()) : 0; }
int DisplayHeight(const CzefoDoc& d)
{
    return d.m_pImage && d.m_pImage->IsValid() ? int(d.m_pImage->GetHeight()) : 0;
}

} // namespace

// ---- gathering ---------------------------------------------------------------------------

static void GatherBlockA(CzefoView3& v, const CzefoDoc& d, ProjectData& p)
{
    p.frameTime = v.m_fFrameTime;
    p.pixelSize = v.m_fPixelSize;
    p.particleSize = v.m_fParticleSize;
    p.maxDisplacement = v.m_fMaxDisplacement;
    p.eccentricityMax = v.m_fEccentricityMax;
    p.deathFrames = v.m_nDeathFrames;
    p.shortTrajectories = v.m_nShortTrajectories;
    p.trackingMode = v.m_bTrackingMode;
    p.immobilized = v.m_bImmobilized;
    p.gaussFilter = d.m_bGaussFilter;
    p.invert = d.m_bInvert;
    p.searchNew = v.m_bSearchNew;
    p.superposition = v.m_bSuperposition;
    p.from = v.m_nFrom;
    p.to = v.m_nTo;
    p.playbackFrames = v.m_nPlaybackFrames;
    p.allFrames = v.m_bAllFrames;
    p.alex = d.m_bAlex;
    p.alexOrder12 = d.m_bAlexOrder12;
    p.adaptContrast = d.m_bAdaptContrast;
    p.removeBackground = d.m_bRemoveBackground;
    p.peakZoneSearch = d.m_bPeakZoneSearch;
    p.showTrajectories = d.m_bShowTrajectories;
    p.showPsf = d.m_bShowPsf;
    p.showLabels = d.m_bShowLabels;
}

static void GatherBlockB(CzefoView3& v, const CzefoDoc& d, ProjectData& p)
{
    p.defineRegion = v.m_bDefineRegion;
    p.regionDefined = v.m_bRegionDefined;
    const int pixels = std::clamp<int>(v.m_nRegionPixels, 0, int(v.m_ptRegionPixels.size()));
    p.regionPixels.resize(size_t(pixels));
    for (int i = 0; i < pixels; ++i)
        p.regionPixels[size_t(i)] = {v.m_ptRegionPixels[size_t(i)].x, v.m_ptRegionPixels[size_t(i)].y};
    const int vertices = std::clamp<int>(v.m_nRegionPoints, 0,
                                         int(std::min(v.m_ptRegion.size(), v.m_ptRegionMapped.size())));
    p.regionVertices.resize(size_t(vertices));
    for (int i = 0; i < vertices; ++i) {
        const POINT a = v.m_ptRegion[size_t(i)], b = v.m_ptRegionMapped[size_t(i)];
        p.regionVertices[size_t(i)] = {a.x, a.y, b.x, b.y};
    }
    p.detectionFraction = v.m_fDetectionFraction;
    p.liveFilter = pd::DetectLiveFilter(v);
    p.adaptContrastRegion = pd::DetectAdaptContrastRegion(v);
    p.autoDelete = d.m_bAutoDelete;
    p.searchNewAgain = v.m_bSearchNew;
    p.thresholdSlider = v.m_nThresholdSlider;
}

static void GatherBlockC(CzefoView3& v, const CzefoDoc& d, ProjectData& p)
{
    std::copy(tracking::TransformFreeFlags, tracking::TransformFreeFlags + kProjectTransformTerms, p.transformFlags);
    std::copy(tracking::TransformParams, tracking::TransformParams + kProjectTransformTerms, p.transformParams);
    pd::AlignmentChecks(v, p.alignChecks);
    p.alignOn = d.m_bAlignOn;
    p.inverseColor = d.m_bInverseColor;
    p.adaptBrightness = d.m_bAdaptBrightness;
    p.mergeColors = d.m_bMergeColors;
    p.multiColor = d.m_bMultiColor;
    p.fixLeft = d.m_bFixLeft;
    p.fixRight = d.m_bFixRight;
    p.channelMode = d.m_nChannelMode;
    p.viewPeaks = v.m_bViewPeaks;
    if (p.HasFrozenPlane()) {
        const int W = DisplayWidth(d), H = DisplayHeight(d);
        p.planeWidth = W;
        p.planeHeight = H;
        p.frozenPlane.assign(size_t(W) * size_t(H), 0);
        if (d.m_pSecondCopy) {
            for (int x = 0; x < W; ++x)
                for (int y = 0; y < H; ++y)
                    p.frozenPlane[size_t(x) * H + y] = Truncated(d.m_pSecondCopy[size_t(y) * W + x]);
        }
    }
    p.transformLoaded = v.m_bTransformLoaded;
    p.colorMap = d.m_nColorMap;
    p.delay = pd::PlaybackDelay(v);
    if (const tracking::TrackStore* s = d.m_pTrackStore) {
        GatherTracks(s->ParticleList, s->ParticleScores, s->nParticleCount, p.particles);
        GatherTracks(s->CandidateList, s->CandidateScores, s->nCandidateCount, p.candidates);
    }
    p.frameCount = d.m_nFrameCount;
    p.currentFrame = d.m_nCurrentFrame;
    p.zoom[0] = d.m_fZoom[0];
    p.zoom[1] = d.m_fZoom[1];
    p.zoom[2] = d.m_fPrevZoom[0];
    p.zoom[3] = d.m_fPrevZoom[1];
    p.centreX = d.m_nCentreX;
    p.centreY = d.m_nCentreY;
    const DcPoint scroll = v.GetScrollPosition();
    p.scrollX = scroll.x;
    p.scrollY = scroll.y;
}

bool CzefoView3::WriteProjectFile(const std::string& path)
{
    CzefoDoc* d = GetDocument();
    if (!d)
        return false;
    ProjectData p;
    std::memcpy(p.stackName, d->m_szStackName, std::min(sizeof p.stackName - 1, sizeof d->m_szStackName));
    p.stackName[kProjectNameBytes - 1] = 0;
    OpenPlaybackDialog();
    OpenAlignmentDialog();   // a dialog made here stays hidden
    {
        auto hold = LockTracking();
        GatherBlockA(*this, *d, p);
        GatherBlockB(*this, *d, p);
        GatherBlockC(*this, *d, p);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    bool opened = false;
    if (!EncodeProject(p, bytes, error)) {
        MsgBox::Show("The project cannot be saved: " + error + ".\n" + path, MB_OK | MB_ICONWARNING);
        return false;
    }
    // A file that cannot be created is passed over in silence; one that fails on the way
    // (full disk) is reported, and the file that was there stays as it was.
    if (!WriteFileAtomically(path, bytes, opened)) {
        if (opened)
            MsgBox::Show("The project file could not be written completely; the file on disk is unchanged.\n" + path,
                         MB_OK | MB_ICONWARNING);
        return false;
    }
    d->MarkSaved();
    return true;
}

// ---- applying ----------------------------------------------------------------------------

static void ApplyBlockA(CzefoView3& v, CzefoDoc& d, const ProjectData& p)
{
    v.m_fFrameTime = p.frameTime;
    v.m_fPixelSize = p.pixelSize;
    v.m_fParticleSize = p.particleSize;
    v.m_fMaxDisplacement = p.maxDisplacement;
    v.m_fEccentricityMax = p.eccentricityMax;
    // Their edits take digits only: a negative count comes from a damaged file, and the
    // tracking step subtracts it from frame numbers.
    v.m_nDeathFrames = std::max(p.deathFrames, 0);
    v.m_nShortTrajectories = std::max(p.shortTrajectories, 0);
    v.m_bTrackingMode = 0;   // a read project never tracks until the user says so
    v.m_bImmobilized = p.immobilized;
    d.m_bGaussFilter = p.gaussFilter;
    d.m_bInvert = p.invert;
    v.m_bSearchNew = 0;
    v.m_bSuperposition = p.superposition;
    v.m_nFrom = p.from;
    v.m_nTo = p.to;
    v.m_nPlaybackFrames = p.playbackFrames;
    // The playback range stays inside the open stack.
    if (const int frames = d.m_nFrameCount; frames > 0) {
        v.m_nFrom = std::clamp(p.from, 0, frames - 1);
        v.m_nTo = std::clamp(p.to, 0, frames - 1);
        v.m_nPlaybackFrames = std::clamp(p.playbackFrames, 0, frames);
    }
    v.m_bAllFrames = p.allFrames;
    d.m_bAlex = p.alex;
    d.m_bAlexOrder12 = p.alexOrder12;
    d.m_bAdaptContrast = p.adaptContrast;
    d.m_bRemoveBackground = p.removeBackground;
    d.m_bPeakZoneSearch = p.peakZoneSearch;
    d.m_bShowTrajectories = p.showTrajectories;
    d.m_bShowPsf = p.showPsf;
    d.m_bShowLabels = p.showLabels;
}

static void ApplyRegion(CzefoView3& v, const ProjectData& p)
{
    v.m_bDefineRegion = p.defineRegion;
    v.m_bRegionDefined = p.regionDefined;
    // The arrays hold their capacities, which the decoder has checked the counts against.
    if (v.m_ptRegionPixels.size() < p.regionPixels.size())
        v.m_ptRegionPixels.resize(p.regionPixels.size());
    for (std::vector<POINT>* a : {&v.m_ptRegion, &v.m_ptRegionMapped}) {
        if (a->size() < p.regionVertices.size())
            a->resize(p.regionVertices.size());
    }
    for (size_t i = 0; i < p.regionPixels.size(); ++i)
        v.m_ptRegionPixels[i] = POINT{p.regionPixels[i].x, p.regionPixels[i].y};
    v.m_nRegionPixels = int32_t(p.regionPixels.size());
    for (size_t i = 0; i < p.regionVertices.size(); ++i) {
        const ProjectVertex& q = p.regionVertices[i];
        v.m_ptRegion[i] = POINT{q.x, q.y};
        v.m_ptRegionMapped[i] = POINT{q.mappedX, q.mappedY};
    }
    v.m_nRegionPoints = int32_t(p.regionVertices.size());
    v.m_fDetectionFraction = p.detectionFraction;
}

static void ApplyDisplaySwitches(CzefoView3& v, CzefoDoc& d, const ProjectData& p)
{
    std::copy(p.transformFlags, p.transformFlags + kProjectTransformTerms, tracking::TransformFreeFlags);
    std::copy(p.transformParams, p.transformParams + kProjectTransformTerms, tracking::TransformParams);
    d.m_bAlignOn = p.alignOn;
    d.m_bInverseColor = p.inverseColor;
    d.m_bAdaptBrightness = p.adaptBrightness;
    d.m_bMergeColors = p.mergeColors;
    d.m_bMultiColor = p.multiColor;
    d.m_bFixLeft = p.fixLeft;
    d.m_bFixRight = p.fixRight;
    d.m_nChannelMode = p.channelMode;
    v.m_bViewPeaks = p.viewPeaks;
}

// The frozen plane back into the second copy (x outer, y inner in the file).
static void ApplyFrozenPlane(CzefoDoc& d, const ProjectData& p)
{
    const int W = p.planeWidth, H = p.planeHeight;
    if (!d.m_pSecondCopy || W != DisplayWidth(d) || H != DisplayHeight(d))
        return;
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y)
            d.m_pSecondCopy[size_t(y) * W + x] = float(p.frozenPlane[size_t(x) * H + y]);
}

// The file's frame count may not exceed the open stack's; the current frame stays in it.
static void ApplyFramePosition(CzefoDoc& d, const ProjectData& p)
{
    int count = p.frameCount;
    if (d.m_nFrameCount > 0 && (count < 1 || count > d.m_nFrameCount))
        count = d.m_nFrameCount;
    if (count != d.m_nFrameCount) {
        d.m_nFrameCount = count;
        d.m_nHalfFrameCount = count / 2;
    }
    d.m_nCurrentFrame = count > 0 ? std::clamp(p.currentFrame, 0, count - 1) : d.m_nCurrentFrame;
    d.m_nCentreX = p.centreX;
    d.m_nCentreY = p.centreY;
}

// A project is decoded whole before anything of the open stack changes: only a file that
// decodes as a project of a version we read may replace the lists and the settings. Any
// other file (one that cannot be opened, a stack, a project of another version, a text, a
// cut or damaged project) gets one message naming it and leaves everything as it was.
bool CzefoView3::ReadProjectFile(const std::string& path, int check)
{
    CzefoDoc* d = GetDocument();
    if (!d)
        return false;
    d->m_bDropped = 0;
    std::vector<uint8_t> bytes;
    std::string error;
    bool opened = false;
    const bool whole = ReadProjectBytes(path, bytes, error, opened);
    if (!opened) {
        MsgBox::Show("The project file cannot be opened" + (error.empty() ? std::string() : ": " + error)
                         + ".\nNothing has been changed.\n" + path,
                     MB_OK | MB_ICONWARNING);
        return false;
    }
    ProjectData p;
    const ProjectDecode result = whole
        ? DecodeProject(bytes.data(), bytes.size(), DisplayWidth(*d), DisplayHeight(*d), p, error)
        : ProjectDecode::Refused;
    if (result == ProjectDecode::UnknownVersion) {
        MsgBox::Show("This file is a project file of version " + std::to_string(p.version)
                         + ", which this program does not read (it reads versions 9876 to 9878); nothing has been "
                           "changed.\n" + path,
                     MB_OK | MB_ICONWARNING);
        return false;
    }
    if (result == ProjectDecode::NotAProject) {
        MsgBox::Show("This file is not a project file; nothing has been changed.\n" + path, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (result != ProjectDecode::Ok) {
        MsgBox::Show("The project file cannot be read: " + error + ".\nNothing has been changed.\n" + path,
                     MB_OK | MB_ICONWARNING);
        return false;
    }
    std::vector<uint8_t>().swap(bytes);
    // The reader works through the Playback dialog: make sure it is there.
    if (check || !pd::PlaybackExists(*this))
        OpenPlaybackDialog();
    if (check && std::strcmp(p.stackName, d->m_szStackName) != 0)
        MsgBox::Show(kNameMismatch, MB_OK);
    ApplyProject(p);
    // What was read is what a close compares against.
    if (CzefoDoc* doc = GetDocument())
        doc->MarkSaved();
    return true;
}

void CzefoView3::ApplyProject(const ProjectData& p)
{
    CzefoDoc* d = GetDocument();
    if (!d)
        return;
    {
        auto hold = LockTracking();
        ApplyBlockA(*this, *d, p);
    }
    pd::SetPlaybackBlockAChecks(*this);
    if (p.HasRegionBlock()) {
        {
            auto hold = LockTracking();
            ApplyRegion(*this, p);
        }
        pd::EnsureDetectDialog(*this);
        pd::ApplyDetectState(*this, p.liveFilter, p.detectionFraction, p.adaptContrastRegion);
        d->m_bAutoDelete = p.autoDelete;
        m_bSearchNew = p.searchNewAgain;
        m_nThresholdSlider = p.thresholdSlider;
        pd::SetPlaybackRegionBlock(*this);
    }
    pd::SetPlaybackAlexChecks(*this);
    {
        auto hold = LockTracking();
        ApplyDisplaySwitches(*this, *d, p);
    }
    OpenAlignmentDialog();
    pd::SetAlignmentChecks(*this, p.alignChecks);
    if (p.alignOn)
        pd::LockAlignmentForTransform(*this);
    pd::SetAlignmentDisplayChecks(*this);
    if (p.HasFrozenPlane()) {
        ApplyFrozenPlane(*d, p);
        ComputeDisplayRange();
    }
    m_bTransformLoaded = p.transformLoaded;
    d->m_nColorMap = p.colorMap;
    if (p.colorMap == 0)
        d->OnColorMap0();
    else if (p.colorMap == 2)
        d->OnColorMap2();
    else if (p.colorMap == 3)
        d->OnColorMap3();
    pd::PlaybackUpdateControls(*this);
    pd::ReapplyTransform(*this);
    pd::SetPlaybackDelay(*this, p.delay);
    {
        auto hold = LockTracking();
        if (tracking::TrackStore* s = d->m_pTrackStore) {
            ApplyTracks(p.particles, p.HasScoreBlocks(), s->ParticleList, s->ParticleScores, s->nParticleCount);
            ApplyTracks(p.candidates, p.HasScoreBlocks(), s->CandidateList, s->CandidateScores, s->nCandidateCount);
        }
        ApplyFramePosition(*d, p);
    }
    pd::PlaybackShowFrameNumber(*this, d->m_nCurrentFrame);
    // The current frame again, shown, without tracking.
    ProcessFrames(-1, 0, 1, 0, -2);
}

// ---- commands ----------------------------------------------------------------------------

bool CzefoView3::OnSaveProjectAs()
{
    std::string path;
    return FileDialog::GetSavePath(path, kProjectFilter, "prj") && WriteProjectFile(path);
}

void CzefoView3::OnOpenProject()
{
    std::string path;
    if (FileDialog::GetOpenPath(path, kProjectFilter))
        ReadProjectFile(path, 1);
}
