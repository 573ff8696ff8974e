// Pairing the sections of neighbouring designs for a coefficient ramp: the reordered design is the same filter, and a
// pairing is claimed only where every design a ramp passes through lies between the two.
#include "engine/design/SectionPairing.h"

#include "core/ParameterChoices.h"
#include "engine/design/Digitise.h"
#include "engine/design/FilterSpec.h"
#include "support/SteepSpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace zolt
{
namespace
{

using test::steep;

// Floors the magnitude at 1e-6 so that a zero in the response gives -120 dB rather than minus
// infinity.
double levelDb(std::complex<double> h)
{
    return 20.0 * std::log10(std::max(std::abs(h), 1e-6));
}

// Sections are matched by index, each replaced by the one interpolated at share t, so the ramp's
// path depends on the order pairForRamp leaves in b.
BiquadCascade between(const BiquadCascade& a, const BiquadCascade& b, double t)
{
    BiquadCascade c = a;
    for (int k = 0; k < a.sectionCount; ++k)
        c.coefficients[static_cast<std::size_t>(k)] =
            interpolated(a.coefficients[static_cast<std::size_t>(k)], b.coefficients[static_cast<std::size_t>(k)], t);
    return c;
}

struct Step
{
    const char* name;
    FilterSpec from;
    FilterSpec to;
    bool pairs; // expected to pair for a ramp
};

TEST(SectionPairing, NeighbouringDesignsRampBetweenTheTwoAndFarOnesDoNot)
{
    constexpr double rate = 44100.0;
    const Step steps[] = {
        {"Low Cut 19 kHz, a small step up", steep(shapeLowCut, 19000.0, 5.0, 0.0),
         steep(shapeLowCut, 19100.0, 5.0, 0.0), true},
        {"High Shelf 19 kHz, a small gain step", steep(shapeHighShelf, 19000.0, 5.0, 12.0),
         steep(shapeHighShelf, 19000.0, 5.0, 12.2), true},
        {"Bell Q 15, 17 to 19 kHz", steep(shapeBell, 17000.0, 15.0, 12.0), steep(shapeBell, 19000.0, 15.0, 12.0),
         false},
        {"High Cut 8 to 19 kHz", steep(shapeHighCut, 8000.0, 5.0, 0.0), steep(shapeHighCut, 19000.0, 5.0, 0.0), false},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        const BiquadCascade from = designDigital(step.from, rate);
        const BiquadCascade designed = designDigital(step.to, rate);
        // Sections in the opposite order: the pairing must find its own.
        BiquadCascade next = designed;
        // Only the first sectionCount entries are reversed; the unused rest of the array keeps its
        // order.
        std::reverse(next.coefficients.begin(), next.coefficients.begin() + next.sectionCount);
        // pairForRamp may reorder next in place; the loop below checks that any order it leaves is
        // still the designed filter.
        const bool pairs = pairForRamp(from, next);
        EXPECT_EQ(pairs, step.pairs);

        double worstOutside = 0.0;
        // A grid of 1/192 octave steps from 20 Hz to 0.45 of the rate, 19845 Hz at 44100 Hz.
        for (double f = 20.0; f <= 0.45 * rate; f *= std::exp2(1.0 / 192.0))
        {
            const double theta = 2.0 * std::numbers::pi * f / rate;
            // A reorder only changes the order of a product of section responses, so the ratio
            // must stay 1.
            EXPECT_NEAR(std::abs(next.response(theta) / designed.response(theta) - 1.0), 0.0, 1e-9) << f;
            const double a = levelDb(from.response(theta));
            const double b = levelDb(next.response(theta));
            // Frequencies where both ends are below -40 dB do not count towards the bound.
            if (std::max(a, b) < -40.0)
                continue;
            // Fifteen designs strictly between the ends, t = 1/16 to 15/16; a level above the
            // louder end or below the quieter counts as outside.
            for (double t = 0.0625; t < 1.0; t += 0.0625)
            {
                const double level = levelDb(between(from, next, t).response(theta));
                worstOutside = std::max({worstOutside, level - std::max(a, b), std::min(a, b) - level});
            }
        }
        // Only a claimed pairing is held to the 1 dB bound.
        if (pairs)
            EXPECT_LE(worstOutside, 1.0);
    }
}

} // namespace
} // namespace zolt
