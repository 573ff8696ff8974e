#include "engine/design/QuietRamp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace zolt
{

namespace
{

// The kink at a corner stands out most on a low tone, which bends little by itself (its second difference is
// (2 sin(theta / 2))^2 times its level); 200 Hz stands for the low notes whose bend a click must stay within.
constexpr double toneHz = 200.0;
// Of the tone's own bend: what a ramp may add at its corners.
constexpr double allowedBend = 0.25;
// A band that takes the tone below this (its stop band) is judged against the input's level times this.
constexpr double levelFloor = 0.01;
// The end corner's kink and ring show within a few samples after the ramp; the start corner's within the ramp.
constexpr int tailSamples = 32;
constexpr int maxRefinements = 6;

// How much more than the tone bends by itself the largest second difference of the output bends, over a ramp of
// length samples and a tail after it, for a unit tone at theta that played through from's design before: the tone
// as a complex exponential, so that the measure holds for every phase of a real one.
double excessBend(const BiquadCascade& from, const BiquadCascade& to, int length, double theta) noexcept
{
    using Complex = std::complex<double>;
    const int count = from.sectionCount;
    const Complex z = std::polar(1.0, theta);
    const Complex z1 = std::conj(z);
    const Complex z2 = z1 * z1;
    // The settled transposed direct form states for the tone: s1 = (H - b0) u, s2 = ((H - b0) z - b1 + a1 H) u at
    // a section's input u.
    std::array<Complex, BiquadCascade::maxSections> s1{}, s2{};
    std::array<Biquad, BiquadCascade::maxSections> current{}, step{};
    Complex in{1.0, 0.0};
    Complex toGain{1.0, 0.0};
    const double inverse = 1.0 / static_cast<double>(length);
    for (int i = 0; i < count; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        const Biquad& a = from.coefficients[k];
        const Biquad& b = to.coefficients[k];
        const Complex h = a.response(z1, z2);
        s1[k] = (h - a.b0) * in;
        s2[k] = ((h - a.b0) * z - a.b1 + a.a1 * h) * in;
        in *= h;
        toGain *= b.response(z1, z2);
        current[k] = a;
        step[k] = {(b.b0 - a.b0) * inverse, (b.b1 - a.b1) * inverse, (b.b2 - a.b2) * inverse, (b.a1 - a.a1) * inverse,
                   (b.a2 - a.a2) * inverse};
    }
    const double level = std::max({std::abs(in), std::abs(toGain), levelFloor});
    Complex beforeLast = in * z2;
    Complex last = in * z1;
    Complex x{1.0, 0.0};
    double largest = 0.0;
    for (int n = 0; n < length + tailSamples; ++n)
    {
        // As a ramped cascade runs: the coefficients step before each sample and land on the target with the last.
        Complex v = x;
        for (int i = 0; i < count; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            Biquad& c = current[k];
            if (n < length - 1)
            {
                c.b0 += step[k].b0;
                c.b1 += step[k].b1;
                c.b2 += step[k].b2;
                c.a1 += step[k].a1;
                c.a2 += step[k].a2;
            }
            else if (n == length - 1)
            {
                c = to.coefficients[k];
            }
            const Complex y = c.b0 * v + s1[k];
            s1[k] = c.b1 * v - c.a1 * y + s2[k];
            s2[k] = c.b2 * v - c.a2 * y;
            v = y;
        }
        largest = std::max(largest, std::abs(v - 2.0 * last + beforeLast));
        beforeLast = last;
        last = v;
        x *= z;
    }
    const double toneBend = std::pow(2.0 * std::sin(0.5 * theta), 2.0) * level;
    return largest / toneBend - 1.0;
}

} // namespace

int shortestQuietRamp(const BiquadCascade& from, const BiquadCascade& to, double sampleRate, int longest) noexcept
{
    if (from.sectionCount != to.sectionCount || longest <= 0 || !(sampleRate > 2.0 * toneHz))
        return 0;
    const double theta = 2.0 * 3.141592653589793 * toneHz / sampleRate;
    double excess = excessBend(from, to, longest, theta);
    if (!(excess <= allowedBend))
        return 0;
    // The kink goes with the pace, so that a ramp k times shorter bends about k times more: a guess from the longest,
    // checked, then halved in ratio between the shortest too loud and the longest quiet one found.
    int quiet = longest;
    int loud = 0;
    const double guess = std::ceil(static_cast<double>(longest) * std::max(excess, 0.0) / allowedBend);
    int next = static_cast<int>(std::clamp(guess, 1.0, static_cast<double>(longest)));
    for (int round = 0; round < maxRefinements && next > loud && next < quiet; ++round)
    {
        if (excessBend(from, to, next, theta) <= allowedBend)
            quiet = next;
        else
            loud = next;
        next = loud == 0
                   ? std::max(quiet / 2, 1)
                   : static_cast<int>(std::lround(std::sqrt(static_cast<double>(loud) * static_cast<double>(quiet))));
    }
    return quiet;
}

} // namespace zolt
