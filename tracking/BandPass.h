// Band-pass filter of a frame: Gaussian smoothing of pixel noise and, with
// "Remove background", subtraction of a boxcar average of the object size.
// Turns the raw frame into the working frame on which detection and tracking
// work, and computes the display ranges of the result. Plain C++: no Qt.
#pragma once

#include <vector>

namespace tracking {

// The kernels of one call: half width w, N = 2w + 1 taps, the normalised
// Gaussian and the boxcar (both N taps) and the normalisation factor F.
struct BandPassKernels {
    int halfWidth = 0;
    std::vector<double> gauss;
    std::vector<double> boxcar;
    double norm = 0;
};
BandPassKernels MakeBandPassKernels(int noiseLength, int objectLength);
// The same into k, reusing its storage.
void FillBandPassKernels(int noiseLength, int objectLength, BandPassKernels& k);
// The spread in the filtered frame of the row pass's truncation of its sums to whole
// counts (each sum off by an amount spread evenly over one count, independently), with
// the boxcar's sums where the background is removed.
double RowTruncationSpread(const BandPassKernels& k, bool background);

// Work images of the filter, sized per call to the frame and kept between calls,
// so that a frame of the same size allocates nothing: the row-smoothed image,
// the row-boxcar image (both whole numbers) and the filter output.
struct BandPassWork {
    std::vector<float> rowSmoothed;
    std::vector<float> rowBoxcar;
    std::vector<float> output;
    // The working frame as the last call made it, before it was held in whole counts
    // (the fix-threshold cap included), when the call was asked to keep it and filtered
    // ("Gauss filter" on); empty otherwise. The frame's noise under one count shows only
    // here.
    std::vector<float> unrounded;
    // The spread that the row pass's whole-count sums add to unrounded (a rounding
    // error spread evenly over one count in each sum the column pass takes); 0 without it.
    double truncationSpread = 0;

    std::vector<float> rowStats; // per row: extremes found by the passes
    BandPassKernels kernels;
    int kernelNoise = -1, kernelObject = -1; // what kernels were made for
};

struct BandPassSettings {
    bool gaussFilter = true;       // "Gauss filter"
    bool removeBackground = false; // "Remove background"
    bool twoChannelRanges = false; // display mode 2 or alternating excitation: ranges per half
    float fixThreshold = 1e32f;    // "Fix threshold": values above become the filter minimum
    bool keepUnrounded = false;    // keep the working frame before rounding (BandPassWork)
};

// Ranges written by the filter. displayMin holds the three pairs (minimum,
// maximum) of the whole frame, channel 1 (left half) and channel 2 (right half).
struct BandPassRanges {
    int displayMin[6] = {0, 0, 0, 0, 0, 0};
    int filterMin = 0;
    int filterMax = 0;
};

// Filters raw (W x H, row-major) into working. With update the output gets its
// border and ranges->displayMin is written; filterMin/filterMax are always
// written. noiseLength below 1 counts as 1. The rows are spread over the
// worker threads (base/ParallelFor.h); the result does not depend on their number.
void BandPassFilter(const float* raw, float* working, int width, int height, int noiseLength,
                    int objectLength, const BandPassSettings& settings, bool update,
                    BandPassWork& work, BandPassRanges& ranges);

// The widest vector registers, in bits (128, 256 or 512), that the filter's
// passes use: by default the widest the processor has. For tests and
// benchmarks, which compare the widths; the results are the same for all.
int BandPassVectorBits();
// Returns false, and changes nothing, for a width the processor lacks.
bool SetBandPassVectorBits(int bits);

// Disc smoothing of the working frame (radius 5), lowered so that its smallest
// inner difference is 0. Nothing in the program calls it.
void DiscFilter(float* working, int width, int height);

} // namespace tracking
