// Tracking step: fit windows, acceptance, retry, misses, death, collisions.
#include "tracking/TrackingStep.h"

#include "base/ParallelFor.h"
#include "tracking/Intensity.h"
#include "tracking/TrackLists.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tracking {

namespace {

constexpr double kOutside = -1.1234;

// Reads `plane` (the working frame, or the frame before rounding).
void FillWindow(const TrackingContext& ctx, const float* plane, int cx, int cy, int half, std::vector<double>& win)
{
    const int side = 2 * half + 1;
    win.assign(size_t(side) * side, kOutside);
    double lo = 1e300;
    for (int dx = -half; dx <= half; ++dx)
        for (int dy = -half; dy <= half; ++dy) {
            // A centre far outside (a position no fit gave) must not overflow.
            const int64_t x = int64_t(cx) + dx, y = int64_t(cy) + dy;
            if (x < 0 || y < 0 || x >= ctx.width || y >= ctx.height)
                continue;
            const double v = plane[size_t(y) * size_t(ctx.width) + size_t(x)];
            win[size_t(dy + half) * side + dx + half] = v;
            lo = std::min(lo, v);
        }
    for (double& v : win)
        if (v != kOutside)
            v -= lo;
}

double Dist(const TrackPoint& a, const TrackPoint& b) { return std::hypot(double(a.x) - b.x, double(a.y) - b.y); }

// Peak values at the pixel (ix, iy); the channel-2 pair from the same place in
// the left half when the pixel is right of the middle in two-colour mode.
void SetPeakValues(const TrackingContext& ctx, TrackPoint& pt, int ix, int iy, double xRef)
{
    if (ctx.Inside(ix, iy)) {
        pt.peakValues[0] = ctx.Working(ix, iy);
        pt.peakValues[1] = ctx.Raw(ix, iy);
    }
    const int half = ctx.width / 2;
    if (ctx.displayMode == 2 && xRef > half && ctx.Inside(ix - half, iy)) {
        pt.peakValues[2] = ctx.Working(ix - half, iy);
        pt.peakValues[3] = ctx.Raw(ix - half, iy);
    }
}

// Holds the point of frame f at the position of frame f - 1 and counts a miss. The
// held point was not fitted there, so it is not found either.
void HoldAtPrevious(TrackRecord& rec, int f)
{
    TrackPoint& pt = rec.points[f];
    const TrackPoint& prev = rec.points[f - 1];
    pt.x = prev.x;
    pt.y = prev.y;
    pt.ix = prev.ix;
    pt.iy = prev.iy;
    pt.present = 0;
    pt.chi2 = kNoFitChi2;
    ++rec.missed;
    pt.missed = rec.missed;
}

// A fit far fainter than the particle's recent fits may have found noise: the particle
// is dark in this frame. It counts as the particle's when its amplitude stands well
// above the noise of the frame around it (a particle that turned dimmer); otherwise
// it counts as missed. A trajectory missed in every frame of the look-back has no
// recent fit to compare with: its fits must stand out of the noise on their own.
constexpr double kNoiseAmplitudeFraction = 0.25;
constexpr int kAmplitudeHistory = 5;   // found frames averaged
constexpr int kAmplitudeLookBack = 20; // frames looked back at most
constexpr int kNoiseHalf = 16;         // half size of the square that gives the noise
// A particle's amplitude stands at least this many times above the spread of the
// filtered frame (no floor: a frame the filter left flat has a spread of 0). On
// band-passed frames of any count scale, fits to the noise of a dark frame come out at
// about three times it, rarely above five (the filter smooths the noise into bumps of
// about a particle's size); particles of 300, 375 and 500 photons fit at about 6, 7 and
// 8.5 times it.
constexpr double kParticleOverNoise = 6.5;
// Any fit, whatever the particle's history, stands at least this many times above the
// spread, plus kNoiseOffCentreBar times for each pixel its centre lies away from the
// window's centre (where the particle was in the frame before). A fit to noise peaks
// on the largest bump of the window, mostly a few pixels off-centre (at about 3 times
// the spread, 2 to 3 pixels out); a particle is fitted near the centre, one of 300
// photons rarely below 3.7 times the spread. A low bar: it leaves as missed about half
// the fits to the dark frames of a faint particle (which come out within a few times of
// its own amplitude, so the fraction above does not catch them) and costs the faint
// particle's own frames next to nothing.
constexpr double kAnyFitOverNoise = 2.0;
constexpr double kNoiseOffCentreBar = 0.5;
constexpr double kNoiseClip = 3; // samples farther than this many spreads from the mean are not noise
constexpr int kNoiseClipRounds = 20;
constexpr double kRoundingVariance = 1.0 / 12.0; // of samples held in whole counts
constexpr double kHalfCount = 0.5;
constexpr double kOneCount = 1.0;
constexpr int kMaxLevels = 4096; // of whole counts in a window, clipped level by level

// Mean fitted amplitude of the trajectory's last found frames before f; 0 when
// none of them was fitted.
double RecentAmplitude(const TrackRecord& rec, int f)
{
    double sum = 0;
    int n = 0;
    for (int k = f - 1; k >= std::max({rec.firstFrame, 0, f - kAmplitudeLookBack}) && n < kAmplitudeHistory; --k) {
        const TrackPoint& pt = rec.points[k];
        if (pt.present && pt.chi2 < 1e20 && std::isfinite(pt.fit[1])) {
            sum += pt.fit[1];
            ++n;
        }
    }
    return n ? sum / n : 0.0;
}

// One round's bounds of the clipped spread: kNoiseClip spreads from the mean, but at
// least `reach`. False when they stay where they are.
bool MoveClipBounds(double mean, double spread, double reach, double& lo, double& hi)
{
    const double newLo = mean - std::max(kNoiseClip * spread, reach);
    const double newHi = mean + std::max(kNoiseClip * spread, reach);
    if (newLo == lo && newHi == hi)
        return false;
    lo = newLo;
    hi = newHi;
    return true;
}

} // namespace

namespace {

// ClippedSpread, and the mean of the samples it kept.
double ClippedSpreadAndMean(const std::vector<double>& v, double reach, double& mean)
{
    double lo = -HUGE_VAL, hi = HUGE_VAL, spread = 0.0;
    mean = 0.0;
    for (int round = 0; round < kNoiseClipRounds; ++round) {
        double sum = 0, sumSq = 0;
        size_t n = 0;
        for (double a : v)
            if (a >= lo && a <= hi) {
                sum += a;
                ++n;
            }
        if (n == 0)
            break;
        mean = sum / double(n);
        for (double a : v)
            if (a >= lo && a <= hi)
                sumSq += (a - mean) * (a - mean);
        spread = std::sqrt(sumSq / double(n));
        if (!MoveClipBounds(mean, spread, reach, lo, hi))
            break;
    }
    return spread;
}

} // namespace

