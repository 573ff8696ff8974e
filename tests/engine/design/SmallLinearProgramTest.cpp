// The exact linear-program solver against vertex enumeration, and the minimax fit of one section built on it.
#include "engine/design/SmallLinearProgram.h"
#include "engine/design/DigitiseSectionMinimax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace zolt;

namespace
{

using Vector = std::array<double, SmallLinearProgram::maxUnknowns>;

double dot(const Vector& a, const Vector& b, int n)
{
    double s = 0.0;
    for (int j = 0; j < n; ++j)
        s += a[static_cast<std::size_t>(j)] * b[static_cast<std::size_t>(j)];
    return s;
}

double largestViolation(const SmallLinearProgram& p, const Vector& x)
{
    double worst = 0.0;
    for (int r = 0; r < p.rows; ++r)
        worst = std::max(worst,
                         dot(p.row[static_cast<std::size_t>(r)], x, p.unknowns) - p.bound[static_cast<std::size_t>(r)]);
    return worst;
}

// The best objective over every vertex: every choice of as many rows as unknowns, solved as equalities, kept where
// it meets the other rows. Only for two or three unknowns.
double bestVertex(const SmallLinearProgram& p)
{
    const int n = p.unknowns;
    double best = -std::numeric_limits<double>::infinity();
    std::vector<int> pick(static_cast<std::size_t>(n));
    auto consider = [&]()
    {
        double a[3][4] = {};
        for (int i = 0; i < n; ++i)
        {
            for (int j = 0; j < n; ++j)
                a[i][j] =
                    p.row[static_cast<std::size_t>(pick[static_cast<std::size_t>(i)])][static_cast<std::size_t>(j)];
            a[i][n] = p.bound[static_cast<std::size_t>(pick[static_cast<std::size_t>(i)])];
        }
        for (int c = 0; c < n; ++c)
        {
            int r = c;
            for (int k = c + 1; k < n; ++k)
                if (std::abs(a[k][c]) > std::abs(a[r][c]))
                    r = k;
            if (std::abs(a[r][c]) < 1e-9)
                return;
            std::swap(a[r], a[c]);
            for (int k = 0; k < n; ++k)
                if (k != c)
                {
                    const double f = a[k][c] / a[c][c];
                    for (int j = c; j <= n; ++j)
                        a[k][j] -= f * a[c][j];
                }
        }
        Vector x{};
        for (int i = 0; i < n; ++i)
            x[static_cast<std::size_t>(i)] = a[i][n] / a[i][i];
        if (largestViolation(p, x) <= 1e-9)
            best = std::max(best, dot(p.objective, x, n));
    };
    for (pick[0] = 0; pick[0] < p.rows; ++pick[0])
        for (pick[1] = pick[0] + 1; pick[1] < p.rows; ++pick[1])
        {
            if (n == 2)
            {
                consider();
                continue;
            }
            for (pick[2] = pick[1] + 1; pick[2] < p.rows; ++pick[2])
                consider();
        }
    return best;
}

} // namespace

// Random programs in two and three unknowns, boxed so that they are bounded, with many rows through one point (the
// degenerate vertices a simplex method can stall on): the solve meets every row and reaches the best vertex; started
// again from the optimum's rows, it ends at the same point.
TEST(SmallLinearProgram, ReachesTheBestVertexOfRandomPrograms)
{
    std::mt19937 random(19);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 60; ++trial)
    {
        SmallLinearProgram p;
        p.unknowns = 2 + trial % 2;
        for (int j = 0; j < p.unknowns; ++j)
            p.objective[static_cast<std::size_t>(j)] = normal(random);
        for (int j = 0; j < p.unknowns; ++j)
            for (double sign : {1.0, -1.0})
            {
                Vector row{};
                row[static_cast<std::size_t>(j)] = sign;
                ASSERT_TRUE(p.add(row, 3.0));
            }
        for (int r = 0; r < 40; ++r)
        {
            Vector row{};
            for (int j = 0; j < p.unknowns; ++j)
                row[static_cast<std::size_t>(j)] = normal(random);
            // Every row keeps (1, 0, ...) inside, every fourth on its edge.
            ASSERT_TRUE(p.add(row, r % 4 == 0 ? row[0] : row[0] + 0.1 + std::abs(normal(random))));
        }
        Vector x{};
        std::array<int, SmallLinearProgram::maxUnknowns> basis;
        basis.fill(-1);
        ASSERT_TRUE(solve(p, x, &basis)) << trial;
        EXPECT_LE(largestViolation(p, x), 1e-9) << trial;
        EXPECT_NEAR(dot(p.objective, x, p.unknowns), bestVertex(p), 1e-9) << trial;
        Vector again{};
        ASSERT_TRUE(solve(p, again, &basis)) << trial;
        for (int j = 0; j < p.unknowns; ++j)
            EXPECT_NEAR(again[static_cast<std::size_t>(j)], x[static_cast<std::size_t>(j)], 1e-12) << trial;
    }
}

