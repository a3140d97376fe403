// Band-pass filter of a frame: Gaussian smoothing of pixel noise and, with
// "Remove background", subtraction of a boxcar average of the object size.
// Turns the raw frame into the working frame on which detection and tracking
// work, and computes the display ranges of the result. Plain C++: no Qt.
#pragma once

#include <vector>

// Work images of the filter, sized per call to the frame (reused between calls).
struct BandPassWork {
    std::vector<float> rowSmoothed;
    std::vector<float> rowBoxcar;
    std::vector<float> output;
};

struct BandPassSettings {
    bool gaussFilter = true;       // "Gauss filter"
    bool removeBackground = false; // "Remove background"
    bool twoChannelRanges = false; // display mode 2 or alternating excitation: ranges per half
    float fixThreshold = 1e32f;    // "Fix threshold": values above become the filter minimum
};

// Ranges written by the filter. displayMin holds the three pairs (minimum,
// maximum) of the whole frame, channel 1 (left half) and channel 2 (right half).
struct BandPassRanges {
    int displayMin[6] = {0, 0, 0, 0, 0, 0};
    int filterMin = 0;
    int filterMax = 0;
};

// The kernels of one call: half width w, N = 2w + 1 taps, the normalised
// Gaussian and the boxcar (both N taps) and the normalisation factor F.
struct BandPassKernels {
    int halfWidth = 0;
    std::vector<double> gauss;
    std::vector<double> boxcar;
    double norm = 0;
};
BandPassKernels MakeBandPassKernels(int noiseLength, int objectLength);

// Filters raw (W x H, row-major) into working. With update the output gets its
// border and ranges->displayMin is written; filterMin/filterMax are always
// written. noiseLength below 1 counts as 1.
void BandPassFilter(const float* raw, float* working, int width, int height, int noiseLength,
                    int objectLength, const BandPassSettings& settings, bool update,
                    BandPassWork& work, BandPassRanges& ranges);

// Disc smoothing of the working frame (radius 5), lowered so that its smallest
// inner difference is 0. Nothing in the program calls it.
void DiscFilter(float* working, int width, int height);
