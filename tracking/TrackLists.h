// Keeping the trajectory lists tidy around the frame loop: removal by rule,
// removal of trajectories that start after the current frame, and the trailer
// refresh before a step back. Plain C++: no Qt.
//
// Removing a record moves the later records down one place together with
// their per-frame score blocks, so angles and scores stay with their
// trajectory.
#pragma once

#include "tracking/TrackingContext.h"

namespace tracking {

// Removes record i of ParticleList (CandidateList) with its score block.
// False for an invalid index.
bool RemoveParticleRecord(TrackStore& store, int i);
bool RemoveCandidateRecord(TrackStore& store, int i);

// Length of a trajectory: last - first + 1 - missed count of the record.
int TrajectoryLength(const TrackRecord& r);

// Removes ParticleList records by rule; returns how many went.
//  -2: its point of its first frame is not present;
//  -1: its first frame is the current frame and that point is not present;
//   0: it is dead and shorter than minLength;
//   other: it is shorter than minLength.
// Writes the new count to "Number of Part."; mode 1 also repaints.
int RemoveTrajectories(const TrackingContext& ctx, int mode, int minLength);

// With tracking mode on: removes from both lists every record whose first
// frame lies after the current frame.
void RemoveLaterTrajectories(const TrackingContext& ctx, bool trackingMode);

// For every record longer than one frame: missed count and dead byte from the
// point before its last frame.
void UpdateTrajectoryTails(TrackStore& store);

} // namespace tracking
