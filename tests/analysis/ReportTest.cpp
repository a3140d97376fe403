// The motion report: segment walk, trajectory types, the exact lines and their order.
#include "analysis/MotionClassifier.h"
#include "analysis/MotionReport.h"
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ClearMarks()
{
    for (int t = 0; t < analysis::kMotionMaxTracks; ++t)
        for (int i = 0; i < analysis::kMotionMaxPositions; ++i)
            analysis::DirectedFrameFlags[t][i] = analysis::ConfinedFrameFlags[t][i] = 0.0;
}

void Mark(double (*flags)[analysis::kMotionMaxPositions], int t, int from, int to)
{
    for (int i = from; i <= to; ++i)
        flags[t][i] = 1.0;
}

int AddStill(tracking::TrackStore& store, int first, int last)
{
    return AddTrack(store, first, last, [](int) { return FixturePoint{10.0, 10.0, 1}; });
}

// A report whose fits give D14 = length x 0.001 and D24 = length x 0.002 of the segment last
// set, so every number shows which segment was fitted.
struct ReportFixture
{
    std::unique_ptr<tracking::TrackStore> store = NewStore();
    int start = 0, stop = 0;
    analysis::MotionReportInput Input()
    {
        analysis::MotionReportInput in;
        in.store = store.get();
        in.frameTime = 0.1f;
        in.pixelSize = 0.5f;
        in.minSegmentSize = 5;
        in.windowLength = 31;
        in.setSegment = [this](int a, int b) { start = a; stop = b; };
        in.fitD = [this](bool d14) { return (stop - start) * (d14 ? 0.001 : 0.002); };
        return in;
    }
    std::string Run(std::vector<int> tracks, bool diffusion, bool sort)
    {
        std::string report;
        analysis::ComputeMotionReport(Input(), tracks, diffusion, sort, nullptr, report);
        return report;
    }
};

} // namespace

