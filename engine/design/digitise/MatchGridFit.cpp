// The match grid of one rate and the least-squares fits of a section's numerator (and poles) on its log power.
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

// Gauss-Newton on the log-power residuals of the first count numerator coefficients; returns the final cost. With a
// finite held value the numerator's value at z = at (1 at DC, -1 at Nyquist) stays that: c0 follows the others, which
// alone are solved for.
double refineNumerator(const MatchGrid& grid, Poly& n, int count, double held, double at) noexcept
{
    const bool dcHeld = std::isfinite(held);
    if (dcHeld)
        n.c0 = held - (count > 1 ? at * n.c1 : 0.0) - (count > 2 ? n.c2 : 0.0);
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

} // namespace zolt::digitising
