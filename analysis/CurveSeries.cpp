// The non-MSD series of the trajectory curve builder: velocity, intensities, motion type,
// DPAT, lifetimes, trajectories, and the smoothing of a built curve.
#include "analysis/CurveBuilderState.h"
#include "analysis/LocalDiffusion.h"
#include "analysis/MotionClassifier.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace analysis {

namespace {

// The intensity fields of a point that a type shows: (value, second value).
void IntensityValues(const tracking::TrackPoint& p, int type, float& y, float& z)
{
    // Cleared first, so the types that set only y leave the second value at 0.
    z = 0.0f;
    switch (type) {
    case kCurveIntensity: y = p.peakValues[0]; break;
    case kCurveIntensityRaw: y = p.peakValues[1]; break;
    case kCurveIntensitySum: y = p.intensity[0]; break;
    case kCurveIntensitySumRaw: y = p.intensity[2]; break;
    case kCurveSumW1W2: y = p.intensity[0]; z = p.intensity[1]; break;
    case kCurveSumW1W2Raw: y = p.intensity[2]; z = p.intensity[3]; break;
    case kCurveIntW1W2: y = p.peakValues[0]; z = p.peakValues[2]; break;
    case kCurveIntW1W2Raw: y = p.peakValues[1]; z = p.peakValues[3]; break;
    // A type outside the list yields 0, so callers never read y uninitialised.
    default: y = 0.0f; break;
    }
}

// The intensity carried beside the velocity (0 for the plain velocity curve).
float VelocityIntensity(const tracking::TrackPoint& p, int type)
{
    if (type == kCurveSumVelocity)
        return p.intensity[0];
    if (type == kCurveSumVelocityRaw)
        return p.intensity[2];
    return 0.0f;
}

} // namespace

// The combined branch adds the speeds of all selected trajectories into the slot of their frame
// and divides by the number of contributors afterwards, so it needs m_pY, m_pZ and m_pFrame at
// zero on entry. The separate branch appends one series per trajectory instead.
void CurveBuilderState::Velocity(bool combined)
{
    const int type = curve.m_nAnalysisType;
    const double dt = in.frameTime;
    if (combined) {
        const int cap = curve.GetCapacity();
        for (int f = fmin; f <= fmax && f < cap; ++f)
            for (int t : selection) {
                // A trajectory's first frame has no step behind it: one that covers frames 5 to 8
                // contributes at 6, 7 and 8.
                if (!(First(t) < f && f <= Last(t)))
                    continue;
                curve.m_pY[f] += static_cast<float>(std::sqrt(Step2(t, f - 1, f)) / dt);
                curve.m_pX[f] = static_cast<float>(f * dt);
                curve.m_pZ[f] += VelocityIntensity(Track(t).points[f], type);
                ++curve.m_pFrame[f];
                curve.m_pValid[f] = 1;
                // Slots are addressed by frame, so the count is the highest written slot plus one
                // and can span slots that nothing wrote; the averaging below skips those by their
                // flags.
                curve.m_nPoints = std::max(curve.m_nPoints, f + 1);
            }
        int firstValid = -1;
        for (int i = 0; i < curve.m_nPoints; ++i)
            if (curve.m_pValid[i] && curve.m_pFrame[i] > 0) {
                // m_pFrame holds the number of steps summed in the slot, so speeds 2 and 4 become
                // 6 / 2 = 3.
                curve.m_pY[i] /= curve.m_pFrame[i];
                curve.m_pZ[i] /= curve.m_pFrame[i];
                if (firstValid < 0)
                    firstValid = i;
            }
        // The curve starts at its first frame with a step.
        if (firstValid > 0) {
            // With 10 slots and the first valid one at 3, slots 3 to 9 move to 0 to 6 and slots 7
            // to 9 lose their valid flag. Copying upwards never reads a slot that was already
            // overwritten. The times move along, so the points keep their real x.
            const int n = curve.m_nPoints - firstValid;
            for (int i = 0; i < n; ++i) {
                curve.m_pX[i] = curve.m_pX[i + firstValid];
                curve.m_pY[i] = curve.m_pY[i + firstValid];
                curve.m_pZ[i] = curve.m_pZ[i + firstValid];
                curve.m_pValid[i] = curve.m_pValid[i + firstValid];
            }
            for (int i = n; i < curve.m_nPoints; ++i)
                curve.m_pValid[i] = 0;
            curve.m_nPoints = n;
        }
        return;
    }

    for (int t : selection) {
        for (int f = fmin; f <= fmax; ++f) {
            if (!(First(t) < f && f <= Last(t) && Present(t, f - 1)))
                continue;
            // A step over lost frames counts once, divided by its length in frames.
            const int from = f - 1;
            // With positions at frames 4 and 7 and frames 5 and 6 lost, from is 4, f ends at 7 and
            // gap at 3, so the distance is divided by 3 * dt and plotted at frame 7. Advancing f
            // itself makes the outer loop go on at 8, so the step is not counted again.
            int gap = 1;
            while (f <= fmax && !Present(t, f)) {
                ++f;
                ++gap;
            }
            // When the search ran past fmax there is no closing position, and the open step gives
            // no point.
            if (f <= fmax)
                Append(static_cast<float>(f * dt),
                       static_cast<float>(std::sqrt(Step2(t, from, f)) / (gap * dt)),
                       VelocityIntensity(Track(t).points[f], type), 0, true);
        }
        AppendSeparator();
    }
}

