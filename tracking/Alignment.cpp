// Two-channel alignment: point mapping, right-half resampling, pairing, fit, grid.
#include "tracking/Alignment.h"

#include "tracking/TrackStore.h"
#include "tracking/Fitter.h"
#include "tracking/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tracking {

// Integer halving drops the odd column: 513 gives 256, and a width of 1 gives 0, which HasSize
// rejects.
int TransformNormWidth(int imageWidth) { return imageWidth / 2; }

namespace {

bool Aligned(const ChannelState& s) { return s.alignOn && s.twoChannels; }

// The model divides by both sizes when it normalises a point, so neither may be zero.
bool HasSize(const ChannelState& s) { return TransformNormWidth(s.imageWidth) > 0 && s.imageHeight > 0; }

} // namespace

void ApplyAlignmentTransform(const ChannelState& s, const double* params, const int* flags,
                             float* dx, float* dy, float* x, float* y, int ox, int oy)
{
    *dx = 0.f;
    *dy = 0.f;
    if (!Aligned(s) || !HasSize(s))
        return;
    // Written as a negated test so that a NaN coordinate also returns unmoved, as does a point
    // lying exactly on the origin's row or column.
    if (!(*x > float(ox) && *y > float(oy)))
        return;
    double X = double(*x) - ox, Y = double(*y) - oy;
    ApplyTransformTerms(params, flags, TransformNormWidth(s.imageWidth), s.imageHeight, &X, &Y);
    // The origin is added back, so the result stays in the caller's coordinates; the displacement
    // is taken from the values already rounded to float.
    const float nx = float(ox + X), ny = float(oy + Y);
    *dx = nx - *x;
    *dy = ny - *y;
    *x = nx;
    *y = ny;
}

void ApplyAlignmentTransform(const ChannelState& s, float* dx, float* dy, float* x, float* y,
                             int ox, int oy)
{
    // The globals are read at each call, so a newly fitted transform takes effect with the next
    // point mapped.
    ApplyAlignmentTransform(s, TransformParams, TransformFreeFlags, dx, dy, x, y, ox, oy);
}

void MapChannel2PointHalfWidth(const ChannelState& s, float* x, float* y)
{
    float dx, dy;
    ApplyAlignmentTransform(s, &dx, &dy, x, y, s.imageWidth / 2, 0);
}

void MapChannel2Point(const ChannelState& s, float* x, float* y)
{
    float dx, dy;
    ApplyAlignmentTransform(s, &dx, &dy, x, y, 0, 0);
}

void MapChannel2PointMirrored(const ChannelState& s, float* x, float* y)
{
    const float x0 = *x, y0 = *y;
    float x1 = x0, y1 = y0;
    // With displacement d the forward result is x0 + d, and reflecting it gives x0 - d: if 300
    // maps to 303, the answer is 297. This is exact only where the displacement is the same at
    // both positions, as for a pure shift. An unmoved point comes back unchanged.
    MapChannel2PointHalfWidth(s, &x1, &y1);
    *x = 2.f * x0 - x1;
    *y = 2.f * y0 - y1;
}

namespace {

// Rounds up when the fraction above the truncated value exceeds one half.
double RoundWarp(double v)
{
    // Exactly one half stays down (2.5 gives 2, 2.6 gives 3). Negative values are cut toward zero,
    // so -0.7 becomes 0 and still passes the caller's lower bound.
    double t = std::trunc(v);
    if (v - t > 0.5)
        t += 1.0;
    return t;
}

// The transform's terms unpacked once per frame; Map gives the same result as
// ApplyTransformTerms, operation for operation.
struct UnpackedTransform {
    // The defaults form the identity, so a term whose flag is clear needs no special case in Map.
    double theta = 0, cx = 0, cy = 0, shiftX = 0, shiftY = 0, stretchX = 1, stretchY = 1;
    double shearX = 0, shearY = 0, distX = 0, distY = 0, c = 1, s = 0, W = 0, H = 0;

    UnpackedTransform(const double* a, const int* f, double width, double height) : W(width), H(height)
    {
        // Parameters are packed without gaps: only enabled terms take slots, and rotation comes
        // first although its flag is number 2. With shift and rotation on, a[0] to a[2] hold the
        // rotation and a[3], a[4] the shift.
        int p = 0;
        if (f[2]) {
            theta = a[p++];
            cx = a[p++];
            cy = a[p++];
        }
        double* terms[] = {&shiftX, &shiftY, &stretchX, &stretchY, &shearX, &shearY, &distX, &distY};
        const int flagOf[] = {0, 1, 3, 4, 5, 6, 7, 8};
        for (int k = 0; k < 8; ++k)
            if (f[flagOf[k]])
                *terms[k] = a[p++];
        c = std::cos(theta);
        s = std::sin(theta);
    }