TEST(SmallLinearProgram, InfeasibleOrUnboundedProgramsHaveNoOptimum)
{
    Vector x{};
    SmallLinearProgram infeasible; // x <= -1 and x >= 1
    infeasible.unknowns = 1;
    infeasible.objective[0] = 1.0;
    infeasible.add({1.0}, -1.0);
    infeasible.add({-1.0}, -1.0);
    EXPECT_FALSE(solve(infeasible, x));
    SmallLinearProgram unbounded; // max x + y with x, y >= 0 and x - y <= 1
    unbounded.unknowns = 2;
    unbounded.objective = {1.0, 1.0};
    unbounded.add({-1.0, 0.0}, 0.0);
    unbounded.add({0.0, -1.0}, 0.0);
    unbounded.add({1.0, -1.0}, 1.0);
    EXPECT_FALSE(solve(unbounded, x));
    // A basis from elsewhere (rows that do not exist, or one row twice) is ignored.
    SmallLinearProgram box;
    box.unknowns = 2;
    box.objective = {1.0, 2.0};
    box.add({1.0, 0.0}, 1.0);
    box.add({0.0, 1.0}, 1.0);
    box.add({1.0, 1.0}, 1.5);
    for (std::array<int, SmallLinearProgram::maxUnknowns> basis :
         {std::array<int, SmallLinearProgram::maxUnknowns>{7, 0},
          std::array<int, SmallLinearProgram::maxUnknowns>{1, 1}})
    {
        ASSERT_TRUE(solve(box, x, &basis));
        EXPECT_NEAR(x[0], 0.5, 1e-12);
        EXPECT_NEAR(x[1], 1.0, 1e-12);
    }
}

// A target that a biquad meets exactly is met: from a start far off, the fit ends at the smallest error its bounds
// allow (the margins it keeps for the error between the points, about 0.01 dB), with the target's own power.
TEST(DigitiseSectionMinimax, MeetsATargetABiquadMeetsExactly)
{
    constexpr double pi = std::numbers::pi;
    // |1 + b1 z^-1 + b2 z^-2|^2 in c = cos theta.
    auto powerOf = [](double c0, double c1, double c2)
    {
        return std::array<double, 3>{c0 * c0 + c1 * c1 + c2 * c2 - 2.0 * c0 * c2, 2.0 * (c0 * c1 + c1 * c2),
                                     4.0 * c0 * c2};
    };
    const std::array<double, 3> numerator = powerOf(0.8, -0.3, 0.4);
    const std::array<double, 3> denominator = powerOf(1.0, 0.9, 0.7);
    const std::array<double, 3> startDenominator = powerOf(1.0, 0.2, 0.1);
    auto at = [](const std::array<double, 3>& v, double c) { return v[0] + c * (v[1] + c * v[2]); };
    SectionMinimaxPoints points;
    for (int i = 0; i < 200; ++i)
    {
        const double c = std::cos(pi * (i + 0.5) / 200.0);
        const auto k = static_cast<std::size_t>(i);
        points.cosine[k] = c;
        points.target[k] = at(numerator, c) / at(denominator, c);
        points.held[k] = 1.0;
        points.shortfallShare[k] = 1.0;
        points.overshootShare[k] = 1.0;
        points.start[k] = 0.5 / at(startDenominator, c);
        ++points.count;
    }
    MinimaxSectionPowers powers;
    powers.numeratorDegree = 2;
    powers.poles = 2;
    const double dc = at(startDenominator, 1.0);
    for (std::size_t j = 0; j < 3; ++j)
        powers.denominator[j] = startDenominator[j] / dc;
    double logScore = 0.0;
    ASSERT_TRUE(fitSectionMinimax(points, powers, logScore, 30));
    EXPECT_LT(10.0 * logScore / std::log(10.0), 0.02);
    for (int i = 0; i < points.count; i += 7)
    {
        const double c = points.cosine[static_cast<std::size_t>(i)];
        EXPECT_NEAR(10.0 * std::log10(at(powers.numerator, c) / at(powers.denominator, c) /
                                      points.target[static_cast<std::size_t>(i)]),
                    0.0, 0.02)
            << c;
    }
}
