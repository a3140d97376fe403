// Mapping of channel-2 points onto channel 1 through the two-channel transform
// (TransformParams with TransformFreeFlags), for the view's coordinate
// conversions and the region tools. Plain C++: no Qt.
#pragma once

// Normalisation of the transform model.
constexpr double kTransformWidth = 256.0;
constexpr double kTransformHeight = 512.0;

// Maps (x, y) through the transform whose selected terms (flags) are packed
// from params[0]: rotation (angle, centre x, centre y), shift x, shift y,
// stretch x, stretch y, shear x, shear y, distortion x, distortion y.
void ApplyChannelTransform(const double* params, const int* flags, double* x, double* y);

// What the mapping needs of the document.
struct ChannelState {
    bool alignOn = false;      // m_bAlignOn
    bool twoChannels = false;  // m_bTwoChannels
    int imageWidth = 0;        // width of the display image
};

// Right of the middle (x > W / 2) and below the top row (y > 0): the transform
// applied relative to the right half's origin; otherwise unchanged. Only while
// both switches are set. Uses the global transform.
void MapChannel2PointHalfWidth(const ChannelState& s, float* x, float* y);
// The same relative to the frame's origin: every point with x > 0 and y > 0.
void MapChannel2Point(const ChannelState& s, float* x, float* y);
// Maps as MapChannel2PointHalfWidth and returns the point mirrored about the input.
void MapChannel2PointMirrored(const ChannelState& s, float* x, float* y);
