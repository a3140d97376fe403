// The particle store: fixed capacity, zero-filled, bounds-checked list operations.
#include "tracking/TrackStore.h"

#include <cstring>

namespace tracking {

namespace {

// The score block moves with its record, so a trajectory keeps its own angles and scores.
bool RemoveRecord(TrackRecord* list, TrackFrameScores* scores, int32_t& count, int i)
{
    if (i < 0 || i >= count)
        return false;
    const size_t later = size_t(count - 1 - i);
    if (later) {
        std::memmove(&list[i], &list[i + 1], sizeof(TrackRecord) * later);
        std::memmove(&scores[i], &scores[i + 1], sizeof(TrackFrameScores) * later);
    }
    --count;
    return true;
}

// The new record starts empty, and so does its score block (a block left by an earlier
// record of the same slot would otherwise show that record's angles and scores).
int AppendRecord(TrackRecord* list, TrackFrameScores* scores, int32_t& count, int limit)
{
    if (limit > kMaxTracks)
        limit = kMaxTracks;
    if (count < 0 || count >= limit)
        return -1;
    std::memset(&list[count], 0, sizeof(TrackRecord));
    std::memset(&scores[count], 0, sizeof(TrackFrameScores));
    return count++;
}

} // namespace

TrackStore::TrackStore()
{
    // Zero-fill everything: a record never shows another document's bytes.
    std::memset(ParticleScores, 0, sizeof ParticleScores);
    std::memset(CandidateScores, 0, sizeof CandidateScores);
    std::memset(CandidateList, 0, sizeof CandidateList);
    std::memset(ParticleList, 0, sizeof ParticleList);
    nCandidateCount = 0;
    nParticleCount = 0;
}

TrackStore::~TrackStore() = default;

int TrackStore::AppendCandidate(int limit) { return AppendRecord(CandidateList, CandidateScores, nCandidateCount, limit); }
int TrackStore::AppendParticle() { return AppendRecord(ParticleList, ParticleScores, nParticleCount, kMaxTracks); }
bool TrackStore::RemoveCandidate(int i) { return RemoveRecord(CandidateList, CandidateScores, nCandidateCount, i); }
bool TrackStore::RemoveParticle(int i) { return RemoveRecord(ParticleList, ParticleScores, nParticleCount, i); }

void TrackStore::Clear()
{
    nCandidateCount = 0;
    nParticleCount = 0;
}

} // namespace tracking
