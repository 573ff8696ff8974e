#include "engine/design/DigitiseCascadeFit.h"
#include "engine/design/digitise/Thresholds.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

namespace
{

constexpr int maxFree = 6;
constexpr int perSection = 5; // b0, b1, b2, a1, a2
constexpr int maxParameters = maxFree * perSection;
constexpr double poleLimit = 0.9995;

std::size_t idx(int i) noexcept
{
    return static_cast<std::size_t>(i);
}

using Parameters = std::array<double, maxParameters>;

struct Problem
{
    const CascadeFitPoints& points;
    int freeCount = 0;
    std::array<double, CascadeFitPoints::capacity> held{};        // ln power of the held sections and held zeros
    std::array<CascadeFitPoints::HeldZeros, maxFree> heldZeros{}; // per free section
};

// The most |a1| may be on the side of the given sign within the limit: the stability triangle drawn in by it, and with
// circleAtDc, on the side of DC also the circle of its radius (withinPoleLimit).
double a1Limit(double side, double a2, double limit, bool circleAtDc) noexcept
{
    const double triangle = limit * (1.0 + a2);
    return circleAtDc && side < 0.0 && std::abs(a2) < limit * limit ? std::max(triangle, limit + a2 / limit) : triangle;
}

bool stable(const Parameters& x, int freeCount, bool circleAtDc) noexcept
{
    for (int k = 0; k < freeCount; ++k)
    {
        const double a1 = x[idx(k * perSection + 3)];
        const double a2 = x[idx(k * perSection + 4)];
        if (!withinPoleLimit(a1, a2, poleLimit, circleAtDc))
            return false;
    }
    return true;
}

// |b0 + b1 z^-1 + b2 z^-2|^2 on the unit circle, and the derivatives of its logarithm by b0, b1, b2.
double power(double b0, double b1, double b2, double c, double s2, double* gradient) noexcept
{
    const double u = (b0 + b2) * c + b1;
    const double v = b0 - b2;
    const double p = std::max(u * u + v * v * s2, 1e-300);
    if (gradient != nullptr)
    {
        const double inverse = 2.0 / p;
        gradient[0] = (u * c + v * s2) * inverse;
        gradient[1] = u * inverse;
        gradient[2] = (u * c - v * s2) * inverse;
    }
    return p;
}

// The residual at point i (ln digital - ln target, 0 where both lie below the floor) and, when asked, its
// gradient over the free parameters. One logarithm per point: the powers are multiplied first.
double residual(const Problem& problem, const Parameters& x, int i, double* gradient, bool smoothFloor = false) noexcept
{
    const CascadeFitPoints& pts = problem.points;
    const double c = pts.cosine[idx(i)];
    const double s2 = pts.sine2[idx(i)];
    double ratio = 1.0;
    for (int k = 0; k < problem.freeCount; ++k)
    {
        const double* s = &x[idx(k * perSection)];
        double* g = gradient != nullptr ? gradient + k * perSection : nullptr;
        double dg[3];
        ratio *= power(s[0], s[1], s[2], c, s2, g) / power(1.0, s[3], s[4], c, s2, g != nullptr ? dg : nullptr);
        if (g != nullptr)
        {
            g[3] = -dg[1];
            g[4] = -dg[2];
            // The coefficients beyond the degree the held zeros leave free stay 0.
            for (int j = 2; j > 2 - problem.heldZeros[idx(k)].count; --j)
                g[j] = 0.0;
        }
    }
    const double level = problem.held[idx(i)] + std::log(std::max(ratio, 1e-300));
    const double target = pts.logTarget[idx(i)];
    if (smoothFloor)
    {
        // The floor rounded off over a few tenths of a decibel, both sides alike, so that neither the residual nor
        // its gradient changes abruptly where a level crosses it.
        // Far from the floor on either side it is the level itself or the floor to far below a rounding error.
        constexpr double softness = 0.1;
        const auto floored = [&pts](double v, double& slope) noexcept
        {
            const double u = (v - pts.logFloor) / softness;
            if (u > 40.0 || u < -40.0)
            {
                slope = u > 0.0 ? 1.0 : 0.0;
                return u > 0.0 ? v : pts.logFloor;
            }
            const double e = std::exp(-std::abs(u));
            slope = (u > 0.0 ? 1.0 : e) / (1.0 + e);
            return pts.logFloor + softness * (std::max(u, 0.0) + std::log1p(e));
        };
        double slope = 1.0;
        double unused = 1.0;
        const double result = floored(level, slope) - floored(target, unused);
        if (gradient != nullptr)
            for (int j = 0; j < problem.freeCount * perSection; ++j)
                gradient[j] *= slope;
        return result;
    }
    if (target <= pts.logFloor && level <= pts.logFloor)
    {
        if (gradient != nullptr)
            std::fill(gradient, gradient + problem.freeCount * perSection, 0.0);
        return 0.0;
    }
    return std::max(level, pts.logFloor) - target;
}

// A shortfall's share of an overshoot's weight at a point.
double shortfallShare(const CascadeFitPoints& points, int i) noexcept
{
    return 0.25 * (1.0 - points.shortfallFree[idx(i)]);
}

double weightOf(double w, double e, double shortfall) noexcept
{
    return e > 0.0 ? 4.0 * w : 4.0 * shortfall * w;
}

// The same weighting, turning from a shortfall's to an overshoot's over a few hundredths of a decibel rather than
// at once: the steps of the smooth fit then change continuously with the points, also where only an overshoot
// counts.
double smoothWeightOf(double w, double e, double shortfall) noexcept
{
    const double x = std::clamp(0.5 + e / 0.02, 0.0, 1.0);
    return 4.0 * w * (shortfall + (1.0 - shortfall) * x * x * (3.0 - 2.0 * x));
}

// Lawson's factor for a point's weight: its error, an overshoot's twice, a shortfall's by its share.
double lawsonFactor(double e, double shortfall) noexcept
{
    return e > 0.0 ? 2.0 * e : -4.0 * shortfall * e;
}

double cost(const Problem& problem, const Parameters& x,
            const std::array<double, CascadeFitPoints::capacity>& w) noexcept
{
    double total = 0.0;
    for (int i = 0; i < problem.points.count; ++i)
    {
        const double e = residual(problem, x, i, nullptr);
        total += weightOf(w[idx(i)], e, shortfallShare(problem.points, i)) * e * e;
    }
    return std::isfinite(total) ? total : 1e300;
}

// Cholesky solve of the n x n symmetric positive definite system; false when it is not.
bool solveSymmetric(std::array<std::array<double, maxParameters>, maxParameters>& a,
                    std::array<double, maxParameters>& b, int n) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        double d = a[idx(j)][idx(j)];
        for (int k = 0; k < j; ++k)
            d -= a[idx(j)][idx(k)] * a[idx(j)][idx(k)];
        if (!(d > 0.0))
            return false;
        d = std::sqrt(d);
        a[idx(j)][idx(j)] = d;
        for (int i = j + 1; i < n; ++i)
        {
            double s = a[idx(i)][idx(j)];
            for (int k = 0; k < j; ++k)
                s -= a[idx(i)][idx(k)] * a[idx(j)][idx(k)];
            a[idx(i)][idx(j)] = s / d;
        }
    }
    for (int i = 0; i < n; ++i)
    {
        double s = b[idx(i)];
        for (int k = 0; k < i; ++k)
            s -= a[idx(i)][idx(k)] * b[idx(k)];
        b[idx(i)] = s / a[idx(i)][idx(i)];
    }
    for (int i = n - 1; i >= 0; --i)
    {
        double s = b[idx(i)];
        for (int k = i + 1; k < n; ++k)
            s -= a[idx(k)][idx(i)] * b[idx(k)];
        b[idx(i)] = s / a[idx(i)][idx(i)];
    }
    return true;
}

