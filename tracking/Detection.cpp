// Particle detection: score map, block maxima, suppression and recording.
#include "tracking/Detection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace tracking {

namespace {

const char* const kDisplacementTooLarge = "Maximum particle displacement too large ( > 5x particle size )";

// The reset text uses found, kept and leftOut, the append text only kept and frame, so the caller
// passes all of them whichever branch applies. snprintf cuts the text at the buffer size rather
// than overrunning it.
std::string FullListMessage(bool reset, int found, int kept, int leftOut, int frame)
{
    char text[400];
    if (reset)
        std::snprintf(text, sizeof text,
                      "Detection limit reached: %d peaks were found but only %d particles can be kept. "
                      "%d peaks were left out and will not be tracked.",
                      found, kept, leftOut);
    else
        std::snprintf(text, sizeof text,
                      "Particle limit reached: the list already holds %d trajectories. New particles "
                      "found from frame %d on are left out and will not be tracked.",
                      kept, frame);
    return text;
}

// Disc (inner) and ring membership of the 2 x 2 sub-samples of each window
// pixel, for a point whose sub-pixel offset is (fx, fy).
struct ScoreMask {
    int side = 0;                 // window side in pixels, 2R + 1
    std::vector<unsigned char> inner, ring; // sub-sample counts per pixel (0..4)

