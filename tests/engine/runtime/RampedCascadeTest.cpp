#include "engine/runtime/RampedCascade.h"
#include "core/ParameterChoices.h"
#include "engine/design/Digitise.h"
#include "engine/design/FilterSpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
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
        taking.settleLike(from);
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

} // namespace
} // namespace zolt
