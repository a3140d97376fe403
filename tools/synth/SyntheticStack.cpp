// Synthetic stacks: particle motion, rendering and the stack writers.
#include "tools/synth/SyntheticStack.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

namespace synth {
namespace {

constexpr double kPi = 3.14159265358979323846;

// State of one particle between frames. Drift is left out of x and y and added when a frame is
// drawn, so the confining disc drifts along with its particle. Dead particles stay in the list
// with alive false.
struct Particle {
    int id;
    double x, y;           // channel-1 position, pixels, without drift
    double vx, vy;         // directed motion, pixels per frame
    double cx, cy;         // centre of the confining disc
    double amplitude;
    bool visible = true;
    bool alive = true;
};

// The single source of randomness. Distributions are built anew for each draw, so the generator is
// the only state carried over. The order and number of draws decide the stack: adding, dropping or
// moving a call changes everything drawn after it for the same seed.
struct Rng {
    std::mt19937 gen;
    explicit Rng(uint32_t seed) : gen(seed) {}
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(gen); }
    // A width of 0 returns 0 without drawing, as does chance() for a probability of 0 and
    // poisson() for a mean of 0, so features that are switched off use up no random numbers.
    double normal(double sd) { return sd > 0 ? std::normal_distribution<double>(0.0, sd)(gen) : 0.0; }
    bool chance(double p) { return p > 0 && uniform(0, 1) < p; }
    int poisson(double mean)
    {
        if (mean <= 0)
            return 0;
        return std::poisson_distribution<int>(mean)(gen);
    }
};

// Draws a start position by rejection: up to 1000 tries until no living particle in others is
// closer than minSeparation. If all tries fail, the last position is kept, so in a crowded field
// the separation is an aim and not a guarantee.
Particle NewParticle(int id, const StackConfig& c, Rng& rng, const std::vector<Particle>& others)
{
    Particle p{};
    p.id = id;
    // With width 256 and margin 10, x starts within 10 to 245. When the margins leave no room,
    // std::max below collapses the range to lo.
    const double lo = c.margin, hiX = c.width - 1 - c.margin, hiY = c.height - 1 - c.margin;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        p.x = rng.uniform(lo, std::max(lo, hiX));
        p.y = rng.uniform(lo, std::max(lo, hiY));
        bool apart = true;
        for (const Particle& o : others)
            if (o.alive && std::hypot(o.x - p.x, o.y - p.y) < c.minSeparation)
                apart = false;
        if (apart)
            break;
    }
    // The direction is drawn for every kind of motion, so the same seed gives the same starting
    // positions whichever motion is chosen.
    const double angle = rng.uniform(0, 2 * kPi);
    // Converts um/s to pixels per frame: 0.5 um/s x 0.1 s / 0.16 um gives 0.3125 pixels.
    const double speed = c.velocity * c.frameTime / c.pixelSize;
    p.vx = speed * std::cos(angle);
    p.vy = speed * std::sin(angle);
    p.cx = p.x;
    p.cy = p.y;
    p.amplitude = c.amplitude;
    return p;
}

// Advances one particle by one frame. The diffusive step is made for all three motions; directed
// motion adds its constant velocity to it, and confined motion then folds the result back into the
// disc. With D = 0.05, 0.1 s and 0.16 um per pixel, sd is 0.625 pixels.
void Step(Particle& p, const StackConfig& c, Rng& rng)
{
    // Brownian step: each axis has variance 2 D dt, in pixels.
    const double sd = std::sqrt(2.0 * c.diffusion * c.frameTime) / c.pixelSize;
    p.x += rng.normal(sd);
    p.y += rng.normal(sd);
    if (c.motion == Motion::Directed) {
        p.x += p.vx;
        p.y += p.vy;
    } else if (c.motion == Motion::Confined) {
        // Reflect back into the disc: a step that leaves it is mirrored about the wall.
        const double r = c.confinement / c.pixelSize;
        double dx = p.x - p.cx, dy = p.y - p.cy;
        double d = std::hypot(dx, dy);
        if (d > r && d > 0) {
            // Distance from the centre after mirroring: with r = 1.875 and d = 2.5 the particle
            // lands at 1.25. A step beyond 2r would come out on the far side, so it is held at the
            // centre.
            const double back = std::max(0.0, 2 * r - d);
            p.x = p.cx + dx / d * back;
            p.y = p.cy + dy / d * back;
        }
    }
}

