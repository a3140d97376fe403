// Stage-drift correction: the drift of each frame, the report, the single
// application, the table, and recovery of a synthetic stage drift.
#include "tracking/TrackStore.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/DriftCorrection.h"
#include "tracking/DriftSelection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

// Each test owns a fresh store, but the drift arrays and the drift selection are globals, so their
// contents outlive the store and carry over between tests in one process.
std::unique_ptr<tracking::TrackStore> NewStore()
{
    return std::unique_ptr<tracking::TrackStore>(new tracking::TrackStore);
}

// A trajectory over frames first..last at (x0 + vx (f - first), y0 + vy (f - first)).
void AddTrack(tracking::TrackStore& s, int first, int last, float x0, float y0, float vx, float vy)
{
    const int i = s.AppendParticle();
    // A fatal assertion returns from this helper only, so it must stay void and the calling test
    // still runs on after a failure here.
    ASSERT_GE(i, 0);
    tracking::TrackRecord& r = s.ParticleList[i];
    r.firstFrame = first;
    r.lastFrame = last;
    // Points are indexed by absolute frame, not by position in the track. A track over 5..14 with
    // vy = 2 starting at y = 50 therefore has y = 54 in slot 7.
    for (int f = first; f <= last; ++f) {
        r.points[f].x = x0 + vx * float(f - first);
        r.points[f].y = y0 + vy * float(f - first);
        r.points[f].frame = f;
        r.points[f].present = 1;
    }
}

tracking::DriftRequest All(int mode)
{
    tracking::DriftRequest r;
    // Mode 0 computes the drift and marks it pending; mode 1 subtracts a pending drift from the
    // positions.
    r.mode = mode;
    r.selectAll = true;
    r.pixelSize = 0.1f;
    return r;
}

} // namespace

TEST(DriftCorrection, OneMovingReferenceGivesItsDisplacementAndZeroSpreadAfter)
{
    auto s = NewStore();
    AddTrack(*s, 0, 9, 10.f, 20.f, 1.f, 0.f);
    int pending = 0;
    // The report's after-correction columns are already filled by the compute call, while the
    // drift is still pending and before any apply call.
    const std::string report = tracking::ComputeDriftCorrectionCore(*s, All(0), pending);
    EXPECT_EQ(pending, 1);
    for (int f = 0; f < 10; ++f) {
        // Drift is measured in pixels from the reference's own first position, so 1 px per frame
        // gives exactly f. The pixel size scales only the report.
        EXPECT_FLOAT_EQ(tracking::g_fDriftX[f], float(f));
        EXPECT_EQ(tracking::g_fDriftY[f], 0.f);
    }
    EXPECT_EQ(tracking::g_fDriftX[10], 0.f);
    // Positions 10..19 px at 0.1 um/px: mean 1.45 um, population sd 0.28723 um = 287.228 nm.
    EXPECT_EQ(report,
              "\r\n\r\n1 Selected particles for drift correction\t"
              "\r\n\r\nParticle\t(Selected)\tX(um)\tY(um)\tStdx(nm)\tStdy(nm)\tBefore correct"
              "\tStdx(nm)\tStdy(nm)\tAfter correct"
              "\r\n\r\n  1 (0)\t\t1.000\t2.000\t\t287.228\t0.000\t\t0.000\t0.000\t\r\n");
}

TEST(DriftCorrection, OverlappingReferencesAverageAndOnlyTrajectoryZerosRangeIsStored)
{
    auto s = NewStore();
    AddTrack(*s, 0, 9, 10.f, 10.f, 1.f, 0.f);  // deviation f
    AddTrack(*s, 5, 14, 50.f, 50.f, 0.f, 2.f); // deviation 2 (f - 5) in y
    int pending = 0;
    tracking::ComputeDriftCorrectionCore(*s, All(0), pending);
    EXPECT_FLOAT_EQ(tracking::g_fDriftX[3], 3.f); // one reference
    EXPECT_FLOAT_EQ(tracking::g_fDriftY[3], 0.f);
    EXPECT_FLOAT_EQ(tracking::g_fDriftX[7], 3.5f); // both: (7 + 0) / 2
    EXPECT_FLOAT_EQ(tracking::g_fDriftY[7], 2.f);  // (0 + 4) / 2
    // Frame 12 lies inside the second track, whose y deviation there is 2 * 7 = 14. The zeros
    // therefore come from trajectory 0 ending at frame 9, not from a lack of references.
    EXPECT_EQ(tracking::g_fDriftX[12], 0.f) << "beyond trajectory 0's range nothing is stored";
    EXPECT_EQ(tracking::g_fDriftY[12], 0.f);
}

