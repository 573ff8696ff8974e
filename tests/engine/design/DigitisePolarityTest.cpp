// A design keeps its analog band's polarity. The fits of a section's level leave its sign free, and a fractional Low
// Cut near Nyquist came out inverted at some settings and not at their neighbours (45 dB/oct, Q 0.71, 44.1 kHz: at
// 20,220 and 20,290 Hz, not at 20,150 and 20,361): its level was right, but mixed with the dry track it cancelled, and
// dragged across such a setting the ramp between the two designs ran a numerator through nil.
#include "support/Polarity.h"

#include "engine/design/FilterSpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace zolt;
using namespace zolt::test;

namespace
{

struct PolarityGroup
{
    int shape;
    double slope;
    double rate;
    double gain;
};

} // namespace

// Every 1/200 octave from 0.17 fs up to Nyquist, where the matched sections' fits leave their signs free, at Qs from
// 0.5 to 40: the fractional Low Cuts that came out inverted, and shapes that never did, as guards.
TEST(DigitisePolarity, EveryDesignKeepsItsAnalogSign)
{
    const PolarityGroup groups[] = {
        // Inverted at some settings before (of this grid at Q 0.71 / 5 / 40: 13 / 13 / 10 settings; 107 / 111 / 111
        // from 8,160 Hz up; 0 / 9 / 0).
        {shapeLowCut, 45.0, 44100.0, 0.0},
        {shapeLowCut, 77.0, 48000.0, 0.0},
        {shapeBandPass, 27.0, 44100.0, 0.0},
        // Never inverted.
        {shapeHighCut, 45.0, 44100.0, 0.0},
        {shapeBell, 48.0, 48000.0, -6.0},
        {shapeLowShelf, 48.0, 44100.0, 15.0},
    };
    for (const PolarityGroup& g : groups)
        for (double q : {0.71, 5.0, 40.0})
        {
            const std::vector<double> grid = polarityGrid(g.rate);
            int inverted = 0;
            double firstHz = 0.0;
            for (double hz = 0.17 * g.rate; hz < 0.5 * g.rate; hz *= std::exp2(1.0 / 200.0))
            {
                const PolarityResult r = polarityOf(FilterSpec{g.shape, hz, g.gain, q, g.slope, false}, g.rate, grid);
                ASSERT_TRUE(r.checked()) << hz;
                if (r.inverted() && inverted++ == 0)
                    firstHz = hz;
            }
            EXPECT_EQ(inverted, 0) << "shape " << g.shape << ", " << g.slope << " dB/oct, Q " << q << ", " << g.gain
                                   << " dB at " << g.rate << ": first at " << firstHz << " Hz";
        }
}

// A band dragged in 1 Hz steps plays, between two neighbouring designs, their coefficients ramped section by section.
// Half-way along each ramp the level stays between the two designs' levels (within 1 dB) from 1 kHz up to 0.45 fs:
// where a section's sign flipped between them, its numerator ran through nil and the level fell by tens of dB.
TEST(DigitisePolarity, ADraggedBandNeverRampsANumeratorThroughNil)
{
    struct Drag
    {
        FilterSpec spec;
        double rate;
        double fromHz;
        double toHz;
    };
    const Drag drags[] = {
        {{shapeLowCut, 0.0, 0.0, 0.71, 45.0, false}, 44100.0, 20150.0, 20450.0},
        {{shapeLowCut, 0.0, 0.0, 12.0, 45.0, false}, 44100.0, 20240.0, 20300.0},
        {{shapeLowCut, 0.0, 0.0, 0.71, 77.0, false}, 48000.0, 8100.0, 8300.0},
    };
    constexpr double pi = std::numbers::pi;
    for (const Drag& d : drags)
    {
        double worst = 0.0;
        double worstStepHz = 0.0;
        FilterSpec spec = d.spec;
        spec.frequency = d.fromHz;
        BiquadCascade previous = designDigital(spec, d.rate);
        for (double hz = d.fromHz + 1.0; hz <= d.toHz; hz += 1.0)
        {
            spec.frequency = hz;
            const BiquadCascade next = designDigital(spec, d.rate);
            ASSERT_EQ(previous.sectionCount, next.sectionCount);
            BiquadCascade halfway = next;
            for (int k = 0; k < next.sectionCount; ++k)
                halfway.coefficients[static_cast<std::size_t>(k)] =
                    interpolated(previous.coefficients[static_cast<std::size_t>(k)],
                                 next.coefficients[static_cast<std::size_t>(k)], 0.5);
            for (double at = 1000.0; at <= 0.45 * d.rate; at *= std::exp2(1.0 / 48.0))
            {
                auto level = [&](const BiquadCascade& c)
                { return 20.0 * std::log10(std::max(std::abs(c.response(2.0 * pi * at / d.rate)), 1e-300)); };
                const double a = level(previous), b = level(next), m = level(halfway);
                const double outside = std::max({std::min(a, b) - m, m - std::max(a, b), 0.0});
                if (outside > worst)
                {
                    worst = outside;
                    worstStepHz = hz;
                }
            }
            previous = next;
        }
        EXPECT_LT(worst, 1.0) << d.spec.slope << " dB/oct, Q " << d.spec.q << " at " << d.rate << ": " << worst
                              << " dB outside its ends, in the step to " << worstStepHz << " Hz";
    }
}
