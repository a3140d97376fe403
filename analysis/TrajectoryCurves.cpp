#include "analysis/TrajectoryCurves.h"

#include "analysis/CurveBuilderState.h"
#include "analysis/LocalDiffusion.h"
#include "analysis/TrackAccess.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace analysis {

namespace {

bool ClassifiesFirst(int subType)
{
    return subType == kSubDirectedOnly || subType == kSubConfinedOnly ||
           subType == kSubMotionType || subType == kSubDpat;
}

// Frames' positions of trajectory t, from its first frame to its last frame up to the current
// frame (lost frames with their stored position), into g_trackX / g_trackY, and the
// classification of the trajectory. Like every other value of the curve, the classes of a
// frame never depend on frames after the current one.
void Classify(const CurveBuildInput& in, CurveData& curve, int t)
{
    const tracking::TrackRecord& r = in.store->ParticleList[t];
    const int last = std::min(static_cast<int>(r.lastFrame), in.currentFrame);
    const int n = std::max(last - r.firstFrame + 1, 0);
    for (int k = 0; k < n; ++k) {
        g_trackX[k] = r.points[r.firstFrame + k].x;
        g_trackY[k] = r.points[r.firstFrame + k].y;
    }
    ClassifyMotion(in.motion, n, g_trackX, g_trackY, 29, t, &curve);
}

// The classification flag of frame f of trajectory t (0 outside the trajectory).
double FrameFlag(const double (*flags)[kMotionMaxPositions], int t, int first, int f)
{
    const int k = f - first;
    return (k >= 0 && k < kMotionMaxPositions) ? flags[t][k] : 0.0;
}

// One trajectory laid out for the pair loops of the MSD: positions, which frames may start
// and end a pair, and prefix counts of the steps that fail the velocity filter (the step
// into frame f) and of the frames that carry the sub-type's flag.
struct PairTables
{
    std::vector<double> x = std::vector<double>(tracking::kMaxFrames), y = std::vector<double>(tracking::kMaxFrames);
    std::vector<unsigned char> startOk = std::vector<unsigned char>(tracking::kMaxFrames);
    std::vector<unsigned char> endOk = std::vector<unsigned char>(tracking::kMaxFrames);
    std::vector<int> failPrefix = std::vector<int>(tracking::kMaxFrames + 1);
    std::vector<int> flagPrefix = std::vector<int>(tracking::kMaxFrames + 1);
    bool plain = true; // no failing step and no frame without the flag

    template <class Qualifies>
    void Load(const CurveBuilderState& st, int t, int sub, Qualifies qualifies)
    {
        failPrefix[0] = flagPrefix[0] = 0;
        for (int f = 0; f < tracking::kMaxFrames; ++f) {
            const bool fails = f > 0 && st.FilterActive() &&
                               st.Fails(st.Step2(t, f - 1, f) / st.in.frameTime);
            failPrefix[f + 1] = failPrefix[f] + (fails ? 1 : 0);
            bool flag = true;
            if (sub == kSubDirectedOnly)
                flag = FrameFlag(DirectedFrameFlags, t, st.First(t), f) == 1.0;
            else if (sub == kSubConfinedOnly)
                flag = FrameFlag(ConfinedFrameFlags, t, st.First(t), f) == 1.0;
            flagPrefix[f + 1] = flagPrefix[f] + (flag ? 1 : 0);
            startOk[f] = qualifies(t, f) ? 1 : 0;
            endOk[f] = st.Present(t, f) ? 1 : 0;
            x[f] = st.Track(t).points[f].x;
            y[f] = st.Track(t).points[f].y;
        }
        plain = failPrefix[tracking::kMaxFrames] == 0 && flagPrefix[tracking::kMaxFrames] == tracking::kMaxFrames;
    }