    // Works in half-pixel units so that each pixel splits into four sub-samples with whole-number
    // coordinates. A pixel cut by the disc edge then contributes in quarters instead of all or
    // nothing.
    ScoreMask(int R, double rho, double fx, double fy) : side(2 * R + 1)
    {
        inner.assign(size_t(side) * side, 0);
        ring.assign(size_t(side) * side, 0);
        // The centre in half-pixel units: with R = 3 and fx = 0 it is 7, and the middle pixel a =
        // 3 supplies the sub-samples 6 and 7.
        const double cx2 = 2 * (R + fx + 0.5), cy2 = 2 * (R + fy + 0.5);
        for (int a = 0; a < side; ++a)
            for (int b = 0; b < side; ++b)
                for (int p = 0; p < 2; ++p)
                    for (int q = 0; q < 2; ++q) {
                        const double X = 2 * a + p, Y = 2 * b + q;
                        const double d = std::sqrt((X - cx2) * (X - cx2) + (Y - cy2) * (Y - cy2));
                        // Radii are doubled like the coordinates. With rho = 2.5 a sub-sample up
                        // to 5 units away counts as inner, one up to 6 as ring, which makes the
                        // ring half a pixel wide; anything farther counts for neither.
                        if (d <= 2 * rho)
                            ++inner[size_t(b) * side + a];
                        else if (d <= 2 * rho + 1)
                            ++ring[size_t(b) * side + a];
                    }
    }
};

// Lays the mask over the working frame with its middle pixel on (ix, iy) and returns the weighted
// disc sum less the ring level. Window pixels outside the frame are skipped, so a point near the
// border is scored from fewer samples.
int ScoreWithMask(const TrackingContext& ctx, const ScoreMask& mask, int ix, int iy)
{
    const int R = mask.side / 2;
    double innerSum = 0, ringSum = 0;
    int ringCount = 0;
    for (int b = 0; b < mask.side; ++b) {
        const int yy = iy - R + b;
        if (yy < 0 || yy >= ctx.height)
            continue;
        for (int a = 0; a < mask.side; ++a) {
            const int xx = ix - R + a;
            if (xx < 0 || xx >= ctx.width)
                continue;
            // The mask holds 0 to 4 sub-samples per pixel, so each one carries a quarter of the
            // value: a pixel of 8 lying wholly in the disc adds 2 * 4 = 8.
            const double quarter = ctx.Working(xx, yy) * 0.25;
            // Negative pixels add nothing to either sum and are left out of ringCount as well.
            if (quarter < 0)
                continue;
            const size_t k = size_t(b) * mask.side + a;
            innerSum += quarter * mask.inner[k];
            ringSum += quarter * mask.ring[k];
            ringCount += mask.ring[k];
        }
    }
    // ringCount is 0 when the whole ring lies off the frame or on negative pixels; the level is
    // then taken as 0 instead of dividing by zero.
    const double ringMean = ringCount > 0 ? ringSum / (ringCount * 4.0) : 0.0;
    return SaturatedInt(innerSum - ringMean);
}

// Disc sums of one peak, as recorded by the detection.
struct DiscSums {
    // sumU and sumW are the value-weighted column and row sums; divided by sum they give the
    // centroid.
    double sum = 0, sumU = 0, sumW = 0;
    double partnerWorking = 0, partnerRaw = 0;
};

// Sums the working frame over the pixels whose distance from (x, y) is at most r, skipping those
// off the frame. With partner set it also sums the pixels half a frame width to the left: at width
// 512, column 300 pairs with column 44.
DiscSums SumDisc(const TrackingContext& ctx, int x, int y, int r, bool partner)
{
    DiscSums s;
    const int half = ctx.width / 2;
    for (int u = x - r; u <= x + r; ++u)
        for (int w = y - r; w <= y + r; ++w) {
            if (std::sqrt(double(u - x) * (u - x) + double(w - y) * (w - y)) > r)
                continue;
            if (!ctx.Inside(u, w))
                continue;
            const double v = ctx.Working(u, w);
            s.sum += v;
            s.sumU += u * v;
            s.sumW += w * v;
            if (partner && u - half > 0) {
                s.partnerWorking += ctx.Working(u - half, w);
                s.partnerRaw += ctx.Raw(u - half, w);
            }
        }
    return s;
}

// Makes the record a one-point trajectory at frame f, resetting the fit, the missed count and the
// dead flag. Points stored at other frames are not cleared; firstFrame and lastFrame exclude them.
void WritePeak(const TrackingContext& ctx, TrackRecord& rec, TrackFrameScores& scores, int f,
               int x, int y, int r, float score)
{
    // Only peaks in the right half have a counterpart in the left half. For the others the partner
    // sums are stored as 0 and peakValues[2] and [3] keep what they held.
    const bool partner = ctx.displayMode == 2 && x > ctx.width / 2;
    const DiscSums s = SumDisc(ctx, x, y, r, partner);
    TrackPoint& pt = rec.points[f];
    // A disc without positive mass has no centroid: take the pixel itself.
    const double cx = s.sumU / s.sum - 0.5, cy = s.sumW / s.sum - 0.5;
    // The divisions above may already have produced infinity or NaN, which the finite tests
    // reject. A negative sum can give a finite but meaningless quotient, hence the separate test
    // on the sign.
    const bool centroid = s.sum > 0 && std::isfinite(cx) && std::isfinite(cy);
    // The fallback carries the same half-pixel shift as the centroid, so both kinds of position
    // share one coordinate convention: x = 10 is stored as 9.5.
    pt.x = centroid ? float(cx) : float(x - 0.5);
    pt.y = centroid ? float(cy) : float(y - 0.5);
    pt.alignedX = pt.alignedY = 0.f;
    pt.ix = SaturatedInt(pt.x);
    pt.iy = SaturatedInt(pt.y);
    pt.peakValues[0] = ctx.Working(x, y);
    pt.peakValues[1] = ctx.Raw(x, y);
    if (partner) {
        pt.peakValues[2] = ctx.Working(x - ctx.width / 2, y);
        pt.peakValues[3] = ctx.Raw(x - ctx.width / 2, y);
    }
    pt.frame = f;
    pt.present = 1;
    pt.chi2 = kNoFitChi2;
    for (int k = 0; k < 6; ++k)
        pt.fit[k] = 1.f;
    pt.intensity[0] = float(s.sum);
    pt.intensity[1] = float(s.partnerWorking);
    // The score is kept here and in scores.score[f]. DetectParticles and SuggestThreshold read
    // this copy, FilterCandidates the other, so the two must stay equal.
    pt.intensity[2] = score;
    pt.intensity[3] = float(s.partnerRaw);
    pt.missed = 0;
    pt.dead = 0;
    scores.score[f] = score;
    scores.angle[f] = 0.f;
    rec.firstFrame = rec.lastFrame = f;
    rec.dead = 0;
    rec.missed = 0;
}

} // namespace