TEST(ReportTest, TrajectoryTypeFromItsSegmentKinds)
{
    struct Case { bool directed, brownian, confined; int type; } cases[] = {
        {false, false, false, 0}, {false, true, false, 0}, {false, false, true, 1},
        {true, false, false, 2},  {false, true, true, 3},  {true, true, false, 4},
        {true, false, true, 5},   {true, true, true, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analysis::TrajectoryTypeOf(c.directed, c.brownian, c.confined), c.type)
            << c.directed << c.brownian << c.confined;
}

TEST(ReportTest, WalkTrimsAlternateRunEnds)
{
    ClearMarks();
    Mark(analysis::DirectedFrameFlags, 0, 40, 59);
    const std::vector<analysis::MotionRun> runs = analysis::WalkMotionRuns(0, 0, 100, 31);
    ASSERT_EQ(runs.size(), 3u);
    const int expected[3][3] = {
        {analysis::kSegBrownian, 15, 40}, {analysis::kSegDirected, 40, 59}, {analysis::kSegBrownian, 59, 85}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(runs[k].kind, expected[k][0]) << k;
        EXPECT_EQ(runs[k].start, expected[k][1]) << k;
        EXPECT_EQ(runs[k].stop, expected[k][2]) << k;
    }
    // Frame numbers follow the first frame.
    const std::vector<analysis::MotionRun> shifted = analysis::WalkMotionRuns(0, 200, 300, 31);
    ASSERT_EQ(shifted.size(), 3u);
    EXPECT_EQ(shifted[1].start, 240);
    EXPECT_EQ(shifted[1].stop, 259);
}

TEST(ReportTest, TrajectoryLinesAreExactAndShortTrajectoriesAreSaidToBeLeftOut)
{
    ClearMarks();
    ReportFixture fx;
    AddStill(*fx.store, 0, 100);   // type 4 with the marks below
    AddStill(*fx.store, 10, 14);   // 4 frame steps: left out, and said
    AddStill(*fx.store, 10, 15);   // 5 frame steps: a line of type 0
    Mark(analysis::DirectedFrameFlags, 0, 40, 59);
    const std::string report = fx.Run({0, 1, 2}, false, false);
    EXPECT_EQ(report,
              "\r\n\r\n"
              "Particle 1   Frames 0-100\t10.00s\tD14= 1.000e-01 um2/s\tD24= 2.000e-01 um2 /s\tTYPE TRAJ. 4 \r\n"
              "Particle 2   Frames 10-14\t0.40s\tnot reported: fewer than 5 frame steps\r\n"
              "Particle 3   Frames 10-15\t0.50s\tD14= 5.000e-03 um2/s\tD24= 1.000e-02 um2 /s\tTYPE TRAJ. 0 \r\n");

    // Sorted: type 0 before type 4, the trajectory left out last. A second command appends
    // to the report.
    std::string twice = report;
    analysis::ComputeMotionReport(fx.Input(), {0, 1, 2}, false, true, nullptr, twice);
    EXPECT_EQ(twice.substr(report.size(), 4), "\r\n\r\n");
    EXPECT_LT(twice.find("Particle 3", report.size()), twice.find("Particle 1", report.size()));
    EXPECT_LT(twice.find("Particle 1", report.size()), twice.find("Particle 2", report.size()));

    // A minimum segment size above the run lengths: only brownian runs count, type 0.
    analysis::MotionReportInput in = fx.Input();
    in.minSegmentSize = 26;
    std::string big;
    analysis::ComputeMotionReport(in, {0}, false, false, nullptr, big);
    EXPECT_NE(big.find("TYPE TRAJ. 0 \r\n"), std::string::npos);
}

// The values of a trajectory are fitted up to the current frame; its lines name those frames
// and their duration, in both modes, and its segments lie within them.
TEST(ReportTest, LinesNameTheFramesUpToTheCurrentFrame)
{
    ClearMarks();
    ReportFixture fx;
    AddStill(*fx.store, 0, 100);
    AddStill(*fx.store, 50, 100);   // starts after frame 30
    Mark(analysis::DirectedFrameFlags, 0, 40, 59);
    struct Case
    {
        int current;
        bool diffusion;
        std::string report;
        int start, stop;   // the segment fitted last
    } cases[] = {
        {100, false,
         "\r\n\r\n"
         "Particle 1   Frames 0-100\t10.00s\tD14= 1.000e-01 um2/s\tD24= 2.000e-01 um2 /s\tTYPE TRAJ. 4 \r\n"
         "Particle 2   Frames 50-100\t5.00s\tD14= 5.000e-02 um2/s\tD24= 1.000e-01 um2 /s\tTYPE TRAJ. 0 \r\n",
         50, 100},
        {60, false,
         "\r\n\r\n"
         "Particle 1   Frames 0-60\t6.00s\tD14= 6.000e-02 um2/s\tD24= 1.200e-01 um2 /s\tTYPE TRAJ. 4 \r\n"
         "Particle 2   Frames 50-60\t1.00s\tD14= 1.000e-02 um2/s\tD24= 2.000e-02 um2 /s\tTYPE TRAJ. 0 \r\n",
         50, 60},
        {60, true,
         "Particle 1   Duration  6.00s     Directed Motion 0.50s ( 8.33%)     Confined Motion  0.00 s (0.00%)\r\n"
         "Particle 2   Duration  1.00s     Directed Motion 0.00s ( 0.00%)     Confined Motion  0.00 s (0.00%)\r\n"
         "\r\n\r\n"
         "Particle 1   Frames 15-40\t2.50s\t( brownian ) \tD14= 2.500e-02 um2/s\tD24= 5.000e-02 um2/s\tTYPE TRAJ. 4 \t TYPE SEG. 0\r\n"
         "Particle 1   Frames 40-45\t0.50s\t( directed ) \tD14= 5.000e-03 um2/s\tD24= 1.000e-02 um2/s\tTYPE TRAJ. 4\t TYPE SEG. 2\r\n",
         50, 60},
        {30, false,
         "\r\n\r\n"
         "Particle 1   Frames 0-30\t3.00s\tD14= 3.000e-02 um2/s\tD24= 6.000e-02 um2 /s\tTYPE TRAJ. 0 \r\n"
         "Particle 2   First frame 50\tnot reported: after the current frame 30\r\n",
         0, 30},
        {3, false,   // 3 frame steps: no values, and said
         "\r\n\r\n"
         "Particle 1   Frames 0-3\t0.30s\tnot reported: fewer than 5 frame steps\r\n"
         "Particle 2   First frame 50\tnot reported: after the current frame 3\r\n",
         0, 30},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "current frame " << k.current << (k.diffusion ? ", diffusion" : ""));
        analysis::MotionReportInput in = fx.Input();
        in.currentFrame = k.current;
        std::string report;
        analysis::ComputeMotionReport(in, {0, 1}, k.diffusion, false, nullptr, report);
        EXPECT_EQ(report, k.report);
        EXPECT_EQ(fx.start, k.start);
        EXPECT_EQ(fx.stop, k.stop);
    }
}