    // Mean squared displacement (pixels^2) of the pairs (a, a + L) for a from `from` while
    // a + L <= `to`; false when no pair is taken.
    bool Mean(int from, int to, int L, double& mean) const
    {
        double sum = 0.0;
        int pairs = 0;
        for (int a = from; a + L <= to; ++a) {
            const int b = a + L;
            if (!startOk[a] || !endOk[b])
                continue;
            if (!plain && (failPrefix[b + 1] - failPrefix[a + 1] != 0 ||
                           flagPrefix[b + 1] - flagPrefix[a] != L + 1))
                continue;
            const double dx = x[b] - x[a], dy = y[b] - y[a];
            sum += dx * dx + dy * dy;
            ++pairs;
        }
        if (pairs > 0)
            mean = sum / pairs;
        return pairs > 0;
    }
};

} // namespace

bool HasSecondSeries(int type)
{
    return type == kCurveSumVelocity || type == kCurveSumVelocityRaw || type == kCurveSumW1W2 ||
           type == kCurveSumW1W2Raw || type == kCurveIntW1W2 || type == kCurveIntW1W2Raw;
}

void CurveBuilderState::MsdCombined()
{
    const int sub = curve.m_nSubType;
    const int cap = curve.GetCapacity();
    auto qualifies = [&](int t, int f) {
        if (!Present(t, f))
            return false;
        if (sub == kSubDirectedOnly)
            return FrameFlag(DirectedFrameFlags, t, First(t), f) == 1.0;
        if (sub == kSubConfinedOnly)
            return FrameFlag(ConfinedFrameFlags, t, First(t), f) == 1.0;
        return true;
    };

    Append(0.0f, 0.0f, 0.0f, 0, true);

    // Extent of the positions inside the fit fraction of the frames, over all trajectories.
    const double px = in.pixelSize;
    const int limit = static_cast<int>(static_cast<float>(in.currentFrame) * curve.m_fFitFraction);
    double prevX = 0.0, prevY = 0.0;
    double xmin = 1e9, ymin = 1e9, xmax = -1e9, ymax = -1e9;
    for (int t : selection)
        for (int f = std::max(fmin, First(t)); f < fmax && f <= Last(t); ++f) {
            if (!qualifies(t, f) || f - fmin > limit)
                continue;
            const tracking::TrackPoint& p = Track(t).points[f];
            const double d = ((p.x - prevX) * (p.x - prevX) + (p.y - prevY) * (p.y - prevY)) * px * px;
            if (f != fmin && Present(t, f - 1) && !Fails(d)) {
                xmin = std::min(xmin, static_cast<double>(p.x));
                xmax = std::max(xmax, static_cast<double>(p.x));
                ymin = std::min(ymin, static_cast<double>(p.y));
                ymax = std::max(ymax, static_cast<double>(p.y));
            }
            prevX = p.x;
            prevY = p.y;
        }
    const double extent = xmax >= xmin ? std::max(xmax - xmin, ymax - ymin) : 0.0;
    fit.fitMaxExtent2 = static_cast<float>((extent * px) * (extent * px));
    fit.fitMaxY = 0.0f;

    // Mean over trajectories of each trajectory's own mean squared displacement per lag.
    const int maxLag = std::min(fmax - fmin, cap - 1);
    PairTables tables;
    for (int t : selection) {
        int start = in.curveAllFrames ? First(t) : fmin;
        int end = in.curveAllFrames ? Last(t) : fmax;
        start = std::max(start, 0);
        end = std::min({end, in.currentFrame, tracking::kMaxFrames - 1});
        if (end <= start)
            continue;
        tables.Load(*this, t, sub, qualifies);
        for (int L = 1; L <= maxLag; ++L) {
            double mean;
            if (!tables.Mean(start, end, L, mean))
                continue;
            curve.m_pY[L] += static_cast<float>(mean * px * px);
            curve.m_pZ[L] += 1.0f;
            curve.m_pValid[L] = 1;
            curve.m_nPoints = std::max(curve.m_nPoints, L + 1);
        }
    }

    curve.m_pValid[0] = 1;
    for (int L = 1; L < curve.m_nPoints; ++L) {
        curve.m_pX[L] = static_cast<float>(L * static_cast<double>(in.frameTime));
        if (curve.m_pZ[L] > 0.0f) {
            curve.m_pY[L] /= curve.m_pZ[L];
            curve.m_pValid[L] = 1;
            fit.fitMaxY = std::max(fit.fitMaxY, curve.m_pY[L]);
        } else {
            curve.m_pValid[L] = 0;
        }
    }
}