TEST(DriftCorrection, ApplySubtractsOnceAndOnlyAfterACompute)
{
    auto s = NewStore();
    AddTrack(*s, 0, 4, 10.f, 10.f, 1.f, 0.5f);
    AddTrack(*s, 0, 4, 40.f, 40.f, 1.f, 0.5f);
    // The same variable is passed to every call because it carries the state between them: compute
    // sets it to 1 and apply resets it to 0.
    int pending = 0;
    tracking::ComputeDriftCorrectionCore(*s, All(1), pending);
    EXPECT_FLOAT_EQ(s->ParticleList[0].points[4].x, 14.f) << "no pending drift: nothing moves";

    tracking::ComputeDriftCorrectionCore(*s, All(0), pending);
    tracking::ComputeDriftCorrectionCore(*s, All(1), pending);
    EXPECT_EQ(pending, 0);
    // Both tracks move alike, so the mean drift equals each one's own displacement and every point
    // returns to its start: at frame 4, x = 14 - 4 = 10 and y = 42 - 2 = 40.
    for (int f = 0; f <= 4; ++f) {
        EXPECT_FLOAT_EQ(s->ParticleList[0].points[f].x, 10.f);
        EXPECT_FLOAT_EQ(s->ParticleList[1].points[f].y, 40.f);
        EXPECT_EQ(s->ParticleList[1].points[f].present, 1) << "only the position changes";
    }
    // With pending at 0 the drift must not be subtracted again; otherwise x at frame 4 would
    // become 10 - 4 = 6.
    tracking::ComputeDriftCorrectionCore(*s, All(1), pending);
    EXPECT_FLOAT_EQ(s->ParticleList[0].points[4].x, 10.f) << "a second apply changes nothing";
}

TEST(DriftCorrection, SelectionDecidesTheReferencesAndTheBracketedFlag)
{
    auto s = NewStore();
    AddTrack(*s, 0, 3, 10.f, 10.f, 1.f, 0.f);
    AddTrack(*s, 0, 3, 40.f, 40.f, 0.f, 0.f);
    // The selection is global, so it is emptied first to keep entries from another test out of the
    // reference set.
    tracking::DriftSelectionCount = 0;
    tracking::AddDriftSelection(1);
    tracking::AddDriftSelection(1);
    EXPECT_EQ(tracking::DriftSelectionCount, 1);
    tracking::DriftRequest rq;
    rq.pixelSize = 0.1f;
    // The callback receives the zero-based trajectory index, whereas the report numbers particles
    // from one: index 1 is printed as particle 2.
    rq.isSelected = [](int i) { return tracking::IsDriftSelected(i); };
    int pending = 0;
    std::string report = tracking::ComputeDriftCorrectionCore(*s, rq, pending);
    EXPECT_EQ(tracking::g_fDriftX[3], 0.f) << "only the immobile trajectory 1 is a reference";
    EXPECT_NE(report.find("\r\n\r\n1 Selected"), std::string::npos);
    EXPECT_NE(report.find("\r\n\r\n  2 (1)\t"), std::string::npos);
    EXPECT_EQ(report.find("  1 ("), std::string::npos);

    // Selecting all overrides the callback for choosing references, but the bracketed flag still
    // shows real membership, so trajectory 0 is listed with (0).
    rq.selectAll = true;
    report = tracking::ComputeDriftCorrectionCore(*s, rq, pending);
    EXPECT_NE(report.find("\r\n\r\n  1 (0)\t"), std::string::npos);
    EXPECT_NE(report.find("\r\n\r\n  2 (1)\t"), std::string::npos);
    tracking::RemoveDriftSelection(1);
    EXPECT_EQ(tracking::DriftSelectionCount, 0);

    rq.selectAll = false;
    report = tracking::ComputeDriftCorrectionCore(*s, rq, pending);
    EXPECT_NE(report.find("\r\n\r\n0 Selected"), std::string::npos);
    // The previous compute averaged both tracks to (3 + 0) / 2 = 1.5 at this frame, so the zero
    // also shows that a compute without references clears the old drift.
    EXPECT_EQ(tracking::g_fDriftX[3], 0.f);
    EXPECT_EQ(pending, 1) << "compute marks a drift pending even without references";
}

