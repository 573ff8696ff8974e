#include "engine/design/digitise/DcZeroSections.h"

#include <algorithm>
#include <bit>

namespace zolt::digitising
{

namespace
{

constexpr int maxPoles = WideCosineSeries::maxDegree;

bool isReal(Complex z) noexcept
{
    return std::abs(z.imag()) <= 1e-9 * (1.0 + std::abs(z));
}

} // namespace

// The roots' sections in the design's layout, each pair of poles given to the section whose poles lie closest to it
// in the cascade it replaces (so that the two blend section by section): every order of the roots is tried.
bool sectionsByEveryOrder(const AnalogDesign& design, const std::array<Complex, maxPoles>& roots, int poles,
                          const BiquadCascade& near, BiquadCascade& result) noexcept
{
    std::array<int, maxPoles> order{};
    for (int k = 0; k < poles; ++k)
        order[idx(k)] = k;
    auto real = isReal;
    double closest = std::numeric_limits<double>::infinity();
    do
    {
        BiquadCascade trial = result;
        double distance = 0.0;
        bool valid = true;
        for (int k = 0, at = 0; k < design.sectionCount && valid; ++k)
        {
            Biquad& b = trial.coefficients[idx(k)];
            const Complex r0 = roots[idx(order[idx(at)])];
            if (design.sections[idx(k)].poleCount == 1)
            {
                valid = real(r0);
                b.a1 = -r0.real();
                b.a2 = 0.0;
                ++at;
            }
            else
            {
                const Complex r1 = roots[idx(order[idx(at + 1)])];
                valid = (real(r0) && real(r1)) || std::abs(r1 - std::conj(r0)) <= 1e-6 * (1.0 + std::abs(r0));
                b.a1 = real(r0) && real(r1) ? -(r0.real() + r1.real()) : -2.0 * r0.real();
                b.a2 = real(r0) && real(r1) ? r0.real() * r1.real() : std::norm(r0);
                at += 2;
            }
            const Biquad& n = near.coefficients[idx(k)];
            distance += (b.a1 - n.a1) * (b.a1 - n.a1) + (b.a2 - n.a2) * (b.a2 - n.a2);
        }
        if (valid && distance < closest)
        {
            closest = distance;
            result = trial;
        }
    } while (std::next_permutation(order.begin(), order.begin() + poles));
    return std::isfinite(closest);
}

// The same for more poles than every order can be tried for, in sections of two poles each: the roots joined into
// pairs first (each with its conjugate, the real ones in order of size), and the pairs given to the sections by the
// least sum of distances over every assignment, found over the subsets of pairs taken so far.
bool sectionsByPairs(const AnalogDesign& design, const std::array<Complex, maxPoles>& roots, int poles,
                     const BiquadCascade& near, BiquadCascade& result) noexcept
{
    constexpr int maxPairs = maxPoles / 2;
    const int pairs = poles / 2;
    if (poles % 2 != 0 || design.sectionCount != pairs)
        return false;
    for (int k = 0; k < pairs; ++k)
        if (design.sections[idx(k)].poleCount != 2)
            return false;
    std::array<Biquad, maxPairs> pair{};
    std::array<double, maxPoles> reals{};
    int realCount = 0, pairCount = 0;
    std::array<bool, maxPoles> taken{};
    for (int i = 0; i < poles; ++i)
    {
        const Complex r = roots[idx(i)];
        if (isReal(r))
            reals[idx(realCount++)] = r.real();
        else if (r.imag() > 0.0)
        {
            int partner = -1;
            for (int j = 0; j < poles; ++j)
                if (!taken[idx(j)] && roots[idx(j)].imag() < 0.0 && !isReal(roots[idx(j)]) &&
                    (partner < 0 ||
                     std::abs(roots[idx(j)] - std::conj(r)) < std::abs(roots[idx(partner)] - std::conj(r))))
                    partner = j;
            if (partner < 0 || !(std::abs(roots[idx(partner)] - std::conj(r)) <= 1e-6 * (1.0 + std::abs(r))))
                return false;
            taken[idx(partner)] = true;
            pair[idx(pairCount)].a1 = -2.0 * r.real();
            pair[idx(pairCount++)].a2 = std::norm(r);
        }
    }
    if (realCount % 2 != 0 || pairCount + realCount / 2 != pairs)
        return false;
    std::sort(reals.begin(), reals.begin() + realCount);
    for (int i = 0; i < realCount; i += 2)
    {
        pair[idx(pairCount)].a1 = -(reals[idx(i)] + reals[idx(i + 1)]);
        pair[idx(pairCount++)].a2 = reals[idx(i)] * reals[idx(i + 1)];
    }
    // least[mask]: the least sum of distances with the pairs of mask given to the first popcount(mask) sections.
    constexpr std::size_t subsets = std::size_t{1} << maxPairs;
    std::array<double, subsets> least{};
    std::array<int, subsets> last{};
    least.fill(std::numeric_limits<double>::infinity());
    least[0] = 0.0;
    const unsigned full = (1u << static_cast<unsigned>(pairs)) - 1u;
    for (unsigned mask = 0; mask < full; ++mask)
    {
        if (!std::isfinite(least[mask]))
            continue;
        const Biquad& n = near.coefficients[idx(std::popcount(mask))];
        for (int p = 0; p < pairs; ++p)
        {
            const unsigned bit = 1u << static_cast<unsigned>(p);
            if ((mask & bit) != 0u)
                continue;
            const Biquad& b = pair[idx(p)];
            const double d = least[mask] + (b.a1 - n.a1) * (b.a1 - n.a1) + (b.a2 - n.a2) * (b.a2 - n.a2);
            if (d < least[mask | bit])
            {
                least[mask | bit] = d;
                last[mask | bit] = p;
            }
        }
    }
    if (!std::isfinite(least[full]))
        return false;
    for (unsigned mask = full; mask != 0u;)
    {
        const int p = last[mask];
        mask &= ~(1u << static_cast<unsigned>(p));
        Biquad& b = result.coefficients[idx(std::popcount(mask))];
        b.a1 = pair[idx(p)].a1;
        b.a2 = pair[idx(p)].a2;
    }
    return true;
}

} // namespace zolt::digitising
