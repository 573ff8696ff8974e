// A section's poles mapped to z (at e^{pT}, or bilinearly where e^{pT} cannot reach them) and the bilinear form of
// a whole section; the matched stage and the bilinear candidates both start from these.
#include "engine/design/digitise/Stages.h"

namespace zolt
{

using namespace digitising;

void MatchGrid::clear() noexcept
{
    theta.fill(0.0);
    z1.fill({});
    z2.fill({});
    target.fill(0.0);
    weight.fill(0.0);
}

AnalogSection::PoleCoefficients AnalogSection::matchedPoles(double fs) const noexcept
{
    const Complex p0 = poles[0];
    const double edge = bandTopShare * 2.0 * pi * fs;
    if (poleCount != 2 || !(std::abs(p0.imag()) > 1e-12 * std::abs(p0)) || std::abs(p0) < edge)
        return exactPoles(fs);
    // Poles near or above Nyquist cannot be reached by e^{pT}; those map bilinearly instead. Below Nyquist the map is
    // prewarped at 0.45 fs, so that they stay between 0.45 fs and Nyquist rather than fall up to an octave lower; above
    // it, where that would crowd them against Nyquist, it is not.
    const double t = 1.0 / fs;
    const double k = std::abs(p0) < pi * fs ? edge / std::tan(0.5 * edge * t) : 2.0 * fs;
    const Complex z = divideComplex(k + p0, k - p0);
    return {-2.0 * z.real(), std::norm(z)};
}

AnalogSection::PoleCoefficients AnalogSection::exactPoles(double fs) const noexcept
{
    const double t = 1.0 / fs;
    if (poleCount == 1)
        return {-std::exp(poles[0].real() * t), 0.0};
    if (poleCount != 2)
        return {};
    const Complex p0 = poles[0];
    if (std::abs(p0.imag()) > 1e-12 * std::abs(p0))
    {
        const Complex z = std::exp(p0 * t);
        return {-2.0 * z.real(), std::norm(z)};
    }
    const double e0 = std::exp(p0.real() * t);
    const double e1 = std::exp(poles[1].real() * t);
    return {-(e0 + e1), e0 * e1};
}

Biquad bilinearSection(const AnalogSection& section, double prewarp, double fs) noexcept
{
    const double k = prewarp > 0.0 ? prewarp / std::tan(prewarp / (2.0 * fs)) : 2.0 * fs;
    auto coefficients = [](const std::array<Complex, 2>& roots, int count)
    {
        Poly p{1.0, 0.0, 0.0}; // c0, c1, c2 of c2 s^2 + c1 s + c0
        if (count == 2)
            p = {roots[0].real() * roots[1].real() - roots[0].imag() * roots[1].imag(),
                 -(roots[0].real() + roots[1].real()), 1.0};
        else if (count == 1)
            p = {-roots[0].real(), 1.0, 0.0};
        return p;
    };
    const Poly c = coefficients(section.zeros, section.zeroCount);
    const Poly d = coefficients(section.poles, section.poleCount);
    const double g = section.gain;

    if (section.poleCount == 1 && section.zeroCount <= 1)
    {
        // The first-order form: no cancelled pole and zero at z = -1.
        const double v = k + d.c0;
        return {g * (c.c1 * k + c.c0) / v, g * (c.c0 - c.c1 * k) / v, 0.0, (d.c0 - k) / v, 0.0};
    }
    const double k2 = k * k;
    const double v = d.c2 * k2 + d.c1 * k + d.c0;
    return {g * (c.c2 * k2 + c.c1 * k + c.c0) / v, 2.0 * g * (c.c0 - c.c2 * k2) / v,
            g * (c.c2 * k2 - c.c1 * k + c.c0) / v, 2.0 * (d.c0 - d.c2 * k2) / v, (d.c2 * k2 - d.c1 * k + d.c0) / v};
}

} // namespace zolt
