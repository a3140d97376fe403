// The motion report: per trajectory the diffusion coefficients fitted on the lags 1-4 and
// 2-4 of its mean square displacement and the kinds of motion segment it holds; in diffusion
// mode one line per segment and a duration summary per trajectory. Lines end in CR LF.
// The segments come from the frame marks that the motion classification leaves
// (DirectedFrameFlags, ConfinedFrameFlags). No Qt here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tracking { class TrackStore; }

namespace analysis {

// The report's lines, one per trajectory (or per command line in diffusion mode); a
// start-up object of the program that lives for the whole run.
constexpr int kReportLineCount = 4000;
extern std::string ReportLines[kReportLineCount];

// Per line of ReportLines (diffusion mode: the k-th line of the command; otherwise the
// entry of trajectory t): the trajectory type 0..6 and the segment type.
extern int32_t TrajectoryType[kReportLineCount];
extern int32_t SegmentType[kReportLineCount];
// Lines made by the current command in diffusion mode.
extern int ReportLineCount;

// Segment types, as the report prints them.
enum ReportSegmentType : int { kSegBrownian = 0, kSegConfined = 1, kSegDirected = 2 };

// TrajectoryType of a trajectory left out of the report (too short to classify and fit).
constexpr int32_t kLeftOut = -1;

// Trajectory type from its three flags (a segment of that kind of at least the minimum size).
int TrajectoryTypeOf(bool directed, bool brownian, bool confined);

// What the report reads besides the marks.
struct MotionReportInput
{
    const tracking::TrackStore* store = nullptr;
    float frameTime = 0.10175f;     // s per frame
    float pixelSize = 0.16f;        // um per pixel
    int minSegmentSize = 5;         // frames
    int windowLength = 31;          // MotionWindowLength
    // No later frame is reported: a trajectory is reported over its frames up to this one, as
    // its MSD is fitted.
    int currentFrame = 1 << 30;
    // Sets the fitted segment (frames start .. stop) of the selected trajectory.
    std::function<void(int start, int stop)> setSegment;
    // D (um2/s) of the segment last set, on the lags 1-4 (d14) or 2-4.
    std::function<double(bool d14)> fitD;
};

// One segment of the walk over the marks of a trajectory (frame numbers).
struct MotionRun
{
    int kind = kSegBrownian;
    int start = 0, stop = 0;
};

// The segment walk over the marks of trajectory t (positions from its first frame).
std::vector<MotionRun> WalkMotionRuns(int t, int first, int last, int windowLength);

// Size of the confinement zone of frames start .. stop - 1 of a trajectory (um): twice the
// distance to the centroid below which 95 % of its present positions lie; 0 without any.
float ConfinementZone(const tracking::TrackStore& store, int t, int start, int stop, float pixelSize);

// Classifies trajectory t for the report: its type, its line (entry t of ReportLines) or,
// in diffusion mode, its segment lines (appended to the command's lines) and its duration
// summary (appended to `report`). The trajectory counts from its first frame to its last
// frame lowered to the current frame: the frames its lines name are those its values use.
// A trajectory with fewer frame steps than the minimum segment size (at least 5) gets, in
// place of its line or summary, a line that says it is not reported and why (type kLeftOut).
void ClassifyMotionReport(const MotionReportInput& in, int t, bool diffusion, std::string& report);

// The whole command: resets the line count, runs `classify` (the motion classification of
// trajectory t, which sets the marks) and ClassifyMotionReport for each trajectory in order,
// then appends CR LF CR LF and the lines, sorted by type when asked.
void ComputeMotionReport(const MotionReportInput& in, const std::vector<int>& tracks,
                         bool diffusion, bool sort, const std::function<void(int)>& classify,
                         std::string& report);

// The report as the edit box shows it (LF line ends) and back (CR LF line ends).
std::string ReportTextForEdit(const std::string& report);
std::string ReportTextFromEdit(const std::string& editText);

// The bytes of a saved report: the text written through a text-mode stream, so that every
// line end of the report (CR LF) becomes CR CR LF.
std::string ReportFileBytes(const std::string& report);

// Writes the bytes to path (through a temporary file beside it); false when it cannot.
bool WriteReportFile(const std::string& path, const std::string& bytes);

} // namespace analysis
