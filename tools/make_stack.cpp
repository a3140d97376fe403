// make_stack: writes a synthetic fluorescence stack and its ground truth.
//
//   make_stack [options] <output.spe|.tif|.fits>
//   make_stack --demo <output.spe>
//
// The truth goes beside the stack as <output>.truth.tsv.
#include "tools/synth/SyntheticStack.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints the option list to stderr, so stdout carries nothing but the summary line of a successful
// run. It only prints: main picks the exit code, 0 after --help and 2 after an unknown option or a
// missing output name.
void Usage()
{
    std::fprintf(stderr,
        "usage: make_stack [options] <output>\n"
        "  --demo                  the demo stack (256x256, 100 frames, 20 particles)\n"
        "  --format spe16|spefloat|tiff|tiff8|fits   (default from the extension; .spe is spe16)\n"
        "  --size W H              channel size in pixels (default 256 256)\n"
        "  --frames N  --particles N  --seed N\n"
        "  --motion brownian|directed|confined\n"
        "  --diffusion D (um2/s)  --velocity V (um/s)  --radius R (um)\n"
        "  --pixel-size P (um)  --frame-time T (s)\n"
        "  --amplitude A  --sigma S (px)  --background B  --no-noise\n"
        "  --count-scale K         counts per photon about the background (default 1)\n"
        "  --blink OFF ON  --birth RATE  --death P  --separation PX\n"
        "  --two-channels  --shift DX DY  --rotation RAD  --stretch K\n"
        "  --drift DX DY (px per frame)\n");
}

// Compares the end of s with tail, ignoring the case of s only: tail must be given in lower case.
// "A.TIF" matches ".tif", but no name would ever match ".TIF".
bool EndsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    // Without this test s.size() - n would wrap around for a short name, since both are unsigned,
    // and the loop would read outside the string.
    if (s.size() < n)
        return false;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i])
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Starts from the StackConfig defaults. Arguments are applied left to right, so a repeated
    // option keeps its last value, and --demo replaces the whole configuration, including what
    // earlier options set. Options after --demo adjust the demo stack.
    synth::StackConfig c;
    std::string format, out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Checks that n values follow option i before any is read. With "--size 64" at the end of
        // the line, i + 2 equals argc, so the run stops. It calls exit because a return would
        // leave only the lambda.
        auto need = [&](int n) {
            if (i + n >= argc) {
                std::fprintf(stderr, "make_stack: %s needs %d value(s)\n", a.c_str(), n);
                std::exit(2);
            }
        };
        // Consumes the next argument by advancing i, so need() must come first. Values never reach
        // the test for a leading '-', which lets "--shift -2 3" take a negative number. Text that
        // is no number reads as 0.
        auto num = [&]() { return std::atof(argv[++i]); };
        if (a == "--demo") c = synth::DemoConfig();
        else if (a == "--format") { need(1); format = argv[++i]; }
        else if (a == "--size") { need(2); c.width = int(num()); c.height = int(num()); }
        else if (a == "--frames") { need(1); c.frames = int(num()); }
        else if (a == "--particles") { need(1); c.particles = int(num()); }
        else if (a == "--seed") { need(1); c.seed = uint32_t(std::strtoul(argv[++i], nullptr, 10)); }
        else if (a == "--motion") {
            need(1);
            const std::string m = argv[++i];
            if (m == "brownian") c.motion = synth::Motion::Brownian;
            else if (m == "directed") c.motion = synth::Motion::Directed;
            else if (m == "confined") c.motion = synth::Motion::Confined;
            else { std::fprintf(stderr, "make_stack: unknown motion '%s'\n", m.c_str()); return 2; }
        }
        else if (a == "--diffusion") { need(1); c.diffusion = num(); }
        else if (a == "--velocity") { need(1); c.velocity = num(); }
        else if (a == "--radius") { need(1); c.confinement = num(); }
        else if (a == "--pixel-size") { need(1); c.pixelSize = num(); }
        else if (a == "--frame-time") { need(1); c.frameTime = num(); }
        else if (a == "--amplitude") { need(1); c.amplitude = num(); }
        else if (a == "--sigma") { need(1); c.sigma = num(); }
        else if (a == "--background") { need(1); c.background = num(); }
        else if (a == "--no-noise") c.noise = false;
        else if (a == "--count-scale") { need(1); c.countScale = num(); }
        else if (a == "--blink") { need(2); c.blinkOff = num(); c.blinkOn = num(); }
        else if (a == "--birth") { need(1); c.birthRate = num(); }
        else if (a == "--death") { need(1); c.deathRate = num(); }
        else if (a == "--separation") { need(1); c.minSeparation = num(); }
        else if (a == "--two-channels") c.twoChannels = true;
        else if (a == "--shift") { need(2); c.shiftX = num(); c.shiftY = num(); }
        else if (a == "--rotation") { need(1); c.rotation = num(); }
        else if (a == "--stretch") { need(1); c.stretch = num(); }
        else if (a == "--drift") { need(2); c.driftX = num(); c.driftY = num(); }
        else if (a == "-h" || a == "--help") { Usage(); return 0; }
        else if (!a.empty() && a[0] == '-') { std::fprintf(stderr, "make_stack: unknown option %s\n", a.c_str()); Usage(); return 2; }
        else out = a;
    }
    // Any argument that is neither an option nor an option's value becomes the output name, and
    // the last one wins.
    if (out.empty()) {
        Usage();
        return 2;
    }
    // Generate divides by pixelSize and by sigma squared, so zero must be stopped here. The width
    // limit applies to one channel: two channels of 1024 make stored frames 2048 wide.
    if (c.width < 1 || c.height < 1 || c.frames < 1 || c.width > 1024 || c.height > 1024 || c.frames > 1024 ||
        c.particles < 0 || c.sigma <= 0 || c.pixelSize <= 0 || c.frameTime <= 0) {
        std::fprintf(stderr, "make_stack: sizes must be 1..1024, sigma, pixel size and frame time above 0\n");
        return 2;
    }
    // An explicit --format beats the extension. Unrecognised extensions fall back to spe16, while
    // spefloat and tiff8 can be reached only through --format.
    if (format.empty())
        format = EndsWith(out, ".tif") || EndsWith(out, ".tiff") ? "tiff"
               : EndsWith(out, ".fits") ? "fits" : "spe16";

    const synth::Stack s = synth::Generate(c);
    bool ok;
    if (format == "spe16") ok = synth::WriteSpe16(out, s);
    else if (format == "spefloat") ok = synth::WriteSpeFloat(out, s);
    else if (format == "tiff") ok = synth::WriteTiff16(out, s);
    else if (format == "tiff8") ok = synth::WriteTiff8(out, s);
    else if (format == "fits") ok = synth::WriteFits(out, s);
    else {
        std::fprintf(stderr, "make_stack: unknown format '%s'\n", format.c_str());
        return 2;
    }
    // The truth file is attempted only once the stack has been written. Its suffix is added to the
    // full name, as in "a.spe.truth.tsv". A failure of either gives exit code 1, while bad
    // arguments give 2.
    if (!ok || !synth::WriteTruth(out + ".truth.tsv", s)) {
        std::fprintf(stderr, "make_stack: cannot write %s\n", out.c_str());
        return 1;
    }
    // The width is that of the stored frame, so it is doubled with two channels. The plain demo
    // stack reports 2000 truth rows: 20 particles over 100 frames.
    std::printf("%s: %d x %d, %d frames, %zu truth rows\n", out.c_str(), s.width, s.height, s.frames,
                s.truth.size());
    return 0;
}