// Channel-2 position of a channel-1 point: rotation and stretch about the centre of the half,
// then the shift, then the offset of the right half.
void ToChannel2(const StackConfig& c, double x, double y, double& x2, double& y2)
{
    // The centre lies between pixels when the size is even: 127.5 for 256. Since rows count
    // downwards, a positive rotation looks clockwise on the image.
    const double mx = (c.width - 1) / 2.0, my = (c.height - 1) / 2.0;
    const double dx = x - mx, dy = y - my;
    const double cs = std::cos(c.rotation), sn = std::sin(c.rotation);
    // Adding c.width gives a position in the whole frame: for width 256 and a shift of 2 alone, x
    // = 10 becomes 268.
    x2 = mx + c.stretch * (cs * dx - sn * dy) + c.shiftX + c.width;
    y2 = my + c.stretch * (sn * dx + cs * dy) + c.shiftY;
}

// The integral of exp(-t^2 / (2 sigma^2)) over [d - 0.5, d + 0.5].
double PixelIntegral(double d, double sigma)
{
    // Substituting t = s u turns the integral into a difference of error functions. For sigma 1
    // and d = 0 it is about 0.96, so a centred spot gives its middle pixel about 0.92 of the
    // amplitude.
    const double s = sigma * std::sqrt(2.0);
    return 0.5 * s * std::sqrt(kPi) * (std::erf((d + 0.5) / s) - std::erf((d - 0.5) / s));
}

// Adds one spot to the frame, so overlapping spots sum. Only columns x0 to x1 are touched, which
// keeps a spot near the seam out of the other channel's half. A spot wholly outside leaves the
// loops empty.
void AddSpot(std::vector<double>& frame, int width, int height, int x0, int x1, double x, double y,
             double amplitude, double sigma, bool integrated)
{
    // Cuts the spot off beyond 4 sigma, where the Gaussian is below 0.0004 of its peak. For sigma
    // 1.5 the reach is 7, a square of 15 x 15 pixels.
    const int reach = int(std::ceil(4 * sigma)) + 1;
    const int ix = int(std::lround(x)), iy = int(std::lround(y));
    const double k = 1.0 / (2 * sigma * sigma);
    for (int j = std::max(0, iy - reach); j <= std::min(height - 1, iy + reach); ++j)
        for (int i = std::max(x0, ix - reach); i <= std::min(x1, ix + reach); ++i) {
            const double dx = i - x, dy = j - y;
            frame[size_t(j) * width + i] += integrated
                ? amplitude * PixelIntegral(dx, sigma) * PixelIntegral(dy, sigma)
                : amplitude * std::exp(-(dx * dx + dy * dy) * k);
        }
}

bool WriteAll(FILE* f, const void* data, size_t n) { return std::fwrite(data, 1, n, f) == n; }

// Closes the file on every return path, including early failures. The result of fclose is dropped,
// so the writers call fflush themselves to learn whether the buffered bytes went out.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Put16 and Put32 store the low byte first whatever the machine's own byte order. The caller must
// keep the offset within the header.
void Put16(unsigned char* h, int at, uint16_t v) { h[at] = v & 0xFF; h[at + 1] = v >> 8; }
void Put32(unsigned char* h, int at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        h[at + i] = (uint32_t(v) >> (8 * i)) & 0xFF;
}

// Writes a 4100-byte header, then the frames one after another without padding. Returning false
// can leave a partly written file behind.
bool WriteSpe(const std::string& path, const Stack& s, bool floats)
{
    // The header keeps width and height in 16 bits, so larger sizes would be cut short.
    if (s.width <= 0 || s.height <= 0 || s.width > 65535 || s.height > 65535)
        return false;
    File f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    unsigned char h[4100] = {};
    Put16(h, 0, uint16_t(s.width));
    Put16(h, 2, 1);
    Put16(h, 4, 0xFFFF);
    Put16(h, 16, 1);
    Put16(h, 34, 0xFFFF);
    Put16(h, 42, uint16_t(s.width));
    Put16(h, 108, floats ? 0 : 3);
    h[116] = 3;
    Put16(h, 656, uint16_t(s.height));
    Put16(h, 658, 1);
    Put32(h, 660, 1000);
    Put32(h, 668, 1);
    Put32(h, 1446, s.frames);
    Put32(h, 2996, 0x01234567);
    if (!WriteAll(f.get(), h, sizeof h))
        return false;
    const size_t n = size_t(s.width) * s.height;
    std::vector<unsigned char> buf(n * (floats ? 4 : 2));
    for (int fr = 0; fr < s.frames; ++fr) {
        const float* src = &s.data[size_t(fr) * n];
        for (size_t i = 0; i < n; ++i) {
            if (floats) {
                uint32_t bits;
                // Copies the float's bits into an integer so that the shifts below give low byte
                // first on any machine.
                std::memcpy(&bits, &src[i], 4);
                for (int b = 0; b < 4; ++b)
                    buf[4 * i + b] = (bits >> (8 * b)) & 0xFF;
            } else {
                // Rounds before clamping: 99.6 becomes 100, -3 becomes 0 and 70000 becomes 65535
                // instead of wrapping.
                const uint16_t v = uint16_t(std::clamp(std::lround(src[i]), 0L, 65535L));
                buf[2 * i] = v & 0xFF;
                buf[2 * i + 1] = v >> 8;
            }
        }
        if (!WriteAll(f.get(), buf.data(), buf.size()))
            return false;
    }
    return std::fflush(f.get()) == 0;
}

} // namespace

