#include "tonematch/MatchCurve.h"
#include "tonematch/ToneAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int bands = zolt::toneBandCount;

// A pink-like spectrum with some ripple, so that the bands differ.
std::vector<double> pinkish()
{
    std::vector<double> power(bands);
    for (int i = 0; i < bands; ++i)
        power[static_cast<std::size_t>(i)] = 1e3 * std::pow(10.0, 0.2 * std::sin(i * 0.37));
    return power;
}

std::vector<double> withDb(std::vector<double> power, double (*db)(double hz))
{
    for (int i = 0; i < bands; ++i)
        power[static_cast<std::size_t>(i)] *= std::pow(10.0, db(zolt::bandCentre(i)) / 10.0);
    return power;
}

double octavesFrom1k(double hz)
{
    return std::abs(std::log2(hz / 1000.0));
}

// +6 dB across the octave around 1 kHz.
double bump(double hz)
{
    return octavesFrom1k(hz) <= 0.5 ? 6.0 : 0.0;
}

// -20 dB across the octave around 1 kHz: beyond the +-12 dB limit.
double deepCut(double hz)
{
    return octavesFrom1k(hz) <= 0.5 ? -20.0 : 0.0;
}
} // namespace

TEST(MatchCurve, IdenticalSpectraGiveAFlatCurveToTheTop)
{
    const auto power = pinkish();
    const auto curve = zolt::matchCurve(power.data(), 21600.0, power.data(), 9000.0, 0.5, 1.0);
    ASSERT_FALSE(curve.empty());
    ASSERT_EQ(curve.freqs.size(), curve.gainsDb.size());
    // The curve stops at the last centre at or below the lower of the tops.
    EXPECT_LE(curve.freqs.back(), 9000.0);
    EXPECT_GT(zolt::bandCentre(static_cast<int>(curve.freqs.size())), 9000.0);
    EXPECT_DOUBLE_EQ(curve.freqs.front(), zolt::bandCentre(0));
    for (const double g : curve.gainsDb)
        EXPECT_NEAR(g, 0.0, 1e-9);

    // Tops above 20 kHz stop at 20 kHz.
    EXPECT_EQ(zolt::matchCurve(power.data(), 96000, power.data(), 96000, 0.5, 1.0).freqs.size(), 239u);
}

TEST(MatchCurve, ABumpIsRecoveredAndTheLevelDifferenceIgnored)
{
    const auto input = pinkish();
    // The reference is also 9 dB louder overall: only the tonal balance may show.
    auto reference = withDb(input, bump);
    for (auto& p : reference)
        p *= std::pow(10.0, 0.9);

    const auto curve = zolt::matchCurve(reference.data(), 20000, input.data(), 20000, 1.0, 1.0);
    ASSERT_EQ(curve.freqs.size(), 239u);
    for (std::size_t k = 0; k < curve.freqs.size(); ++k)
    {
        const double distance = octavesFrom1k(curve.freqs[k]);
        if (distance < 0.35)
            EXPECT_NEAR(curve.gainsDb[k], 6.0, 0.3) << curve.freqs[k];
        else if (distance > 0.8)
            EXPECT_NEAR(curve.gainsDb[k], 0.0, 0.05) << curve.freqs[k];
    }
}

TEST(MatchCurve, AmountScalesTheClampedCorrection)
{
    const auto input = pinkish();
    const auto reference = withDb(input, deepCut);
    const int at1k = static_cast<int>(std::floor(24.0 * std::log2(1000.0 / 20.0)));

    struct Row
    {
        double amount, expectedAt1k;
    };
    for (const Row row : {Row{1.0, -12.0}, Row{2.0, -24.0}, Row{0.0, 0.0}, Row{-1.0, 0.0}, Row{0.5, -6.0}})
    {
        const auto curve = zolt::matchCurve(reference.data(), 20000, input.data(), 20000, 1.0, row.amount);
        ASSERT_FALSE(curve.empty());
        EXPECT_NEAR(curve.gainsDb[static_cast<std::size_t>(at1k)], row.expectedAt1k, 1e-9) << row.amount;
        for (const double g : curve.gainsDb)
            EXPECT_LE(std::abs(g), 12.0 * std::max(row.amount, 0.0) + 1e-9);
    }
}

TEST(MatchCurve, QuietBandsAreNeutralAndEmptySpectraGiveNoCurve)
{
    auto input = pinkish();
    auto reference = pinkish();
    // Nothing in the input below ~100 Hz, and a big difference there in the reference: those points are
    // below -80 dB on one side, so they are 0 dB and do not drag the offset.
    for (int i = 0; i < 56; ++i)
    {
        input[static_cast<std::size_t>(i)] = 0.0;
        reference[static_cast<std::size_t>(i)] *= 1e3;
    }
    const auto curve = zolt::matchCurve(reference.data(), 20000, input.data(), 20000, 1.0, 1.0);
    ASSERT_FALSE(curve.empty());
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(curve.gainsDb[static_cast<std::size_t>(i)], 0.0) << i;
    for (int i = 80; i < 239; ++i)
        EXPECT_NEAR(curve.gainsDb[static_cast<std::size_t>(i)], 0.0, 0.05) << i;

    const std::vector<double> silent(bands, 0.0);
    EXPECT_TRUE(zolt::matchCurve(silent.data(), 20000, input.data(), 20000, 0.5, 1.0).empty());
    EXPECT_TRUE(zolt::matchCurve(reference.data(), 20000, silent.data(), 20000, 0.5, 1.0).empty());
    // A top below the first centre leaves no point.
    EXPECT_TRUE(zolt::matchCurve(reference.data(), 10.0, input.data(), 20000, 0.5, 1.0).empty());
}
