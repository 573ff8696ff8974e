// A squared magnitude on the unit circle turned back into the poles that have it: the step from a fit of powers to
// the sections that realise it. Pure, stack only, bounded in time.
#pragma once

#include "engine/design/digitise/SectionAlgebra.h"

namespace zolt::digitising
{

// A power on the unit circle as a cosine series, sum a_j cos(j theta) for j up to degree.
template <std::size_t MaxDegree> struct CosineSeriesOf
{
    static constexpr int maxDegree = static_cast<int>(MaxDegree);

    int degree = 0;
    std::array<double, MaxDegree + 1> a{};

    double at(double c) const noexcept; // at cos theta = c
};

// Up to two sections' power; and a whole steep cascade's poles, up to eight sections.
inline constexpr std::size_t seriesDegree = 4;
inline constexpr std::size_t wideSeriesDegree = 16;
using CosineSeries = CosineSeriesOf<seriesDegree>;
using WideCosineSeries = CosineSeriesOf<wideSeriesDegree>;

// The cosine series of |1 + a1 z^-1 + a2 z^-2|^2 times the series p (whose degree stays within maxDegree - 2).
template <std::size_t D> CosineSeriesOf<D> timesDenominator(const CosineSeriesOf<D>& p, double a1, double a2) noexcept;

// The roots inside the unit circle of a series positive on the circle: the minimum-phase monic polynomial in z^-1,
// prod (1 - r z^-1), whose squared magnitude is the series up to a constant factor. A degree the series' leading
// coefficients leave out puts its roots at the origin. False where a root lies on the circle (the series touches
// zero there) or the roots cannot be found within the iteration cap.
bool minimumPhaseRoots(const CosineSeries& series, std::array<Complex, seriesDegree>& roots) noexcept;

// The same for a series of any degree up to 16, where the powers of cos theta lose too many digits: the roots in c
// found on the series itself (Chebyshev terms, Clenshaw's recurrence) by simultaneous Aberth steps and polished by
// Newton's, and the factor checked against the series on a dense grid of the circle: false, and no roots, where its
// power strays from the series by more than spectralFactorTolerance of the series anywhere.
bool minimumPhaseRoots(const WideCosineSeries& series, std::array<Complex, wideSeriesDegree>& roots) noexcept;

} // namespace zolt::digitising
