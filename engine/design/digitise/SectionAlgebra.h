// The algebra of one section shared by every stage: coefficient polynomials, the zeros a digital section keeps
// exactly, and the analog and digital squared magnitudes in the forms the checks and fits read.
#pragma once

#include "engine/design/AnalogDesign.h"
#include "engine/design/BiquadCascade.h"
#include "engine/design/digitise/Thresholds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace zolt::digitising
{

constexpr double pi = std::numbers::pi;
constexpr double hugeCost = 1e300;
constexpr double stabilityLimit = 0.999999999;

inline std::size_t idx(int i) noexcept
{
    return static_cast<std::size_t>(i);
}

// Numerator or denominator coefficients of up to second order in z^-1.
struct Poly
{
    double c0 = 1.0;
    double c1 = 0.0;
    double c2 = 0.0;

    Complex at(Complex z1, Complex z2) const noexcept { return c0 + c1 * z1 + c2 * z2; }
};

// Whether every section's zeros lie at DC, as many as its poles (a Low Cut's): the cascade's numerator is then a gain
// alone, and only the poles shape it.
inline bool everyZeroAtDc(const AnalogDesign& design) noexcept
{
    for (int k = 0; k < design.sectionCount; ++k)
    {
        const AnalogSection& s = design.sections[idx(k)];
        if (s.poleCount < 1 || s.poleCount > 2 || s.zeroCount != s.poleCount)
            return false;
        for (int i = 0; i < s.zeroCount; ++i)
            if (std::abs(s.zeros[idx(i)]) != 0.0)
                return false;
    }
    return true;
}

// Whether some section has a zero at DC (a Low Cut's, or the lower skirt of a Band Pass).
inline bool someZeroAtDc(const AnalogDesign& design) noexcept
{
    for (int k = 0; k < std::clamp(design.sectionCount, 0, AnalogDesign::maxSections); ++k)
        for (int i = 0; i < std::clamp(design.sections[idx(k)].zeroCount, 0, 2); ++i)
            if (std::abs(design.sections[idx(k)].zeros[idx(i)]) == 0.0)
                return true;
    return false;
}

// Whether a design has a band-pass section: two poles over one zero, at DC.
inline bool bandPassSections(const AnalogDesign& design) noexcept
{
    for (int k = 0; k < std::clamp(design.sectionCount, 0, AnalogDesign::maxSections); ++k)
    {
        const AnalogSection& s = design.sections[idx(k)];
        if (s.poleCount == 2 && s.zeroCount == 1 && std::abs(s.zeros[0]) == 0.0)
            return true;
    }
    return false;
}

// Roots nearer DC than this (rad/s) stand at DC, where fixedNumerator holds them.
constexpr double rootAtDcMagnitude = 1e-12;

// Whether a root stands at DC (squared, without a square root).
inline bool atDc(Complex root) noexcept
{
    return std::norm(root) <= rootAtDcMagnitude * rootAtDcMagnitude;
}

// Whether a root lies on the real axis, to rounding (squared, without a square root).
inline bool onRealAxis(Complex root) noexcept
{
    constexpr double relative = 1e-12;
    return root.imag() * root.imag() <= relative * relative * std::norm(root);
}

// The step between a design's level at DC and far above (dB): 0 where a section has fewer zeros than poles (cuts,
// Band Passes), infinite where a zero stands at DC, and 0 too where the two levels are alike (Bells, Notches,
// All Passes, whose zeros stand as far from the origin as their poles).
inline double shelfStepDb(const AnalogDesign& design) noexcept
{
    double step = 0.0; // the natural logarithm of the amplitude ratio
    for (int k = 0; k < std::clamp(design.sectionCount, 0, AnalogDesign::maxSections); ++k)
    {
        const AnalogSection& section = design.sections[idx(k)];
        if (section.zeroCount != section.poleCount)
            return 0.0;
        for (int i = 0; i < std::clamp(section.zeroCount, 0, 2); ++i)
            step += std::log(std::abs(section.zeros[idx(i)])) - std::log(std::abs(section.poles[idx(i)]));
    }
    return std::abs(step) * 20.0 / std::numbers::ln10;
}

// Whether a design shelves by more than stepDb.
inline bool shelvingDesign(const AnalogDesign& design, double stepDb) noexcept
{
    const double step = shelfStepDb(design);
    return std::isfinite(step) && step > stepDb;
}

// Whether a zero lies on the imaginary axis, to rounding.
inline bool onImaginaryAxis(Complex zero) noexcept
{
    return !(std::abs(zero.real()) > 1e-9 * std::abs(zero));
}

// Whether every section holds a Notch's zeros: a pair on the imaginary axis off DC, over as many poles.
inline bool everySectionNotches(const AnalogDesign& design) noexcept
{
    for (int k = 0; k < design.sectionCount; ++k)
    {
        const AnalogSection& s = design.sections[idx(k)];
        if (s.poleCount != 2 || s.zeroCount != 2)
            return false;
        for (int i = 0; i < 2; ++i)
            if (!(std::abs(s.zeros[idx(i)]) > 0.0) || !onImaginaryAxis(s.zeros[idx(i)]))
                return false;
    }
    return design.sectionCount > 0;
}

// Whether the design is a Notch's: every section a pair of zeros off DC over two poles, and one pair at least on the
// imaginary axis (a fractional slope's other sections have theirs off it, a shallower notch each).
inline bool notchDesign(const AnalogDesign& design) noexcept
{
    bool onAxis = false;
    for (int k = 0; k < design.sectionCount; ++k)
    {
        const AnalogSection& s = design.sections[idx(k)];
        if (s.poleCount != 2 || s.zeroCount != 2 || !(std::abs(s.zeros[0]) > 0.0) || s.zeros[0].imag() == 0.0)
            return false;
        onAxis = onAxis || onImaginaryAxis(s.zeros[0]);
    }
    return onAxis;
}

// Whether the design is a Bell's: every section a pair of zeros in the left half-plane off the axis over two poles (not
// a Notch's, whose zeros lie on the axis, nor an All Pass's), and its level far above that at DC.
inline bool bellDesign(const AnalogDesign& design) noexcept
{
    for (int k = 0; k < std::clamp(design.sectionCount, 0, AnalogDesign::maxSections); ++k)
    {
        const AnalogSection& s = design.sections[idx(k)];
        if (s.poleCount != 2 || s.zeroCount != 2)
            return false;
        for (int i = 0; i < 2; ++i)
            if (!(s.zeros[idx(i)].real() < 0.0) || onImaginaryAxis(s.zeros[idx(i)]))
                return false;
    }
    return design.sectionCount > 0 && !shelvingDesign(design, sectionChoiceShelfStepDb);
}

inline double power(Complex v) noexcept
{
    return std::norm(v);
}

// |H(j omega)|^2 of one analog section, as a product of squared distances, leaving out the zeros in skip.
inline double sectionPower(const AnalogSection& section, double omega, unsigned skip = 0) noexcept
{
    const Complex s{0.0, omega};
    double numerator = section.gain * section.gain;
    for (int i = 0; i < section.zeroCount; ++i)
        if ((skip & (1u << i)) == 0)
            numerator *= power(s - section.zeros[idx(i)]);
    double denominator = 1.0;
    for (int i = 0; i < section.poleCount; ++i)
        denominator *= power(s - section.poles[idx(i)]);
    return numerator / denominator;
}

// x / sin x, 1 at 0.
inline double xOverSin(double x) noexcept
{
    return x == 0.0 ? 1.0 : x / std::sin(x);
}

// Normal equations are symmetric: only the upper triangle is accumulated.
template <std::size_t N> inline void mirrorUpperTriangle(std::array<std::array<double, N>, N>& a, int n) noexcept
{
    for (int j = 1; j < n; ++j)
        for (int k = 0; k < j; ++k)
            a[idx(j)][idx(k)] = a[idx(k)][idx(j)];
}
// The zeros that a matched numerator keeps exactly: DC zeros, one imaginary-axis pair below Nyquist, and zeros
// below the lowest point any fit reads (lowZerosHeldBelow), at e^{zT}.
struct FixedNumerator
{
    Poly f;
    int fixedCount = 0;
    bool dcZero = false;
    bool axisPair = false;
    unsigned fixedZeros = 0; // bit i: zero i of the section is held by f
    double axisOmega = 0.0;
};

// The zero a fit may hold below lowZerosFreeAbove: a left-half-plane zero off DC and off the axis.
inline bool holdableLowZero(Complex z, double holdBelow) noexcept
{
    const double magnitude = std::abs(z);
    return magnitude > 1e-12 && magnitude < holdBelow && z.real() < -1e-9 * magnitude;
}

inline Poly multiply(const Poly& p, double d0, double d1, double d2) noexcept
{
    // Products of degree above two do not occur: at most two zeros are fixed.
    return {p.c0 * d0, p.c1 * d0 + p.c0 * d1, p.c2 * d0 + p.c1 * d1 + p.c0 * d2};
}

// holdBelow: zeros below this (rad/s) are held at e^{zT} (holdableLowZero).
inline FixedNumerator fixedNumerator(const AnalogSection& section, double fs,
                                     double holdBelow = lowZerosHeldBelow) noexcept
{
    FixedNumerator result;
    for (int i = 0; i < section.zeroCount; ++i)
    {
        const Complex z = section.zeros[idx(i)];
        const double magnitude = std::abs(z);
        if ((result.fixedZeros & (1u << i)) != 0)
            continue;
        if (holdableLowZero(z, holdBelow) && std::abs(z.imag()) <= 1e-12 * magnitude)
        {
            result.f = multiply(result.f, 1.0, -std::exp(z.real() / fs), 0.0);
            result.fixedCount += 1;
            result.fixedZeros |= 1u << i;
        }
        else if (holdableLowZero(z, holdBelow) && section.zeroCount == 2 && result.fixedCount == 0)
        {
            // A complex pair, held together.
            const Complex q = std::exp(z / fs);
            result.f = multiply(result.f, 1.0, -2.0 * q.real(), std::norm(q));
            result.fixedCount += 2;
            result.fixedZeros |= 3u;
            break;
        }
        else if (magnitude <= rootAtDcMagnitude)
        {
            result.f = multiply(result.f, 1.0, -1.0, 0.0);
            result.fixedCount += 1;
            result.dcZero = true;
            result.fixedZeros |= 1u << i;
        }
        // Up to and including a Notch clamped at 0.49 fs: left free there, its zeros drifted off the unit circle,
        // the notch came out tens of dB shallow, and the fits that followed traded that for the whole band's level.
        else if (section.zeroCount == 2 && std::abs(z.real()) <= 1e-9 * magnitude && magnitude < 0.99 * pi * fs)
        {
            result.f = multiply(result.f, 1.0, -2.0 * std::cos(magnitude / fs), 1.0);
            result.fixedCount += 2;
            result.axisPair = true;
            result.fixedZeros |= 3u;
            result.axisOmega = magnitude;
            break;
        }
    }
    return result;
}

inline Complex z2Of(Complex z1) noexcept
{
    return z1 * z1;
}

// The power the free numerator must have at omega: the analog power times the matched denominator's power,
// divided by the fixed numerator's. Each fixed zero's analog factor over its digital factor is taken in closed
// form, so that the quotient stays exact at and near the zero itself, where both vanish:
// DC zero: w^2 / |1 - e^{-j theta}|^2 = fs^2 (x / sin x)^2 with x = theta / 2;
// axis pair at w0: (w0^2 - w^2)^2 / (2 cos theta - 2 cos theta0)^2 = fs^4 (u / sin u)^2 (v / sin v)^2 with
// u, v = (theta +- theta0) / 2.
// A zero z held at e^{zT}: |j omega - z|^2 / |1 - e^{zT - j theta}|^2, the latter as |expm1(zT - j theta)|^2, exact
// for a zero near DC.
inline double heldZeroQuotient(Complex z, double omega, double fs) noexcept
{
    const double a = z.real() / fs;
    const double b = z.imag() / fs - omega / fs;
    const double half = std::sin(0.5 * b);
    const Complex digital{std::expm1(a) * std::cos(b) - 2.0 * half * half, std::exp(a) * std::sin(b)};
    const double d = std::norm(digital);
    return d > 0.0 ? std::norm(Complex{0.0, omega} - z) / d : 1.0;
}

inline double powerOverFixed(const AnalogSection& section, const FixedNumerator& fixed, double omega,
                             double fs) noexcept
{
    const double theta = omega / fs;
    double result = sectionPower(section, omega, fixed.fixedZeros);
    for (int i = 0; i < section.zeroCount; ++i)
    {
        if ((fixed.fixedZeros & (1u << i)) == 0)
            continue;
        if (fixed.axisPair)
        {
            const double theta0 = fixed.axisOmega / fs;
            const double a = xOverSin(0.5 * (theta + theta0));
            const double b = xOverSin(0.5 * (theta - theta0));
            result *= fs * fs * fs * fs * a * a * b * b;
            break;
        }
        if (std::abs(section.zeros[idx(i)]) > 1e-12)
        {
            result *= heldZeroQuotient(section.zeros[idx(i)], omega, fs);
            continue;
        }
        const double x = xOverSin(0.5 * theta);
        result *= fs * fs * x * x;
    }
    return result;
}

inline double requiredPower(const AnalogSection& section, const Poly& d, const FixedNumerator& fixed, double omega,
                            double fs) noexcept
{
    const Complex z1 = std::polar(1.0, -omega / fs);
    return powerOverFixed(section, fixed, omega, fs) * power(d.at(z1, z2Of(z1)));
}
inline Biquad withFixed(const Poly& c, const Poly& f, double a1, double a2) noexcept
{
    const Poly b = multiply(c, f.c0, f.c1, f.c2);
    return {b.c0, b.c1, b.c2, a1, a2};
}

// Reflects numerator roots outside the unit circle inside it, keeping the magnitude response.
inline void makeMinimumPhase(Poly& c, int m) noexcept
{
    if (m == 1)
    {
        if (std::abs(c.c1) > std::abs(c.c0))
            std::swap(c.c0, c.c1);
        return;
    }
    if (m != 2 || c.c0 == 0.0)
        return;
    const Complex root = std::sqrt(Complex{c.c1 * c.c1 - 4.0 * c.c0 * c.c2, 0.0});
    Complex r0 = (-c.c1 + root) / (2.0 * c.c0);
    Complex r1 = (-c.c1 - root) / (2.0 * c.c0);
    double gain = c.c0;
    for (Complex* r : {&r0, &r1})
    {
        const double magnitude = std::abs(*r);
        if (magnitude > 1.0)
        {
            *r = 1.0 / std::conj(*r);
            gain *= magnitude;
        }
    }
    c.c0 = gain;
    c.c1 = -gain * (r0 + r1).real();
    c.c2 = gain * (r0 * r1).real();
}

inline Biquad clampedOrIdentity(Biquad b) noexcept
{
    if (!(std::isfinite(b.b0) && std::isfinite(b.b1) && std::isfinite(b.b2) && std::isfinite(b.a1) &&
          std::isfinite(b.a2)))
        return {};
    b.a2 = std::clamp(b.a2, -stabilityLimit, stabilityLimit);
    // Real poles are held within the radius the pole pairs are held to: the larger root of z^2 - |a1| z + a2 is at
    // most stabilityLimit while |a1| <= stabilityLimit + a2 / stabilityLimit (and the pair's centre, |a1| / 2, stays
    // below 1). A margin of 1 + a2 - |a1| itself, (1 - r1)(1 - r2) for real poles, would move a pair of poles a few
    // hertz above DC up by octaves: a wide band's lowest sections put both their poles there.
    const double limit = b.a2 > 0.0 ? std::min(stabilityLimit + b.a2 / stabilityLimit, 2.0 * stabilityLimit)
                                    : stabilityLimit * (1.0 + b.a2);
    b.a1 = std::clamp(b.a1, -limit, limit);
    return b;
}
// Poly a moved toward b by t.
inline Poly toward(const Poly& a, const Poly& b, double t) noexcept
{
    return {a.c0 + t * (b.c0 - a.c0), a.c1 + t * (b.c1 - a.c1), a.c2 + t * (b.c2 - a.c2)};
}
// 0 up to from, 1 from to, and a smooth step between.
// 0 up to from, 1 from to, and a smooth step between.
inline double smoothRamp(double x, double from, double to) noexcept
{
    const double t = std::clamp((x - from) / (to - from), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
// The analog natural frequency of a section, 0 without poles.
inline double naturalFrequency(const AnalogSection& section) noexcept
{
    if (section.poleCount == 2)
        return std::sqrt(std::abs(section.poles[0] * section.poles[1]));
    if (section.poleCount == 1)
        return std::abs(section.poles[0]);
    return 0.0;
}

inline double highestNaturalFrequency(const AnalogDesign& design) noexcept
{
    double highest = 0.0;
    for (int k = 0; k < std::min(design.sectionCount, AnalogDesign::maxSections); ++k)
        highest = std::max(highest, naturalFrequency(design.sections[idx(k)]));
    return highest;
}
// The Q of a section's complex pole pair, 0 without one.
inline double poleQ(const AnalogSection& section) noexcept
{
    if (section.poleCount != 2 || section.poles[0].imag() == 0.0 || section.poles[0].real() >= 0.0)
        return 0.0;
    return std::abs(section.poles[0]) / (-2.0 * section.poles[0].real());
}

// The Q of a section's complex zero pair, as poleQ's; infinite for a pair on the axis (a notch), 0 for real zeros.
inline double zeroQ(const AnalogSection& section) noexcept
{
    if (section.zeroCount != 2 || section.zeros[0].imag() == 0.0)
        return 0.0;
    const double real = std::abs(section.zeros[0].real());
    return real > 0.0 ? std::abs(section.zeros[0]) / (2.0 * real) : std::numeric_limits<double>::infinity();
}

// The highest frequency a section's poles and zeros reach, in rad/s: a wide band's real poles lie far apart, so
// its natural frequency (their geometric mean) can lie far below it.
inline double sectionReach(const AnalogSection& section) noexcept
{
    double reach = 0.0;
    for (int i = 0; i < std::clamp(section.poleCount, 0, 2); ++i)
        reach = std::max(reach, std::abs(section.poles[idx(i)]));
    for (int i = 0; i < std::clamp(section.zeroCount, 0, 2); ++i)
        reach = std::max(reach, std::abs(section.zeros[idx(i)]));
    return reach;
}
// |prod (j omega - r)|^2 over up to two roots of a real polynomial, as (p0 - p2 x)^2 + p1 x with x = omega^2: exact
// near a zero on the axis and cheap on a grid.
struct AxisPower
{
    double p0 = 1.0;
    double p1 = 0.0;
    double p2 = 0.0;

    double at(double x) const noexcept
    {
        const double u = p0 - p2 * x;
        return u * u + p1 * x;
    }
};

inline AxisPower axisPower(const std::array<Complex, 2>& roots, int count) noexcept
{
    if (count >= 2)
    {
        const double a1 = (roots[0] + roots[1]).real();
        return {(roots[0] * roots[1]).real(), a1 * a1, 1.0};
    }
    if (count == 1)
        return {std::abs(roots[0]), 1.0, 0.0};
    return {};
}

// |b0 + b1 z^-1 + b2 z^-2|^2 on the unit circle, as ((b0 + b2) cos + b1)^2 + (b0 - b2)^2 sin^2.
struct CirclePower
{
    double p = 1.0;
    double q = 0.0;
    double r = 0.0;

    double at(double c, double s2) const noexcept
    {
        const double u = p * c + r;
        return u * u + q * s2;
    }
};

inline CirclePower circlePower(double b0, double b1, double b2) noexcept
{
    return {b0 + b2, (b0 - b2) * (b0 - b2), b1};
}

struct SectionPowers
{
    double gain2 = 1.0;
    AxisPower n;
    AxisPower d;

    double at(double x) const noexcept { return gain2 * n.at(x) / d.at(x); }
};

inline SectionPowers sectionPowers(const AnalogSection& section) noexcept
{
    return {section.gain * section.gain, axisPower(section.zeros, section.zeroCount),
            axisPower(section.poles, section.poleCount)};
}

// Real roots of a v^2 + 2 b v + c = 0, the stationary points of a quotient of two quadratics in v.
inline int stationaryRoots(double a, double b, double c, std::array<double, 2>& roots) noexcept
{
    if (a == 0.0)
    {
        if (b == 0.0)
            return 0;
        roots[0] = -c / (2.0 * b);
        return 1;
    }
    const double discriminant = b * b - a * c;
    if (!(discriminant >= 0.0))
        return 0;
    const double q = -(b + std::copysign(std::sqrt(discriminant), b));
    if (q == 0.0)
    {
        roots[0] = 0.0;
        return 1;
    }
    roots[0] = q / a;
    roots[1] = c / q;
    return 2;
}

// The stationary points of (n2 v^2 + n1 v + n0) / (d2 v^2 + d1 v + d0): where the derivative's numerator,
// (n2 d1 - n1 d2) v^2 + 2 (n2 d0 - n0 d2) v + (n1 d0 - n0 d1), vanishes.
inline int quotientExtremes(const std::array<double, 3>& n, const std::array<double, 3>& d,
                            std::array<double, 2>& roots) noexcept
{
    return stationaryRoots(n[2] * d[1] - n[1] * d[2], n[2] * d[0] - n[0] * d[2], n[1] * d[0] - n[0] * d[1], roots);
}

inline std::array<double, 3> expanded(const AxisPower& a) noexcept
{
    return {a.p0 * a.p0, a.p1 - 2.0 * a.p0 * a.p2, a.p2 * a.p2};
}

inline std::array<double, 3> expanded(const CirclePower& a) noexcept
{
    return {a.r * a.r + a.q, 2.0 * a.p * a.r, a.p * a.p - a.q};
}

// Where a section must be checked besides the grid: its analog natural frequency and the extremes of its
// analog magnitude, below Nyquist.
inline int analogKeyFrequencies(const AnalogSection& section, const SectionPowers& powers, double fs,
                                std::array<double, 3>& omegas) noexcept
{
    int count = 0;
    const double nyquist = pi * fs;
    double t = 0.0;
    if (section.poleCount == 2)
        t = std::sqrt(std::abs(section.poles[0] * section.poles[1]));
    else if (section.poleCount == 1)
        t = std::abs(section.poles[0]);
    if (t > 0.0 && t < nyquist)
        omegas[idx(count++)] = t;
    std::array<double, 2> roots{};
    const int found = quotientExtremes(expanded(powers.n), expanded(powers.d), roots);
    for (int i = 0; i < found; ++i)
        if (roots[idx(i)] > 0.0 && roots[idx(i)] < nyquist * nyquist)
            omegas[idx(count++)] = std::sqrt(roots[idx(i)]);
    return count;
}

// The extremes of a digital section's magnitude, as cos theta inside (-1, 1).
inline int digitalExtremes(const CirclePower& n, const CirclePower& d, std::array<double, 2>& cosines) noexcept
{
    std::array<double, 2> roots{};
    const int found = quotientExtremes(expanded(n), expanded(d), roots);
    int count = 0;
    for (int i = 0; i < found; ++i)
        if (roots[idx(i)] > -1.0 && roots[idx(i)] < 1.0)
            cosines[idx(count++)] = roots[idx(i)];
    return count;
}

inline bool usable(const Biquad& b) noexcept
{
    return std::isfinite(b.b0) && std::isfinite(b.b1) && std::isfinite(b.b2) && std::isfinite(b.a1) &&
           std::isfinite(b.a2) && std::abs(b.a2) < 1.0 && std::abs(b.a1) < 1.0 + b.a2;
}
// A cascade's power on the unit circle, section by section, for checks that read it at many points.
struct CascadePowers
{
    int count = 0;
    std::array<CirclePower, BiquadCascade::maxSections> n;
    std::array<CirclePower, BiquadCascade::maxSections> d;

    // False when a section is not usable, and the cascade not worth checking.
    bool set(const BiquadCascade& cascade) noexcept
    {
        count = std::clamp(cascade.sectionCount, 0, BiquadCascade::maxSections);
        for (int k = 0; k < count; ++k)
        {
            const Biquad& b = cascade.coefficients[idx(k)];
            if (!usable(b))
                return false;
            n[idx(k)] = circlePower(b.b0, b.b1, b.b2);
            d[idx(k)] = circlePower(1.0, b.a1, b.a2);
        }
        return true;
    }

    double at(double c, double s2) const noexcept
    {
        double pn = 1.0;
        double pd = 1.0;
        for (int k = 0; k < count; ++k)
        {
            pn *= n[idx(k)].at(c, s2);
            pd *= d[idx(k)].at(c, s2);
        }
        return pn / pd;
    }
};

} // namespace zolt::digitising
