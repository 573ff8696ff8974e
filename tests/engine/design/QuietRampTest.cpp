// The length a coefficient ramp between neighbouring designs needs not to click, checked by playing a low tone at
// many phases through the runtime's ramped cascade: at the length given it bends the tone no more than allowed, at a
// fraction of it more, and where only such a fraction is allowed the designs get no ramp.
#include "engine/design/QuietRamp.h"

#include "core/ParameterChoices.h"
#include "engine/design/Digitise.h"
#include "engine/design/FilterSpec.h"
#include "engine/design/SectionPairing.h"
#include "engine/runtime/RampedCascade.h"
#include "support/SteepSpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace zolt
{
namespace
{

using test::steep;

// The largest second difference of a 200 Hz tone played through from, then through a ramp to to over length samples,
// over the tone's own (at the higher of the two designs' levels, floored at -40 dB), the worst of 32 phases at which
// the ramp starts.
double bendOverTone(const BiquadCascade& from, const BiquadCascade& to, int length, double rate)
{
    const double w = 2.0 * std::numbers::pi * 200.0 / rate;
    const double level = std::max({std::abs(from.response(w)), std::abs(to.response(w)), 0.01});
    const auto lead = static_cast<std::size_t>(0.5 * rate); // the steep designs' resonances die away
    const std::size_t count = lead + static_cast<std::size_t>(length) + 256;
    double worst = 0.0;
    for (int phase = 0; phase < 32; ++phase)
    {
        std::vector<double> x(count);
        for (std::size_t n = 0; n < count; ++n)
            x[n] = std::sin(w * static_cast<double>(n) + 2.0 * std::numbers::pi * phase / 32.0);
        RampedCascade cascade;
        cascade.setCoefficients(from);
        cascade.filter(0, x.data(), x.data(), static_cast<int>(lead));
        cascade.rampTo(to, length);
        cascade.filter(0, x.data() + lead, x.data() + lead, static_cast<int>(count - lead));
        for (std::size_t n = lead - 2; n + 1 < count; ++n)
            worst = std::max(worst, std::abs(x[n + 1] - 2.0 * x[n] + x[n - 1]));
    }
    return worst / (std::pow(2.0 * std::sin(0.5 * w), 2.0) * level);
}

struct Step
{
    const char* name;
    FilterSpec from;
    FilterSpec to;
};

TEST(QuietRamp, TheLengthGivenBendsALowToneLittleAndAFractionOfItMore)
{
    const Step steps[] = {
        {"High Cut 21.23 to 21.44 kHz", steep(shapeHighCut, 21230.0, 0.71, 0.0),
         steep(shapeHighCut, 21440.0, 0.71, 0.0)},
        {"High Cut 21.44 to 21.48 kHz", steep(shapeHighCut, 21440.0, 0.71, 0.0),
         steep(shapeHighCut, 21480.0, 0.71, 0.0)},
        {"Low Shelf +9 dB 20.6 to 20.8 kHz", steep(shapeLowShelf, 20600.0, 5.0, 9.0),
         steep(shapeLowShelf, 20800.0, 5.0, 9.0)},
        {"High Shelf +9 dB 20 to 20.2 kHz", steep(shapeHighShelf, 20000.0, 5.0, 9.0),
         steep(shapeHighShelf, 20200.0, 5.0, 9.0)},
        {"Bell Q 15 19 to 19.1 kHz", steep(shapeBell, 19000.0, 15.0, 9.0), steep(shapeBell, 19100.0, 15.0, 9.0)},
        {"Low Cut 19 to 19.1 kHz", steep(shapeLowCut, 19000.0, 5.0, 0.0), steep(shapeLowCut, 19100.0, 5.0, 0.0)},
        {"High Cut 21 to 21.5 kHz", steep(shapeHighCut, 21000.0, 0.71, 0.0), steep(shapeHighCut, 21500.0, 0.71, 0.0)},
        {"Low Shelf +9 dB 20 to 21 kHz", steep(shapeLowShelf, 20000.0, 5.0, 9.0),
         steep(shapeLowShelf, 21000.0, 5.0, 9.0)},
        {"Low Shelf -12 dB 20 to 20.5 kHz", steep(shapeLowShelf, 20000.0, 5.0, -12.0),
         steep(shapeLowShelf, 20500.0, 5.0, -12.0)},
    };
    int paired = 0;
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const Step& step : steps)
        {
            SCOPED_TRACE(std::string(step.name) + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
            const BiquadCascade from = designDigital(step.from, rate);
            BiquadCascade to = designDigital(step.to, rate);
            if (!pairForRamp(from, to))
                continue;
            const int longest = static_cast<int>(0.02 * rate);
            const int length = shortestQuietRamp(from, to, rate, longest);
            ASSERT_GT(length, 0);
            ASSERT_LE(length, longest);
            ++paired;
            EXPECT_LE(bendOverTone(from, to, length, rate), 1.3);
            EXPECT_LE(bendOverTone(from, to, std::min(2 * length, longest), rate), 1.3);
            // The length is no longer than it has to be, where a shorter ramp would click; allowed only that shorter
            // ramp, the designs get none.
            if (length >= 8)
            {
                EXPECT_GT(bendOverTone(from, to, length / 3, rate), 1.25);
                EXPECT_EQ(shortestQuietRamp(from, to, rate, length / 3), 0);
            }
        }
    EXPECT_GE(paired, 16);
}

} // namespace
} // namespace zolt
