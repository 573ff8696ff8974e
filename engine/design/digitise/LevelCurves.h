// The analog and digital power of a design, for the holds of its flat level (LevelAbove.cpp, LevelBelow.cpp).
#pragma once

#include "engine/design/digitise/Stages.h"

namespace zolt::digitising
{

// The design's analog and digital power, each section's in the closed forms of its squared magnitude.
struct LevelCurves
{
    std::array<SectionPowers, AnalogDesign::maxSections> analog{};
    std::array<CirclePower, BiquadCascade::maxSections> numerators{};
    std::array<CirclePower, BiquadCascade::maxSections> denominators{};
    double gain2 = 1.0;
    int count = 0;

    LevelCurves(const AnalogDesign& design, const BiquadCascade& cascade) noexcept
        : gain2(design.gain * design.gain), count(std::min(design.sectionCount, cascade.sectionCount))
    {
        for (int i = 0; i < count; ++i)
        {
            const Biquad& b = cascade.coefficients[idx(i)];
            analog[idx(i)] = sectionPowers(design.sections[idx(i)]);
            numerators[idx(i)] = circlePower(b.b0, b.b1, b.b2);
            denominators[idx(i)] = circlePower(1.0, b.a1, b.a2);
        }
    }

    double analogAt(double omega) const noexcept
    {
        const double x = omega * omega;
        double p = gain2;
        for (int i = 0; i < count; ++i)
            p *= analog[idx(i)].at(x);
        return p;
    }

    // The log of the ratio of digital to analog power at omega.
    double errorAt(double omega, double c, double s2) const noexcept
    {
        double p = 1.0;
        for (int i = 0; i < count; ++i)
            p *= numerators[idx(i)].at(c, s2) / denominators[idx(i)].at(c, s2);
        return std::log(p / analogAt(omega));
    }
};

// The upper skirt of a band, as an angular frequency: stepped down from start by levelAboveSkirtStep octaves to the
// first frequency where the level departs, then found between the last two steps; 0 where it never departs above
// levelAboveLowestHz.
template <typename Departs> double upperSkirt(double start, const Departs& departs) noexcept
{
    const double step = std::exp2(-levelAboveSkirtStep);
    double above = start;
    double below = start * step;
    while (!departs(below))
    {
        above = below;
        below *= step;
        if (below < levelAboveLowestHz * 2.0 * pi)
            return 0.0;
    }
    for (int i = 0; i < levelAboveSkirtBisections; ++i)
    {
        const double mid = std::sqrt(above * below);
        (departs(mid) ? below : above) = mid;
    }
    return above;
}

} // namespace zolt::digitising
