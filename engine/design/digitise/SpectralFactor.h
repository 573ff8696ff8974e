// A squared magnitude on the unit circle turned back into the poles that have it: the step from a fit of powers to
// the sections that realise it. Pure, stack only, bounded in time.
#pragma once

#include "engine/design/digitise/SectionAlgebra.h"

namespace zolt::digitising
{

// A power on the unit circle as a cosine series, sum a_j cos(j theta) for j up to degree.
struct CosineSeries
{
    static constexpr int maxDegree = 4;

    int degree = 0;
    std::array<double, maxDegree + 1> a{};

    double at(double c) const noexcept; // at cos theta = c
};

// The cosine series of |1 + a1 z^-1 + a2 z^-2|^2 times the series p (whose degree stays within maxDegree - 2).
CosineSeries timesDenominator(const CosineSeries& p, double a1, double a2) noexcept;

// The roots inside the unit circle of a series positive on the circle: the minimum-phase monic polynomial in z^-1,
// prod (1 - r z^-1), whose squared magnitude is the series up to a constant factor. A degree the series' leading
// coefficients leave out puts its roots at the origin. False where a root lies on the circle (the series touches
// zero there) or the roots cannot be found within the iteration cap.
bool minimumPhaseRoots(const CosineSeries& series, std::array<Complex, CosineSeries::maxDegree>& roots) noexcept;

} // namespace zolt::digitising