double ClippedSpread(const std::vector<double>& v, double reach)
{
    double mean;
    return ClippedSpreadAndMean(v, reach, mean);
}

namespace {

// ClippedSpread of samples that are whole counts, given as the count of each level from
// `lowest` on: a round costs the levels within the bounds, not every sample, and its sums
// of whole numbers are exact.
double ClippedSpreadOfLevels(const std::vector<int32_t>& count, double lowest, double reach)
{
    const int levels = int(count.size());
    double lo = -HUGE_VAL, hi = HUGE_VAL, spread = 0.0;
    int first = 0, last = levels - 1; // the levels within [lo, hi]
    for (int round = 0; round < kNoiseClipRounds; ++round) {
        // At most 33 x 33 samples of at most kMaxLevels levels: n * s2 and s1 * s1 stay
        // exact in 64 bits and in a double.
        int64_t n = 0, s1 = 0, s2 = 0;
        for (int k = first; k <= last; ++k) {
            const int64_t c = count[size_t(k)];
            n += c;
            s1 += c * k;
            s2 += c * k * k;
        }
        if (n == 0)
            break;
        const double mean = lowest + double(s1) / double(n);
        spread = std::sqrt(double(n * s2 - s1 * s1) / (double(n) * double(n)));
        if (!MoveClipBounds(mean, spread, reach, lo, hi))
            break;
        // lowest + k is exact: the bounds move level by level, a few at a time.
        while (first < levels && lowest + first < lo)
            ++first;
        while (first > 0 && lowest + (first - 1) >= lo)
            --first;
        while (last >= 0 && lowest + last > hi)
            --last;
        while (last < levels - 1 && lowest + (last + 1) <= hi)
            ++last;
    }
    return spread;
}

// Whether a sample of the frame is a whole number (every float of 2^23 or more is).
bool IsWhole(float a) { return std::fabs(a) >= 8388608.f || float(int32_t(a)) == a; }

} // namespace

namespace {

// The square of half size kNoiseHalf around (cx, cy), within the frame; false when empty
// (also for a centre far outside, a position no fit gave).
bool NoiseSquare(const TrackingContext& ctx, int cx, int cy, int& x0, int& x1, int& y0, int& y1)
{
    const int64_t left = int64_t(cx) - kNoiseHalf, right = int64_t(cx) + kNoiseHalf;
    const int64_t top = int64_t(cy) - kNoiseHalf, bottom = int64_t(cy) + kNoiseHalf;
    if (right < 0 || bottom < 0 || left >= ctx.width || top >= ctx.height)
        return false;
    x0 = int(std::max<int64_t>(left, 0));
    x1 = int(std::min<int64_t>(right, ctx.width - 1));
    y0 = int(std::max<int64_t>(top, 0));
    y1 = int(std::min<int64_t>(bottom, ctx.height - 1));
    return x0 <= x1 && y0 <= y1;
}

// The samples of `plane` in the square where both it and the working frame hold a
// finite number.
void GatherSquare(const TrackingContext& ctx, const float* plane, int x0, int x1, int y0, int y1,
                  std::vector<double>& v)
{
    v.clear();
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const size_t at = size_t(y) * size_t(ctx.width) + size_t(x);
            if (std::isfinite(ctx.working[at]) && std::isfinite(plane[at]))
                v.push_back(plane[at]);
        }
}

// The spread of the frame before rounding in the noise square around (cx, cy), nothing
// clipped (one pass; -1 where that frame is not at hand): the clipped spread, which only
// leaves out samples far from the mean, does not exceed it.
double UnclippedSpreadBeforeRounding(const TrackingContext& ctx, int cx, int cy)
{
    int x0, x1, y0, y1;
    if (!ctx.unrounded || !NoiseSquare(ctx, cx, cy, x0, x1, y0, y1))
        return -1.0;
    double sum = 0, sumSq = 0;
    size_t n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const size_t at = size_t(y) * size_t(ctx.width) + size_t(x);
            if (std::isfinite(ctx.working[at]) && std::isfinite(ctx.unrounded[at])) {
                const double a = ctx.unrounded[at];
                sum += a;
                sumSq += a * a;
                ++n;
            }
        }
    if (n == 0)
        return -1.0;
    const double mean = sum / double(n);
    return std::sqrt(std::max(0.0, sumSq / double(n) - mean * mean));
}

// LocalNoise; *wholeCounts tells whether the square held whole counts.
double WorkingNoise(const TrackingContext& ctx, int cx, int cy, bool* wholeCounts)
{
    *wholeCounts = false;
    int x0, x1, y0, y1;
    if (!NoiseSquare(ctx, cx, cy, x0, x1, y0, y1))
        return 0.0;
    // The window's extremes and whether it holds whole counts (a sample that is not a
    // finite number is not one).
    bool whole = true;
    float lowest = HUGE_VALF, highest = -HUGE_VALF;
    for (int y = y0; y <= y1; ++y) {
        const float* row = ctx.working + size_t(y) * size_t(ctx.width);
        for (int x = x0; x <= x1; ++x) {
            const float a = row[x];
            if (!std::isfinite(a))
                continue;
            whole = whole && IsWhole(a);
            lowest = std::min(lowest, a);
            highest = std::max(highest, a);
        }
    }
    if (!(lowest <= highest))
        return 0.0;
    // Kept between calls: measured for every fit.
    thread_local std::vector<double> v;
    thread_local std::vector<int32_t> count;
    // Held in whole counts, the frame shows noise under a count as steps of one count: a
    // clip closer than one count to the mean would leave out the levels next to it,
    // which are that noise.
    double shown;
    if (!whole) {
        GatherSquare(ctx, ctx.working, x0, x1, y0, y1, v);
        return ClippedSpread(v, 0.0);
    } else if (double(highest) - lowest < kMaxLevels) {
        count.assign(size_t(highest - lowest) + 1, 0);
        for (int y = y0; y <= y1; ++y) {
            const float* row = ctx.working + size_t(y) * size_t(ctx.width);
            for (int x = x0; x <= x1; ++x)
                if (std::isfinite(row[x]))
                    ++count[size_t(row[x] - lowest)];
        }
        shown = ClippedSpreadOfLevels(count, lowest, 1.0);
    } else {
        GatherSquare(ctx, ctx.working, x0, x1, y0, y1, v);
        shown = ClippedSpread(v, 1.0);
    }
    *wholeCounts = true;
    // Where the noise is half a count or more, whole counts spread also by their rounding,
    // a variance of 1/12: taken out, so that the frame reads as at any other count scale.
    // Under that the rounding adds no spread of its own, and taking it out could read 0 on
    // a frame that shows noise: what the frame shows is kept up to the rounding spread
    // (fits to its steps of one count stand about 3.5 times above that, as fits to noise
    // stand about three times above the noise).
    const double shownSq = shown * shown;
    return std::sqrt(std::max(shownSq - kRoundingVariance, std::min(shownSq, kRoundingVariance)));
}

} // namespace

