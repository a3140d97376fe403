// A tracking session without a document: opens an SPE, FITS or TIFF stack itself and
// owns its frame planes; everything else (store, parameters, the operations) is the
// tracking session's, the same that the document's image view goes through.
// Plain C++: no Qt.
#pragma once

#include "tracking/TrackingSession.h"

#include <memory>
#include <string>
#include <vector>

namespace tracking {

class HeadlessSession : public TrackingSession {
public:
    explicit HeadlessSession(GaussFitFunction fit);
    ~HeadlessSession() override;

    // Opens the stack; false with a message in *error when it cannot be used.
    bool Open(const std::string& path, std::string* error);

    TrackingParameters& params;
    std::vector<std::string> messages;

private:
    std::unique_ptr<stacks::StackFrameReader> reader_; // the open stack
    std::vector<float> working_, raw_, aligned_, second_;
    std::vector<double> sum_, last_, range_;
};

} // namespace tracking