// The numerator of a section with held zeros h (h.count of them), from the coefficients of the rest of it (p0 + p1
// z^-1 with one, p0 with two), and back: the fit moves only the rest, so that the held zeros stay exactly where they
// are.
Biquad withHeldZeros(const double* s, const CascadeFitPoints::HeldZeros& h) noexcept
{
    if (h.count == 2)
        return {s[0], s[0] * h.c1, s[0] * h.c2, s[3], s[4]};
    if (h.count == 1)
        return {s[0], s[1] + s[0] * h.c1, s[1] * h.c1, s[3], s[4]};
    return {s[0], s[1], s[2], s[3], s[4]};
}

void withoutHeldZeros(const Biquad& b, const CascadeFitPoints::HeldZeros& h, double* s) noexcept
{
    s[0] = b.b0;
    s[1] = h.count == 2 ? 0.0 : (h.count == 1 ? b.b1 - b.b0 * h.c1 : b.b1);
    s[2] = h.count > 0 ? 0.0 : b.b2;
    s[3] = b.a1;
    s[4] = b.a2;
}

// The sections a fit moves, where they sit in the cascade, and the cascade it started from.
struct FreeSections
{
    std::array<int, maxFree> index{};
    std::array<CascadeFitPoints::HeldZeros, maxFree> heldZeros{};
    Parameters x{};
    BiquadCascade start{};