TEST(DriftCorrection, BrokenFrameRangesContributeNothing)
{
    auto s = NewStore();
    AddTrack(*s, 0, 3, 10.f, 10.f, 1.f, 0.f);
    const int i = s->AppendParticle();
    s->ParticleList[i].firstFrame = 8;
    s->ParticleList[i].lastFrame = 2;     // last before first
    const int j = s->AppendParticle();
    s->ParticleList[j].firstFrame = -50;  // outside the frame slots (hostile project file)
    s->ParticleList[j].lastFrame = 5000;
    int pending = 0;
    // Trajectories with unusable ranges still get a report line, filled with zeros, so the
    // numbering of the others is unaffected.
    const std::string report = tracking::ComputeDriftCorrectionCore(*s, All(0), pending);
    EXPECT_NE(report.find("  2 (0)\t\t0.000\t0.000\t\t0.000\t0.000\t\t0.000\t0.000"),
              std::string::npos);
    // No expectation follows; the call makes apply meet the same ranges, where using -50..5000 as
    // loop bounds would index outside the points.
    tracking::ComputeDriftCorrectionCore(*s, All(1), pending);
}

TEST(DriftTable, HeaderThenOneLinePerFrameOfTrajectoryZero)
{
    auto s = NewStore();
    // Without a trajectory 0 there is no frame range to list, so only the header remains.
    EXPECT_EQ(tracking::DriftTableText(*s), "Frame\tX\tY\n\n");
    // Starting at frame 3 shows that rows carry absolute frame numbers while drift counts from the
    // first point: frame 5 gives 0.5 * 2 = 1.0 in x.
    AddTrack(*s, 3, 5, 10.f, 10.f, 0.5f, -0.25f);
    int pending = 0;
    tracking::ComputeDriftCorrectionCore(*s, All(0), pending);
    EXPECT_EQ(tracking::DriftTableText(*s),
              "Frame\tX\tY\n\n3\t0.0000\t0.0000\n4\t0.5000\t-0.2500\n5\t1.0000\t-0.5000\n");
    // The process id keeps test processes running at the same time from writing to the same file.
    const std::string path = std::string(::testing::TempDir()) + "/drift" + std::to_string(getpid());
    ASSERT_TRUE(tracking::SaveDriftTableFile(path, *s));
    // Binary mode avoids newline translation, so the comparison covers the exact bytes written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), tracking::DriftTableText(*s));
    std::remove(path.c_str());
    EXPECT_FALSE(tracking::SaveDriftTableFile("/nonexistent-dir/drift.txt", *s));
}

// Every particle of a synthetic stack carries the same stage drift; taking
// every trajectory as a reference recovers the drift per frame.
TEST(DriftCorrection, RecoversTheStageDriftOfASyntheticStack)
{
    synth::StackConfig cfg;
    cfg.width = 128;
    cfg.height = 128;
    cfg.frames = 30;
    cfg.particles = 8;
    cfg.diffusion = 1e-5; // nearly immobile references
    cfg.driftX = 0.3;
    cfg.driftY = -0.2;
    cfg.noise = false;
    cfg.seed = 3;
    const synth::Stack stack = synth::Generate(cfg);
    auto s = NewStore();
    for (int id = 0; id < cfg.particles; ++id) {
        const int i = s->AppendParticle();
        s->ParticleList[i].firstFrame = 0;
        s->ParticleList[i].lastFrame = cfg.frames - 1;
        // Rows are matched by particle id, so the order of the truth table does not matter.
        for (const synth::TruthRow& r : stack.truth)
            if (r.id == id) {
                s->ParticleList[i].points[r.frame].x = float(r.x);
                s->ParticleList[i].points[r.frame].y = float(r.y);
            }
    }
    int pending = 0;
    tracking::ComputeDriftCorrectionCore(*s, All(0), pending);
    for (int f = 0; f < cfg.frames; ++f) {
        // The tolerance leaves room for the diffusion that remains after averaging eight
        // references; at the last frame the expected drift is 8.7 px in x and -5.8 px in y.
        EXPECT_NEAR(tracking::g_fDriftX[f], 0.3 * f, 0.05) << f;
        EXPECT_NEAR(tracking::g_fDriftY[f], -0.2 * f, 0.05) << f;
    }
    tracking::ComputeDriftCorrectionCore(*s, All(1), pending);
    const tracking::TrackRecord& r = s->ParticleList[0];
    // Uncorrected, this difference would be about 0.3 * 29 = 8.7 px. The bound is wider than the
    // one for the drift because a single particle's own diffusion is not averaged out.
    EXPECT_NEAR(r.points[cfg.frames - 1].x - r.points[0].x, 0.0, 0.1);
}
