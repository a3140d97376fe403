// Shared fixture of the tracking tests: one frame (raw and working planes), a
// particle store, parameters and the context that ties them together, plus
// helpers to fill the frame from a synthetic stack or with hand-placed spots.
#pragma once

#include "tests/support/QuietStack.h"
#include "tools/synth/SyntheticStack.h"
#include "tracking/BandPass.h"
#include "tracking/TrackingContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

struct TrackingScene {
    int w, h;
    std::vector<float> raw, working;
    std::unique_ptr<tracking::TrackStore> store{new tracking::TrackStore};
    tracking::TrackingParameters params;
    std::vector<std::string> messages;
    int shownCount = -1;
    tracking::TrackingContext ctx;

    TrackingScene(int width, int height) : w(width), h(height), raw(size_t(width) * height, 0.f),
                                           working(size_t(width) * height, 0.f)
    {
        ctx.width = w;
        ctx.height = h;
        ctx.raw = raw.data();
        ctx.working = working.data();
        ctx.currentFrame = 0;
        ctx.params = &params;
        ctx.store = store.get();
        ctx.message = [this](const std::string& t) { messages.push_back(t); };
        ctx.showParticleCount = [this](int n) { shownCount = n; };
    }

    // Raw frame f of a stack, then the band-pass filter into the working frame.
    void LoadFrame(const synth::Stack& s, int f, bool filter = true)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                raw[size_t(y) * w + x] = s.at(f, x, y);
        Filter(filter);
    }

    // As the frame loop filters: the context also gets the frame before rounding.
    void Filter(bool gauss = true)
    {
        tracking::BandPassSettings set;
        set.gaussFilter = gauss;
        set.removeBackground = true;
        set.keepUnrounded = true;
        tracking::BandPassRanges ranges;
        tracking::DerivedSizes sizes;
        tracking::ComputeDerivedSizes(params, sizes, nullptr);
        tracking::BandPassFilter(raw.data(), working.data(), w, h, 1, sizes.objectLength, set, true, filterWork,
                                 ranges);
        ctx.unrounded = filterWork.unrounded.empty() ? nullptr : filterWork.unrounded.data();
        ctx.truncationSpread = filterWork.truncationSpread;
    }
    tracking::BandPassWork filterWork;

    // Adds a Gaussian spot (peak `amp` at (x, y), width sigma) to the raw frame.
    void AddSpot(double x, double y, double amp, double sigma = 1.5)
    {
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx)
                raw[size_t(yy) * w + xx] += float(
                    amp * std::exp(-((xx - x) * (xx - x) + (yy - y) * (yy - y)) / (2 * sigma * sigma)));
    }

    void Fill(float v) { std::fill(raw.begin(), raw.end(), v); }
};

// Stand-in fitter: centre on the brightest valid sample, widths 1.5, accepted while
// the peak exceeds the threshold.
inline double g_fakeThreshold = 50;
inline std::atomic<int> g_fakeCalls{0}; // the frame loop fits on several threads

inline int ArgmaxFit(int code, int n, double* p, const double* v, const double*, char*, int, double* chi2,
              double, double, int, int, const int*)
{
    ++g_fakeCalls;
    const int side = int(std::lround(std::sqrt(double(n))));
    int best = -1;
    for (int k = 0; k < n; ++k)
        if (v[k] != -1.1234 && (best < 0 || v[k] > v[best]))
            best = k;
    if (best < 0 || v[best] < g_fakeThreshold)
        return 0;
    p[0] = 0.5;
    p[1] = v[best];
    p[2] = best % side; // window coordinates: the first sample at 0
    p[3] = 1.5;
    p[4] = best / side;
    p[5] = 1.5;
    p[6] = p[7] = -0.25;
    *chi2 = 1.0;
    return 1;
}

// A file name in the temporary folder that no other test process uses at the same time;
// the files are removed when the test program ends.
struct TempFiles {
    std::vector<std::string> paths;
    ~TempFiles()
    {
        for (const std::string& p : paths)
            std::remove(p.c_str());
    }
};
inline TempFiles g_tempFiles;

inline std::string UniqueTempPath(const std::string& name)
{
    const std::string path = testing::TempDir() + "/quendil_tracking_" + std::to_string(getpid()) + "_" + name;
    g_tempFiles.paths.push_back(path);
    return path;
}

