// Headless tracking session over an SPE, FITS or TIFF stack.
#include "tracking/HeadlessSession.h"

#include "app/StackReader.h"
#include "imagelib/CpImage.h"
#include "tracking/TiffFrame.h"

#include <algorithm>

namespace {

constexpr unsigned kTiffFormat = 6;
constexpr int kMaxSide = 1024;

} // namespace

HeadlessSession::HeadlessSession(GaussFitFunction fit) : TrackingSession(fit), params(Params())
{
    state.hooks.message = [this](const std::string& t) { messages.push_back(t); };
}

HeadlessSession::~HeadlessSession() = default;

bool HeadlessSession::Open(const std::string& path, std::string* error)
{
    StackInfo info;
    const StackOpenResult r = OpenStackFile(path, info, [this](const std::string& t) { messages.push_back(t); });
    state.hooks.readTiffFrame = nullptr;
    tiff_.reset();
    if (r == StackOpenResult::Ok && info.fileKind == kStackTiff) {
        // The image library gives the geometry; the loop reads each page through it.
        tiff_.reset(new CpImage(path.c_str(), kTiffFormat));
        info.width = tiff_->IsValid() ? int(tiff_->GetWidth()) : 0;
        info.height = tiff_->IsValid() ? int(tiff_->GetHeight()) : 0;
        info.frameCount = tiff_->IsValid() ? int(tiff_->GetNumFrames()) : 0;
        info.path = path;
        if (info.width > kMaxSide || info.height > kMaxSide)
            info.width = info.height = 0;
        info.frameCount = std::min(info.frameCount, kMaxFrames);
        CpImage* stack = tiff_.get();
        const int W = info.width, H = info.height;
        state.hooks.readTiffFrame = [stack, path, W, H](int f, float* plane) {
            return ReadTiffStackFrame(*stack, path, f, W, H, plane);
        };
    }
    if (r != StackOpenResult::Ok || (info.fileKind != kStackSpe && info.fileKind != kStackFits &&
                                     info.fileKind != kStackTiff)
        || info.width <= 0 || info.height <= 0 || info.frameCount <= 0) {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    FrameLoopDocument& d = state.doc;
    d.fileKind = info.fileKind;
    d.width = info.width;
    d.height = info.height;
    d.fileWidth = info.layout.fileWidth;
    d.fileHeight = info.layout.fileHeight;
    d.layout = info.layout;
    d.frameCount = info.frameCount;
    d.bytesPerSample = info.bytesPerSample;
    d.stackPath = info.path;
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
    Store().Clear();
    return true;
}
