// Stage-drift correction.
#include "tracking/DriftCorrection.h"

#include "tracking/TrackStore.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace tracking {

// Mode 0 of ComputeDriftCorrectionCore writes these, its mode 1 subtracts them and DriftTableText
// prints them, so the drift has to survive between those calls.
float g_fDriftX[1024] = {};
float g_fDriftY[1024] = {};

namespace {

// The header declares the arrays with the literal 1024 while the loops here run to kMaxFrames; a
// larger kMaxFrames would index past their end.
static_assert(kMaxFrames == 1024, "one drift entry per frame");

// First and last frame of trajectory i clipped to the frame slots; false when
// the range is empty.
bool FrameRange(const TrackRecord& r, int& first, int& last)
{
    first = std::max(r.firstFrame, 0);
    last = std::min(r.lastFrame, kMaxFrames - 1);
    return first <= last;
}

struct Spread {
    float sx = 0.f, sy = 0.f;
};

// Standard deviations (population) of the positions (minus the drift), in um.
Spread ComputeSpread(const TrackRecord& r, float pixelSize, const float* driftX, const float* driftY)
{
    Spread s;
    int first, last;
    if (!FrameRange(r, first, last))
        return s;
    const float n = float(last - first + 1);
    float mx = 0.f, my = 0.f;
    for (int f = first; f <= last; ++f) {
        mx += (r.points[f].x - driftX[f]) * pixelSize;
        my += (r.points[f].y - driftY[f]) * pixelSize;
    }
    mx /= n;
    my /= n;
    float vx = 0.f, vy = 0.f;
    // A second pass takes the deviations from the finished mean. With 0.16 um per pixel, x
    // positions 10 and 12 give a mean of 1.76 um and deviations of 0.16 um, so sx is 0.16, which
    // the report prints as 160 nm.
    for (int f = first; f <= last; ++f) {
        const float dx = (r.points[f].x - driftX[f]) * pixelSize - mx;
        const float dy = (r.points[f].y - driftY[f]) * pixelSize - my;
        vx += dx * dx;
        vy += dy * dy;
    }
    s.sx = std::sqrt(vx / n);
    s.sy = std::sqrt(vy / n);
    return s;
}

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Append(std::string& out, const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text would have had, so the append below cuts it to
    // the 511 characters that fit; a negative result is an error and adds nothing.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        out.append(buffer, size_t(std::min(n, int(sizeof buffer) - 1)));
}

} // namespace

