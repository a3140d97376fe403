// Two-channel alignment: channel 1 in the left half of every frame, channel 2 in
// the right half. The transform (TransformParams with TransformFreeFlags) maps a
// channel-2 position, measured from the right half's left edge, onto channel 1.
// Here: mapping single points, resampling the right half of a frame, pairing the
// particles of both halves for the fit, the fit itself and the grid overlay.
// Plain C++: no Qt.
#pragma once

#include <string>
#include <vector>

namespace tracking {

struct TrackStore;

// What the mapping needs of the document.
struct ChannelState {
    bool alignOn = false;      // m_bAlignOn: a transform has been fitted or read
    bool twoChannels = false;  // m_bTwoChannels: "Apply Transform"
    int imageWidth = 0;        // of the display image (both halves)
    int imageHeight = 0;
};

// The transform model is normalised with the size of one channel (half the
// image width, the full height), by the fit and by every mapping alike.
int TransformNormWidth(int imageWidth);

// Maps (x, y) through the terms selected by flags, packed in params, relative to
// the origin (ox, oy): only points with x > ox and y > oy move. Returns the
// displacement (new minus old) in dx, dy. Identity while alignment is off.
void ApplyAlignmentTransform(const ChannelState& s, const double* params, const int* flags,
                             float* dx, float* dy, float* x, float* y, int ox, int oy);
// The same with the global transform.
void ApplyAlignmentTransform(const ChannelState& s, float* dx, float* dy, float* x, float* y,
                             int ox, int oy);

// Channel-2 point (whole-frame coordinates) to its channel-1 position.
void MapChannel2PointHalfWidth(const ChannelState& s, float* x, float* y);
// The same relative to the frame's origin.
void MapChannel2Point(const ChannelState& s, float* x, float* y);
// First-order inverse: channel-1 position to channel-2 position (the forward
// mapping reflected about the input).
void MapChannel2PointMirrored(const ChannelState& s, float* x, float* y);

// Resamples the right half of the frame through the transform into the aligned
// planes (forward, nearest pixel); the left half is copied. Destination pixels
// that no source reaches keep their value. Does nothing unless alignOn.
void WarpChannel2Image(bool alignOn, const double* params, const int* flags, int width,
                       int height, const float* working, const float* raw, float* aligned,
                       float* alignedRaw);

// Capacities of the pairing.
constexpr int kMaxChannelPairs = 50;
constexpr int kMaxHalfParticles = 200;

// Pairs the particles of the two halves: every trajectory's point at its first
// frame goes to the left list (x < W / nx) or the right list (x - W / nx); when
// both lists are equally long, the k-th left point is paired with the k-th right
// point (entries 2k and 2k + 1 of x and y). Otherwise, or when a half holds more
// than kMaxHalfParticles, no pair. At most kMaxChannelPairs pairs are kept.
// Returns the number of entries (two per pair).
int BuildChannelPairs(const TrackStore& store, int width, int nx, std::vector<double>& x,
                      std::vector<double>& y);

// Term boxes of the Alignment dialog, in the order of the flags they set.
struct TransformTerms {
    bool rotate = false, shift = false, stretch = false, shear = false, optic = false;
};
void TermFlagsFromBoxes(const TransformTerms& terms, int flags[20]);
// Number of parameters of the ticked terms (rotation 3, the others 2 each).
int TransformParamCount(const TransformTerms& terms);

enum class TransformFitResult { Fitted, TooFewPairs, NotConverged };

// Fits the transform to n entries (two per pair) with the ticked terms. When it
// converges, TransformFreeFlags and TransformParams both take the result
// (params and *chi2 too); otherwise the global transform is untouched.
TransformFitResult FitChannelTransform(const double* x, const double* y, int n,
                                       const TransformTerms& terms, int imageWidth,
                                       int imageHeight, double params[20], double* chi2);

// The text of "trans.txt": one "LABEL : %f\n" line per fitted parameter.
std::string TransformParamsText(const TransformTerms& terms, const double* params);
// Writes that text to path; false when the file cannot be created.
bool WriteTransformText(const std::string& path, const TransformTerms& terms,
                        const double* params);

// Grid overlay: two lists of segments, x1, y1, x2, y2 each.
constexpr int kGridCapacity = 5000;
struct GridSegments {
    std::vector<float> left[4], right[4];
};
// Vertical and horizontal segments of length W / 20 (at least 1) over each half
// of a W x H image, up to kGridCapacity per list.
GridSegments MakeGridSegments(int width, int height);

} // namespace tracking
