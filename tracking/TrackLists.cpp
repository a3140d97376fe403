// Trajectory list maintenance.
#include "tracking/TrackLists.h"

#include <cstring>

namespace tracking {

namespace {

// A first frame outside the store's slots counts as not present; the range test must come first
// because firstFrame indexes points directly.
bool FirstPointPresent(const TrackRecord& r)
{
    return IsValidFrame(r.firstFrame) && r.points[r.firstFrame].present != 0;
}

} // namespace

bool RemoveParticleRecord(TrackStore& s, int i) { return s.RemoveParticle(i); }

bool RemoveCandidateRecord(TrackStore& s, int i) { return s.RemoveCandidate(i); }

// Missed frames do not count: first frame 10, last frame 19 and 3 missed give 19 - 10 + 1 - 3 = 7.
int TrajectoryLength(const TrackRecord& r) { return r.lastFrame - r.firstFrame + 1 - r.missed; }

int RemoveTrajectories(const TrackingContext& ctx, int mode, int minLength)
{
    TrackStore& s = *ctx.store;
    if (s.nParticleCount <= 0)
        return 0;
    int removed = 0;
    // No step in the loop header: a removal moves the next record into slot i, which must be
    // tested before i advances.
    for (int i = 0; i < s.nParticleCount;) {
        const TrackRecord& r = s.ParticleList[i];
        // The verdict is taken before the removal, since r refers to a list slot that holds a
        // different record afterwards.
        bool remove;
        switch (mode) {
        case -2: remove = !FirstPointPresent(r); break;
        case -1: remove = r.firstFrame == ctx.currentFrame && !FirstPointPresent(r); break;
        case 0: remove = r.dead && TrajectoryLength(r) < minLength; break;
        default: remove = TrajectoryLength(r) < minLength; break;
        }
        if (remove) {
            RemoveParticleRecord(s, i);
            ++removed;
        } else {
            ++i;
        }
    }
    ctx.ShowParticleCount(s.nParticleCount);
    if (mode == 1 && ctx.repaint)
        ctx.repaint();
    return removed;
}

void RemoveLaterTrajectories(const TrackingContext& ctx, bool trackingMode)
{
    if (!trackingMode)
        return;
    TrackStore& s = *ctx.store;
    for (int i = 0; i < s.nParticleCount;) {
        if (s.ParticleList[i].firstFrame > ctx.currentFrame) {
            RemoveParticleRecord(s, i);
            RemoveCandidateRecord(s, i); // no-op when the candidate list is shorter
        } else {
            ++i;
        }
    }
    ctx.ShowParticleCount(s.nParticleCount);
}

void UpdateTrajectoryTails(TrackStore& s)
{
    for (int i = 0; i < s.nParticleCount; ++i) {
        TrackRecord& r = s.ParticleList[i];
        // A record of a single frame has no earlier point of its own, so it keeps its missed count
        // and dead byte.
        if (r.lastFrame > r.firstFrame && IsValidFrame(r.lastFrame - 1)) {
            r.missed = r.points[r.lastFrame - 1].missed;
            r.dead = r.points[r.lastFrame - 1].dead;
        }
    }
}

} // namespace tracking
