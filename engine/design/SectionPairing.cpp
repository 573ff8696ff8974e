/*
 * Pairs the sections of two cascades of equal length for a coefficient ramp, then judges whether
 * that ramp stays between the two end responses. The poles of every section are found once, and a
 * greedy pass pairs sections by pole distance. Each partner's numerator is rescaled so that its
 * norm is the matching norm in from times one common factor, and next is overwritten only once
 * every norm has proved positive and finite. The ramp is then sampled at three inner points over a
 * fixed set of frequencies, and the first point out of tolerance decides the result.
 */
#include "engine/design/SectionPairing.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace zolt
{

namespace
{

// The roots of z^2 + a1 z + a2, the upper one of a complex pair first, real ones in ascending order.
struct Poles
{
    std::complex<double> first;
    std::complex<double> second;
};

Poles polesOf(const Biquad& s) noexcept
{
    // Half the negated a1 is the real part of a complex pair, and the sign of the discriminant
    // picks the case: a1 = -1 and a2 = 0.5 give 0.5 ± 0.5i.
    const double half = -0.5 * s.a1;
    const double discriminant = half * half - s.a2;
    if (discriminant < 0.0)
    {
        const double im = std::sqrt(-discriminant);
        return {{half, im}, {half, -im}};
    }
    const double root = std::sqrt(discriminant);
    return {{half - root, 0.0}, {half + root, 0.0}};
}

double poleDistance(const Poles& a, const Poles& b) noexcept
{
    // Poles are compared in the fixed order polesOf returns, so the upper pole of one complex pair
    // meets the upper pole of the other.
    return std::abs(a.first - b.first) + std::abs(a.second - b.second);
}

double numeratorSize(const Biquad& s) noexcept
{
    return std::sqrt(s.b0 * s.b0 + s.b1 * s.b1 + s.b2 * s.b2);
}

double levelDb(std::complex<double> h) noexcept
{
    // The floor of 1e-6 puts a null at -120 dB instead of taking the log of zero.
    return 20.0 * std::log10(std::max(std::abs(h), 1e-6));
}

// Below this the band is far down its stop band, where what a ramp does is not heard.
constexpr double audibleFloorDb = -40.0;
constexpr double overTolerance = 0.2;  // dB above the higher of the two
constexpr double underTolerance = 1.0; // dB below the lower of the two
constexpr double highestShare = 0.45;  // of the sample rate

// Denser where the steep designs near Nyquist resonate: 1/8 octave up to 0.1 fs, then 1/128 octave.
template <typename Visit> void forEachCheckedTheta(Visit&& visit) noexcept
{
    constexpr double twoPi = 6.283185307179586;
    // The first sweep stops just under 0.1 fs, and the second starts exactly at 0.1 fs.
    for (double share = 0.0005; share < 0.1; share *= 1.0905077326652577) // 2^(1/8)
        visit(twoPi * share);
    for (double share = 0.1; share <= highestShare; share *= 1.0054299011128027) // 2^(1/128)
        visit(twoPi * share);
}

std::complex<double> responseBetween(const BiquadCascade& a, const BiquadCascade& b, double t, std::complex<double> z1,
                                     std::complex<double> z2) noexcept
{
    std::complex<double> h{1.0, 0.0};
    for (int i = 0; i < a.sectionCount; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        // The cascade a ramp passes through at t, with each section interpolated with the section
        // of the same index.
        h *= interpolated(a.coefficients[k], b.coefficients[k], t).response(z1, z2);
    }
    return h;
}

} // namespace

bool pairForRamp(const BiquadCascade& from, BiquadCascade& next) noexcept
{
    const int n = from.sectionCount;
    // An empty cascade, or two cascades of unequal length, cannot be ramped section by section.
    if (n == 0 || n != next.sectionCount)
        return false;
    std::array<Poles, BiquadCascade::maxSections> fromPoles{};
    std::array<Poles, BiquadCascade::maxSections> nextPoles{};
    for (int i = 0; i < n; ++i)
    {
        fromPoles[static_cast<std::size_t>(i)] = polesOf(from.coefficients[static_cast<std::size_t>(i)]);
        nextPoles[static_cast<std::size_t>(i)] = polesOf(next.coefficients[static_cast<std::size_t>(i)]);
    }
    // Greedy: the closest pair left, again and again (a dozen sections at most).
    std::array<int, BiquadCascade::maxSections> partner{};
    std::array<bool, BiquadCascade::maxSections> fromTaken{};
    std::array<bool, BiquadCascade::maxSections> nextTaken{};
    for (int round = 0; round < n; ++round)
    {
        double best = std::numeric_limits<double>::infinity();
        int bestFrom = 0, bestNext = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                if (fromTaken[static_cast<std::size_t>(i)] || nextTaken[static_cast<std::size_t>(j)])
                    continue;
                const double d =
                    poleDistance(fromPoles[static_cast<std::size_t>(i)], nextPoles[static_cast<std::size_t>(j)]);
                // The strict less-than keeps the first pair found among ties: the lowest index in
                // from, then the lowest index in next.
                if (d < best)
                {
                    best = d;
                    bestFrom = i;
                    bestNext = j;
                }
            }
        fromTaken[static_cast<std::size_t>(bestFrom)] = true;
        nextTaken[static_cast<std::size_t>(bestNext)] = true;
        partner[static_cast<std::size_t>(bestFrom)] = bestNext;
    }
    BiquadCascade paired = next;
    double logRatioSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        paired.coefficients[k] = next.coefficients[static_cast<std::size_t>(partner[k])];
        const double a = numeratorSize(from.coefficients[k]);
        const double b = numeratorSize(paired.coefficients[k]);
        // With a zero or non-finite norm there is no ratio to share out, and returning here leaves
        // next untouched.
        if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(a) || !std::isfinite(b))
            return false;
        logRatioSum += std::log(b / a);
    }
    // Each section's numerator becomes its partner's times the same factor, which keeps the overall product.
    const double common = std::exp(logRatioSum / n);
    for (int i = 0; i < n; ++i)
    {
        auto& s = paired.coefficients[static_cast<std::size_t>(i)];
        // The scales multiply to one. For example, norms of 1 and 4 in from against partner norms
        // of 2 and 2 give ratios 2 and 0.5, a common factor of 1, and scales of 0.5 and 2, so the
        // new norms are 1 and 4 and their product stays 4.
        const double scale = common * numeratorSize(from.coefficients[static_cast<std::size_t>(i)]) / numeratorSize(s);
        s.b0 *= scale;
        s.b1 *= scale;
        s.b2 *= scale;
    }
    next = paired;

    bool close = true;
    forEachCheckedTheta(
        [&](double theta)
        {
            // Once a point fails, every later visit returns at once, because the lambda cannot end
            // the sweep.
            if (!close)
                return;
            const std::complex<double> z1 = std::polar(1.0, -theta);
            const std::complex<double> z2 = z1 * z1;
            const double a = levelDb(responseBetween(from, next, 0.0, z1, z2));
            const double b = levelDb(responseBetween(from, next, 1.0, z1, z2));
            const double high = std::max(a, b);
            const double low = std::min(a, b);
            if (high < audibleFloorDb)
                return;
            for (const double t : {0.25, 0.5, 0.75})
            {
                const double level = levelDb(responseBetween(from, next, t, z1, z2));
                // An inner design may rise at most 0.2 dB above the louder end and fall at most 1
                // dB below the quieter one.
                if (level > high + overTolerance || level < low - underTolerance)
                {
                    close = false;
                    return;
                }
            }
        });
    return close;
}

} // namespace zolt