// The samples themselves, not differences of neighbours: the filter smooths the noise
// over a few pixels, so neighbours differ less than the samples spread.
double LocalNoise(const TrackingContext& ctx, int cx, int cy)
{
    bool whole;
    return WorkingNoise(ctx, cx, cy, &whole);
}

double NoiseBeforeRounding(const TrackingContext& ctx, int cx, int cy, double* background)
{
    *background = 0.0;
    int x0, x1, y0, y1;
    if (!ctx.unrounded || !NoiseSquare(ctx, cx, cy, x0, x1, y0, y1))
        return -1.0;
    thread_local std::vector<double> v;
    GatherSquare(ctx, ctx.unrounded, x0, x1, y0, y1, v);
    if (v.empty())
        return -1.0;
    return ClippedSpreadAndMean(v, 0.0, *background);
}

namespace {

// The frame's noise around the centre of a particle's fit windows, measured once for
// both windows: what the working frame shows, and (only where it is needed) the frame
// before rounding.
struct NoiseAround {
    bool measured = false;
    double shown = 0;         // LocalNoise
    bool wholeCounts = false; // the frame there holds whole counts
    bool underHalfCountKnown = false;
    bool underHalfCount = false; // see UnderHalfCount
    bool beforeMeasured = false;
    double before = -1;       // NoiseBeforeRounding; -1: no such frame
    double beforeFree = -1;   // the same without the spread of the filter's row sums' truncation
    double background = 0;    // the frame's level there before rounding
};

void MeasureNoise(const TrackingContext& ctx, int cx, int cy, NoiseAround& noise)
{
    if (noise.measured)
        return;
    noise.shown = WorkingNoise(ctx, cx, cy, &noise.wholeCounts);
    noise.measured = true;
}

void MeasureNoiseBeforeRounding(const TrackingContext& ctx, int cx, int cy, NoiseAround& noise)
{
    if (noise.beforeMeasured)
        return;
    noise.before = NoiseBeforeRounding(ctx, cx, cy, &noise.background);
    noise.beforeMeasured = true;
    // Taken out down to its own size (see FaintFitIsParticle).
    const double b2 = noise.before * noise.before, t2 = ctx.truncationSpread * ctx.truncationSpread;
    noise.beforeFree = noise.before > 0 ? std::sqrt(std::max(b2 - t2, std::min(b2, t2))) : noise.before;
}

// Whether the frame holds whole counts whose noise is under half a count, where the frame
// before rounding is at hand. What the counts show of that noise depends on where the
// background lies between two counts: a little above or below a count, the noise carries
// many samples across it and the counts spread by up to half a count; near a half count
// they hardly spread at all. So the counts' reading tells it only when it is under half a
// count (the counts never show less than the noise: the noise before rounding is then
// under half a count too) or a count and more (then it is not); in between the frame
// before rounding is read.
// Whether the counts may hold the noise under half a count (what UnderHalfCount tells
// before it reads the frame before rounding): the noise they show is under a count.
bool UnderOneCountShown(const TrackingContext& ctx, NoiseAround& noise)
{
    return noise.wholeCounts && ctx.unrounded && noise.shown < kOneCount;
}

bool UnderHalfCount(const TrackingContext& ctx, int cx, int cy, NoiseAround& noise)
{
    if (noise.underHalfCountKnown)
        return noise.underHalfCount;
    MeasureNoise(ctx, cx, cy, noise);
    noise.underHalfCountKnown = true;
    noise.underHalfCount = false;
    if (!UnderOneCountShown(ctx, noise))
        return false;
    if (!(noise.shown < kHalfCount)) {
        MeasureNoiseBeforeRounding(ctx, cx, cy, noise);
        if (!(noise.before >= 0 && noise.before < kHalfCount))
            return false;
    }
    noise.underHalfCount = true;
    return true;
}

// Whether a fit far fainter than the particle counts as the particle: it stands well
// above the frame's noise. On whole counts whose noise is under half a count, the counts
// show that noise only where it crosses a level, in steps of one count, so the spread they
// show follows the rounding (up to sqrt(1/12), and more where the particle's own flanks
// stand a count above the rest) rather than the noise: there the fit stands on the noise
// of the frame before rounding, kParticleOverNoise times it as at any other scale. (That
// frame is not free of steps either: the filter's row pass truncates its sums to whole
// counts, which adds a spread of its own, the same at every count scale (about 0.07 of a
// count for the filter's usual kernels; ctx.truncationSpread). Where the raw noise is a
// count or more the truncation falls anywhere in a count, independently of the noise, and
// is taken out, as the rounding's own spread is taken out of what whole counts show: a
// particle's amplitude does not grow with it, and left in, it raised the bar by a seventh
// at 0.25 count a photon and refused dimmed particles that stood as far out of the noise as
// at any other scale. It is taken out only down to its own size: where the raw counts hold
// the noise under about half a count, as at 0.1 count a photon, the spread reads that
// truncation, about a tenth of a count; fits to the frame's dark parts see the same steps,
// so the bar stands on them rightly; a dimmed particle of a count or two stands well above
// it.)
// Where the raw background lies near a half count, the row pass truncates nearly every sum
// to the same whole count, and the frame before rounding is flat but for rare steps, which
// its clipped spread leaves out: it reads 0. Bars on that stand on nothing, and every bump
// that rounding made into a step of one count would pass. There the frame's noise, rounding
// included, is what its whole counts show, and the fit stands on that, as where no frame
// before rounding is at hand (a dimmed particle of a few counts stands well above it).
// Rounding turns a bump of the noise that reaches a level into a step of one count, which
// fits as a bump of a count or more whatever the noise under it. That can happen only
// where the background lies within reach of a level: within kRoundingReach spreads of it
// the noise crosses the level in a few pixels of every window (a sample passes 2.5 spreads
// once in about 160), farther away seldom and only in single pixels, which do not fit as
// a particle's spot. There the bump must also stand out
// before rounding: the mean of the 3 x 3 pixels around the fitted centre kBumpOverNoise
// spreads above the background. A particle that passes the amplitude bar has that mean at
// 5.5 spreads or more (the 3 x 3 mean of a filtered spot is about 0.85 of its peak); the
// noise's bumps that rounding made into fits stand under 3.5: 4 lies between. Away from a
// level the counts stay flat, and a bump of a count or two is the particle's.
// The bump tells a particle from the noise better than the amplitude does: fits to the
// noise peak where the window's samples happen to rise most and stand about three times
// above the noise in amplitude, but the 3 x 3 mean around their centre stands under two
// spreads nearly always and under three all but never, while a particle's stands at about
// 0.85 of its amplitude. A particle of 500 photons stands at about 6.5 times the noise at
// every scale, at the bar, so half of its fits fall under it. So a fit made before
// rounding (when the counts refused the window) that stands kFaintFitOverNoise times
// above the noise counts as the particle where its bump stands kFaintFitBump spreads above
// the background. A fit before rounding that clears kParticleOverNoise near a level is held
// to no more than that: the bar of kBumpOverNoise is for the steps rounding makes, which
// such a fit was not made on, and held to it, a dimmed particle's fit that stood clear of
// the amplitude bar was refused where one under it with the same bump was taken.
constexpr double kRoundingReach = 2.5;
constexpr double kBumpOverNoise = 4.0;
constexpr double kFaintFitOverNoise = 4.0;
constexpr double kFaintFitBump = 3.0;

// The mean of the 3 x 3 samples of the frame before rounding around the pixel that holds
// the fitted centre (as FitAcceptance places it), above the frame's level there, in
// spreads of that frame's noise (n.before > 0).
double BumpOverNoise(const TrackingContext& ctx, const NoiseAround& n, const double* prm, int half, int cx, int cy)
{
    const double px = std::floor(double(cx) - half + prm[2] + 0.5), py = std::floor(double(cy) - half + prm[4] + 0.5);
    double sum = 0;
    int count = 0;
    for (double y = py - 1; y <= py + 1; ++y)
        for (double x = px - 1; x <= px + 1; ++x)
            if (x >= 0 && y >= 0 && x < ctx.width && y < ctx.height) {
                const float u = ctx.unrounded[size_t(y) * size_t(ctx.width) + size_t(x)];
                if (std::isfinite(u)) {
                    sum += u;
                    ++count;
                }
            }
    return count > 0 ? (sum / count - n.background) / n.before : -HUGE_VAL;
}

// beforeRounding: the fit was made on the frame before rounding.
bool FaintFitIsParticle(const TrackingContext& ctx, NoiseAround& n, const double* prm, int half, int cx, int cy,
                        bool beforeRounding)
{
    if (!UnderHalfCount(ctx, cx, cy, n))
        return prm[1] >= kParticleOverNoise * n.shown;
    MeasureNoiseBeforeRounding(ctx, cx, cy, n);
    if (!(n.before > 0))
        return prm[1] >= kParticleOverNoise * n.shown;
    if (!(prm[1] >= kParticleOverNoise * n.beforeFree))
        return beforeRounding && prm[1] >= kFaintFitOverNoise * n.beforeFree &&
               BumpOverNoise(ctx, n, prm, half, cx, cy) >= kFaintFitBump;
    const double above = n.background - std::floor(n.background);
    if (std::min(above, 1.0 - above) > kRoundingReach * n.before)
        return true;
    return BumpOverNoise(ctx, n, prm, half, cx, cy) >= (beforeRounding ? kFaintFitBump : kBumpOverNoise);
}

// A fit that reaches a fraction of its particle's recent amplitude counts as the particle
// on that alone, which for a faint particle (whose fits stand a few times above the noise)
// also takes the fits to the noise of its dark frames: they stand about three times above
// it, a fraction of 6.5 times. Where the noise before rounding reaches under a count
// (kRoundingReach spreads), the counts show its bumps only where rounding made them into
// steps of a count, and such a fit under kParticleOverNoise must also show its bump before
// rounding, kFaintFitCountsBump spreads above the background (see kFaintFitBump). Where
// the noise reaches a count or more the counts show it as it is, and the trajectories of
// faint particles that blink are carried across their dark runs by such fits: they are
// left as they are.
constexpr double kFaintFitCountsBump = 2.0;

bool FractionFitIsNoise(const TrackingContext& ctx, const double* prm, int half, int cx, int cy, NoiseAround& n)
{
    // Reading the frame's noise before rounding takes many passes over the square; a fit
    // that stands kParticleOverNoise times above its spread with nothing clipped (one pass,
    // and the particle's own spot in it) stands that far above the noise too: the fits of
    // every particle but the faint ones. Not even that pass where the counts show the
    // noise as it is (UnderHalfCount says no on what is measured already).
    MeasureNoise(ctx, cx, cy, n);
    if (!UnderOneCountShown(ctx, n))
        return false;
    if (!(n.beforeMeasured || prm[1] < kParticleOverNoise * UnclippedSpreadBeforeRounding(ctx, cx, cy)))
        return false;
    if (!UnderHalfCount(ctx, cx, cy, n))
        return false;
    MeasureNoiseBeforeRounding(ctx, cx, cy, n);
    if (!(n.before > 0 && kRoundingReach * n.before < kOneCount) || prm[1] >= kParticleOverNoise * n.beforeFree)
        return false;
    return BumpOverNoise(ctx, n, prm, half, cx, cy) < kFaintFitCountsBump;
}

// Whether the fit found noise rather than the particle. Every fit (half: the half size
// of its window) must stand above the frame's noise around the window by a bar that
// grows with its distance from the window's centre. A fit below a fraction of the
// particle's recent amplitude (or when no recent fit is known and the trajectory was
// missed through the look-back) must stand well above it (FaintFitIsParticle); one above
// that fraction may still have to show its bump (FractionFitIsNoise). A trajectory
// without fits for another reason (only detected so far) is held to the first bar alone.
// A fit made on the frame before rounding (beforeRounding) stands on that frame's noise, as
// every fit stands on the noise of the frame it was made on: what the whole counts show of
// the noise there follows where the background lies between two counts, not the noise (nor
// does the spread the filter's row sums add by their truncation, see FaintFitIsParticle).
bool FitsNoise(const TrackingContext& ctx, const double* prm, int half, double reference, int missed, int cx,
               int cy, NoiseAround& noise, bool beforeRounding)
{
    MeasureNoise(ctx, cx, cy, noise);
    double level = noise.shown;
    if (beforeRounding) {
        MeasureNoiseBeforeRounding(ctx, cx, cy, noise);
        if (noise.before > 0)
            level = noise.beforeFree;
    }
    const double offCentre = std::hypot(prm[2] - half, prm[4] - half);
    if (!(prm[1] >= (kAnyFitOverNoise + kNoiseOffCentreBar * offCentre) * level))
        return true;
    if (reference > 0) {
        if (prm[1] >= kNoiseAmplitudeFraction * reference)
            return FractionFitIsNoise(ctx, prm, half, cx, cy, noise);
    } else if (missed < kAmplitudeLookBack) {
        return false;
    }
    return !FaintFitIsParticle(ctx, noise, prm, half, cx, cy, beforeRounding);
}

// A fit that ran away tells nothing of where the spot is: the fitter gave up (zeros, a
// number that is not one) or the spot it found is wider than its window.
bool FitRanAway(const double* p, int n, int fitOk)
{
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(p[k]))
            return true;
    return !fitOk || !(p[1] > 0) || !(std::fabs(p[3]) > 0 && std::fabs(p[3]) < n) ||
           !(std::fabs(p[5]) > 0 && std::fabs(p[5]) < n);
}