    void Map(double* x, double* y) const
    {
        // The order is fixed: shift, rotate about (cx, cy), stretch, shear, distort. Swapping
        // steps changes the meaning of fitted parameters.
        const double u = *x + shiftX, v = *y + shiftY;
        const double xr = c * (u - cx) - s * (v - cy) + cx;
        const double yr = s * (u - cx) + c * (v - cy) + cy;
        const double xs = xr * stretchX, ys = yr * stretchY;
        const double xh = xs + shearX * ys;
        // Uses the already sheared xh, not xs, so the two shears are applied one after the other.
        const double yh = ys + shearY * xh;
        // Normalised coordinates run from -1 at 0 to 1 at the full size, so the distortion grows
        // with the distance from the channel's centre and leaves the centre itself in place.
        const double nx = (2.0 * xh - W) / W, ny = (2.0 * yh - H) / H;
        const double r2 = nx * nx + ny * ny;
        *x = ((1.0 - distX * r2) * nx + 1.0) * W / 2.0;
        *y = ((1.0 - distY * r2) * ny + 1.0) * H / 2.0;
    }
};

} // namespace

void WarpChannel2Image(bool alignOn, const double* params, const int* flags, int width,
                       int height, const float* working, const float* raw, float* aligned,
                       float* alignedRaw)
{
    // A width of at least 2 keeps the normalising width above zero. The output planes must not
    // overlap the inputs, or pixels already moved would be read again as sources.
    if (!alignOn || width <= 1 || height <= 0 || !working || !raw || !aligned || !alignedRaw)
        return;
    // Null flags select no terms, which makes the mapping the identity and leaves params unread.
    static const int kNoTerm[20] = {};
    const int W = width, H = height;
    const double half = W / 2.0;
    const UnpackedTransform t(params, flags ? flags : kNoTerm, TransformNormWidth(W), H);
    for (int y = 0; y < H; ++y) {
        const size_t row = size_t(y) * size_t(W);
        for (int x = 0; x < W; ++x) {
            const size_t src = row + size_t(x);
            if (x < W / 2) {
                aligned[src] = working[src];
                alignedRaw[src] = raw[src];
                continue;
            }
            double X = x - half, Y = y;
            t.Map(&X, &Y);
            const double xd = RoundWarp(half + X), yd = RoundWarp(Y);
            // The bounds are those of the whole frame, not of the right half. NaN fails the test
            // too, and it must come before the conversion to size_t. If several sources reach one
            // pixel, the last one scanned stays.
            if (!(xd >= 0.0 && xd < W && yd >= 0.0 && yd < H))
                continue;
            const size_t dst = size_t(yd) * size_t(W) + size_t(xd);
            aligned[dst] = std::trunc(working[src]);
            alignedRaw[dst] = std::trunc(raw[src]);
        }
    }
}

int BuildChannelPairs(const TrackStore& store, int width, int nx, std::vector<double>& x,
                      std::vector<double>& y)
{
    x.clear();
    y.clear();
    if (nx <= 0)
        return 0;
    // A point exactly at split belongs to the right list, with x = 0.
    const int split = width / nx;
    std::vector<std::pair<double, double>> left, right;
    const int count = std::min(store.nParticleCount, kMaxTracks);
    for (int i = 0; i < count; ++i) {
        const int f = store.ParticleList[i].firstFrame;
        if (!IsValidFrame(f))
            continue;
        const TrackPoint& p = store.ParticleList[i].points[f];
        if (p.x < split)
            left.emplace_back(p.x, p.y);
        else
            right.emplace_back(double(p.x) - split, p.y);
    }
    // Pairing goes purely by list order, with no distance check, so one extra particle in either
    // half would shift the partners after it; unequal counts therefore give no pairs.
    if (left.size() != right.size() || left.size() > size_t(kMaxHalfParticles))
        return 0;
    const size_t pairs = std::min(left.size(), size_t(kMaxChannelPairs));
    for (size_t k = 0; k < pairs; ++k) {
        x.push_back(left[k].first);
        y.push_back(left[k].second);
        x.push_back(right[k].first);
        y.push_back(right[k].second);
    }
    return int(x.size());
}

void TermFlagsFromBoxes(const TransformTerms& t, int flags[20])
{
    std::fill(flags, flags + 20, 0);
    flags[0] = flags[1] = t.shift;
    flags[2] = t.rotate;
    flags[3] = flags[4] = t.stretch;
    flags[5] = flags[6] = t.shear;
    flags[7] = flags[8] = t.optic;
}

