// The way a design fades into its refit where the two lie too far apart to blend their coefficients.
#include "engine/design/digitise/Stages.h"

namespace zolt::digitising
{

namespace
{

// How far a cascade strays from the target levels of the points, as a power ratio: e to the largest difference of
// the natural logarithms of the powers.
struct StrayJudge final : CascadeJudge
{
    // Holds only a reference to the points, so they must outlive the judge, as the local points in
    // fitBetween do.
    explicit StrayJudge(const CascadeFitPoints& fitPoints) noexcept : points(fitPoints) {}

    // Powers below exp(logFloor) are raised to it. Example: a point at twice its target power
    // gives ln 2, a score of 2; a perfect match scores 1. A cascade with a section that is not
    // usable scores infinity.
    double operator()(BiquadCascade& candidate) const noexcept override
    {
        CascadePowers powers;
        if (!powers.set(candidate))
            return std::numeric_limits<double>::infinity();
        double most = 0.0;
        for (int i = 0; i < points.count; ++i)
            most = std::max(most, std::abs(std::log(std::max(powers.at(points.cosine[idx(i)], points.sine2[idx(i)]),
                                                             std::exp(points.logFloor))) -
                                           points.logTarget[idx(i)]));
        return std::exp(most);
    }

    const CascadeFitPoints& points;
};

} // namespace

// Fits between to the power halfway in logarithms, by share, from from's power toward to's.
// Returns false when either cascade has a section that is not usable or their section counts
// differ, otherwise whether the fit ends with a finite score.
bool fitBetween(const CheckGrid& grid, const BiquadCascade& from, const BiquadCascade& to, double share,
                BiquadCascade& between, const AnalogDesign* heldOf, double fs) noexcept
{
    CascadePowers a, b;
    if (!a.set(from) || !b.set(to) || from.sectionCount != to.sectionCount)
        return false;
    CascadeFitPoints points;
    // The floor keeps the logarithm finite where a cascade has a zero on the circle.
    constexpr double floor = 1e-12;
    points.logFloor = std::log(floor);
    // Grid points past the capacity are dropped.
    for (int i = 0; i < grid.size && points.count < CascadeFitPoints::capacity; ++i)
    {
        const double c = grid.cosine[idx(i)], s2 = grid.sine2[idx(i)];
        points.cosine[idx(points.count)] = c;
        points.sine2[idx(points.count)] = s2;
        // With share 0.25 the target is the power a^0.75 b^0.25, the weighted geometric mean of
        // the two.
        points.logTarget[idx(points.count)] =
            (1.0 - share) * std::log(std::max(a.at(c, s2), floor)) + share * std::log(std::max(b.at(c, s2), floor));
        points.weight[idx(points.count)] = 1.0;
        ++points.count;
    }
    for (int k = 0; heldOf != nullptr && k < std::min(heldOf->sectionCount, BiquadCascade::maxSections); ++k)
    {
        const FixedNumerator fixed = fixedNumerator(heldOf->sections[idx(k)], fs);
        points.heldZeros[idx(k)] = {fixed.fixedCount, fixed.f.c1, fixed.f.c2};
    }
    // The fit starts from the coefficients interpolated section by section, with every section
    // left free to move.
    between = from;
    for (int k = 0; k < std::clamp(between.sectionCount, 0, BiquadCascade::maxSections); ++k)
        between.coefficients[idx(k)] = interpolated(from.coefficients[idx(k)], to.coefficients[idx(k)], share);
    std::array<bool, BiquadCascade::maxSections> free{};
    for (int k = 0; k < std::clamp(between.sectionCount, 0, BiquadCascade::maxSections); ++k)
        free[idx(k)] = true;
    const StrayJudge judge(points);
    double score = judge(between);
    fitCascadeSmoothly(points, between, free, judge, score, smoothFitIterations);
    return std::isfinite(score);
}

} // namespace zolt::digitising
