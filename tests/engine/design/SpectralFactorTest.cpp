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

namespace
{

double widePowerOf(const std::array<Complex, WideCosineSeries::maxDegree>& roots, double theta)
{
    const Complex z1 = std::polar(1.0, -theta);
    double power = 1.0;
    for (const Complex& r : roots)
        power *= std::norm(1.0 - r * z1);
    return power;
}

WideCosineSeries wideSeriesOf(const std::vector<Denominator>& cascade)
{
    WideCosineSeries series;
    series.a[0] = 1.0;
    for (const Denominator& d : cascade)
        series = timesDenominator(series, d.a1, d.a2);
    return series;
}

} // namespace

// The whole steep cascade's poles, up to eight pairs: random cascades, the resonances of steep Low Cuts of high Q
// near Nyquist (pairs close to the circle and to one another), double and nearly double pairs, and series whose
// leading terms vanish (poles at the origin). The recovered poles' power equals the series up to a constant on a grid
// far denser than the check's, and every root lies inside the circle.
TEST(SpectralFactor, WideFactorsHaveTheSeriesPower)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<Denominator>> cascades = {
        // the poles of a 72 dB/oct Low Cut of Q 12 at 22 kHz, 48 kHz (a pair at 0.967 of radius near Nyquist, the
        // others spread toward a pair near 1 kHz)
        {{1.863850278, 0.934523287},
         {1.313048135, 0.499025781},
         {0.914791839, 0.422835893},
         {0.445724365, 0.426926265},
         {-0.125862040, 0.601324850},
         {-1.754060863, 0.781248012}},
        // the same pair twice over beside others
        {pair(0.95, 0.9 * pi), pair(0.95, 0.9 * pi), pair(0.7, 0.5 * pi), pair(0.9, 0.2 * pi)},
        // real poles among the pairs, and pairs at the origin (the leading terms zero)
        {pair(0.97, 0.95 * pi), {-0.3, 0.0}, {0.2, -0.35}, pair(0.9, 0.6 * pi), pair(0.5, 0.2 * pi)},
        {pair(0.99, 0.97 * pi), pair(0.0, 0.0), pair(0.98, 0.9 * pi), pair(0.0, 0.0), pair(0.0, 0.0)},
        // one resonance near Nyquist, one near DC
        {pair(0.9995, 0.99 * pi), pair(0.999, 0.01 * pi), pair(0.9, 0.5 * pi)},
    };
    for (int i = 0; i < 300; ++i)
    {
        std::vector<Denominator> cascade;
        const int sections = 3 + i % 6;
        for (int k = 0; k < sections; ++k)
            cascade.push_back(pair(0.98 * std::sqrt(unit(random)), pi * unit(random)));
        cascades.push_back(cascade);
    }
    // Clusters of resonances that double precision cannot part (the same pair four times over, four pairs a millionth
    // apart) may be refused; where they are not, their factor holds the series' power all the same.
    const std::vector<std::vector<Denominator>> clusters = {
        {pair(0.95, 0.9 * pi), pair(0.95, 0.9 * pi), pair(0.95, 0.9 * pi), pair(0.95, 0.9 * pi)},
        {pair(0.99, 0.9 * pi), pair(0.99, 0.900001 * pi), pair(0.990001, 0.9 * pi), pair(0.99, 0.899999 * pi)},
    };
    const std::size_t mustFactor = cascades.size();
    std::size_t checked = 0;
    cascades.insert(cascades.end(), clusters.begin(), clusters.end());
    for (std::size_t c = 0; c < cascades.size(); ++c)
    {
        const std::vector<Denominator>& cascade = cascades[c];
        const WideCosineSeries series = wideSeriesOf(cascade);
        std::array<Complex, WideCosineSeries::maxDegree> roots{};
        const bool factored = minimumPhaseRoots(series, roots);
        // A series whose values span more than ten decades on the circle keeps its least ones only to the share of
        // them that rounding leaves, which may lie beyond the factor's tolerance.
        double least = std::numeric_limits<double>::infinity(), most = 0.0;
        for (int k = 0; k <= 4000; ++k)
        {
            const double value = series.at(std::cos(pi * k / 4000.0));
            least = std::min(least, value);
            most = std::max(most, value);
        }
        if ((c >= mustFactor || most > 1e10 * least) && !factored)
            continue;
        ASSERT_TRUE(factored) << cascade.size() << " sections from " << cascade[0].a1 << ", span " << most / least;
        ++checked;
        for (const Complex& r : roots)
            EXPECT_LT(std::abs(r), 1.0);
        const double scale = series.at(1.0) / widePowerOf(roots, 0.0);
        double worst = 0.0;
        for (int k = 0; k <= 20000; ++k)
        {
            const double theta = pi * k / 20000.0;
            worst = std::max(worst, std::abs(scale * widePowerOf(roots, theta) / series.at(std::cos(theta)) - 1.0));
        }
        EXPECT_LT(worst, 3e-5) << cascade.size() << " sections from " << cascade[0].a1 << ", " << cascade[0].a2;
    }
    EXPECT_GT(checked, mustFactor * 9 / 10);
}

// A series that is no power of real poles is refused: one that dips below zero on the circle, and one that touches it.
// So is one that double precision holds too loosely to factor: the refitted poles of a 96 dB/oct Low Cut of Q 40 at
// 21 kHz, 44.1 kHz, whose power spans fourteen decades, so that rounding moves its least values by 0.7 %.
TEST(SpectralFactor, WideFactorRefusesASeriesWithoutOne)
{
    const WideCosineSeries loose = wideSeriesOf({{1.963212465, 0.985443653},
                                                 {1.644539752, 0.723122826},
                                                 {1.381912306, 0.662071468},
                                                 {1.033660459, 0.652748286},
                                                 {0.616921377, 0.734250698},
                                                 {0.076752691, 0.447832449},
                                                 {0.032908445, 0.632947076},
                                                 {0.037334070, -0.033941507}});
    WideCosineSeries touching = wideSeriesOf({pair(0.9, 0.3 * pi), pair(0.8, 0.7 * pi), pair(0.95, 0.5 * pi)});
    WideCosineSeries dipping = touching;
    // Times (1 + cos theta): zero at Nyquist.
    WideCosineSeries times = touching;
    times.degree = touching.degree + 1;
    times.a.fill(0.0);
    for (int j = 0; j <= touching.degree; ++j)
    {
        const std::size_t u = static_cast<std::size_t>(j);
        times.a[u] += touching.a[u];
        times.a[u + 1] += 0.5 * touching.a[u];
        times.a[static_cast<std::size_t>(std::abs(j - 1))] += 0.5 * touching.a[u];
    }
    // Lowered below zero somewhere on the circle.
    double least = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= 4000; ++k)
        least = std::min(least, dipping.at(std::cos(pi * k / 4000.0)));
    dipping.a[0] -= 1.01 * least;
    std::array<Complex, WideCosineSeries::maxDegree> roots{};
    EXPECT_FALSE(minimumPhaseRoots(times, roots));
    EXPECT_FALSE(minimumPhaseRoots(dipping, roots));
    EXPECT_FALSE(minimumPhaseRoots(loose, roots));
}