// Whether a window of whole counts (lifted by its minimum) shows a spot: a sample a count
// or more above the level most of its samples stand on (their median).
bool CountsShowSpot(const std::vector<double>& win)
{
    thread_local std::vector<double> v;
    v.clear();
    for (double a : win)
        if (a != kOutside)
            v.push_back(a);
    if (v.empty())
        return false;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    const double median = v[v.size() / 2];
    return *std::max_element(v.begin(), v.end()) - median >= kOneCount;
}

// The filter lifts each frame by its most negative filtered value, which the bright
// particles' rings set, and holds it in whole counts: where the background lies between
// two counts changes from frame to frame with those particles, whatever a window holds.
// Where the noise is under half a count, that decides what a window of whole counts shows
// of a spot of a count or two. With the background a little above a count, some of the
// window's samples drop to the count below, the window's minimum (which the window is
// lifted by) lies a whole count under the background, and the fit reads a background of
// nearly a count, twice which such a spot does not reach; elsewhere the spot is fitted,
// or squeezed onto one step of a count and refused for its widths; and near a level the
// counts show a noise of a third of a count or more where the frame before rounding holds
// a tenth of that, and the bar against the noise refuses the spot. So there, where both
// windows' fits are refused on the counts (by the acceptance or by the bars against the
// noise the counts show), each window is made again on the frame before rounding, which
// neither the lift nor the steps of the counts shape, judged by the same acceptance and
// against that frame's noise. Only a point that would be lost is taken from there: a fit
// the counts give is not replaced by one elsewhere (where the large window's fit on the
// counts is accepted, the small window's fit before rounding is taken only within half a
// pixel of it). That frame also shows bumps of the noise that the counts hold flat (at
// low count scales also the steps of the filter's own whole-count row sums), which fit
// there at a fraction of a count or as wide swells, and a faint particle's dark frames fit
// there well within a fraction of its amplitude. So a fit is made again
// only where the counts show a spot (their fit's centre in the window, or where that fit
// ran away, a sample a count above the window's level), and the fit before rounding is
// taken only when it stands out of that frame's noise on its own, as a fit far fainter
// than its particle must (FaintFitIsParticle); then come the bars against the noise of
// every fit.
//
// Whether the refused fit p of a window of side n (fitOk: what the fitter returned; win:
// the window of whole counts) is made again before rounding: where the counts show a
// spot, as their fit's centre in the window tells, or the counts themselves where that
// fit ran away.
bool RefitBeforeRounding(const TrackingContext& ctx, const double* p, int n, int fitOk,
                         const std::vector<double>& win, int cx, int cy, NoiseAround& noise)
{
    const bool inside = p[2] > 0 && p[4] > 0 && p[2] < n && p[4] < n;
    if (!inside && !(FitRanAway(p, n, fitOk) && CountsShowSpot(win)))
        return false;
    return UnderHalfCount(ctx, cx, cy, noise);
}

} // namespace