std::string ComputeDriftCorrectionCore(TrackStore& store, const DriftRequest& rq, int& pending)
{
    const int L = std::clamp(store.nParticleCount, 0, kMaxTracks);
    std::vector<char> used(size_t(L), 0);
    int usedCount = 0;
    for (int i = 0; i < L; ++i) {
        // selectAll is tested first, and an empty isSelected before it is called, since calling an
        // empty std::function throws.
        used[size_t(i)] = rq.selectAll || (rq.isSelected && rq.isSelected(i));
        usedCount += used[size_t(i)];
    }
    std::string report;
    Append(report, "\r\n\r\n%d Selected particles for drift correction\t", usedCount);
    report += "\r\n\r\nParticle\t(Selected)\tX(um)\tY(um)\tStdx(nm)\tStdy(nm)\tBefore correct"
              "\tStdx(nm)\tStdy(nm)\tAfter correct";

    if (rq.mode == 0) {
        std::fill(g_fDriftX, g_fDriftX + kMaxFrames, 0.f);
        std::fill(g_fDriftY, g_fDriftY + kMaxFrames, 0.f);
        pending = 1;
    }

    static const float kZero[kMaxFrames] = {};
    std::vector<Spread> before(static_cast<size_t>(L)), after(static_cast<size_t>(L));
    std::vector<float> refX(size_t(L), 0.f), refY(size_t(L), 0.f);
    std::vector<float> sumX(kMaxFrames, 0.f), sumY(kMaxFrames, 0.f);
    std::vector<int> count(kMaxFrames, 0);
    for (int i = 0; i < L; ++i) {
        if (!used[size_t(i)])
            continue;
        const TrackRecord& r = store.ParticleList[i];
        int first, last;
        if (!FrameRange(r, first, last))
            continue;
        before[size_t(i)] = ComputeSpread(r, rq.pixelSize, kZero, kZero);
        refX[size_t(i)] = r.points[first].x;
        refY[size_t(i)] = r.points[first].y;
        // Displacements are taken from the trajectory's own first position, so references at
        // different places can be averaged. If one has moved from x 100 to 103 and another from 40
        // to 41 at a frame, the drift there is (3 + 1) / 2 = 2 pixels.
        for (int f = first; f <= last; ++f) {
            sumX[size_t(f)] += r.points[f].x - refX[size_t(i)];
            sumY[size_t(f)] += r.points[f].y - refY[size_t(i)];
            ++count[size_t(f)];
        }
    }
    std::vector<float> driftX(kMaxFrames, 0.f), driftY(kMaxFrames, 0.f);
    // Frames that no reference covers keep a drift of 0, which also avoids dividing by a zero
    // count.
    for (int f = 0; f < kMaxFrames; ++f)
        if (count[size_t(f)] > 0) {
            driftX[size_t(f)] = sumX[size_t(f)] / float(count[size_t(f)]);
            driftY[size_t(f)] = sumY[size_t(f)] / float(count[size_t(f)]);
        }
    for (int i = 0; i < L; ++i) {
        if (!used[size_t(i)])
            continue;
        int first, last;
        if (FrameRange(store.ParticleList[i], first, last))
            after[size_t(i)] = ComputeSpread(store.ParticleList[i], rq.pixelSize, driftX.data(),
                                             driftY.data());
    }
    for (int i = 0; i < L; ++i) {
        if (!used[size_t(i)])
            continue;
        // Under selectAll this still shows the real selection, so a line can carry (0).
        const bool selected = rq.isSelected && rq.isSelected(i);
        Append(report, "\r\n\r\n%3d (%d)\t", i + 1, selected ? 1 : 0);
        const size_t k = size_t(i);
        Append(report, "\t%1.3f\t%1.3f\t\t%1.3f\t%1.3f\t\t%1.3f\t%1.3f\t\r\n",
               double(refX[k] * rq.pixelSize), double(refY[k] * rq.pixelSize),
               double(before[k].sx * 1000.f), double(before[k].sy * 1000.f),
               double(after[k].sx * 1000.f), double(after[k].sy * 1000.f));
    }

    int first, last;
    // Trajectory 0 sets the stored range even when it is not a reference; frames outside it keep
    // the 0 from the fill above.
    if (rq.mode == 0 && L > 0 && FrameRange(store.ParticleList[0], first, last))
        for (int f = first; f <= last; ++f) {
            g_fDriftX[f] = driftX[size_t(f)];
            g_fDriftY[f] = driftY[size_t(f)];
        }
    // Applies the stored arrays, not the drift just computed for the report, and does so after the
    // report has measured the unshifted positions. Clearing pending keeps a second mode 1 call
    // from subtracting the same drift twice until mode 0 sets it again.
    if (rq.mode == 1 && pending) {
        pending = 0;
        for (int i = 0; i < L; ++i) {
            TrackRecord& r = store.ParticleList[i];
            if (!FrameRange(r, first, last))
                continue;
            for (int f = first; f <= last; ++f) {
                r.points[f].x -= g_fDriftX[f];
                r.points[f].y -= g_fDriftY[f];
            }
        }
    }
    return report;
}

std::string DriftTableText(const TrackStore& store)
{
    std::string text = "Frame\tX\tY\n\n";
    int first, last;
    if (store.nParticleCount > 0 && FrameRange(store.ParticleList[0], first, last))
        for (int f = first; f <= last; ++f)
            Append(text, "%d\t%1.4f\t%1.4f\n", f, double(g_fDriftX[f]), double(g_fDriftY[f]));
    return text;
}

bool SaveDriftTableFile(const std::string& path, const TrackStore& store)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const std::string text = DriftTableText(store);
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the expression so that the file is closed even after a short write;
    // its result also catches an error while flushing buffered text.
    return std::fclose(file) == 0 && ok;
}

} // namespace tracking
