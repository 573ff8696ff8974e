// The starts of the whole-cascade refit: the real poles paired anew (pairedRealPoles) must keep the cascade's
// magnitude and leave each section in its place, so that a blend or ramp with the design mixes like sections; and the
// High Cut fit's limit at DC (withinPoleLimit) must take a well-damped low pole pair, which the triangle alone refused.
#include "engine/design/digitise/Stages.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zolt;
using namespace zolt::digitising;

namespace
{

Biquad realPoles(double gain, double zero, double pole0, double pole1)
{
    return {gain, -gain * zero, 0.0, -(pole0 + pole1), pole0 * pole1};
}

double largestDbApart(const BiquadCascade& a, const BiquadCascade& b)
{
    double worst = 0.0;
    for (int i = 1; i < 2000; ++i)
    {
        const double theta = pi * i / 2000.0;
        worst = std::max(worst, std::abs(20.0 * std::log10(std::abs(a.response(theta)) / std::abs(b.response(theta)))));
    }
    return worst;
}

} // namespace

TEST(CascadeRefitStarts, PairedRealPolesKeepEachSectionInItsPlace)
{
    struct Case
    {
        const char* what;
        double poles[3][2]; // each section's two real poles
        bool changes;
        double expected[3][2]; // each section's poles after the pairing, in any order
    };
    const Case cases[] = {
        // Pairs already nearest together, a low section before a high one (a fractional High Cut's order), and the
        // reverse: nothing to change, and no section may swap.
        {"low before high", {{0.97, 0.95}, {0.2, 0.1}, {-0.3, -0.5}}, false, {{0.97, 0.95}, {0.2, 0.1}, {-0.3, -0.5}}},
        {"high before low", {{-0.3, -0.5}, {0.2, 0.1}, {0.97, 0.95}}, false, {{-0.3, -0.5}, {0.2, 0.1}, {0.97, 0.95}}},
        // Pairs split across sections: nearest with nearest, the pairs in the order of the sections' former poles.
        {"split pairs", {{0.97, 0.2}, {0.1, 0.95}, {-0.3, -0.5}}, true, {{0.97, 0.95}, {0.2, 0.1}, {-0.3, -0.5}}},
        {"split, reversed", {{-0.3, 0.2}, {0.95, -0.5}, {0.97, 0.1}}, true, {{-0.3, -0.5}, {0.2, 0.1}, {0.97, 0.95}}},
    };
    const std::array<bool, BiquadCascade::maxSections> free{true, true, true};
    for (const Case& c : cases)
    {
        BiquadCascade cascade;
        cascade.sectionCount = 3;
        for (int k = 0; k < 3; ++k)
            cascade.coefficients[idx(k)] = realPoles(0.3 + 0.2 * k, 0.5 - 0.4 * k, c.poles[k][0], c.poles[k][1]);
        const BiquadCascade before = cascade;
        EXPECT_EQ(pairedRealPoles(cascade, free, 3), c.changes) << c.what;
        EXPECT_LT(largestDbApart(cascade, before), 1e-9) << c.what;
        for (int k = 0; k < 3; ++k)
        {
            const Biquad& b = cascade.coefficients[idx(k)];
            EXPECT_NEAR(b.a1, -(c.expected[k][0] + c.expected[k][1]), 1e-12) << c.what << ", section " << k;
            EXPECT_NEAR(b.a2, c.expected[k][0] * c.expected[k][1], 1e-12) << c.what << ", section " << k;
            EXPECT_EQ(b.b0, before.coefficients[idx(k)].b0) << c.what << ", section " << k;
        }
    }
}

TEST(CascadeRefitStarts, TheHighCutFitLimitTakesWellDampedLowPolePairs)
{
    struct Case
    {
        double radius, angle;
        bool withCircle, triangleAlone;
    };
    const Case cases[] = {
        {0.991, 0.02, true, false}, // a pole pair at 140 Hz, 44.1 kHz, damped as a High Cut's lowest section
        {0.9999, 0.02, false, false}, {0.991, 0.2, true, true}, {0.9999, 2.0, false, false},
        {0.991, 3.1, true, true}, // just below Nyquist: the triangle alone, with or without the circle
        {0.991, 3.12, false, false},
    };
    for (const Case& c : cases)
    {
        const double a1 = -2.0 * c.radius * std::cos(c.angle), a2 = c.radius * c.radius;
        EXPECT_EQ(withinPoleLimit(a1, a2, 0.9995, true), c.withCircle) << c.radius << " at " << c.angle;
        EXPECT_EQ(withinPoleLimit(a1, a2, 0.9995, false), c.triangleAlone) << c.radius << " at " << c.angle;
    }
}