void ExtractFitWindow(const TrackingContext& ctx, int cx, int cy, int h2, int h, FitBuffers& buf)
{
    FillWindow(ctx, ctx.working, cx, cy, h, buf.small);
    FillWindow(ctx, ctx.working, cx, cy, h2, buf.large);
}

int FitAcceptance(const double* p, int n, int H, int W, int R, int fitOk, int cx, int cy,
                  double chi2, int e0, double maxEcc, char* text)
{
    const double X = cx + p[2] - n / 2.0, Y = cy + p[4] - n / 2.0;
    const double sx = std::fabs(p[3]), sy = std::fabs(p[5]);
    const double q = std::max(sx, sy) / std::min(sx, sy);
    const bool flags[6] = {
        p[1] > 2 * p[0],
        p[2] > 0 && p[4] > 0,
        p[2] < n && p[4] < n,
        sx < 0.8 * e0 && sy < 0.8 * e0,
        sx > 0.2 * e0 && sy > 0.2 * e0,
        q <= maxEcc,
    };
    bool all = true;
    for (int k = 0; k < 6; ++k) {
        text[k] = flags[k] ? '1' : '0';
        all = all && flags[k];
    }
    const int verdict = all && fitOk && chi2 < 1e20 && R < X && X < W - R && R < Y && Y < H - R;
    std::snprintf(text + 6, 10, "  %d", verdict);
    return verdict;
}

double MeanStep(const TrackRecord& rec)
{
    double sum = 0;
    int pairs = 0;
    const int last = std::min(rec.lastFrame, kMaxFrames - 1);
    for (int k = std::max(rec.firstFrame + 1, 1); k <= last; ++k)
        if (rec.points[k - 1].present && rec.points[k].present) {
            sum += Dist(rec.points[k - 1], rec.points[k]);
            ++pairs;
        }
    return pairs < 3 ? 0.0 : sum / pairs;
}

double MeanStepFrom(const TrackRecord& rec, int f, StepSum* kept)
{
    if (!kept)
        return MeanStep(rec);
    double sum = 0;
    int pairs = 0;
    const int last = std::min(rec.lastFrame, kMaxFrames - 1);
    const int start = std::max(rec.firstFrame + 1, 1);
    const int keep = std::min(last, f - 1);
    int k = start;
    if (kept->through >= start && kept->firstFrame == rec.firstFrame && kept->through <= keep) {
        sum = kept->sum;
        pairs = kept->pairs;
        k = kept->through + 1;
    } else {
        kept->through = -1;
    }
    for (; k <= last; ++k) {
        if (rec.points[k - 1].present && rec.points[k].present) {
            sum += Dist(rec.points[k - 1], rec.points[k]);
            ++pairs;
        }
        if (k == keep) {
            kept->firstFrame = rec.firstFrame;
            kept->through = k;
            kept->sum = sum;
            kept->pairs = pairs;
        }
    }
    return pairs < 3 ? 0.0 : sum / pairs;
}

void ApplyDeath(TrackRecord& rec, int f, int deathFrames, int tail)
{
    rec.dead = 1;
    rec.points[f].dead = 1;
    const int target = f - deathFrames - 1;
    if (target > 0) {
        // Never before the first frame.
        rec.lastFrame = std::min(std::max(target, rec.firstFrame), rec.lastFrame);
        rec.points[rec.lastFrame].dead = 1;
    }
    auto found = [&](int k) {
        return tail == 2 ? rec.points[k].present == 1 : rec.points[k].present != 0;
    };
    while (rec.lastFrame - rec.firstFrame + 1 > tail) {
        bool allFound = true;
        for (int k = 0; k < tail; ++k)
            allFound = allFound && found(rec.lastFrame - k);
        if (allFound)
            break;
        rec.points[rec.lastFrame - 1].dead = 1;
        --rec.lastFrame;
    }
}

