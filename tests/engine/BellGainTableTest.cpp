// Interpolated Bell designs against full designs: the level stays within 0.05 dB everywhere in the audible range,
// over the whole gain range a band can reach, and the poles never move further out than the cells' poles.
#include "engine/BellGainTable.h"
#include "engine/Digitise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

namespace
{

using namespace zolt;

double levelDb(const Biquad& b, double theta)
{
    return 20.0 * std::log10(std::max(std::abs(b.response(theta)), 1e-12));
}

// The larger magnitude of the two poles of 1 + a1 z^-1 + a2 z^-2.
double poleRadius(const Biquad& b)
{
    const std::complex<double> root = std::sqrt(std::complex<double>(b.a1 * b.a1 - 4.0 * b.a2, 0.0));
    return std::max(std::abs((-b.a1 + root) / 2.0), std::abs((-b.a1 - root) / 2.0));
}

struct Tuning
{
    double frequency;
    double q;
    bool proportionalQ;
    double rate;
};

TEST(BellGainTable, InterpolatedDesignsStayWithinTwentiethOfADecibelAndNoLessStable)
{
    const Tuning tunings[] = {{31.0, 0.4, false, 48000.0},    {250.0, 1.0, false, 48000.0},
                              {2000.0, 4.0, true, 44100.0},   {9000.0, 0.7, false, 48000.0},
                              {15000.0, 2.0, false, 44100.0}, {19000.0, 12.0, false, 96000.0},
                              {60.0, 20.0, false, 192000.0},  {4000.0, 1.5, true, 192000.0}};
    for (const Tuning& tuning : tunings)
    {
        SCOPED_TRACE(::testing::Message() << tuning.frequency << " Hz, Q " << tuning.q << ", " << tuning.rate);
        auto grids = std::make_unique<DigitiseGrids>();
        grids->prepare(tuning.rate);
        auto table = std::make_unique<BellGainTable>();
        FilterSpec spec;
        spec.shape = shapeBell;
        spec.frequency = tuning.frequency;
        spec.q = tuning.q;
        spec.proportionalQ = tuning.proportionalQ;
        table->retune(spec, tuning.rate);

        // Dense log frequency grid from 10 Hz to just below Nyquist (or 24 kHz).
        std::vector<double> thetas;
        const double top = std::min(24000.0, 0.49 * tuning.rate);
        for (int i = 0; i <= 300; ++i)
            thetas.push_back(2.0 * std::numbers::pi * 10.0 * std::pow(top / 10.0, i / 300.0) / tuning.rate);

        double worst = 0.0, worstGain = 0.0;
        int designs = 0, gains = 0, fullDesigns = 0;
        // Gains between the grid points at uneven places, over everything gain, range and depth can add up to.
        for (double gain = -60.0; gain <= 60.0; gain += 0.0173)
        {
            if (std::abs(gain) < 1e-3)
                continue; // flat: no section to compare
            spec.gain = gain;
            ASSERT_TRUE(table->covers(spec, tuning.rate));
            BiquadCascade interpolated;
            ++gains;
            if (!table->design(spec, *grids, interpolated, designs))
            {
                ++fullDesigns; // the engine designs in full here
                continue;
            }
            ASSERT_EQ(interpolated.sectionCount, 1);
            const Biquad& section = interpolated.coefficients[0];
            const BiquadCascade full = designDigital(spec, tuning.rate, *grids);
            ASSERT_EQ(full.sectionCount, 1);
            for (double theta : thetas)
            {
                const double error = std::abs(levelDb(section, theta) - levelDb(full.coefficients[0], theta));
                if (error > worst)
                {
                    worst = error;
                    worstGain = gain;
                }
            }
            // The cells around the gain, designed in full.
            double cellRadius = 0.0;
            for (double cellGain : {std::floor(gain / BellGainTable::gainStep) * BellGainTable::gainStep,
                                    std::floor(gain / BellGainTable::gainStep + 1.0) * BellGainTable::gainStep})
            {
                FilterSpec cell = spec;
                // A band never designs a flat Bell: at 0 dB it designs the smallest gain it keeps.
                cell.gain = std::abs(cellGain) < 1e-9 ? 0.0002 : cellGain;
                const BiquadCascade d = designDigital(cell, tuning.rate, *grids);
                cellRadius = std::max(cellRadius, d.sectionCount == 1 ? poleRadius(d.coefficients[0]) : 0.0);
            }
            EXPECT_LE(poleRadius(section), cellRadius + 1e-12) << gain;
            EXPECT_LT(poleRadius(section), 1.0) << gain;
        }
        EXPECT_LE(worst, 0.05) << "at " << worstGain << " dB";
        // The checks at the middle of the steps turn few gains away (near 0 dB, deep cuts, Bells near Nyquist).
        EXPECT_LT(fullDesigns, gains / 10);
        // Each cell and the middle of each step were designed once over the sweep.
        EXPECT_LE(designs, 2 * static_cast<int>(120.0 / BellGainTable::gainStep) + 4);
    }
}

TEST(BellGainTable, CoversOnlyItsOwnBellAndRate)
{
    BellGainTable table;
    FilterSpec spec;
    spec.frequency = 500.0;
    spec.q = 2.0;
    EXPECT_FALSE(table.covers(spec, 48000.0)); // stands for nothing yet
    table.retune(spec, 48000.0);
    spec.gain = -7.3;
    EXPECT_TRUE(table.covers(spec, 48000.0));
    EXPECT_FALSE(table.covers(spec, 96000.0));
    FilterSpec other = spec;
    other.frequency = 501.0;
    EXPECT_FALSE(table.covers(other, 48000.0));
    other = spec;
    other.q = 2.1;
    EXPECT_FALSE(table.covers(other, 48000.0));
    other = spec;
    other.shape = shapeLowShelf;
    EXPECT_FALSE(table.covers(other, 48000.0));
    other = spec;
    other.slope = 24.0;
    EXPECT_FALSE(table.covers(other, 48000.0));
}

} // namespace
