// The match grid of one rate, the least-squares fits of a section's numerator (and poles) on its log power, and the
// Lawson fit of a power in cos theta.
#include "engine/design/digitise/Stages.h"

#include "engine/design/LinearSolve.h"

namespace zolt::digitising
{

void fillGrid(MatchGrid& grid, double fs) noexcept
{
    const double v = std::min(bandTopShare * fs, bandTopAtHighRatesHz);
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
            hz = v + (matchGridTopShare * fs - v) * (i - 47) / 8.0;
            grid.weight[idx(i)] = 0.02;
        }
        const double theta = 2.0 * pi * hz / fs;
        grid.theta[idx(i)] = theta;
        grid.z1[idx(i)] = std::polar(1.0, -theta);
        grid.z2[idx(i)] = grid.z1[idx(i)] * grid.z1[idx(i)];
    }
}

// Weighted squared log-power error of a numerator on the grid; keeps the residuals for the next linearisation.
double numeratorCost(const MatchGrid& grid, const Poly& n, Residuals* residuals) noexcept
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

namespace
{

// The weighted normal equations of a Gauss-Newton step in n unknowns over the match grid, summed point by point in
// registers: summed through the arrays, each point waited on the store of the one before. jacobianAt(i, jacobian)
// fills the point's row and returns false where the step cannot be made.
template <int n, std::size_t size, typename JacobianAt>
bool accumulateGridNormal(const MatchGrid& grid, const Residuals& residuals, JacobianAt jacobianAt,
                          std::array<std::array<double, size>, size>& a, std::array<double, size>& b) noexcept
{
    constexpr auto count = static_cast<std::size_t>(n);
    double sa[count][count]{};
    double sb[count]{};
    for (int i = 0; i < MatchGrid::size; ++i)
    {
        double jacobian[size]{};
        if (!jacobianAt(i, jacobian))
            return false;
        const double r = residuals[idx(i)];
        const double w = grid.weight[idx(i)];
        for (int j = 0; j < n; ++j)
        {
            for (int k = j; k < n; ++k)
                sa[j][k] += w * jacobian[j] * jacobian[k];
            sb[j] -= w * jacobian[j] * r;
        }
    }
    for (int j = 0; j < n; ++j)
    {
        for (int k = j; k < n; ++k)
            a[idx(j)][idx(k)] = sa[j][k];
        b[idx(j)] = sb[j];
    }
    return true;
}

// accumulateGridNormal for n from 1 to size, chosen at run time.
template <std::size_t size, typename JacobianAt>
bool accumulateGridNormal(int n, const MatchGrid& grid, const Residuals& residuals, JacobianAt jacobianAt,
                          std::array<std::array<double, size>, size>& a, std::array<double, size>& b) noexcept
{
    switch (n)
    {
    case 1:
        return accumulateGridNormal<1>(grid, residuals, jacobianAt, a, b);
    case 2:
        return accumulateGridNormal<2>(grid, residuals, jacobianAt, a, b);
    case 3:
        return accumulateGridNormal<3>(grid, residuals, jacobianAt, a, b);
    default:
        break;
    }
    if constexpr (size >= 5)
    {
        if (n == 4)
            return accumulateGridNormal<4>(grid, residuals, jacobianAt, a, b);
        if (n == 5)
            return accumulateGridNormal<5>(grid, residuals, jacobianAt, a, b);
    }
    return true;
}

double& coefficient(Poly& p, int k) noexcept
{
    return k == 0 ? p.c0 : (k == 1 ? p.c1 : p.c2);
}

// Whether a first-order numerator has its root on the unit circle (to rootOnCircleGap). Second-order numerators are
// left as they were: started from their level alone, a High Shelf of -30 dB, Q 40, 24 dB/oct at 29.8 kHz, 96 kHz,
// came out 0.13 dB further over than its stored figure.
bool rootOnUnitCircle(const Poly& n, int count) noexcept
{
    return count == 2 &&
           std::abs(std::abs(n.c0) - std::abs(n.c1)) <= rootOnCircleGap * (std::abs(n.c0) + std::abs(n.c1));
}

// Gauss-Newton on the log-power residuals of the first count numerator coefficients; returns the final cost. With a
// finite held value the numerator's value at z = at (1 at DC, -1 at Nyquist) stays that: c0 follows the others, which
// alone are solved for.
double refineNumerator(const MatchGrid& grid, Poly& n, int count, double held, double at) noexcept
{
    const bool dcHeld = std::isfinite(held);
    if (dcHeld)
        n.c0 = held - (count > 1 ? at * n.c1 : 0.0) - (count > 2 ? n.c2 : 0.0);
    // A root on the unit circle has no log power there, and the first step from it keeps it there to rounding, which
    // then points the next step anywhere: the closed form clamped to a zero at z = 1 (a Band Pass section just below
    // Nyquist) refined to 0.3 dB or to 18 dB between neighbouring settings. Such a start begins from its level alone.
    if (rootOnUnitCircle(n, count))
        n = {dcHeld ? held : leastSquaresGain(grid, Poly{1.0, 0.0, 0.0}), 0.0, 0.0};
    const int first = dcHeld ? 1 : 0;
    const int solved = count - first;
    Residuals residuals{};
    double cost = numeratorCost(grid, n, &residuals);
    if (cost >= hugeCost || solved == 0)
        return cost;
    for (int iteration = 0; iteration < 8; ++iteration)
    {
        std::array<std::array<double, 3>, 3> a{};
        std::array<double, 3> b{};
        accumulateGridNormal(
            solved, grid, residuals,
            [&](int i, double* jacobian)
            {
                const Complex z1 = grid.z1[idx(i)];
                const Complex z2 = grid.z2[idx(i)];
                const Complex value = n.at(z1, z2);
                const double twoOverP = 2.0 / power(value);
                const Complex basis[3] = {Complex{1.0, 0.0}, z1, z2};
                for (int k = 0; k < solved; ++k)
                {
                    // Held, c0 moves by -at with c1 and by -at^2 = -1 with c2.
                    const double follows = k == 0 ? at : 1.0;
                    jacobian[k] =
                        (std::conj(value) * (dcHeld ? basis[k + 1] - follows * basis[0] : basis[k])).real() * twoOverP;
                }
                return true;
            },
            a, b);
        mirrorUpperTriangle(a, solved);
        for (int k = 0; k < solved; ++k)
            a[idx(k)][idx(k)] *= 1.000001;
        if (!linear::solve<3>(a, b, solved))
            return cost;

        bool taken = false;
        double scale = 1.0;
        for (int attempt = 0; attempt < 5; ++attempt, scale *= 0.5)
        {
            Poly candidate = n;
            for (int k = 0; k < solved; ++k)
            {
                coefficient(candidate, k + first) += scale * b[idx(k)];
                if (dcHeld)
                    candidate.c0 -= (k == 0 ? at : 1.0) * scale * b[idx(k)];
            }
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

} // namespace

double refineFirstOrderNumerator(const MatchGrid& grid, Poly& n, double held, double at) noexcept
{
    return refineNumerator(grid, n, 2, held, at);
}

double refineSecondOrderNumerator(const MatchGrid& grid, Poly& n, double held, double at) noexcept
{
    return refineNumerator(grid, n, 3, held, at);
}

namespace
{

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

} // namespace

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
        const bool made = accumulateGridNormal(
            count, grid, residuals,
            [&](int i, double* jacobian)
            {
                const Complex z1 = grid.z1[idx(i)];
                const Complex z2 = grid.z2[idx(i)];
                const Complex nv = n.at(z1, z2);
                const Complex dv = d.at(z1, z2);
                const double pn = power(nv);
                const double pd = power(dv);
                if (pn == 0.0 || pd == 0.0)
                    return false;
                const Complex basis[3] = {Complex{1.0, 0.0}, z1, z2};
                const double twoOverPn = 2.0 / pn;
                const double twoOverPd = 2.0 / pd;
                for (int k = 0; k < nc; ++k)
                    jacobian[k] = (std::conj(nv) * basis[k]).real() * twoOverPn;
                for (int k = 0; k < problem.poleCount; ++k)
                    jacobian[nc + k] = -(std::conj(dv) * basis[k + 1]).real() * twoOverPd;
                return true;
            },
            normal, gradient);
        if (!made)
            return;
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

namespace
{

// The weighted normal equations of a least-squares fit in n unknowns over the points' bases and right-hand sides,
// summed point by point in registers: summed through the arrays, each point waited on the store of the one before.
template <int n>
void accumulateNormal(int points, const double* weight, const std::array<const double*, 3>& basis, const double* rest,
                      std::array<std::array<double, 3>, 3>& a, std::array<double, 3>& b) noexcept
{
    // Named sums: an array of them the compiler packed in pairs and kept on the stack.
    double s00 = 0.0, s01 = 0.0, s02 = 0.0, s11 = 0.0, s12 = 0.0, s22 = 0.0, r0 = 0.0, r1 = 0.0, r2 = 0.0;
    const double* u0 = basis[0];
    const double* u1 = basis[1];
    const double* u2 = basis[2];
    for (int i = 0; i < points; ++i)
    {
        const double w = weight[i];
        s00 += w * u0[i] * u0[i];
        r0 += w * u0[i] * rest[i];
        if constexpr (n >= 2)
        {
            s01 += w * u0[i] * u1[i];
            s11 += w * u1[i] * u1[i];
            r1 += w * u1[i] * rest[i];
        }
        if constexpr (n >= 3)
        {
            s02 += w * u0[i] * u2[i];
            s12 += w * u1[i] * u2[i];
            s22 += w * u2[i] * u2[i];
            r2 += w * u2[i] * rest[i];
        }
    }
    a[0] = {s00, s01, s02};
    a[1][1] = s11;
    a[1][2] = s12;
    a[2][2] = s22;
    b = {r0, r1, r2};
}

} // namespace

// The power v0 + v1 c + v2 c^2 (unknowns of them) in c = cos theta closest to target at the points in the largest
// relative error: least squares on the relative error, reweighted toward the largest errors (Lawson), overshoots
// twice. Linear in the power, so each round is one small solve.
PowerFit fitPowerInCosine(const double* cosine, const double* target, double* weight, int points, int unknowns,
                          int rounds, std::array<double, 3>& v, const PowerAtDc* held) noexcept
{
    // Held at c = h (DC or Nyquist), v0 = power - v1 h - v2 h^2; with the slope held too (at DC), v1 = slope - 2 v2,
    // and the fit solves for v2 alone.
    const bool slopeHeld = held != nullptr && unknowns == 3 && std::isfinite(held->slope) && held->cosine == 1.0;
    const double h = held != nullptr ? held->cosine : 1.0;
    const int solved = slopeHeld ? 1 : held != nullptr ? unknowns - 1 : unknowns;
    // The bases and right-hand sides, the same in every round.
    constexpr int capacity = fitPowerCapacity;
    points = std::clamp(points, 0, capacity);
    std::array<std::array<double, capacity>, 3> basis;
    std::array<double, capacity> rest;
    for (int i = 0; i < points && solved > 0; ++i)
    {
        const double c = cosine[i];
        const double u = 1.0 / target[i];
        const auto at = idx(i);
        if (slopeHeld)
        {
            basis[0][at] = (c - 1.0) * (c - 1.0) * u;
            rest[at] = 1.0 - (held->power + held->slope * (c - 1.0)) * u;
        }
        else if (held != nullptr)
        {
            basis[0][at] = (c - h) * u;
            basis[1][at] = (c * c - h * h) * u;
            rest[at] = 1.0 - held->power * u;
        }
        else
        {
            basis[0][at] = u;
            basis[1][at] = c * u;
            basis[2][at] = c * c * u;
            rest[at] = 1.0;
        }
    }
    const std::array<const double*, 3> bases{basis[0].data(), basis[1].data(), basis[2].data()};
    for (int round = 0; round < rounds; ++round)
    {
        std::array<std::array<double, 3>, 3> a{};
        std::array<double, 3> b{};
        if (solved == 1)
            accumulateNormal<1>(points, weight, bases, rest.data(), a, b);
        else if (solved == 2)
            accumulateNormal<2>(points, weight, bases, rest.data(), a, b);
        else if (solved == 3)
            accumulateNormal<3>(points, weight, bases, rest.data(), a, b);
        mirrorUpperTriangle(a, solved);
        if (solved > 0 && !linear::solve<3>(a, b, solved))
            return round > 0 ? PowerFit::laterSolveFailed : PowerFit::firstSolveFailed;
        if (slopeHeld)
            v = {held->power - held->slope + b[0], held->slope - 2.0 * b[0], b[0]};
        else if (held != nullptr)
            v = {held->power - h * b[0] - h * h * b[1], b[0], b[1]};
        else
            v = b;
        if (round == rounds - 1)
            break;
        for (int i = 0; i < points; ++i)
        {
            // 2 (r - 1) / (r + 1) stands in for the logarithm of the ratio: close to it near 1, no dearer than a
            // division.
            const double c = cosine[i];
            const double ratio = std::max((v[0] + c * (v[1] + c * v[2])) / target[i], 0.0);
            const double logRatio = 2.0 * (ratio - 1.0) / (ratio + 1.0);
            const double error = logRatio > 0.0 ? 2.0 * logRatio : -logRatio;
            weight[i] *= error + 1e-9;
        }
        // Summed apart, so that the divisions above run two at a time.
        double total = 0.0;
        for (int i = 0; i < points; ++i)
            total += weight[i];
        if (!(total > 0.0) || !std::isfinite(total))
            return PowerFit::weightsFailed;
        for (int i = 0; i < points; ++i)
            weight[i] /= total;
    }
    return PowerFit::solved;
}

} // namespace zolt::digitising
