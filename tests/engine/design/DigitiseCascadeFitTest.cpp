// The whole-cascade refit against targets whose exact answer is known.
#include "engine/design/DigitiseCascadeFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using namespace zolt;

namespace
{

double power(const BiquadCascade& cascade, double theta)
{
    return std::norm(cascade.response(theta));
}

// The largest level difference in dB from the target cascade on a grid four times denser than the fit's.
struct LargestDifference final : CascadeJudge
{
    explicit LargestDifference(const BiquadCascade& cascade) : target(cascade) {}

    double operator()(BiquadCascade& candidate) const noexcept override
    {
        double worst = 0.0;
        for (int i = 1; i < 4000; ++i)
        {
            const double theta = std::numbers::pi * i / 4000.0;
            worst = std::max(worst, std::abs(10.0 * std::log10(power(candidate, theta) / power(target, theta))));
        }
        return worst;
    }

    BiquadCascade target;
};

struct Refusing final : CascadeJudge
{
    double operator()(BiquadCascade&) const noexcept override { return std::numeric_limits<double>::infinity(); }
};

CascadeFitPoints pointsOf(const BiquadCascade& target)
{
    CascadeFitPoints points;
    constexpr int count = 800;
    static_assert(count < CascadeFitPoints::capacity);
    for (int i = 1; i < count; ++i)
    {
        const double theta = std::numbers::pi * i / count;
        const double c = std::cos(theta);
        points.cosine[static_cast<std::size_t>(points.count)] = c;
        points.sine2[static_cast<std::size_t>(points.count)] = 1.0 - c * c;
        points.logTarget[static_cast<std::size_t>(points.count)] = std::log(power(target, theta));
        points.weight[static_cast<std::size_t>(points.count)] = 1.0;
        ++points.count;
    }
    return points;
}

// A resonance at 0.45 fs and a broad shelf, both well inside the unit circle.
BiquadCascade knownCascade()
{
    BiquadCascade c;
    c.sectionCount = 2;
    c.coefficients[0] = {0.9, 1.5, 0.8, 1.85, 0.95};
    c.coefficients[1] = {1.2, -0.6, 0.2, -0.3, 0.1};
    return c;
}

} // namespace

// From a start a few dB off, the fit finds the cascade again; held sections stay exactly as they were.
TEST(DigitiseCascadeFit, FindsAKnownCascadeAgainAndKeepsHeldSections)
{
    const BiquadCascade target = knownCascade();
    BiquadCascade cascade = target;
    cascade.coefficients[0] = {0.8, 1.3, 0.9, 1.75, 0.9};
    const Biquad held = cascade.coefficients[1];
    const LargestDifference judge(target);
    const double start = judge(cascade);
    ASSERT_GT(start, 1.0);
    double score = start;
    int budget = 100;
    fitCascade(pointsOf(target), cascade, {true, false}, judge, score, 0.0, budget);
    EXPECT_LT(score, 0.01);
    EXPECT_NEAR(judge(cascade), score, 1e-12);
    EXPECT_EQ(cascade.coefficients[1], held);
}

// Both sections free: the poles never leave the unit circle, and a result the judge refuses leaves the cascade.
TEST(DigitiseCascadeFit, KeepsPolesInsideAndOnlyTakesWhatTheJudgeAccepts)
{
    const BiquadCascade target = knownCascade();
    BiquadCascade start = target;
    start.coefficients[0] = {1.0, 0.0, 0.0, 1.2, 0.5};
    start.coefficients[1] = {1.0, 0.0, 0.0, 0.0, 0.0};

    BiquadCascade refused = start;
    double refusedScore = 5.0;
    int budget = 100;
    fitCascade(pointsOf(target), refused, {true, true}, Refusing{}, refusedScore, 0.0, budget);
    EXPECT_EQ(refused, start);
    EXPECT_EQ(refusedScore, 5.0);

    BiquadCascade fitted = start;
    const LargestDifference judge(target);
    double score = judge(fitted);
    const double before = score;
    budget = 100;
    fitCascade(pointsOf(target), fitted, {true, true}, judge, score, 0.0, budget);
    EXPECT_LT(score, before);
    for (int k = 0; k < 2; ++k)
    {
        const Biquad& b = fitted.coefficients[static_cast<std::size_t>(k)];
        EXPECT_LT(std::abs(b.a2), 1.0);
        EXPECT_LT(std::abs(b.a1), 1.0 + b.a2);
    }
}
