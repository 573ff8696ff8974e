// The sign of a digitised section: the fits of a section's level leave it free, and the analog section sets it.
#include "engine/design/digitise/Stages.h"

namespace zolt::digitising
{

namespace
{

// The sign of the analog section's response where it first departs from nil above DC: gain * s^k * (the zeros off
// DC) / (the poles), k its zeros at DC; a pair's factor is positive, a real zero z's or pole p's has the sign of -z,
// -p.
double analogSignAtDc(const AnalogSection& section, int& zerosAtDc) noexcept
{
    double sign = section.gain < 0.0 ? -1.0 : 1.0;
    zerosAtDc = 0;
    for (int i = 0; i < std::clamp(section.zeroCount, 0, 2); ++i)
    {
        const Complex z = section.zeros[idx(i)];
        if (atDc(z))
            ++zerosAtDc;
        else if (onRealAxis(z) && z.real() > 0.0)
            sign = -sign;
    }
    for (int i = 0; i < std::clamp(section.poleCount, 0, 2); ++i)
    {
        const Complex p = section.poles[idx(i)];
        if (onRealAxis(p) && p.real() > 0.0)
            sign = -sign;
    }
    return sign;
}

} // namespace

Biquad signedAsAnalog(const AnalogSection& section, Biquad b) noexcept
{
    if (section.zeroCount > section.poleCount)
        return b;
    int zerosAtDc = 0;
    const double atDc = analogSignAtDc(section, zerosAtDc);
    // The digital numerator about DC in powers of 1 - z^-1, which stands for s / fs there: its first term past the
    // zeros at DC has the analog one's sign; far above, its value at Nyquist has the sign of the analog gain. A stable
    // denominator is positive at both ends.
    const double aboutDc[3] = {b.b0 + b.b1 + b.b2, -(b.b1 + 2.0 * b.b2), b.b2};
    const double atNyquist = b.b0 - b.b1 + b.b2;
    const double size = std::abs(b.b0) + std::abs(b.b1) + std::abs(b.b2);
    // Read at the end where the section passes: DC, unless its level is nil there or lower than far above (a Low
    // Cut's sections, a shelf's cutting section, whose fit may put a zero at DC in place of the level there). An end
    // whose digital value is nil tells nothing; the other one is read.
    const bool farAbovePasses = section.zeroCount == section.poleCount;
    bool fromDc = true;
    if (farAbovePasses)
    {
        // |H(0)| / |H(far above)|: the zeros' distances from the origin over the poles'.
        double zeros = 1.0, poles = 1.0;
        for (int i = 0; i < section.zeroCount; ++i)
        {
            zeros *= std::norm(section.zeros[idx(i)]);
            poles *= std::norm(section.poles[idx(i)]);
        }
        fromDc = zerosAtDc == 0 && zeros >= poles;
    }
    const double dcTerm = aboutDc[std::clamp(zerosAtDc, 0, 2)];
    if (fromDc && !(std::abs(dcTerm) > sectionSignNil * size))
        fromDc = false;
    const double digital = fromDc ? dcTerm : atNyquist;
    if (!fromDc && !(farAbovePasses && std::abs(atNyquist) > sectionSignNil * size))
        return b;
    const double analog = fromDc ? atDc : section.gain;
    if (digital * analog < 0.0)
    {
        b.b0 = -b.b0;
        b.b1 = -b.b1;
        b.b2 = -b.b2;
    }
    return b;
}

void signAsAnalog(const AnalogDesign& design, BiquadCascade& cascade) noexcept
{
    const int count = std::min(std::clamp(cascade.sectionCount, 0, BiquadCascade::maxSections), design.sectionCount);
    for (int k = 0; k < count; ++k)
    {
        // The design's gain stands in the first section.
        const double gainSign = k == 0 && design.gain < 0.0 ? -1.0 : 1.0;
        Biquad& b = cascade.coefficients[idx(k)];
        const Biquad own{gainSign * b.b0, gainSign * b.b1, gainSign * b.b2, b.a1, b.a2};
        const Biquad signedOwn = signedAsAnalog(design.sections[idx(k)], own);
        if (signedOwn.b0 != own.b0 || signedOwn.b1 != own.b1 || signedOwn.b2 != own.b2)
        {
            b.b0 = -b.b0;
            b.b1 = -b.b1;
            b.b2 = -b.b2;
        }
    }
}

} // namespace zolt::digitising