void CurveBuilderState::MsdSeparate()
{
    fit.fitMaxY = 0.0f;
    const double px = in.pixelSize;
    double extent = 0.0;
    for (int t : selection) {
        double xmin = 1e9, ymin = 1e9, xmax = -1e9, ymax = -1e9;
        for (int f = std::max(fmin, First(t)); f < fmax && f <= Last(t); ++f)
            if (Present(t, f)) {
                const tracking::TrackPoint& p = Track(t).points[f];
                xmin = std::min(xmin, static_cast<double>(p.x));
                xmax = std::max(xmax, static_cast<double>(p.x));
                ymin = std::min(ymin, static_cast<double>(p.y));
                ymax = std::max(ymax, static_cast<double>(p.y));
            }
        if (xmax >= xmin)
            extent = std::max({extent, xmax - xmin, ymax - ymin});
    }
    fit.fitMaxExtent2 = static_cast<float>((extent * px) * (extent * px));

    PairTables tables;
    auto present = [this](int t, int f) { return Present(t, f); };
    for (int t : selection) {
        int start = in.curveAllFrames ? First(t) : fmin;
        int end = in.curveAllFrames ? Last(t) : fmax;
        start = std::max(start, 0);
        end = std::min({end, in.currentFrame, tracking::kMaxFrames - 1});
        tables.Load(*this, t, kSubPlain, present);
        Append(0.0f, 0.0f, 0.0f, 0, true);
        // The last frame of the range is never the far end of a pair.
        for (int L = 1; L < end - start; ++L) {
            double mean;
            if (!tables.Mean(start, end - 1, L, mean))
                continue;
            const float msd = static_cast<float>(mean * px * px);
            Append(static_cast<float>(L * static_cast<double>(in.frameTime)), msd, 0.0f, 0, true);
            fit.fitMaxY = std::max(fit.fitMaxY, msd);
        }
        AppendSeparator();
    }
}

void CurveBuilderState::InstantDiffusion()
{
    const int t = selection.front();
    const int first = First(t), last = Last(t);
    for (int f = first; f < last; ++f) {
        const bool present = Present(t, f);
        g_trackX[f - first] = present ? Track(t).points[f].x : -10.0;
        g_trackY[f - first] = present ? Track(t).points[f].y : -10.0;
    }
    const int n = last - first;
    // Too short a trajectory, or no choice of the MSD points to fit, gives no local D: the
    // curve is emptied rather than left with the MSD (um2) built before under the D axis.
    if (n < kLocalDiffusionMinPositions || !(curve.m_bD24 || curve.m_bD14)) {
        const int built = std::clamp(curve.m_nPoints, 0, curve.GetCapacity());
        for (int k = 0; k < built; ++k) {
            curve.m_pX[k] = curve.m_pY[k] = curve.m_pZ[k] = 0.0f;
            curve.m_pValid[k] = 0;
        }
        curve.m_nPoints = 0;
        return;
    }
    LocalDiffusionAlongTrack(curve, n, g_trackX, g_trackY);
    // The plot is labelled in seconds and um2/s, like every other time curve.
    LocalDiffusionToUnits(curve, first, in.pixelSize, in.frameTime);
}