// Frame 0 shows the particles where they were placed. Each later frame first moves them, then
// draws deaths and blinking, then births. Spots are summed in double precision over the
// background, and noise is applied once per sample at the end, so it follows the total light.
Stack Generate(const StackConfig& c)
{
    Rng rng(c.seed);
    Stack s;
    s.width = c.twoChannels ? 2 * c.width : c.width;
    s.height = c.height;
    s.frames = c.frames;
    s.data.assign(size_t(s.width) * s.height * s.frames, 0.0f);

    std::vector<Particle> ps;
    int nextId = 0;
    for (int i = 0; i < c.particles; ++i)
        ps.push_back(NewParticle(nextId++, c, rng, ps));

    std::vector<double> frame(size_t(s.width) * s.height);
    for (int f = 0; f < c.frames; ++f) {
        if (f > 0) {
            // Births wait until this loop ends because push_back may move the vector's storage.
            // New particles therefore appear at their start position and take their first step a
            // frame later.
            for (Particle& p : ps) {
                if (!p.alive)
                    continue;
                Step(p, c, rng);
                if (rng.chance(c.deathRate))
                    p.alive = false;
                if (p.visible ? rng.chance(c.blinkOff) : rng.chance(c.blinkOn))
                    p.visible = !p.visible;
            }
            for (int b = rng.poisson(c.birthRate); b > 0; --b)
                ps.push_back(NewParticle(nextId++, c, rng, ps));
        }
        // The frame buffer is reused, so each frame must start again from the bare background.
        std::fill(frame.begin(), frame.end(), c.background);
        const double ddx = c.driftX * f, ddy = c.driftY * f;
        const double bright = size_t(f) < c.brightness.size() ? c.brightness[size_t(f)] : 1.0;
        for (const Particle& p : ps) {
            if (!p.alive)
                continue;
            const double x = p.x + ddx, y = p.y + ddy;
            // The size test comes first and guards the lookup for ids past the end of the list.
            const bool dropped = size_t(p.id) < c.dropFrame.size() && f >= c.dropFrame[size_t(p.id)];
            const double a1 = p.amplitude * bright * (dropped ? c.dropFactor : 1.0);
            // Rows are written for dark particles too, with the amplitude they would show, scaled
            // to stored counts. The spot itself is drawn with the unscaled a1, as the count scale
            // is applied later to the whole sample.
            s.truth.push_back({f, p.id, 1, x, y, a1 * c.countScale, p.visible});
            if (p.visible)
                AddSpot(frame, s.width, s.height, 0, c.width - 1, x, y, a1, c.sigma, c.pixelIntegrated);
            if (c.twoChannels) {
                double x2, y2;
                // Passes the drifted position, so the drift is rotated and stretched along with
                // everything else in channel 2.
                ToChannel2(c, x, y, x2, y2);
                const double a2 = a1 * c.channel2Gain;
                s.truth.push_back({f, p.id, 2, x2, y2, a2 * c.countScale, p.visible});
                if (p.visible)
                    AddSpot(frame, s.width, s.height, c.width, s.width - 1, x2, y2, a2, c.sigma, c.pixelIntegrated);
            }
        }
        float* out = &s.data[size_t(f) * s.width * s.height];
        for (size_t i = 0; i < frame.size(); ++i) {
            const double v = c.noise ? rng.poisson(frame[i]) : frame[i];
            // Scaling comes after the noise, so the noise grows with it: with background 100 and a
            // scale of 2, a sample of 130 is stored as 160.
            out[i] = float(c.countScale == 1 ? v : (v - c.background) * c.countScale + c.background);
        }
    }
    return s;
}

bool WriteSpe16(const std::string& path, const Stack& s) { return WriteSpe(path, s, false); }
bool WriteSpeFloat(const std::string& path, const Stack& s) { return WriteSpe(path, s, true); }

