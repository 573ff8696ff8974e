// The terms of a cascade's poles' power as the DC-zero minimax's program writes it (DcZeroPoints): a cosine series
// or Bernstein polynomials in units of order one. Internal to engine/design; pure, stack only.
#pragma once

#include "engine/design/SmallLinearProgram.h"
#include "engine/design/digitise/Workspace.h"

#include <array>
#include <cstddef>

namespace zolt::digitising
{

// The unknowns of the program: the gain g in gainUnit, the denominator's coefficients d_j (DcZeroPoints), and the
// margin by which every bound holds.
using DcZeroUnknowns = std::array<double, WideLinearProgram::maxUnknowns>;
using DcZeroTerms = std::array<double, WideCosineSeries::maxDegree + 1>;

// The terms of D at c: 1 and T_j(c) - 1, or B_m(c) and u_j B_(j-1)(c), each of these taken as a product, so that next
// to Nyquist, where t is small, none is the difference of larger ones.
void dcZeroBernsteinTermsAt(const DcZeroPoints& points, double c, int poles, DcZeroTerms& terms) noexcept;

inline void dcZeroTermsAt(const DcZeroPoints& points, double c, int poles, DcZeroTerms& terms) noexcept
{
    if (points.bernstein)
        return dcZeroBernsteinTermsAt(points, c, poles, terms);
    terms[0] = 1.0;
    double previous = 1.0, current = c;
    for (std::size_t j = 1; j <= static_cast<std::size_t>(poles); ++j)
    {
        terms[j] = current - 1.0;
        const double next = 2.0 * c * current - previous;
        previous = current;
        current = next;
    }
}

inline double dcZeroDenominatorOf(const DcZeroTerms& terms, const DcZeroUnknowns& x, int poles) noexcept
{
    double d = terms[0];
    for (std::size_t j = 1; j <= static_cast<std::size_t>(poles); ++j)
        d += x[j] * terms[j];
    return d;
}

// The Bernstein form's units (DcZeroPoints), each the inverse of its largest term over the points collected, measured
// by the start's power as the rows are, so that every column of the program is of order one; the points' terms and
// gains taken into them.
void dcZeroInUnits(int poles, DcZeroPoints& points) noexcept;

// D as a cosine series: in the Bernstein form from its values at the poles' count + 1 extremes of T_m, where
// interpolation is exact.
WideCosineSeries dcZeroSeriesOf(const DcZeroPoints& points, const DcZeroUnknowns& x, int poles) noexcept;

} // namespace zolt::digitising
