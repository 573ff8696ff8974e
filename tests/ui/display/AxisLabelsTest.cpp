// Texts of the grid's frequency and gain labels.
#include "ui/display/AxisLabels.h"

#include <gtest/gtest.h>

// Whole thousands become a number with "k", and lower values stay plain numbers.
TEST(AxisLabels, FrequenciesInTheirShortestForm)
{
    const std::pair<int, const char*> cases[] = {{10, "10"},   {20, "20"},     {500, "500"},  {1000, "1k"},
                                                 {2000, "2k"}, {10000, "10k"}, {20000, "20k"}};
    for (const auto& [hz, text] : cases)
        EXPECT_EQ(zolt::frequencyGridLabel(hz), text);
}

// Each range is labelled at its five grid lines: -range, -range/2, 0, +range/2 and +range. Only
// the range of 3 needs a decimal, since its half step is 1.5, and positive values carry a plus
// sign.
TEST(AxisLabels, GainsWithADecimalOnlyForSmallRanges)
{
    const struct
    {
        double range;
        const char* labels[5];
    } cases[] = {
        {3.0, {"-3.0", "-1.5", "0.0", "+1.5", "+3.0"}},
        {6.0, {"-6", "-3", "0", "+3", "+6"}},
        {12.0, {"-12", "-6", "0", "+6", "+12"}},
        {30.0, {"-30", "-15", "0", "+15", "+30"}},
    };
    for (const auto& c : cases)
        for (int k = -2; k <= 2; ++k)
            EXPECT_EQ(zolt::gainGridLabel(k * c.range / 2.0, c.range), c.labels[k + 2]) << "range " << c.range;
}
