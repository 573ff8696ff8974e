// A blend of two cascades that share their poles, made in power: the squared magnitudes of their numerators mixed and
// factored back into minimum-phase sections. Pure, stack only.
#include "engine/design/digitise/SpectralFactor.h"
#include "engine/design/digitise/Stages.h"

#include "engine/design/DigitiseCascadeFit.h"

#include <limits>

namespace zolt::digitising
{

namespace
{

constexpr int maxRoots = CosineSeries::maxDegree;
constexpr int maxBlended = 3;                // sections whose numerators differ
constexpr int maxPooled = 2 * maxBlended;    // their zeros together
using Polynomial = std::array<double, maxPooled + 1>; // in z^-1, lowest power first
using Roots = std::array<Complex, maxPooled>;

// The product of the numerators of the given sections, of degree 2 per section.
Polynomial numeratorProduct(const BiquadCascade& c, const std::array<int, maxBlended>& sections, int count) noexcept
{
    Polynomial p{};
    p[0] = 1.0;
    for (int s = 0; s < count; ++s)
    {
        const Biquad& b = c.coefficients[idx(sections[idx(s)])];
        Polynomial q{};
        for (int k = 0; k <= 2 * s; ++k)
        {
            q[idx(k)] += b.b0 * p[idx(k)];
            q[idx(k + 1)] += b.b1 * p[idx(k)];
            q[idx(k + 2)] += b.b2 * p[idx(k)];
        }
        p = q;
    }
    return p;
}

// Divides p by (1 - sign z^-1) while it has that root exactly (up to rounding): the zeros at DC (sign 1) or at Nyquist
// (sign -1) that a Band Pass's skirts put on the circle, where the mix of powers touches zero and cannot be factored.
int deflate(Polynomial& p, int& degree, double sign, int most) noexcept
{
    int taken = 0;
    while (taken < most && degree > 0)
    {
        double at = 0.0, size = 0.0, power = 1.0;
        for (int k = 0; k <= degree; ++k, power *= sign)
        {
            at += power * p[idx(k)];
            size += std::abs(p[idx(k)]);
        }
        if (!(std::abs(at) <= 1e-12 * size))
            break;
        // p = (1 - sign x) q: q_k = p_k + sign q_{k-1}.
        Polynomial q{};
        for (int k = 0; k < degree; ++k)
            q[idx(k)] = p[idx(k)] + (k > 0 ? sign * q[idx(k - 1)] : 0.0);
        p = q;
        --degree;
        ++taken;
    }
    return taken;
}

// sum a_j cos(j theta) of |p(e^{-j theta})|^2.
CosineSeries powerOf(const Polynomial& p, int degree) noexcept
{
    CosineSeries s;
    s.degree = degree;
    for (int j = 0; j <= degree; ++j)
    {
        double r = 0.0;
        for (int i = 0; i + j <= degree; ++i)
            r += p[idx(i)] * p[idx(i + j)];
        s.a[idx(j)] = j == 0 ? r : 2.0 * r;
    }
    return s;
}

// The zeros of b0 + b1 z^-1 + b2 z^-2 (0 where b2 is).
std::array<Complex, 2> zerosOf(const Biquad& b) noexcept
{
    const Complex d = std::sqrt(Complex(b.b1 * b.b1 - 4.0 * b.b0 * b.b2));
    return {(-b.b1 + d) / (2.0 * b.b0), (-b.b1 - d) / (2.0 * b.b0)};
}

bool realPair(Complex x, Complex y) noexcept
{
    const double tolerance = 1e-9 * (1.0 + std::abs(x));
    return (std::abs(x.imag()) <= tolerance && std::abs(y.imag()) <= tolerance) ||
           std::abs(x - std::conj(y)) <= tolerance;
}

double pairDistance(Complex x, Complex y, const std::array<Complex, 2>& to) noexcept
{
    return std::min(std::abs(x - to[0]) + std::abs(y - to[1]), std::abs(x - to[1]) + std::abs(y - to[0]));
}

// The pool's zeros dealt two to a section, each pair real, nearest (as weighed) the sections' zeros at both ends.
struct Dealing
{
    const Roots& pool;
    int count = 0; // sections
    std::array<std::array<Complex, 2>, maxBlended> nearA{}, nearB{};
    double t = 0.0;
    std::array<int, maxPooled> taken{}, best{};
    std::array<bool, maxPooled> used{};
    double bestCost = std::numeric_limits<double>::infinity();