    BiquadCascade cascade(int freeCount) const noexcept
    {
        BiquadCascade c = start;
        for (int f = 0; f < freeCount; ++f)
            c.coefficients[idx(index[idx(f)])] = withHeldZeros(&x[idx(f * perSection)], heldZeros[idx(f)]);
        return c;
    }
};

// The free sections as one parameter vector, and the held sections' level at every point. False when there is
// nothing to fit or the free sections do not start stable.
bool gatherFree(const CascadeFitPoints& points, const BiquadCascade& cascade,
                const std::array<bool, BiquadCascade::maxSections>& free, Problem& problem, FreeSections& fit) noexcept
{
    Parameters& x = fit.x;
    std::array<int, maxFree>& freeIndex = fit.index;
    fit.start = cascade;
    const int sections = std::clamp(cascade.sectionCount, 0, BiquadCascade::maxSections);
    for (int k = 0; k < sections && problem.freeCount < maxFree; ++k)
        if (free[idx(k)])
        {
            const Biquad& b = cascade.coefficients[idx(k)];
            CascadeFitPoints::HeldZeros held = points.heldZeros[idx(k)];
            held.count = std::clamp(held.count, 0, 2);
            withoutHeldZeros(b, held, &x[idx(problem.freeCount * perSection)]);
            fit.heldZeros[idx(problem.freeCount)] = held;
            problem.heldZeros[idx(problem.freeCount)] = held;
            freeIndex[idx(problem.freeCount++)] = k;
        }
    if (problem.freeCount == 0 || points.count == 0)
        return false;
    for (int i = 0; i < points.count; ++i)
    {
        double level = 0.0;
        const double c = points.cosine[idx(i)];
        const double s2 = points.sine2[idx(i)];
        int f = 0;
        for (int k = 0; k < sections; ++k)
        {
            if (f < problem.freeCount && freeIndex[idx(f)] == k)
            {
                const CascadeFitPoints::HeldZeros& h = problem.heldZeros[idx(f)];
                if (h.count > 0)
                    level += std::log(power(1.0, h.c1, h.c2, c, s2, nullptr));
                ++f;
                continue;
            }
            const Biquad& b = cascade.coefficients[idx(k)];
            level += std::log(power(b.b0, b.b1, b.b2, c, s2, nullptr) / power(1.0, b.a1, b.a2, c, s2, nullptr));
        }
        problem.held[idx(i)] = level;
    }
    return stable(x, problem.freeCount, points.circleAtDc);
}

} // namespace

bool withinPoleLimit(double a1, double a2, double limit, bool circleAtDc) noexcept
{
    return std::abs(a2) < limit && std::abs(a1) < a1Limit(a1, a2, limit, circleAtDc);
}