namespace {

// The pixel that holds position x: pixel c covers c - 1 .. c (its centre is at
// c - 0.5), so a window centred on it is centred on the particle within half a
// pixel whichever way the particle moved.
int HoldingPixel(float x) { return SaturatedInt(std::floor(double(x)) + 1.0); }

// The window centre of trajectory i in frame f: its detected position in its first
// frame, the forced position, otherwise the position of frame f - 1.
void WindowCentre(const TrackRecord& rec, const TrackingStepSettings& set, bool forcedHere, int f, int& cx,
                  int& cy)
{
    const TrackPoint& from = f == rec.firstFrame ? rec.points[f] : rec.points[f - 1];
    if (f != rec.firstFrame && forcedHere) {
        cx = set.forcedX;
        cy = set.forcedY;
        return;
    }
    cx = HoldingPixel(from.x);
    cy = HoldingPixel(from.y);
}

// How near (pixels) a small window's fit before rounding must lie to the large window's
// accepted fit on the counts to take its place.
constexpr double kRefitAgreement = 0.5;

// The fit of the small window, and of the large one with its confidence gate when
// the first is refused. Fills r's verdicts, chi-square, parameters, angle and
// texts, and the new position when found (nx, ny).
void FitParticle(const TrackingContext& ctx, const TrackingStepSettings& set, const DerivedSizes& sz,
                 FitBuffers& buf, const TrackRecord& rec, int f, int cx, int cy, TrajectoryFit& r, double& nx,
                 double& ny, StepSum* steps)
{
    const TrackingParameters& p = *ctx.params;
    const int W = ctx.width, H = ctx.height;
    const int h = sz.smallHalf, h2 = sz.largeHalf, m2 = sz.largeSide;
    double s = MeanStepFrom(rec, f, steps);
    double chi2 = kNoFitChi2;
    double* prm = buf.params;
    NoiseAround noise;
    // On the filtered frame the fitted background is about 0, so the amplitude test
    // of the acceptance also passes a fit to noise when the particle is dark for a
    // frame; measured against the particle's own recent amplitude it does not.
    const double reference = RecentAmplitude(rec, f);
    if (s == 0)
        s = 1;
    // The fit of the window `win` of side 2 half + 1, judged by the acceptance into `text`
    // (fitOk: what the fitter returned).
    auto fitAndJudge = [&](int half, std::vector<double>& win, char* text, int& fitOk) {
        const int side = 2 * half + 1;
        char fitText[256] = "";
        std::fill(prm, prm + 20, 0.0);
        chi2 = kNoFitChi2;
        fitOk = set.fit ? set.fit(0, side * side, prm, win.data(), nullptr, fitText, sz.particlePixels, &chi2, 0, 0,
                                  0, 0, nullptr)
                        : 0;
        return FitAcceptance(prm, side, H, W, sz.particleRadius, fitOk, cx, cy, chi2, sz.particlePixels,
                             p.m_fEccentricityMax, text);
    };
    // The confidence of a large-window fit: refused when it lies too far from where the
    // particle was for its steps and misses (only once the trajectory spans more than 6 frames).
    auto confident = [&] {
        const double centre = m2 / 2;
        const double d = std::hypot(std::fabs(prm[2]) - centre, std::fabs(prm[4]) - centre);
        const double c1 = std::exp(-0.2 * d / s);
        const double c2 = std::exp(-2 * d / centre);
        const double c3 = std::exp(-0.5 * r.missed);
        return !((c1 + c2 + c3) / 3 < 0.5 && rec.lastFrame - rec.firstFrame > 6);
    };
    // A fit on whole counts, kept to decide on a fit before rounding and to stand when that
    // is refused.
    struct KeptFit {
        double params[20];
        double chi2;
        int fitOk;
    };
    auto keep = [&](KeptFit& k, int fitOk) {
        std::copy(prm, prm + 20, k.params);
        k.chi2 = chi2;
        k.fitOk = fitOk;
    };
    auto restore = [&](const KeptFit& k) {
        std::copy(k.params, k.params + 20, prm);
        chi2 = k.chi2;
    };
    int smallOk = 0, largeOk = 0;
    int a = fitAndJudge(h, buf.small, r.text1, smallOk);
    if (a == 1 && FitsNoise(ctx, prm, h, reference, r.missed, cx, cy, noise, false))
        a = 0;
    int b = 0;
    if (a == 0) {
        KeptFit smallFit;
        keep(smallFit, smallOk);
        b = fitAndJudge(h2, buf.large, r.text2, largeOk);
        if (!confident())
            b = 0;
        if (b == 1 && FitsNoise(ctx, prm, h2, reference, r.missed, cx, cy, noise, false))
            b = 0;
        auto standsBeforeRounding = [&](int half) {
            return FaintFitIsParticle(ctx, noise, prm, half, cx, cy, true) &&
                   !FitsNoise(ctx, prm, half, reference, r.missed, cx, cy, noise, true);
        };
        // Both windows refused on whole counts: where the counts may be the reason (see
        // RefitBeforeRounding), the windows are fitted again on the frame before rounding,
        // the small one first, and judged as before, against that frame's noise. Only a
        // point that would be lost is taken from there: a fit the counts give is kept.
        if (b == 0) {
            KeptFit largeFit;
            keep(largeFit, largeOk);
            char text1[16], text2[16];
            std::memcpy(text1, r.text1, sizeof text1);
            std::memcpy(text2, r.text2, sizeof text2);
            int ok = 0;
            if (RefitBeforeRounding(ctx, smallFit.params, 2 * h + 1, smallFit.fitOk, buf.small, cx, cy, noise)) {
                FillWindow(ctx, ctx.unrounded, cx, cy, h, buf.small);
                a = fitAndJudge(h, buf.small, r.text1, ok) && standsBeforeRounding(h);
            }
            if (a == 0 && RefitBeforeRounding(ctx, largeFit.params, m2, largeFit.fitOk, buf.large, cx, cy, noise)) {
                FillWindow(ctx, ctx.unrounded, cx, cy, h2, buf.large);
                b = fitAndJudge(h2, buf.large, r.text2, ok) && confident() && standsBeforeRounding(h2);
            }
            if (a == 0 && b == 0) {
                restore(largeFit);
                std::memcpy(r.text1, text1, sizeof text1);
                std::memcpy(r.text2, text2, sizeof text2);
            }
        } else if (RefitBeforeRounding(ctx, smallFit.params, 2 * h + 1, smallFit.fitOk, buf.small, cx, cy, noise)) {
            // The large window's fit on the counts is accepted where the small one's was
            // refused: the small window is fitted again before rounding, and where that fit
            // stands and agrees with the large window's within kRefitAgreement, the point is
            // the small window's. The counts' refusal of a faint spot in the small window
            // follows where the background lies between two counts; a point found by the
            // large window alone is one the death rule trims from the end of a trajectory
            // (it keeps the tail back to two points of the small window), so a faint
            // particle whose frames the counts fit only in the large window loses them all
            // when it goes dark for a while. The agreement keeps the point within half a
            // pixel of where the counts put it.
            KeptFit largeFit;
            keep(largeFit, largeOk);
            char text1[16];
            std::memcpy(text1, r.text1, sizeof text1);
            FillWindow(ctx, ctx.unrounded, cx, cy, h, buf.small);
            int ok = 0;
            a = fitAndJudge(h, buf.small, r.text1, ok) && standsBeforeRounding(h) &&
                std::hypot(prm[2] + (h2 - h) - largeFit.params[2], prm[4] + (h2 - h) - largeFit.params[4]) <=
                    kRefitAgreement;
            if (a == 0) {
                restore(largeFit);
                std::memcpy(r.text1, text1, sizeof text1);
            }
        }
    }
    r.angle = float(prm[7]);
    if (a == 1) {
        prm[2] += h2 - h;
        prm[4] += h2 - h;
        b = 1;
    }
    nx = cx + prm[2] - (h2 + 0.5);
    ny = cy + prm[4] - (h2 + 0.5);
    std::copy(prm, prm + 6, r.params);
    r.a = a;
    r.b = b;
    r.chi2 = chi2;
    r.fitted = true;
}

// A found point: its position and fit, the record's misses cleared.
void StoreFound(const TrackingContext& ctx, const TrajectoryFit& r, TrackRecord& rec, int f)
{
    TrackPoint& pt = rec.points[f];
    pt.chi2 = r.chi2;
    pt.x = float(r.x);
    pt.y = float(r.y);
    pt.ix = SaturatedInt(pt.x);
    pt.iy = SaturatedInt(pt.y);
    pt.alignedX = pt.alignedY = 0.f;
    pt.present = r.a == 1 ? 1 : 2;
    pt.missed = 0;
    pt.dead = 0;
    rec.missed = 0;
    rec.lastFrame = f;
    SetPeakValues(ctx, pt, pt.ix, pt.iy, pt.x);
}

// A lost point: held where it was, a miss counted (in the first frame the
// candidate's point is kept instead), death after too many misses.
void StoreLost(const TrackingContext& ctx, const TrackingStepSettings& set, const TrajectoryFit& r, int i, int f)
{
    TrackStore& store = *ctx.store;
    TrackRecord& rec = store.ParticleList[i];
    TrackPoint& pt = rec.points[f];
    const int deathFrames = ctx.params->m_nDeathFrames;
    pt.chi2 = kNoFitChi2;
    pt.present = 0;
    if (!r.first) {
        ++rec.missed;
        pt.missed = rec.missed;
    } else if (store.IsCandidate(i)) {
        TrackRecord& cand = store.CandidateList[i];
        cand.dead = 0;
        cand.points[f].dead = 0;
        cand.points[f].present = 1;
    }
    int cx = SaturatedInt(r.x);
    int cy = SaturatedInt(r.y);
    if (cx < 0 || cx > ctx.width)
        cx = 0;
    if (cy < 0 || cy > ctx.height)
        cy = 0;
    if (rec.missed >= deathFrames) {
        ApplyDeath(rec, f, deathFrames, 2);
    } else {
        rec.lastFrame = f;
        pt.dead = 0;
    }
    SetPeakValues(ctx, pt, cx, cy, cx);
    pt.x = float(r.x);
    pt.y = float(r.y);
    pt.ix = SaturatedInt(pt.x);
    pt.iy = SaturatedInt(pt.y);
    pt.alignedX = pt.alignedY = 0.f;
    if (set.forcedPosition) {
        pt.present = 1;
        pt.dead = 0;
        rec.missed = 0;
    }
}

} // namespace

