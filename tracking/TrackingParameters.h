// Acquisition, tracking and detection settings of one image view, their
// defaults, the rules of the edit boxes that change them, and the sizes the
// frame loop and the detection derive from them. Plain C++: no Qt.
//
// The view carries one TrackingParameters block (its fields are addressed by
// name, as members of the view); the Playback and Detect dialogs write it
// through ApplyParameterEdit on every change of an edit box.
#pragma once

#include <cstdint>
#include <string>

namespace tracking {

struct TrackingParameters {
    int32_t m_nThresholdSlider = 100;       // Playback "Fix threshold" slider position
    float m_fDetectionFraction = -0.1f;     // Detect threshold, fraction of the score range
    float m_fFrameTime = 0.10175f;          // s per frame, "Video rate (s)"
    float m_fPixelSize = 0.16f;             // um per pixel, "Resolution (um/px)"
    float m_fIntensityUnit = 1.0f;          // "um/intensity unit"
    float m_fParticleSize = 0.7f;           // um, "Dim part.(um)"
    float m_fMaxDisplacement = 0.7f;        // um per frame, "Max part. disp.(um)"
    float m_fEccentricityMax = 1.7f;        // "Eccentricity max"
    int32_t m_nLineWidth = 1;               // "Width line"
    int32_t m_nDeathFrames = 3;             // "Death (frames)"
    int32_t m_nShortTrajectories = 41;      // "short trajectories (frames)"
    int32_t m_bTrackingMode = 1;            // "Tracking mode"
    int32_t m_bImmobilized = 0;             // "Immobilized\nparticles"
    int32_t m_bSelectedOnly = 0;            // "Track selected \n particle only"
    int32_t m_bSearchNew = 0;               // "Search new particles"
    int32_t m_bSuperposition = 0;           // "Superposition"
    int32_t m_nFrom = 0;                    // playback range, inclusive
    int32_t m_nTo = 1;
    uint8_t m_bAllFrames = 1;               // "All frames"
    int32_t m_nAlexPosition = 5;            // hidden ALEX slider
};

// The edit boxes that write a field of the block.
enum class ParamField {
    FrameTime,
    PixelSize,
    ParticleSize,
    MaxDisplacement,
    EccentricityMax,
    LineWidth,
    DeathFrames,
    ShortTrajectories,
    IntensityUnit,
    From,
    To
};

// The verdict on one text of an edit box.
struct ParamEditCheck {
    bool valid = true;        // every character in the field's allowed set (and in range)
    double parsed = 0;        // atof / atoi of the whole text (stored even when invalid)
    double fallback = 0;      // value stored when invalid
    std::string fallbackText; // text written back into the box when invalid
};

// Checks `text` against the rules of `field`. playbackFrames is the Playback
// dialog's frame count (the upper bound and fallback of "To").
ParamEditCheck CheckParameterEdit(ParamField field, const std::string& text, int playbackFrames = 0);

// What an edit did beyond storing its value.
struct ParamEditEffect {
    bool replaceText = false;  // write `check.fallbackText` into the box (the handler then runs again)
    bool emptyLists = false;   // particle size changed: empty both lists of the particle store
    bool repaint = false;      // invalidate and repaint the image view
    ParamEditCheck check;
};

// The edit handler of `field`: parses `text`, stores it into `p` (also when
// invalid), then the fallback value when invalid, and says what follows.
ParamEditEffect ApplyParameterEdit(TrackingParameters& p, ParamField field, const std::string& text,
                                   int playbackFrames = 0);

// Sizes the frame loop, the tracking step and the detection derive from the
// parameters (lengths in pixels unless stated; integers truncated).
struct DerivedSizes {
    double searchRadiusUm = 0;  // 0.25 particle size + max displacement
    float fitRadius = 1;        // search radius in pixels, at least 1
    int largeWindow = 2;        // W1: integer of 2 x search radius in pixels, at least 2
    int particlePixels = 2;     // e0: integer of particle size in pixels, at least 2
    double particlePixelsReal = 0; // sp
    int particleRadius = 1;     // R: integer of half the particle size in pixels, at least 1
    double particleRadiusReal = 0; // half the particle size in pixels (sp / 2), not truncated
    int objectLength = 0;       // the band-pass filter's object length: integer of sp
    int scoreRadius = 1;        // detection score mask: integer of sp / 2, plus 1
    int smallHalf = 1;          // h: integer of 1.5 e0 / 2
    int smallSide = 3;          // m1 = 2h + 1
    int largeEven = 2;          // W1 made even
    int largeHalf = 1;          // h2 = W1 even / 2
    int largeSide = 3;          // m2 = 2 h2 + 1
};

// A quotient of the particle size (or search size) and the pixel size, in pixels.
// The sizes are single-precision, so 0.7 um at 0.1 um per pixel gives 6.9999998:
// a quotient within a few parts in a million of an integer is that integer (the
// user who types 0.7 and 0.1 means 7 pixels); any other is kept as it is.
double SizeRatio(double numerator, double denominator);

// Computes the derived sizes: the one place where the particle, pixel and search
// sizes are turned into pixels, for every reader of them. Returns false, with a message for the user in
// *error, when the parameters cannot be used: a pixel size of 0 or below (or
// not finite), a particle size or displacement that is negative or not finite,
// or fit windows larger than the fitter holds.
bool ComputeDerivedSizes(const TrackingParameters& p, DerivedSizes& out, std::string* error);

} // namespace tracking