    void deal(int section, double cost) noexcept
    {
        if (!(cost < bestCost))
            return;
        if (section == count)
        {
            bestCost = cost;
            best = taken;
            return;
        }
        for (int i = 0; i < 2 * count; ++i)
            for (int j = i + 1; j < 2 * count; ++j)
            {
                if (used[idx(i)] || used[idx(j)] || !realPair(pool[idx(i)], pool[idx(j)]))
                    continue;
                const double d = (1.0 - t) * pairDistance(pool[idx(i)], pool[idx(j)], nearA[idx(section)]) +
                                 t * pairDistance(pool[idx(i)], pool[idx(j)], nearB[idx(section)]);
                used[idx(i)] = used[idx(j)] = true;
                taken[idx(2 * section)] = i;
                taken[idx(2 * section + 1)] = j;
                deal(section + 1, cost + d);
                used[idx(i)] = used[idx(j)] = false;
            }
    }
};

} // namespace

bool blendInPower(BiquadCascade& a, const BiquadCascade& b, double t) noexcept
{
    if (a.sectionCount != b.sectionCount)
        return false;
    std::array<int, maxBlended> sections{};
    int count = 0;
    for (int k = 0; k < std::clamp(a.sectionCount, 0, BiquadCascade::maxSections); ++k)
    {
        const Biquad& x = a.coefficients[idx(k)];
        const Biquad& y = b.coefficients[idx(k)];
        if (x.a1 != y.a1 || x.a2 != y.a2)
            return false;
        if (x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2)
            continue;
        if (count == maxBlended || x.b0 == 0.0 || y.b0 == 0.0)
            return false;
        sections[idx(count++)] = k;
    }
    if (count == 0)
        return true;
    Polynomial pa = numeratorProduct(a, sections, count);
    Polynomial pb = numeratorProduct(b, sections, count);
    if (pa[0] * pb[0] <= 0.0)
        return false;
    // The zeros on the circle both ends have stay where they are; the rest is mixed.
    Polynomial ta = pa, tb = pb;
    int da = 2 * count, db = 2 * count;
    const int atDc = std::min(deflate(ta, da, 1.0, maxPooled), deflate(tb, db, 1.0, maxPooled));
    const int atNyquist = std::min(deflate(ta, da, -1.0, maxPooled), deflate(tb, db, -1.0, maxPooled));
    int degreeA = 2 * count, degreeB = 2 * count;
    deflate(pa, degreeA, 1.0, atDc);
    deflate(pa, degreeA, -1.0, atNyquist);
    deflate(pb, degreeB, 1.0, atDc);
    deflate(pb, degreeB, -1.0, atNyquist);
    if (degreeA != degreeB)
        return false;
    if (degreeA > maxRoots)
        return false;
    const CosineSeries sa = powerOf(pa, degreeA);
    const CosineSeries sb = powerOf(pb, degreeB);
    CosineSeries mix;
    mix.degree = degreeA;
    for (int j = 0; j <= degreeA; ++j)
        mix.a[idx(j)] = (1.0 - t) * sa.a[idx(j)] + t * sb.a[idx(j)];
    std::array<Complex, maxRoots> found{};
    if (!minimumPhaseRoots(mix, found))
        return false;
    // The monic factor's sum of squares sets the gain: a_0 = g^2 sum m_i^2.
    std::array<Complex, maxRoots + 1> monic{};
    monic[0] = 1.0;
    for (int r = 0; r < degreeA; ++r)
        for (int k = r + 1; k > 0; --k)
            monic[idx(k)] -= found[idx(r)] * monic[idx(k - 1)];
    double squares = 0.0;
    for (int k = 0; k <= degreeA; ++k)
        squares += std::norm(monic[idx(k)]);
    const double gain = std::copysign(std::sqrt(mix.a[0] / squares), pa[0]);
    if (!std::isfinite(gain) || gain == 0.0)
        return false;
    Roots pool{};
    int pooled = 0;
    for (int r = 0; r < degreeA; ++r)
        pool[idx(pooled++)] = found[idx(r)];
    for (int r = 0; r < atDc; ++r)
        pool[idx(pooled++)] = 1.0;
    for (int r = 0; r < atNyquist; ++r)
        pool[idx(pooled++)] = -1.0;
    Dealing dealing{pool};
    dealing.count = count;
    dealing.t = t;
    double gainsA = 1.0, gainsB = 1.0;
    for (int s = 0; s < count; ++s)
    {
        const Biquad& x = a.coefficients[idx(sections[idx(s)])];
        const Biquad& y = b.coefficients[idx(sections[idx(s)])];
        dealing.nearA[idx(s)] = zerosOf(x);
        dealing.nearB[idx(s)] = zerosOf(y);
        gainsA *= x.b0;
        gainsB *= y.b0;
    }
    dealing.deal(0, 0.0);
    if (!std::isfinite(dealing.bestCost))
        return false;
    // Each section's gain between its two ends' in proportion, their product the mix's.
    const double share = std::pow(std::abs(gain) / std::pow(std::abs(gainsA), 1.0 - t) / std::pow(std::abs(gainsB), t),
                                  1.0 / count);
    BiquadCascade result = a;
    double sign = gain;
    for (int s = 0; s < count; ++s)
    {
        const Biquad& x = a.coefficients[idx(sections[idx(s)])];
        const Biquad& y = b.coefficients[idx(sections[idx(s)])];
        Biquad& out = result.coefficients[idx(sections[idx(s)])];
        double g = std::pow(std::abs(x.b0), 1.0 - t) * std::pow(std::abs(y.b0), t) * share;
        if (s < count - 1)
        {
            g = std::copysign(g, x.b0);
            sign /= g;
        }
        else
            g = std::copysign(g, sign);
        const Complex r0 = pool[idx(dealing.best[idx(2 * s)])];
        const Complex r1 = pool[idx(dealing.best[idx(2 * s + 1)])];
        out.b0 = g;
        out.b1 = -g * (r0 + r1).real();
        out.b2 = g * (r0 * r1).real();
        if (!std::isfinite(out.b0 + out.b1 + out.b2))
            return false;
    }
    a = result;
    return true;
}

void blendInPowerByScore(BiquadCascade& a, double& scoreA, const BiquadCascade& b, double scoreB,
                         const CascadeJudge& judge, double gate) noexcept
{
    const double t = gate * softChoiceWeight(scoreA, scoreB);
    if (t <= 0.0 || t >= 1.0)
    {
        blendByScore(a, scoreA, b, scoreB, judge, gate);
        return;
    }
    BiquadCascade blended = a;
    if (!blendInPower(blended, b, t))
    {
        blendByScore(a, scoreA, b, scoreB, judge, gate);
        return;
    }
    a = blended;
    scoreA = judge(a);
}

} // namespace zolt::digitising
