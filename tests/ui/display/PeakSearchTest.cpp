// The peak search of peak pick on synthetic column levels.
#include "ui/display/PeakSearch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The default view on a 998 px plot: columns 0..998.
const zolt::ColumnAxis axis{10.0, 30000.0, 998.0f};
// The base level of the flat spectrum; bumps are measured up from it.
constexpr float floorLevel = -60.0f;

// 999 columns, one for each pixel edge of the 998 px plot.
std::vector<float> flat()
{
    return std::vector<float>(999, floorLevel);
}

// A peak of the given height at the column of hz, falling by fall dB per column on both sides.
void addBump(std::vector<float>& levels, double hz, float height, float fall)
{
    // Taking the maximum with the existing level lets bumps combine. For example, height 10 and
    // fall 2 give -50 dB at the centre and -52 dB at its neighbours, and reach the floor five
    // columns away.
    const int centre = axis.columnOf(hz, 998);
    for (int m = 0; m < static_cast<int>(levels.size()); ++m)
    {
        const float bump = height - fall * static_cast<float>(std::abs(m - centre));
        levels[static_cast<std::size_t>(m)] = std::max(levels[static_cast<std::size_t>(m)], floorLevel + bump);
    }
}

// The axis mapping turned round: 30 kHz / 10 Hz = 3000, so column 0 is 10 Hz and column 998 is 30
// kHz.
double columnFrequency(int column)
{
    return 10.0 * std::pow(3000.0, column / 998.0);
}

} // namespace

TEST(PeakSearch, MarksAProminentBumpAtItsLoudestColumn)
{
    auto levels = flat();
    addBump(levels, 1000.0, 10.0f, 2.0f);
    // The last two arguments are the sample rate and the analyser range, both of which the tests
    // below vary.
    const auto peaks = zolt::findPeaks(levels, axis, 48000.0, 90.0);
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_DOUBLE_EQ(peaks[0].frequency, columnFrequency(axis.columnOf(1000.0, 998)));
    // The peak is reported at the level of its loudest column, -60 + 10 = -50 dB.
    EXPECT_FLOAT_EQ(peaks[0].level, floorLevel + 10.0f);
}

// Each case fails one check. A 2 dB bump is not prominent enough. 22 kHz is above 0.45 × 44100 =
// 19845 Hz. 15 Hz is below 20 Hz. The -50 dB bump that passes with a 90 dB range fails with a 45
// dB range.
TEST(PeakSearch, SkipsColumnsThatFailATest)
{
    struct Case
    {
        const char* why;
        double hz;
        float height;
        double sampleRate;
        double analyzerRange;
    };
    const Case cases[] = {
        {"a 2 dB bump is not prominent", 1000.0, 2.0f, 48000.0, 90.0},
        {"above 0.45 of the sample rate", 22000.0, 10.0f, 44100.0, 90.0},
        {"below 20 Hz", 15.0, 10.0f, 48000.0, 90.0},
        {"quieter than 6 dB above the analyzer floor", 1000.0, 10.0f, 48000.0, 45.0},
    };
    for (const auto& c : cases)
    {
        auto levels = flat();
        addBump(levels, c.hz, c.height, 2.0f);
        EXPECT_TRUE(zolt::findPeaks(levels, axis, c.sampleRate, c.analyzerRange).empty()) << c.why;
    }
}

TEST(PeakSearch, OfTwoEqualNeighboursOnlyTheLeftIsMarked)
{
    auto levels = flat();
    addBump(levels, 1000.0, 10.0f, 3.0f);
    const int centre = axis.columnOf(1000.0, 998);
    // Copying the centre level to its right neighbour makes a two-column plateau; only its left
    // column is reported.
    levels[static_cast<std::size_t>(centre + 1)] = levels[static_cast<std::size_t>(centre)];
    const auto peaks = zolt::findPeaks(levels, axis, 48000.0, 90.0);
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_DOUBLE_EQ(peaks[0].frequency, columnFrequency(centre));
}

// 1800 Hz is within an octave of 1000 Hz and 2 dB louder, so only the louder bump is reported.
TEST(PeakSearch, ALouderNeighbourWithinAnOctaveHidesThePeak)
{
    auto levels = flat();
    addBump(levels, 1000.0, 10.0f, 3.0f);
    addBump(levels, 1800.0, 12.0f, 3.0f);
    const auto peaks = zolt::findPeaks(levels, axis, 48000.0, 90.0);
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0].frequency, 1800.0, 20.0);
}

// Bumps of unrelated heights, two octaves apart, come back sorted by frequency, each within 1% of
// its tone.
TEST(PeakSearch, PeaksComeInFrequencyOrder)
{
    auto levels = flat();
    const double freqs[] = {50.0, 200.0, 800.0, 3200.0, 12800.0};
    const float heights[] = {8.0f, 20.0f, 12.0f, 30.0f, 10.0f};
    for (int i = 0; i < 5; ++i)
        addBump(levels, freqs[i], heights[i], 2.0f);
    const auto peaks = zolt::findPeaks(levels, axis, 48000.0, 90.0);
    ASSERT_EQ(peaks.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(peaks[i].frequency, freqs[i], freqs[i] * 0.01);
}

// A 5 dB fall per column drops past -3 dB at the first neighbour, so the width is one column and Q
// is held at its limit of 20. A wide bump gives Q as centre frequency over bandwidth. The
// bandwidth runs between the outer pixel edges of the last columns within 3 dB.
TEST(PeakSearch, QFollowsTheWidthWithinItsLimits)
{
    auto narrow = flat();
    addBump(narrow, 1000.0, 10.0f, 5.0f);
    const auto narrowPeaks = zolt::findPeaks(narrow, axis, 48000.0, 90.0);
    ASSERT_EQ(narrowPeaks.size(), 1u);
    EXPECT_DOUBLE_EQ(narrowPeaks[0].q, 20.0) << "a one-column peak";

    // Falling 0.1 dB per column: the -3 dB edges are 29 columns either side of the peak column.
    auto wide = flat();
    addBump(wide, 1000.0, 10.0f, 0.1f);
    const auto widePeaks = zolt::findPeaks(wide, axis, 48000.0, 90.0);
    ASSERT_EQ(widePeaks.size(), 1u);
    const int centre = axis.columnOf(1000.0, 998);
    const double h = columnFrequency(centre);
    const double bandwidth = axis.frequencyAt(centre + 29 + 0.5) - axis.frequencyAt(centre - 29 - 0.5);
    EXPECT_NEAR(widePeaks[0].q, h / bandwidth, 1e-9);
}
