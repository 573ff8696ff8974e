// A blend in power of two cascades that share their poles (blendInPower): the blend's squared magnitude must be the
// mix of the two ends' on a dense grid, so that its level lies between theirs at every frequency, and its poles and
// the zeros both ends put on the circle (a Band Pass's at DC) must stay in their sections. A blend of the
// coefficients fails this: between two skirts it bends outside both.
#include "engine/design/digitise/Stages.h"

#include <gtest/gtest.h>

#include <random>

using namespace zolt;
using namespace zolt::digitising;

namespace
{

Biquad section(double gain, Complex zero0, Complex zero1, double poleRadius, double poleAngle)
{
    Biquad b;
    b.b0 = gain;
    b.b1 = -gain * (zero0 + zero1).real();
    b.b2 = gain * (zero0 * zero1).real();
    b.a1 = -2.0 * poleRadius * std::cos(poleAngle);
    b.a2 = poleRadius * poleRadius;
    return b;
}

} // namespace

TEST(PowerBlend, MixesThePowersOfCascadesThatSharePoles)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int blends = 0;
    for (int draw = 0; draw < 200; ++draw)
    {
        // Two or three sections, each with a zero at DC at both ends as a Band Pass's sections have, the other zero
        // anywhere inside the circle.
        const int count = 2 + draw % 2;
        BiquadCascade a, b;
        a.sectionCount = b.sectionCount = count;
        for (int k = 0; k < count; ++k)
        {
            const double radius = 0.5 + 0.49 * unit(random), angle = pi * unit(random);
            a.coefficients[idx(k)] = section(0.1 + unit(random), 1.0, 1.98 * unit(random) - 0.99, radius, angle);
            b.coefficients[idx(k)] = section(0.1 + unit(random), 1.0, 1.98 * unit(random) - 0.99, radius, angle);
        }
        for (const double t : {0.05, 0.3, 0.5, 0.8, 0.97})
        {
            BiquadCascade blend = a;
            // Where the mix's other zeros are real, one to a section; a pair of them leaves a as it is.
            if (!blendInPower(blend, b, t))
            {
                EXPECT_EQ(blend, a);
                continue;
            }
            ++blends;
            for (int k = 0; k < count; ++k)
            {
                const Biquad& s = blend.coefficients[idx(k)];
                EXPECT_EQ(s.a1, a.coefficients[idx(k)].a1);
                EXPECT_EQ(s.a2, a.coefficients[idx(k)].a2);
                EXPECT_NEAR(s.b0 + s.b1 + s.b2, 0.0, 1e-12 * (std::abs(s.b0) + std::abs(s.b1) + std::abs(s.b2)))
                    << "a zero at DC left its section";
            }
            for (int i = 1; i < 8000; ++i)
            {
                const double theta = pi * i / 8000.0;
                const double mix = (1.0 - t) * std::norm(a.response(theta)) + t * std::norm(b.response(theta));
                ASSERT_NEAR(std::norm(blend.response(theta)) / mix, 1.0, 1e-6)
                    << "draw " << draw << " share " << t << " at " << theta;
            }
        }
    }
    EXPECT_GT(blends, 600); // 723 of 1000 as drawn
}

// Cascades whose poles differ have no common power to mix: the blend leaves the first as it is.
TEST(PowerBlend, RefusesCascadesWhosePolesDiffer)
{
    BiquadCascade a, b;
    a.sectionCount = b.sectionCount = 1;
    a.coefficients[0] = section(0.5, 1.0, 0.3, 0.9, 0.2);
    b.coefficients[0] = section(0.7, 1.0, -0.2, 0.91, 0.2);
    const BiquadCascade before = a;
    EXPECT_FALSE(blendInPower(a, b, 0.5));
    EXPECT_EQ(a, before);
}