// Every trajectory of the list is in the report: one too short to classify and fit up to
// the current frame (lost after a few frames, or shorter than the minimum segment size) or
// that starts after the current frame gets a line that says so, in place of its line or of
// its duration summary, sorted or not.
TEST(ReportTest, TrajectoriesLeftOutAreSaidInEveryMode)
{
    ClearMarks();
    ReportFixture fx;
    AddStill(*fx.store, 0, 100);   // reported
    AddStill(*fx.store, 0, 4);     // lost after 4 frame steps
    AddStill(*fx.store, 20, 27);   // 7 frame steps
    AddStill(*fx.store, 70, 100);  // starts after the current frame
    Mark(analysis::ConfinedFrameFlags, 0, 20, 40);
    const std::string lost = "Particle 2   Frames 0-4\t0.40s\tnot reported: fewer than %d frame steps\r\n";
    const std::string late = "Particle 4   First frame 70\tnot reported: after the current frame 60\r\n";
    auto fewest = [&](int n) {
        std::string s = lost;
        return s.replace(s.find("%d"), 2, std::to_string(n));
    };
    struct Case
    {
        const char* name;
        bool diffusion, sort;
        int minSegment;
        std::vector<std::string> said;   // in this order, each once
    } cases[] = {
        {"lines", false, false, 5, {fewest(5), late}},
        {"lines, minimum segment 10", false, false, 10,
         {fewest(10), "Particle 3   Frames 20-27\t0.70s\tnot reported: fewer than 10 frame steps\r\n", late}},
        {"sorted lines", false, true, 5, {fewest(5), late}},
        {"diffusion mode", true, false, 5, {fewest(5), late}},
        {"sorted diffusion mode, minimum segment 10", true, true, 10,
         {fewest(10), "Particle 3   Frames 20-27\t0.70s\tnot reported: fewer than 10 frame steps\r\n", late}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        analysis::MotionReportInput in = fx.Input();
        in.currentFrame = 60;
        in.minSegmentSize = c.minSegment;
        std::string report;
        analysis::ComputeMotionReport(in, {0, 1, 2, 3}, c.diffusion, c.sort, nullptr, report);
        size_t at = 0;
        for (const std::string& line : c.said) {
            const size_t found = report.find(line);
            ASSERT_NE(found, std::string::npos) << line << "\n" << report;
            EXPECT_EQ(report.find(line, found + 1), std::string::npos) << "said once: " << line;
            EXPECT_GE(found, at) << "in trajectory order: " << line;
            at = found;
        }
        // The trajectory reported keeps its values; those left out have no other line.
        EXPECT_NE(report.find(c.diffusion ? "Particle 1   Duration" : "Particle 1   Frames 0-60\t6.00s\tD14= "),
                  std::string::npos);
        for (const char* p : {"Particle 2   ", "Particle 4   "})
            EXPECT_EQ(report.find(p, report.find(p) + 1), std::string::npos) << p;
        if (c.sort && !c.diffusion) {
            EXPECT_LT(report.find("Particle 1   "), report.find("Particle 2   ")) << "left out last";
        }
        if (c.diffusion) {
            // Said among the duration summaries, before the segment lines.
            EXPECT_LT(report.find(late), report.find("( confined )"));
        }
    }
}

TEST(ReportTest, TrajectoryNoLongerInTheListRepeatsNoEarlierLine)
{
    ClearMarks();
    ReportFixture fx;
    AddStill(*fx.store, 0, 40);
    AddStill(*fx.store, 0, 40);
    ASSERT_NE(fx.Run({0, 1}, false, false).find("Particle 2 "), std::string::npos);
    // The list shrinks to one trajectory while the selection stays on the second.
    fx.store->nParticleCount = 1;
    EXPECT_EQ(fx.Run({1}, false, false), "\r\n\r\n");
    EXPECT_EQ(fx.Run({1}, false, true), "\r\n\r\n");
    EXPECT_EQ(fx.Run({-1, 300}, false, false), "\r\n\r\n");
}

TEST(ReportTest, DiffusionModeListsSegmentsAfterTheSummaries)
{
    ClearMarks();
    ReportFixture fx;
    AddStill(*fx.store, 0, 100);
    Mark(analysis::DirectedFrameFlags, 0, 40, 59);
    const std::string report = fx.Run({0}, true, false);
    EXPECT_EQ(report,
              "Particle 1   Duration  10.00s     Directed Motion 1.90s ( 19.00%)     Confined Motion  0.00 s (0.00%)\r\n"
              "\r\n\r\n"
              "Particle 1   Frames 15-40\t2.50s\t( brownian ) \tD14= 2.500e-02 um2/s\tD24= 5.000e-02 um2/s\tTYPE TRAJ. 4 \t TYPE SEG. 0\r\n"
              "Particle 1   Frames 40-59\t1.90s\t( directed ) \tD14= 1.900e-02 um2/s\tD24= 3.800e-02 um2/s\tTYPE TRAJ. 4\t TYPE SEG. 2\r\n"
              "Particle 1   Frames 59-85\t2.60s\t( brownian ) \tD14= 2.600e-02 um2/s\tD24= 5.200e-02 um2/s\tTYPE TRAJ. 4\t TYPE SEG. 0\r\n");
    EXPECT_EQ(analysis::ReportLineCount, 3);
    EXPECT_EQ(analysis::SegmentType[1], analysis::kSegDirected);
    EXPECT_EQ(analysis::TrajectoryType[2], 4);
    // The segment left set is the last run's.
    EXPECT_EQ(fx.start, 59);
    EXPECT_EQ(fx.stop, 85);
}

TEST(ReportTest, SortedDiffusionReportPutsSingleKindTrajectoriesFirst)
{
    ClearMarks();
    ReportFixture fx;
    AddStill(*fx.store, 0, 100);   // type 4: brownian and directed
    AddStill(*fx.store, 0, 40);    // type 1: confined only
    Mark(analysis::DirectedFrameFlags, 0, 40, 59);
    Mark(analysis::ConfinedFrameFlags, 1, 15, 26);
    const std::string report = fx.Run({0, 1}, true, true);
    const size_t blank = report.find("\r\n\r\n");   // after the summaries
    ASSERT_NE(blank, std::string::npos);
    const size_t confined = report.find("( confined )");
    const size_t separator = report.find("\r\n\r\n", confined);
    const size_t brownian = report.find("( brownian )");
    const size_t directed = report.find("( directed )");
    ASSERT_NE(confined, std::string::npos);
    EXPECT_LT(blank, confined);
    EXPECT_LT(confined, separator);      // the type-1 line, then the blank line
    EXPECT_LT(separator, brownian);      // then the type-4 lines, brownian first
    EXPECT_LT(brownian, directed);
    EXPECT_NE(report.find("Frames 15-25\t1.00s\t( confined ) \tD14= 1.000e-02 um2/s\tD24= "
                          "2.000e-02 um2/s\tTYPE TRAJ. 1\t TYPE SEG. 1\tD=0.000000\r\n"),
              std::string::npos);
    EXPECT_NE(report.find("Confined Motion  1.00 s (25.00%)\r\n"), std::string::npos);
}

TEST(ReportTest, DiffusionReportKeepsLinesBeyondTheLineArray)
{
    // 26 trajectories of 1000 frames whose marks alternate every 6 frames: over 4,000
    // segment lines, more than ReportLines holds.
    ClearMarks();
    ReportFixture fx;
    std::vector<int> tracks;
    for (int t = 0; t < 26; ++t) {
        tracks.push_back(AddStill(*fx.store, 0, 999));
        for (int i = 0; i < 1000; ++i)
            analysis::DirectedFrameFlags[t][i] = (i / 6) % 2 ? 1.0 : 0.0;
    }
    const std::string report = fx.Run(tracks, true, false);
    size_t lines = 0;
    for (size_t at = report.find("TYPE SEG."); at != std::string::npos; at = report.find("TYPE SEG.", at + 1))
        ++lines;
    EXPECT_GT(lines, static_cast<size_t>(analysis::kReportLineCount));
    EXPECT_EQ(static_cast<size_t>(analysis::ReportLineCount), lines);
    EXPECT_NE(analysis::ReportLines[analysis::kReportLineCount - 1].find("TYPE SEG."), std::string::npos);
    EXPECT_NE(report.find("Particle 26   Frames"), std::string::npos);
    ClearMarks();
}

TEST(ReportTest, EmptySelectionGivesOnlyTheBlankLine)
{
    ReportFixture fx;
    EXPECT_EQ(fx.Run({}, false, false), "\r\n\r\n");
    EXPECT_EQ(fx.Run({}, true, true), "\r\n\r\n\r\n");
}

TEST(ReportTest, ConfinementZoneIsTwiceThe95PercentDistance)
{
    auto store = NewStore();
    // Ten positions around (20, 20): the centre, two at 1, three at 2, two at 3, two at 4.
    const double s3 = std::sqrt(3.0) / 2.0;
    const std::vector<std::pair<double, double>> offsets = {
        {0, 0}, {1, 0}, {-1, 0}, {2, 0}, {-1, 2 * s3}, {-1, -2 * s3}, {0, 3}, {0, -3}, {4, 0}, {-4, 0}};
    AddTrack(*store, 0, 9, [&](int f) {
        return FixturePoint{20 + offsets[f].first, 20 + offsets[f].second, 1};
    });
    // Index (int)(0.95 x 10 - 1) = 8 of the sorted distances: 4 pixels of 0.5 um.
    EXPECT_NEAR(analysis::ConfinementZone(*store, 0, 0, 10, 0.5f), 2 * 4 * 0.5, 1e-4);
    // Frames start .. stop - 1 only, absent points left out.
    store->ParticleList[0].points[0].present = 0;
    EXPECT_NEAR(analysis::ConfinementZone(*store, 0, 0, 3, 0.5f), 2 * 1 * 0.5, 1e-5);   // +-1 around (20, 20)
    EXPECT_EQ(analysis::ConfinementZone(*store, 0, 0, 1, 0.5f), 0.0f);   // no present position
}