int PeakScore(const TrackingContext& ctx, float x, float y)
{
    const TrackingParameters& p = *ctx.params;
    DerivedSizes sizes;
    if (!ComputeDerivedSizes(p, sizes, nullptr)) // e.g. a pixel size of 0: no score window
        return 0;
    // Floor rather than a cast keeps the offset in [0, 1) for negative positions too: -0.25 gives
    // pixel -1 and offset 0.75.
    const double fx = x - std::floor(x), fy = y - std::floor(y);
    const ScoreMask mask(sizes.scoreRadius, sizes.particleRadiusReal, fx, fy);
    return ScoreWithMask(ctx, mask, int(std::floor(x)), int(std::floor(y)));
}

// Runs in fixed stages: score the bright pixels, keep one maximum per block, suppress maxima near
// stronger ones, then record the survivors. Region 0 scans the whole frame, any other value only
// the listed pixels. With reset the lists are rebuilt from empty; without it new peaks are
// appended to the existing particles.
void DetectParticles(const TrackingContext& ctx, DetectionState& st, int region,
                     const DetectionRegion& regionPixels, float fraction, bool recomputeRange,
                     bool reset)
{
    const TrackingParameters& p = *ctx.params;
    TrackStore& store = *ctx.store;
    const int W = ctx.width, H = ctx.height;
    // Set before any early return, so a call that stops early leaves the maximum below the
    // minimum. scoreRange keeps its earlier value in that case.
    st.scoreMax = -1e32f;
    st.scoreMin = 1e32f;
    if (p.m_fMaxDisplacement > 5 * p.m_fParticleSize) {
        ctx.Message(kDisplacementTooLarge);
        return;
    }
    DerivedSizes sizes;
    std::string error;
    if (!ComputeDerivedSizes(p, sizes, &error)) {
        ctx.Message(error);
        return;
    }
    int n = 0;
    if (reset) {
        st.appendLimitReported = false;
        store.nCandidateCount = store.nParticleCount = 0;
    } else {
        // Appending needs an existing list; with no particles the call ends here. Otherwise n is
        // the next free slot.
        n = store.nParticleCount;
        if (n == 0)
            return;
    }
    const int r = sizes.particleRadius;
    const int f = ctx.currentFrame;
    if (f < 0 || f >= kMaxFrames || W <= 0 || H <= 0)
        return;
    // The floor keeps the threshold a little above the lowest score: with a range of 1000 and a
    // minimum of 50 it cannot fall below 51.
    fraction = std::max(fraction, 0.001f);

    const size_t count = size_t(W) * H;
    // Clearing both maps matters because pixels that are never scored must read 0, which no later
    // stage accepts as a peak.
    st.scoreMap.assign(count, 0.f);
    st.maximaMap.assign(count, 0.f);
    float* S = st.scoreMap.data();
    float* M = st.maximaMap.data();

    // Mean level of the working frame away from the borders.
    double levelSum = 0;
    long long levelCount = 0;
    // The strict limits select the same pixels as the loop bounds of the whole-frame branch, so
    // both branches exclude the same border.
    auto inLevelBox = [&](int x, int y) { return x > 2 * r && x < W - 2 * r && y > 2 * r && y < H - 2 * r; };
    if (region == 0) {
        for (int y = 2 * r + 1; y < H - 2 * r; ++y)
            for (int x = 2 * r + 1; x < W - 2 * r; ++x) {
                levelSum += ctx.Working(x, y);
                ++levelCount;
            }
    } else {
        for (int i = 0; i < regionPixels.count; ++i) {
            const RegionPixel& px = regionPixels.pixels[i];
            if (ctx.Inside(px.x, px.y) && inLevelBox(px.x, px.y)) {
                levelSum += ctx.Working(px.x, px.y);
                ++levelCount;
            }
        }
    }
    // If no pixel lies inside the box the level is 0, and the brightness gate below then passes
    // every positive pixel.
    const double mean = levelCount ? levelSum / levelCount : 0.0;
    // Factor of the brightness gate: at a mean level of 100 a pixel must exceed 125 to be scored,
    // or only 20 with morePeaks.
    const double k = st.morePeaks ? 0.2 : 1.25;

    // Scan box: the particle size's value in micrometres serves as a margin in pixels.
    const int m = SaturatedInt(p.m_fParticleSize);
    const int xEnd = std::min(SaturatedInt(W - p.m_fParticleSize), W);
    const int yEnd = std::min(SaturatedInt(H - p.m_fParticleSize), H);

    // Scanned points are whole pixels, so one mask with zero offset serves them all and is built
    // once, outside the loops.
    const ScoreMask mask(sizes.scoreRadius, sizes.particleRadiusReal, 0.0, 0.0);
    auto score = [&](int x, int y) {
        // Pixels at or below the gate keep a score of 0 and do not enter scoreMin or scoreMax, so
        // the threshold rests on scored pixels alone.
        if (ctx.Working(x, y) > k * mean) {
            const float s = float(ScoreWithMask(ctx, mask, x, y));
            S[size_t(y) * W + x] = s;
            if (s > st.scoreMax)
                st.scoreMax = s;
            if (s < st.scoreMin)
                st.scoreMin = s;
        }
    };
    if (region == 0) {
        for (int x = m; x < xEnd; ++x)
            for (int y = m; y < yEnd; ++y)
                score(x, y);
    } else {
        for (int i = 0; i < regionPixels.count; ++i) {
            const RegionPixel& px = regionPixels.pixels[i];
            // Listed pixels are checked against the frame only, not the scan margin, so those in
            // the margin still influence scoreMin and scoreMax.
            if (ctx.Inside(px.x, px.y))
                score(px.x, px.y);
        }
    }
    // When this is skipped, the threshold combines the range of an earlier call with the minimum
    // found in this one.
    if (recomputeRange)
        st.scoreRange = double(st.scoreMax) - double(st.scoreMin);
    // The fraction is a position within the score range: 0.2 with a range of 1000 and a minimum of
    // 50 gives a threshold of 250.
    const float T = float(fraction * st.scoreRange + st.scoreMin);

    // Block maxima.
    const int block = 2 * r + 1;
    // Blocks lie edge to edge from the margin on. With r = 3 each is 7 pixels wide, covering x to
    // x + 6, and the last ones are clipped at the frame edge.
    for (int x = m; x < xEnd; x += block)
        for (int y = m; y < yEnd; y += block) {
            // Starting at 0 demands a positive score even when the threshold is negative. The
            // strict comparison keeps the first of equal scores, and bu stays -1 for a block
            // without a peak.
            float best = 0;
            int bu = -1, bw = -1;
            for (int u = x; u <= x + 2 * r && u < W; ++u)
                for (int w = y; w <= y + 2 * r && w < H; ++w) {
                    const float s = S[size_t(w) * W + u];
                    if (s > T && s > best) {
                        best = s;
                        bu = u;
                        bw = w;
                    }
                }
            if (bu >= 0)
                M[size_t(bw) * W + bu] = best;
        }

    // Suppression in place: a maximum with a stronger one within 2r goes. Of equal
    // maxima within 2r (neighbouring pixels of one particle in two blocks) only the
    // first in scan order stays, so that one particle is not recorded twice.
    for (int x = m; x < xEnd; ++x)
        for (int y = m; y < yEnd; ++y) {
            // A reference, so a suppressed maximum is gone for the pixels scanned after it. With
            // 9, 7 and 5 in scan order, each within reach of its neighbour only, 7 is removed by
            // 9, and 5 then stays.
            float& here = M[size_t(y) * W + x];
            if (!(here > 0))
                continue;
            bool stronger = false;
            for (int u = std::max(x - 2 * r, 0); u <= std::min(x + 2 * r, W - 1) && !stronger; ++u)
                for (int w = std::max(y - 2 * r, 0); w <= std::min(y + 2 * r, H - 1); ++w) {
                    const float other = M[size_t(w) * W + u];
                    // Must match the order of the enclosing loops, column first and then row;
                    // otherwise two equal maxima could remove each other or both remain.
                    const bool earlier = u < x || (u == x && w < y);
                    if (other > here || (earlier && other == here)) {
                        stronger = true;
                        break;
                    }
                }
            if (stronger)
                here = 0;
        }

    // Recording.
    const int start = n;
    int found = 0; // new peaks
    // The margin of r keeps the whole disc of a recorded peak inside the frame; maxima closer to
    // the edge are dropped here.
    for (int x = r; x < W - r; ++x)
        for (int y = r; y < H - r; ++y) {
            const float s = M[size_t(y) * W + x];
            if (!(s > 0))
                continue;
            if (!reset) {
                bool near = false;
                // n grows as slots are taken, so a peak is also compared with those recorded
                // earlier in this pass. Dead trajectories do not block a new one at their place.
                for (int i = 0; i < n && !near; ++i) {
                    const TrackRecord& rec = store.ParticleList[i];
                    if (rec.dead || !IsValidFrame(rec.lastFrame))
                        continue;
                    const TrackPoint& last = rec.points[rec.lastFrame];
                    near = std::hypot(double(x) - last.x, double(y) - last.y) < 4 * r;
                }
                if (near)
                    continue;
            }
            // Counted after the nearness test, so peaks belonging to known particles do not show
            // up as left out.
            ++found;
            int slot = -1;
            if (n < kMaxDetectedCandidates) {
                slot = n++;
            } else if (reset) {
                // A full list: the new peak replaces the weakest record.
                double weakest = kNoFitChi2;
                // After a reset every record in the list was written at frame f by this call, so
                // its score at f is current.
                for (int j = 0; j < n; ++j) {
                    const double v = store.ParticleList[j].points[f].intensity[2];
                    if (v < weakest) {
                        weakest = v;
                        slot = j;
                    }
                }
            }
            // Reached without a slot when appending to a full list: the peak stays counted in
            // found but is not stored.
            if (slot < 0)
                continue;
            // Both lists receive the same peak in the same slot; FilterCandidates later rebuilds
            // ParticleList from the candidate copy.
            WritePeak(ctx, store.ParticleList[slot], store.ParticleScores[slot], f, x, y, r, s);
            WritePeak(ctx, store.CandidateList[slot], store.CandidateScores[slot], f, x, y, r, s);
        }
    store.nCandidateCount = store.nParticleCount = n;
    ctx.ShowParticleCount(store.nParticleCount);
    const int leftOut = found - (n - start); // peaks beyond the capacity
    // When appending, the message is given once and then held back until a reset clears the flag,
    // since repeated calls would otherwise repeat it.
    if (leftOut > 0 && (reset || !st.appendLimitReported)) {
        if (!reset)
            st.appendLimitReported = true;
        ctx.Message(FullListMessage(reset, found, n, leftOut, f));
    }
}

