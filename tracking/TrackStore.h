// The particle store of one document: two fixed-capacity lists of trajectories.
//
// ParticleList holds the trajectories that are tracked, drawn, edited and analysed;
// CandidateList holds the peaks of the last detection and the particles added by hand.
// Every TrackRecord has one TrackPoint slot per frame and a TrackFrameScores block beside
// it (block i belongs to record i of the same list and moves with it).
//
// The layouts below are also a file format: project files write and read records and
// blocks byte for byte, so every offset is pinned with a static_assert. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tracking {

constexpr int kMaxFrames = 1024;          // frames per stack, slots per trajectory
constexpr int kMaxTracks = 210;           // records per list
constexpr int kMaxDetectedCandidates = 100; // the detection appends below this count
constexpr int kMaxHandCandidates = 199;   // "Add Particle" appends below this count
constexpr double kNoFitChi2 = 1e32;       // chi-square of a point without a fit

// One particle in one frame.
struct TrackPoint
{
    float x;              // sub-pixel column, pixels
    float y;              // sub-pixel row, pixels
    float savedX;         // second position carried with the point
    float savedY;
    int32_t ix;           // x truncated
    int32_t iy;           // y truncated
    float alignedX;       // position mapped through the two-channel transform
    float alignedY;
    float peakValues[4];  // working, raw at channel 1; working, raw at channel 2
    int32_t frame;        // frame index of this point
    float intensity[4];   // disc sums of both channels (detection: score in [2])
    float fit[7];         // z0, A, cx, sx, cy, sy and one more value
    double chi2;          // kNoFitChi2 when there is no fit
    int32_t missed;       // consecutive missed frames at this frame
    uint8_t dead;         // the trajectory stopped at this point
    uint8_t pad0[3];
    int32_t present;      // 0 lost, 1 detected/first fit, 2 found by the larger window
    uint8_t pad1[4];
};

// One trajectory: the point of frame f is points[f].
struct TrackRecord
{
    TrackPoint points[kMaxFrames];
    int32_t firstFrame;
    int32_t lastFrame;
    uint8_t dead;         // stopped ("Death" reached or ended by the user)
    uint8_t pad[3];
    int32_t missed;       // missed-frame count, copied from the last point
};

// Per trajectory: the fitted angle and the detection score, per frame.
struct TrackFrameScores
{
    float angle[kMaxFrames];
    float score[kMaxFrames];
};

static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double");
static_assert(sizeof(TrackPoint) == 120, "TrackPoint is a 120-byte file record");
static_assert(offsetof(TrackPoint, ix) == 16 && offsetof(TrackPoint, alignedX) == 24
                  && offsetof(TrackPoint, peakValues) == 32 && offsetof(TrackPoint, frame) == 48
                  && offsetof(TrackPoint, intensity) == 52 && offsetof(TrackPoint, fit) == 68
                  && offsetof(TrackPoint, chi2) == 96 && offsetof(TrackPoint, missed) == 104
                  && offsetof(TrackPoint, dead) == 108 && offsetof(TrackPoint, present) == 112,
              "TrackPoint field offsets");
static_assert(sizeof(TrackRecord) == 122896, "TrackRecord is a 122,896-byte file record");
static_assert(offsetof(TrackRecord, firstFrame) == 122880 && offsetof(TrackRecord, lastFrame) == 122884
                  && offsetof(TrackRecord, dead) == 122888 && offsetof(TrackRecord, missed) == 122892,
              "TrackRecord field offsets");
static_assert(sizeof(TrackFrameScores) == 8192 && offsetof(TrackFrameScores, score) == 4096,
              "TrackFrameScores is an 8,192-byte block");

// One per document, created with it and deleted with it; never copied or moved, so
// pointers into it stay valid. About 55 MB: always on the heap (new TrackStore).
class TrackStore
{
public:
    TrackStore();
    virtual ~TrackStore();
    TrackStore(const TrackStore&) = delete;
    TrackStore& operator=(const TrackStore&) = delete;

    // Members in this order: the memory layout the editing code and the project file rely on.
    TrackFrameScores ParticleScores[kMaxTracks];
    TrackFrameScores CandidateScores[kMaxTracks];
    TrackRecord CandidateList[kMaxTracks];
    TrackRecord ParticleList[kMaxTracks];
    int32_t nCandidateCount;
    int32_t nParticleCount;

    // Appends an empty (zero-filled) record, with a zero-filled score block, to a list when
    // there is room below `limit` (at most kMaxTracks) and returns its index, or -1 when the
    // list is full.
    int AppendCandidate(int limit = kMaxTracks);
    int AppendParticle();

    // Removes record i of a list: the later records and their score blocks move down one
    // place and the count drops by one. False for an invalid index.
    bool RemoveCandidate(int i);
    bool RemoveParticle(int i);

    // Both counts to 0 (records keep their bytes until they are written again).
    void Clear();

    // True when i is a valid index of the list.
    bool IsParticle(int i) const { return i >= 0 && i < nParticleCount; }
    bool IsCandidate(int i) const { return i >= 0 && i < nCandidateCount; }
};

// A frame index inside the store's capacity.
inline bool IsValidFrame(int f) { return f >= 0 && f < kMaxFrames; }

} // namespace tracking
