// Edit rules and derived sizes of the tracking parameters.
#include "tracking/TrackingParameters.h"

#include "tracking/Fitter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace tracking {

namespace {

// Real allows digits, spaces and a point, Integer digits and spaces, Digits nothing but digits. No
// set holds a sign or an exponent letter, so "-1" and "1e3" are refused in every field.
enum class Charset { Real, Integer, Digits };

struct FieldRule {
    Charset charset;
    double fallback;
    const char* fallbackText;
};

// The number and its text must stay equal: the number is stored while the text goes back into the
// box, whose handler then parses it again. The entry for To is a placeholder that
// CheckParameterEdit replaces with the last playback frame.
FieldRule RuleOf(ParamField field)
{
    switch (field) {
    case ParamField::FrameTime: return {Charset::Real, 0.1, "0.1"};
    case ParamField::PixelSize: return {Charset::Real, 0.1, "0.1"};
    case ParamField::ParticleSize: return {Charset::Real, 0.5, "0.5"};
    case ParamField::MaxDisplacement: return {Charset::Real, 0.5, "0.5"};
    case ParamField::EccentricityMax: return {Charset::Real, 2.0, "2.0"};
    case ParamField::LineWidth: return {Charset::Integer, 1, "1"};
    case ParamField::DeathFrames: return {Charset::Integer, 3, "3"};
    case ParamField::ShortTrajectories: return {Charset::Integer, 0, "0"};
    case ParamField::IntensityUnit: return {Charset::Real, 1.0, "1.0"};
    case ParamField::From: return {Charset::Digits, 0, "0"};
    case ParamField::To: return {Charset::Digits, 0, "0"};
    }
    return {Charset::Real, 0, "0"};
}

bool Allowed(Charset set, char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if (set == Charset::Digits)
        return false;
    if (c == ' ')
        return true;
    return set == Charset::Real && c == '.';
}

} // namespace