void fitCascade(const CascadeFitPoints& points, BiquadCascade& cascade,
                const std::array<bool, BiquadCascade::maxSections>& free, const CascadeJudge& judge, double& score,
                double goodEnough, int& budget, CascadeFitRounds schedule) noexcept
{
    Problem problem{points};
    FreeSections fit;
    if (!gatherFree(points, cascade, free, problem, fit))
        return;
    Parameters& x = fit.x;

    const int n = problem.freeCount * perSection;
    std::array<double, CascadeFitPoints::capacity> w = points.weight;
    double current = cost(problem, x, w);
    auto candidate = [&] { return fit.cascade(problem.freeCount); };
    double lambda = 1e-3;
    const int rounds = schedule.rounds;
    const int iterations = schedule.iterations;
    int stalled = 0;
    for (int round = 0; round < rounds; ++round)
    {
        for (int iteration = 0; iteration < iterations && budget > 0; ++iteration)
        {
            --budget;
            std::array<std::array<double, maxParameters>, maxParameters> a{};
            std::array<double, maxParameters> g{};
            for (int i = 0; i < points.count; ++i)
            {
                double row[maxParameters];
                const double e = residual(problem, x, i, row);
                const double wi = weightOf(w[idx(i)], e, shortfallShare(points, i));
                if (wi == 0.0)
                    continue;
                for (int j = 0; j < n; ++j)
                {
                    const double rj = wi * row[j];
                    if (rj == 0.0)
                        continue;
                    for (int k = 0; k <= j; ++k)
                        a[idx(j)][idx(k)] += rj * row[k];
                    g[idx(j)] += rj * e;
                }
            }
            bool moved = false;
            bool converged = false;
            for (int attempt = 0; attempt < 6 && !moved; ++attempt)
            {
                std::array<std::array<double, maxParameters>, maxParameters> m = a;
                std::array<double, maxParameters> step{};
                for (int j = 0; j < n; ++j)
                {
                    m[idx(j)][idx(j)] = a[idx(j)][idx(j)] * (1.0 + lambda) + 1e-12;
                    step[idx(j)] = -g[idx(j)];
                }
                if (!solveSymmetric(m, step, n))
                {
                    lambda *= 10.0;
                    continue;
                }
                Parameters trial = x;
                for (int j = 0; j < n; ++j)
                    trial[idx(j)] += step[idx(j)];
                const double c = stable(trial, problem.freeCount, points.circleAtDc) ? cost(problem, trial, w) : 1e300;
                if (c < current)
                {
                    x = trial;
                    converged = c > current * (1.0 - 1e-4);
                    current = c;
                    lambda = std::max(lambda * 0.3, 1e-9);
                    moved = true;
                }
                else
                    lambda *= 8.0;
            }
            if (!moved || converged)
                break;
        }
        BiquadCascade result = candidate();
        const double resultScore = judge(result);
        if (resultScore < score)
        {
            cascade = result;
            score = resultScore;
            stalled = 0;
        }
        else
            ++stalled;
        // Rounds in a row that did not help: the reweighting has settled.
        if (round == rounds - 1 || score <= goodEnough || stalled == schedule.patience || budget <= 0)
            break;
        // Lawson: each point's weight grows with its error, so the fit moves toward the smallest largest error.
        double total = 0.0;
        for (int i = 0; i < points.count; ++i)
        {
            const double e = residual(problem, x, i, nullptr);
            w[idx(i)] *= lawsonFactor(e, shortfallShare(points, i)) + 1e-6;
            total += w[idx(i)];
        }
        if (!(total > 0.0) || !std::isfinite(total))
            break;
        for (int i = 0; i < points.count; ++i)
            w[idx(i)] /= total;
        current = cost(problem, x, w);
        lambda = 1e-3;
    }
}

namespace
{

// Puts the poles of every free section back inside the stability triangle, continuously.
void clampStable(Parameters& x, int freeCount, bool circleAtDc) noexcept
{
    for (int k = 0; k < freeCount; ++k)
    {
        double& a2 = x[idx(k * perSection + 4)];
        double& a1 = x[idx(k * perSection + 3)];
        a2 = std::clamp(a2, -poleLimit, poleLimit);
        a1 = std::clamp(a1, -a1Limit(-1.0, a2, poleLimit, circleAtDc), a1Limit(1.0, a2, poleLimit, circleAtDc));
    }
}

} // namespace

double softChoiceLimit(double scoreA) noexcept
{
    return scoreA * std::exp(std::max(std::log(1.01), 0.25 * std::log(std::max(scoreA, 1.0))));
}