bool FitTrajectory(const TrackingContext& ctx, const TrackingStepSettings& set, const DerivedSizes& sz,
                   FitBuffers& buf, int i, int f, TrajectoryFit& r, StepSum* steps)
{
    r = TrajectoryFit();
    const TrackStore& store = *ctx.store;
    if (!store.IsParticle(i) || f < 0 || f >= kMaxFrames)
        return false;
    r.record = true;
    const TrackRecord& rec = store.ParticleList[i];
    const bool forcedHere = set.forcedPosition && i == set.selected;
    // The record's counts as frame f - 1 left them; a forced position revives it.
    r.missed = rec.missed;
    r.dead = rec.dead;
    if (rec.firstFrame < f && f <= rec.lastFrame) {
        r.missed = rec.points[f - 1].missed;
        r.dead = rec.points[f - 1].dead;
    }
    if (forcedHere) {
        r.missed = 0;
        r.dead = 0;
    }
    if (r.dead || f < rec.firstFrame || f > rec.lastFrame + 1)
        return false;
    r.first = f == rec.firstFrame;
    if (!r.first && f < 1)
        return false;

    int cx, cy;
    WindowCentre(rec, set, forcedHere, f, cx, cy);
    ExtractFitWindow(ctx, cx, cy, sz.largeHalf, sz.smallHalf, buf);
    double nx = 0, ny = 0;
    if (!ctx.params->m_bImmobilized || r.first) {
        FitParticle(ctx, set, sz, buf, rec, f, cx, cy, r, nx, ny, steps);
        if (set.staticMode && !r.first) {
            nx = rec.points[f - 1].x;
            ny = rec.points[f - 1].y;
        }
    } else {
        // Immobilized particle: found where it was, without a fit.
        const TrackPoint& prev = rec.points[f - 1];
        nx = prev.x;
        ny = prev.y;
        r.chi2 = prev.chi2;
        r.a = r.b = 1;
    }
    if (r.b != 1) {
        // Lost: held where it was (in its first frame: where it was detected).
        const TrackPoint& from = r.first ? rec.points[f] : rec.points[f - 1];
        nx = from.x;
        ny = from.y;
    }
    r.x = nx;
    r.y = ny;
    r.intensity = MeasureIntensityAt(ctx, float(nx), float(ny));
    r.proceeds = true;
    return true;
}

bool ApplyTrajectoryFit(const TrackingContext& ctx, const TrackingStepSettings& set, const TrajectoryFit& r,
                        int i, int f)
{
    if (!r.record)
        return false;
    TrackStore& store = *ctx.store;
    TrackRecord& rec = store.ParticleList[i];
    rec.missed = r.missed;
    rec.dead = r.dead;
    if (!r.proceeds)
        return false;
    TrackPoint& pt = rec.points[f];
    if (r.fitted) {
        store.ParticleScores[i].angle[f] = r.angle;
        if (set.showFitText)
            set.showFitText(std::string(r.text1) + " / " + r.text2);
        for (int k = 0; k < 6; ++k)
            pt.fit[k] = float(r.params[k]);
    } else {
        const TrackPoint& prev = rec.points[f - 1];
        std::copy(prev.fit, prev.fit + 7, pt.fit);
        store.ParticleScores[i].angle[f] = store.ParticleScores[i].angle[f - 1];
    }
    pt.frame = f;
    if (r.b == 1)
        StoreFound(ctx, r, rec, f);
    else
        StoreLost(ctx, set, r, i, f);
    if (set.staticMode) {
        pt.present = 0;
        pt.x = float(r.x);
        pt.y = float(r.y);
        pt.ix = SaturatedInt(pt.x);
        pt.iy = SaturatedInt(pt.y);
    }
    StoreIntensity(store, i, f, r.intensity);
    return true;
}

