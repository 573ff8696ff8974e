// Spectral factorisation of a cosine series of low degree: its roots as a polynomial in cos theta, each mapped to
// the root of z + 1/z = 2c inside the unit circle.
#include "engine/design/digitise/SpectralFactor.h"

namespace zolt::digitising
{

namespace
{

constexpr int maxDegree = CosineSeries::maxDegree;
using Coefficients = std::array<double, maxDegree + 1>;

// The series as a polynomial in c, lowest power first: cos(j theta) = T_j(c), T_{j+1} = 2c T_j - T_{j-1}.
Coefficients inPowersOfCosine(const CosineSeries& series) noexcept
{
    std::array<Coefficients, maxDegree + 1> t{};
    t[0][0] = 1.0;
    t[1][1] = 1.0;
    for (int j = 2; j <= maxDegree; ++j)
        for (int k = 0; k <= j; ++k)
            t[idx(j)][idx(k)] = (k > 0 ? 2.0 * t[idx(j - 1)][idx(k - 1)] : 0.0) - t[idx(j - 2)][idx(k)];
    Coefficients result{};
    for (int j = 0; j <= series.degree; ++j)
        for (int k = 0; k <= j; ++k)
            result[idx(k)] += series.a[idx(j)] * t[idx(j)][idx(k)];
    return result;
}

Complex evaluate(const Coefficients& p, int degree, Complex x) noexcept
{
    Complex s = p[idx(degree)];
    for (int k = degree - 1; k >= 0; --k)
        s = s * x + p[idx(k)];
    return s;
}

// The roots of a polynomial of degree 1 to 4 by simultaneous Weierstrass steps from points on a circle that holds
// them all, then two Newton steps each: for a degree this low, plain and certain to end.
bool polynomialRoots(const Coefficients& p, int degree, std::array<Complex, maxDegree>& roots) noexcept
{
    double radius = 0.0;
    for (int k = 0; k < degree; ++k)
        radius = std::max(radius, std::abs(p[idx(k)] / p[idx(degree)]));
    radius = 1.0 + radius;
    for (int k = 0; k < degree; ++k)
        roots[idx(k)] = std::polar(0.5 * radius, 2.0 * pi * k / degree + 0.4);
    constexpr int steps = 400;
    bool settled = false;
    for (int step = 0; step < steps && !settled; ++step)
    {
        settled = true;
        for (int k = 0; k < degree; ++k)
        {
            Complex product = p[idx(degree)];
            for (int j = 0; j < degree; ++j)
                if (j != k)
                    product *= roots[idx(k)] - roots[idx(j)];
            if (!(std::abs(product) > 0.0))
                return false;
            const Complex change = evaluate(p, degree, roots[idx(k)]) / product;
            roots[idx(k)] -= change;
            settled = settled && std::abs(change) <= 1e-15 * (1.0 + std::abs(roots[idx(k)]));
        }
    }
    Coefficients slope{};
    for (int k = 1; k <= degree; ++k)
        slope[idx(k - 1)] = k * p[idx(k)];
    for (int k = 0; k < degree; ++k)
        for (int polish = 0; polish < 2; ++polish)
        {
            const Complex d = evaluate(slope, degree - 1, roots[idx(k)]);
            if (std::abs(d) > 0.0)
                roots[idx(k)] -= evaluate(p, degree, roots[idx(k)]) / d;
        }
    for (int k = 0; k < degree; ++k)
        if (!std::isfinite(roots[idx(k)].real()) || !std::isfinite(roots[idx(k)].imag()))
            return false;
    return true;
}

// z + 1/z = 2c: z = c -+ sqrt(c^2 - 1), the two roots reciprocal; the smaller taken as the reciprocal of the larger,
// which keeps its digits when c lies close to -1 or 1. False where a root reaches the unit circle.
template <std::size_t N>
bool rootsInsideFromCosines(const std::array<Complex, N>& cosines, int degree, std::array<Complex, N>& roots) noexcept
{
    for (int k = 0; k < degree; ++k)
    {
        const Complex c = cosines[idx(k)];
        const Complex s = std::sqrt(c * c - 1.0);
        const Complex larger = std::abs(c + s) >= std::abs(c - s) ? c + s : c - s;
        const Complex z = 1.0 / larger;
        if (!(std::abs(z) < stabilityLimit))
            return false;
        roots[idx(k)] = z;
    }
    return true;
}

} // namespace

template <std::size_t D> double CosineSeriesOf<D>::at(double c) const noexcept
{
    // Clenshaw's recurrence for sum a_j T_j(c).
    double b1 = 0.0, b2 = 0.0;
    for (int j = degree; j >= 1; --j)
    {
        const double b = 2.0 * c * b1 - b2 + a[idx(j)];
        b2 = b1;
        b1 = b;
    }
    return c * b1 - b2 + a[0];
}

template <std::size_t D> CosineSeriesOf<D> timesDenominator(const CosineSeriesOf<D>& p, double a1, double a2) noexcept
{
    constexpr int maxDegree = CosineSeriesOf<D>::maxDegree;
    // |1 + a1 z^-1 + a2 z^-2|^2 = (1 + a1^2 + a2^2) + 2 (a1 + a1 a2) cos theta + 2 a2 cos 2 theta, and
    // cos j cos k = (cos (j + k) + cos (j - k)) / 2.
    const std::array<double, 3> d{1.0 + a1 * a1 + a2 * a2, 2.0 * (a1 + a1 * a2), 2.0 * a2};
    CosineSeriesOf<D> result;
    result.degree = std::min(p.degree + 2, maxDegree);
    for (int j = 0; j <= std::min(p.degree, maxDegree); ++j)
        for (int k = 0; k <= 2; ++k)
        {
            const double term = 0.5 * p.a[idx(j)] * d[idx(k)];
            if (j + k <= maxDegree)
                result.a[idx(j + k)] += term;
            result.a[idx(std::abs(j - k))] += term;
        }
    return result;
}

bool minimumPhaseRoots(const CosineSeries& series, std::array<Complex, seriesDegree>& roots) noexcept
{
    roots.fill(Complex{});
    const Coefficients p = inPowersOfCosine(series);
    double largest = 0.0;
    for (int k = 0; k <= series.degree; ++k)
        largest = std::max(largest, std::abs(p[idx(k)]));
    int degree = series.degree;
    while (degree > 0 && std::abs(p[idx(degree)]) <= 1e-13 * largest)
        --degree;
    if (!(largest > 0.0) || !std::isfinite(largest))
        return false;
    std::array<Complex, maxDegree> cosines{};
    if (degree > 0 && !polynomialRoots(p, degree, cosines))
        return false;
    return rootsInsideFromCosines(cosines, degree, roots);
}

namespace
{

constexpr int wideDegree = WideCosineSeries::maxDegree;
using WideCoefficients = std::array<double, wideSeriesDegree + 1>;

// sum a_j T_j(c) and its derivative at a complex c, by Clenshaw's recurrence and its derivative.
void seriesAndSlope(const WideCoefficients& a, int degree, Complex c, Complex& value, Complex& slope) noexcept
{
    Complex b1{}, b2{}, d1{}, d2{};
    for (int k = degree; k >= 1; --k)
    {
        const Complex b = a[idx(k)] + 2.0 * c * b1 - b2;
        const Complex d = 2.0 * b1 + 2.0 * c * d1 - d2;
        b2 = b1;
        b1 = b;
        d2 = d1;
        d1 = d;
    }
    value = a[0] + c * b1 - b2;
    slope = b1 + c * d1 - d2;
}

// The roots' magnitudes' geometric mean, from the series in powers of c (only to place the first guesses).
double rootScale(const WideCoefficients& a, int degree) noexcept
{
    // T_j in powers of c, built two terms at a time; only the constant and leading coefficients are needed.
    double lowest = 0.0;
    for (int j = 0; j <= degree; ++j)
        lowest += a[idx(j)] * (j % 2 == 1 ? 0.0 : (j % 4 == 0 ? 1.0 : -1.0)); // T_j(0)
    const double leading = a[idx(degree)] * std::exp2(degree - 1);
    const double scale = std::pow(std::abs(lowest / leading), 1.0 / degree);
    return scale > 0.0 && std::isfinite(scale) ? std::clamp(scale, 0.5, 8.0) : 1.0;
}

// The roots of sum a_j T_j(c) by Aberth's simultaneous steps from a circle of the roots' size, then Newton's.
bool chebyshevRoots(const WideCoefficients& a, int degree, std::array<Complex, wideSeriesDegree>& roots) noexcept
{
    const double radius = rootScale(a, degree);
    for (int k = 0; k < degree; ++k)
        roots[idx(k)] = std::polar(radius, 2.0 * pi * (k + 0.25) / degree + 0.4);
    constexpr int steps = 200;
    bool settled = false;
    for (int step = 0; step < steps && !settled; ++step)
    {
        settled = true;
        for (int k = 0; k < degree; ++k)
        {
            Complex value, slope;
            seriesAndSlope(a, degree, roots[idx(k)], value, slope);
            if (!(std::abs(slope) > 0.0))
                return false;
            const Complex ratio = value / slope;
            Complex repulsion{};
            for (int j = 0; j < degree; ++j)
                if (j != k)
                    repulsion += 1.0 / (roots[idx(k)] - roots[idx(j)]);
            const Complex change = ratio / (1.0 - ratio * repulsion);
            if (!std::isfinite(change.real()) || !std::isfinite(change.imag()))
                return false;
            roots[idx(k)] -= change;
            settled = settled && std::abs(change) <= 1e-14 * (1.0 + std::abs(roots[idx(k)]));
        }
    }
    for (int k = 0; k < degree; ++k)
        for (int polish = 0; polish < 2; ++polish)
        {
            Complex value, slope;
            seriesAndSlope(a, degree, roots[idx(k)], value, slope);
            if (std::abs(slope) > 0.0)
                roots[idx(k)] -= value / slope;
        }
    for (int k = 0; k < degree; ++k)
        if (!std::isfinite(roots[idx(k)].real()) || !std::isfinite(roots[idx(k)].imag()))
            return false;
    return true;
}

// Whether the monic factor of the roots has the series' power up to a constant: compared point by point on a dense
// grid of the half circle, each side in its own well-conditioned form (the factor's power as a product over its roots,
// the series by Clenshaw's recurrence), relative to the series there. Near Nyquist a steep cascade's power spans
// fourteen decades, and rounding in the series alone moves its least values by up to a percent: such a series is
// refused rather than factored wrongly.
bool factorHasThePower(const WideCosineSeries& series, const std::array<Complex, wideSeriesDegree>& roots) noexcept
{
    auto factorPowerAt = [&roots](double theta)
    {
        const Complex z1 = std::polar(1.0, -theta);
        double power = 1.0;
        for (const Complex& r : roots)
            power *= std::norm(1.0 - r * z1);
        return power;
    };
    const double scale = series.at(1.0) / factorPowerAt(0.0);
    if (!(scale > 0.0) || !std::isfinite(scale))
        return false;
    for (int i = 0; i <= spectralFactorCheckPoints; ++i)
    {
        const double theta = pi * i / spectralFactorCheckPoints;
        const double expected = series.at(std::cos(theta));
        if (!(expected > 0.0) ||
            !(std::abs(scale * factorPowerAt(theta) - expected) <= spectralFactorTolerance * expected))
            return false;
    }
    return true;
}

} // namespace

bool minimumPhaseRoots(const WideCosineSeries& series, std::array<Complex, wideSeriesDegree>& roots) noexcept
{
    roots.fill(Complex{});
    double largest = 0.0;
    for (int k = 0; k <= series.degree; ++k)
        largest = std::max(largest, std::abs(series.a[idx(k)]));
    if (!(largest > 0.0) || !std::isfinite(largest))
        return false;
    int degree = series.degree;
    while (degree > 0 && std::abs(series.a[idx(degree)]) <= 1e-13 * largest)
        --degree;
    WideCoefficients a{};
    for (int k = 0; k <= degree; ++k)
        a[idx(k)] = series.a[idx(k)];
    std::array<Complex, wideSeriesDegree> cosines{};
    if (degree > 0 && !chebyshevRoots(a, degree, cosines))
        return false;
    if (!rootsInsideFromCosines(cosines, degree, roots))
    {
        roots.fill(Complex{});
        return false;
    }
    if (!factorHasThePower(series, roots))
    {
        roots.fill(Complex{});
        return false;
    }
    return true;
}

template struct CosineSeriesOf<seriesDegree>;
template struct CosineSeriesOf<wideSeriesDegree>;
template CosineSeries timesDenominator(const CosineSeries&, double, double) noexcept;
template WideCosineSeries timesDenominator(const WideCosineSeries&, double, double) noexcept;

} // namespace zolt::digitising
