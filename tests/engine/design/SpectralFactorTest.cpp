// The poles recovered from a squared magnitude (minimumPhaseRoots): cascades of known poles, among them pairs close
// to the unit circle near Nyquist as steep bands there put them, are turned into their power on the circle and back,
// and the power of the recovered poles is compared with the original on a dense grid. A power in cos theta loses
// digits for resonances far narrower than these (Q in the thousands) right at DC or Nyquist, where cos theta barely
// moves.
#include "engine/design/digitise/SpectralFactor.h"

#include <gtest/gtest.h>

#include <random>

using namespace zolt;
using namespace zolt::digitising;

namespace
{

struct Denominator
{
    double a1;
    double a2;
};

Denominator pair(double radius, double angle)
{
    return {-2.0 * radius * std::cos(angle), radius * radius};
}

double powerOf(const std::array<Complex, CosineSeries::maxDegree>& roots, double theta)
{
    const Complex z1 = std::polar(1.0, -theta);
    double power = 1.0;
    for (const Complex& r : roots)
        power *= std::norm(1.0 - r * z1);
    return power;
}

} // namespace

TEST(SpectralFactor, RecoversPolesWhoseSquaredMagnitudeIsTheSeries)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<Denominator>> cascades = {
        {pair(0.9999, 0.97 * pi), pair(0.5, 0.4 * pi)},    // a resonance just below Nyquist
        {pair(0.9995, 0.99 * pi), pair(0.999, 0.01 * pi)}, // one closer still, and one near DC
        {pair(0.94, 0.9 * pi), {-0.3, 0.0}},               // a pair and one real pole
        {{-0.2, -0.35}, {0.9, 0.2}},                       // real poles only
        {pair(0.8, 0.6 * pi), pair(0.8, 0.6 * pi)},        // a double pair
    };
    for (int i = 0; i < 200; ++i)
        cascades.push_back({pair(0.999 * std::sqrt(unit(random)), pi * unit(random)),
                            pair(0.999 * std::sqrt(unit(random)), pi * unit(random))});
    for (const auto& cascade : cascades)
    {
        CosineSeries series;
        series.a[0] = 1.0;
        for (const Denominator& d : cascade)
            series = timesDenominator(series, d.a1, d.a2);
        std::array<Complex, CosineSeries::maxDegree> roots{};
        ASSERT_TRUE(minimumPhaseRoots(series, roots)) << cascade[0].a1 << " " << cascade[0].a2;
        for (const Complex& r : roots)
            EXPECT_LT(std::abs(r), 1.0);
        // The series and the recovered poles' power differ by a constant factor only.
        const double scale = series.at(1.0) / powerOf(roots, 0.0);
        for (int k = 0; k <= 4000; ++k)
        {
            const double theta = pi * k / 4000.0;
            const double expected = series.at(std::cos(theta));
            EXPECT_NEAR(scale * powerOf(roots, theta) / expected, 1.0, 1e-6)
                << "at " << theta << " for a cascade starting " << cascade[0].a1 << ", " << cascade[0].a2;
        }
    }
}

// A power that touches zero on the circle has its root there: no stable pole has it.
TEST(SpectralFactor, RefusesAPowerThatVanishesOnTheCircle)
{
    CosineSeries series;
    series.degree = 1;
    series.a = {1.0, 1.0, 0.0, 0.0, 0.0}; // 1 + cos theta, zero at Nyquist
    std::array<Complex, CosineSeries::maxDegree> roots{};
    EXPECT_FALSE(minimumPhaseRoots(series, roots));
}