int TransformParamCount(const TransformTerms& t)
{
    // Must agree with the slots UnpackedTransform consumes and the labels TransformParamsText
    // prints: rotation and shift make 5, all terms 11.
    return 3 * t.rotate + 2 * (t.shift + t.stretch + t.shear + t.optic);
}

TransformFitResult FitChannelTransform(const double* x, const double* y, int n,
                                       const TransformTerms& terms, int imageWidth,
                                       int imageHeight, double params[20], double* chi2)
{
    const int p = TransformParamCount(terms);
    // n counts entries, two per pair, so there must be more pairs than parameters: 5 parameters
    // need at least 6 pairs, or n = 12.
    if (p >= n / 2)
        return TransformFitResult::TooFewPairs;
    int flags[20];
    TermFlagsFromBoxes(terms, flags);
    double fitted[20] = {};
    double c2 = 0.0;
    double keep[20];
    // Saved so that the failure path can undo whatever the fit did to the global array.
    std::copy(TransformParams, TransformParams + 20, keep);
    // The arrays go in as y, then x.
    const int ok = FitModel(kFitTransform, n, fitted, y, x, nullptr, 0, &c2, 0.0, 0.0,
                            TransformNormWidth(imageWidth), imageHeight, flags);
    bool finite = ok != 0;
    for (int i = 0; i < p && finite; ++i)
        finite = std::isfinite(fitted[i]);
    if (!finite) {
        std::copy(keep, keep + 20, TransformParams);
        return TransformFitResult::NotConverged;
    }
    // Published only after success, because the flags decide how the packed parameters are read;
    // the two must change together.
    std::copy(flags, flags + 20, TransformFreeFlags);
    std::copy(fitted, fitted + 20, params);
    *chi2 = c2;
    return TransformFitResult::Fitted;
}

std::string TransformParamsText(const TransformTerms& t, const double* params)
{
    struct Term {
        bool on;
        const char* labels[3];
    };
    // The order repeats the packing order, since k simply advances over the ticked terms. With
    // shift and optic ticked, params[2] is printed as OPTIC1.
    const Term order[] = {
        {t.rotate, {"ROTX", "ROTY", "ROTZ"}},
        {t.shift, {"SHIFTX", "SHIFTY", nullptr}},
        {t.stretch, {"STRECHX", "STRECHY", nullptr}},
        {t.shear, {"SHEARX", "SHEARY", nullptr}},
        {t.optic, {"OPTIC1", "OPTIC2", nullptr}},
    };
    std::string text;
    int k = 0;
    char line[128];
    for (const Term& term : order) {
        if (!term.on)
            continue;
        for (const char* label : term.labels) {
            if (!label)
                break;
            std::snprintf(line, sizeof line, "%s : %f\n", label, params[k++]);
            text += line;
        }
    }
    return text;
}

bool WriteTransformText(const std::string& path, const TransformTerms& terms,
                        const double* params)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const std::string text = TransformParamsText(terms, params);
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed even after a short write; its result also
    // reports data that failed to flush.
    return std::fclose(f) == 0 && ok;
}

namespace {

void AddSegment(std::vector<float>* list, float x1, float y1, float x2, float y2)
{
    // The four lists grow together, so the size of one stands for all; further segments are
    // dropped silently.
    if (list[0].size() >= size_t(kGridCapacity))
        return;
    list[0].push_back(x1);
    list[1].push_back(y1);
    list[2].push_back(x2);
    list[3].push_back(y2);
}

} // namespace

GridSegments MakeGridSegments(int width, int height)
{
    GridSegments g;
    const int W = width, H = height;
    if (W <= 0 || H <= 0)
        return g;
    const int step = std::max(W / 20, 1);
    // Only whole segments are drawn, leaving a remainder at the bottom uncovered. For W = 512 the
    // step is 25 and the left lines stand at x = 1, 26, ..., 251.
    for (int x = 1; x <= W / 2; x += step)
        for (int y = 1; y + step < H; y += step)
            AddSegment(g.left, x, y, x, y + step);
    for (int x = W / 2 + 1; x < W; x += step)
        for (int y = 1; y + step < H; y += step)
            AddSegment(g.right, x, y, x, y + step);
    // Runs after the vertical lines, so a full list loses horizontal segments first.
    for (int y = 1; y < H; y += step) {
        for (int x = 1; x + step <= W / 2; x += step)
            AddSegment(g.left, x, y, x + step, y);
        for (int x = W / 2 + 1; x + step <= W; x += step)
            AddSegment(g.right, x, y, x + step, y);
    }
    return g;
}

} // namespace tracking
