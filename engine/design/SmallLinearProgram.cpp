#include "engine/design/SmallLinearProgram.h"

#include "engine/design/LinearSolve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace zolt
{

namespace
{

std::size_t idx(int i) noexcept
{
    return static_cast<std::size_t>(i);
}

template <std::size_t N> using MatrixOf = std::array<std::array<double, N>, N>;

// The inverse of a (size count) by Gauss-Jordan elimination with partial pivoting; false when singular.
template <std::size_t N> bool invertSquare(MatrixOf<N> a, MatrixOf<N>& inverse, int count) noexcept
{
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < count; ++c)
            inverse[idx(r)][idx(c)] = r == c ? 1.0 : 0.0;
    for (int col = 0; col < count; ++col)
    {
        const int pivot = linear::pivotRow(a, col, count);
        if (pivot < 0)
            return false;
        std::swap(a[idx(col)], a[idx(pivot)]);
        std::swap(inverse[idx(col)], inverse[idx(pivot)]);
        const double p = 1.0 / a[idx(col)][idx(col)];
        for (int c = 0; c < count; ++c)
        {
            a[idx(col)][idx(c)] *= p;
            inverse[idx(col)][idx(c)] *= p;
        }
        for (int r = 0; r < count; ++r)
        {
            const double f = a[idx(r)][idx(col)];
            if (r == col || f == 0.0)
                continue;
            for (int c = 0; c < count; ++c)
            {
                a[idx(r)][idx(c)] -= f * a[idx(col)][idx(c)];
                inverse[idx(r)][idx(c)] -= f * inverse[idx(col)][idx(c)];
            }
        }
    }
    return true;
}

// The dual, min bound . y subject to sum_j y_j row_j = objective and y >= 0, in the revised simplex method. Its
// columns are the program's rows (signed so that the right-hand side is not negative) and one artificial column
// per unknown, which the first phase drives to zero.
template <std::size_t N> class Dual
{
    static constexpr int n = static_cast<int>(N);
    using Program = LinearProgramOf<N>;
    using Vector = std::array<double, N>;
    using Matrix = MatrixOf<N>;

public:
    Dual(const Program& p, bool carefully) noexcept : program(p), unknowns(p.unknowns), rows(p.rows), careful(carefully)
    {
        for (int r = 0; r < unknowns; ++r)
        {
            sign[idx(r)] = p.objective[idx(r)] < 0.0 ? -1.0 : 1.0;
            value[idx(r)] = std::abs(p.objective[idx(r)]);
            rightHandSide[idx(r)] = value[idx(r)];
            basis[idx(r)] = rows + r;
            for (int c = 0; c < unknowns; ++c)
                inverse[idx(r)][idx(c)] = r == c ? 1.0 : 0.0;
        }
        for (int j = 0; j < rows + unknowns; ++j)
            basic[idx(j)] = j >= rows;
    }

    // Starts from the given rows as the basis where they make one that meets the constraints; false otherwise, and
    // nothing changes.
    bool start(const std::array<int, N>& rowsOfBasis) noexcept
    {
        Matrix b{};
        for (int i = 0; i < unknowns; ++i)
        {
            const int j = rowsOfBasis[idx(i)];
            if (j < 0 || j >= rows)
                return false;
            for (int k = 0; k < i; ++k)
                if (rowsOfBasis[idx(k)] == j)
                    return false;
            for (int r = 0; r < unknowns; ++r)
                b[idx(r)][idx(i)] = entry(r, j);
        }
        Matrix inv{};
        if (!invertSquare<N>(b, inv, unknowns))
            return false;
        Vector v{};
        for (int r = 0; r < unknowns; ++r)
        {
            double s = 0.0;
            for (int c = 0; c < unknowns; ++c)
                s += inv[idx(r)][idx(c)] * value[idx(c)];
            if (!(s >= -1e-12) || !std::isfinite(s))
                return false;
            v[idx(r)] = std::max(s, 0.0);
        }
        for (int j = 0; j < rows + unknowns; ++j)
            basic[idx(j)] = false;
        for (int i = 0; i < unknowns; ++i)
        {
            basis[idx(i)] = rowsOfBasis[idx(i)];
            basic[idx(basis[idx(i)])] = true;
        }
        inverse = inv;
        value = v;
        warm = true;
        return true;
    }

    void basisRows(std::array<int, N>& rowsOfBasis) const noexcept
    {
        for (int i = 0; i < unknowns; ++i)
            rowsOfBasis[idx(i)] = basis[idx(i)] < rows ? basis[idx(i)] : -1;
    }

    bool run(Vector& x) noexcept
    {
        if (!warm && !iterate(true))
            return false;
        double left = 0.0;
        double scale = 1.0;
        for (int r = 0; r < unknowns; ++r)
        {
            scale += std::abs(program.objective[idx(r)]);
            if (basis[idx(r)] >= rows)
                left += value[idx(r)];
        }
        if (left > 1e-9 * scale)
            return false;
        driveOutArtificials();
        if (!iterate(false))
            return false;
        // The multipliers from the final basis afresh, rather than from the updated inverse: B^T pi = c_B.
        Matrix bt{};
        Vector pi{};
        for (int i = 0; i < unknowns; ++i)
        {
            const int j = basis[idx(i)];
            for (int r = 0; r < unknowns; ++r)
                bt[idx(i)][idx(r)] = entry(r, j);
            pi[idx(i)] = cost(j, false);
        }
        if (!linear::solve(bt, pi, unknowns))
            return false;
        for (int r = 0; r < unknowns; ++r)
        {
            x[idx(r)] = sign[idx(r)] * pi[idx(r)];
            if (!std::isfinite(x[idx(r)]))
                return false;
        }
        return true;
    }

private:
    double entry(int r, int j) const noexcept
    {
        if (j >= rows)
            return j - rows == r ? 1.0 : 0.0;
        return sign[idx(r)] * program.row[idx(j)][idx(r)];
    }

    double cost(int j, bool first) const noexcept
    {
        if (first)
            return j >= rows ? 1.0 : 0.0;
        return j >= rows ? 0.0 : program.bound[idx(j)];
    }

    Vector column(int j) const noexcept
    {
        Vector u{};
        for (int i = 0; i < unknowns; ++i)
        {
            double s = 0.0;
            for (int r = 0; r < unknowns; ++r)
                s += inverse[idx(i)][idx(r)] * entry(r, j);
            u[idx(i)] = s;
        }
        return u;
    }

    void pivot(int leaving, int entering, const Vector& u) noexcept
    {
        const double p = u[idx(leaving)];
        for (int c = 0; c < unknowns; ++c)
            inverse[idx(leaving)][idx(c)] /= p;
        value[idx(leaving)] /= p;
        for (int i = 0; i < unknowns; ++i)
        {
            if (i == leaving || u[idx(i)] == 0.0)
                continue;
            for (int c = 0; c < unknowns; ++c)
                inverse[idx(i)][idx(c)] -= u[idx(i)] * inverse[idx(leaving)][idx(c)];
            value[idx(i)] = std::max(value[idx(i)] - u[idx(i)] * value[idx(leaving)], 0.0);
        }
        basic[idx(basis[idx(leaving)])] = false;
        basic[idx(entering)] = true;
        basis[idx(leaving)] = entering;
        fresh = false;
        ++sinceRefactor;
    }

    double largestOf(const Vector& u) const noexcept
    {
        double largest = 0.0;
        for (int i = 0; i < unknowns; ++i)
            largest = std::max(largest, u[idx(i)]);
        return largest;
    }

    // The basic variable that leaves as the entering column u comes in: the smallest ratio, the lowest index among
    // ties. Carefully, of those whose ratio lies within rounding of the smallest, the one of the largest pivot, so
    // that the inverse stays well conditioned where many ratios tie at zero, as they do at a degenerate vertex; Bland's
    // rule, which ends every cycle, only at the exact smallest ratio.
    int leavingRow(const Vector& u, bool bland) const noexcept
    {
        const bool harris = careful && !bland;
        const double smallestPivot = careful ? std::max(1e-11, 1e-9 * largestOf(u)) : 1e-11;
        double bound = std::numeric_limits<double>::infinity();
        for (int i = 0; i < unknowns; ++i)
            if (u[idx(i)] > smallestPivot)
                bound = std::min(bound,
                                 harris ? (value[idx(i)] + ratioSlack) / u[idx(i)] : value[idx(i)] / u[idx(i)] + 1e-14);
        int leaving = -1;
        for (int i = 0; i < unknowns; ++i)
        {
            if (!(u[idx(i)] > smallestPivot) || value[idx(i)] / u[idx(i)] > bound)
                continue;
            if (leaving < 0 || (harris ? u[idx(i)] > u[idx(leaving)] : basis[idx(i)] < basis[idx(leaving)]))
                leaving = i;
        }
        return leaving;
    }

    // The inverse and the basic values taken afresh from the basis; false when it is singular.
    bool refactor() noexcept
    {
        Matrix b{};
        for (int i = 0; i < unknowns; ++i)
            for (int r = 0; r < unknowns; ++r)
                b[idx(r)][idx(i)] = entry(r, basis[idx(i)]);
        if (!invertSquare<N>(b, inverse, unknowns))
            return false;
        for (int i = 0; i < unknowns; ++i)
        {
            double s = 0.0;
            for (int r = 0; r < unknowns; ++r)
                s += inverse[idx(i)][idx(r)] * rightHandSide[idx(r)];
            value[idx(i)] = std::max(s, 0.0);
        }
        fresh = true;
        sinceRefactor = 0;
        return true;
    }

    // One phase; false when the dual is unbounded there (the program infeasible) or it does not end.
    bool iterate(bool first) noexcept
    {
        bool bland = false;
        int stalled = 0;
        const int limit = 20 * (rows + unknowns) + 100;
        for (int step = 0; step < limit; ++step)
        {
            if (careful && sinceRefactor >= refactorEvery && !refactor())
                return false;
            Vector pi{};
            for (int r = 0; r < unknowns; ++r)
            {
                double s = 0.0;
                for (int i = 0; i < unknowns; ++i)
                    s += cost(basis[idx(i)], first) * inverse[idx(i)][idx(r)];
                pi[idx(r)] = s;
            }
            int entering = -1;
            double best = 0.0;
            for (int j = 0; j < rows; ++j)
            {
                if (basic[idx(j)])
                    continue;
                double reduced = cost(j, first);
                for (int r = 0; r < unknowns; ++r)
                    reduced -= pi[idx(r)] * entry(r, j);
                // Within 1e-10 of zero a reduced cost is rounding: one of -6e-12 entered and left again until the
                // step limit (the fit of a Bell at 0.45 fs, -15 dB, Q 2.3, at 44.1 kHz).
                if (reduced < -1e-10 * (1.0 + std::abs(cost(j, first))) && (entering < 0 || reduced < best))
                {
                    entering = j;
                    best = reduced;
                    if (bland)
                        break;
                }
            }
            if (entering < 0)
                return true;
            const Vector u = column(entering);
            const int leaving = leavingRow(u, bland);
            if (careful && !fresh && (leaving < 0 || u[idx(leaving)] < suspectPivot * largestOf(u)))
            {
                // No row bounds the step, or only one by a pivot that may be the rounding of an inverse updated many
                // times: the dual's inverse taken afresh from its basis decides. A Low Shelf's fit at 17 kHz, +30 dB,
                // Q 0.5, 44.1 kHz, whose level at DC two of its rows hold alike, failed so at every third hertz, and a
                // Bell's, +30 dB, Q 0.5, at 20 kHz, 48 kHz, pivoted on 2e-6 where the exact pivot was 0 and ended on a
                // singular basis.
                if (!refactor())
                    return false;
                continue;
            }
            if (leaving < 0)
                return false;
            stalled = value[idx(leaving)] / u[idx(leaving)] > 1e-14 ? 0 : stalled + 1;
            bland = bland || stalled > 2 * unknowns;
            pivot(leaving, entering, u);
        }
        return false;
    }

    // Artificial columns left in the basis at zero give their place to any column that can take it.
    void driveOutArtificials() noexcept
    {
        for (int i = 0; i < unknowns; ++i)
        {
            if (basis[idx(i)] < rows)
                continue;
            for (int j = 0; j < rows; ++j)
            {
                if (basic[idx(j)])
                    continue;
                const Vector u = column(j);
                if (std::abs(u[idx(i)]) > 1e-9)
                {
                    pivot(i, j, u);
                    break;
                }
            }
        }
    }

    const Program& program;
    int unknowns;
    int rows;
    Vector sign{};
    Vector value{};
    Vector rightHandSide{};
    std::array<int, N> basis{};
    Matrix inverse{};
    std::array<bool, static_cast<std::size_t>(Program::maxRows) + N> basic{};
    bool warm = false;
    bool careful;
    bool fresh = true; // the inverse as taken from the basis, not updated since
    int sinceRefactor = 0;
    // How many updates of the inverse its rounding is left to accumulate over before it is taken afresh.
    static constexpr int refactorEvery = 32;
    // How far a basic value may be taken below zero by the choice of a larger pivot, relative to its row's scale.
    static constexpr double ratioSlack = 1e-12;
    // A pivot this small beside the largest entry of its column is checked on an inverse taken afresh.
    static constexpr double suspectPivot = 1e-5;
};

} // namespace

