// Synthetic fluorescence stacks with known particle positions.
//
// Spots are Gaussian, sampled at pixel centres: the sample of column i, row j (row 0 at the
// top) is background + A exp(-((i - x)^2 + (j - y)^2) / (2 sigma^2)), so a particle whose truth
// position is (x, y) = (10, 20) peaks exactly on the pixel of column 10, row 20 (or integrated
// over the pixel's square i - 0.5 .. i + 0.5, j - 0.5 .. j + 0.5, as a camera sees it). Counts get
// Poisson noise. Everything is driven by one seeded generator, so a configuration always gives
// the same stack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace synth {

enum class Motion { Brownian, Directed, Confined };

struct StackConfig {
    int width = 256;          // of one channel, in pixels
    int height = 256;
    int frames = 100;
    int particles = 20;       // present at frame 0

    double pixelSize = 0.16;  // um per pixel
    double frameTime = 0.1;   // s per frame
    Motion motion = Motion::Brownian;
    double diffusion = 0.05;  // um2/s
    double velocity = 0.5;    // um/s, directed motion (random direction per particle)
    double confinement = 0.3; // um, radius of the disc of confined motion

    double amplitude = 1000;  // peak counts above background (before the count scale)
    double sigma = 1.5;       // spot width in pixels
    // Spots integrated over each pixel's square (as a camera's pixels collect the light)
    // rather than sampled at the pixel centres; the spot's total stays 2 pi sigma^2 amplitude.
    bool pixelIntegrated = false;
    double background = 100;  // counts
    bool noise = true;        // Poisson noise on every sample
    // Counts per photon of the camera, about the background: every sample c (noise
    // included) is stored as (c - background) x countScale + background. 1: the counts above.
    double countScale = 1;

    // Brightness of every particle per frame, as a factor of its amplitude (frame f takes
    // brightness[f]; frames past the end, and all frames when empty, take 1): a sudden drop,
    // a dim state or bleaching. The truth rows carry the scaled amplitude (in stored counts).
    std::vector<double> brightness;
    // A lasting drop of each particle at a frame of its own, as bleaching steps come:
    // particle id k (ids count the particles in the order they are made, those present at
    // frame 0 first) takes dropFactor times its brightness from frame dropFrame[k] on.
    // Particles past the end of the list (and all when it is empty) do not drop.
    std::vector<int> dropFrame;
    double dropFactor = 1;

    double blinkOff = 0;      // probability per frame that a visible particle goes dark
    double blinkOn = 0.5;     // probability per frame that a dark particle comes back
    double birthRate = 0;     // new particles per frame (mean)
    double deathRate = 0;     // probability per frame that a particle leaves for good

    int margin = 10;          // particles start at least this far from the edges
    double minSeparation = 0; // pixels between start positions (0: any)

    bool twoChannels = false; // channel 2 side by side at the right, transformed as below
    double shiftX = 0, shiftY = 0; // pixels, channel 2 relative to channel 1
    double rotation = 0;      // radians, about the centre of the half
    double stretch = 1;       // scale about the centre of the half
    double channel2Gain = 1;  // amplitude factor of channel 2

    double driftX = 0, driftY = 0; // stage drift in pixels per frame, added to every particle

    uint32_t seed = 1;
};

// One particle in one frame: the ground truth. x and y are in the frame's pixel coordinates
// (for channel 2, in the coordinates of the whole side-by-side frame).
struct TruthRow {
    int frame;
    int id;
    int channel; // 1 or 2
    double x, y;
    double amplitude;
    bool visible; // false while blinked off (kept so that trajectories stay whole)
};

struct Stack {
    int width = 0;  // of the stored frames (twice the channel width with two channels)
    int height = 0;
    int frames = 0;
    std::vector<float> data; // frame-major, row 0 at the top: data[(f * height + y) * width + x]
    std::vector<TruthRow> truth;

    float at(int f, int x, int y) const { return data[(size_t(f) * height + y) * width + x]; }
};

Stack Generate(const StackConfig& cfg);

// Writers. Each returns false when the file cannot be written.
bool WriteSpe16(const std::string& path, const Stack& s);    // data type 3, unsigned 16-bit
bool WriteSpeFloat(const std::string& path, const Stack& s); // data type 0, 32-bit floats
bool WriteTiff16(const std::string& path, const Stack& s);   // one 16-bit grey page per frame
bool WriteTiff8(const std::string& path, const Stack& s);    // one 8-bit grey page per frame (0..255)
bool WriteFits(const std::string& path, const Stack& s);     // 5760-byte header, BITPIX 16 with BZERO 32768
// The ground truth, one row per particle and frame under a header line:
// "frame\tid\tchannel\tx\ty\tamplitude\tvisible" (x, y in pixels, 4 decimals).
bool WriteTruth(const std::string& path, const Stack& s);

// Demo stack of `make run`: 256 x 256, 100 frames, 20 Brownian particles, good signal.
StackConfig DemoConfig();

} // namespace synth