bool BuildTrajectoryCurve(const CurveBuildInput& in, CurveData* pCurve, CurveFitArguments& fit,
                          bool* full)
{
    if (full)
        *full = false;
    if (!pCurve)
        return false;
    CurveData& curve = *pCurve;
    curve.m_nPoints = 0;
    curve.m_nHistCount = 0;
    curve.m_bFitCurrent = 0;

    CurveBuilderState st(in, curve, fit);
    const int count = in.store ? std::clamp(in.store->nParticleCount, 0, tracking::kMaxTracks) : 0;
    if (!curve.m_bAllPeaks) {
        curve.m_nExportParticle = in.selectedParticle;
        if (in.store && IsUsableTrack(*in.store, in.selectedParticle))
            st.selection.push_back(in.selectedParticle);
    } else {
        curve.m_nExportParticle = -1;
        for (int t = 0; t < count; ++t)
            if (IsUsableTrack(*in.store, t))
                st.selection.push_back(t);
    }

    const int sub = curve.m_nSubType;
    if (sub == kSubDpat && count > 0)
        ComputeMSD(*in.store, in.selectedParticle, in.pixelSize, in.frameTime, curve);
    // The motion curves need the classification: without a trained network there is no curve.
    if (sub != kSubDpat && ClassifiesFirst(sub) && count > 0 && !MotionClassifierReady(in.motion))
        return false;
    if (ClassifiesFirst(sub) && count > 0)
        for (int t : st.selection)
            Classify(in, curve, t);

    int fmin = 1000000000, fmax = -1000000000;
    for (int t : st.selection) {
        fmin = std::min(fmin, st.First(t));
        fmax = std::max(fmax, st.Last(t));
    }
    fmax = std::min(fmax, in.currentFrame);
    if (!in.curveAllFrames && in.curveFromFrame < in.curveToFrame) {
        fmin = in.curveFromFrame;
        fmax = std::min(in.currentFrame, in.curveToFrame);
    }

    for (int i = 0; i < curve.GetCapacity(); ++i) {
        curve.m_pX[i] = curve.m_pY[i] = curve.m_pZ[i] = 0.0f;
        curve.m_pFrame[i] = 0;
        curve.m_pValid[i] = 0;
        curve.m_pMarked[i] = 0;
    }

    fmin = std::max(fmin, 0);
    fmax = std::min(fmax, tracking::kMaxFrames - 1);
    if (count == 0 || st.selection.empty() || fmax <= fmin)
        return false;
    // A frame time or pixel size of 0 (an edit box on its way to a new value) gives no curve
    // rather than infinite velocities and diffusion coefficients.
    if (!(in.frameTime > 0.0f) || !(in.pixelSize > 0.0f) || !std::isfinite(in.frameTime) ||
        !std::isfinite(in.pixelSize))
        return false;
    st.fmin = fmin;
    st.fmax = fmax;

    const int type = curve.m_nAnalysisType;
    const bool combined = !curve.m_bAllPeaks || (!curve.m_bSeparate && type != kCurveTrajectory) ||
                          sub == kSubMotionType || sub == kSubDpat;
    if (!combined)
        curve.m_nExportParticle = -1;

    if (type == kCurveMsd || type == kCurveInstantDiffusion) {
        if (combined)
            st.MsdCombined();
        else if (type == kCurveMsd)
            st.MsdSeparate();
    }
    if (type == kCurveVelocity || type == kCurveSumVelocity || type == kCurveSumVelocityRaw)
        st.Velocity(combined);
    switch (type) {
    case kCurveIntensity: case kCurveIntensityRaw: case kCurveIntensitySum:
    case kCurveIntensitySumRaw: case kCurveSumW1W2: case kCurveSumW1W2Raw:
    case kCurveIntW1W2: case kCurveIntW1W2Raw:
        st.Intensity(combined);
        break;
    default:
        break;
    }
    if (sub == kSubMotionType)
        st.MotionType();
    if (sub == kSubDpat)
        st.Dpat();
    if (curve.m_bSmooth && type != kCurveTrajectory && type != kCurveLifetime)
        SmoothCurve(curve, HasSecondSeries(type));
    if (type == kCurveLifetime)
        st.Lifetime();
    if (type == kCurveTrajectory)
        st.Trajectory();
    if (type == kCurveInstantDiffusion)
        st.InstantDiffusion();
    if (type == kCurveMsd && curve.m_bFit)
        curve.Fit(fit.fitMaxExtent2, fit.fitMaxY);

    // Motion statistics (0 for every analysis but the motion-type plot).
    const int n = st.nOutputs - 1;
    if (n != 0) {
        const int nd = std::max(st.nDirected, 1), nc = std::max(st.nConfined, 1);
        curve.m_dDirectedPercent = (nd - 1) * 100.0 / n + 0.0;
        curve.m_dConfinedPercent = (nc - 1) * 100.0 / n + 0.0;
        curve.m_dDirectedTime = (nd - 1) * static_cast<double>(in.frameTime);
        curve.m_dConfinedTime = (nc - 1) * static_cast<double>(in.frameTime);
    }
    if (full)
        *full = st.full;
    return true;
}

} // namespace analysis
