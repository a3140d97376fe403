/*
 * Turns the per-frame directed and confined marks of a trajectory into runs, a trajectory type and
 * report text. ComputeMotionReport drives a command: for each trajectory it calls the classify
 * callback, which sets the marks, and then ClassifyMotionReport, which walks them, obtains D
 * through the setSegment and fitD callbacks and stores the lines. Lines pass through global arrays
 * and g_lines before they are joined, so commands must run one after another. The functions at the
 * end convert line ends and write the finished text to disk.
 */
#include "analysis/MotionReport.h"

#include "analysis/MotionClassifier.h"
#include "analysis/TrackAccess.h"
#include "tracking/TrackStore.h"
#include "base/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace analysis {

std::string ReportLines[kReportLineCount];
int32_t TrajectoryType[kReportLineCount];
int32_t SegmentType[kReportLineCount];
int ReportLineCount = 0;

namespace {

// All lines of the current diffusion-mode command with their types; the first
// kReportLineCount are mirrored in ReportLines and its type arrays.
struct Line
{
    std::string text;
    int trajectoryType = 0;
    int segmentType = 0;
};
std::vector<Line> g_lines;

// The index is taken before the line is appended, so arrays and g_lines agree on it.
// ReportLineCount keeps growing past kReportLineCount, so a reader of the arrays has to bound its
// index by both.
void AddLine(const std::string& text, int trajectoryType, int segmentType)
{
    const int k = static_cast<int>(g_lines.size());
    if (k < kReportLineCount) {
        ReportLines[k] = text;
        TrajectoryType[k] = trajectoryType;
        SegmentType[k] = segmentType;
    }
    g_lines.push_back({text, trajectoryType, segmentType});
    ReportLineCount = static_cast<int>(g_lines.size());
}

// The line of a trajectory that is left out: the frames it has up to the current frame and
// why it gets no values.
std::string LeftOutLine(int t, int first, int last, int fewest, float frameTime)
{
    // This happens when the trajectory starts after the current frame: first 50 with current frame
    // 40 gives last 40, and a range or duration would come out negative.
    if (last < first)
        return Format("Particle %d   First frame %d\tnot reported: after the current frame %d\r\n",
                      t + 1, first, last);
    return Format("Particle %d   Frames %d-%d\t%1.2fs\tnot reported: fewer than %d frame steps\r\n",
                  t + 1, first, last, (last - first) * frameTime, fewest);
}

} // namespace

// One kind alone gives 0 (brownian), 1 (confined) or 2 (directed). Mixtures give 3 (confined and
// brownian), 4 (directed and brownian), 5 (directed and confined) and 6 (all three). No flag at
// all also gives 0.
int TrajectoryTypeOf(bool directed, bool brownian, bool confined)
{
    if (!directed)
        return !confined ? 0 : (brownian ? 3 : 1);
    if (!confined)
        return brownian ? 4 : 2;
    return brownian ? 6 : 5;
}

// Only positions from half a window after the first frame to half a window before the last are
// walked. With a window of 31 and frames 0-60 that is 15 to 45; with 30 frame steps or fewer the
// result is empty, which the caller turns into type 0.
std::vector<MotionRun> WalkMotionRuns(int t, int first, int last, int windowLength)
{
    std::vector<MotionRun> runs;
    if (t < 0 || t >= kMotionMaxTracks)
        return runs;
    const int len = last - first;
    const int end = len - windowLength / 2;
    // Positions past the arrays read as unmarked.
    auto directed = [&](int i) {
        return i >= 0 && i < kMotionMaxPositions && DirectedFrameFlags[t][i] == 1.0;
    };
    auto confined = [&](int i) {
        return i >= 0 && i < kMotionMaxPositions && ConfinedFrameFlags[t][i] == 1.0;
    };
    auto neither = [&](int i) { return !directed(i) && !confined(i); };

    int i = windowLength / 2;
    // Makes neighbouring runs share their boundary frame. Take marks that are clear at 15-29,
    // directed at 30-39 and clear again from 40: the first run is 15-30, the second (odd index)
    // has its stop lowered to 39, and the third has its start lowered from 40 to 39.
    auto take = [&](int kind, int start) {
        int stop = i + first;
        const int n = static_cast<int>(runs.size());
        if (n > 1 && n % 2 == 0)
            --start;
        // A run that reaches the end of the walk leaves i at end + 1, so its stop is lowered to
        // land on end. The condition is a single one, so an odd run that also reaches the end is
        // lowered once.
        if (n % 2 == 1 || i > end)
            --stop;
        runs.push_back({kind, start, stop});
    };
    // One run of frames of a kind, when position i starts one.
    auto run = [&](const auto& marked, int kind) {
        if (!marked(i))
            return;
        const int start = i + first;
        ++i;
        while (marked(i) && i <= end)
            ++i;
        take(kind, start);
    };
    // A position is either unmarked, directed or confined, so each pass consumes at least one
    // frame and the loop ends. A frame that carries both marks goes to the directed run unless a
    // confined run is already under way.
    while (i < end) {
        run(neither, kSegBrownian);
        run(directed, kSegDirected);
        run(confined, kSegConfined);
    }
    return runs;
}

