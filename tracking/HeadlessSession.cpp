// Headless tracking session over an SPE, FITS or TIFF stack.
#include "tracking/HeadlessSession.h"

#include "tracking/TrackLists.h"

#include <algorithm>

HeadlessSession::HeadlessSession(GaussFitFunction fit) : store_(new TrackStore)
{
    state.view.params = &params;
    state.view.detection = &detection;
    state.view.step.fit = fit;
    state.doc.store = store_.get();
    state.hooks.message = [this](const std::string& t) { messages.push_back(t); };
}

HeadlessSession::~HeadlessSession() = default;

bool HeadlessSession::Open(const std::string& path, std::string* error)
{
    // The same reader as the document's: the same checks, messages and frames.
    std::unique_ptr<StackFrameReader> reader =
        OpenStackReader(path, StackKindOfPath(path), [this](const std::string& t) { messages.push_back(t); });
    if (!reader || !FrameLoopReadsKind(reader->Kind()) || reader->Width() <= 0 || reader->Height() <= 0
        || reader->FrameCount() <= 0) {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    reader_ = std::move(reader);
    FrameLoopDocument& d = state.doc;
    d.reader = reader_.get();
    d.width = reader_->Width();
    d.height = reader_->Height();
    d.frameCount = std::min(reader_->FrameCount(), kMaxFrames);
    d.stackPath = reader_->Path();
    d.currentFrame = 0;
    const size_t count = size_t(d.width) * d.height;
    working_.assign(count, 0.f);
    raw_.assign(count, 0.f);
    aligned_.assign(count, 0.f);
    second_.assign(count, 0.f);
    sum_.assign(count, 0.0);
    last_.assign(count, 0.0);
    range_.assign(count, 0.0);
    d.workingFrame = working_.data();
    d.rawFrame = raw_.data();
    d.alignedFrame = aligned_.data();
    d.secondExcitationFrame = second_.data();
    d.stackSum = sum_.data();
    d.stackLast = last_.data();
    d.rangeFrame = range_.data();
    store_->Clear();
    return true;
}

void HeadlessSession::ShowCurrentFrame() { ProcessFramesCore(state, -1, 0, 1, 0, -2); }

void HeadlessSession::Detect(float fraction)
{
    ShowCurrentFrame();
    store_->Clear();
    params.m_fDetectionFraction = fraction;
    TrackingContext ctx = MakeTrackingContext(state);
    DetectParticles(ctx, detection, 0, {}, fraction, true, true);
    ProcessFramesCore(state, -1, 0, 1, 0, store_->nCandidateCount);
}

void HeadlessSession::FitPositions()
{
    ProcessFramesCore(state, -1, 0, 1, 1, store_->nParticleCount);
    TrackingContext ctx = MakeTrackingContext(state);
    RemoveTrajectories(ctx, -1, params.m_nShortTrajectories);
}

void HeadlessSession::Play(int first, int last) { ProcessFramesCore(state, first, last, 1, params.m_bTrackingMode, -1); }

void HeadlessSession::PlayAll() { Play(state.doc.currentFrame + 1, state.doc.frameCount); }
