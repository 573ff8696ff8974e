// The starts of the whole-cascade refit and the choice of the sections it moves.
#include "engine/design/digitise/Stages.h"

namespace zolt::digitising
{

// The section over poles that, from 0.45 fs up, map by the bilinear transform prewarped at 0.45 fs: they land between
// 0.45 fs and Nyquist, where the matched poles, mapped without prewarping, fall up to an octave lower.
// With realPoleAboveNyquist, a pair above Nyquist, whose response below it has no peak to follow, starts as one real
// pole near Nyquist that rises as the pair does, or where that rise is slight at the origin (realPoleBelowNyquist).
// Where the rise is steep, the section takes the fitted numerator where that scores better than the closed form: over
// either place the closed form, matched at three frequencies, missed the rest of the band so far that a 48 dB/oct Band
// Pass at 21,168 Hz, 44.1 kHz, started 10^17 to 10^19 off and the refit spent its budget there. Elsewhere the closed
// form stays: the fits from it end with their neighbours' (fitted, a Notch of Q 0.025 ended 0.2 dB further off).
Biquad nearNyquistStart(const AnalogSection& section, const DesignCheck& check, bool realPoleAboveNyquist) noexcept
{
    const double fs = check.fs;
    const double edge = bandTopShare * 2.0 * pi * fs;
    const Complex p0 = section.poles[0];
    if (section.poleCount != 2 || !(std::abs(p0.imag()) > 1e-12 * std::abs(p0)) || std::abs(p0) < edge)
        return matchedClosedForm(section, fs);
    const double k = edge / std::tan(0.5 * edge / fs);
    const Complex z = divideComplex(k + p0, k - p0);
    const Poly realPole = realPoleBelowNyquist(section, fs);
    const bool steepRise = std::abs(p0) >= pi * fs && realPole.c1 > 0.0;
    const Poly poles =
        realPoleAboveNyquist && std::abs(p0) >= pi * fs ? realPole : Poly{1.0, -2.0 * z.real(), std::norm(z)};
    if (steepRise)
        return matchedOver(section, fs, check, poles);
    const MatchedStart start = matchedStart(section, fs, &poles);
    return withFixed(start.c, start.fixed.f, poles.c1, poles.c2);
}

// A shelf's closed form near Nyquist whose numerator it clamped onto the unit circle (both zeros there, exactly: the
// matched levels asked more of the pair than it can give) notches the start where the shelf has no zero, and the
// refit from it, seeing the notch only between its points, cancels it with a pole beside it or leaves it: a 96 dB/oct
// Low Shelf, -6 dB, Q 40, at 44.1 kHz, started 10^8.5 off and ended 1.11 dB of score at 21,523 Hz for 0.08 at
// 21,524 Hz. Such a numerator starts from its zeros' images e^{rT} instead, at the section's level at DC (0.04 and
// 0.05).
Biquad withImageZerosWhereClamped(const AnalogSection& section, double fs, Biquad b) noexcept
{
    const bool complexPair = b.b1 * b.b1 < 4.0 * b.b0 * b.b2;
    Biquad image;
    if (!complexPair || std::abs(b.b2 - b.b0) > rootOnCircleGap * (std::abs(b.b0) + std::abs(b.b2)) ||
        !poleZeroImage(section, fs, image))
        return b;
    const double level =
        std::abs(section.response(0.0)) * std::abs(1.0 + b.a1 + b.a2) / std::abs(image.b0 + image.b1 + image.b2);
    if (!std::isfinite(level))
        return b;
    return {level * image.b0, level * image.b1, level * image.b2, b.a1, b.a2};
}

// The section with its poles and zeros each at e^{rT}, at the analog level at DC; false where that level is 0.
bool poleZeroImage(const AnalogSection& section, double fs, Biquad& b) noexcept
{
    auto image = [fs](const std::array<Complex, 2>& roots, int count, double& c1, double& c2)
    {
        const Complex r0 = std::exp(roots[0] / fs);
        const Complex r1 = count == 2 ? std::exp(roots[1] / fs) : Complex{};
        c1 = count > 0 ? -(r0 + r1).real() : 0.0;
        c2 = count == 2 ? (r0 * r1).real() : 0.0;
    };
    b = {1.0, 0.0, 0.0, 0.0, 0.0};
    image(section.poles, std::clamp(section.poleCount, 0, 2), b.a1, b.a2);
    image(section.zeros, std::clamp(section.zeroCount, 0, 2), b.b1, b.b2);
    const double level = std::abs(section.response(0.0)) * std::abs((1.0 + b.a1 + b.a2) / (1.0 + b.b1 + b.b2));
    if (!std::isfinite(level) || !(level > 0.0))
        return false;
    b.b0 = level;
    b.b1 *= level;
    b.b2 *= level;
    return true;
}

// Within the stability margin of the cascade fit, which moves only poles inside it, with room to spare.
bool insideFitLimit(const Biquad& b, bool circleAtDc) noexcept
{
    constexpr double limit = 0.999;
    return withinPoleLimit(b.a1, b.a2, limit, circleAtDc);
}

bool isHighCut(const AnalogDesign& design) noexcept
{
    int zeros = 0, poles = 0;
    for (int k = 0; k < std::min(design.sectionCount, AnalogDesign::maxSections); ++k)
    {
        zeros += design.sections[idx(k)].zeroCount;
        poles += design.sections[idx(k)].poleCount;
    }
    return !someZeroAtDc(design) && zeros < poles;
}

namespace
{

// Whether a section has a pole below the check grid: the refit, whose points lie on the grid but for a few below it,
// would move it there unseen (a wide Band Pass's lowest sections, whose natural frequency is the band's centre,
// read 3.5 dB off below 3 Hz once refitted), while e^{pT} places it exactly.
bool poleBelowGrid(const AnalogSection& section) noexcept
{
    for (int i = 0; i < std::clamp(section.poleCount, 0, 2); ++i)
        if (std::abs(section.poles[idx(i)]) < 2.0 * pi * checkGridLowest)
            return true;
    return false;
}

} // namespace

// Marks the taken sections of the highest natural frequency, among the first count, as free; beyond the first
// four only those above nearNyquist (rad/s): a fit that also moves sections far below, where its points lie
// sparser, trades their accuracy for the top. Sections with a pole below the grid stay as they are, and so do
// sections below fromShare of fs (nearNyquist / freeAllAbove * fromShare): a wide band's lower half, whose
// sections fill the first four where its upper half has fewer, held the fit there (36 dB/oct Band Pass, Q 0.1, 806 Hz,
// 44.1 kHz: refitted with a section of its lower half free, 1.9 dB above its analog curve from DC to 4 kHz and 4.2
// dB below at 16.6 kHz; with its upper half alone, 0.03 and 0.16), while e^{pT} places them exactly. With lastOfTies,
// sections of one natural frequency (a Band Pass's sections at its centre) count as equal however it rounds, and the
// last of them is taken first, so that the same sections stay free from one setting to the next.
void freeHighest(const AnalogDesign& design, int count, int taken, double nearNyquist,
                 std::array<bool, BiquadCascade::maxSections>& free, double fromShare, bool lastOfTies) noexcept
{
    const double lowest = nearNyquist / freeAllAbove * fromShare;
    const double tie = lastOfTies ? 1.0 - 1e-9 : 1.0;
    for (int t = 0; t < taken; ++t)
    {
        int best = -1;
        for (int k = 0; k < count; ++k)
        {
            if (free[idx(k)] || poleBelowGrid(design.sections[idx(k)]))
                continue;
            const double natural = naturalFrequency(design.sections[idx(k)]);
            const double bestNatural = best < 0 ? 0.0 : naturalFrequency(design.sections[idx(best)]);
            if (best < 0 || natural > bestNatural || (lastOfTies && natural >= tie * bestNatural))
                best = k;
        }
        if (best < 0 || (t >= 4 && naturalFrequency(design.sections[idx(best)]) < nearNyquist) ||
            (naturalFrequency(design.sections[idx(best)]) < lowest &&
             fixedNumerator(design.sections[idx(best)], nearNyquist / (freeAllAbove * 2.0 * pi)).dcZero))
            return;
        free[idx(best)] = true;
    }
}

// How far the whole-design refit moves a second section (freeHighest): 0 where it moves one or none, 1 where the second
// lies a half above the lowest it frees, and a smooth step between, so that a section crossing that limit as the band
// is dragged does not switch the refit on at once.
double secondFreeShare(const AnalogDesign& design, double fs, double fromShare, double width) noexcept
{
    std::array<bool, BiquadCascade::maxSections> free{};
    const int count = std::clamp(design.sectionCount, 0, BiquadCascade::maxSections);
    freeHighest(design, count, std::min(6, count), freeAllAbove * 2.0 * pi * fs, free, fromShare);
    std::array<double, 2> highest{};
    for (int k = 0; k < count; ++k)
    {
        const double natural = free[idx(k)] ? naturalFrequency(design.sections[idx(k)]) : 0.0;
        if (natural > highest[0])
            highest = {natural, highest[0]};
        else if (natural > highest[1])
            highest[1] = natural;
    }
    const double lowest = 2.0 * pi * fs * fromShare;
    return smoothRamp(highest[1], lowest, width * lowest);
}

// The same cascade with the real poles of its free sections paired anew, each with the one nearest it, in the
// sections that held real poles: the fit moves each section's denominator on its own, so two real poles that lie
// in different sections can never become the complex pair the best cascade may have there (a steep shelf's just
// below Nyquist). The magnitude stays the same. The pairs go to those sections in the order of the poles they held, so
// that a section keeps its place in the cascade wherever the pairing leaves its poles together: given in the order of
// the sorted poles, the pairs swapped a High Cut's sections for nothing (a 9 dB/oct one at 241.3 Hz, 44.1 kHz, its
// sections at 426 Hz and 6.8 kHz, each then 38 dB off its level at DC), and a blend or ramp of their coefficients with
// the design's would mix the wrong sections. False when nothing changes.
bool pairedRealPoles(BiquadCascade& cascade, const std::array<bool, BiquadCascade::maxSections>& free,
                     int count) noexcept
{
    std::array<double, 2 * BiquadCascade::maxSections> poles{};
    std::array<int, BiquadCascade::maxSections> owners{};
    int sections = 0;
    for (int k = 0; k < count; ++k)
    {
        const Biquad& b = cascade.coefficients[idx(k)];
        const double discriminant = b.a1 * b.a1 - 4.0 * b.a2;
        if (!free[idx(k)] || !(discriminant >= 0.0))
            continue;
        const double q = -0.5 * (b.a1 + std::copysign(std::sqrt(discriminant), b.a1));
        poles[idx(2 * sections)] = q;
        poles[idx(2 * sections + 1)] = q != 0.0 ? b.a2 / q : 0.0;
        owners[idx(sections++)] = k;
    }
    if (sections < 2)
        return false;
    std::sort(poles.begin(), poles.begin() + 2 * sections);
    // The sum of a section's poles, -a1, orders the sections as the sorted poles order the pairs.
    std::sort(owners.begin(), owners.begin() + sections,
              [&cascade](int a, int b) { return -cascade.coefficients[idx(a)].a1 < -cascade.coefficients[idx(b)].a1; });
    bool changed = false;
    for (int j = 0; j < sections; ++j)
    {
        Biquad& b = cascade.coefficients[idx(owners[idx(j)])];
        const double a1 = -(poles[idx(2 * j)] + poles[idx(2 * j + 1)]);
        const double a2 = poles[idx(2 * j)] * poles[idx(2 * j + 1)];
        changed = changed || std::abs(a1 - b.a1) > 1e-9 || std::abs(a2 - b.a2) > 1e-9;
        b.a1 = a1;
        b.a2 = a2;
    }
    return changed;
}

// The cascade with every section but the one of the most resonant analog poles flat, and that section marked in
// free: as it is, with the others' level at DC moved into it, or, fromAnalog, as the closed form over its matched
// poles, with the design's gain. False where a section holds zeros (a flat start cannot keep them), lies below
// nearNyquist (rad/s; its shape in the band would be lost), or there is no pole pair.
bool resonantAlone(const AnalogDesign& design, const CascadeFitPoints& points, int count, double nearNyquist, double fs,
                   bool fromAnalog, BiquadCascade& cascade, std::array<bool, BiquadCascade::maxSections>& free) noexcept
{
    int resonant = -1;
    double highestQ = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const AnalogSection& s = design.sections[idx(k)];
        if (points.heldZeros[idx(k)].count > 0 || naturalFrequency(s) < nearNyquist)
            return false;
        const double damping = -2.0 * s.poles[0].real();
        if (s.poleCount != 2 || !(damping > 0.0))
            continue;
        const double q = naturalFrequency(s) / damping;
        if (q > highestQ)
        {
            highestQ = q;
            resonant = k;
        }
    }
    if (resonant < 0 || count < 2)
        return false;
    double level = 1.0;
    for (int k = 0; k < count; ++k)
    {
        if (k == resonant)
            continue;
        Biquad& b = cascade.coefficients[idx(k)];
        level *= (b.b0 + b.b1 + b.b2) / (1.0 + b.a1 + b.a2);
        b = {1.0, 0.0, 0.0, 0.0, 0.0};
    }
    Biquad& b = cascade.coefficients[idx(resonant)];
    if (fromAnalog)
    {
        b = clampedOrIdentity(matchedClosedForm(design.sections[idx(resonant)], fs));
        level = design.gain;
        // The fit moves only poles inside its limit.
        for (int shrink = 0; shrink < 64 && !insideFitLimit(b, points.circleAtDc); ++shrink)
        {
            b.a1 *= freePoleShrink;
            b.a2 *= freePoleShrink * freePoleShrink;
        }
    }
    if (std::isfinite(level) && level > 0.0)
    {
        b.b0 *= level;
        b.b1 *= level;
        b.b2 *= level;
    }
    free[idx(resonant)] = true;
    return true;
}

} // namespace zolt::digitising
