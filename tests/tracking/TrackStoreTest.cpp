/*
 * Checks the paired particle and candidate lists of a store: filling, removal, capacity and
 * emptying. Every test builds its own store through NewStore, so no state passes between tests.
 * The tests write straight into the public record and score arrays, then watch how the append,
 * remove and clear calls change those arrays and the two counts.
 */
#include "tracking/TrackStore.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<tracking::TrackStore> NewStore() { return std::make_unique<tracking::TrackStore>(); }

TEST(TrackStore, NewStoreIsEmptyAndZeroFilled)
{
    auto s = NewStore();
    EXPECT_EQ(s->nParticleCount, 0);
    EXPECT_EQ(s->nCandidateCount, 0);
    // With both counts at 0, slot 209 belongs to no appended record, so this reads the unused
    // storage itself.
    EXPECT_EQ(s->ParticleList[209].points[1023].present, 0);
    EXPECT_EQ(s->ParticleList[209].lastFrame, 0);
    EXPECT_EQ(s->CandidateScores[209].score[1023], 0.0f);
}

TEST(TrackStore, RemovingMovesLaterRecordsWithTheirScores)
{
    auto s = NewStore();
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(s->AppendParticle(), i);
        // Each record gets values that name its index, so after record 1 goes, slot 1 must show 20
        // and 102, which were record 2's.
        s->ParticleList[i].firstFrame = 10 * i;
        s->ParticleList[i].points[1023].x = float(i);
        s->ParticleScores[i].score[5] = float(100 + i);
    }
    ASSERT_TRUE(s->RemoveParticle(1));
    EXPECT_EQ(s->nParticleCount, 3);
    EXPECT_EQ(s->ParticleList[0].firstFrame, 0);
    EXPECT_EQ(s->ParticleList[1].firstFrame, 20);
    EXPECT_EQ(s->ParticleList[2].firstFrame, 30);
    EXPECT_EQ(s->ParticleList[2].points[1023].x, 3.0f);
    EXPECT_EQ(s->ParticleScores[0].score[5], 100.0f);
    EXPECT_EQ(s->ParticleScores[1].score[5], 102.0f);
    EXPECT_EQ(s->ParticleScores[2].score[5], 103.0f);

    // Removing the last record only lowers the count.
    ASSERT_TRUE(s->RemoveParticle(2));
    EXPECT_EQ(s->nParticleCount, 2);
}

TEST(TrackStore, InvalidIndexesAreRefused)
{
    auto s = NewStore();
    // The store is empty, so 0 and 1 are already past the end; -1 lies below the range.
    for (int i : {-1, 0, 1, tracking::kMaxTracks})
        EXPECT_FALSE(s->RemoveParticle(i)) << i;
    EXPECT_FALSE(s->RemoveCandidate(0));
    EXPECT_FALSE(s->IsParticle(0));
}

// limit is the argument of AppendCandidate; appended is how many calls succeed on an empty store.
struct CapacityCase { int limit; int appended; };

class TrackStoreCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(TrackStoreCapacity, AppendStopsAtTheLimit)
{
    auto s = NewStore();
    int n = 0;
    // A negative return ends the loop. With limit 199, calls 1 to 199 succeed and call 200 is
    // refused, and that refusal must leave the count at 199.
    while (s->AppendCandidate(GetParam().limit) >= 0)
        ++n;
    EXPECT_EQ(n, GetParam().appended);
    EXPECT_EQ(s->nCandidateCount, GetParam().appended);
}

// Detection stops below 100, "Add Particle" below 199, nothing ever passes 210.
INSTANTIATE_TEST_SUITE_P(Limits, TrackStoreCapacity,
                         ::testing::Values(CapacityCase{tracking::kMaxDetectedCandidates, 100},
                                           CapacityCase{tracking::kMaxHandCandidates, 199},
                                           CapacityCase{tracking::kMaxTracks, 210},
                                           CapacityCase{100000, 210}));

TEST(TrackStore, ClearEmptiesBothLists)
{
    auto s = NewStore();
    s->AppendParticle();
    s->AppendCandidate();
    s->Clear();
    EXPECT_EQ(s->nParticleCount, 0);
    EXPECT_EQ(s->nCandidateCount, 0);
    // Index 0 shows that filling restarts at the first slot.
    EXPECT_EQ(s->AppendParticle(), 0);
}

TEST(TrackStore, AppendedRecordAndItsScoresAreZeroEvenAfterEarlierUse)
{
    auto s = NewStore();
    s->AppendParticle();
    s->AppendCandidate();
    s->ParticleList[0].points[7].present = 2;
    s->ParticleScores[0].score[7] = 5.0f;
    s->CandidateScores[0].angle[3] = 1.5f;
    s->Clear();
    // Slot 0 must be handed out again, or the checks below would not read the appended record.
    // Either Clear or the append may do the zeroing; only the state afterwards counts.
    ASSERT_EQ(s->AppendParticle(), 0);
    ASSERT_EQ(s->AppendCandidate(), 0);
    EXPECT_EQ(s->ParticleList[0].points[7].present, 0);
    EXPECT_EQ(s->ParticleScores[0].score[7], 0.0f);
    EXPECT_EQ(s->CandidateScores[0].angle[3], 0.0f);
}

} // namespace