void CurveBuilderState::Intensity(bool combined)
{
    const int type = curve.m_nAnalysisType;
    const double dt = in.frameTime;
    if (combined) {
        // A frame that no trajectory covers repeats the previous frame's averages.
        float meanY = 0.0f, meanZ = 0.0f;
        // Every frame of the range gets a point; frames before the first covered one carry the
        // initial 0.
        for (int f = fmin; f <= fmax; ++f) {
            double sy = 0.0, sz = 0.0;
            int n = 0;
            for (int t : selection)
                if (First(t) <= f && f <= Last(t)) {
                    float y, z;
                    IntensityValues(Track(t).points[f], type, y, z);
                    sy += y;
                    sz += z;
                    ++n;
                }
            if (n > 0) {
                meanY = static_cast<float>(sy / n);
                meanZ = static_cast<float>(sz / n);
            }
            Append(static_cast<float>(f * dt), meanY, meanZ, 0, true);
        }
        return;
    }
    for (int t : selection) {
        // The loop covers the overlap of the range and the trajectory; without an overlap only the
        // separator is appended.
        for (int f = std::max(fmin, First(t)); f <= std::min(fmax, Last(t)); ++f) {
            float y, z;
            IntensityValues(Track(t).points[f], type, y, z);
            Append(static_cast<float>(f * dt), y, z, 0, true);
        }
        AppendSeparator();
    }
}

// Appends one series per motion class for the selected trajectory, from the tables that
// ClassifyMotion filled for it, so classification has to come first. The third value of each point
// is the class index.
void CurveBuilderState::MotionType()
{
    const int t = in.selectedParticle;
    if (std::find(selection.begin(), selection.end(), t) == selection.end())
        return;
    const int first = First(t), last = Last(t);
    for (int c = 0; c < 3; ++c) {
        for (int f = fmin; f <= fmax; ++f) {
            // Entries follow the trajectory's own frames; frames outside it have no scores.
            const int k = f - first;
            // k is a usable index only inside the trajectory, so every table read below is guarded
            // by this flag.
            const bool inside = f >= first && f <= last;
            const float y = inside ? static_cast<float>(NetOutputs[t][k][c]) : 0.0f;
            int mark = 0;
            if (inside && c == kMotionDirected && DirectedFrameFlags[t][k] == 1.0)
                mark = 1;
            if (inside && c == kMotionConfined && ConfinedFrameFlags[t][k] == 1.0)
                mark = -1;
            const float x = inside ? static_cast<float>(Track(t).points[f].frame) : static_cast<float>(f);
            Append(x, y, static_cast<float>(c), mark, true);
            // Tested in the directed series only, so a frame is counted once and not three times.
            if (c == kMotionDirected && y > 0.0f)
                ++nOutputs;
            if (mark == 1)
                ++nDirected;
            if (mark == -1)
                ++nConfined;
        }
        AppendSeparator();
    }
}

void CurveBuilderState::Dpat()
{
    const int t = in.selectedParticle;
    // The table has only kDpatTracks rows, so the index is checked before any read.
    if (t < 0 || t >= kDpatTracks ||
        std::find(selection.begin(), selection.end(), t) == selection.end())
        return;
    // Codes for the table columns in order: fitted diffusion gets 1, drift speed 2 and
    // step-variance diffusion 0.
    static const float kSeriesCode[3] = {1.0f, 2.0f, 0.0f};
    for (int c = 0; c < 3; ++c) {
        // ComputeMSD clears the table first, so frames without a window hold 0 and are left out
        // here, as are negative fit results.
        for (int f = fmin + 2; f < fmax; ++f)
            if (DpatValues[t][f][c] > 0.0)
                Append(static_cast<float>(Track(t).points[f].frame),
                       static_cast<float>(DpatValues[t][f][c]), kSeriesCode[c], 0, true);
        AppendSeparator();
    }
}

