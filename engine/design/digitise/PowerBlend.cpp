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
constexpr int maxBlended = 3;                         // sections whose numerators differ
constexpr int maxPooled = 2 * maxBlended;             // their zeros together
using Polynomial = std::array<double, maxPooled + 1>; // in z^-1, lowest power first
using Roots = std::array<Complex, maxPooled>;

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

// A section's numerator with the zeros on the circle both ends share taken out, and those zeros.
struct SectionPart
{
    Polynomial a{}, b{}; // what is mixed, lowest power of z^-1 first
    int degree = 2;
    std::array<Complex, 2> fixed{}, nearA{}, nearB{};
    int fixedCount = 0;
};

// The zeros (in z) of p0 + p1 z^-1 + p2 z^-2 of the given degree.
std::array<Complex, 2> zerosOf(const Polynomial& p, int degree) noexcept
{
    if (degree == 1)
        return {Complex(-p[1] / p[0]), Complex{}};
    if (degree < 1)
        return {};
    const Complex d = std::sqrt(Complex(p[1] * p[1] - 4.0 * p[0] * p[2]));
    return {(-p[1] + d) / (2.0 * p[0]), (-p[1] - d) / (2.0 * p[0])};
}

double distance(const Complex* x, int n, const std::array<Complex, 2>& to) noexcept
{
    if (n == 1)
        return std::abs(x[0] - to[0]);
    if (n < 1)
        return 0.0;
    return std::min(std::abs(x[0] - to[0]) + std::abs(x[1] - to[1]), std::abs(x[0] - to[1]) + std::abs(x[1] - to[0]));
}

bool real(Complex x) noexcept
{
    return std::abs(x.imag()) <= 1e-9 * (1.0 + std::abs(x));
}

// The pool's zeros dealt to the sections' free places, each section's real, nearest (as weighed) its zeros at both
// ends: where the zeros of neighbouring settings lie near each other, so do the sections they are dealt to.
struct Dealing
{
    const Roots& pool;
    const std::array<SectionPart, maxBlended>& parts;
    int count = 0;
    int pooled = 0;
    double t = 0.0;
    std::array<int, maxPooled> taken{}, best{};
    std::array<bool, maxPooled> used{};
    double bestCost = std::numeric_limits<double>::infinity();

