/*
 * Turns an analog design of pole-zero sections into a digital biquad cascade. The matched method
 * maps poles through e^{pT}, keeps zeros at DC or on the frequency axis exact, and fits the rest
 * of the numerator to the analog log power on a grid. When that fit stays poor, it refits
 * numerator and denominator together; at 150 kHz and above, two-pole sections get a linear
 * least-squares fit instead. When the design asks, digitise measures the matched cascade against
 * the analog levels and takes a prewarped bilinear one if that is closer. Grids are the caller's
 * when prepared for the rate, else built on first use.
 */
#include "engine/Digitise.h"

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
// The cost of a fit that cannot be scored: a zero power on the grid or an unstable denominator.
// Any scorable fit is cheaper.
constexpr double hugeCost = 1e300;
// A bound just inside the stability triangle |a2| < 1, |a1| < 1 + a2, used by clampedOrIdentity.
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

    // z1 and z2 stand for z^-1 and z^-2, both supplied by the grids; on the unit circle z1 = e^{-j
    // theta}.
    Complex at(Complex z1, Complex z2) const noexcept { return c0 + c1 * z1 + c2 * z2; }
};

double power(Complex v) noexcept
{
    return std::norm(v);
}

// |H(j omega)|^2 of one analog section, as a product of squared distances, leaving out the zeros in skip.
double sectionPower(const AnalogSection& section, double omega, unsigned skip = 0) noexcept
{
    // Squared distances from j omega to each root give the power with no complex division. Bit i
    // of skip drops zero i, which powerOverFixed replaces by its closed form.
    const Complex s { 0.0, omega };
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

// Solves the n x n system a x = b in place by Gaussian elimination with partial pivoting; false when a pivot
// is too small to divide by.
template <std::size_t N>
bool solveLinear(std::array<std::array<double, N>, N>& a, std::array<double, N>& b, int n) noexcept
{
    // Rows are swapped whole, together with b, so the largest remaining entry of each column
    // becomes the pivot. Back substitution then overwrites b with the solution. Only the leading n
    // x n block is used, so one N serves smaller systems.
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int row = col + 1; row < n; ++row)
            if (std::abs(a[idx(row)][idx(col)]) > std::abs(a[idx(pivot)][idx(col)]))
                pivot = row;
        // The negated test also rejects a NaN pivot.
        if (!(std::abs(a[idx(pivot)][idx(col)]) >= 1e-300))
            return false;
        if (pivot != col)
        {
            std::swap(a[idx(pivot)], a[idx(col)]);
            std::swap(b[idx(pivot)], b[idx(col)]);
        }
        for (int row = col + 1; row < n; ++row)
        {
            const double factor = a[idx(row)][idx(col)] / a[idx(col)][idx(col)];
            for (int k = col; k < n; ++k)
                a[idx(row)][idx(k)] -= factor * a[idx(col)][idx(k)];
            b[idx(row)] -= factor * b[idx(col)];
        }
    }
    for (int row = n - 1; row >= 0; --row)
    {
        double sum = b[idx(row)];
        for (int k = row + 1; k < n; ++k)
            sum -= a[idx(row)][idx(k)] * b[idx(k)];
        b[idx(row)] = sum / a[idx(row)][idx(row)];
    }
    return true;
}

// Normal equations are symmetric: only the upper triangle is accumulated.
template <std::size_t N>
void mirrorUpperTriangle(std::array<std::array<double, N>, N>& a, int n) noexcept
{
    for (int j = 1; j < n; ++j)
        for (int k = 0; k < j; ++k)
            a[idx(j)][idx(k)] = a[idx(k)][idx(j)];
}

// The zeros that a matched numerator keeps exactly: DC zeros and one imaginary-axis pair below Nyquist.
struct FixedNumerator
{
    // The product of the fixed factors in z^-1; it is 1 when nothing is fixed.
    Poly f;
    int fixedCount = 0;
    bool dcZero = false;
    bool axisPair = false;
    unsigned fixedZeros = 0; // bit i: zero i of the section is held by f
    // The pair's frequency in rad/s.
    double axisOmega = 0.0;
};

Poly multiply(const Poly& p, double d0, double d1, double d2) noexcept
{
    // Products of degree above two do not occur: at most two zeros are fixed.
    return { p.c0 * d0, p.c1 * d0 + p.c0 * d1, p.c2 * d0 + p.c1 * d1 + p.c0 * d2 };
}