// Applies a new threshold fraction to the stored candidates without scanning the frame again.
// Returns true if the particle list was rebuilt, false if the frame is out of range or the
// fraction equals the last one applied.
bool FilterCandidates(const TrackingContext& ctx, DetectionState& st, float fraction)
{
    const int f = ctx.currentFrame;
    if (f < 0 || f >= kMaxFrames || fraction == st.lastFilterFraction)
        return false;
    TrackStore& store = *ctx.store;
    const float T = float(fraction * st.scoreRange + st.scoreMin);
    int count = 0;
    for (int i = 0; i < store.nCandidateCount; ++i) {
        // Written as a negation so that a NaN score is dropped too.
        if (!(store.CandidateScores[i].score[f] > T))
            continue;
        TrackRecord& dst = store.ParticleList[count];
        const TrackRecord& src = store.CandidateList[i];
        // Only the point at f is copied, not the whole record. Candidates are packed from slot 0
        // in their old order.
        dst.points[f] = src.points[f];
        // The trailer comes along, so that the rebuilt record is a one-point
        // trajectory at f whatever the slot held before.
        dst.firstFrame = src.firstFrame;
        dst.lastFrame = src.lastFrame;
        dst.dead = src.dead;
        dst.missed = src.missed;
        store.ParticleScores[count].score[f] = store.CandidateScores[i].score[f];
        store.ParticleScores[count].angle[f] = store.CandidateScores[i].angle[f];
        ++count;
    }
    store.nParticleCount = count;
    st.lastFilterFraction = fraction;
    ctx.ShowParticleCount(count);
    if (ctx.repaint)
        ctx.repaint();
    return true;
}

