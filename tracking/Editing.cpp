/*
 * Applies hand edits to the trajectories in the store, which keeps two lists of records where the
 * same index is meant to stand for the same trajectory. Two search functions turn a position into
 * a trajectory index and a frame, the numbers that the editing functions take. Adding, removing
 * and ending a trajectory change both lists, whereas placing or moving a point changes
 * ParticleList alone. The functions that write points check track and frame before they touch the
 * store.
 */
#include "tracking/Editing.h"

#include "tracking/TrackStore.h"
#include "tracking/TrackLists.h"
#include "tracking/TrackingContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tracking {

namespace {

bool ValidTrack(const TrackStore& store, int track)
{
    return store.IsParticle(track) && track < kMaxTracks;
}

// The frame range of a record clamped to the slots it has.
int FirstSlot(const TrackRecord& r) { return std::max(r.firstFrame, 0); }
int LastSlot(const TrackRecord& r) { return std::min(r.lastFrame, kMaxFrames - 1); }

// Assigns the whole point and then puts back the target's own savedX, savedY and pad1, which have
// to be read before the assignment overwrites them.
void CopyPoint(TrackPoint& to, const TrackPoint& from)
{
    const float savedX = to.savedX, savedY = to.savedY;
    uint8_t last[sizeof to.pad1];
    std::memcpy(last, to.pad1, sizeof last);
    to = from;
    to.savedX = savedX;
    to.savedY = savedY;
    std::memcpy(to.pad1, last, sizeof last);
}

} // namespace

// Searches the points of all frames in each trajectory's range. The strict comparisons keep the
// earlier trajectory on a tie and refuse a distance of exactly 15: a click at (10, 10) with the
// nearest point at (19, 22) returns -1.
int NearestTrajectory(const TrackStore& store, int cx, int cy)
{
    double best = 2147000000.0;
    int hit = -1;
    const int n = std::min<int>(store.nParticleCount, kMaxTracks);
    for (int i = 0; i < n; ++i) {
        const TrackRecord& r = store.ParticleList[i];
        for (int k = FirstSlot(r); k <= LastSlot(r); ++k) {
            const double dx = cx - double(r.points[k].x), dy = cy - double(r.points[k].y);
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < best) {
                best = d;
                hit = i;
            }
        }
    }
    return best < kPickRadius ? hit : -1;
}

int FindNearestPoint(const TrackStore& store, int track, int currentFrame, float x, float y)
{
    if (!ValidTrack(store, track))
        return 0;
    const TrackRecord& r = store.ParticleList[track];
    double best = 1e10;
    int frame = 0;
    for (int k = FirstSlot(r); k <= LastSlot(r) && k <= currentFrame; ++k) {
        const double dx = double(x) - r.points[k].x, dy = double(y) - r.points[k].y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < best) {
            best = d;
            // The stored frame number, not the slot k. A slot filled by CopyPointRecord carries
            // the number of its source, so a cut slot 6 copied from slot 5 leads back to frame 5.
            frame = r.points[k].frame;
        }
    }
    return frame;
}

void CopyPointRecord(TrackStore& store, int track, int source, int target)
{
    if (track < 0 || track >= kMaxTracks || !IsValidFrame(source) || !IsValidFrame(target))
        return;
    for (TrackRecord* list : {store.ParticleList, store.CandidateList})
        CopyPoint(list[track].points[target], list[track].points[source]);
    // The scores lie in arrays outside the records, so copying the points alone would leave the
    // target frame with its old angle and score.
    for (TrackFrameScores* scores : {store.ParticleScores, store.CandidateScores}) {
        scores[track].angle[target] = scores[track].angle[source];
        scores[track].score[target] = scores[track].score[source];
    }
}