// Works on the positions as tracked, scaled to um, and skips lost frames, so the centroid and the
// percentile rest on fewer points than stop - start when frames are missing.
float ConfinementZone(const tracking::TrackStore& store, int t, int start, int stop, float pixelSize)
{
    if (!IsUsableTrack(store, t))
        return 0.0f;
    const tracking::TrackRecord& r = store.ParticleList[t];
    std::vector<float> x, y;
    for (int f = std::max(start, 0); f < stop && f < tracking::kMaxFrames; ++f) {
        if (!r.points[f].present)
            continue;
        x.push_back(r.points[f].x * pixelSize);
        y.push_back(r.points[f].y * pixelSize);
    }
    const int n = static_cast<int>(x.size());
    if (n == 0)
        return 0.0f;
    float cx = 0.0f, cy = 0.0f;
    for (int k = 0; k < n; ++k) {
        cx += x[k];
        cy += y[k];
    }
    cx /= static_cast<float>(n);
    cy /= static_cast<float>(n);
    std::vector<float> d(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        d[k] = std::sqrt((x[k] - cx) * (x[k] - cx) + (y[k] - cy) * (y[k] - cy));
    std::sort(d.begin(), d.end());
    // Rank of the 95 % distance in the sorted list: 30 positions give 27.5, cut to index 27, the
    // 28th smallest. The few farthest positions therefore do not widen the zone.
    const int index = std::max(0, static_cast<int>(0.95 * n - 1));
    return 2.0f * d[index];
}

// The fit callbacks work on whichever segment was set last, so each pair of fitD calls must
// directly follow its setSegment. The marks of t must still be those of its own classification
// when this runs.
void ClassifyMotionReport(const MotionReportInput& in, int t, bool diffusion, std::string& report)
{
    // A trajectory that is not in the list (a selection left past its end) gives no line,
    // like one that is too short: its entry must not repeat an earlier command's line.
    const bool usable = in.store && IsUsableTrack(*in.store, t);
    const tracking::TrackRecord* r = usable ? &in.store->ParticleList[t] : nullptr;
    // The fits stop at the current frame; so do the segments, the frames named and the
    // durations.
    const int first = r ? r->firstFrame : 0;
    const int last = r ? std::min(static_cast<int>(r->lastFrame), in.currentFrame) : 0;
    const int len = last - first;
    // The test counts frame steps, not frames: frames 10-14 are 4 steps and are left out. The
    // fixed 5 holds even when the minimum segment size is set lower.
    if (!r || len < in.minSegmentSize || len < 5) {
        // A trajectory of the list too short to classify and fit is said to be left out, in
        // the place of its line (or of its duration summary): no trajectory goes missing
        // from the report without a word.
        const std::string said = r ? LeftOutLine(t, first, last, std::max(in.minSegmentSize, 5), in.frameTime)
                                   : std::string();
        if (diffusion) {
            report += said;
        } else if (t >= 0 && t < kReportLineCount) {
            // The entry is overwritten even when there is no text, and its type becomes kLeftOut,
            // so the sorted list puts it last.
            ReportLines[t] = said;
            TrajectoryType[t] = kLeftOut;
        }
        return;
    }
    auto setSegment = [&](int a, int b) {
        if (in.setSegment)
            in.setSegment(a, b);
    };
    auto fitD = [&](bool d14) { return in.fitD ? in.fitD(d14) : 0.0; };
    auto dText = [](double d) { return Format("%1.3e", d); };

    const std::vector<MotionRun> runs = WalkMotionRuns(t, first, last, in.windowLength);
    bool fb = false, fd = false, fc = false;
    for (const MotionRun& run : runs) {
        setSegment(run.start, run.stop);
        // Short runs do not count towards the type. With a minimum of 10, a directed run of 7
        // steps leaves fd false.
        if (run.stop - run.start < in.minSegmentSize)
            continue;
        fb = fb || run.kind == kSegBrownian;
        fd = fd || run.kind == kSegDirected;
        fc = fc || run.kind == kSegConfined;
    }
    const int type = TrajectoryTypeOf(fd, fb, fc);

    // The walk above left the last run selected; the whole trajectory has to be set again before
    // its own D values are fitted.
    setSegment(first, last);
    const std::string d14 = dText(fitD(true));
    const std::string d24 = dText(fitD(false));

    if (!diffusion) {
        if (t < kReportLineCount) {
            ReportLines[t] = Format(
                "Particle %d   Frames %d-%d\t%1.2fs\tD14= %s um2/s\tD24= %s um2 /s\tTYPE TRAJ. %d \r\n",
                t + 1, first, last, len * in.frameTime, d14.c_str(), d24.c_str(), type);
            TrajectoryType[t] = type;
        }
        return;
    }

    // Second walk over the same runs, now for the lines. The limit here is 5 steps whatever the
    // minimum segment size, so a run can have a line and add to the times without having counted
    // towards the type.
    int directedTime = 0, confinedTime = 0, lines = 0;
    for (const MotionRun& run : runs) {
        setSegment(run.start, run.stop);
        const int length = run.stop - run.start;
        if (length < 5)
            continue;
        const std::string s14 = dText(fitD(true));
        const std::string s24 = dText(fitD(false));
        const double duration = length * in.frameTime;
        std::string text;
        if (run.kind == kSegBrownian) {
            // The two formats differ only by a space after the trajectory type, which the first
            // line written for the trajectory has.
            const char* fmt = lines == 0
                ? "Particle %d   Frames %d-%d\t%1.2fs\t( brownian ) \tD14= %s um2/s\tD24= %s um2/s\tTYPE TRAJ. %d \t TYPE SEG. %d\r\n"
                : "Particle %d   Frames %d-%d\t%1.2fs\t( brownian ) \tD14= %s um2/s\tD24= %s um2/s\tTYPE TRAJ. %d\t TYPE SEG. %d\r\n";
            text = Format(fmt, t + 1, run.start, run.stop, duration, s14.c_str(), s24.c_str(), type,
                          kSegBrownian);
        } else if (run.kind == kSegDirected) {
            text = Format(
                "Particle %d   Frames %d-%d\t%1.2fs\t( directed ) \tD14= %s um2/s\tD24= %s um2/s\tTYPE TRAJ. %d\t TYPE SEG. %d\r\n",
                t + 1, run.start, run.stop, duration, s14.c_str(), s24.c_str(), type, kSegDirected);
            directedTime += length;
        } else {
            const float zone = ConfinementZone(*in.store, t, run.start, run.stop, in.pixelSize);
            text = Format(
                "Particle %d   Frames %d-%d\t%1.2fs\t( confined ) \tD14= %s um2/s\tD24= %s um2/s\tTYPE TRAJ. %d\t TYPE SEG. %d\tD=%f\r\n",
                t + 1, run.start, run.stop, duration, s14.c_str(), s24.c_str(), type, kSegConfined,
                zone);
            confinedTime += length;
        }
        AddLine(text, type, run.kind);
        ++lines;
    }
    // The shares are taken of the full length, although the half windows at both ends belong to no
    // run. With 60 steps and a window of 31, a trajectory directed throughout gives 30 steps, that
    // is 50 %.
    report += Format(
        "Particle %d   Duration  %1.2fs     Directed Motion %1.2fs ( %1.2f%%)     Confined Motion  %1.2f s (%1.2f%%)\r\n",
        t + 1, len * in.frameTime, directedTime * in.frameTime,
        directedTime * 100.0f / static_cast<float>(len), confinedTime * in.frameTime,
        confinedTime * 100.0f / static_cast<float>(len));
}

// In diffusion mode the duration summaries enter the report during the loop, ahead of the segment
// lines, which wait in g_lines. Otherwise the loop only fills ReportLines, and ReportLineCount
// stays 0.
void ComputeMotionReport(const MotionReportInput& in, const std::vector<int>& tracks,
                         bool diffusion, bool sort, const std::function<void(int)>& classify,
                         std::string& report)
{
    ReportLineCount = 0;
    g_lines.clear();
    for (int t : tracks) {
        // Must come right before the report of the same trajectory, which reads the marks this
        // call sets.
        if (classify)
            classify(t);
        ClassifyMotionReport(in, t, diffusion, report);
    }
    report += "\r\n\r\n";

    if (!diffusion) {
        auto entry = [](int t) -> const std::string& {
            // The static empty string gives the returned reference something that outlives the
            // call when t has no entry.
            static const std::string none;
            return t >= 0 && t < kReportLineCount ? ReportLines[t] : none;
        };
        if (!sort) {
            for (int t : tracks)
                report += entry(t);
            return;
        }
        // Trajectories left out close the sorted list.
        for (int type : {0, 1, 2, 3, 4, 5, 6, static_cast<int>(kLeftOut)})
            for (int t : tracks)
                if (t >= 0 && t < kReportLineCount && TrajectoryType[t] == type)
                    report += entry(t);
        return;
    }

    if (!sort) {
        for (const Line& line : g_lines)
            report += line.text;
        return;
    }
    // Sorts by segment type first, then by trajectory type, and leaves equal lines in command
    // order. Trajectories of types 0 to 2 come first and the mixed types 3 to 6 follow after a
    // blank line.
    auto appendGroup = [&](int firstType, int lastType) {
        for (int seg = 0; seg <= 2; ++seg)
            for (int type = firstType; type <= lastType; ++type)
                for (const Line& line : g_lines)
                    if (line.segmentType == seg && line.trajectoryType == type)
                        report += line.text;
    };
    appendGroup(0, 2);
    report += "\r\n";
    appendGroup(3, 6);
}

std::string ReportTextForEdit(const std::string& report)
{
    std::string out;
    out.reserve(report.size());
    // Only a CR directly before an LF is dropped; a lone CR stays in the text.
    for (size_t i = 0; i < report.size(); ++i)
        if (!(report[i] == '\r' && i + 1 < report.size() && report[i + 1] == '\n'))
            out += report[i];
    return out;
}

std::string ReportTextFromEdit(const std::string& editText)
{
    std::string out;
    out.reserve(editText.size() + editText.size() / 16);
    for (size_t i = 0; i < editText.size(); ++i) {
        // An LF that already has its CR is left alone, so text that is partly or wholly CR LF does
        // not gain a second one.
        if (editText[i] == '\n' && (i == 0 || editText[i - 1] != '\r'))
            out += '\r';
        out += editText[i];
    }
    return out;
}

std::string ReportFileBytes(const std::string& report)
{
    std::string out;
    out.reserve(report.size() + report.size() / 16);
    for (char c : report) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The target is touched only by the final rename, so a failed write leaves an earlier report as it
// was.
bool WriteReportFile(const std::string& path, const std::string& bytes)
{
    const std::string temp = path + ".tmp";
    // Binary mode keeps the bytes as given; ReportFileBytes has already added the extra CR.
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may reach the disk only here, so a full disk can show up at the close. The
    // file is closed before either result is tested, so it is not left open on failure.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace analysis
