// Stage-drift correction: the drift of each frame is the mean displacement of
// the reference trajectories from their first positions; it is reported with
// the spread of every reference before and after the correction, subtracted
// once from every trajectory, and saved as a table. Plain C++: no Qt.
#pragma once

#include <functional>
#include <string>

namespace tracking {

struct TrackStore;

// The drift of each frame in pixels, as stored by the last computation (0
// outside the frame range written).
extern float g_fDriftX[1024];
extern float g_fDriftY[1024];

struct DriftRequest {
    int mode = 0;                        // 0 computes, 1 reports again and applies
    float pixelSize = 0.16f;             // um per pixel
    bool selectAll = false;              // "Select All Particles"
    std::function<bool(int)> isSelected; // the drift selection; empty: none
};

// Runs the computation on the store's ParticleList. `pending` is the view's
// m_bDriftPending: mode 0 sets it and stores the drift over trajectory 0's
// frames; mode 1 subtracts the stored drift from every trajectory when it is
// set, and clears it. Returns the report text.
std::string ComputeDriftCorrectionCore(TrackStore& store, const DriftRequest& request,
                                       int& pending);

// The drift table: "Frame\tX\tY\n\n" and one line per frame of trajectory 0.
std::string DriftTableText(const TrackStore& store);
// Writes that table; false when the file cannot be written (no message).
bool SaveDriftTableFile(const std::string& path, const TrackStore& store);

} // namespace tracking
