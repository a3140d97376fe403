// Hand edits of the particle store behind the image view's context menu, in image
// coordinates: nearest trajectory and point, adding a particle at the local maximum,
// removing a trajectory, cutting, adding, moving and ending connections. The view's
// command handlers convert the click and call these, then re-run the frame loop.
// Plain C++: no Qt.
#pragma once

namespace tracking {

class TrackStore;

// A click farther than this (image pixels) from every point picks no trajectory.
constexpr double kPickRadius = 15.0;

// The ParticleList trajectory with a recorded point nearest to (cx, cy) (the first in
// list order on ties), or -1 when none lies closer than kPickRadius.
int NearestTrajectory(const TrackStore& store, int cx, int cy);

// Over the points of trajectory `track` from its first to its last frame that are not
// after `currentFrame`: the TrackPoint.frame of the one nearest to (x, y), the earliest
// on ties; 0 when the index is invalid or no frame qualifies.
int FindNearestPoint(const TrackStore& store, int track, int currentFrame, float x, float y);

// In record `track` of both lists: the point of frame `source` onto frame `target` (all
// fields except the two saved coordinates and the last word) with both per-frame scores.
void CopyPointRecord(TrackStore& store, int track, int source, int target);

// What "Add Particle" reads of the frame.
struct AddParticleFrame {
    const float* working = nullptr;   // W x H row-major
    const float* raw = nullptr;
    int width = 0;
    int height = 0;
    int frame = 0;                    // the current frame
    bool twoColours = false;          // display mode 2: partner pixels of the right half
};

// Adds a one-point trajectory at frame.frame: the brightest pixel within r of (cx, cy)
// (r = the particle radius R of the derived sizes), then the centroid of the working
// values over the disc of radius r around it, without a half-pixel offset.
// Writes record n = ParticleList count of both lists while CandidateList holds fewer than
// 199 records; returns n, or -1 when nothing was added.
int AddParticleAt(TrackStore& store, const AddParticleFrame& frame, int particleRadius, int cx,
                  int cy);

// Removes ParticleList record i and, when it exists, the CandidateList record with the
// same index, so that the two lists stay parallel. False for an invalid index.
bool RemoveTrajectory(TrackStore& store, int i);

// Cuts trajectory `track` at its point of frame k: at its last frame the trajectory ends
// one frame earlier; at an inner point the gap before k and point k become copies of the
// point before the gap, marked not present. Refused (false) when that point would lie
// before the trajectory's first frame or the trajectory would lose its only point.
bool DeleteConnection(TrackStore& store, int track, int k);

// Places the point of frame f of trajectory `track` at (x, y), present and alive, and
// clears the trajectory's missed count. False (nothing changes) when the trajectory ends
// before f.
bool AddConnectionWithoutFit(TrackStore& store, int track, int f, float x, float y);

// Ends trajectory `track` at frame k in both lists (dead record, dead point, last = k).
void FixEndTrace(TrackStore& store, int track, int k);

// The point being moved by "Move connection" and its neighbours ((0, 0) when none).
struct MoveConnectionStart {
    int frame = 0;
    float prevX = 0, prevY = 0;
    float nextX = 0, nextY = 0;
};
MoveConnectionStart StartMoveConnection(const TrackStore& store, int track, int currentFrame,
                                        float x, float y);

// Puts the point of `frame` of trajectory `track` at (x, y), present.
void PlaceMovedPoint(TrackStore& store, int track, int frame, float x, float y);

} // namespace tracking