template <std::size_t MaxUnknowns>
bool LinearProgramOf<MaxUnknowns>::add(const std::array<double, MaxUnknowns>& coefficients, double rowBound) noexcept
{
    if (rows >= maxRows)
        return false;
    // Each row scaled to a largest coefficient of 1, which leaves its half-space as it is and the solve's tolerances
    // meaningful.
    double largest = 0.0;
    for (int j = 0; j < maxUnknowns; ++j)
        largest = std::max(largest, std::abs(coefficients[idx(j)]));
    const double scale = largest > 0.0 && std::isfinite(largest) ? 1.0 / largest : 1.0;
    for (int j = 0; j < maxUnknowns; ++j)
        row[idx(rows)][idx(j)] = coefficients[idx(j)] * scale;
    bound[idx(rows)] = rowBound * scale;
    ++rows;
    return true;
}

namespace
{

template <std::size_t N>
bool solveOf(const LinearProgramOf<N>& program, std::array<double, N>& x, std::array<int, N>* basis) noexcept
{
    if (program.unknowns < 1 || program.unknowns > LinearProgramOf<N>::maxUnknowns || program.rows < 0 ||
        program.rows > LinearProgramOf<N>::maxRows)
        return false;
    if (basis != nullptr)
    {
        Dual<N> warm(program, false);
        if (warm.start(*basis) && warm.run(x))
        {
            warm.basisRows(*basis);
            return true;
        }
    }
    // Carefully only where the plain solve fails: the two end at the same optimum, and most programs need no care.
    for (const bool carefully : {false, true})
    {
        Dual<N> dual(program, carefully);
        if (dual.run(x))
        {
            if (basis != nullptr)
                dual.basisRows(*basis);
            return true;
        }
    }
    return false;
}

} // namespace

template struct LinearProgramOf<smallProgramUnknowns>;
template struct LinearProgramOf<wideProgramUnknowns>;

bool solve(const SmallLinearProgram& program, std::array<double, SmallLinearProgram::maxUnknowns>& x,
           std::array<int, SmallLinearProgram::maxUnknowns>* basis) noexcept
{
    return solveOf(program, x, basis);
}

bool solve(const WideLinearProgram& program, std::array<double, WideLinearProgram::maxUnknowns>& x,
           std::array<int, WideLinearProgram::maxUnknowns>* basis) noexcept
{
    return solveOf(program, x, basis);
}

} // namespace zolt
