#include "engine/design/Digitise.h"

#include "engine/design/DigitiseCascadeFit.h"
#include "engine/design/DigitiseSectionMinimax.h"
#include "engine/design/LinearSolve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace zolt
{

namespace
{

constexpr double pi = std::numbers::pi;
constexpr double hugeCost = 1e300;
constexpr double stabilityLimit = 0.999999999;

std::size_t idx(int i) noexcept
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

double power(Complex v) noexcept
{
    return std::norm(v);
}

// |H(j omega)|^2 of one analog section, as a product of squared distances, leaving out the zeros in skip.
double sectionPower(const AnalogSection& section, double omega, unsigned skip = 0) noexcept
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
double xOverSin(double x) noexcept
{
    return x == 0.0 ? 1.0 : x / std::sin(x);
}

// Normal equations are symmetric: only the upper triangle is accumulated.
template <std::size_t N> void mirrorUpperTriangle(std::array<std::array<double, N>, N>& a, int n) noexcept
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

// Every grid a fit or a check reads starts at 10 Hz. A zero far below it is left to the fits unseen: they moved the
// low zeros of wide bands by octaves (a 9 dB/oct Band Pass of Q 0.094 at 156 Hz, 32 kHz, read 23 dB above its analog
// curve at 0.1 Hz; a Low Shelf of Q 0.025 at 80 Hz, 22.05 kHz, lost its step below 2 Hz), while e^{zT} places such a
// zero exactly there. Zeros below lowZerosHeldBelow (rad/s) are held at e^{zT}; a section with one between that and
// lowZerosFreeAbove is blended between the two forms (withLowZerosHeld), so that a dragged band moves continuously.
constexpr double lowZerosHeldBelow = 2.0 * pi * 4.0;
constexpr double lowZerosFreeAbove = 2.0 * pi * 8.0;

// The zero a fit may hold below lowZerosFreeAbove: a left-half-plane zero off DC and off the axis.
bool holdableLowZero(Complex z, double holdBelow) noexcept
{
    const double magnitude = std::abs(z);
    return magnitude > 1e-12 && magnitude < holdBelow && z.real() < -1e-9 * magnitude;
}

Poly multiply(const Poly& p, double d0, double d1, double d2) noexcept
{
    // Products of degree above two do not occur: at most two zeros are fixed.
    return {p.c0 * d0, p.c1 * d0 + p.c0 * d1, p.c2 * d0 + p.c1 * d1 + p.c0 * d2};
}

// holdBelow: zeros below this (rad/s) are held at e^{zT} (holdableLowZero).
FixedNumerator fixedNumerator(const AnalogSection& section, double fs, double holdBelow = lowZerosHeldBelow) noexcept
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
        else if (magnitude <= 1e-12)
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

Complex z2Of(Complex z1) noexcept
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
double heldZeroQuotient(Complex z, double omega, double fs) noexcept
{
    const double a = z.real() / fs;
    const double b = z.imag() / fs - omega / fs;
    const double half = std::sin(0.5 * b);
    const Complex digital{std::expm1(a) * std::cos(b) - 2.0 * half * half, std::exp(a) * std::sin(b)};
    const double d = std::norm(digital);
    return d > 0.0 ? std::norm(Complex{0.0, omega} - z) / d : 1.0;
}

double powerOverFixed(const AnalogSection& section, const FixedNumerator& fixed, double omega, double fs) noexcept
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

double requiredPower(const AnalogSection& section, const Poly& d, const FixedNumerator& fixed, double omega,
                     double fs) noexcept
{
    const Complex z1 = std::polar(1.0, -omega / fs);
    return powerOverFixed(section, fixed, omega, fs) * power(d.at(z1, z2Of(z1)));
}

void fillGrid(MatchGrid& grid, double fs) noexcept
{
    const double v = std::min(0.45 * fs, 20000.0);
    for (int i = 0; i < MatchGrid::size; ++i)
    {
        double hz;
        if (i < 48)
        {
            hz = 10.0 * std::pow(v / 10.0, i / 47.0);
            grid.weight[idx(i)] = 1.0;
        }
        else
        {
            hz = v + (0.4995 * fs - v) * (i - 47) / 8.0;
            grid.weight[idx(i)] = 0.02;
        }
        const double theta = 2.0 * pi * hz / fs;
        grid.theta[idx(i)] = theta;
        grid.z1[idx(i)] = std::polar(1.0, -theta);
        grid.z2[idx(i)] = grid.z1[idx(i)] * grid.z1[idx(i)];
    }
}

using Residuals = std::array<double, MatchGrid::size>;

// Weighted squared log-power error of a numerator on the grid; keeps the residuals for the next linearisation.
double numeratorCost(const MatchGrid& grid, const Poly& n, Residuals* residuals = nullptr) noexcept
{
    double cost = 0.0;
    for (int i = 0; i < MatchGrid::size; ++i)
    {
        const double p = power(n.at(grid.z1[idx(i)], grid.z2[idx(i)]));
        if (p == 0.0)
            return hugeCost;
        const double r = std::log(p) - grid.target[idx(i)];
        if (residuals != nullptr)
            (*residuals)[idx(i)] = r;
        cost += grid.weight[idx(i)] * r * r;
    }
    return cost;
}

// The factor that moves a numerator's mean log power onto the targets; 1 when it vanishes somewhere.
double leastSquaresGain(const MatchGrid& grid, const Poly& n) noexcept
{
    double sum = 0.0;
    double weights = 0.0;
    for (int i = 0; i < MatchGrid::size; ++i)
    {
        const double p = power(n.at(grid.z1[idx(i)], grid.z2[idx(i)]));
        if (p == 0.0)
            return 1.0;
        sum += grid.weight[idx(i)] * (grid.target[idx(i)] - std::log(p));
        weights += grid.weight[idx(i)];
    }
    return std::exp(sum / (2.0 * weights));
}

void refineNumeratorGain(const MatchGrid& grid, Poly& n) noexcept
{
    n.c0 *= leastSquaresGain(grid, n);
}

double& coefficient(Poly& p, int k) noexcept
{
    return k == 0 ? p.c0 : (k == 1 ? p.c1 : p.c2);
}

// Gauss-Newton on the log-power residuals of the first count numerator coefficients; returns the final cost.
double refineNumerator(const MatchGrid& grid, Poly& n, int count) noexcept
{
    Residuals residuals{};
    double cost = numeratorCost(grid, n, &residuals);
    if (cost >= hugeCost)
        return cost;
    for (int iteration = 0; iteration < 8; ++iteration)
    {
        std::array<std::array<double, 3>, 3> a{};
        std::array<double, 3> b{};
        for (int i = 0; i < MatchGrid::size; ++i)
        {
            const Complex z1 = grid.z1[idx(i)];
            const Complex z2 = grid.z2[idx(i)];
            const Complex value = n.at(z1, z2);
            const double twoOverP = 2.0 / power(value);
            const double r = residuals[idx(i)];
            const Complex basis[3] = {Complex{1.0, 0.0}, z1, z2};
            double jacobian[3]{};
            for (int k = 0; k < count; ++k)
                jacobian[k] = (std::conj(value) * basis[k]).real() * twoOverP;
            const double w = grid.weight[idx(i)];
            for (int j = 0; j < count; ++j)
            {
                for (int k = j; k < count; ++k)
                    a[idx(j)][idx(k)] += w * jacobian[j] * jacobian[k];
                b[idx(j)] -= w * jacobian[j] * r;
            }
        }
        mirrorUpperTriangle(a, count);
        for (int k = 0; k < count; ++k)
            a[idx(k)][idx(k)] *= 1.000001;
        if (!linear::solve<3>(a, b, count))
            return cost;

        bool taken = false;
        double scale = 1.0;
        for (int attempt = 0; attempt < 5; ++attempt, scale *= 0.5)
        {
            Poly candidate = n;
            for (int k = 0; k < count; ++k)
                coefficient(candidate, k) += scale * b[idx(k)];
            Residuals candidateResiduals{};
            const double candidateCost = numeratorCost(grid, candidate, &candidateResiduals);
            if (std::isfinite(candidateCost) && candidateCost < cost)
            {
                const bool converged = cost - candidateCost <= 1e-6 * cost || candidateCost <= 1e-12;
                n = candidate;
                cost = candidateCost;
                residuals = candidateResiduals;
                taken = true;
                if (converged)
                    return cost;
                break;
            }
        }
        if (!taken)
            return cost;
    }
    return cost;
}

double refineFirstOrderNumerator(const MatchGrid& grid, Poly& n) noexcept
{
    return refineNumerator(grid, n, 2);
}

double refineSecondOrderNumerator(const MatchGrid& grid, Poly& n) noexcept
{
    return refineNumerator(grid, n, 3);
}

// Targets and fixed numerator power for the joint fit of numerator and denominator.
struct JointProblem
{
    const MatchGrid& grid;
    int numeratorCount = 1;
    int poleCount = 2;
};

bool denominatorStable(const Poly& d, int poleCount) noexcept
{
    constexpr double limit = 0.9999999;
    if (poleCount == 1)
        return std::abs(d.c1) < limit;
    return std::abs(d.c2) < limit && std::abs(d.c1) < limit * (1.0 + d.c2);
}

double jointCost(const JointProblem& problem, const Poly& n, const Poly& d, Residuals* residuals = nullptr) noexcept
{
    const MatchGrid& grid = problem.grid;
    double cost = 0.0;
    for (int i = 0; i < MatchGrid::size; ++i)
    {
        const double pn = power(n.at(grid.z1[idx(i)], grid.z2[idx(i)]));
        const double pd = power(d.at(grid.z1[idx(i)], grid.z2[idx(i)]));
        if (pn == 0.0 || pd == 0.0)
            return hugeCost;
        const double r = std::log(pn / pd) - grid.target[idx(i)];
        if (residuals != nullptr)
            (*residuals)[idx(i)] = r;
        cost += grid.weight[idx(i)] * r * r;
    }
    // Residuals are kept even for a denominator outside the stable region, which only counts as not better.
    return denominatorStable(d, problem.poleCount) ? cost : hugeCost;
}

// Levenberg-Marquardt on numerator and denominator together, for sections a fixed denominator cannot match.
void refineJoint(const JointProblem& problem, Poly& n, Poly& d) noexcept
{
    const MatchGrid& grid = problem.grid;
    const int nc = problem.numeratorCount;
    const int count = nc + problem.poleCount;
    double lambda = 0.001;
    Residuals residuals{};
    double cost = jointCost(problem, n, d, &residuals);
    for (int iteration = 0; iteration < 8 && cost > 1e-10; ++iteration)
    {
        std::array<std::array<double, 5>, 5> normal{};
        std::array<double, 5> gradient{};
        for (int i = 0; i < MatchGrid::size; ++i)
        {
            const Complex z1 = grid.z1[idx(i)];
            const Complex z2 = grid.z2[idx(i)];
            const Complex nv = n.at(z1, z2);
            const Complex dv = d.at(z1, z2);
            const double pn = power(nv);
            const double pd = power(dv);
            if (pn == 0.0 || pd == 0.0)
                return;
            const double r = residuals[idx(i)];
            const Complex basis[3] = {Complex{1.0, 0.0}, z1, z2};
            const double twoOverPn = 2.0 / pn;
            const double twoOverPd = 2.0 / pd;
            double jacobian[5]{};
            for (int k = 0; k < nc; ++k)
                jacobian[k] = (std::conj(nv) * basis[k]).real() * twoOverPn;
            for (int k = 0; k < problem.poleCount; ++k)
                jacobian[nc + k] = -(std::conj(dv) * basis[k + 1]).real() * twoOverPd;
            const double w = grid.weight[idx(i)];
            for (int j = 0; j < count; ++j)
            {
                for (int k = j; k < count; ++k)
                    normal[idx(j)][idx(k)] += w * jacobian[j] * jacobian[k];
                gradient[idx(j)] -= w * jacobian[j] * r;
            }
        }
        mirrorUpperTriangle(normal, count);

        bool accepted = false;
        for (int attempt = 0; attempt < 6; ++attempt)
        {
            auto a = normal;
            auto step = gradient;
            for (int k = 0; k < count; ++k)
                a[idx(k)][idx(k)] *= 1.0 + lambda;
            if (!linear::solve<5>(a, step, count))
                return;
            Poly nn = n;
            Poly dd = d;
            for (int k = 0; k < nc; ++k)
                coefficient(nn, k) += step[idx(k)];
            for (int k = 0; k < problem.poleCount; ++k)
                coefficient(dd, k + 1) += step[idx(nc + k)];
            Residuals candidateResiduals{};
            const double candidateCost = jointCost(problem, nn, dd, &candidateResiduals);
            if (candidateCost < cost)
            {
                const bool converged = cost - candidateCost <= 1e-4 * cost;
                n = nn;
                d = dd;
                cost = candidateCost;
                residuals = candidateResiduals;
                if (converged)
                    return;
                lambda = std::max(0.3 * lambda, 1e-9);
                accepted = true;
                break;
            }
            lambda *= 10.0;
        }
        if (!accepted)
            return;
    }
}

Biquad withFixed(const Poly& c, const Poly& f, double a1, double a2) noexcept
{
    const Poly b = multiply(c, f.c0, f.c1, f.c2);
    return {b.c0, b.c1, b.c2, a1, a2};
}

// Reflects numerator roots outside the unit circle inside it, keeping the magnitude response.
void makeMinimumPhase(Poly& c, int m) noexcept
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

Biquad clampedOrIdentity(Biquad b) noexcept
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

} // namespace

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
    const double t = 1.0 / fs;
    if (poleCount == 1)
        return {-std::exp(poles[0].real() * t), 0.0};
    if (poleCount != 2)
        return {};
    const Complex p0 = poles[0];
    if (std::abs(p0.imag()) > 1e-12 * std::abs(p0))
    {
        // Poles near or above Nyquist cannot be reached by e^{pT}; those map bilinearly instead. Below Nyquist
        // the map is prewarped at 0.45 fs, so that they stay between 0.45 fs and Nyquist rather than fall up to an
        // octave lower; above it, where that would crowd them against Nyquist, it is not.
        const double edge = 0.45 * 2.0 * pi * fs;
        const double k = std::abs(p0) < pi * fs ? edge / std::tan(0.5 * edge * t) : 2.0 * fs;
        const Complex z = std::abs(p0) < edge ? std::exp(p0 * t) : divideComplex(k + p0, k - p0);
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

namespace
{

// What the matched digitisation of one section starts from: its denominator, the fixed numerator and the
// closed-form free numerator.
struct MatchedStart
{
    Poly d;
    FixedNumerator fixed;
    Poly c{0.0, 0.0, 0.0};
    int m = 0;
};

// denominator: the poles to use in place of the matched ones.
MatchedStart matchedStart(const AnalogSection& section, double fs, const Poly* denominator = nullptr,
                          double holdBelow = lowZerosHeldBelow) noexcept
{
    MatchedStart start;
    const auto poles = section.matchedPoles(fs);
    start.d = denominator != nullptr ? *denominator : Poly{1.0, poles.a1, poles.a2};
    start.fixed = fixedNumerator(section, fs, holdBelow);
    const FixedNumerator& fixed = start.fixed;
    const int m = std::max(0, section.poleCount - fixed.fixedCount);
    start.m = m;
    const double nyquist = pi * fs;
    auto required = [&](double omega) { return requiredPower(section, start.d, fixed, omega, fs); };

    double t = 0.0;
    if (section.poleCount == 2)
        t = std::sqrt(std::abs(section.poles[0] * section.poles[1]));
    else if (section.poleCount == 1)
        t = std::abs(section.poles[0]);
    t = std::clamp(t, 4.0 * pi, 0.45 * 2.0 * pi * fs);

    Poly& c = start.c;
    if (m == 0)
    {
        const double tm = fixed.dcZero ? std::sqrt(t * nyquist) : (fixed.axisPair ? 2.0 * pi * 0.001 : t);
        c.c0 = std::sqrt(required(tm));
    }
    else if (m == 1)
    {
        // Matched near DC (or at t after a DC zero) and at Nyquist.
        const double tm = fixed.dcZero ? t : 2.0 * pi * 0.001;
        const double tn = required(nyquist);
        const double u = (required(tm) - tn) / (std::cos(tm / fs) + 1.0);
        const double v = std::max(std::abs(u), u + tn);
        const double s = std::sqrt(u + v);
        const double delta = std::sqrt(v - u);
        c = {0.5 * (s + delta), 0.5 * (s - delta), 0.0};
    }
    else
    {
        // Matched at DC, at Nyquist and at t.
        const double b0 = std::max(required(0.0), 0.0);
        const double b1 = std::max(required(nyquist), 0.0);
        const double sine = std::sin(t / (2.0 * fs));
        const double phi1 = sine * sine;
        const double phi0 = 1.0 - phi1;
        const double w = 0.5 * (std::sqrt(b0) + std::sqrt(b1));
        const double b2 = (required(t) - phi0 * b0 - phi1 * b1) / (4.0 * phi0 * phi1);
        c.c0 = 0.5 * (w + std::sqrt(std::max(w * w + b2, 0.0)));
        c.c1 = 0.5 * (std::sqrt(b0) - std::sqrt(b1));
        c.c2 = w - c.c0;
    }
    return start;
}

} // namespace

Biquad matchedClosedForm(const AnalogSection& section, double fs) noexcept
{
    const MatchedStart start = matchedStart(section, fs);
    return withFixed(start.c, start.fixed.f, start.d.c1, start.d.c2);
}

namespace
{

// The top of the band a design is held to either way, in Hz: 0.45 fs where that lies below 24 kHz (at 44.1 and
// 48 kHz the strip from there to Nyquist, where every digital curve must level off, is held only to no overshoot),
// else 20 kHz.
double bandTop(double fs) noexcept
{
    return 0.45 * fs <= 24000.0 ? 0.45 * fs : 20000.0;
}

// The lowest point of the check grid, in Hz.
constexpr double checkGridLowest = 10.0;

// Where a section is also checked below the grid: at each of its poles and zeros there, and an octave below the
// lowest of them, where its level has settled toward DC. A wide band's lowest sections have their corners a few
// hertz or less above DC, where a fit that the grid cannot see moved them by octaves (a one-section Bell of Q 0.025
// at 160 Hz, 32 kHz, read 3.6 dB high at 1 Hz). At most five; returns how many, in omegas.
int belowGrid(const AnalogSection& section, std::array<double, 5>& omegas) noexcept
{
    int count = 0;
    double lowest = 2.0 * pi * checkGridLowest;
    auto add = [&](Complex root)
    {
        const double omega = std::abs(root);
        if (omega > 0.0 && omega < 2.0 * pi * checkGridLowest)
        {
            omegas[idx(count++)] = omega;
            lowest = std::min(lowest, omega);
        }
    };
    for (int i = 0; i < std::clamp(section.poleCount, 0, 2); ++i)
        add(section.poles[idx(i)]);
    for (int i = 0; i < std::clamp(section.zeroCount, 0, 2); ++i)
        add(section.zeros[idx(i)]);
    if (count > 0)
        omegas[idx(count++)] = 0.5 * lowest;
    return count;
}

void fillCheckGrid(CheckGrid& grid, double fs) noexcept
{
    constexpr double lowest = checkGridLowest;
    const double top = 0.4999 * fs;
    grid.size = 0;
    grid.passband = 0;
    grid.audible = 0;
    if (!(top > lowest) || !std::isfinite(top))
        return;
    const int count =
        std::clamp(static_cast<int>(std::ceil(48.0 * std::log2(top / lowest))) + 1, 2, CheckGrid::capacity);
    const double ratio = std::pow(top / lowest, 1.0 / (count - 1));
    double hz = lowest;
    for (int i = 0; i < count; ++i, hz *= ratio)
    {
        const double omega = 2.0 * pi * hz;
        const double c = std::cos(omega / fs);
        grid.omega2[idx(i)] = omega * omega;
        grid.cosine[idx(i)] = c;
        grid.sine2[idx(i)] = (1.0 - c) * (1.0 + c);
        if (hz <= bandTop(fs))
            grid.passband = i + 1;
        if (hz <= 24000.0)
            grid.audible = i + 1;
    }
    grid.size = count;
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

AxisPower axisPower(const std::array<Complex, 2>& roots, int count) noexcept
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

CirclePower circlePower(double b0, double b1, double b2) noexcept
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

SectionPowers sectionPowers(const AnalogSection& section) noexcept
{
    return {section.gain * section.gain, axisPower(section.zeros, section.zeroCount),
            axisPower(section.poles, section.poleCount)};
}

// Real roots of a v^2 + 2 b v + c = 0, the stationary points of a quotient of two quadratics in v.
int stationaryRoots(double a, double b, double c, std::array<double, 2>& roots) noexcept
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
int quotientExtremes(const std::array<double, 3>& n, const std::array<double, 3>& d,
                     std::array<double, 2>& roots) noexcept
{
    return stationaryRoots(n[2] * d[1] - n[1] * d[2], n[2] * d[0] - n[0] * d[2], n[1] * d[0] - n[0] * d[1], roots);
}

std::array<double, 3> expanded(const AxisPower& a) noexcept
{
    return {a.p0 * a.p0, a.p1 - 2.0 * a.p0 * a.p2, a.p2 * a.p2};
}

std::array<double, 3> expanded(const CirclePower& a) noexcept
{
    return {a.r * a.r + a.q, 2.0 * a.p * a.r, a.p * a.p - a.q};
}

// Where a section must be checked besides the grid: its analog natural frequency and the extremes of its
// analog magnitude, below Nyquist.
int analogKeyFrequencies(const AnalogSection& section, const SectionPowers& powers, double fs,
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
int digitalExtremes(const CirclePower& n, const CirclePower& d, std::array<double, 2>& cosines) noexcept
{
    std::array<double, 2> roots{};
    const int found = quotientExtremes(expanded(n), expanded(d), roots);
    int count = 0;
    for (int i = 0; i < found; ++i)
        if (roots[idx(i)] > -1.0 && roots[idx(i)] < 1.0)
            cosines[idx(count++)] = roots[idx(i)];
    return count;
}

bool usable(const Biquad& b) noexcept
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

// Where a check point lies: in the band (bandTop), above it up to 24 kHz (Nyquist at the common rates), or above
// 24 kHz, where nobody hears.
enum Region : unsigned char
{
    band = 0,
    top = 1,
    ultrasonic = 2
};

Region regionOf(double omega, double fs) noexcept
{
    if (omega <= 2.0 * pi * bandTop(fs))
        return band;
    return omega <= 2.0 * pi * 24000.0 ? top : ultrasonic;
}

// How much a shortfall above the band still counts in a whole design's score, as in the band's: all of it at the
// band's top, nothing from a twelfth of an octave above, and a smooth step between, so that a resonance or an
// extreme moving across the band's top changes the score, and the fit, continuously.
double shortfallShare(double omega, double fs) noexcept
{
    const double x = std::clamp(1.0 - 12.0 * std::log2(omega / (2.0 * pi * bandTop(fs))), 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// The ratios of digital to analog power seen so far, by region. The score weighs an overshoot beyond 0.05 dB up to
// 24 kHz twice as much as a shortfall of the same size in dB in the band (an overshoot is what a listener hears as
// a whistle), a shortfall above the band half as much in a section's own check and not at all in a whole design's
// (there every digital curve must level off toward Nyquist, and following the analog fall costs the band below;
// the section's choices keep it, as without it they pick forms the whole design cannot make up for), and anything
// above 24 kHz a quarter:
// score = max(r_max, r_max^2 / 10^0.005, 1 / r_min, sqrt or fourth roots above), 1 for a perfect match.
struct RatioRange
{
    bool topShortfall = true; // a shortfall above the band counts as such (else addAbove takes it)
    std::array<double, 3> high{};
    std::array<double, 3> low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::infinity()};
    // The lowest ratio of the band's own points, without the shortfalls above it that addAbove counts there.
    double lowInBand = std::numeric_limits<double>::infinity();
    // The ratios where the analog level is flat far below the band (DesignCheck::heldCount), and how much they count.
    double heldHigh = 0.0;
    double heldLow = std::numeric_limits<double>::infinity();
    double heldShare = 0.0;

    void add(double r, Region region) noexcept
    {
        // A NaN ratio counts as the worst possible match.
        if (!(r == r))
            r = std::numeric_limits<double>::infinity();
        high[region] = std::max(high[region], r);
        if (region == band)
            lowInBand = std::min(lowInBand, r);
        low[region] = std::min(low[region], r);
    }

    // A ratio above the band in a whole design's check: its shortfall counts, by its share, as one in the band.
    void addAbove(double r, double share) noexcept
    {
        add(r, top);
        if (share > 0.0 && r < 1.0)
            low[band] = std::min(low[band], std::pow(r, share));
    }

    void addHeld(double r) noexcept
    {
        heldHigh = std::max(heldHigh, r);
        heldLow = std::min(heldLow, r);
    }

    // Beyond 1 dB either way, the flat level far below the band counts by the sixteenth power of its error, each dB
    // more as much as 8 dB of overshoot, where a check holds it (heldShare, holdLevel): a design that cannot follow
    // its analog curve near Nyquist must not make up for that with the whole band's level (a 96 dB/oct High Shelf of
    // Q 17.7 at 22.6 kHz, 48 kHz, read 10 dB low from DC up, for 6 dB less overshoot next to its resonance).
    double heldScore() const noexcept
    {
        constexpr double free = 1.2589254117941673; // 10^0.1
        constexpr double free7 = 5.011872336272722; // 10^0.7
        const double held = std::max(heldHigh, 1.0 / heldLow);
        if (!(held > free) || !(heldShare > 0.0))
            return 1.0;
        const double held2 = held * held;
        const double held4 = held2 * held2;
        const double full = held4 * held4 * held4 * held4 / (free7 * free7 * free);
        return heldShare >= 1.0 ? full : std::pow(full, heldShare);
    }

    double score() const noexcept
    {
        const double audible = std::max(high[band], high[top]);
        return std::max({1.0, audible, audible * audible * 0.98855309, std::sqrt(std::sqrt(high[ultrasonic])),
                         1.0 / low[band], topShortfall ? 1.0 / std::sqrt(low[top]) : 1.0,
                         1.0 / std::sqrt(std::sqrt(low[ultrasonic])), heldScore()});
    }

    double largestDifferenceDb() const noexcept
    {
        return 10.0 * std::log10(std::max({1.0, high[band], high[top], high[ultrasonic], 1.0 / low[band],
                                           1.0 / low[top], 1.0 / low[ultrasonic]}));
    }
};

constexpr int checkBlock = 64;

// 0 up to from, 1 from to, and a smooth step between.
double smoothRamp(double x, double from, double to) noexcept;

// A section within 0.02 dB either way (this score) is kept as it is.
constexpr double closeEnoughScore = 1.0046;

// Within 0.05 dB either way the iterative refinements, which cost more than everything else, are not tried.
constexpr double refineAboveScore = 1.0116;

// The analog side of a whole design's check, computed once for all its candidate cascades. Levels are floored on
// both sides at -60 dB, as a listener cannot tell them apart below, or 20 dB below the level at the design's centre
// (down to -80 dB) when that is lower: a deep cut must keep its depth.
struct DesignCheck
{
    static constexpr int maxCrossings = 8;
    static constexpr int maxTopPoints = 64;
    static constexpr int maxResonancePoints = 56;
    static constexpr int maxNotchPoints = 48;
    static constexpr int maxExtras =
        8 * AnalogDesign::maxSections + 1 + maxCrossings + maxTopPoints + maxResonancePoints + maxNotchPoints;
    static constexpr double levelFloor = 1e-6;

    DesignCheck(const AnalogDesign& design, double rate, const CheckGrid& checkGrid, bool byCentre = true) noexcept
        : grid(checkGrid), fs(rate), sectionCount(std::clamp(design.sectionCount, 0, AnalogDesign::maxSections)),
          gain2(design.gain * design.gain)
    {
        for (int k = 0; k < sectionCount; ++k)
            sections[idx(k)] = sectionPowers(design.sections[idx(k)]);
        if (byCentre && design.centre > 0.0 && design.centre < pi * fs)
        {
            const double centre = analogAt(design.centre);
            if (std::isfinite(centre))
                floor = std::clamp(0.01 * centre, 1e-8, levelFloor);
        }
        for (int begin = 0; begin < grid.size; begin += checkBlock)
        {
            const int end = std::min(begin + checkBlock, grid.size);
            std::array<double, checkBlock> n;
            std::array<double, checkBlock> d;
            n.fill(gain2);
            d.fill(1.0);
            for (int k = 0; k < sectionCount; ++k)
            {
                const SectionPowers& p = sections[idx(k)];
                for (int i = begin; i < end; ++i)
                {
                    n[idx(i - begin)] *= p.gain2 * p.n.at(grid.omega2[idx(i)]);
                    d[idx(i - begin)] *= p.d.at(grid.omega2[idx(i)]);
                }
            }
            for (int i = begin; i < end; ++i)
            {
                powers[idx(i)] = n[idx(i - begin)] / d[idx(i - begin)];
                inverse[idx(i)] = 1.0 / std::max(powers[idx(i)], floor);
            }
        }
        // The flat level far below the band: the first points, up to 0.3 fs, within 1.5 dB of the level at the first.
        // A design of one section cannot follow its curve near Nyquist and keep that level too; within the band it
        // spreads its error evenly, into that level as well, which keeps the largest error smallest. Only a band that
        // lies in the top strip, whose curve is lost there either way, holds its level: faded in above 0.455 fs.
        levelShare = sectionCount > 1 ? 1.0 : smoothRamp(design.centre / (2.0 * pi * fs), 0.455, 0.47);
        if (levelShare > 0.0 && grid.size > 0 && powers[0] > floor && std::isfinite(powers[0]))
        {
            const double flatTop = 0.3 * 2.0 * pi * fs;
            while (heldCount < grid.size && grid.omega2[idx(heldCount)] <= flatTop * flatTop &&
                   std::abs(std::log10(powers[idx(heldCount)] / powers[0])) <= 0.15)
                ++heldCount;
        }
        // Nyquist itself, where a digital response can peak just past the last grid point.
        if (grid.size > 0)
        {
            extraCosine[0] = -1.0;
            extraSine2[0] = 0.0;
            extraInverse[0] = 1.0 / std::max(analogAt(pi * fs), floor);
            extraRegion[0] = regionOf(pi * fs, fs);
            extraShare[0] = shortfallShare(pi * fs, fs);
            extraCount = 1;
        }
        // From 0.42 fs up, three more points between each two of the grid: there the curves of steep bands bend
        // toward Nyquist within a fraction of the grid's step, and their difference peaks between its points. In
        // the last step below Nyquist, where every digital curve levels off and a steep analog one does not, seven:
        // a deep Notch's difference peaked there 0.2 dB above the points at a quarter step. A one-section design's
        // curve bends too slowly for that, and so does a design whose poles all lie below 0.08 fs, which Nyquist
        // hardly bends.
        double highest = 0.0;
        for (int k = 0; k < sectionCount; ++k)
            for (int p = 0; p < std::clamp(design.sections[idx(k)].poleCount, 0, 2); ++p)
                highest = std::max(highest, std::abs(design.sections[idx(k)].poles[idx(p)]));
        const bool steep = sectionCount > 1 && highest > 0.08 * 2.0 * pi * fs;
        for (int i = 1, added = 0; steep && i < grid.size; ++i)
        {
            const double lower = std::sqrt(grid.omega2[idx(i - 1)]);
            const double upper = std::sqrt(grid.omega2[idx(i)]);
            const int between = i == grid.size - 1 ? 7 : 3;
            if (upper <= 0.42 * 2.0 * pi * fs || added + between > maxTopPoints)
                continue;
            for (int j = 1; j <= between; ++j, ++added)
                addExtra(lower * std::pow(upper / lower, static_cast<double>(j) / (between + 1)));
        }
        // Where the analog level crosses the floor: a digital skirt a little off the analog one stands above the
        // floor there by the most, and on a steep skirt only just there.
        for (int i = 1, crossings = 0; steep && i < grid.size && crossings < maxCrossings; ++i)
        {
            if ((powers[idx(i - 1)] > floor) == (powers[idx(i)] > floor))
                continue;
            double below = std::sqrt(grid.omega2[idx(i - 1)]);
            double above = std::sqrt(grid.omega2[idx(i)]);
            const bool rising = powers[idx(i)] > floor;
            for (int step = 0; step < 16; ++step)
            {
                const double mid = std::sqrt(below * above);
                (analogAt(mid) > floor) == rising ? above = mid : below = mid;
            }
            addExtra(rising ? above : below);
            ++crossings;
        }
        for (int k = 0; k < sectionCount; ++k)
        {
            std::array<double, 3> omegas{};
            const int found = analogKeyFrequencies(design.sections[idx(k)], sections[idx(k)], fs, omegas);
            for (int i = 0; i < found; ++i)
            {
                const double c = std::cos(omegas[idx(i)] / fs);
                extraCosine[idx(extraCount)] = c;
                extraSine2[idx(extraCount)] = (1.0 - c) * (1.0 + c);
                extraInverse[idx(extraCount)] = 1.0 / std::max(analogAt(omegas[idx(i)]), floor);
                extraRegion[idx(extraCount)] = regionOf(omegas[idx(i)], fs);
                extraShare[idx(extraCount)] = shortfallShare(omegas[idx(i)], fs);
                ++extraCount;
            }
            std::array<double, 5> low{};
            const int below = belowGrid(design.sections[idx(k)], low);
            for (int i = 0; i < below; ++i)
                addExtra(low[idx(i)]);
        }
        if (steep)
            addAroundResonances(design);
    }

    // Around a resonance narrower than two of the grid's steps, points from a quarter of its half-width out to five of
    // them either side: a fitted resonance a little off its analog one differs from it by the most on its flanks, which
    // the grid then steps over. A 96 dB/oct shelf of Q 40 at 16.6 kHz, 48 kHz (its zeros' half-width 40 Hz, the
    // grid's step 240 Hz there), read 0.78 dB above its analog curve and 1.03 dB off, between two points of the grid;
    // seen, the fits bring it within 0.03 and 0.05.
    void addAroundResonances(const AnalogDesign& design) noexcept
    {
        constexpr double narrowerThan = 1.0 / 40.0; // twice the half-width, as a share of the natural frequency
        constexpr std::array<double, 7> offsets{0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 5.0};
        int added = 0;
        for (int k = 0; k < sectionCount; ++k)
        {
            const AnalogSection& s = design.sections[idx(k)];
            for (const bool poles : {true, false})
            {
                const Complex root = poles ? s.poles[0] : s.zeros[0];
                const double halfWidth = -root.real();
                const double natural = std::abs(root);
                if ((poles ? s.poleCount : s.zeroCount) != 2 || !(halfWidth > 0.0) ||
                    2.0 * halfWidth > narrowerThan * natural || natural >= pi * fs)
                    continue;
                for (const double offset : offsets)
                    for (const double side : {-1.0, 1.0})
                    {
                        const double omega = natural + side * offset * halfWidth;
                        if (added < maxResonancePoints && omega > 0.0 && omega < pi * fs)
                        {
                            addExtra(omega);
                            ++added;
                        }
                    }
            }
        }
    }

    // Around the zeros a Notch holds on the unit circle, points from a grid step away inward, a quarter octave of
    // distance apart, until the analog level lies 20 dB below the floor: a digital notch a little wider or off-centre
    // stands above the analog one there by several dB (an 18 dB/oct Notch of Q 20 at its clamp, 5.4 dB 10 Hz beside
    // it), within a fiftieth of the grid's step, where no grid point lies.
    void addNotchNeighbourhood(const AnalogDesign& design) noexcept
    {
        if (grid.size < 2)
            return;
        double notch = 0.0;
        for (int k = 0; k < sectionCount && notch <= 0.0; ++k)
        {
            const FixedNumerator fixed = fixedNumerator(design.sections[idx(k)], fs);
            if (fixed.axisPair && fixed.axisOmega < pi * fs)
                notch = fixed.axisOmega;
        }
        if (notch <= 0.0)
            return;
        const double step = std::sqrt(grid.omega2[1] / grid.omega2[0]) - 1.0;
        constexpr double inward = 0.8408964152537145; // 2^-1/4
        notchBegin = extraCount;
        for (const double side : {-1.0, 1.0})
        {
            double offset = step * notch;
            for (int i = 0; i < maxNotchPoints / 2; ++i, offset *= inward)
            {
                const double omega = notch + side * offset;
                if (omega >= pi * fs)
                    continue;
                if (analogAt(omega) < 0.01 * floor)
                    break;
                addExtra(omega);
            }
        }
        notchEnd = extraCount;
    }

    void addExtra(double omega) noexcept
    {
        const double c = std::cos(omega / fs);
        extraCosine[idx(extraCount)] = c;
        extraSine2[idx(extraCount)] = (1.0 - c) * (1.0 + c);
        extraInverse[idx(extraCount)] = 1.0 / std::max(analogAt(omega), floor);
        extraRegion[idx(extraCount)] = regionOf(omega, fs);
        extraShare[idx(extraCount)] = shortfallShare(omega, fs);
        ++extraCount;
    }

    double analogAt(double omega) const noexcept
    {
        double p = gain2;
        for (int k = 0; k < sectionCount; ++k)
            p *= sections[idx(k)].at(omega * omega);
        return p;
    }

    RatioRange emptyRange() const noexcept
    {
        RatioRange range;
        range.topShortfall = false;
        range.heldShare = heldShare;
        return range;
    }

    // A cascade whose power cannot be taken scores as infinitely far off.
    static RatioRange unusable(RatioRange range) noexcept
    {
        range.add(std::numeric_limits<double>::infinity(), band);
        return range;
    }

    // The ratios of a cascade's power to the design's; once the score exceeds limit, the rest is not looked at.
    RatioRange range(const BiquadCascade& cascade, double limit) const noexcept
    {
        RatioRange range = emptyRange();
        CascadePowers digital;
        if (!digital.set(cascade))
            return unusable(range);
        const int count = digital.count;
        const auto& n = digital.n;
        const auto& d = digital.d;
        auto digitalAt = [&](double c, double s2) { return std::max(digital.at(c, s2), floor); };
        for (int i = 0; i < extraCount; ++i)
            addTo(range, digitalAt(extraCosine[idx(i)], extraSine2[idx(i)]) * extraInverse[idx(i)], extraRegion[idx(i)],
                  extraShare[idx(i)]);
        for (int k = 0; k < count; ++k)
        {
            std::array<double, 2> cosines{};
            const int extremes = digitalExtremes(n[idx(k)], d[idx(k)], cosines);
            for (int i = 0; i < extremes; ++i)
            {
                const double c = cosines[idx(i)];
                const double omega = fs * std::acos(c);
                addTo(range, digitalAt(c, (1.0 - c) * (1.0 + c)) / std::max(analogAt(omega), floor),
                      regionOf(omega, fs), shortfallShare(omega, fs));
            }
        }
        if (range.score() > limit)
            return range;
        for (int begin = 0; begin < grid.size; begin += checkBlock)
        {
            const int end = std::min(begin + checkBlock, grid.size);
            std::array<double, checkBlock> pn;
            std::array<double, checkBlock> pd;
            pn.fill(1.0);
            pd.fill(1.0);
            for (int k = 0; k < count; ++k)
            {
                const CirclePower& a = n[idx(k)];
                const CirclePower& b = d[idx(k)];
                for (int i = begin; i < end; ++i)
                {
                    pn[idx(i - begin)] *= a.at(grid.cosine[idx(i)], grid.sine2[idx(i)]);
                    pd[idx(i - begin)] *= b.at(grid.cosine[idx(i)], grid.sine2[idx(i)]);
                }
            }
            for (int i = begin; i < end; ++i)
            {
                const double r = std::max(pn[idx(i - begin)] / pd[idx(i - begin)], floor) * inverse[idx(i)];
                if (i < heldCount)
                    range.addHeld(r);
                if (i < grid.passband)
                    range.add(r, band);
                else if (i < grid.audible)
                    range.addAbove(r, shortfallShare(std::sqrt(grid.omega2[idx(i)]), fs));
                else
                    range.add(r, ultrasonic);
            }
            if (range.score() > limit)
                break;
        }
        return range;
    }

    // The ratios at the extra points from begin to end alone.
    RatioRange extrasRange(const BiquadCascade& cascade, int begin, int end) const noexcept
    {
        RatioRange range = emptyRange();
        CascadePowers digital;
        if (!digital.set(cascade))
            return unusable(range);
        for (int i = std::max(begin, 0); i < std::min(end, extraCount); ++i)
            addTo(range, std::max(digital.at(extraCosine[idx(i)], extraSine2[idx(i)]), floor) * extraInverse[idx(i)],
                  extraRegion[idx(i)], extraShare[idx(i)]);
        return range;
    }

    static void addTo(RatioRange& range, double r, Region region, double share) noexcept
    {
        if (region == top)
            range.addAbove(r, share);
        else
            range.add(r, region);
    }

    double score(const BiquadCascade& cascade, double limit) const noexcept { return range(cascade, limit).score(); }

    const CheckGrid& grid;
    double fs;
    int sectionCount;
    double gain2;
    double floor = levelFloor;
    int heldCount = 0;       // the first grid points, where the analog level is flat far below the band
    double levelShare = 0.0; // how much that level counts where it is held (holdLevel)
    double heldShare = 0.0;  // how much it counts in this check's scores (RatioRange::heldShare)
    std::array<SectionPowers, AnalogDesign::maxSections> sections{};
    std::array<double, CheckGrid::capacity> powers;  // analog power, per grid point
    std::array<double, CheckGrid::capacity> inverse; // 1 / floored analog power
    int extraCount = 0;
    int notchBegin = 0; // the extras around a Notch's zeros: [notchBegin, notchEnd)
    int notchEnd = 0;
    std::array<double, maxExtras> extraCosine{};
    std::array<double, maxExtras> extraSine2{};
    std::array<double, maxExtras> extraInverse{};
    std::array<Region, maxExtras> extraRegion{};
    std::array<double, maxExtras> extraShare{}; // shortfallShare
};

// One section's check, computed once for all its candidates: the design's check with the other sections taken as
// exact, so that a section is judged where it is heard, down to the design's floor.
struct SectionCheck
{
    SectionCheck(const AnalogSection& section, const DesignCheck& designCheck) noexcept
        : design(designCheck), grid(designCheck.grid), fs(designCheck.fs), analog(sectionPowers(section))
    {
        for (int i = 0; i < grid.size; ++i)
            rest[idx(i)] = others(design.powers[idx(i)], grid.omega2[idx(i)]);
        std::array<double, maxExtras> omegas{};
        std::array<double, 3> key{};
        extraCount = analogKeyFrequencies(section, analog, fs, key);
        std::copy(key.begin(), key.end(), omegas.begin());
        std::array<double, 5> low{};
        const int below = belowGrid(section, low);
        std::copy(low.begin(), low.begin() + below, omegas.begin() + extraCount);
        extraCount += below;
        for (int i = 0; i < extraCount; ++i)
        {
            const double omega = omegas[idx(i)];
            const double c = std::cos(omega / fs);
            const double p = design.analogAt(omega);
            extraCosine[idx(i)] = c;
            extraSine2[idx(i)] = (1.0 - c) * (1.0 + c);
            extraRest[idx(i)] = others(p, omega * omega);
            extraInverse[idx(i)] = 1.0 / std::max(p, design.floor);
            extraRegion[idx(i)] = regionOf(omega, fs);
        }
    }

    // The power of the other sections, from the design's; 0 at a zero of this section, where the comparison is
    // left to the floors.
    double others(double designPower, double omega2) const noexcept
    {
        const double own = analog.gain2 * analog.n.at(omega2);
        const double r = designPower * analog.d.at(omega2) / own;
        return own > 0.0 && std::isfinite(r) ? r : 0.0;
    }

    // The section's score, or any score above limit once it is certain to exceed it.
    double score(const Biquad& b, double limit) const noexcept
    {
        if (!usable(b))
            return std::numeric_limits<double>::infinity();
        const double floor = design.floor;
        const CirclePower n = circlePower(b.b0, b.b1, b.b2);
        const CirclePower d = circlePower(1.0, b.a1, b.a2);
        RatioRange range;
        for (int i = 0; i < extraCount; ++i)
        {
            const double c = extraCosine[idx(i)];
            const double s2 = extraSine2[idx(i)];
            range.add(std::max(n.at(c, s2) / d.at(c, s2) * extraRest[idx(i)], floor) * extraInverse[idx(i)],
                      extraRegion[idx(i)]);
        }
        std::array<double, 2> cosines{};
        const int extremes = digitalExtremes(n, d, cosines);
        for (int i = 0; i < extremes; ++i)
        {
            const double c = cosines[idx(i)];
            const double s2 = (1.0 - c) * (1.0 + c);
            const double omega = fs * std::acos(c);
            const double p = design.analogAt(omega);
            range.add(std::max(n.at(c, s2) / d.at(c, s2) * others(p, omega * omega), floor) / std::max(p, floor),
                      regionOf(omega, fs));
        }
        if (range.score() > limit)
            return range.score();
        for (int begin = 0; begin < grid.size; begin += checkBlock)
        {
            const int end = std::min(begin + checkBlock, grid.size);
            const int bounds[4] = {begin, std::clamp(grid.passband, begin, end), std::clamp(grid.audible, begin, end),
                                   end};
            for (int region = 0; region < 3; ++region)
            {
                double high = range.high[idx(region)];
                double low = range.low[idx(region)];
                for (int i = bounds[region]; i < bounds[region + 1]; ++i)
                {
                    const double c = grid.cosine[idx(i)];
                    const double s2 = grid.sine2[idx(i)];
                    const double r = std::max(n.at(c, s2) / d.at(c, s2) * rest[idx(i)], floor) * design.inverse[idx(i)];
                    high = std::max(high, r);
                    low = std::min(low, r);
                }
                range.high[idx(region)] = high;
                range.low[idx(region)] = low;
            }
            // A NaN never raises high or lowers low above; it can only come from a usable section's overflow.
            if (range.score() > limit)
                break;
        }
        return range.score();
    }

    const DesignCheck& design;
    const CheckGrid& grid;
    double fs;
    SectionPowers analog;
    std::array<double, CheckGrid::capacity> rest; // the other sections' analog power, per grid point
    int extraCount = 0;
    static constexpr int maxExtras = 8;
    std::array<double, maxExtras> extraCosine{};
    std::array<double, maxExtras> extraSine2{};
    std::array<double, maxExtras> extraRest{};
    std::array<double, maxExtras> extraInverse{};
    std::array<Region, maxExtras> extraRegion{};
};

} // namespace

namespace
{

// How a power fit ended.
enum class PowerFit
{
    solved,
    firstSolveFailed, // no solution at all
    laterSolveFailed, // the previous round's solution stands
    weightsFailed     // the weights ran out; the last solution stands
};

// The power v0 + v1 c + v2 c^2 (unknowns of them) in c = cos theta closest to target at the points in the largest
// relative error: least squares on the relative error, reweighted toward the largest errors (Lawson), overshoots
// twice. Linear in the power, so each round is one small solve.
PowerFit fitPowerInCosine(const double* cosine, const double* target, double* weight, int points, int unknowns,
                          int rounds, std::array<double, 3>& v) noexcept
{
    for (int round = 0; round < rounds; ++round)
    {
        std::array<std::array<double, 3>, 3> a{};
        std::array<double, 3> b{};
        for (int i = 0; i < points; ++i)
        {
            const double c = cosine[i];
            const double u = 1.0 / target[i];
            const double basis[3] = {u, c * u, c * c * u};
            const double w = weight[i];
            for (int j = 0; j < unknowns; ++j)
            {
                for (int k = j; k < unknowns; ++k)
                    a[idx(j)][idx(k)] += w * basis[j] * basis[k];
                b[idx(j)] += w * basis[j];
            }
        }
        mirrorUpperTriangle(a, unknowns);
        if (!linear::solve<3>(a, b, unknowns))
            return round > 0 ? PowerFit::laterSolveFailed : PowerFit::firstSolveFailed;
        v = b;
        if (round == rounds - 1)
            break;
        double total = 0.0;
        for (int i = 0; i < points; ++i)
        {
            // 2 (r - 1) / (r + 1) stands in for the logarithm of the ratio: close to it near 1, no dearer than a
            // division.
            const double c = cosine[i];
            const double ratio = std::max((v[0] + c * (v[1] + c * v[2])) / target[i], 0.0);
            const double logRatio = 2.0 * (ratio - 1.0) / (ratio + 1.0);
            const double error = logRatio > 0.0 ? 2.0 * logRatio : -logRatio;
            weight[i] *= error + 1e-9;
            total += weight[i];
        }
        if (!(total > 0.0) || !std::isfinite(total))
            return PowerFit::weightsFailed;
        for (int i = 0; i < points; ++i)
            weight[i] /= total;
    }
    return PowerFit::solved;
}

// A numerator of degree m (up to 2) whose power is v0 + v1 c + v2 c^2, matched at DC, at Nyquist and at
// cos theta = 0, as the closed form is.
Poly numeratorOfPower(const std::array<double, 3>& v, int m) noexcept
{
    auto at = [&v](double c) { return std::max(v[0] + c * (v[1] + c * v[2]), 0.0); };
    const double b0 = at(1.0);
    const double b1 = at(-1.0);
    if (m == 0)
        return {std::sqrt(b0), 0.0, 0.0};
    if (m == 1)
        return {0.5 * (std::sqrt(b0) + std::sqrt(b1)), 0.5 * (std::sqrt(b0) - std::sqrt(b1)), 0.0};
    const double w = 0.5 * (std::sqrt(b0) + std::sqrt(b1));
    const double b2 = at(0.0) - 0.5 * (b0 + b1);
    const double c0 = 0.5 * (w + std::sqrt(std::max(w * w + b2, 0.0)));
    return {c0, 0.5 * (std::sqrt(b0) - std::sqrt(b1)), w - c0};
}

// The free numerator whose power, a polynomial of degree m in cos theta, comes closest to the required power in the
// largest error (fitPowerInCosine) over every fourth check point and the section's key frequencies; the numerator
// follows from the power by the closed forms. False when no fit exists.
bool fitNumerator(const SectionCheck& check, const MatchedStart& start, Poly& numerator) noexcept
{
    constexpr int stride = 4;
    constexpr int maxPoints = CheckGrid::capacity / stride + SectionCheck::maxExtras;
    const int m = start.m;
    const int count = m + 1;
    const CheckGrid& grid = check.grid;
    const CirclePower d = circlePower(1.0, start.d.c1, start.d.c2);
    const CirclePower f = circlePower(start.fixed.f.c0, start.fixed.f.c1, start.fixed.f.c2);
    std::array<double, maxPoints> cosine;
    std::array<double, maxPoints> target;
    std::array<double, maxPoints> weight;
    int points = 0;
    auto add = [&](double c, double s2, double omega2, double designPower, bool pass)
    {
        const double fixedPower = f.at(c, s2);
        const double t = check.analog.at(omega2) * d.at(c, s2) / fixedPower;
        if (designPower < check.design.floor || !(t > 0.0) || !std::isfinite(t) || fixedPower < 1e-20)
            return;
        cosine[idx(points)] = c;
        target[idx(points)] = t;
        weight[idx(points)] = pass ? 1.0 : 0.25;
        ++points;
    };
    for (int i = 0; i < grid.size; i += stride)
        add(grid.cosine[idx(i)], grid.sine2[idx(i)], grid.omega2[idx(i)], check.design.powers[idx(i)],
            i < grid.passband);
    for (int i = 0; i < check.extraCount; ++i)
    {
        const double omega = check.fs * std::acos(check.extraCosine[idx(i)]);
        add(check.extraCosine[idx(i)], check.extraSine2[idx(i)], omega * omega, 1.0 / check.extraInverse[idx(i)],
            check.extraRegion[idx(i)] == band);
    }
    if (points < count)
        return false;

    std::array<double, 3> v{};
    const PowerFit fit = fitPowerInCosine(cosine.data(), target.data(), weight.data(), points, count, 6, v);
    if (fit == PowerFit::firstSolveFailed)
        return false;
    if (fit == PowerFit::laterSolveFailed)
        return true;
    numerator = numeratorOfPower(v, m);
    return std::isfinite(numerator.c0) && std::isfinite(numerator.c1) && std::isfinite(numerator.c2);
}

// Poly a moved toward b by t.
Poly toward(const Poly& a, const Poly& b, double t) noexcept
{
    return {a.c0 + t * (b.c0 - a.c0), a.c1 + t * (b.c1 - a.c1), a.c2 + t * (b.c2 - a.c2)};
}

// smooth: every choice between candidates is soft (softChoiceWeight), so that the section moves continuously with
// its analog design where two candidates score alike; for designs of one section, which nothing else smooths.
Biquad digitiseMatchedOn(const AnalogSection& section, double fs, const MatchGrid& frequencies,
                         const DesignCheck& designCheck, bool smooth = false,
                         double holdBelow = lowZerosHeldBelow) noexcept
{
    MatchedStart start = matchedStart(section, fs, nullptr, holdBelow);
    Poly& d = start.d;
    Poly& c = start.c;
    const FixedNumerator& fixed = start.fixed;
    const Poly& f = fixed.f;
    const int m = start.m;
    const double nyquist = pi * fs;

    // Every candidate is judged on the dense check: the fit grid is too coarse to see a narrow peak that a
    // refinement can create between its points. A candidate replaces the one it started from only when it is no
    // worse there. A closed form that is close enough already needs nothing else, not even the fit grid's targets.
    const SectionCheck check(section, designCheck);
    constexpr double unlimited = std::numeric_limits<double>::infinity();
    double bestScore = check.score(withFixed(c, f, d.c1, d.c2), unlimited);
    if (bestScore <= closeEnoughScore)
    {
        makeMinimumPhase(c, m);
        return withFixed(c, f, d.c1, d.c2);
    }
    // Soft choices blend numerators, which must then have their roots on the same side of the unit circle.
    if (smooth)
        makeMinimumPhase(c, m);
    // Takes a candidate numerator over denominator dn when it scores better (or as well, with ties); or, smoothly,
    // a share of it by score.
    auto offer = [&](Poly cn, const Poly& dn, bool ties)
    {
        if (!smooth)
        {
            const double score = check.score(withFixed(cn, f, dn.c1, dn.c2), bestScore);
            if (score < bestScore || (ties && score == bestScore))
            {
                c = cn;
                d = dn;
                bestScore = score;
            }
            return;
        }
        makeMinimumPhase(cn, m);
        const double score = check.score(withFixed(cn, f, dn.c1, dn.c2), softChoiceLimit(bestScore));
        const double t = softChoiceWeight(bestScore, score);
        if (t <= 0.0)
            return;
        c = toward(c, cn, t);
        d = toward(d, dn, t);
        bestScore = t >= 1.0 ? score : check.score(withFixed(c, f, d.c1, d.c2), unlimited);
    };

    // A pole pair from 0.45 fs up has no one place in the digital domain: its bilinear image lies far below it,
    // e^{pT} cannot reach above Nyquist, and the refinements below, started from a poor place, end in different
    // minima for neighbouring settings. Poles prewarped at 0.45 fs, at e^{pT} below Nyquist, or at the origin for a
    // pair above it (whose response below Nyquist is a smooth skirt that a numerator alone can follow) each start
    // with their closed-form and fitted numerators, and the refinements continue from the best of them.
    const Complex p0 = section.poles[0];
    const double edge = 0.45 * 2.0 * pi * fs;
    if (section.poleCount == 2 && std::abs(p0.imag()) > 1e-12 * std::abs(p0) && std::abs(p0) >= edge)
    {
        const double k = edge / std::tan(0.5 * edge / fs);
        const Complex prewarped = divideComplex(k + p0, k - p0);
        const Complex exact = std::exp(p0 / fs);
        const Poly places[3] = {Poly{1.0, -2.0 * prewarped.real(), std::norm(prewarped)}, Poly{1.0, 0.0, 0.0},
                                Poly{1.0, -2.0 * exact.real(), std::norm(exact)}};
        const bool usablePlace[3] = {true, std::abs(p0) >= nyquist, std::abs(p0.imag()) < 0.999 * nyquist};
        for (int place = 0; place < 3; ++place)
        {
            if (!usablePlace[place])
                continue;
            const MatchedStart alternative = matchedStart(section, fs, &places[place], holdBelow);
            Poly candidate = alternative.c;
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                if (attempt == 1 && !fitNumerator(check, alternative, candidate))
                    break;
                makeMinimumPhase(candidate, m);
                if (smooth)
                {
                    offer(candidate, places[place], false);
                    continue;
                }
                const double score = check.score(withFixed(candidate, f, places[place].c1, places[place].c2),
                                                 std::numeric_limits<double>::infinity());
                if (score < bestScore)
                {
                    bestScore = score;
                    d = places[place];
                    c = candidate;
                }
            }
        }
    }

    MatchGrid grid = frequencies;
    double maxPower = 0.0;
    std::array<double, MatchGrid::size> powers{};
    for (int i = 0; i < MatchGrid::size; ++i)
    {
        powers[idx(i)] =
            powerOverFixed(section, fixed, grid.theta[idx(i)] * fs, fs) * power(d.at(grid.z1[idx(i)], grid.z2[idx(i)]));
        maxPower = std::max(maxPower, powers[idx(i)]);
    }
    for (int i = 0; i < MatchGrid::size; ++i)
        grid.target[idx(i)] = std::log(std::max(powers[idx(i)], maxPower * 1e-20 + 1e-300));

    if (m >= 1 && !fixed.axisPair)
    {
        Complex r[2] = {Complex{-1.0, 0.0}, Complex{-1.0, 0.0}};
        int taken = 0;
        for (int i = 0; i < section.zeroCount && taken < m; ++i)
        {
            const Complex z = section.zeros[idx(i)];
            if ((fixed.fixedZeros & (1u << i)) == 0 && std::abs(z) > 1e-12 && std::abs(z.imag()) < nyquist)
                r[taken++] = std::exp(z / fs);
        }
        Poly candidate = m == 2 ? Poly{1.0, -(r[0] + r[1]).real(), (r[0] * r[1]).real()} : Poly{1.0, -r[0].real(), 0.0};
        const double scale = leastSquaresGain(grid, candidate);
        candidate = {candidate.c0 * scale, candidate.c1 * scale, candidate.c2 * scale};
        // On a tie the closed form stays.
        offer(candidate, d, false);
    }

    if (bestScore > closeEnoughScore)
    {
        Poly fitted;
        if (fitNumerator(check, start, fitted))
            offer(fitted, d, true);
    }

    // Close enough already: no refinement could be heard, and it would cost more than all the rest.
    if (bestScore <= refineAboveScore)
    {
        makeMinimumPhase(c, m);
        return withFixed(c, f, d.c1, d.c2);
    }

    Poly refined = c;
    double cost = hugeCost;
    if (m == 0)
    {
        refineNumeratorGain(grid, refined);
        cost = numeratorCost(grid, refined);
    }
    else if (m == 1)
    {
        cost = refineFirstOrderNumerator(grid, refined);
    }
    else
    {
        cost = refineSecondOrderNumerator(grid, refined);
    }
    offer(refined, d, true);

    // A numerator that vanishes on the grid costs hugeCost, so it always takes the joint fit.
    if (cost > 2.5392e-4 && bestScore > 1.0)
    {
        // The joint fit matches N / D to the analog power over the fixed numerator's, in the same exact form.
        JointProblem problem{grid};
        problem.numeratorCount = m + 1;
        problem.poleCount = std::clamp(section.poleCount, 0, 2);
        for (int i = 0; i < MatchGrid::size; ++i)
            grid.target[idx(i)] =
                std::log(std::max(powerOverFixed(section, fixed, grid.theta[idx(i)] * fs, fs), 1e-300));
        Poly jn = refined; // the joint fit continues the refined numerator
        Poly jd = d;
        refineJoint(problem, jn, jd);
        offer(jn, jd, true);
    }

    makeMinimumPhase(c, m);
    Biquad matched = withFixed(c, f, d.c1, d.c2);
    if (bestScore <= closeEnoughScore)
        return matched;

    // Between 0.45 fs and Nyquist the matched poles are mapped bilinearly, which pulls a resonance far down;
    // e^{pT} still reaches it, and a fitted numerator can follow it there.
    if (section.poleCount == 2 && std::abs(p0.imag()) > 1e-12 * std::abs(p0) && std::abs(p0) >= 0.45 * 2.0 * pi * fs &&
        std::abs(p0.imag()) < 0.999 * nyquist)
    {
        const Complex z = std::exp(p0 / fs);
        const Poly exact{1.0, -2.0 * z.real(), std::norm(z)};
        const MatchedStart alternative = matchedStart(section, fs, &exact, holdBelow);
        Poly candidate = alternative.c;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (attempt == 1 && !fitNumerator(check, alternative, candidate))
                break;
            makeMinimumPhase(candidate, m);
            if (smooth)
            {
                offer(candidate, exact, false);
                matched = withFixed(c, f, d.c1, d.c2);
                continue;
            }
            const Biquad b = withFixed(candidate, f, exact.c1, exact.c2);
            const double score = check.score(b, bestScore);
            if (score < bestScore)
            {
                matched = b;
                bestScore = score;
            }
        }
        if (bestScore <= closeEnoughScore)
            return matched;
    }

    // Near Nyquist, where e^{pT} cannot place a resonance so that a free numerator follows it, the section's own
    // bilinear transform, prewarped at its natural frequency, can be the closer one.
    double t = 0.0;
    if (section.poleCount == 2)
        t = std::sqrt(std::abs(section.poles[0] * section.poles[1]));
    else if (section.poleCount == 1)
        t = std::abs(section.poles[0]);
    const Biquad bilinear = bilinearSection(section, std::min(t, 0.49 * 2.0 * pi * fs), fs);
    if (smooth)
    {
        const double share = softChoiceWeight(bestScore, check.score(bilinear, softChoiceLimit(bestScore)));
        return {matched.b0 + share * (bilinear.b0 - matched.b0), matched.b1 + share * (bilinear.b1 - matched.b1),
                matched.b2 + share * (bilinear.b2 - matched.b2), matched.a1 + share * (bilinear.a1 - matched.a1),
                matched.a2 + share * (bilinear.a2 - matched.a2)};
    }
    return check.score(bilinear, bestScore) < bestScore ? bilinear : matched;
}

} // namespace

Biquad digitiseMatched(const AnalogSection& section, double fs) noexcept
{
    MatchGrid grid;
    fillGrid(grid, fs);
    CheckGrid checkGrid;
    fillCheckGrid(checkGrid, fs);
    AnalogDesign alone;
    alone.addSection(section);
    return digitiseMatchedOn(section, fs, grid, DesignCheck(alone, fs, checkGrid));
}

namespace
{

// The top of the fit grid, in Hz.
double fitGridTop(double fs) noexcept
{
    return std::min(0.25 * fs, 24000.0);
}

void fillFitGrid(FitGrid& grid, double fs) noexcept
{
    const double top = fitGridTop(fs);
    for (int j = 0; j < FitGrid::size; ++j)
    {
        const double omega = 2.0 * pi * 10.0 * std::pow(top / 10.0, j / 95.0);
        grid.omega[idx(j)] = omega;
        grid.z1[idx(j)] = std::polar(1.0, -omega / fs);
        grid.z2[idx(j)] = grid.z1[idx(j)] * grid.z1[idx(j)];
    }
}

Biquad digitiseFittedOn(const AnalogSection& section, double fs, const FitGrid& grid,
                        double holdBelow = lowZerosHeldBelow) noexcept
{
    const auto poles = section.matchedPoles(fs);
    const Poly d{1.0, poles.a1, poles.a2};
    const FixedNumerator fixed = fixedNumerator(section, fs, holdBelow);
    const int m = std::max(0, 2 - fixed.fixedCount);
    const int count = m + 1;

    std::array<std::array<double, 3>, 3> a{};
    std::array<double, 3> b{};
    for (int j = 0; j < FitGrid::size; ++j)
    {
        const Complex z1 = grid.z1[idx(j)];
        const Complex z2 = grid.z2[idx(j)];
        const Complex fv = fixed.f.at(z1, z2);
        if (std::norm(fv) < 1e-18)
            continue;
        // R = H(s) D(z) / F(z); the basis needs only 1 / R, taken with one division.
        const Complex s{0.0, grid.omega[idx(j)]};
        Complex numerator = section.gain * d.at(z1, z2);
        for (int i = 0; i < section.zeroCount; ++i)
            numerator *= s - section.zeros[idx(i)];
        Complex denominator = fv;
        for (int i = 0; i < section.poleCount; ++i)
            denominator *= s - section.poles[idx(i)];
        const Complex inverse = divideComplex(denominator, numerator);
        if (!std::isfinite(inverse.real()) || !std::isfinite(inverse.imag()) ||
            (std::abs(numerator.real()) < 1e-300 && std::abs(numerator.imag()) < 1e-300) ||
            (std::abs(denominator.real()) < 1e-300 && std::abs(denominator.imag()) < 1e-300))
            continue;
        const Complex difference = 1.0 - z1;
        Complex basis[3]{inverse, difference * inverse, difference * difference * inverse};
        for (int jj = 0; jj < count; ++jj)
        {
            for (int k = 0; k < count; ++k)
                a[idx(jj)][idx(k)] += 9.0 * basis[jj].real() * basis[k].real() + basis[jj].imag() * basis[k].imag();
            b[idx(jj)] += 9.0 * basis[jj].real();
        }
    }
    if (!linear::solve<3>(a, b, count))
        return digitiseMatched(section, fs);
    const double c0 = b[0];
    const double c1 = count > 1 ? b[1] : 0.0;
    const double c2 = count > 2 ? b[2] : 0.0;
    return withFixed(Poly{c0 + c1 + c2, -c1 - 2.0 * c2, c2}, fixed.f, d.c1, d.c2);
}

} // namespace

Biquad digitiseFitted(const AnalogSection& section, double fs) noexcept
{
    FitGrid grid;
    fillFitGrid(grid, fs);
    return digitiseFittedOn(section, fs, grid);
}

namespace
{

void fillErrorGrid(ErrorGrid& grid, double fs) noexcept
{
    const double top = std::min(0.45 * fs, 20000.0);
    for (int i = 0; i < ErrorGrid::size; ++i)
    {
        const double omega = 2.0 * pi * 20.0 * std::pow(top / 20.0, i / 39.0);
        grid.omega[idx(i)] = omega;
        grid.z1[idx(i)] = std::polar(1.0, -omega / fs);
        grid.z2[idx(i)] = grid.z1[idx(i)] * grid.z1[idx(i)];
    }
}

// Grids filled on first use, or taken from the caller when prepared for this rate.
class LazyGrids
{
public:
    LazyGrids(double fs, const DigitiseGrids* prepared) noexcept
        : rate(fs), given(prepared != nullptr && prepared->sampleRate == fs ? prepared : nullptr)
    {
    }

    const MatchGrid& match() noexcept
    {
        if (given != nullptr)
            return given->match;
        if (!matchFilled)
            fillGrid(owned().match, rate);
        matchFilled = true;
        return own->match;
    }

    const FitGrid& fit() noexcept
    {
        if (given != nullptr)
            return given->fit;
        if (!fitFilled)
            fillFitGrid(owned().fit, rate);
        fitFilled = true;
        return own->fit;
    }

    const ErrorGrid& error() noexcept
    {
        if (given != nullptr)
            return given->error;
        if (!errorFilled)
            fillErrorGrid(owned().error, rate);
        errorFilled = true;
        return own->error;
    }

    const CheckGrid& check() noexcept
    {
        if (given != nullptr)
            return given->check;
        if (!checkFilled)
            fillCheckGrid(owned().check, rate);
        checkFilled = true;
        return own->check;
    }

private:
    DigitiseGrids& owned() noexcept
    {
        if (!own.has_value())
            own.emplace();
        return *own;
    }

    double rate;
    const DigitiseGrids* given;
    std::optional<DigitiseGrids> own; // built only when needed: most designs use one grid or none
    bool matchFilled = false;
    bool fitFilled = false;
    bool errorFilled = false;
    bool checkFilled = false;
};

// A design's check, built on first use: designs fitted at high rates need none.
class LazyCheck
{
public:
    LazyCheck(const AnalogDesign& analog, double fs, LazyGrids& lazyGrids) noexcept
        : design(analog), rate(fs), grids(lazyGrids)
    {
    }

    const DesignCheck& get() noexcept
    {
        if (!check.has_value())
            check.emplace(design, rate, grids.check());
        return *check;
    }

private:
    const AnalogDesign& design;
    double rate;
    LazyGrids& grids;
    std::optional<DesignCheck> check;
};

// From this rate up, sections far below Nyquist are fitted in closed form (digitiseFittedOn): cheap, and close there.
constexpr double fittedFromRate = 150000.0;

// The highest frequency a section's poles and zeros reach, in rad/s: a wide band's real poles lie far apart, so
// its natural frequency (their geometric mean) can lie far below it.
double sectionReach(const AnalogSection& section) noexcept
{
    double reach = 0.0;
    for (int i = 0; i < std::clamp(section.poleCount, 0, 2); ++i)
        reach = std::max(reach, std::abs(section.poles[idx(i)]));
    for (int i = 0; i < std::clamp(section.zeroCount, 0, 2); ++i)
        reach = std::max(reach, std::abs(section.zeros[idx(i)]));
    return reach;
}

// How much of a two-pole section at a high rate is matched as at the lower rates rather than fitted: none while its
// poles and zeros stay within the fit's points, all from half as far again. Beyond its points the fitted response
// is unconstrained, and with a pole near Nyquist it can stand far above the analog one there (a wide Notch's,
// 100 dB); the matched form is judged on the dense check. Faded in, so that a dragged band moves continuously.
double smoothRamp(double x, double from, double to) noexcept;

double matchedShareAtHighRate(const AnalogSection& section, double fs) noexcept
{
    return smoothRamp(sectionReach(section) / (2.0 * pi * fitGridTop(fs)), 2.0, 3.0);
}

// A section digitised by digitise(holdBelow) with its zeros below lowZerosHeldBelow held, and one between that and
// lowZerosFreeAbove held by a share that falls smoothly from all to none across that octave.
template <typename Digitise> Biquad withLowZerosHeld(const AnalogSection& section, Digitise digitise) noexcept
{
    double lowest = lowZerosFreeAbove;
    for (int i = 0; i < std::clamp(section.zeroCount, 0, 2); ++i)
        if (holdableLowZero(section.zeros[idx(i)], lowZerosFreeAbove) &&
            std::abs(section.zeros[idx(i)]) >= lowZerosHeldBelow)
            lowest = std::min(lowest, std::abs(section.zeros[idx(i)]));
    const double held = 1.0 - smoothRamp(lowest, lowZerosHeldBelow, lowZerosFreeAbove);
    if (held <= 0.0)
        return clampedOrIdentity(digitise(lowZerosHeldBelow));
    const Biquad all = clampedOrIdentity(digitise(lowZerosFreeAbove));
    return held >= 1.0 ? all : interpolated(clampedOrIdentity(digitise(lowest)), all, held);
}

BiquadCascade digitiseOn(const AnalogDesign& design, double sampleRate, DigitiseMethod method, double prewarp,
                         LazyGrids& grids, LazyCheck& check) noexcept
{
    BiquadCascade cascade;
    cascade.sectionCount = std::clamp(design.sectionCount, 0, BiquadCascade::maxSections);
    for (int i = 0; i < cascade.sectionCount; ++i)
    {
        const AnalogSection& section = design.sections[idx(i)];
        Biquad b;
        switch (method)
        {
        case DigitiseMethod::Matched:
        {
            // A mix of two stable sections is stable: the (a1, a2) of stable poles form a convex set.
            const double share = sampleRate >= fittedFromRate && section.poleCount == 2
                                     ? matchedShareAtHighRate(section, sampleRate)
                                     : 1.0;
            if (share < 1.0)
                b = withLowZerosHeld(section, [&](double holdBelow)
                                     { return digitiseFittedOn(section, sampleRate, grids.fit(), holdBelow); });
            if (share > 0.0)
            {
                const Biquad matched =
                    withLowZerosHeld(section,
                                     [&](double holdBelow) {
                                         return digitiseMatchedOn(section, sampleRate, grids.match(), check.get(),
                                                                  design.sectionCount == 1, holdBelow);
                                     });
                b = share >= 1.0 ? matched : interpolated(b, matched, share);
            }
            break;
        }
        case DigitiseMethod::AllPassMatched:
        {
            // Clamped before mirroring, so that the numerator mirrors the denominator actually used.
            auto poles = section.matchedPoles(sampleRate);
            if (std::isfinite(poles.a1) && std::isfinite(poles.a2))
            {
                const Biquad clamped = clampedOrIdentity(Biquad{1.0, 0.0, 0.0, poles.a1, poles.a2});
                poles = {clamped.a1, clamped.a2};
            }
            if (section.poleCount == 1)
                b = {poles.a1, 1.0, 0.0, poles.a1, 0.0};
            else
                b = {poles.a2, poles.a1, 1.0, poles.a1, poles.a2};
            break;
        }
        case DigitiseMethod::Bilinear:
            b = bilinearSection(section, prewarp, sampleRate);
            break;
        default:
            break;
        }
        cascade.coefficients[idx(i)] = clampedOrIdentity(b);
    }
    if (design.gain != 1.0)
    {
        cascade.sectionCount = std::max(cascade.sectionCount, 1);
        Biquad& first = cascade.coefficients[0];
        first.b0 *= design.gain;
        first.b1 *= design.gain;
        first.b2 *= design.gain;
    }
    return cascade;
}

} // namespace

BiquadCascade digitiseWith(const AnalogDesign& design, double sampleRate, DigitiseMethod method,
                           double prewarp) noexcept
{
    LazyGrids grids(sampleRate, nullptr);
    LazyCheck check(design, sampleRate, grids);
    return digitiseOn(design, sampleRate, method, prewarp, grids, check);
}

double digitiseError(const AnalogDesign& design, const BiquadCascade& cascade, double fs) noexcept
{
    CheckGrid grid;
    fillCheckGrid(grid, fs);
    return DesignCheck(design, fs, grid, false)
        .range(cascade, std::numeric_limits<double>::infinity())
        .largestDifferenceDb();
}

namespace
{

// The analog natural frequency of a section, 0 without poles.
double naturalFrequency(const AnalogSection& section) noexcept
{
    if (section.poleCount == 2)
        return std::sqrt(std::abs(section.poles[0] * section.poles[1]));
    if (section.poleCount == 1)
        return std::abs(section.poles[0]);
    return 0.0;
}

double highestNaturalFrequency(const AnalogDesign& design) noexcept
{
    double highest = 0.0;
    for (int k = 0; k < std::min(design.sectionCount, AnalogDesign::maxSections); ++k)
        highest = std::max(highest, naturalFrequency(design.sections[idx(k)]));
    return highest;
}

// Above this score (about 0.25 dB of overshoot or 0.5 dB of shortfall) a design with a section above 0.08 fs, which
// Nyquist bends, is refined as a whole, until it scores within about 0.13 dB.
constexpr double cascadeFitAboveScore = 1.12;
constexpr double cascadeFitGoodEnough = 1.03;
constexpr int cascadeFitIterations = 40;
// The iterations of the refit from real poles paired anew.
constexpr int cascadeRefitIterations = 20;
// The last refit, of fewer sections, for designs still off after every start: above this score, about 0.4 dB of
// overshoot or 0.8 dB of shortfall; this many rounds of three iterations.
constexpr double refitAboveScore = 1.2;
constexpr int cascadeRefitRounds = 20;
// Sections above this share of fs, where Nyquist bends the curve most, are all refitted together, up to six.
constexpr double freeAllAbove = 0.35;
constexpr double cascadeFitAbove = 0.08;
// Above this score (about 0.5 dB of overshoot) after the refit, it is tried again from other starts.
constexpr double retryAboveScore = 1.12;
// Below this score (about 0.4 dB of overshoot or 0.8 dB of shortfall) a design whose zeros were fitted together
// stays as it is.
constexpr double jointAloneBelowScore = 1.2;

// The closed-form section over poles that, from 0.45 fs up, map by the bilinear transform prewarped at 0.45 fs:
// they land between 0.45 fs and Nyquist, where the matched poles, mapped without prewarping, fall up to an octave
// lower.
// With firAboveNyquist, a pair above Nyquist, whose response below it has no peak to follow, starts as poles at
// the origin: its numerator alone matches the smooth slope it leaves below Nyquist.
Biquad nearNyquistStart(const AnalogSection& section, double fs, bool firAboveNyquist) noexcept
{
    const double edge = 0.45 * 2.0 * pi * fs;
    const Complex p0 = section.poles[0];
    if (section.poleCount != 2 || !(std::abs(p0.imag()) > 1e-12 * std::abs(p0)) || std::abs(p0) < edge)
        return matchedClosedForm(section, fs);
    const double k = edge / std::tan(0.5 * edge / fs);
    const Complex z = divideComplex(k + p0, k - p0);
    const Poly poles =
        firAboveNyquist && std::abs(p0) >= pi * fs ? Poly{1.0, 0.0, 0.0} : Poly{1.0, -2.0 * z.real(), std::norm(z)};
    const MatchedStart start = matchedStart(section, fs, &poles);
    return withFixed(start.c, start.fixed.f, poles.c1, poles.c2);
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
bool insideFitLimit(const Biquad& b) noexcept
{
    constexpr double limit = 0.999;
    return std::abs(b.a2) < limit && std::abs(b.a1) < limit * (1.0 + b.a2);
}

// A free section's poles outside that margin are drawn inward by this factor until they are inside.
constexpr double freePoleShrink = 0.9995;

double smoothRamp(double x, double from, double to) noexcept
{
    const double t = std::clamp((x - from) / (to - from), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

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

// Marks the taken sections of the highest natural frequency, among the first count, as free; beyond the first
// four only those above nearNyquist (rad/s): a fit that also moves sections far below, where its points lie
// sparser, trades their accuracy for the top. Sections with a pole below the grid stay as they are, and so do
// sections below freeFromShare of fs (nearNyquist / freeAllAbove * freeFromShare): a wide band's lower half, whose
// sections fill the first four where its upper half has fewer, held the fit there (36 dB/oct Band Pass, Q 0.1, 806 Hz,
// 44.1 kHz: refitted with a section of its lower half free, 1.9 dB above its analog curve from DC to 4 kHz and 4.2
// dB below at 16.6 kHz; with its upper half alone, 0.03 and 0.16), while e^{pT} places them exactly.
constexpr double freeFromShare = 0.01;

void freeHighest(const AnalogDesign& design, int count, int taken, double nearNyquist,
                 std::array<bool, BiquadCascade::maxSections>& free) noexcept
{
    const double lowest = nearNyquist / freeAllAbove * freeFromShare;
    for (int t = 0; t < taken; ++t)
    {
        int best = -1;
        for (int k = 0; k < count; ++k)
            if (!free[idx(k)] && !poleBelowGrid(design.sections[idx(k)]) &&
                (best < 0 || naturalFrequency(design.sections[idx(k)]) > naturalFrequency(design.sections[idx(best)])))
                best = k;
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
double secondFreeShare(const AnalogDesign& design, double fs) noexcept
{
    std::array<bool, BiquadCascade::maxSections> free{};
    const int count = std::clamp(design.sectionCount, 0, BiquadCascade::maxSections);
    freeHighest(design, count, std::min(6, count), freeAllAbove * 2.0 * pi * fs, free);
    std::array<double, 2> highest{};
    for (int k = 0; k < count; ++k)
    {
        const double natural = free[idx(k)] ? naturalFrequency(design.sections[idx(k)]) : 0.0;
        if (natural > highest[0])
            highest = {natural, highest[0]};
        else if (natural > highest[1])
            highest[1] = natural;
    }
    const double lowest = 2.0 * pi * fs * freeFromShare;
    return smoothRamp(highest[1], lowest, 1.5 * lowest);
}

// The same cascade with the real poles of its free sections paired anew, each with the one nearest it, in the
// sections that held real poles: the fit moves each section's denominator on its own, so two real poles that lie
// in different sections can never become the complex pair the best cascade may have there (a steep shelf's just
// below Nyquist). The magnitude stays the same. False when nothing changes.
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
        for (int shrink = 0; shrink < 64 && !insideFitLimit(b); ++shrink)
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

// A design's score at a high rate, where the range above 24 kHz spans two octaves and more: an overshoot there
// beyond 0.5 dB counts as one in the band, as it can clip what follows; a shortfall by its sixteenth root, a quarter as
// much in dB as the dense check counts it, as nobody hears it. Counted as the check counts them, a wide Band Pass,
// whose analog level stays up far beyond Nyquist, would trade a shortfall of 5 to 12 dB in the band for one of 60 dB
// toward Nyquist, or that for an overshoot of 26 dB there.
struct AudibleScore final : CascadeJudge
{
    static constexpr double ultrasonicOvershootFree = 0.89125093813374556; // 10^-0.05

    explicit AudibleScore(const DesignCheck& designCheck) noexcept : check(designCheck) {}

    double operator()(BiquadCascade& candidate) const noexcept override
    {
        return score(check.range(candidate, std::numeric_limits<double>::infinity()));
    }

    static double score(RatioRange range) noexcept
    {
        range.low[ultrasonic] = std::sqrt(std::sqrt(range.low[ultrasonic]));
        range.high[top] = std::max(range.high[top], range.high[ultrasonic] * ultrasonicOvershootFree);
        range.high[ultrasonic] = 1.0;
        return range.score();
    }

    const DesignCheck& check;
};

void blendOrBetter(BiquadCascade& a, double& scoreA, const BiquadCascade& b, double scoreB, const CascadeJudge& judge,
                   double gate) noexcept;

// Refits the sections nearest Nyquist together on the design's dense check: where one section cannot follow its
// analog curve to Nyquist, its neighbours can make up for it. Kept only when the check improves.
// With holdLevel, the points where the analog level is flat far below the band weigh sixteen times as much, a
// shortfall there half as much as an overshoot (elsewhere a quarter): the fit then keeps the band's level rather than
// trade it for the top.
void refineWhole(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade, double& score,
                 bool holdLevel = false) noexcept
{
    CascadeFitPoints points;
    const CheckGrid& grid = check.grid;
    points.logFloor = std::log(check.floor);
    // Above the band an overshoot counts as much as in the band, and a shortfall, which the score leaves free there,
    // only by a quarter, for the one-section designs the smooth fit refits: with no pull at all toward the analog
    // level there, the fit drifts apart between neighbouring settings. The fits of several sections keep a
    // half-weighted shortfall there: without it their fit, which picks one minimum among many, ends in poorer ones.
    const bool onlyOvershootAbove = design.sectionCount == 1;
    const double regionWeight[3] = {1.0, onlyOvershootAbove ? 1.0 : 0.5, 0.1};
    // How far a shortfall at each point is free in the design's score: above the band, all but its share there.
    std::array<double, CascadeFitPoints::capacity> freeInScore{};
    auto add = [&points, &check, &freeInScore, onlyOvershootAbove](double c, double s2, double analogPower,
                                                                   Region region, double share, double weight)
    {
        if (points.count >= CascadeFitPoints::capacity || !(analogPower >= 0.0) || !std::isfinite(analogPower))
            return;
        points.cosine[idx(points.count)] = c;
        points.sine2[idx(points.count)] = s2;
        points.logTarget[idx(points.count)] = std::log(std::max(analogPower, check.floor));
        points.weight[idx(points.count)] = weight;
        points.shortfallFree[idx(points.count)] = onlyOvershootAbove && region == top ? 0.75 * (1.0 - share) : 0.0;
        freeInScore[idx(points.count)] = region == top ? 1.0 - share : 0.0;
        ++points.count;
    };
    // Every other point below fs / 16, where the sections near Nyquist change the level only slowly.
    const double sparseBelow = std::cos(2.0 * pi / 16.0);
    int heldPoints = 0; // the first points, where the analog level is flat far below the band
    for (int i = 0; i < grid.size; ++i)
        if (i % 2 == 0 || grid.cosine[idx(i)] < sparseBelow)
        {
            const Region region = i < grid.passband ? band : (i < grid.audible ? top : ultrasonic);
            const bool held = holdLevel && i < check.heldCount;
            const int before = points.count;
            add(grid.cosine[idx(i)], grid.sine2[idx(i)], check.powers[idx(i)], region,
                shortfallShare(std::sqrt(grid.omega2[idx(i)]), check.fs), regionWeight[region] * (held ? 16.0 : 1.0));
            heldPoints = i < check.heldCount ? points.count : heldPoints;
            // A negative share of a shortfall that is free counts it more: -1, half an overshoot's weight.
            if (held && points.count > before)
            {
                points.shortfallFree[idx(before)] = -1.0;
                freeInScore[idx(before)] = -1.0;
            }
        }
    // The points around a Notch's zeros lie a few hertz apart: at full weight they would pull the fit toward the
    // notch, away from the band (a one-section Notch of Q 0.5 at its clamp came out 1.1 dB off at 12 kHz for 0.6 dB
    // less shortfall beside the notch). An eighth of it still lets an overshoot there grow its weight.
    for (int i = 0; i < check.extraCount; ++i)
    {
        const bool nearNotch = i >= check.notchBegin && i < check.notchEnd;
        add(check.extraCosine[idx(i)], check.extraSine2[idx(i)], 1.0 / check.extraInverse[idx(i)],
            check.extraRegion[idx(i)], check.extraShare[idx(i)],
            regionWeight[check.extraRegion[idx(i)]] * (nearNotch ? 0.125 : 1.0));
    }

    // The zeros every matched section keeps exactly, the fit keeps too.
    for (int k = 0; k < std::min(design.sectionCount, BiquadCascade::maxSections); ++k)
    {
        const FixedNumerator fixed = fixedNumerator(design.sections[idx(k)], check.fs);
        points.heldZeros[idx(k)] = {fixed.fixedCount, fixed.f.c1, fixed.f.c2};
    }

    // The sections of the highest natural frequency are the ones Nyquist bends.
    constexpr int maxFree = 6;
    std::array<bool, BiquadCascade::maxSections> free{};
    const int count = std::min(cascade.sectionCount, design.sectionCount);
    const double nearNyquist = freeAllAbove * 2.0 * pi * check.fs;
    freeHighest(design, count, std::min(maxFree, count), nearNyquist, free);
    // The later starts and the last refit move the four highest alone: cheaper, and they leave the minima a fit of
    // more sections settles in.
    std::array<bool, BiquadCascade::maxSections> highest{};
    freeHighest(design, count, std::min(count, 4), nearNyquist, highest);
    // The fit moves only poles inside its limit: a free pole pair at the unit circle starts just inside it.
    auto drawnInside = [&free, count](BiquadCascade start) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            Biquad& b = start.coefficients[idx(k)];
            for (int shrink = 0; free[idx(k)] && shrink < 64 && !insideFitLimit(b); ++shrink)
            {
                b.a1 *= freePoleShrink;
                b.a2 *= freePoleShrink * freePoleShrink;
            }
        }
        return start;
    };
    // Numerators are reflected into the unit circle, which keeps the magnitude, and the level is moved to the
    // middle of the error where that scores better.
    struct Judge final : CascadeJudge
    {
        Judge(const DesignCheck& designCheck, int sections, bool smoothly) noexcept
            : check(designCheck), count(sections), smooth(smoothly)
        {
        }

        double operator()(BiquadCascade& candidate) const noexcept override
        {
            for (int k = 0; k < count; ++k)
            {
                Biquad& b = candidate.coefficients[idx(k)];
                Poly n{b.b0, b.b1, b.b2};
                makeMinimumPhase(n, 2);
                b = clampedOrIdentity({n.c0, n.c1, n.c2, b.a1, b.a2});
            }
            const RatioRange range = check.range(candidate, std::numeric_limits<double>::infinity());
            const double score = range.score();
            const double high = std::max(range.high[band], range.high[top]);
            const double low = range.low[band];
            if (!(high > 0.0) || !(low > 0.0) || !std::isfinite(high) || !std::isfinite(low))
                return score;
            // An overshoot counts twice: the level moves to where twice the overshoot equals the shortfall in the
            // band. A shortfall just above the band, which the score fades out, does not raise the level: where the
            // fit leaves its largest shortfall there (a steep Low Cut's resonance at Nyquist), raising the level to
            // meet it lifts the overshoot by as much. The smooth fit keeps the whole score's balance, which moves
            // continuously with that point.
            const double balanced = smooth ? low : std::min(range.lowInBand, 1.0);
            const double factor = std::pow(high * high * balanced, -1.0 / 3.0);
            BiquadCascade moved = candidate;
            const double amplitude = std::sqrt(factor);
            moved.coefficients[0].b0 *= amplitude;
            moved.coefficients[0].b1 *= amplitude;
            moved.coefficients[0].b2 *= amplitude;
            if (smooth)
            {
                // Part of the way where the two score alike, so that the level never jumps.
                const double movedScore = check.score(moved, softChoiceLimit(score));
                const double t = softChoiceWeight(score, movedScore);
                if (t <= 0.0)
                    return score;
                if (t >= 1.0)
                {
                    candidate = moved;
                    return movedScore;
                }
                const double part = std::pow(amplitude, t);
                candidate.coefficients[0].b0 *= part;
                candidate.coefficients[0].b1 *= part;
                candidate.coefficients[0].b2 *= part;
                return check.score(candidate, std::numeric_limits<double>::infinity());
            }
            const double movedScore = check.score(moved, score);
            if (movedScore < score)
            {
                candidate = moved;
                return movedScore;
            }
            return score;
        }

        const DesignCheck& check;
        int count;
        bool smooth;
    };
    const bool smooth = design.sectionCount == 1;
    const Judge judge(check, count, smooth);
    // A one-section design must not jump where a local fit would end in another minimum: it is refitted as a
    // continuous function of its settings, from its own start only (restarts from the closed forms, far off for
    // such sections, end anywhere).
    if (smooth)
    {
        // Twice as many come within about 0.15 dB more of the best a biquad can do near Nyquist, at twice the cost
        // of these designs, which the moving-band table pays while bands are dragged there.
        constexpr int smoothIterations = 20;
        fitCascadeSmoothly(points, cascade, free, judge, score, smoothIterations);
        return;
    }
    // Bounds the cost of a design: every start together takes at most this many iterations.
    int budget = cascadeFitIterations;
    {
        // Drawing the poles in may itself help: a pole pair on the unit circle just below Nyquist peaks there.
        BiquadCascade start = drawnInside(cascade);
        const double drawnScore = judge(start);
        if (drawnScore < score)
        {
            cascade = start;
            score = drawnScore;
        }
        const double before = score;
        fitCascade(points, start, free, judge, score, cascadeFitGoodEnough, budget);
        if (score < before)
            cascade = start;
    }
    // Still audibly off: the fit goes on from its result with the real poles paired anew, nearest with nearest, so
    // that two of them from different sections can become one complex pair.
    if (score > retryAboveScore)
    {
        BiquadCascade start = cascade;
        if (pairedRealPoles(start, free, count))
        {
            int more = cascadeRefitIterations;
            const double before = score;
            fitCascade(points, start, free, judge, score, cascadeFitGoodEnough, more);
            if (score < before)
                cascade = start;
        }
    }
    // Still audibly off: the per-section choices may have led the fit into a poor local minimum. It starts again
    // from the closed-form sections over poles that stay near their own frequency.
    for (int attempt = 0; attempt < 2 && score > retryAboveScore && budget > 0; ++attempt)
    {
        BiquadCascade start = cascade;
        for (int k = 0; k < count; ++k)
            start.coefficients[idx(k)] =
                clampedOrIdentity(nearNyquistStart(design.sections[idx(k)], check.fs, attempt == 1));
        Biquad& first = start.coefficients[0];
        first.b0 *= design.gain;
        first.b1 *= design.gain;
        first.b2 *= design.gain;
        start = drawnInside(start);
        const double before = score;
        fitCascade(points, start, highest, judge, score, cascadeFitGoodEnough, budget);
        if (score < before)
            cascade = start;
    }
    // Still off: the fit restarts from its best result with its weights reset, now weighing a shortfall above the band
    // only as the score does, in many short rounds. The half-weighted pull toward the analog level there leads the
    // first fits to a good minimum, but it also holds their reweighting away from the score's own smallest largest
    // error, which the reweighting then nears only slowly: a 24 dB/oct Low Cut at 0.45 fs, Q 5.8, 44.1 kHz, ended
    // 0.54 dB above and 1.09 off after four rounds on the first fits' points, and ends 0.50 and 1.00 after twenty on
    // these (the best cascade: 0.45 and 0.91).
    if (score > refitAboveScore)
    {
        for (int i = 0; i < points.count; ++i)
            points.shortfallFree[idx(i)] = freeInScore[idx(i)];
        constexpr CascadeFitRounds polish{cascadeRefitRounds, 3, cascadeRefitRounds};
        int more = cascadeRefitRounds * polish.iterations;
        BiquadCascade start = cascade;
        const double before = score;
        fitCascade(points, start, highest, judge, score, cascadeFitGoodEnough, more, polish);
        if (score < before)
            cascade = start;
    }
    // Still off: the best cascade may give most sections quite another shape than any start above. A steep shelf
    // near Nyquist keeps one resonant pair of poles and one of zeros there, and the rest of its sections all but
    // cancel, but for a real pole and zero near Nyquist and at times a pair of zeros on the unit circle above the
    // band; started from their own analog images, those sections stay caught near them (96 dB/oct, 19.7 kHz, -6 dB,
    // Q 20 at 44.1 kHz: 1.43 dB above and 2.86 off, where the best cascade reaches 0.03 and 0.06). So the fit starts
    // once more from the most resonant section alone, the others flat, and moves it and two of the flat ones, as the
    // last refit weighs its points; only where every section lies near Nyquist, as a shelf's there all do. The
    // resonant section starts as the fits above left it, and where that still ends off, as its closed form: above
    // 0.45 fs the fits may have bent it out of shape (96 dB/oct, 23.5 kHz, -6 dB, Q 14.4 at 48 kHz: 1.43 dB above
    // and 2.88 off from the first, 0.25 and 0.34 from the second). Each result comes in by score.
    for (int pass = 0; pass < 2 && score > refitAboveScore; ++pass)
    {
        BiquadCascade sparse = cascade;
        std::array<bool, BiquadCascade::maxSections> few{};
        if (!resonantAlone(design, points, count, nearNyquist, check.fs, pass == 1, sparse, few))
            break;
        freeHighest(design, count, std::min(2, count - 1), 0.0, few);
        for (int i = 0; i < points.count; ++i)
            points.shortfallFree[idx(i)] = freeInScore[idx(i)];
        constexpr CascadeFitRounds polish{cascadeRefitRounds, 3, cascadeRefitRounds};
        int more = cascadeRefitRounds * polish.iterations;
        double sparseScore = judge(sparse);
        fitCascade(points, sparse, few, judge, sparseScore, cascadeFitGoodEnough, more, polish);
        BiquadCascade blended = cascade;
        double blendedScore = score;
        blendByScore(blended, blendedScore, sparse, sparseScore, judge);
        // Cascades far apart can blend into one worse than either: then the better one is taken as it is.
        if (blendedScore > std::max(score, sparseScore))
        {
            blended = score <= sparseScore ? cascade : sparse;
            blendedScore = std::min(score, sparseScore);
        }
        cascade = blended;
        score = blendedScore;
    }
    // Still off: every start above lets a high-Q section's closed form reshape its zeros, whose images, where the
    // band lies above 0.45 fs, carry the band's dip or step that the check holds, and the fits stay caught in that
    // shape (96 dB/oct Low Shelf, 22.6 kHz, -15 dB, Q 25 at 48 kHz: 3.33 dB above and 11.95 off). Started from every
    // pole and zero at its own image e^{rT}, whose only fault is its level near Nyquist, the fit reaches 0.04 and
    // 0.05. Its fit holds the flat level below the band four times as much as the others: left to the band alone, the
    // level far below it came out of those fits up to 1.7 dB apart between settings 1 Hz apart (81.2 dB/oct High
    // Shelf, +10 dB, Q 32, dragged to 23.5 kHz at 48 kHz), half as much held. Faded in above the last refit's
    // threshold, so that a dragged band moves continuously.
    BiquadCascade image = cascade;
    bool imaged = score > refitAboveScore;
    for (int k = 0; k < count && imaged; ++k)
        imaged = points.heldZeros[idx(k)].count == 0 &&
                 poleZeroImage(design.sections[idx(k)], check.fs, image.coefficients[idx(k)]);
    if (imaged)
    {
        Biquad& first = image.coefficients[0];
        first.b0 *= design.gain;
        first.b1 *= design.gain;
        first.b2 *= design.gain;
        image = drawnInside(image);
        for (int i = 0; i < points.count; ++i)
            points.shortfallFree[idx(i)] = freeInScore[idx(i)];
        for (int i = 0; i < heldPoints && !holdLevel; ++i)
        {
            points.weight[idx(i)] *= 4.0;
            points.shortfallFree[idx(i)] = -1.0;
        }
        constexpr CascadeFitRounds polish{cascadeRefitRounds, 3, cascadeRefitRounds};
        int more = cascadeRefitRounds * polish.iterations;
        double imageScore = judge(image);
        fitCascade(points, image, free, judge, imageScore, cascadeFitGoodEnough, more, polish);
        blendOrBetter(cascade, score, image, imageScore, judge,
                      smoothRamp(score, refitAboveScore, 1.05 * refitAboveScore));
    }
}

// Above the band, where only an overshoot counts, a one-section design refitted in its smallest largest error stays
// within 15 dB of the analog level. Free, the best biquad of a high-Q shelf near Nyquist puts a zero exactly there,
// and one of a Low Cut a zero pair near it; the level there, tens of dB down, then turns with the smallest change of
// the settings as the zeros reach Nyquist and leave it (a High Shelf of Q 20 at 17.4 kHz dragged by 1 Hz: 10 dB
// at 22 kHz). Held 15 dB down it moves by 0.08 dB at most, and the band loses nothing measurable. A Notch's zeros,
// held on the unit circle, set its level there themselves.
constexpr double lowestAbove = 0.031622776601683791; // -15 dB

// Above the band a shortfall of that refit counts, in dB, by half of one in the band, and beyond 0.1 dB by a twelfth
// where that is less, both faded in from the band's top over a 20th of an octave (minimaxShortfallShare). Left free,
// a Bell of Q 5 cutting 18 dB at 21 kHz, 44.1 kHz, held the band within 0.05 dB and fell 8.7 dB below its dip at
// Nyquist, where the closed forms stay within 1.3 dB, and the display draws that dip; counted by a twelfth alone,
// Bells of Q 5 near Nyquist that the closed forms meet within 0.15 dB fell 0.75 dB below above the band. Counted by an
// eighth beyond, five fewer of the high-Q shelves that some biquad brings on target come on target.
constexpr double shortfallShareAbove = 0.5;
constexpr double shortfallShareBeyond = 1.0 / 12.0;
constexpr double shortfallBeyondAbove = 0.023025850929940458; // 0.1 dB, as the natural logarithm of a power ratio

// How much a shortfall above the band counts in that refit before the shares above: 1 at the band's top, nothing
// from a 20th of an octave above, and a smooth step between. The score fades it out over a twelfth of an octave; a
// shelf whose zeros lie just below the band's top, where its analog curve dips or steps, is met within the band only
// by a section that falls steeply just above it (Low Shelf 18 kHz, +6 dB, Q 20 at 48 kHz: 0.55 dB above and 1.09 off
// with the score's fade, 0.50 and 0.98 with this one). Faded faster, the level at Nyquist turned fast with the
// settings: a Low Shelf of Q 20 dragged by 1 Hz at 12.8 kHz, 44.1 kHz, moved there by 0.18 dB over a 48th of an
// octave, 0.06 over a 20th.
double minimaxShortfallShare(double omega, double fs) noexcept
{
    const double x = std::clamp(1.0 - 20.0 * std::log2(omega / (2.0 * pi * bandTop(fs))), 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// A one-section design refitted in the smallest largest error on its check's points, exactly, as the design's score
// counts it (fitSectionMinimax): its zeros held as the matched form holds them, the rest of its numerator and its
// denominator free. The refit of the coefficients themselves (refineWhole), led from the matched form, ends 0.2-0.5
// dB above the best biquad for high-Q shelves and Low Cuts near Nyquist (High Shelf 17.4 kHz, Q 20, -6 dB at 44.1
// kHz: 0.78 dB above and 1.50 off, the best 0.46 and 0.91); and having one optimum, found the same way for every
// setting, this one moves continuously with them. Every point above fs / 16 and every fourth below, where such a
// section changes the level only slowly. False when there is no better section.
bool minimaxSection(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade) noexcept
{
    if (design.sectionCount != 1 || cascade.sectionCount < 1)
        return false;
    const AnalogSection& section = design.sections[0];
    const int poles = section.poleCount;
    if (poles < 1 || poles > 2)
        return false;
    const FixedNumerator fixed = fixedNumerator(section, check.fs);
    const CirclePower held = circlePower(fixed.f.c0, fixed.f.c1, fixed.f.c2);
    const Biquad& b = cascade.coefficients[0];
    const CirclePower startN = circlePower(b.b0, b.b1, b.b2);
    const CirclePower startD = circlePower(1.0, b.a1, b.a2);
    SectionMinimaxPoints points;
    auto add = [&](double c, double s2, double analogPower, Region region)
    {
        const double share = region == top ? minimaxShortfallShare(check.fs * std::acos(c), check.fs) : 0.0;
        if (points.count >= SectionMinimaxPoints::capacity || !(analogPower >= 0.0) || !std::isfinite(analogPower))
            return;
        const std::size_t i = idx(points.count);
        points.cosine[i] = c;
        points.target[i] = std::max(analogPower, check.floor);
        points.held[i] = held.at(c, s2);
        const bool aboveFloor = analogPower > check.floor;
        points.shortfallShare[i] =
            !aboveFloor ? 0.0 : (region == band ? 1.0 : (region == top ? std::max(share, shortfallShareAbove) : 0.25));
        if (aboveFloor && region == top)
        {
            points.shortfallShareBeyond[i] = std::max(share, shortfallShareBeyond);
            points.shortfallBeyond[i] = (1.0 - share) * shortfallBeyondAbove;
        }
        points.overshootShare[i] = region == ultrasonic ? 0.25 : 1.0;
        points.start[i] = std::max(startN.at(c, s2) / startD.at(c, s2), check.floor);
        points.lowest[i] = region != band && aboveFloor && !fixed.axisPair ? lowestAbove : 0.0;
        ++points.count;
    };
    const CheckGrid& grid = check.grid;
    auto addAt = [&](double omega)
    {
        const double c = std::cos(omega / check.fs);
        add(c, (1.0 - c) * (1.0 + c), check.analogAt(omega), regionOf(omega, check.fs));
    };
    // In order of frequency, the peaks of the error are looked for between these points, and between the last of
    // them and Nyquist. With them the band's top, the last frequency held either way, where the level of a section
    // that falls steeply above the band is lowest within it.
    const double sparseBelow = std::cos(2.0 * pi / 16.0);
    // DC first: without it nothing holds the denominator, held at 1 there, from growing without bound together with
    // the numerator, and the margin of every bound reaches its limit for a High Cut of Q 0.7 at 7.8 kHz, 48 kHz.
    addAt(0.0);
    for (int i = 0; i < grid.size; ++i)
    {
        if (i == grid.passband)
            addAt(2.0 * pi * bandTop(check.fs));
        if (i % 4 == 0 || grid.cosine[idx(i)] < sparseBelow)
        {
            const Region region = i < grid.passband ? band : (i < grid.audible ? top : ultrasonic);
            add(grid.cosine[idx(i)], grid.sine2[idx(i)], check.powers[idx(i)], region);
        }
    }
    const int ordered = points.count;
    int nyquist = -1;
    for (int i = 0; i < check.extraCount; ++i)
    {
        const int before = points.count;
        add(check.extraCosine[idx(i)], check.extraSine2[idx(i)], 1.0 / check.extraInverse[idx(i)],
            check.extraRegion[idx(i)]);
        if (check.extraCosine[idx(i)] == -1.0 && nyquist < 0 && points.count > before)
            nyquist = before;
    }

    MinimaxSectionPowers powers;
    powers.numeratorDegree = std::max(0, poles - fixed.fixedCount);
    powers.poles = poles;
    const double dc = startD.at(1.0, 0.0);
    if (!(dc > 0.0))
        return false;
    const std::array<double, 3> d = expanded(startD);
    for (int j = 0; j < 3; ++j)
        powers.denominator[idx(j)] = j <= poles ? d[idx(j)] / dc : 0.0;
    double logScore = 0.0;
    double outOfReach = 0.0;
    std::array<bool, SectionMinimaxPoints::capacity> bounding{};
    constexpr int steps = 12;
    if (!fitSectionMinimax(points, powers, logScore, steps, &outOfReach, &bounding))
        return false;
    // The error of the fit peaks between its points, most where a resonance is narrow: by up to 0.03 dB at Q 20. An
    // exchange adds each peak of the fit's error that stands above half of it, located by a parabola through the
    // points around it, with the middles of the steps either side (a peak near Nyquist, where the analog curve bends
    // fast, can be sharper than the parabola: a High Cut of Q 0.68 at 7.1 kHz, 44.1 kHz, stood 0.35 dB above at
    // 22 kHz), and fits again from there. Every such peak is added, whether it stands above the fit's error or not, so
    // that the points move with the settings rather than come and go: a High Shelf of Q 20 at 17.4 kHz, 44.1 kHz,
    // swept in gain, jumped by 0.28 dB at Nyquist where a peak was added only once it stood above. Fitted so, a section
    // stands above and below its analog curve in the ratio the score counts, and meets a target that some biquad
    // meets exactly to within a few thousandths of a dB.
    constexpr int peaksAtMost = 30;
    // The ordered points' errors, and Nyquist's after them.
    std::array<double, SectionMinimaxPoints::capacity + 1> error{};
    std::array<double, SectionMinimaxPoints::capacity + 1> theta{};
    for (int i = 0; i < ordered; ++i)
    {
        error[idx(i)] = sectionPointError(points, i, powers);
        theta[idx(i)] = std::acos(points.cosine[idx(i)]);
    }
    int count = ordered;
    if (nyquist >= 0)
    {
        error[idx(count)] = sectionPointError(points, nyquist, powers);
        theta[idx(count++)] = pi;
    }
    const int unexchanged = points.count;
    for (int i = 1; i + 1 < count && points.count - unexchanged < peaksAtMost; ++i)
    {
        const double e0 = error[idx(i - 1)], e1 = error[idx(i)], e2 = error[idx(i + 1)];
        // Two neighbours at one error count as a peak between them.
        if (!(e1 >= e0 && e1 >= e2) || !(e1 > 0.5 * logScore))
            continue;
        const double x0 = theta[idx(i - 1)], x1 = theta[idx(i)], x2 = theta[idx(i + 1)];
        const double p = (x1 - x0) * (e1 - e2), q = (x1 - x2) * (e1 - e0);
        const double denominator = p - q;
        if (!(std::abs(denominator) > 0.0))
            continue;
        const double x = std::clamp(x1 - 0.5 * ((x1 - x0) * p - (x1 - x2) * q) / denominator, x0, x2);
        if (x != x0 && x != x1 && x != x2)
            addAt(x * check.fs);
        // A peak sharper than a parabola, as near Nyquist where the analog curve bends fast, lies off its vertex:
        // the middles of both steps beside the point bound it too.
        addAt(0.5 * (x0 + x1) * check.fs);
        addAt(0.5 * (x1 + x2) * check.fs);
    }
    if (points.count > unexchanged)
    {
        // From the fit, which the new points bound only a little more.
        for (int i = 0; i < points.count; ++i)
        {
            const double c = points.cosine[idx(i)];
            const double power = points.held[idx(i)] *
                                 (powers.numerator[0] + c * (powers.numerator[1] + c * powers.numerator[2])) /
                                 (powers.denominator[0] + c * (powers.denominator[1] + c * powers.denominator[2]));
            points.start[idx(i)] = std::max(power, check.floor);
        }
        double refitted = 0.0;
        for (int i = unexchanged; i < points.count; ++i)
            bounding[idx(i)] = true;
        if (fitSectionMinimax(points, powers, refitted, steps, &outOfReach, &bounding))
            logScore = refitted;
    }
    // Nothing below zero between the points.
    std::array<double, 3> v = powers.numerator;
    double lowest = std::min(v[0] + v[1] + v[2], v[0] - v[1] + v[2]);
    if (v[2] > 0.0 && std::abs(v[1]) < 2.0 * v[2])
        lowest = std::min(lowest, v[0] - v[1] * v[1] / (4.0 * v[2]));
    if (lowest < 0.0)
        v[0] -= lowest;
    const int m = powers.numeratorDegree;
    const Poly free = numeratorOfPower(v, m);
    Poly denominator = numeratorOfPower(powers.denominator, poles);
    makeMinimumPhase(denominator, poles);
    if (!(std::abs(denominator.c0) > 0.0))
        return false;
    Biquad result = withFixed(free, fixed.f, denominator.c1 / denominator.c0, denominator.c2 / denominator.c0);
    result.b0 /= denominator.c0;
    result.b1 /= denominator.c0;
    result.b2 /= denominator.c0;
    cascade.coefficients[0] = clampedOrIdentity(result);
    return true;
}

// Defined with the high rates' score, which they may judge by (audible).
void finish(const AnalogDesign& design, const DesignCheck& check, const CascadeJudge& judge, bool audible,
            BiquadCascade& cascade, double& score) noexcept;

// Whether a design's sections each have at most one numerator zero beside the ones held exactly, one or two in all
// (two-section Band Passes): their zeros are then fitted together (fitJointNumerator).
bool hasJointZeros(const AnalogDesign& design, double fs) noexcept
{
    int free = 0;
    for (int k = 0; k < std::clamp(design.sectionCount, 0, AnalogDesign::maxSections); ++k)
    {
        const AnalogSection& section = design.sections[idx(k)];
        const int m = section.poleCount - fixedNumerator(section, fs).fixedCount;
        if (m < 0 || m > 1)
            return false;
        free += m;
    }
    return free >= 1 && free <= 2 && design.sectionCount > 1;
}

// The cascade over the same poles with its free numerator zeros fitted together, for designs whose sections each
// have at most one zero beside the ones held exactly (two-section Band Passes): the cascade's magnitude depends on
// the product of their numerators alone, so their zeros are found as one polynomial, whose power is linear in its
// unknowns (fitPowerInCosine, as in fitNumerator), and then dealt out to the sections, the one nearer Nyquist to
// the section of the higher natural frequency. Matched
// section by section, such zeros start alike, and the refit, moving each section's coefficients on its own, hardly
// parts them; the best cascade often has them on either side of the origin. False when there is no such numerator.
bool fitJointNumerator(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade) noexcept
{
    const int count = std::min(cascade.sectionCount, design.sectionCount);
    // The numerator each section keeps: its held zeros where it has a free one, else all of it.
    std::array<Poly, BiquadCascade::maxSections> fixed{};
    std::array<int, 2> owner{};
    int free = 0;
    for (int k = 0; k < count; ++k)
    {
        const AnalogSection& section = design.sections[idx(k)];
        const FixedNumerator f = fixedNumerator(section, check.fs);
        const int m = section.poleCount - f.fixedCount;
        if (m < 0 || m > 1 || (m == 1 && free == 2))
            return false;
        const Biquad& b = cascade.coefficients[idx(k)];
        fixed[idx(k)] = m == 1 ? f.f : Poly{b.b0, b.b1, b.b2};
        if (m == 1)
            owner[idx(free++)] = k;
    }
    if (free == 0 || count != design.sectionCount)
        return false;
    constexpr int stride = 4;
    constexpr int maxPoints = CheckGrid::capacity / stride + DesignCheck::maxExtras;
    std::array<double, maxPoints> cosine;
    std::array<double, maxPoints> target;
    std::array<double, maxPoints> weight;
    int points = 0;
    auto add = [&](double c, double s2, double designPower, bool pass)
    {
        if (!(designPower >= check.floor) || !std::isfinite(designPower))
            return;
        double ratio = designPower;
        for (int k = 0; k < count; ++k)
        {
            const Biquad& b = cascade.coefficients[idx(k)];
            const Poly& f = fixed[idx(k)];
            ratio *= circlePower(1.0, b.a1, b.a2).at(c, s2) / circlePower(f.c0, f.c1, f.c2).at(c, s2);
        }
        if (!(ratio > 0.0) || !std::isfinite(ratio))
            return;
        cosine[idx(points)] = c;
        target[idx(points)] = ratio;
        weight[idx(points)] = pass ? 1.0 : 0.25;
        ++points;
    };
    const CheckGrid& grid = check.grid;
    for (int i = 0; i < grid.size; i += stride)
        add(grid.cosine[idx(i)], grid.sine2[idx(i)], check.powers[idx(i)], i < grid.passband);
    for (int i = 0; i < check.extraCount; ++i)
        add(check.extraCosine[idx(i)], check.extraSine2[idx(i)], 1.0 / check.extraInverse[idx(i)],
            check.extraRegion[idx(i)] == band);
    const int unknowns = free + 1;
    if (points < 2 * unknowns)
        return false;
    std::array<double, 3> v{};
    if (fitPowerInCosine(cosine.data(), target.data(), weight.data(), points, unknowns, 8, v) != PowerFit::solved)
        return false;
    // With its roots inside the unit circle, so that they can be dealt out as zeros.
    Poly joint = numeratorOfPower(v, free);
    makeMinimumPhase(joint, free);
    if (!(joint.c0 > 0.0) || !std::isfinite(joint.c1) || !std::isfinite(joint.c2))
        return false;
    std::array<double, 2> roots{-joint.c1 / joint.c0, 0.0};
    if (free == 2)
    {
        // A pair of complex zeros cannot be dealt out: both sections take its real part, where the real pairs
        // next to it end.
        const double discriminant = std::max(joint.c1 * joint.c1 - 4.0 * joint.c0 * joint.c2, 0.0);
        const double q = -0.5 * (joint.c1 + std::copysign(std::sqrt(discriminant), joint.c1));
        if (q == 0.0)
            return false;
        roots = {q / joint.c0, joint.c2 / q};
        if (roots[0] < roots[1])
            std::swap(roots[0], roots[1]);
        if (naturalFrequency(design.sections[idx(owner[0])]) > naturalFrequency(design.sections[idx(owner[1])]))
            std::swap(roots[0], roots[1]);
    }
    // Each section keeps its share of the level, and its sign, as matched; together they give the fitted level.
    double leads = 1.0;
    for (int j = 0; j < free; ++j)
        leads *= cascade.coefficients[idx(owner[idx(j)])].b0;
    if (!(std::abs(leads) > 0.0))
        return false;
    const double scale = std::pow(std::abs(joint.c0 / leads), 1.0 / free);
    BiquadCascade fitted = cascade;
    for (int k = 0; k < count; ++k)
    {
        Biquad& b = fitted.coefficients[idx(k)];
        const Poly& f = fixed[idx(k)];
        int j = 0;
        while (j < free && owner[idx(j)] != k)
            ++j;
        if (j == free)
            continue;
        const double lead = b.b0 * scale;
        const Poly n = multiply(f, lead, -lead * roots[idx(j)], 0.0);
        b = {n.c0, n.c1, n.c2, b.a1, b.a2};
    }
    cascade = fitted;
    return true;
}

// The Q of a section's complex pole pair, 0 without one.
double poleQ(const AnalogSection& section) noexcept
{
    if (section.poleCount != 2 || section.poles[0].imag() == 0.0 || section.poles[0].real() >= 0.0)
        return 0.0;
    return std::abs(section.poles[0]) / (-2.0 * section.poles[0].real());
}

// The choices of digitiseChoosing for a one-section design, made continuous: the matched and bilinear forms are
// blended where they score alike, and the refit comes in gradually above its threshold.
BiquadCascade digitiseSectionSmoothly(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                                      const BiquadCascade& matched, double score) noexcept
{
    struct PlainJudge final : CascadeJudge
    {
        explicit PlainJudge(const DesignCheck& designCheck) noexcept : check(designCheck) {}

        double operator()(BiquadCascade& candidate) const noexcept override
        {
            return check.score(candidate, std::numeric_limits<double>::infinity());
        }

        const DesignCheck& check;
    };
    const PlainJudge plain(check.get());
    BiquadCascade best = matched;
    if (design.checkError)
    {
        const BiquadCascade bilinear = digitiseOn(design, sampleRate, DigitiseMethod::Bilinear,
                                                  std::min(0.45 * 2.0 * pi * sampleRate, design.centre), grids, check);
        blendByScore(best, score, bilinear, check.get().score(bilinear, softChoiceLimit(score)), plain);
    }
    // Where Nyquist bends the section, it is refitted once it is off by more than 0.25 dB or so, faded in over 2 % of
    // score, and a section of pole Q from 4 always, faded in over a seventh of an octave and from Q 3 on. The
    // matched and bilinear forms' score can jump between neighbouring settings (a High Shelf of Q 20 at 17.4 kHz,
    // 44.1 kHz, swept in gain: 0.43 to 0.54 dB for 0.01 dB), and a refit faded in by that score jumps with it: the
    // local refit by 0.5 dB at Nyquist, this one, reaching further from the closed forms, by 2.6 dB.
    const double nearNyquist =
        smoothRamp(highestNaturalFrequency(design) / (2.0 * pi * sampleRate), 0.9 * cascadeFitAbove, cascadeFitAbove);
    const double gate =
        std::max(nearNyquist >= 1.0 ? smoothRamp(score, cascadeFitAboveScore / 1.02, cascadeFitAboveScore * 1.02) : 0.0,
                 smoothRamp(poleQ(design.sections[0]), 3.0, 4.0) * nearNyquist);
    if (gate > 0.0)
    {
        // The refit of the whole design, which moves the coefficients themselves, ends in a local minimum; the
        // smallest largest error of the section is found exactly, and found alike for neighbouring settings.
        BiquadCascade refined = best;
        double refinedScore = score;
        if (minimaxSection(design, check.get(), refined))
            refinedScore = plain(refined);
        else
            refineWhole(design, check.get(), refined, refinedScore);
        blendByScore(best, score, refined, refinedScore, plain, gate);
    }
    finish(design, check.get(), plain, false, best, score);
    return best;
}

// A design's score on its check, as a judge of candidates that need no adjusting.
struct PlainScore final : CascadeJudge
{
    explicit PlainScore(const DesignCheck& designCheck) noexcept : check(designCheck) {}

    double operator()(BiquadCascade& candidate) const noexcept override
    {
        return check.score(candidate, std::numeric_limits<double>::infinity());
    }

    const DesignCheck& check;
};

// A design whose zeros are fitted together, as a continuous function of its settings: the closed forms over the
// poles at e^{pT}, with the bilinear form and then the fitted zeros coming in by score (blendByScore). The
// per-section refinements and the refit are left out: their choices are not continuous, and mid-band, where the
// fitted zeros alone keep such a band within about 0.7 dB, they are not needed.
BiquadCascade digitiseJointly(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                              double& score) noexcept
{
    const PlainScore plain(check.get());
    BiquadCascade best;
    best.sectionCount = std::clamp(design.sectionCount, 0, BiquadCascade::maxSections);
    for (int k = 0; k < best.sectionCount; ++k)
        best.coefficients[idx(k)] = clampedOrIdentity(matchedClosedForm(design.sections[idx(k)], sampleRate));
    Biquad& first = best.coefficients[0];
    first.b0 *= design.gain;
    first.b1 *= design.gain;
    first.b2 *= design.gain;
    score = plain(best);
    if (design.checkError)
    {
        const BiquadCascade bilinear = digitiseOn(design, sampleRate, DigitiseMethod::Bilinear,
                                                  std::min(0.45 * 2.0 * pi * sampleRate, design.centre), grids, check);
        blendByScore(best, score, bilinear, check.get().score(bilinear, softChoiceLimit(score)), plain);
    }
    BiquadCascade joint = best;
    if (fitJointNumerator(design, check.get(), joint))
    {
        const double jointScore = plain(joint);
        blendByScore(best, score, joint, jointScore, plain);
    }
    return best;
}

BiquadCascade digitiseSeparately(const AnalogDesign& design, double sampleRate, LazyGrids& grids,
                                 LazyCheck& check) noexcept;

BiquadCascade digitiseChoosing(const AnalogDesign& design, double sampleRate, const DigitiseGrids* prepared) noexcept
{
    LazyGrids grids(sampleRate, prepared);
    LazyCheck check(design, sampleRate, grids);
    if (design.method != DigitiseMethod::Matched)
        return digitiseOn(design, sampleRate, design.method, design.prewarp, grids, check);
    // Zeros fitted together, where they miss audibly, give way by score to the sections digitised one by one and
    // refitted as a whole: near Nyquist, where the poles must move. Where Nyquist bends no section (below the
    // refit's range, faded in over a fifth of an octave), those are close enough already.
    const double nyquistBends =
        smoothRamp(highestNaturalFrequency(design) / (2.0 * pi * sampleRate), 0.87 * cascadeFitAbove, cascadeFitAbove);
    if (sampleRate < 150000.0 && nyquistBends > 0.0 && hasJointZeros(design, sampleRate))
    {
        double score = 0.0;
        BiquadCascade joint = digitiseJointly(design, sampleRate, grids, check, score);
        const double gate = smoothRamp(score, jointAloneBelowScore / 1.02, jointAloneBelowScore * 1.02);
        if (gate <= 0.0 && nyquistBends >= 1.0)
            return joint;
        const BiquadCascade separate = digitiseSeparately(design, sampleRate, grids, check);
        const double separateScore = check.get().score(separate, std::numeric_limits<double>::infinity());
        BiquadCascade blended = joint;
        double blendedScore = score;
        blendByScore(blended, blendedScore, separate, separateScore, PlainScore(check.get()), gate);
        // Cascades far apart can blend into one worse than either: then the better one is taken as it is.
        if (blendedScore > std::max(score, separateScore))
        {
            blended = score <= separateScore ? joint : separate;
            blendedScore = std::min(score, separateScore);
        }
        for (int k = 0; k < std::clamp(blended.sectionCount, 0, BiquadCascade::maxSections); ++k)
            blended.coefficients[idx(k)] =
                interpolated(blended.coefficients[idx(k)], separate.coefficients[idx(k)], 1.0 - nyquistBends);
        return blended;
    }
    return digitiseSeparately(design, sampleRate, grids, check);
}

// Moves a toward b by score (blendByScore); cascades far apart can blend into one worse than either (a Notch's refit
// from 1.22 and 1.015 into 5.05), and then the better one is taken as it is.
void blendOrBetter(BiquadCascade& a, double& scoreA, const BiquadCascade& b, double scoreB, const CascadeJudge& judge,
                   double gate) noexcept
{
    const BiquadCascade before = a;
    const double beforeScore = scoreA;
    blendByScore(a, scoreA, b, scoreB, judge, gate);
    if (scoreA > std::max(beforeScore, scoreB))
    {
        a = beforeScore <= scoreB ? before : b;
        scoreA = std::min(beforeScore, scoreB);
    }
}

// The score of a check that counts the level far below the band, as the dense check or the high rates' scores.
struct HeldJudge final : CascadeJudge
{
    HeldJudge(const DesignCheck& designCheck, bool audibleScore) noexcept : check(designCheck), audible(audibleScore) {}

    double operator()(BiquadCascade& candidate) const noexcept override
    {
        const RatioRange range = check.range(candidate, std::numeric_limits<double>::infinity());
        return audible ? AudibleScore::score(range) : range.score();
    }

    const DesignCheck& check;
    bool audible;
};

// A design that moves the flat level far below the band by more than 1 dB is refitted with that level held
// (refineWhole, holdLevel), and the refit comes in by score over the next 0.2 dB, so that a dragged band moves
// continuously. Only such a design pays for it.
void holdLevel(const AnalogDesign& design, const DesignCheck& check, const CascadeJudge& judge, bool audible,
               BiquadCascade& cascade, double& score) noexcept
{
    if (check.heldCount == 0 || !(check.levelShare > 0.0) ||
        highestNaturalFrequency(design) <= cascadeFitAbove * 2.0 * pi * check.fs)
        return;
    const RatioRange range = check.range(cascade, std::numeric_limits<double>::infinity());
    const double heldRatio = std::max(range.heldHigh, 1.0 / range.heldLow);
    const double gate = smoothRamp(heldRatio, 1.2589254117941673, 1.3182567385564072); // 1 to 1.2 dB
    if (!(gate > 0.0))
        return;
    // Judged with the level counted: the design's own choices, made without it, stay as they are wherever the level
    // holds.
    DesignCheck holding = check;
    holding.heldShare = check.levelShare;
    BiquadCascade refined = cascade;
    double refinedScore = holding.score(refined, std::numeric_limits<double>::infinity());
    refineWhole(design, holding, refined, refinedScore, true);
    const HeldJudge held(holding, audible);
    double heldScore = held(cascade);
    blendOrBetter(cascade, heldScore, refined, held(refined), held, gate);
    score = judge(cascade);
}

// The last passes of a design (checked by check, judged by judge, audible as for holdLevel): a Notch whose design
// stands above its analog curve beside the notch, where the check's grid has no points, is refitted on a check that has
// them, and the refit comes in by score as that check sees more than the plain one, over 0.5 to 0.75 dB of score
// (an overshoot of a quarter to three eighths of a dB; below, the refit, chasing a few tenths, ended in minima that
// overshoot near Nyquist between the check's points: a 17 dB/oct Notch of Q 1 at 22.5 kHz, 48 kHz, by 1.9 dB); then the
// level far below the band is held (holdLevel), on the check that sees the notch where there is one. Designs without
// such faults stay as they are, and pay only for the look.
void finish(const AnalogDesign& design, const DesignCheck& check, const CascadeJudge& judge, bool audible,
            BiquadCascade& cascade, double& score) noexcept
{
    bool notch = false;
    for (int k = 0; k < std::clamp(design.sectionCount, 0, AnalogDesign::maxSections) && !notch; ++k)
    {
        const FixedNumerator fixed = fixedNumerator(design.sections[idx(k)], check.fs);
        notch = fixed.axisPair && fixed.axisOmega < pi * check.fs;
    }
    if (!notch)
    {
        holdLevel(design, check, judge, audible, cascade, score);
        return;
    }
    // The check with the points beside the notch added: its score is the larger of the plain check's and theirs.
    DesignCheck nearNotch = check;
    nearNotch.addNotchNeighbourhood(design);
    const HeldJudge notchJudge(nearNotch, audible);
    RatioRange beside = nearNotch.extrasRange(cascade, nearNotch.notchBegin, nearNotch.notchEnd);
    double notchScore = std::max(score, audible ? AudibleScore::score(beside) : beside.score());
    const double gate = smoothRamp(notchScore / score, 1.122018454, 1.188502227); // 0.5 to 0.75 dB
    if (gate > 0.0 && highestNaturalFrequency(design) > cascadeFitAbove * 2.0 * pi * check.fs)
    {
        BiquadCascade refined = cascade;
        double refinedScore = nearNotch.score(refined, std::numeric_limits<double>::infinity());
        refineWhole(design, nearNotch, refined, refinedScore);
        blendOrBetter(cascade, notchScore, refined, notchJudge(refined), notchJudge, gate);
    }
    holdLevel(design, nearNotch, notchJudge, audible, cascade, notchScore);
    score = judge(cascade);
}

// A cheap bound on a design fitted at a high rate, whose sections all lie far below Nyquist: its score, as the dense
// check scores, on a sparse grid. Away from the sections' extremes, which it takes too, both curves are smooth
// there: a fitted cascade that strays (above the fit's points, toward Nyquist, or on the skirt of a wide band whose
// lowest pole lies near DC) does so over octaves, which points a third of an octave apart see.
double highRateProbeScore(const AnalogDesign& design, const BiquadCascade& cascade, double fs,
                          const CheckGrid& grid) noexcept
{
    const int sections = std::clamp(design.sectionCount, 0, AnalogDesign::maxSections);
    std::array<SectionPowers, AnalogDesign::maxSections> analog{};
    for (int k = 0; k < sections; ++k)
        analog[idx(k)] = sectionPowers(design.sections[idx(k)]);
    const double gain2 = design.gain * design.gain;
    auto analogAt = [&](double omega)
    {
        double p = gain2;
        for (int k = 0; k < sections; ++k)
            p *= analog[idx(k)].at(omega * omega);
        return p;
    };
    // The dense check's floor, without its crossings: the points here lie above the fit's top, far from them.
    double floor = DesignCheck::levelFloor;
    if (design.centre > 0.0 && design.centre < pi * fs)
    {
        const double centre = analogAt(design.centre);
        if (std::isfinite(centre))
            floor = std::clamp(0.01 * centre, 1e-8, DesignCheck::levelFloor);
    }
    CascadePowers powers;
    if (!powers.set(cascade))
        return std::numeric_limits<double>::infinity();
    const int count = powers.count;
    RatioRange range;
    range.topShortfall = false;
    auto addAt = [&](double omega, double c, double s2)
    {
        DesignCheck::addTo(range, std::max(powers.at(c, s2), floor) / std::max(analogAt(omega), floor),
                           regionOf(omega, fs), shortfallShare(omega, fs));
    };
    auto add = [&](double omega)
    {
        const double c = std::cos(omega / fs);
        addAt(omega, c, (1.0 - c) * (1.0 + c));
    };
    // Every sixteenth point of the dense check's grid, a third of an octave apart, its last, and Nyquist.
    auto addPoint = [&](int i) { addAt(std::sqrt(grid.omega2[idx(i)]), grid.cosine[idx(i)], grid.sine2[idx(i)]); };
    for (int i = 0; i < grid.size; i += 16)
        addPoint(i);
    if (grid.size > 0)
        addPoint(grid.size - 1);
    add(pi * fs);
    for (int k = 0; k < count; ++k)
    {
        std::array<double, 2> cosines{};
        const int extremes = digitalExtremes(powers.n[idx(k)], powers.d[idx(k)], cosines);
        for (int i = 0; i < extremes; ++i)
            add(fs * std::acos(cosines[idx(i)]));
    }
    for (int k = 0; k < sections; ++k)
    {
        std::array<double, 3> omegas{};
        const int found = analogKeyFrequencies(design.sections[idx(k)], analog[idx(k)], fs, omegas);
        for (int i = 0; i < found; ++i)
            add(omegas[idx(i)]);
    }
    return AudibleScore::score(range);
}

// Every two-pole section of a design at a high rate fitted (digitiseFittedOn), or matched as at the lower rates.
BiquadCascade highRateSections(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                               const BiquadCascade& from, bool fitted) noexcept
{
    BiquadCascade result = from;
    bool first = false;
    for (int k = 0; k < std::min(result.sectionCount, design.sectionCount); ++k)
    {
        const AnalogSection& section = design.sections[idx(k)];
        if (section.poleCount != 2)
            continue;
        result.coefficients[idx(k)] =
            withLowZerosHeld(section,
                             [&](double holdBelow)
                             {
                                 return fitted ? digitiseFittedOn(section, sampleRate, grids.fit(), holdBelow)
                                               : digitiseMatchedOn(section, sampleRate, grids.match(), check.get(),
                                                                   design.sectionCount == 1, holdBelow);
                             });
        first = first || k == 0;
    }
    if (first && design.gain != 1.0)
    {
        Biquad& b = result.coefficients[0];
        b.b0 *= design.gain;
        b.b1 *= design.gain;
        b.b2 *= design.gain;
    }
    return result;
}

// The best of a design's candidates by AudibleScore: it moves toward each by score; cascades far apart can blend into
// one worse than either, and then the better one is taken as it is once the gate is fully open.
struct AudibleChoice
{
    AudibleChoice(const DesignCheck& check, const BiquadCascade& start) noexcept : judge(check), best(start)
    {
        score = judge(best);
    }

    void offer(BiquadCascade candidate, double gate) noexcept
    {
        const double candidateScore = judge(candidate);
        const BiquadCascade before = best;
        const double beforeScore = score;
        blendByScore(best, score, candidate, candidateScore, judge, gate);
        if (score > std::min(beforeScore, candidateScore))
        {
            const bool taken = gate >= 1.0 && candidateScore < beforeScore;
            best = taken ? candidate : before;
            score = taken ? candidateScore : beforeScore;
        }
    }

    const AudibleScore judge;
    BiquadCascade best;
    double score = 1.0;
};

// Every section of a design in its closed form over the poles at e^{pT}, on the section count of from.
BiquadCascade closedForms(const AnalogDesign& design, double sampleRate, const BiquadCascade& from) noexcept
{
    BiquadCascade closed = from;
    for (int k = 0; k < std::min(closed.sectionCount, design.sectionCount); ++k)
        closed.coefficients[idx(k)] = clampedOrIdentity(matchedClosedForm(design.sections[idx(k)], sampleRate));
    if (design.sectionCount > 0)
    {
        closed.coefficients[0].b0 *= design.gain;
        closed.coefficients[0].b1 *= design.gain;
        closed.coefficients[0].b2 *= design.gain;
    }
    return closed;
}

// At high rates the design is kept as it is while it stays within the cheap bound and all its sections were fitted.
// Otherwise it is checked in full, and where it is off, the sections fitted and matched each way, the bilinear form,
// and then the refit of the whole come in as at the lower rates, blended by score, so that a dragged band moves
// continuously.
BiquadCascade checkedAtHighRate(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                                const BiquadCascade& matched) noexcept
{
    double reach = 0.0;
    double matchedShare = 0.0;
    bool twoPole = true;
    for (int k = 0; k < std::clamp(design.sectionCount, 0, AnalogDesign::maxSections); ++k)
    {
        const AnalogSection& section = design.sections[idx(k)];
        reach = std::max(reach, sectionReach(section));
        twoPole = twoPole && section.poleCount == 2;
        if (section.poleCount == 2)
            matchedShare = std::max(matchedShare, matchedShareAtHighRate(section, sampleRate));
    }
    if (twoPole && matchedShare <= 0.0 &&
        highRateProbeScore(design, matched, sampleRate, grids.check()) <= refineAboveScore)
        return matched;
    AudibleChoice choice(check.get(), matched);
    BiquadCascade& best = choice.best;
    double& score = choice.score;
    auto offer = [&choice](const BiquadCascade& candidate, double gate) { choice.offer(candidate, gate); };
    // Within about 0.25 dB of overshoot or 0.5 dB of shortfall (as the refit's threshold) the design stays as it
    // is; the other candidates come in over 2 % of score above, so that a dragged band moves continuously.
    const double gate = smoothRamp(score, cascadeFitAboveScore / 1.02, cascadeFitAboveScore * 1.02);
    if (gate <= 0.0)
        return matched;
    // The matched sections keep exact poles and fit their numerators on the dense check; the fitted ones fit the
    // complex response far below Nyquist. Either can be the closer one, for the whole design, on either side of the
    // reach where the first design switches.
    if (matchedShare > 0.0)
    {
        const BiquadCascade fitted = highRateSections(design, sampleRate, grids, check, matched, true);
        offer(fitted, gate);
    }
    if (matchedShare < 1.0)
    {
        const BiquadCascade alike = highRateSections(design, sampleRate, grids, check, matched, false);
        offer(alike, gate);
    }
    // The closed forms over the poles at e^{pT}: where the fits of single sections chase one another (a wide Band
    // Pass, whose upper poles lie near Nyquist), they can stay closer than either.
    offer(closedForms(design, sampleRate, matched), gate);
    const BiquadCascade bilinear = digitiseOn(design, sampleRate, DigitiseMethod::Bilinear,
                                              std::min(0.45 * 2.0 * pi * sampleRate, design.centre), grids, check);
    offer(bilinear, gate);
    const double refitGate = smoothRamp(score, cascadeFitAboveScore / 1.02, cascadeFitAboveScore * 1.02);
    if (refitGate > 0.0 && reach > cascadeFitAbove * 2.0 * pi * sampleRate)
    {
        BiquadCascade refined = best;
        double refinedScore = check.get().score(best, std::numeric_limits<double>::infinity());
        refineWhole(design, check.get(), refined, refinedScore);
        offer(refined, refitGate);
    }
    finish(design, check.get(), choice.judge, true, best, score);
    // A blend of sections a hair inside the stability margin may round to just outside it.
    for (int k = 0; k < std::clamp(best.sectionCount, 0, BiquadCascade::maxSections); ++k)
        best.coefficients[idx(k)] = clampedOrIdentity(best.coefficients[idx(k)]);
    return best;
}

BiquadCascade digitiseSeparately(const AnalogDesign& design, double sampleRate, LazyGrids& grids,
                                 LazyCheck& check) noexcept
{
    BiquadCascade matched = digitiseOn(design, sampleRate, DigitiseMethod::Matched, 0.0, grids, check);
    if (sampleRate >= fittedFromRate)
        return checkedAtHighRate(design, sampleRate, grids, check, matched);
    double score = check.get().score(matched, std::numeric_limits<double>::infinity());
    // Within 0.05 dB (a score of 10^0.005) the matched result stays without a second design.
    if (score <= 1.0116)
        return matched;
    if (design.sectionCount == 1)
        return digitiseSectionSmoothly(design, sampleRate, grids, check, matched, score);
    BiquadCascade best = matched;
    if (design.checkError)
    {
        BiquadCascade bilinear = digitiseOn(design, sampleRate, DigitiseMethod::Bilinear,
                                            std::min(0.45 * 2.0 * pi * sampleRate, design.centre), grids, check);
        // On a tie the matched result stays.
        const double bilinearScore = check.get().score(bilinear, score);
        if (bilinearScore < score)
        {
            best = bilinear;
            score = bilinearScore;
        }
    }
    if (score > cascadeFitAboveScore && highestNaturalFrequency(design) > cascadeFitAbove * 2.0 * pi * sampleRate)
    {
        refineWhole(design, check.get(), best, score);
    }
    else if (highestNaturalFrequency(design) <= cascadeFitAbove * 2.0 * pi * sampleRate)
    {
        // Below, Nyquist hardly bends a section, but a steep skirt still reaches it near the floor, where each
        // section's own error adds up (an 18 dB/oct High Cut at 1.6 kHz, 32 kHz, ends 1.96 dB below its analog curve
        // at 13 kHz, where some cascade stays within 0.19 dB above and 0.39 below; the upper half of a wide Band Pass
        // likewise): a design that far off is refitted too, and the refit comes in by score over 2 % of score. Only
        // where the refit moves two sections or more: one alone cannot follow such a skirt, and traded the band's
        // level for it instead (a 12 dB/oct Band Pass of Q 0.3: 0.55 dB above its analog curve from DC up).
        const PlainScore plain(check.get());
        const double gate = smoothRamp(score, cascadeFitAboveScore / 1.02, cascadeFitAboveScore * 1.02) *
                            secondFreeShare(design, sampleRate);
        if (gate > 0.0)
        {
            BiquadCascade refined = best;
            double refinedScore = score;
            refineWhole(design, check.get(), refined, refinedScore);
            blendOrBetter(best, score, refined, refinedScore, plain, gate);
        }
    }
    finish(design, check.get(), PlainScore(check.get()), false, best, score);
    return best;
}

} // namespace

bool refinesNearNyquist(const AnalogDesign& design, double sampleRate) noexcept
{
    // Where digitiseChoosing starts to fade in the refit (nyquistBends).
    return design.method == DigitiseMethod::Matched &&
           highestNaturalFrequency(design) > 0.87 * cascadeFitAbove * 2.0 * pi * sampleRate;
}

void DigitiseGrids::prepare(double fs) noexcept
{
    sampleRate = fs;
    fillGrid(match, fs);
    fillFitGrid(fit, fs);
    fillErrorGrid(error, fs);
    fillCheckGrid(check, fs);
}

BiquadCascade digitise(const AnalogDesign& design, double sampleRate) noexcept
{
    return digitiseChoosing(design, sampleRate, nullptr);
}

BiquadCascade digitise(const AnalogDesign& design, double sampleRate, const DigitiseGrids& grids) noexcept
{
    return digitiseChoosing(design, sampleRate, &grids);
}

BiquadCascade designDigital(const FilterSpec& spec, double sampleRate) noexcept
{
    return digitise(designAnalog(spec, sampleRate), sampleRate);
}

BiquadCascade designDigital(const FilterSpec& spec, double sampleRate, const DigitiseGrids& grids) noexcept
{
    return digitise(designAnalog(spec, sampleRate), sampleRate, grids);
}

} // namespace zolt