    void deal(int section, int slot, double cost) noexcept
    {
        if (!(cost < bestCost))
            return;
        if (section == count)
        {
            bestCost = cost;
            best = taken;
            return;
        }
        const SectionPart& part = parts[idx(section)];
        if (part.degree == 0)
        {
            deal(section + 1, slot, cost);
            return;
        }
        for (int i = 0; i < pooled; ++i)
            for (int j = part.degree == 2 ? i + 1 : i; j < (part.degree == 2 ? pooled : i + 1); ++j)
            {
                const Complex pick[2] = {pool[idx(i)], pool[idx(j)]};
                const bool isReal = part.degree == 1
                                        ? real(pick[0])
                                        : (real(pick[0]) && real(pick[1])) || std::abs(pick[0] - std::conj(pick[1])) <=
                                                                                  1e-9 * (1.0 + std::abs(pick[0]));
                if (used[idx(i)] || used[idx(j)] || !isReal)
                    continue;
                const double d =
                    (1.0 - t) * distance(pick, part.degree, part.nearA) + t * distance(pick, part.degree, part.nearB);
                used[idx(i)] = used[idx(j)] = true;
                taken[idx(slot)] = i;
                taken[idx(slot + 1)] = j;
                deal(section + 1, slot + part.degree, cost + d);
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
    // The zeros on the circle both ends of a section have stay where they are; the rest is mixed.
    std::array<SectionPart, maxBlended> parts{};
    Polynomial pa{}, pb{};
    pa[0] = pb[0] = 1.0;
    int degree = 0;
    for (int s = 0; s < count; ++s)
    {
        const Biquad& x = a.coefficients[idx(sections[idx(s)])];
        const Biquad& y = b.coefficients[idx(sections[idx(s)])];
        SectionPart& part = parts[idx(s)];
        part.a = {x.b0, x.b1, x.b2};
        part.b = {y.b0, y.b1, y.b2};
        for (const double sign : {1.0, -1.0})
        {
            Polynomial ta = part.a, tb = part.b;
            int da = part.degree, db = part.degree;
            const int common = std::min(deflate(ta, da, sign, 2), deflate(tb, db, sign, 2));
            deflate(part.a, part.degree, sign, common);
            int degreeB = part.degree + common;
            deflate(part.b, degreeB, sign, common);
            for (int r = 0; r < common; ++r)
                part.fixed[idx(part.fixedCount++)] = sign;
        }
        part.nearA = zerosOf(part.a, part.degree);
        part.nearB = zerosOf(part.b, part.degree);
        for (Polynomial* p : {&pa, &pb})
        {
            const Polynomial& q = p == &pa ? part.a : part.b;
            Polynomial product{};
            for (int i = 0; i <= degree; ++i)
                for (int j = 0; j <= part.degree; ++j)
                    product[idx(i + j)] += (*p)[idx(i)] * q[idx(j)];
            *p = product;
        }
        degree += part.degree;
    }
    if (pa[0] * pb[0] <= 0.0 || degree > maxRoots)
        return false;
    const CosineSeries sa = powerOf(pa, degree);
    const CosineSeries sb = powerOf(pb, degree);
    CosineSeries mix;
    mix.degree = degree;
    for (int j = 0; j <= degree; ++j)
        mix.a[idx(j)] = (1.0 - t) * sa.a[idx(j)] + t * sb.a[idx(j)];
    std::array<Complex, maxRoots> found{};
    if (degree > 0 && !minimumPhaseRoots(mix, found))
        return false;
    // The monic factor's sum of squares sets the gain: a_0 = g^2 sum m_i^2.
    std::array<Complex, maxRoots + 1> monic{};
    monic[0] = 1.0;
    for (int r = 0; r < degree; ++r)
        for (int k = r + 1; k > 0; --k)
            monic[idx(k)] -= found[idx(r)] * monic[idx(k - 1)];
    double squares = 0.0;
    for (int k = 0; k <= degree; ++k)
        squares += std::norm(monic[idx(k)]);
    const double gain = std::copysign(std::sqrt(mix.a[0] / squares), pa[0]);
    if (!std::isfinite(gain) || gain == 0.0)
        return false;
    Roots pool{};
    for (int r = 0; r < degree; ++r)
        pool[idx(r)] = found[idx(r)];
    Dealing dealing{pool, parts};
    dealing.count = count;
    dealing.pooled = degree;
    dealing.t = t;
    dealing.deal(0, 0, 0.0);
    // A complex pair among the mix's zeros where every section has one place left (three sections of a Band Pass,
    // each with its zero at DC): no section takes it without moving a zero at DC to another.
    if (!std::isfinite(dealing.bestCost))
        return false;
    // Each section's gain between its two ends' in proportion, their product the mix's.
    double gainsA = 1.0, gainsB = 1.0;
    for (int s = 0; s < count; ++s)
    {
        gainsA *= a.coefficients[idx(sections[idx(s)])].b0;
        gainsB *= b.coefficients[idx(sections[idx(s)])].b0;
    }
    const double share =
        std::pow(std::abs(gain) / std::pow(std::abs(gainsA), 1.0 - t) / std::pow(std::abs(gainsB), t), 1.0 / count);
    BiquadCascade result = a;
    double sign = gain;
    int slot = 0;
    for (int s = 0; s < count; ++s)
    {
        const Biquad& x = a.coefficients[idx(sections[idx(s)])];
        const Biquad& y = b.coefficients[idx(sections[idx(s)])];
        const SectionPart& part = parts[idx(s)];
        double g = std::pow(std::abs(x.b0), 1.0 - t) * std::pow(std::abs(y.b0), t) * share;
        if (s < count - 1)
        {
            g = std::copysign(g, x.b0);
            sign /= g;
        }
        else
            g = std::copysign(g, sign);
        std::array<Complex, 2> zeros = part.fixed;
        for (int r = 0; r < part.degree; ++r)
            zeros[idx(part.fixedCount + r)] = pool[idx(dealing.best[idx(slot + r)])];
        slot += part.degree;
        Biquad& out = result.coefficients[idx(sections[idx(s)])];
        out.b0 = g;
        out.b1 = -g * (zeros[0] + zeros[1]).real();
        out.b2 = g * (zeros[0] * zeros[1]).real();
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