int AddParticleAt(TrackStore& store, const AddParticleFrame& fr, int particleRadius, int cx, int cy)
{
    const int W = fr.width, H = fr.height;
    if (!fr.working || !fr.raw || W <= 0 || H <= 0 || !IsValidFrame(fr.frame))
        return -1;
    const int r = std::clamp(particleRadius, 1, std::max(W, H));
    auto at = [&](const float* plane, int x, int y) { return plane[int64_t(y) * W + x]; };
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H; };

    // The brightest pixel of the square around the click (pixels of the image only).
    float bestValue = -1e32f;
    int bx = -1, by = -1;
    for (int x = cx - r; x <= cx + r; ++x)
        for (int y = cy - r; y <= cy + r; ++y)
            if (inside(x, y) && at(fr.working, x, y) > bestValue) {
                bestValue = at(fr.working, x, y);
                bx = x;
                by = y;
            }
    if (bx < 0)
        return -1;

    // In two-colour mode a pixel right of the middle has its partner half a width to the left:
    // with W = 512, column 300 pairs with column 44.
    const int half = W / 2;
    double S = 0, Sx = 0, Sy = 0, R = 0, S2 = 0, R2 = 0;
    for (int u = bx - r; u <= bx + r; ++u)
        for (int w = by - r; w <= by + r; ++w) {
            // Cuts the square to a disc; for r = 1 the corners at distance 1.41 drop out and five
            // pixels remain.
            if (!inside(u, w) || std::sqrt(double(u - bx) * (u - bx) + double(w - by) * (w - by)) > r)
                continue;
            const double v = at(fr.working, u, w);
            S += v;
            Sx += u * v;
            Sy += w * v;
            R += at(fr.raw, u, w);
            if (fr.twoColours && u > half) {
                S2 += at(fr.working, u - half, w);
                R2 += at(fr.raw, u - half, w);
            }
        }

    // Both lists are written at index n, taken from the ParticleList count. The counts are tested
    // before the first write, so a refusal leaves the store as it was.
    const int n = store.nParticleCount;
    if (store.nCandidateCount >= kMaxHandCandidates || n < 0 || n >= kMaxTracks
        || store.nCandidateCount >= kMaxTracks)
        return -1;
    const int f = fr.frame;
    // S = 0 yields NaN or infinity here. The test below is a negated condition because comparisons
    // with NaN are false, so NaN takes the fallback just as a centroid more than r away in x or y
    // does.
    float x = float(Sx / S), y = float(Sy / S);
    // A disc without signal (a sum of 0 on the filter's flat background, or of values that
    // cancel) has no centroid: the particle stays on its brightest pixel.
    if (!(std::fabs(double(x) - bx) <= r && std::fabs(double(y) - by) <= r)) {
        x = float(bx);
        y = float(by);
    }
    for (TrackRecord* list : {store.ParticleList, store.CandidateList}) {
        TrackRecord& rec = list[n];
        // Clears whatever the record held before, so the frames other than f start as not present.
        std::memset(&rec, 0, sizeof rec);
        TrackPoint& p = rec.points[f];
        p.x = p.savedX = x;
        p.y = p.savedY = y;
        p.ix = int32_t(x);
        p.iy = int32_t(y);
        p.peakValues[0] = bestValue;
        p.peakValues[1] = at(fr.raw, bx, by);
        if (fr.twoColours && bx > half) {
            p.peakValues[2] = at(fr.working, bx - half, by);
            p.peakValues[3] = at(fr.raw, bx - half, by);
        }
        p.frame = f;
        p.present = 1;
        p.chi2 = kNoFitChi2;
        std::fill(p.fit, p.fit + 6, 1.0f);
        p.intensity[0] = float(S);
        p.intensity[1] = float(S2);
        p.intensity[2] = float(R);
        p.intensity[3] = float(R2);
        rec.firstFrame = rec.lastFrame = f;
    }
    store.ParticleScores[n].angle[f] = 0;
    store.CandidateScores[n].angle[f] = 0;
    ++store.nParticleCount;
    ++store.nCandidateCount;
    return n;
}

bool RemoveTrajectory(TrackStore& store, int i)
{
    if (!RemoveParticleRecord(store, i))
        return false;
    RemoveCandidateRecord(store, i);
    return true;
}

bool DeleteConnection(TrackStore& store, int track, int k)
{
    if (!ValidTrack(store, track) || !IsValidFrame(k))
        return false;
    TrackRecord& r = store.ParticleList[track];
    if (k < r.firstFrame || k > r.lastFrame)
        return false;
    if (k == r.lastFrame) {
        if (k == r.firstFrame)
            return false;
        r.lastFrame = k - 1;
        return true;
    }
    // Walks back over absent points to the last present one. With frames 2 and 3 present, 4 and 5
    // absent and k = 6, m ends at 4, and frame 3 is copied onto 4, 5 and 6.
    int m = k;
    while (m > r.firstFrame && r.points[m - 1].present == 0)
        --m;
    // The gap reaches back to the first point: there is no point before it to copy.
    if (m <= r.firstFrame)
        return false;
    for (int j = m; j <= k; ++j) {
        CopyPointRecord(store, track, m - 1, j);
        // Has to follow the copy, which brings along the present flag of the source.
        r.points[j].present = 0;
    }
    return true;
}

bool AddConnectionWithoutFit(TrackStore& store, int track, int f, float x, float y)
{
    if (!ValidTrack(store, track) || !IsValidFrame(f))
        return false;
    TrackRecord& r = store.ParticleList[track];
    if (r.lastFrame < f)
        return false;
    TrackPoint& p = r.points[f];
    p.x = x;
    p.y = y;
    p.ix = int32_t(x);
    p.iy = int32_t(y);
    p.alignedX = p.alignedY = 0;
    p.present = 1;
    p.dead = 0;
    r.missed = 0;
    return true;
}

void FixEndTrace(TrackStore& store, int track, int k)
{
    if (!ValidTrack(store, track) || !IsValidFrame(k))
        return;
    // Points after k stay in the record but fall outside its range, so the searches above no
    // longer reach them.
    for (TrackRecord* list : {store.ParticleList, store.CandidateList}) {
        TrackRecord& r = list[track];
        r.dead = 1;
        r.points[k].dead = 1;
        r.lastFrame = k;
    }
}

MoveConnectionStart StartMoveConnection(const TrackStore& store, int track, int currentFrame, float x,
                                        float y)
{
    MoveConnectionStart m;
    if (!ValidTrack(store, track))
        return m;
    const TrackRecord& r = store.ParticleList[track];
    m.frame = FindNearestPoint(store, track, currentFrame, x, y);
    if (!IsValidFrame(m.frame))
        return m;
    if (m.frame - 1 >= r.firstFrame && IsValidFrame(m.frame - 1)) {
        m.prevX = r.points[m.frame - 1].x;
        m.prevY = r.points[m.frame - 1].y;
    }
    if (m.frame + 1 < r.lastFrame && IsValidFrame(m.frame + 1)) {
        m.nextX = r.points[m.frame + 1].x;
        m.nextY = r.points[m.frame + 1].y;
    }
    return m;
}

void PlaceMovedPoint(TrackStore& store, int track, int frame, float x, float y)
{
    if (!ValidTrack(store, track) || !IsValidFrame(frame))
        return;
    // Only the ParticleList point moves; ix and iy are set along with x and y so that the
    // whole-pixel position does not go stale.
    TrackPoint& p = store.ParticleList[track].points[frame];
    p.x = x;
    p.y = y;
    p.ix = int32_t(x);
    p.iy = int32_t(y);
    p.present = 1;
}

} // namespace tracking
