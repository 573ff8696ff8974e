// The target curve sampled from a drawn stroke.
#include "ui/display/DrawTarget.h"

#include <gtest/gtest.h>

#include <cmath>

// The 96 points run from 20 Hz to 20 kHz, a factor of 1000 in 95 steps, so each point is
// 1000^(1/95) times the one before it (about 1.075), to within 1e-12.
TEST(DrawTarget, SamplesTwentyHertzToTwentyKilohertzEvenlyInOctaves)
{
    const auto freqs = zolt::drawTargetFrequencies();
    ASSERT_EQ(freqs.size(), 96u);
    EXPECT_DOUBLE_EQ(freqs.front(), 20.0);
    EXPECT_NEAR(freqs.back(), 20000.0, 1e-9);
    for (std::size_t i = 1; i < freqs.size(); ++i)
        EXPECT_NEAR(freqs[i] / freqs[i - 1], std::pow(1000.0, 1.0 / 95.0), 1e-12);
}

// The stroke runs from +6 dB at 200 Hz to −6 dB at 400 Hz, a fall of 12 dB over one octave. At
// about 283 Hz, half an octave up, the expected gain is therefore 0 dB.
TEST(DrawTarget, IsZeroOutsideTheStrokeAndLogInterpolatedInside)
{
    const auto freqs = zolt::drawTargetFrequencies();
    const auto gains = zolt::drawTargetGains({{200.0, 6.0}, {400.0, -6.0}});
    for (std::size_t i = 0; i < freqs.size(); ++i)
    {
        if (freqs[i] < 200.0 || freqs[i] > 400.0)
            EXPECT_EQ(gains[i], 0.0) << freqs[i];
        else
            EXPECT_NEAR(gains[i], 6.0 - 12.0 * std::log2(freqs[i] / 200.0), 1e-9) << freqs[i];
    }
}

TEST(DrawTarget, DirectionOfTheStrokeDoesNotMatter)
{
    // The stroke turns back at 1 kHz: two points share a frequency.
    std::vector<std::pair<double, double>> stroke{{100.0, 0.0},  {500.0, 4.0},   {1000.0, 9.0},
                                                  {1000.0, 3.0}, {3000.0, -2.0}, {8000.0, 1.0}};
    // The same stroke is later reversed, and both results must match exactly, including where two
    // points share 1 kHz.
    const auto forward = zolt::drawTargetGains(stroke);
    std::reverse(stroke.begin(), stroke.end());
    EXPECT_EQ(zolt::drawTargetGains(stroke), forward);
}
