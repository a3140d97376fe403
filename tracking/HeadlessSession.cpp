// Headless tracking session over an SPE, FITS or TIFF stack.
#include "tracking/HeadlessSession.h"

#include <algorithm>

namespace tracking {

HeadlessSession::HeadlessSession(GaussFitFunction fit) : TrackingSession(fit), params(Params())
{
    // The lambda captures this, so the hook is valid only while the session stays at the same
    // address.
    state.hooks.message = [this](const std::string& t) { messages.push_back(t); };
}

HeadlessSession::~HeadlessSession() = default;

bool HeadlessSession::Open(const std::string& path, std::string* error)
{
    // The same reader as the document's: the same checks, messages and frames.
    std::unique_ptr<stacks::StackFrameReader> reader = stacks::OpenStackReader(
        path, stacks::StackKindOfPath(path), [this](const std::string& t) { messages.push_back(t); });
    // Nothing in the session's state has changed yet, so a refused file leaves the previously
    // opened stack, its planes and its store as they were.
    if (!reader || !stacks::FrameLoopReadsKind(reader->Kind()) || reader->Width() <= 0 || reader->Height() <= 0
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
    // Frames past kMaxFrames are left out of the session.
    d.frameCount = std::min(reader_->FrameCount(), kMaxFrames);
    d.stackPath = reader_->Path();
    d.currentFrame = 0;
    // Widening before the multiplication keeps large frames from overflowing int: 50000 x 50000 is
    // 2.5e9 values.
    const size_t count = size_t(d.width) * d.height;
    working_.assign(count, 0.f);
    raw_.assign(count, 0.f);
    aligned_.assign(count, 0.f);
    second_.assign(count, 0.f);
    sum_.assign(count, 0.0);
    last_.assign(count, 0.0);
    range_.assign(count, 0.0);
    // The document only borrows these planes. The pointers are taken after every assign, which may
    // reallocate, so resizing a vector later means setting its pointer again.
    d.workingFrame = working_.data();
    d.rawFrame = raw_.data();
    d.alignedFrame = aligned_.data();
    d.secondExcitationFrame = second_.data();
    d.stackSum = sum_.data();
    d.stackLast = last_.data();
    d.rangeFrame = range_.data();
    d.workingMadeWith = kWorkingAsRead;
    Store().Clear();
    return true;
}

} // namespace tracking