void CurveBuilderState::Lifetime()
{
    for (int t : selection) {
        const tracking::TrackRecord& r = Track(t);
        // Lost frames do not count: first frame 10, last frame 19 and 2 missed give 8 frames,
        // which is 0.8 s at 0.1 s per frame.
        const double life = (r.lastFrame - r.firstFrame + 1 - r.missed) * static_cast<double>(in.frameTime);
        // The x value is the trajectory number counted from 1. A missed count above the span is
        // cut to a lifetime of 0.
        Append(static_cast<float>(t + 1), static_cast<float>(std::max(0.0, life)), 0.0f, 0, true);
    }
}

void CurveBuilderState::Trajectory()
{
    const double px = in.pixelSize, dt = in.frameTime;
    for (int t : selection) {
        const tracking::TrackRecord& r = Track(t);
        for (int f = std::max(fmin, r.firstFrame); f <= std::min(fmax, r.lastFrame); ++f) {
            const tracking::TrackPoint& p = r.points[f];
            // Taken before Append, because this is the slot the new point goes into; m_pT is
            // filled separately below.
            const int k = curve.m_nPoints;
            // A refused point ends this trajectory before m_pT is written for a slot that was not
            // filled.
            if (!Append(static_cast<float>(p.x * px), static_cast<float>(p.y * px),
                        static_cast<float>(p.present), p.frame, true))
                break;
            curve.m_pT[k] = static_cast<float>((p.frame - r.firstFrame) * dt);
        }
        AppendSeparator();
    }
    if (!FilterActive())
        return;
    // Steps that pass the filter are marked at their far end.
    for (int i = 1; i < curve.m_nPoints; ++i) {
        // A step needs two valid neighbouring points.
        if (!curve.m_pValid[i] || !curve.m_pValid[i - 1])
            continue;
        const double dx = curve.m_pX[i] - curve.m_pX[i - 1];
        const double dy = curve.m_pY[i] - curve.m_pY[i - 1];
        // This is squared length over frame time, not a speed: a step of 0.2 in 0.1 s gives 0.04 /
        // 0.1 = 0.4, and the threshold has to be on the same scale.
        const double s = (dx * dx + dy * dy) / dt;
        // A value equal to the threshold belongs to the "at least" side only. With both switches
        // on, every step is marked.
        if ((in.velocityAtLeast && s >= in.velocityThreshold) ||
            (in.velocityBelow && s < in.velocityThreshold))
            curve.m_pMarked[i] = 1;
    }
}

// Replaces each positive value by the mean of the positive values around it, without crossing from
// one series into the next. A Y of exactly -1 separates series, for the third values too.
void SmoothCurve(CurveData& curve, bool withThird)
{
    const int count = std::clamp(curve.m_nPoints, 0, curve.GetCapacity());
    int separators = 0;
    for (int i = 0; i < count; ++i)
        if (curve.m_pY[i] == -1.0f)
            ++separators;
    // Estimates the number of series: three separators count as three series because each series
    // is closed by one, and a curve without separators is one series.
    int m = separators + 1;
    if (m > 1)
        --m;
    // w is the reach to each side, chosen by points per series; the largest limit passed wins. One
    // series of 250 points gets w = 7, a mean over up to 15 points.
    int w = 1;
    if (count > 30 * m) w = 3;
    if (count > 100 * m) w = 5;
    if (count > 200 * m) w = 7;
    if (count > 300 * m) w = 9;

    auto smooth = [&](float* v) {
        // Means are taken from the unsmoothed copy; reading v directly would feed smoothed values
        // into later points.
        const std::vector<float> copy(v, v + count);
        int runStart = 0;
        // Running to i == count closes a last series that has no separator after it.
        for (int i = 0; i <= count; ++i) {
            if (i < count && curve.m_pY[i] != -1.0f)
                continue;
            // Points runStart .. i - 1 form one series.
            for (int k = runStart; k < i; ++k) {
                // Values of 0 or below stay as they are, which also keeps the separators intact.
                if (!(copy[k] > 0.0f))
                    continue;
                double sum = 0.0;
                int n = 0;
                for (int j = std::max(runStart, k - w); j <= std::min(i - 1, k + w); ++j)
                    if (copy[j] > 0.0f) {
                        sum += copy[j];
                        ++n;
                    }
                // n is at least 1, because point k itself is positive and inside its own window.
                v[k] = static_cast<float>(sum / n);
            }
            runStart = i + 1;
        }
    };
    // Y can go first although the second pass still finds the series by it: separators are not
    // changed, and a mean of positive values cannot become -1.
    smooth(curve.m_pY);
    if (withThird)
        smooth(curve.m_pZ);
}

} // namespace analysis