bool TrackTrajectory(const TrackingContext& ctx, const TrackingStepSettings& set,
                     const DerivedSizes& sz, FitBuffers& buf, int i, int f)
{
    TrajectoryFit fit;
    FitTrajectory(ctx, set, sz, buf, i, f, fit);
    return ApplyTrajectoryFit(ctx, set, fit, i, f);
}

bool TrackTrajectories(const TrackingContext& ctx, const TrackingStepSettings& set, const DerivedSizes& sz,
                       FitBuffers& buf, TrajectoryFitWork& work, int f)
{
    const int n = ctx.store->nParticleCount;
    if (n <= 0)
        return false;
    // A few shares per worker even out trajectories of unequal cost (a second fit,
    // a dead trajectory that costs nothing); each share has its own fit buffers.
    const int shares = std::min(n, 4 * quendil::WorkerThreads());
    work.fits.resize(size_t(n));
    work.steps.resize(size_t(n)); // new trajectories start with nothing kept
    if (work.buffers.size() < size_t(shares - 1))
        work.buffers.resize(size_t(shares - 1));
    quendil::ParallelFor(shares, [&](int begin, int end) {
        for (int k = begin; k < end; ++k) {
            FitBuffers& own = k == 0 ? buf : work.buffers[size_t(k - 1)];
            const int from = int(int64_t(n) * k / shares), to = int(int64_t(n) * (k + 1) / shares);
            for (int i = from; i < to; ++i)
                FitTrajectory(ctx, set, sz, own, i, f, work.fits[size_t(i)], &work.steps[size_t(i)]);
        }
    });
    bool reached = false;
    for (int i = 0; i < n; ++i)
        reached |= ApplyTrajectoryFit(ctx, set, work.fits[size_t(i)], i, f);
    return reached;
}

void ApplyFirstCollisionRule(const TrackingContext& ctx, const DerivedSizes& sz, int f, int c)
{
    TrackStore& s = *ctx.store;
    if (f < 0 || f >= kMaxFrames)
        return;
    const int D = ctx.params->m_nDeathFrames;
    const double limit = 0.5 * sz.particlePixelsReal;
    auto covers = [c](const TrackRecord& r) { return r.firstFrame <= c && c <= r.lastFrame; };
    auto moved = [f](const TrackRecord& r) { return f >= 1 ? Dist(r.points[f - 1], r.points[f]) : 0.0; };
    for (int i = 0; i < s.nParticleCount;) {
        bool removed = false;
        for (int j = i + 1; j < s.nParticleCount; ++j) {
            TrackRecord& ri = s.ParticleList[i];
            TrackRecord& rj = s.ParticleList[j];
            if (ri.dead || rj.dead || !covers(ri) || !covers(rj))
                continue;
            if (!(Dist(ri.points[f], rj.points[f]) < limit))
                continue;
            const int k = moved(rj) < moved(ri) ? i : j;
            if (f == ri.firstFrame || f == rj.firstFrame) {
                const int gone = f == ri.firstFrame ? i : j;
                RemoveParticleRecord(s, gone);
                RemoveCandidateRecord(s, gone);
                removed = true;
                break;
            }
            TrackRecord& loser = s.ParticleList[k];
            HoldAtPrevious(loser, f);
            if (loser.missed >= D) {
                ApplyDeath(loser, f, D, 3);
            } else {
                loser.lastFrame = f;
                loser.points[f].dead = 0;
            }
            if (k == i)
                return;
        }
        if (!removed)
            ++i;
        else if (i == 0)
            i = 1;
    }
}

void ApplySecondCollisionRule(const TrackingContext& ctx, const DerivedSizes& sz, int g)
{
    TrackStore& s = *ctx.store;
    if (g < 1 || g >= kMaxFrames)
        return;
    const int D = ctx.params->m_nDeathFrames;
    auto spans = [g](const TrackRecord& r) { return g <= r.lastFrame && g > r.firstFrame; };
    for (int i = 0; i < s.nParticleCount; ++i) {
        const TrackPoint start = s.ParticleList[i].points[g];
        const double movedI = Dist(s.ParticleList[i].points[g - 1], start);
        for (int j = i + 1; j < s.nParticleCount; ++j) {
            TrackRecord& ri = s.ParticleList[i];
            TrackRecord& rj = s.ParticleList[j];
            if (!spans(ri) || !spans(rj))
                continue;
            if (!(Dist(start, rj.points[g]) <= sz.particlePixels))
                continue;
            const double movedJ = Dist(rj.points[g - 1], rj.points[g]);
            TrackRecord& loser = movedJ > movedI ? rj : ri;
            TrackPoint& pt = loser.points[g];
            const TrackPoint& prev = loser.points[g - 1];
            pt.x = prev.x;
            pt.y = prev.y;
            pt.ix = prev.ix;
            pt.iy = prev.iy;
            pt.alignedX = prev.alignedX;
            pt.alignedY = prev.alignedY;
            pt.present = 0;
            ++loser.missed;
            pt.missed = loser.missed;
            pt.dead = 0;
            loser.dead = 0;
            if (loser.missed > D)
                ApplyDeath(loser, g, D, 3);
        }
    }
}

int RefitLostParticle(const TrackingContext& ctx, const TrackingStepSettings& set, FitBuffers& buf,
                      int largeWindow, int particleRadius, int particlePixels, int i, int f)
{
    const TrackStore& store = *ctx.store;
    if (!store.IsParticle(i) || f < 1 || f >= kMaxFrames || !set.fit)
        return -1;
    const TrackRecord& rec = store.ParticleList[i];
    const int h2 = largeWindow / 2, h = int(1.3 * particlePixels / 2);
    const int side = 2 * h + 1;
    const double halfLarge = (2 * h2 + 1) / 2.0;
    for (int k = f - 1; k >= f - 3 && k >= 0; --k) {
        if (k <= rec.firstFrame)
            continue;
        if (Dist(rec.points[k], rec.points[f]) < halfLarge)
            continue;
        const int cx = HoldingPixel(rec.points[k].x), cy = HoldingPixel(rec.points[k].y);
        ExtractFitWindow(ctx, cx, cy, h2, h, buf);
        std::fill(buf.params, buf.params + 20, 0.0);
        double chi2 = kNoFitChi2;
        char fitText[256] = "", text[32];
        // Point count and window side both follow the small window.
        const int ok = set.fit(0, side * side, buf.params, buf.small.data(), nullptr, fitText,
                               particlePixels, &chi2, 0, 0, 0, 0, nullptr);
        if (FitAcceptance(buf.params, side, ctx.height, ctx.width, particleRadius, ok, cx, cy, chi2,
                          particlePixels, ctx.params->m_fEccentricityMax, text))
            return k;
    }
    return -1;
}

} // namespace tracking
