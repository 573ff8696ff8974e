// The terms in which the DC-zero minimax (DcZeroCascadeMinimax.cpp) writes its cascade's poles' power, their units,
// and the power back as a cosine series for the spectral factor. Pure, stack only.
#include "engine/design/digitise/DcZeroTerms.h"

#include <algorithm>
#include <cmath>

namespace zolt::digitising
{

// Fills terms with the Bernstein basis of degree poles in t and u. Slot k+1 holds unit[k+1] times
// B_k for k < poles, and slot 0 holds B_poles, the pure power of t. At c = 1 (t = 1, u = 0), only
// terms[0] is 1 and every other slot is 0.
void dcZeroBernsteinTermsAt(const DcZeroPoints& points, double c, int poles, DcZeroTerms& terms) noexcept
{
    const double t = 0.5 * (1.0 + c), u = 0.5 * (1.0 - c);
    DcZeroTerms tPower{}, uPower{};
    tPower[0] = uPower[0] = 1.0;
    // Powers are built by repeated multiplication, so each basis value is a product of powers
    // rather than a difference of larger values.
    for (int k = 1; k <= poles; ++k)
    {
        tPower[idx(k)] = tPower[idx(k - 1)] * t;
        uPower[idx(k)] = uPower[idx(k - 1)] * u;
    }
    double binomial = 1.0;
    for (int k = 0; k <= poles; ++k)
    {
        const double b = binomial * tPower[idx(k)] * uPower[idx(poles - k)];
        terms[idx(k < poles ? k + 1 : 0)] = k < poles ? points.unit[idx(k + 1)] * b : b;
        // Steps the binomial from C(poles, k) to C(poles, k + 1); for poles = 3 it runs 1, 3, 3,
        // 1.
        binomial = binomial * (poles - k) / (k + 1);
    }
}

void dcZeroInUnits(int poles, DcZeroPoints& points) noexcept
{
    DcZeroTerms largest{};
    double largestGain = 0.0;
    for (int i = 0; i < points.count; ++i)
    {
        const double w = points.weight[idx(i)];
        // Points whose weight is zero, negative or NaN add nothing to the column maxima.
        if (!(w > 0.0))
            continue;
        for (int j = 1; j <= poles; ++j)
            largest[idx(j)] = std::max(largest[idx(j)], std::abs(points.terms[idx(i)][idx(j)]) / w);
        if (points.target[idx(i)] > 0.0)
            largestGain = std::max(largestGain, points.held[idx(i)] / (points.target[idx(i)] * w));
    }
    // Falls back to 1 when a maximum is zero, non-finite, or too small to invert without overflow,
    // leaving that column's unit unchanged.
    auto inverse = [](double v) { return v > 0.0 && std::isfinite(v) && std::isfinite(1.0 / v) ? 1.0 / v : 1.0; };
    DcZeroTerms scale{};
    for (int j = 1; j <= poles; ++j)
    {
        scale[idx(j)] = inverse(largest[idx(j)]);
        points.unit[idx(j)] *= scale[idx(j)];
    }
    const double gainScale = inverse(largestGain);
    points.gainUnit *= gainScale;
    for (int i = 0; i < points.count; ++i)
    {
        points.held[idx(i)] *= gainScale;
        for (int j = 1; j <= poles; ++j)
            points.terms[idx(i)][idx(j)] *= scale[idx(j)];
    }
    // The low terms take the same column scales, so they stay in the same units as the points'
    // rows.
    for (int k = 0; k < points.lowCount; ++k)
        for (int j = 1; j <= poles; ++j)
            points.lowTerms[idx(k)][idx(j)] *= scale[idx(j)];
}

WideCosineSeries dcZeroSeriesOf(const DcZeroPoints& points, const DcZeroUnknowns& x, int poles) noexcept
{
    WideCosineSeries series;
    series.degree = poles;
    // In the cosine form D = 1 + sum x_j (T_j - 1), so a_j = x_j and a_0 = 1 - sum x_j.
    if (!points.bernstein)
    {
        series.a[0] = 1.0;
        for (int j = 1; j <= poles; ++j)
        {
            series.a[idx(j)] = x[idx(j)];
            series.a[0] -= x[idx(j)];
        }
        return series;
    }
    // Samples D at c = cos(pi k / poles) for k = 0..poles, then takes a discrete cosine transform
    // with half weights at both ends.
    DcZeroTerms value{};
    for (int k = 0; k <= poles; ++k)
    {
        DcZeroTerms terms{};
        dcZeroTermsAt(points, std::cos(pi * k / poles), poles, terms);
        value[idx(k)] = dcZeroDenominatorOf(terms, x, poles);
    }
    for (int j = 0; j <= poles; ++j)
    {
        double sum = 0.0;
        for (int k = 0; k <= poles; ++k)
            sum += (k == 0 || k == poles ? 0.5 : 1.0) * value[idx(k)] * std::cos(pi * ((j * k) % (2 * poles)) / poles);
        series.a[idx(j)] = (j == 0 || j == poles ? 1.0 : 2.0) * sum / poles;
    }
    return series;
}

} // namespace zolt::digitising