// Looks for additional particles in the current frame at the given fraction. A region that is
// requested but not yet defined leads to no detection.
void LiveDetectRefresh(const TrackingContext& ctx, DetectionState& st, float& fraction, bool region,
                       bool regionDefined, bool polygonHasVertices, const DetectionRegion& regionPixels,
                       const std::function<void(float&)>& rereadFraction)
{
    // The negated test also stops on NaN. It applies to the value passed in, before the callback
    // may change it.
    if (!(fraction >= 0.01f))
        return;
    if (rereadFraction)
        rereadFraction(fraction);
    if (!region) {
        // Neither recomputes the range nor resets: the stored score range is reused, known
        // particles stay, and nothing happens while the list is empty.
        DetectParticles(ctx, st, 0, regionPixels, fraction, false, false);
    } else if (regionDefined) {
        // A defined region without polygon vertices falls back to scanning the whole frame.
        DetectParticles(ctx, st, polygonHasVertices ? 1 : 0, regionPixels, fraction, false, false);
    }
}

// Places the weakest recorded score within the span of raw disc sums over the frame and returns
// that position as a fraction, or 0 when there is nothing to work from.
float SuggestThreshold(const TrackingContext& ctx, DetectionState& st)
{
    const TrackingParameters& p = *ctx.params;
    const TrackStore& store = *ctx.store;
    if (store.nParticleCount <= 0 || !(p.m_fPixelSize > 0))
        return 0.f;
    DerivedSizes sizes;
    if (!ComputeDerivedSizes(p, sizes, nullptr))
        return 0.f;
    const int r = sizes.particleRadius;
    float smallest = 1e32f;
    for (int i = 0; i < store.nParticleCount; ++i) {
        const TrackRecord& rec = store.ParticleList[i];
        if (IsValidFrame(rec.firstFrame))
            smallest = std::min(smallest, rec.points[rec.firstFrame].intensity[2]);
    }
    st.scoreMax = -1e32f;
    st.scoreMin = 1e32f;
    // The margin of r keeps every disc inside the frame, so the raw reads need no bounds check.
    for (int x = r; x < ctx.width - r; ++x)
        for (int y = r; y < ctx.height - r; ++y) {
            double sum = 0;
            for (int u = x - r; u <= x + r; ++u)
                for (int w = y - r; w <= y + r; ++w)
                    if (std::sqrt(double(u - x) * (u - x) + double(w - y) * (w - y)) <= r)
                        sum += ctx.Raw(u, w);
            st.scoreMax = std::max(st.scoreMax, float(sum));
            st.scoreMin = std::min(st.scoreMin, float(sum));
        }
    // Catches a frame too small for a single disc, where the starting values remain, and a uniform
    // one, where both sums are equal and the division would be by zero.
    if (!(st.scoreMax > st.scoreMin))
        return 0.f;
    return (smallest - st.scoreMin) / (st.scoreMax - st.scoreMin);
}

} // namespace tracking