namespace {

// One grey page per frame, 8 or 16 bits per sample, samples rounded and clamped.
bool WriteTiff(const std::string& path, const Stack& s, int bits)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    const long top = bits == 8 ? 255L : 65535L;
    std::vector<uint16_t> row(s.width);
    std::vector<uint8_t> row8(s.width);
    bool ok = true;
    for (int f = 0; f < s.frames && ok; ++f) {
        // Tags belong to one page, and TIFFWriteDirectory starts a new one, so they are set again
        // for every frame, before its first scanline.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, f, s.frames);
        for (int y = 0; y < s.height && ok; ++y) {
            for (int x = 0; x < s.width; ++x) {
                // Clamping to top first makes the narrowing to 8 bits below lossless when bits is
                // 8. For 16 bits row8 is filled but not written.
                row[x] = uint16_t(std::clamp(std::lround(s.at(f, x, y)), 0L, top));
                row8[x] = uint8_t(row[x]);
            }
            ok = TIFFWriteScanline(t, bits == 8 ? static_cast<void*>(row8.data()) : row.data(), uint32_t(y), 0) == 1;
        }
        ok = ok && TIFFWriteDirectory(t) == 1;
    }
    // Reached after a failed write as well, since ok only ends the loops, so the handle is always
    // released.
    TIFFClose(t);
    return ok;
}

} // namespace

bool WriteTiff16(const std::string& path, const Stack& s) { return WriteTiff(path, s, 16); }
bool WriteTiff8(const std::string& path, const Stack& s) { return WriteTiff(path, s, 8); }

bool WriteFits(const std::string& path, const Stack& s)
{
    // Unsigned 16-bit samples as the standard codes them (BZERO 32768), each file row
    // stored right to left, as the reader shows them. The header fills two blocks, so the
    // samples start at 5760 as in files without header cards.
    if (s.width < 1 || s.height < 1 || s.frames < 1)
        return false;
    File f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    std::string header;
    // Builds one 80-character card. The value is right-aligned to end in column 30: 8 for the
    // keyword, 2 for "= " and 20 for the value. An empty value leaves out the "= ", as END
    // requires.
    auto card = [&header](const std::string& keyword, const std::string& value) {
        std::string c = keyword;
        c.resize(8, ' ');
        if (!value.empty())
            c += "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
        c.resize(80, ' ');
        header += c;
    };
    card("SIMPLE", "T");
    card("BITPIX", "16");
    card("NAXIS", "3");
    card("NAXIS1", std::to_string(s.width));
    card("NAXIS2", std::to_string(s.height));
    card("NAXIS3", std::to_string(s.frames));
    card("BZERO", "32768");
    card("BSCALE", "1");
    // Pads with blank cards up to 5680 so that END takes the last 80 characters and the header
    // ends at exactly 5760.
    header.resize(5760 - 80, ' ');
    card("END", "");
    if (!WriteAll(f.get(), header.data(), header.size()))
        return false;
    std::vector<unsigned char> row(size_t(s.width) * 2);
    for (int fr = 0; fr < s.frames; ++fr)
        for (int y = 0; y < s.height; ++y) {
            for (int i = 0; i < s.width; ++i) {
                const long v = std::clamp(std::lround(s.at(fr, s.width - 1 - i, y)), 0L, 65535L);
                // Shifts 0..65535 into the signed range: 0 is stored as 0x8000, 32768 as 0, and
                // 40000 as 7232, or 0x1C40. The high byte goes first, as FITS requires.
                const uint16_t stored = uint16_t(v - 32768);   // two's complement of v - 32768
                row[2 * size_t(i)] = uint8_t(stored >> 8);
                row[2 * size_t(i) + 1] = uint8_t(stored & 0xFF);
            }
            if (!WriteAll(f.get(), row.data(), row.size()))
                return false;
        }
    return std::fflush(f.get()) == 0;
}

bool WriteTruth(const std::string& path, const Stack& s)
{
    // Binary mode keeps the line ends as a bare newline on every platform.
    File f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    std::fprintf(f.get(), "frame\tid\tchannel\tx\ty\tamplitude\tvisible\n");
    for (const TruthRow& r : s.truth)
        std::fprintf(f.get(), "%d\t%d\t%d\t%.4f\t%.4f\t%.1f\t%d\n", r.frame, r.id, r.channel, r.x, r.y,
                     r.amplitude, r.visible ? 1 : 0);
    return std::fflush(f.get()) == 0;
}

// Fields not set here, such as Brownian motion and noise, keep their StackConfig defaults. A
// margin of 16 starts particles within 16 to 239, and 12 pixels between starts is 7.5 sigma, so
// spots begin well apart.
StackConfig DemoConfig()
{
    StackConfig c;
    c.width = 256;
    c.height = 256;
    c.frames = 100;
    c.particles = 20;
    c.amplitude = 800;
    c.sigma = 1.6;
    c.background = 100;
    c.margin = 16;
    c.minSeparation = 12;
    c.seed = 2026;
    return c;
}

} // namespace synth