FixedNumerator fixedNumerator(const AnalogSection& section, double fs) noexcept
{
    FixedNumerator result;
    for (int i = 0; i < section.zeroCount; ++i)
    {
        const Complex z = section.zeros[idx(i)];
        const double magnitude = std::abs(z);
        if (magnitude <= 1e-12)
        {
            // A zero at the origin of s maps to z = 1, which gives the factor 1 - z^-1.
            result.f = multiply(result.f, 1.0, -1.0, 0.0);
            result.fixedCount += 1;
            result.dcZero = true;
            result.fixedZeros |= 1u << i;
        }
        else if (section.zeroCount == 2 && std::abs(z.real()) <= 1e-9 * magnitude && magnitude < 0.98 * pi * fs)
        {
            // A conjugate pair at +-j w0 below 0.98 of Nyquist maps onto the unit circle at e^{+-j
            // w0/fs}, so the notch stays exactly at w0. The pair takes both zeros, hence bits 0
            // and 1 and the break.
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
double powerOverFixed(const AnalogSection& section, const FixedNumerator& fixed, double omega, double fs) noexcept
{
    // theta is in radians per sample.
    const double theta = omega / fs;
    double result = sectionPower(section, omega, fixed.fixedZeros);
    for (int i = 0; i < section.zeroCount; ++i)
    {
        if ((fixed.fixedZeros & (1u << i)) == 0)
            continue;
        // The axis pair's closed form covers both of its zeros, so it is applied once and the loop
        // ends. Each DC zero adds its own factor instead, so two DC zeros multiply by fs^2 x^2
        // twice.
        if (fixed.axisPair)
        {
            const double theta0 = fixed.axisOmega / fs;
            const double a = xOverSin(0.5 * (theta + theta0));
            const double b = xOverSin(0.5 * (theta - theta0));
            result *= fs * fs * fs * fs * a * a * b * b;
            break;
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
    // The power of the matched denominator d is multiplied back in, since the free numerator must
    // also cancel it.
    return powerOverFixed(section, fixed, omega, fs) * power(d.at(z1, z2Of(z1)));
}

void fillGrid(MatchGrid& grid, double fs) noexcept
{
    // At 48 kHz v is 20000 Hz; at 44.1 kHz it is 19845 Hz.
    const double v = std::min(0.45 * fs, 20000.0);
    for (int i = 0; i < MatchGrid::size; ++i)
    {
        double hz;
        if (i < 48)
        {
            // The first 48 points are log-spaced from 10 Hz (i = 0) to v (i = 47), at full weight.
            hz = 10.0 * std::pow(v / 10.0, i / 47.0);
            grid.weight[idx(i)] = 1.0;
        }
        else
        {
            // Later points step linearly from v towards 0.4995 fs, in eighths of that span, at
            // weight 0.02: the band above v counts, but barely steers the fit.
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
        // The log of zero power is minus infinity, so such a numerator is scored hugeCost and
        // never preferred.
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
    // The sum is halved because the factor scales amplitude while the targets are log power. A
    // numerator whose power sits on average at a quarter of the targets (mean residual ln 4) is
    // scaled by exp(ln 4 / 2) = 2.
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
    Residuals residuals {};
    double cost = numeratorCost(grid, n, &residuals);
    if (cost >= hugeCost)
        return cost;
    for (int iteration = 0; iteration < 8; ++iteration)
    {
        std::array<std::array<double, 3>, 3> a {};
        std::array<double, 3> b {};
        for (int i = 0; i < MatchGrid::size; ++i)
        {
            const Complex z1 = grid.z1[idx(i)];
            const Complex z2 = grid.z2[idx(i)];
            const Complex value = n.at(z1, z2);
            const double twoOverP = 2.0 / power(value);
            const double r = residuals[idx(i)];
            const Complex basis[3] = { Complex { 1.0, 0.0 }, z1, z2 };
            double jacobian[3] {};
            for (int k = 0; k < count; ++k)
                jacobian[k] = (std::conj(value) * basis[k]).real() * twoOverP;
            const double w = grid.weight[idx(i)];
            for (int j = 0; j < count; ++j)
            {
                for (int k = j; k < count; ++k)
                    a[idx(j)][idx(k)] += w * jacobian[j] * jacobian[k];
                // b collects -J^T W r, so the solution of the normal equations is the Gauss-Newton
                // step.
                b[idx(j)] -= w * jacobian[j] * r;
            }
        }
        mirrorUpperTriangle(a, count);
        for (int k = 0; k < count; ++k)
            a[idx(k)][idx(k)] *= 1.000001;
        if (!solveLinear<3>(a, b, count))
            return cost;

        bool taken = false;
        double scale = 1.0;
        // Backtracking tries the full step, then half of it, down to a sixteenth; the first try
        // that lowers the cost is taken.
        for (int attempt = 0; attempt < 5; ++attempt, scale *= 0.5)
        {
            Poly candidate = n;
            for (int k = 0; k < count; ++k)
                coefficient(candidate, k) += scale * b[idx(k)];
            Residuals candidateResiduals {};
            const double candidateCost = numeratorCost(grid, candidate, &candidateResiduals);
            if (std::isfinite(candidateCost) && candidateCost < cost)
            {
                // The fit stops early when less than a millionth of the cost was gained or the
                // cost is practically zero.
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
        // No shortened step helped, so the current numerator stands.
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
    // This is the stability triangle of 1 + a1 z^-1 + a2 z^-2 (for one pole, |a1| < 1), with a
    // small margin.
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
        // The residual is log(|N|^2 / |D|^2) minus the target, so N / D is fitted as a whole.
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
    // The unknowns are nc numerator coefficients, then a1 and, with two poles, a2. The
    // denominator's leading 1 stays fixed, which is why its basis starts at z^-1.
    const int nc = problem.numeratorCount;
    const int count = nc + problem.poleCount;
    // Levenberg-Marquardt damping starts at 0.001. It grows tenfold after each rejected try and
    // shrinks to 0.3 of itself, not below 1e-9, after an accepted one.
    double lambda = 0.001;
    Residuals residuals {};
    double cost = jointCost(problem, n, d, &residuals);
    // The fit stops after eight iterations or once the cost falls below 1e-10.
    for (int iteration = 0; iteration < 8 && cost > 1e-10; ++iteration)
    {
        std::array<std::array<double, 5>, 5> normal {};
        std::array<double, 5> gradient {};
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
            const Complex basis[3] = { Complex { 1.0, 0.0 }, z1, z2 };
            const double twoOverPn = 2.0 / pn;
            const double twoOverPd = 2.0 / pd;
            double jacobian[5] {};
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
        // Each iteration gets up to six tries with growing damping. A candidate with an unstable
        // denominator scores hugeCost, so it is never accepted.
        for (int attempt = 0; attempt < 6; ++attempt)
        {
            auto a = normal;
            auto step = gradient;
            for (int k = 0; k < count; ++k)
                a[idx(k)][idx(k)] *= 1.0 + lambda;
            if (!solveLinear<5>(a, step, count))
                return;
            Poly nn = n;
            Poly dd = d;
            for (int k = 0; k < nc; ++k)
                coefficient(nn, k) += step[idx(k)];
            for (int k = 0; k < problem.poleCount; ++k)
                coefficient(dd, k + 1) += step[idx(nc + k)];
            Residuals candidateResiduals {};
            const double candidateCost = jointCost(problem, nn, dd, &candidateResiduals);
            if (candidateCost < cost)
            {
                // Convergence here means under 1e-4 relative gain, looser than in the
                // numerator-only fit.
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
        // All six tries failed, so the fit ends with the best n and d so far.
        if (!accepted)
            return;
    }
}

Biquad withFixed(const Poly& c, const Poly& f, double a1, double a2) noexcept
{
    // The free numerator is multiplied by the fixed factors; a0 = 1 is implied.
    const Poly b = multiply(c, f.c0, f.c1, f.c2);
    return { b.c0, b.c1, b.c2, a1, a2 };
}

// Reflects numerator roots outside the unit circle inside it, keeping the magnitude response.
void makeMinimumPhase(Poly& c, int m) noexcept
{
    if (m == 1)
    {
        // For c0 + c1 z^-1, swapping the coefficients moves the root -c1/c0 to its reciprocal and
        // keeps the magnitude on the unit circle.
        if (std::abs(c.c1) > std::abs(c.c0))
            std::swap(c.c0, c.c1);
        return;
    }
    // Other orders are left as they are, and so is a zero c0, since the quadratic below would then
    // have no finite roots.
    if (m != 2 || c.c0 == 0.0)
        return;
    const Complex root = std::sqrt(Complex { c.c1 * c.c1 - 4.0 * c.c0 * c.c2, 0.0 });
    Complex r0 = (-c.c1 + root) / (2.0 * c.c0);
    Complex r1 = (-c.c1 - root) / (2.0 * c.c0);
    // Each root outside the unit circle becomes 1 / conj(r), and the gain takes |r|, which keeps
    // the magnitude on the unit circle. Example: {1, -3, 2} has roots 1 and 2; 2 becomes 0.5 with
    // gain 2, giving {2, -3, 1}.
    double gain = c.c0;
    for (Complex* r : { &r0, &r1 })
    {
        const double magnitude = std::abs(*r);
        if (magnitude > 1.0)
        {
            *r = 1.0 / std::conj(*r);
            gain *= magnitude;
        }
    }
    c.c0 = gain;
    // Roots come as a conjugate pair or as two reals, so the real parts of their sum and product
    // give the coefficients exactly.
    c.c1 = -gain * (r0 + r1).real();
    c.c2 = gain * (r0 * r1).real();
}

Biquad clampedOrIdentity(Biquad b) noexcept
{
    // Any non-finite coefficient gives the default Biquad rather than being clamped.
    if (!(std::isfinite(b.b0) && std::isfinite(b.b1) && std::isfinite(b.b2) && std::isfinite(b.a1)
          && std::isfinite(b.a2)))
        return {};
    // a2 is clamped first, because the bound on a1 depends on it.
    b.a2 = std::clamp(b.a2, -stabilityLimit, stabilityLimit);
    const double limit = stabilityLimit * (1.0 + b.a2);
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
        return { -std::exp(poles[0].real() * t), 0.0 };
    // Sections with no poles, or more than two, get default PoleCoefficients.
    if (poleCount != 2)
        return {};
    const Complex p0 = poles[0];
    if (std::abs(p0.imag()) > 1e-12 * std::abs(p0))
    {
        // Poles near or above Nyquist cannot be reached by e^{pT}; those map bilinearly instead.
        const Complex z = std::abs(p0) < 0.45 * 2.0 * pi * fs
                              ? std::exp(p0 * t)
                              : divideComplex(1.0 + p0 * (0.5 * t), 1.0 - p0 * (0.5 * t));
        // For the conjugate pair z and conj z, (1 - z z^-1)(1 - conj z z^-1) gives a1 = -2 Re z
        // and a2 = |z|^2. The limit 0.45 * 2 pi fs is 0.9 of Nyquist in rad/s, which is 21.6 kHz
        // at 48 kHz.
        return { -2.0 * z.real(), std::norm(z) };
    }
    // Two real poles are each mapped on their own.
    const double e0 = std::exp(p0.real() * t);
    const double e1 = std::exp(poles[1].real() * t);
    return { -(e0 + e1), e0 * e1 };
}

Biquad bilinearSection(const AnalogSection& section, double prewarp, double fs) noexcept
{
    // k is 2 fs, or with a prewarp w in rad/s it is w / tan(w / 2fs), so the analog frequency w
    // lands exactly on the same digital frequency.
    const double k = prewarp > 0.0 ? prewarp / std::tan(prewarp / (2.0 * fs)) : 2.0 * fs;
    auto coefficients = [](const std::array<Complex, 2>& roots, int count) {
        Poly p { 1.0, 0.0, 0.0 }; // c0, c1, c2 of c2 s^2 + c1 s + c0
        // A root pair gives s^2 - (r0 + r1) s + r0 r1, taken from real and imaginary parts, which
        // is exact for a conjugate or a real pair. No roots give the constant 1.
        if (count == 2)
            p = { roots[0].real() * roots[1].real() - roots[0].imag() * roots[1].imag(),
                  -(roots[0].real() + roots[1].real()), 1.0 };
        else if (count == 1)
            p = { -roots[0].real(), 1.0, 0.0 };
        return p;
    };
    const Poly c = coefficients(section.zeros, section.zeroCount);
    const Poly d = coefficients(section.poles, section.poleCount);
    const double g = section.gain;

    if (section.poleCount == 1 && section.zeroCount <= 1)
    {
        // The first-order form: no cancelled pole and zero at z = -1.
        const double v = k + d.c0;
        // This substitutes s = k (1 - z^-1) / (1 + z^-1) and multiplies through by (1 + z^-1);
        // dividing by v = k + d.c0 makes a0 = 1.
        return { g * (c.c1 * k + c.c0) / v, g * (c.c0 - c.c1 * k) / v, 0.0, (d.c0 - k) / v, 0.0 };
    }
    const double k2 = k * k;
    // The second-order substitution multiplies through by (1 + z^-1)^2; v is the resulting a0,
    // which is divided out of every coefficient.
    const double v = d.c2 * k2 + d.c1 * k + d.c0;
    return { g * (c.c2 * k2 + c.c1 * k + c.c0) / v, 2.0 * g * (c.c0 - c.c2 * k2) / v,
             g * (c.c2 * k2 - c.c1 * k + c.c0) / v, 2.0 * (d.c0 - d.c2 * k2) / v, (d.c2 * k2 - d.c1 * k + d.c0) / v };
}

namespace
{

// What the matched digitisation of one section starts from: its denominator, the fixed numerator and the
// closed-form free numerator.
struct MatchedStart
{
    Poly d;
    FixedNumerator fixed;
    Poly c { 0.0, 0.0, 0.0 };
    // The order of the free numerator: the pole count minus the fixed zeros, not below 0.
    int m = 0;
};

MatchedStart matchedStart(const AnalogSection& section, double fs) noexcept
{
    MatchedStart start;
    const auto poles = section.matchedPoles(fs);
    start.d = { 1.0, poles.a1, poles.a2 };
    start.fixed = fixedNumerator(section, fs);
    const FixedNumerator& fixed = start.fixed;
    // Two poles with one DC zero give m = 1; two poles with an axis pair give m = 0.
    const int m = std::max(0, section.poleCount - fixed.fixedCount);
    start.m = m;
    const double nyquist = pi * fs;
    auto required = [&](double omega) { return requiredPower(section, start.d, fixed, omega, fs); };

    double t = 0.0;
    if (section.poleCount == 2)
        t = std::sqrt(std::abs(section.poles[0] * section.poles[1]));
    else if (section.poleCount == 1)
        t = std::abs(section.poles[0]);
    // t is the natural frequency of the poles, clamped between 2 Hz (4 pi rad/s) and 0.9 of
    // Nyquist.
    t = std::clamp(t, 4.0 * pi, 0.45 * 2.0 * pi * fs);

    Poly& c = start.c;
    if (m == 0)
    {
        // With only a gain free, it is matched at one frequency: the geometric mean of t and
        // Nyquist above a DC zero, 0.001 Hz below an axis notch, else t.
        const double tm = fixed.dcZero ? std::sqrt(t * nyquist) : (fixed.axisPair ? 2.0 * pi * 0.001 : t);
        c.c0 = std::sqrt(required(tm));
    }
    else if (m == 1)
    {
        // Matched near DC (or at t after a DC zero) and at Nyquist.
        const double tm = fixed.dcZero ? t : 2.0 * pi * 0.001;
        const double tn = required(nyquist);
        // For c0 + c1 z^-1 the power is c0^2 + c1^2 + 2 c0 c1 cos theta. Nyquist gives (c0 - c1)^2
        // = tn and the other point gives u = 2 c0 c1, so s = |c0 + c1| and delta = |c0 - c1|
        // recover both. The max keeps the roots real when the two targets disagree.
        const double u = (required(tm) - tn) / (std::cos(tm / fs) + 1.0);
        const double v = std::max(std::abs(u), u + tn);
        const double s = std::sqrt(u + v);
        const double delta = std::sqrt(v - u);
        c = { 0.5 * (s + delta), 0.5 * (s - delta), 0.0 };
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
        // With b0 = (c0 + c1 + c2)^2 and b1 = (c0 - c1 + c2)^2, the power at t is phi0 b0 + phi1
        // b1 - 16 phi0 phi1 c0 c2, so b2 = -4 c0 c2. With w = c0 + c2, c0 then solves c0^2 - w c0
        // - b2/4 = 0, clamped to stay real.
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
    // Only the closed-form start is used here, with no grid refinement.
    return withFixed(start.c, start.fixed.f, start.d.c1, start.d.c2);
}

namespace
{

Biquad digitiseMatchedOn(const AnalogSection& section, double fs, const MatchGrid& frequencies) noexcept
{
    MatchedStart start = matchedStart(section, fs);
    Poly& d = start.d;
    Poly& c = start.c;
    const FixedNumerator& fixed = start.fixed;
    const Poly& f = fixed.f;
    const int m = start.m;
    const double nyquist = pi * fs;
    // The grid is copied, so the targets written below stay local to this call.
    MatchGrid grid = frequencies;
    double maxPower = 0.0;
    std::array<double, MatchGrid::size> powers {};
    for (int i = 0; i < MatchGrid::size; ++i)
    {
        powers[idx(i)] = powerOverFixed(section, fixed, grid.theta[idx(i)] * fs, fs)
                         * power(d.at(grid.z1[idx(i)], grid.z2[idx(i)]));
        maxPower = std::max(maxPower, powers[idx(i)]);
    }
    // Targets are floored 200 dB below the grid's peak power, so deep analog notches stay finite
    // in log.
    for (int i = 0; i < MatchGrid::size; ++i)
        grid.target[idx(i)] = std::log(std::max(powers[idx(i)], maxPower * 1e-20 + 1e-300));

    // A second start maps the free zeros like the poles, z = e^{s0/fs}. Zeros at the origin, or
    // with an imaginary part beyond Nyquist, are skipped, and their places stay at z = -1. The
    // result is scaled to its best gain and kept only if it scores below the closed-form start.
    if (m >= 1 && !fixed.axisPair)
    {
        Complex r[2] = { Complex { -1.0, 0.0 }, Complex { -1.0, 0.0 } };
        int taken = 0;
        for (int i = 0; i < section.zeroCount && taken < m; ++i)
        {
            const Complex z = section.zeros[idx(i)];
            if (std::abs(z) > 1e-12 && std::abs(z.imag()) < nyquist)
                r[taken++] = std::exp(z / fs);
        }
        Poly candidate = m == 2 ? Poly { 1.0, -(r[0] + r[1]).real(), (r[0] * r[1]).real() }
                                : Poly { 1.0, -r[0].real(), 0.0 };
        const double scale = leastSquaresGain(grid, candidate);
        candidate = { candidate.c0 * scale, candidate.c1 * scale, candidate.c2 * scale };
        if (numeratorCost(grid, candidate) < numeratorCost(grid, c))
            c = candidate;
    }

    double cost = hugeCost;
    if (m == 0)
    {
        refineNumeratorGain(grid, c);
        cost = numeratorCost(grid, c);
    }
    else if (m == 1)
    {
        cost = refineFirstOrderNumerator(grid, c);
    }
    else
    {
        cost = refineSecondOrderNumerator(grid, c);
    }

    // A numerator that vanishes on the grid costs hugeCost, so it always takes the joint fit.
    if (cost > 2.5392e-4)
    {
        // The joint fit matches N / D to the analog power over the fixed numerator's, in the same exact form.
        JointProblem problem { grid };
        // The joint fit starts from the current c, with m + 1 coefficients, and from the matched
        // d; both may move.
        problem.numeratorCount = m + 1;
        problem.poleCount = std::clamp(section.poleCount, 0, 2);
        // The targets now leave out the denominator's power, since D is being fitted.
        for (int i = 0; i < MatchGrid::size; ++i)
            grid.target[idx(i)] =
                std::log(std::max(powerOverFixed(section, fixed, grid.theta[idx(i)] * fs, fs), 1e-300));
        refineJoint(problem, c, d);
    }

    // Minimum phase is applied last, and to the free part only; the fixed zeros already lie on the
    // unit circle.
    makeMinimumPhase(c, m);
    return withFixed(c, f, d.c1, d.c2);
}

} // namespace

Biquad digitiseMatched(const AnalogSection& section, double fs) noexcept
{
    // A fresh grid is built on each call; digitise with prepared grids avoids refilling it.
    MatchGrid grid;
    fillGrid(grid, fs);
    return digitiseMatchedOn(section, fs, grid);
}

namespace
{

void fillFitGrid(FitGrid& grid, double fs) noexcept
{
    // At 192 kHz top is 24000 Hz, not fs/4. Points are log-spaced from 10 Hz at j = 0 to top at j
    // = 95.
    const double top = std::min(0.25 * fs, 24000.0);
    for (int j = 0; j < FitGrid::size; ++j)
    {
        const double omega = 2.0 * pi * 10.0 * std::pow(top / 10.0, j / 95.0);
        grid.omega[idx(j)] = omega;
        grid.z1[idx(j)] = std::polar(1.0, -omega / fs);
        grid.z2[idx(j)] = grid.z1[idx(j)] * grid.z1[idx(j)];
    }
}

Biquad digitiseFittedOn(const AnalogSection& section, double fs, const FitGrid& grid) noexcept
{
    const auto poles = section.matchedPoles(fs);
    const Poly d { 1.0, poles.a1, poles.a2 };
    const FixedNumerator fixed = fixedNumerator(section, fs);
    // m is counted against two, not poleCount: the free part takes whatever the fixed zeros leave
    // of a second-order numerator.
    const int m = std::max(0, 2 - fixed.fixedCount);
    const int count = m + 1;

    std::array<std::array<double, 3>, 3> a {};
    std::array<double, 3> b {};
    for (int j = 0; j < FitGrid::size; ++j)
    {
        const Complex z1 = grid.z1[idx(j)];
        const Complex z2 = grid.z2[idx(j)];
        const Complex fv = fixed.f.at(z1, z2);
        // At a fixed zero F vanishes, and the point carries no information.
        if (std::norm(fv) < 1e-18)
            continue;
        // R = H(s) D(z) / F(z); the basis needs only 1 / R, taken with one division.
        const Complex s { 0.0, grid.omega[idx(j)] };
        Complex numerator = section.gain * d.at(z1, z2);
        for (int i = 0; i < section.zeroCount; ++i)
            numerator *= s - section.zeros[idx(i)];
        Complex denominator = fv;
        for (int i = 0; i < section.poleCount; ++i)
            denominator *= s - section.poles[idx(i)];
        const Complex inverse = divideComplex(denominator, numerator);
        if (!std::isfinite(inverse.real()) || !std::isfinite(inverse.imag())
            || (std::abs(numerator.real()) < 1e-300 && std::abs(numerator.imag()) < 1e-300)
            || (std::abs(denominator.real()) < 1e-300 && std::abs(denominator.imag()) < 1e-300))
            continue;
        const Complex difference = 1.0 - z1;
        // The free numerator is written in powers of (1 - z^-1), C = c0 + c1 (1 - z^-1) + c2 (1 -
        // z^-1)^2, and fitted so that C / R is close to 1. The real part of the misfit weighs nine
        // times the imaginary part.
        Complex basis[3] { inverse, difference * inverse, difference * difference * inverse };
        for (int jj = 0; jj < count; ++jj)
        {
            for (int k = 0; k < count; ++k)
                a[idx(jj)][idx(k)] += 9.0 * basis[jj].real() * basis[k].real() + basis[jj].imag() * basis[k].imag();
            b[idx(jj)] += 9.0 * basis[jj].real();
        }
    }
    if (!solveLinear<3>(a, b, count))
        return digitiseMatched(section, fs);
    const double c0 = b[0];
    const double c1 = count > 1 ? b[1] : 0.0;
    const double c2 = count > 2 ? b[2] : 0.0;
    // Expanding the (1 - z^-1) basis gives c0 + c1 + c2, -c1 - 2 c2 and c2.
    return withFixed(Poly { c0 + c1 + c2, -c1 - 2.0 * c2, c2 }, fixed.f, d.c1, d.c2);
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
    // Points are log-spaced from 20 Hz at i = 0 to min(0.45 fs, 20 kHz) at i = 39.
    const double top = std::min(0.45 * fs, 20000.0);
    for (int i = 0; i < ErrorGrid::size; ++i)
    {
        const double omega = 2.0 * pi * 20.0 * std::pow(top / 20.0, i / 39.0);
        grid.omega[idx(i)] = omega;
        grid.z1[idx(i)] = std::polar(1.0, -omega / fs);
        grid.z2[idx(i)] = grid.z1[idx(i)] * grid.z1[idx(i)];
    }
}

using ErrorLevels = std::array<double, ErrorGrid::size>;

// Levels in dB floored at -60, from powers taken as products of squared distances: no complex division.
double flooredDb(double power) noexcept
{
    // Below the -60 dB floor, analog and digital levels count as equal, so notch depths do not
    // enter the comparison.
    return std::max(10.0 * std::log10(std::max(power, 1e-30)), -60.0);
}

ErrorLevels analogLevels(const AnalogDesign& design, const ErrorGrid& grid) noexcept
{
    ErrorLevels levels {};
    for (int i = 0; i < ErrorGrid::size; ++i)
    {
        // The design's overall gain is squared, as the levels are taken from power.
        double p = design.gain * design.gain;
        for (int k = 0; k < design.sectionCount; ++k)
            p *= sectionPower(design.sections[idx(k)], grid.omega[idx(i)]);
        levels[idx(i)] = flooredDb(p);
    }
    return levels;
}

double worstDifference(const ErrorLevels& analog, const BiquadCascade& cascade, const ErrorGrid& grid) noexcept
{
    double worst = 0.0;
    for (int i = 0; i < ErrorGrid::size; ++i)
    {
        double numerator = 1.0;
        double denominator = 1.0;
        for (int k = 0; k < cascade.sectionCount; ++k)
        {
            const Biquad& b = cascade.coefficients[idx(k)];
            // Numerator and denominator powers are multiplied over all sections and divided once.
            numerator *= power(b.b0 + b.b1 * grid.z1[idx(i)] + b.b2 * grid.z2[idx(i)]);
            denominator *= power(1.0 + b.a1 * grid.z1[idx(i)] + b.a2 * grid.z2[idx(i)]);
        }
        const double difference = std::abs(analog[idx(i)] - flooredDb(numerator / denominator));
        // A NaN on either side counts as the worst possible match.
        if (!(difference <= worst))
            worst = std::isnan(difference) ? std::numeric_limits<double>::infinity() : difference;
    }
    return worst;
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
        // Each owned grid is filled once, and only when it is asked for; the others stay unfilled.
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

private:
    DigitiseGrids& owned() noexcept
    {
        // The storage is made once, for the first grid that needs filling.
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
};

BiquadCascade digitiseOn(const AnalogDesign& design, double sampleRate, DigitiseMethod method, double prewarp,
                         LazyGrids& grids) noexcept
{
    BiquadCascade cascade;
    // At most maxSections are digitised; further analog sections are dropped.
    cascade.sectionCount = std::clamp(design.sectionCount, 0, BiquadCascade::maxSections);
    for (int i = 0; i < cascade.sectionCount; ++i)
    {
        const AnalogSection& section = design.sections[idx(i)];
        Biquad b;
        switch (method)
        {
        case DigitiseMethod::Matched:
            // At 150 kHz and above, two-pole sections take the linear fit; one-pole sections, and
            // all sections at lower rates, take the matched fit.
            if (sampleRate >= 150000.0 && section.poleCount == 2)
                b = digitiseFittedOn(section, sampleRate, grids.fit());
            else
                b = digitiseMatchedOn(section, sampleRate, grids.match());
            break;
        case DigitiseMethod::AllPassMatched:
        {
            // Clamped before mirroring, so that the numerator mirrors the denominator actually used.
            auto poles = section.matchedPoles(sampleRate);
            if (std::isfinite(poles.a1) && std::isfinite(poles.a2))
            {
                const Biquad clamped = clampedOrIdentity(Biquad { 1.0, 0.0, 0.0, poles.a1, poles.a2 });
                poles = { clamped.a1, clamped.a2 };
            }
            // The numerator is the denominator reversed, so |N| = |D| on the unit circle: the
            // section has unit gain everywhere and changes only phase.
            if (section.poleCount == 1)
                b = { poles.a1, 1.0, 0.0, poles.a1, 0.0 };
            else
                b = { poles.a2, poles.a1, 1.0, poles.a1, poles.a2 };
            break;
        }
        case DigitiseMethod::Bilinear:
            b = bilinearSection(section, prewarp, sampleRate);
            break;
        // For any other method, b stays a default Biquad.
        default:
            break;
        }
        // Every section is clamped into the stability region, or reset when it is not finite.
        cascade.coefficients[idx(i)] = clampedOrIdentity(b);
    }
    if (design.gain != 1.0)
    {
        // A design with no sections still gets one, whose numerator carries the overall gain.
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
    return digitiseOn(design, sampleRate, method, prewarp, grids);
}

double digitiseError(const AnalogDesign& design, const BiquadCascade& cascade, double fs) noexcept
{
    ErrorGrid grid;
    fillErrorGrid(grid, fs);
    return worstDifference(analogLevels(design, grid), cascade, grid);
}

namespace
{

BiquadCascade digitiseChoosing(const AnalogDesign& design, double sampleRate, const DigitiseGrids* prepared) noexcept
{
    LazyGrids grids(sampleRate, prepared);
    // Other methods are taken as asked, with the design's own prewarp.
    if (design.method != DigitiseMethod::Matched)
        return digitiseOn(design, sampleRate, design.method, design.prewarp, grids);
    BiquadCascade matched = digitiseOn(design, sampleRate, DigitiseMethod::Matched, 0.0, grids);
    // There is no check without checkError, nor at 150 kHz and above.
    if (!design.checkError || sampleRate >= 150000.0)
        return matched;
    const ErrorGrid& errorGrid = grids.error();
    const ErrorLevels analog = analogLevels(design, errorGrid);
    const double matchedError = worstDifference(analog, matched, errorGrid);
    // Within 0.05 dB at every point of the error grid, the matched cascade is kept without trying
    // bilinear.
    if (matchedError <= 0.05)
        return matched;
    BiquadCascade bilinear = digitiseOn(design, sampleRate, DigitiseMethod::Bilinear,
                                        std::min(0.45 * 2.0 * pi * sampleRate, design.centre), grids);
    return matchedError > worstDifference(analog, bilinear, errorGrid) ? bilinear : matched;
}

} // namespace

void DigitiseGrids::prepare(double fs) noexcept
{
    // LazyGrids compares this stored rate, so prepared grids serve only designs at exactly fs.
    sampleRate = fs;
    fillGrid(match, fs);
    fillFitGrid(fit, fs);
    fillErrorGrid(error, fs);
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
    // Without prepared grids, each design builds whatever grids it needs.
    return digitise(designAnalog(spec, sampleRate), sampleRate);
}

BiquadCascade designDigital(const FilterSpec& spec, double sampleRate, const DigitiseGrids& grids) noexcept
{
    return digitise(designAnalog(spec, sampleRate), sampleRate, grids);
}

} // namespace zolt
