/*
 * Finds the largest combined mean squared displacement of a selection of tracks and the squared
 * extent of its positions, without summing old frames again. Arguments picks the tracks and frame
 * range, reads the extent straight from the store, then has Update bring each track's sums up to
 * date and averages them per lag. Those sums live between calls under the track's list index, so
 * Update first compares the positions it kept with the store. Input that gives no usable range
 * returns the default CurveFitArguments.
 */
#include "analysis/SelectionMsd.h"

#include "analysis/TrackAccess.h"
#include "tracking/TrackStore.h"

#include <algorithm>
#include <cmath>

namespace analysis {

void SelectionMsdCache::Update(const tracking::TrackRecord& r, Track& k, int start, int end)
{
    // The kept sums hold while the frames they were made from are unchanged.
    bool keep = !k.sum.empty() && k.first == start && k.end <= end;
    for (int f = start; keep && f <= k.end; ++f) {
        const tracking::TrackPoint& p = r.points[f];
        const int i = f - start;
        // Exact comparison is intended: any edited position must discard the sums, since they were
        // built from the old one.
        keep = k.x[i] == p.x && k.y[i] == p.y && k.present[i] == (p.present != 0 ? 1 : 0);
    }
    if (!keep) {
        k.first = start;
        // An end just below start makes every frame from start on count as new. The arrays get
        // their full length here, so later frames fit without resizing.
        k.end = start - 1;
        const size_t frames = static_cast<size_t>(tracking::kMaxFrames);
        k.x.resize(frames);
        k.y.resize(frames);
        k.present.resize(frames);
        k.sum.assign(frames, 0.0);
        k.pairs.assign(frames, 0);
    }
    // The new frames end the pairs (b - L, b) not yet summed. For every lag the pairs are
    // summed by increasing first frame, as the curve builder sums them.
    const int from = k.end + 1;
    for (int b = from; b <= end; ++b) {
        const tracking::TrackPoint& p = r.points[b];
        const size_t j = static_cast<size_t>(b - start);
        k.x[j] = p.x;
        k.y[j] = p.y;
        k.present[j] = p.present != 0 ? 1 : 0;
    }
    const double* x = k.x.data();
    const double* y = k.y.data();
    const unsigned char* present = k.present.data();
    // With start 10, frames up to 12 summed and end 13, lag 1 adds the pair (12, 13) and lag 3 the
    // pair (10, 13). When end has not moved the inner loop adds nothing. Adding in the same order
    // as a fresh sum matters because floating-point rounding depends on it.
    for (int L = 1; L <= end - start; ++L) {
        double sum = k.sum[L];
        int pairs = k.pairs[L];
        for (int j = std::max(from, start + L) - start; j <= end - start; ++j) {
            const int i = j - L;
            // A pair counts only when both frames were found, so pairs can be smaller than the
            // number of frames suggests.
            if (!present[i] || !present[j])
                continue;
            const double dx = x[j] - x[i], dy = y[j] - y[i];
            sum += dx * dx + dy * dy;
            ++pairs;
        }
        k.sum[L] = sum;
        k.pairs[L] = pairs;
    }
    k.end = std::max(k.end, end);
}

CurveFitArguments SelectionMsdCache::Arguments(const DisplacementInput& in, float frameTime)
{
    CurveFitArguments fit;
    if (!in.store)
        return fit;
    const tracking::TrackStore& store = *in.store;
    // The selection as the curve builder makes it: one trajectory, or the whole list.
    std::vector<int> selection;
    const int count = std::clamp(store.nParticleCount, 0, tracking::kMaxTracks);
    // A range of exactly one index means that track; any other range takes the whole list.
    if (in.end - in.first == 1) {
        if (IsUsableTrack(store, in.first))
            selection.push_back(in.first);
    } else {
        for (int t = 0; t < count; ++t)
            if (IsUsableTrack(store, t))
                selection.push_back(t);
    }
    int fmin = 1000000000, fmax = -1000000000;
    for (int t : selection) {
        fmin = std::min(fmin, static_cast<int>(store.ParticleList[t].firstFrame));
        fmax = std::max(fmax, static_cast<int>(store.ParticleList[t].lastFrame));
    }
    fmax = std::min(fmax, in.currentFrame);
    fmin = std::max(fmin, 0);
    fmax = std::min(fmax, tracking::kMaxFrames - 1);
    // At least two frames are needed for a displacement.
    if (count == 0 || selection.empty() || fmax <= fmin)
        return fit;
    // The negated comparisons also reject NaN. The frame time is only checked here and does not
    // enter the sums.
    if (!(frameTime > 0.0f) || !(in.pixelSize > 0.0f) || !std::isfinite(frameTime) || !std::isfinite(in.pixelSize))
        return fit;

    // Extent of the positions found after a found frame, over all trajectories.
    const double px = in.pixelSize;
    double xmin = 1e9, ymin = 1e9, xmax = -1e9, ymax = -1e9;
    for (int t : selection) {
        const tracking::TrackRecord& r = store.ParticleList[t];
        // The first and last frame of the range do not count. With every frame from 0 to 10 found,
        // only the positions of frames 1 to 9 set the extent.
        for (int f = std::max(fmin, static_cast<int>(r.firstFrame)); f < fmax && f <= r.lastFrame; ++f) {
            if (!r.points[f].present || f == fmin || f - 1 < r.firstFrame || !r.points[f - 1].present)
                continue;
            xmin = std::min(xmin, static_cast<double>(r.points[f].x));
            xmax = std::max(xmax, static_cast<double>(r.points[f].x));
            ymin = std::min(ymin, static_cast<double>(r.points[f].y));
            ymax = std::max(ymax, static_cast<double>(r.points[f].y));
        }
    }
    // The bounds are still inverted when no position qualified, which gives an extent of 0.
    // Otherwise the longer side counts: 50 pixels at a pixel size of 0.16 give 8, squared 64.
    const double extent = xmax >= xmin ? std::max(xmax - xmin, ymax - ymin) : 0.0;
    fit.fitMaxExtent2 = static_cast<float>((extent * px) * (extent * px));

    // Mean over trajectories of each trajectory's own mean squared displacement per lag.
    if (m_tracks.size() < static_cast<size_t>(tracking::kMaxTracks))
        m_tracks.resize(static_cast<size_t>(tracking::kMaxTracks));
    // No track's lag can exceed fmax - fmin, because its start and end are clamped to the same
    // limits, so this length covers every index used below.
    m_msd.assign(static_cast<size_t>(fmax - fmin) + 1, 0.0f);
    m_contributors.assign(m_msd.size(), 0.0f);
    int lags = 0;   // the largest lag with a pair
    for (int t : selection) {
        const tracking::TrackRecord& r = store.ParticleList[t];
        const int start = std::max(static_cast<int>(r.firstFrame), 0);
        const int end = std::min({static_cast<int>(r.lastFrame), in.currentFrame, tracking::kMaxFrames - 1});
        if (end <= start)
            continue;
        Track& k = m_tracks[static_cast<size_t>(t)];
        Update(r, k, start, end);
        for (int L = 1; L <= end - start; ++L) {
            if (k.pairs[L] == 0)
                continue;
            // Each track weighs the same however many pairs it has: a mean of 4 from 100 pairs and
            // a mean of 8 from 2 pairs combine to 6, not to about 4.08.
            const double mean = k.sum[L] / k.pairs[L];
            m_msd[L] += static_cast<float>(mean * px * px);
            m_contributors[L] += 1.0f;
            lags = std::max(lags, L);
        }
    }
    for (int L = 1; L <= lags; ++L)
        if (m_contributors[L] > 0.0f)
            fit.fitMaxY = std::max(fit.fitMaxY, m_msd[L] / m_contributors[L]);
    return fit;
}

} // namespace analysis
