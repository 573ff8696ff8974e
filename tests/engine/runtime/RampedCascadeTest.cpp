#include "engine/runtime/RampedCascade.h"
#include "core/ParameterChoices.h"
#include "engine/design/Digitise.h"
#include "engine/design/FilterSpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace zolt
{
namespace
{

FilterSpec steep(int shape, double frequency, double gain, double q)
{
    FilterSpec s;
    s.shape = shape;
    s.frequency = frequency;
    s.gain = gain;
    s.q = q;
    s.slope = 96.0;
    return s;
}

// A cascade that takes over from another design in the middle of a steady ramp goes on as if it had filtered the ramp
// all along: its sections start where the ramp's level and slope leave them, whatever the other design and however
// its sections are ordered. Starting from the level alone misses each section's lag behind the slope, which near
// Nyquist rings as a click.
TEST(RampedCascadeSettle, TakesOverASteadyRampAsIfItHadPlayedItAllAlong)
{
    FilterSpec bellLow;
    bellLow.frequency = 100.0;
    bellLow.gain = 9.0;
    FilterSpec bellHigh = bellLow;
    bellHigh.frequency = 10000.0;
    const std::vector<std::pair<FilterSpec, FilterSpec>> changes = {
        {steep(shapeHighShelf, 8000.0, 9.0, 5.0), steep(shapeHighShelf, 20500.0, 9.0, 5.0)},
        {steep(shapeLowShelf, 21000.0, -12.0, 5.0), steep(shapeLowShelf, 15000.0, -12.0, 5.0)},
        {steep(shapeHighCut, 21000.0, 0.0, 0.71), steep(shapeHighCut, 6000.0, 0.0, 0.71)},
        {steep(shapeBell, 2000.0, 9.0, 15.0), steep(shapeBell, 20000.0, 9.0, 15.0)},
        {bellLow, bellHigh},
    };
    const double fs = 48000.0;
    const int settle = 48000, after = 512;
    auto ramp = [](int n) { return 0.2 + 1e-4 * n; };
    for (const auto& [fromSpec, toSpec] : changes)
    {
        SCOPED_TRACE(::testing::Message() << "shape " << fromSpec.shape << ", " << fromSpec.frequency << " to "
                                          << toSpec.frequency << " Hz");
        const BiquadCascade fromDesign = designDigital(fromSpec, fs);
        const BiquadCascade toDesign = designDigital(toSpec, fs);
        ASSERT_GT(toDesign.sectionCount, 0);
        // The same design with its sections the other way round: each section's settled state differs.
        BiquadCascade reversed = toDesign;
        std::reverse(reversed.coefficients.begin(), reversed.coefficients.begin() + reversed.sectionCount);

        RampedCascade from, reference, taking;
        from.setCoefficients(fromDesign);
        reference.setCoefficients(toDesign);
        taking.setCoefficients(reversed);
        for (int n = 0; n < settle; ++n)
        {
            from.filterSample(0, ramp(n));
            reference.filterSample(0, ramp(n));
        }
        taking.estimateStateFrom(from, 0.0);
        double worst = 0.0, level = 0.0;
        for (int n = settle; n < settle + after; ++n)
        {
            const double expected = reference.filterSample(0, ramp(n));
            worst = std::max(worst, std::abs(taking.filterSample(0, ramp(n)) - expected));
            level = std::max(level, std::abs(expected));
        }
        EXPECT_LT(worst, 1e-9 * level);
    }
}

// A cascade that takes over from another in the middle of a steady tone goes on as if it had played the tone all
// along: to rounding where the two share their poles, in whatever order their sections come, and within 15 % of the
// tone's level where they lie a glide's step apart (a band at rest on its refined design that sets off on a
// bounded one), wherever the tone lies against the band. A state settled on the tone's slow part alone was off by
// 0.6 to 3.7 times the level for a Band Pass.
TEST(RampedCascadeSettle, TakesOverASteadyToneAsIfItHadPlayedItAllAlong)
{
    auto bandPass = [](double frequency, double slope)
    {
        FilterSpec s;
        s.shape = shapeBandPass;
        s.frequency = frequency;
        s.slope = slope;
        s.q = 0.71;
        return s;
    };
    struct Change
    {
        FilterSpec from, to;
        bool bounded; // to is the bounded design, else the full one with its sections reversed
        double tolerance;
    };
    FilterSpec shelf = steep(shapeHighShelf, 8000.0, 9.0, 5.0);
    const Change changes[] = {{bandPass(400.0, 12.0), bandPass(400.0, 12.0), false, 1e-3},
                              {shelf, shelf, false, 1e-3},
                              {bandPass(400.0, 12.0), bandPass(386.5, 12.0), true, 0.15},
                              {bandPass(100.0, 12.0), bandPass(103.5, 12.0), true, 0.15},
                              {bandPass(400.0, 9.0), bandPass(386.5, 9.0), true, 0.15}};
    for (const double fs : {44100.0, 48000.0})
    {
        DigitiseGrids grids;
        grids.prepare(fs);
        for (const auto& c : changes)
        {
            const BiquadCascade fromDesign = designDigital(c.from, fs);
            BiquadCascade toDesign = c.bounded ? designDigitalBounded(c.to, fs, grids) : designDigital(c.to, fs);
            if (!c.bounded)
                std::reverse(toDesign.coefficients.begin(), toDesign.coefficients.begin() + toDesign.sectionCount);
            for (double tone = 30.0; tone < 20000.0; tone *= std::exp2(1.0 / 3.0))
            {
                SCOPED_TRACE(::testing::Message() << "shape " << c.from.shape << ", " << c.from.frequency << " to "
                                                  << c.to.frequency << " Hz at " << fs << ", tone " << tone << " Hz");
                RampedCascade from, reference, taking;
                from.setCoefficients(fromDesign);
                reference.setCoefficients(toDesign);
                taking.setCoefficients(toDesign);
                const double theta = 2.0 * std::numbers::pi * tone / fs;
                const int settle = 48000, after = 2048;
                for (int n = 0; n < settle; ++n)
                {
                    from.filterSample(0, std::sin(theta * n));
                    reference.filterSample(0, std::sin(theta * n));
                }
                taking.estimateStateFrom(from, fs);
                double worst = 0.0, level = 0.0;
                for (int n = settle; n < settle + after; ++n)
                {
                    const double expected = reference.filterSample(0, std::sin(theta * n));
                    worst = std::max(worst, std::abs(taking.filterSample(0, std::sin(theta * n)) - expected));
                    level = std::max(level, std::abs(expected));
                }
                EXPECT_LT(worst, c.tolerance * level);
            }
        }
    }
}

} // namespace
} // namespace zolt