double softChoiceWeight(double scoreA, double scoreB) noexcept
{
    const bool aFinite = scoreA < 1e300;
    const bool bFinite = scoreB < 1e300;
    if (!bFinite || !aFinite)
        return bFinite ? 1.0 : 0.0;
    // Scores within a quarter of the smaller one's error of each other (at least 1 %) share; beyond, the better one
    // alone. A wide error leaves wide room for candidates of other shapes, which must then be blended more slowly.
    const double width = std::max(std::log(1.01), 0.25 * std::log(std::max(std::min(scoreA, scoreB), 1.0)));
    const double x = std::clamp(0.5 + std::log(scoreA / scoreB) / (2.0 * width), 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

void blendByScore(BiquadCascade& a, double& scoreA, const BiquadCascade& b, double scoreB, const CascadeJudge& judge,
                  double gate) noexcept
{
    const double t = gate * softChoiceWeight(scoreA, scoreB);
    if (t <= 0.0)
        return;
    if (t >= 1.0 || a.sectionCount != b.sectionCount)
    {
        if (t >= 0.5)
        {
            a = b;
            scoreA = scoreB;
        }
        return;
    }
    for (int k = 0; k < std::clamp(a.sectionCount, 0, BiquadCascade::maxSections); ++k)
    {
        a.coefficients[idx(k)] = interpolated(a.coefficients[idx(k)], b.coefficients[idx(k)], t);
    }
    scoreA = judge(a);
}

void fitCascadeSmoothly(const CascadeFitPoints& points, BiquadCascade& cascade,
                        const std::array<bool, BiquadCascade::maxSections>& free, const CascadeJudge& judge,
                        double& score, int iterations, bool numeratorsOnly) noexcept
{
    Problem problem{points};
    FreeSections fit;
    if (!gatherFree(points, cascade, free, problem, fit))
        return;
    Parameters& x = fit.x;

    const int n = problem.freeCount * perSection;
    std::array<double, CascadeFitPoints::capacity> w = points.weight;
    auto candidate = [&] { return fit.cascade(problem.freeCount); };
    // Damping fixed and every step taken, shortened smoothly when long and put back inside the stability triangle
    // by clamping: no decision that could flip between neighbouring settings.
    constexpr double damping = 3e-3;
    constexpr double longStep = 0.5;
    constexpr int perRound = 3;
    while (iterations > 0)
    {
        for (int iteration = 0; iteration < perRound && iterations > 0; ++iteration)
        {
            --iterations;
            std::array<std::array<double, maxParameters>, maxParameters> a{};
            std::array<double, maxParameters> g{};
            for (int i = 0; i < points.count; ++i)
            {
                double row[maxParameters];
                const double e = residual(problem, x, i, row, true);
                const double wi = smoothWeightOf(w[idx(i)], e, shortfallShare(points, i));
                if (wi == 0.0)
                    continue;
                // Held poles: their columns stay empty, and the damping alone keeps their steps at nil.
                for (int j = 0; numeratorsOnly && j < n; ++j)
                    row[j] = j % perSection >= 3 ? 0.0 : row[j];
                for (int j = 0; j < n; ++j)
                {
                    const double rj = wi * row[j];
                    for (int k = 0; k <= j; ++k)
                        a[idx(j)][idx(k)] += rj * row[k];
                    g[idx(j)] += rj * e;
                }
            }
            double trace = 0.0;
            for (int j = 0; j < n; ++j)
                trace += a[idx(j)][idx(j)];
            std::array<double, maxParameters> step{};
            for (int j = 0; j < n; ++j)
            {
                a[idx(j)][idx(j)] = a[idx(j)][idx(j)] * (1.0 + damping) + 1e-9 * trace / n + 1e-300;
                step[idx(j)] = -g[idx(j)];
            }
            if (!solveSymmetric(a, step, n))
                break;
            // Numerator steps count relative to the numerator's size, which the section's gain sets.
            double largest = 0.0;
            for (int k = 0; k < problem.freeCount; ++k)
            {
                const double* b = &x[idx(k * perSection)];
                const double size = std::abs(b[0]) + std::abs(b[1]) + std::abs(b[2]) + 1e-300;
                for (int j = 0; j < perSection; ++j)
                    largest = std::max(largest, std::abs(step[idx(k * perSection + j)]) / (j < 3 ? size : 1.0));
            }
            const double shortening = 1.0 / (1.0 + largest / longStep);
            for (int j = 0; j < n; ++j)
                x[idx(j)] += shortening * step[idx(j)];
            clampStable(x, problem.freeCount, points.circleAtDc);
            // Settled: the rest of the round would move the sections by less than anyone could hear.
            if (largest < 1e-7)
                break;
        }
        BiquadCascade result = candidate();
        const double resultScore = judge(result);
        blendByScore(cascade, score, result, resultScore, judge);
        // Lawson, as in fitCascade; softened where the numerators alone move (see skirtLawsonPower).
        double total = 0.0;
        for (int i = 0; i < points.count; ++i)
        {
            const double e = residual(problem, x, i, nullptr, true);
            const double factor = lawsonFactor(e, shortfallShare(points, i)) + 1e-6;
            w[idx(i)] *= numeratorsOnly ? std::pow(factor, digitising::skirtLawsonPower) : factor;
            total += w[idx(i)];
        }
        if (!(total > 0.0) || !std::isfinite(total))
            break;
        for (int i = 0; i < points.count; ++i)
            w[idx(i)] /= total;
    }
}

} // namespace zolt
