// Designs whose sections each have one free zero (two-section Band Passes): their zeros fitted together.
#include "engine/design/Digitise.h"
#include "engine/design/digitise/Stages.h"

namespace zolt::digitising
{

// Whether a design's sections each have at most one numerator zero beside the ones held exactly, one or two in all
// (two-section Band Passes): their zeros are then fitted together (fitJointNumerator).
bool hasJointZeros(const AnalogDesign& design, double fs) noexcept
{
    int free = 0;
    for (int k = 0; k < std::clamp(design.sectionCount, 0, AnalogDesign::maxSections); ++k)
    {
        const AnalogSection& section = design.sections[idx(k)];
        const int m = section.poleCount - fixedNumerator(section, fs).fixedCount;
        if (m < 0 || m > 1)
            return false;
        free += m;
    }
    return free >= 1 && free <= 2 && design.sectionCount > 1;
}

namespace
{

// The cascade over the same poles with its free numerator zeros fitted together, for designs whose sections each
// have at most one zero beside the ones held exactly (two-section Band Passes): the cascade's magnitude depends on
// the product of their numerators alone, so their zeros are found as one polynomial, whose power is linear in its
// unknowns (fitPowerInCosine, as in fitNumerator), and then dealt out to the sections, the one nearer Nyquist to
// the section of the higher natural frequency. Matched
// section by section, such zeros start alike, and the refit, moving each section's coefficients on its own, hardly
// parts them; the best cascade often has them on either side of the origin. False when there is no such numerator.
bool fitJointNumerator(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade) noexcept
{
    const int count = std::min(cascade.sectionCount, design.sectionCount);
    // The numerator each section keeps: its held zeros where it has a free one, else all of it.
    std::array<Poly, BiquadCascade::maxSections> fixed{};
    std::array<int, 2> owner{};
    int free = 0;
    for (int k = 0; k < count; ++k)
    {
        const AnalogSection& section = design.sections[idx(k)];
        const FixedNumerator f = fixedNumerator(section, check.fs);
        const int m = section.poleCount - f.fixedCount;
        if (m < 0 || m > 1 || (m == 1 && free == 2))
            return false;
        const Biquad& b = cascade.coefficients[idx(k)];
        fixed[idx(k)] = m == 1 ? f.f : Poly{b.b0, b.b1, b.b2};
        if (m == 1)
            owner[idx(free++)] = k;
    }
    if (free == 0 || count != design.sectionCount)
        return false;
    constexpr int stride = 4;
    constexpr int maxPoints = CheckGrid::capacity / stride + DesignCheck::maxExtras;
    static_assert(maxPoints <= fitPowerCapacity);
    std::array<double, maxPoints> cosine;
    std::array<double, maxPoints> target;
    std::array<double, maxPoints> weight;
    int points = 0;
    auto add = [&](double c, double s2, double designPower, bool pass)
    {
        if (!(designPower >= check.floor) || !std::isfinite(designPower))
            return;
        double ratio = designPower;
        for (int k = 0; k < count; ++k)
        {
            const Biquad& b = cascade.coefficients[idx(k)];
            const Poly& f = fixed[idx(k)];
            ratio *= circlePower(1.0, b.a1, b.a2).at(c, s2) / circlePower(f.c0, f.c1, f.c2).at(c, s2);
        }
        if (!(ratio > 0.0) || !std::isfinite(ratio))
            return;
        cosine[idx(points)] = c;
        target[idx(points)] = ratio;
        weight[idx(points)] = pass ? 1.0 : 0.25;
        ++points;
    };
    const CheckGrid& grid = check.grid;
    for (int i = 0; i < grid.size; i += stride)
        add(grid.cosine[idx(i)], grid.sine2[idx(i)], check.powers[idx(i)], i < grid.passband);
    for (int i = 0; i < check.extraCount; ++i)
        add(check.extraCosine[idx(i)], check.extraSine2[idx(i)], 1.0 / check.extraInverse[idx(i)],
            check.extraRegion[idx(i)] == band);
    const int unknowns = free + 1;
    if (points < 2 * unknowns)
        return false;
    std::array<double, 3> v{};
    if (fitPowerInCosine(cosine.data(), target.data(), weight.data(), points, unknowns, 8, v) != PowerFit::solved)
        return false;
    // With its roots inside the unit circle, so that they can be dealt out as zeros.
    Poly joint = numeratorOfPower(v, free);
    makeMinimumPhase(joint, free);
    if (!(joint.c0 > 0.0) || !std::isfinite(joint.c1) || !std::isfinite(joint.c2))
        return false;
    std::array<double, 2> roots{-joint.c1 / joint.c0, 0.0};
    if (free == 2)
    {
        // A pair of complex zeros cannot be dealt out: both sections take its real part, where the real pairs
        // next to it end.
        const double discriminant = std::max(joint.c1 * joint.c1 - 4.0 * joint.c0 * joint.c2, 0.0);
        const double q = -0.5 * (joint.c1 + std::copysign(std::sqrt(discriminant), joint.c1));
        if (q == 0.0)
            return false;
        roots = {q / joint.c0, joint.c2 / q};
        if (roots[0] < roots[1])
            std::swap(roots[0], roots[1]);
        if (naturalFrequency(design.sections[idx(owner[0])]) > naturalFrequency(design.sections[idx(owner[1])]))
            std::swap(roots[0], roots[1]);
    }
    // Each section keeps its share of the level, and its sign, as matched; together they give the fitted level.
    double leads = 1.0;
    for (int j = 0; j < free; ++j)
        leads *= cascade.coefficients[idx(owner[idx(j)])].b0;
    if (!(std::abs(leads) > 0.0))
        return false;
    const double scale = std::pow(std::abs(joint.c0 / leads), 1.0 / free);
    BiquadCascade fitted = cascade;
    for (int k = 0; k < count; ++k)
    {
        Biquad& b = fitted.coefficients[idx(k)];
        const Poly& f = fixed[idx(k)];
        int j = 0;
        while (j < free && owner[idx(j)] != k)
            ++j;
        if (j == free)
            continue;
        const double lead = b.b0 * scale;
        const Poly n = multiply(f, lead, -lead * roots[idx(j)], 0.0);
        b = {n.c0, n.c1, n.c2, b.a1, b.a2};
    }
    cascade = fitted;
    return true;
}

} // namespace
// A design whose zeros are fitted together, as a continuous function of its settings: the closed forms over the
// poles at e^{pT}, with the bilinear form and then the fitted zeros coming in by score (blendByScore). The
// per-section refinements and the refit are left out: their choices are not continuous, and mid-band, where the
// fitted zeros alone keep such a band within about 0.7 dB, they are not needed.
BiquadCascade digitiseJointly(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                              double& score) noexcept
{
    const PlainScore plain(check.get());
    BiquadCascade best = digitiseClosedForm(design, sampleRate);
    score = plain(best);
    traceStart(check.trace, "closed forms", score);
    blendBilinear(design, sampleRate, grids, check, plain, best, score);
    BiquadCascade joint = best;
    if (fitJointNumerator(design, check.get(), joint))
    {
        const double jointScore = plain(joint);
        const TracedOffer traced(check.trace, "joint zeros", best);
        blendByScore(best, score, joint, jointScore, plain);
        traced.done(joint, jointScore, best, score);
    }
    return best;
}

} // namespace zolt::digitising