ParamEditCheck CheckParameterEdit(ParamField field, const std::string& text, int playbackFrames)
{
    const FieldRule rule = RuleOf(field);
    // The check looks at single characters, not at the form of the number. An empty text has no
    // forbidden character, so it is valid and parses as 0.
    ParamEditCheck check;
    for (char c : text)
        if (!Allowed(rule.charset, c))
            check.valid = false;
    // Whole numbers read like atoi, but a number past the int range stops at its end instead
    // of wrapping.
    check.parsed = rule.charset == Charset::Real
                       ? std::atof(text.c_str())
                       : double(std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
    check.fallback = rule.fallback;
    check.fallbackText = rule.fallbackText;
    if (field == ParamField::From && check.parsed < 0)
        check.valid = false;
    if (field == ParamField::To) {
        // Frames count from 0: with 50 playback frames the last is 49, so 50 is refused and 49 is
        // put back.
        const int last = playbackFrames - 1;
        check.fallback = last;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", last);
        check.fallbackText = buf;
        if (check.parsed > last)
            check.valid = false;
    }
    return check;
}

ParamEditEffect ApplyParameterEdit(TrackingParameters& p, ParamField field, const std::string& text,
                                   int playbackFrames)
{
    ParamEditEffect effect;
    effect.check = CheckParameterEdit(field, text, playbackFrames);
    const ParamEditCheck& c = effect.check;
    const double value = c.valid ? c.parsed : c.fallback;
    // The cast cannot overflow here: the fields that use it are whole-number fields, whose parsed
    // value is already clamped to the 32-bit range.
    auto toInt = [](double v) { return int32_t(v); };
    switch (field) {
    case ParamField::FrameTime:
        p.m_fFrameTime = float(value);
        effect.repaint = true;
        break;
    case ParamField::PixelSize:
        p.m_fPixelSize = float(value);
        effect.repaint = true;
        break;
    case ParamField::ParticleSize:
        // A different size makes every stored trajectory meaningless. The parsed
        // text is stored first, also when invalid; the fallback follows. Compared
        // in the stored precision, so that writing the box's own value back (as the
        // dialog does when it refreshes its controls) never empties the lists.
        if (float(c.parsed) != p.m_fParticleSize)
            effect.emptyLists = true;
        p.m_fParticleSize = float(value);
        effect.repaint = true;
        break;
    case ParamField::MaxDisplacement:
        p.m_fMaxDisplacement = float(value);
        effect.repaint = true;
        break;
    case ParamField::EccentricityMax:
        p.m_fEccentricityMax = float(value);
        effect.repaint = true;
        break;
    case ParamField::LineWidth:
        p.m_nLineWidth = toInt(value);
        effect.repaint = true;
        break;
    case ParamField::DeathFrames: p.m_nDeathFrames = toInt(value); break;
    case ParamField::ShortTrajectories: p.m_nShortTrajectories = toInt(value); break;
    case ParamField::IntensityUnit: p.m_fIntensityUnit = float(value); break;
    case ParamField::From: p.m_nFrom = toInt(value); break;
    case ParamField::To: p.m_nTo = toInt(value); break;
    }
    effect.replaceText = !c.valid;
    return effect;
}

double SizeRatio(double numerator, double denominator)
{
    const double v = numerator / denominator;
    const double near = std::nearbyint(v);
    // The tolerance is 1e-6 up to a quotient of 1 and grows with it above, so 50 accepts a
    // difference of 0.00005. Callers truncate the result, and without the snap 6.9999998 would
    // become 6 pixels instead of 7.
    return std::fabs(v - near) <= 1e-6 * std::max(1.0, std::fabs(v)) ? near : v;
}

bool ComputeDerivedSizes(const TrackingParameters& p, DerivedSizes& d, std::string* error)
{
    // The error pointer may be null, as when the session only asks whether the sizes can be used.
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    const double px = p.m_fPixelSize, size = p.m_fParticleSize, disp = p.m_fMaxDisplacement;
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // as well.
    if (!(px > 0) || !std::isfinite(px))
        return fail("Resolution (um/px) must be greater than 0");
    if (!(size >= 0) || !std::isfinite(size) || !(disp >= 0) || !std::isfinite(disp))
        return fail("Particle size and maximum displacement must be 0 or more");

    // With the defaults (size 0.7, displacement 0.7, 0.16 um per pixel) this is 0.875 um, which
    // gives radiusPx 5.47, largePx 10.94 and sizePx 4.375.
    d.searchRadiusUm = 0.25 * size + disp;
    const double radiusPx = SizeRatio(d.searchRadiusUm, px);
    const double largePx = SizeRatio(2 * d.searchRadiusUm, px);
    const double sizePx = SizeRatio(size, px);
    // Refuse before any conversion to int can overflow; the fitter's capacity
    // is far below these bounds anyway.
    if (largePx > 1e6 || sizePx > 1e6)
        return fail("Particle size or maximum displacement too large for the resolution");

    // The minimums keep the windows usable when size and displacement are 0. The defaults give a
    // large window of 10, particlePixels 4 and particleRadius 2.
    d.fitRadius = float(std::max(radiusPx, 1.0));
    d.largeWindow = std::max(int(largePx), 2);
    d.particlePixels = std::max(int(sizePx), 2);
    d.particlePixelsReal = sizePx;
    d.particleRadiusReal = 0.5 * sizePx;
    d.particleRadius = std::max(int(d.particleRadiusReal), 1);
    // Unlike particlePixels this has no minimum, so a particle smaller than one pixel gives 0. The
    // session compares it with the length the working frame was filtered with to decide whether to
    // filter again.
    d.objectLength = int(sizePx);
    d.scoreRadius = int(d.particleRadiusReal) + 1;
    // The product is a double, so truncation happens once, at the end: 5 pixels give 3.75 and thus
    // 3. As particlePixels is at least 2, the half width is at least 1.
    d.smallHalf = int(1.5 * d.particlePixels / 2);
    d.smallSide = 2 * d.smallHalf + 1;
    // An odd window is widened, not narrowed: 11 becomes 12, with half 6 and side 13. The default
    // 10 stays even and gives half 5 and side 11.
    d.largeEven = d.largeWindow % 2 ? d.largeWindow + 1 : d.largeWindow;
    d.largeHalf = d.largeEven / 2;
    d.largeSide = 2 * d.largeHalf + 1;

    const int biggest = std::max(d.smallSide, d.largeSide);
    // Squared in 64 bits, because a side near the million-pixel bound above would overflow a
    // 32-bit product. By now the output is filled in, so its sizes may be used only when the
    // result is true.
    if (int64_t(biggest) * biggest > kFitMaxPoints) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "Fit window too large (%d x %d pixels, at most %d points): lower the "
                      "maximum displacement or the particle size, or raise the resolution",
                      biggest, biggest, kFitMaxPoints);
        return fail(buf);
    }
    return true;
}

} // namespace tracking
