/*
 * Tests the tone-match band fitter and the step that writes fitted bands into a processor. Targets
 * are built from the fitter's own model: each band's dB response from bandResponseDb, summed over
 * the bands. The fit is then checked twice, once on its parameters and once on the curve those
 * parameters rebuild. The apply tests use a fresh processor per test and set bands through
 * setBandValue. They then commit the history, apply a list through the controller's tone-match
 * host, and read back plain parameter values, gesture counts and undo entries.
 */
#include "tonematch/BandFitting.h"
#include "core/BandParameterEdits.h"
#include "core/ParameterChoices.h"
#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"
#include "tonematch/ApplyFittedBands.h"
#include "tonematch/ToneAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Takes band centres from index 0 upward and stops at the first centre above top, so the default
// top of 20 kHz keeps the grid inside the fitter's frequency limits.
std::vector<double> gridFreqs(double top = 20000.0)
{
    std::vector<double> freqs;
    for (int i = 0; i < zolt::toneBandCount && zolt::bandCentre(i) <= top; ++i)
        freqs.push_back(zolt::bandCentre(i));
    return freqs;
}

// The summed responses of a set of bands: a target made from the fit's own model.
std::vector<double> modelCurve(const std::vector<zolt::FittedBand>& bands, const std::vector<double>& freqs)
{
    // dB values are added because the bands run in series: their gains multiply, so their levels
    // in dB add. The fixed 48 kHz rate matches the rate every fitBands call below is given.
    std::vector<double> total(freqs.size(), 0.0);
    std::vector<double> response;
    for (const auto& band : bands)
    {
        zolt::bandResponseDb(band, 48000.0, freqs, response);
        for (std::size_t k = 0; k < freqs.size(); ++k)
            total[k] += response[k];
    }
    return total;
}

// Reads only a's length, so b must hold at least as many points.
double worstDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double worst = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k)
        worst = std::max(worst, std::abs(a[k] - b[k]));
    return worst;
}
} // namespace

// Matrices are row-major and the solution overwrites the right-hand side. For example, {0,1,1,0}
// reads x1 = 2 and x0 = 3, so the right-hand side becomes {3, 2}.
TEST(SolveLinear, EliminatesWithPartialPivoting)
{
    // A zero first pivot needs the swap.
    double swap[] = {0, 1, 1, 0};
    double swapRhs[] = {2, 3};
    ASSERT_TRUE(zolt::solveLinear(swap, swapRhs, 2));
    EXPECT_DOUBLE_EQ(swapRhs[0], 3.0);
    EXPECT_DOUBLE_EQ(swapRhs[1], 2.0);

    double general[] = {2, 1, -1, -3, -1, 2, -2, 1, 2};
    double generalRhs[] = {8, -11, -3};
    ASSERT_TRUE(zolt::solveLinear(general, generalRhs, 3));
    EXPECT_NEAR(generalRhs[0], 2.0, 1e-12);
    EXPECT_NEAR(generalRhs[1], 3.0, 1e-12);
    EXPECT_NEAR(generalRhs[2], -1.0, 1e-12);

    // A row whose factor is exactly 0 is left alone.
    double upper[] = {4, 2, 0, 3};
    double upperRhs[] = {10, 6};
    ASSERT_TRUE(zolt::solveLinear(upper, upperRhs, 2));
    EXPECT_DOUBLE_EQ(upperRhs[0], 1.5);
    EXPECT_DOUBLE_EQ(upperRhs[1], 2.0);

    // Proportional rows make the first matrix singular. A lone pivot of 1e-301 must also count as
    // singular rather than yield 1e301.
    double singular[] = {1, 2, 2, 4};
    double singularRhs[] = {1, 2};
    EXPECT_FALSE(zolt::solveLinear(singular, singularRhs, 2));
    double tiny[] = {1e-301};
    double tinyRhs[] = {1};
    EXPECT_FALSE(zolt::solveLinear(tiny, tinyRhs, 1));
}

// The residual is 0 dB up to 5 kHz and 4 dB above, so only the high end leans. The low side finds
// nothing, and the high side gives a high shelf (shape 3) with the mean gain of 4 dB and q 1.
TEST(ShelfCandidate, StartsFromTheEdgeThatLeans)
{
    const auto freqs = gridFreqs();
    std::vector<double> residual(freqs.size(), 0.0);
    for (std::size_t k = 0; k < freqs.size(); ++k)
        if (freqs[k] > 5000.0)
            residual[k] = 4.0;

    EXPECT_FALSE(zolt::shelfCandidate(residual, freqs, true).has_value());
    const auto high = zolt::shelfCandidate(residual, freqs, false);
    ASSERT_TRUE(high.has_value());
    EXPECT_EQ(high->shape, 3);
    EXPECT_DOUBLE_EQ(high->gain, 4.0);
    EXPECT_DOUBLE_EQ(high->q, 1.0);
    // The corner is the last point, walking in from the top, that still carries more than half the mean.
    EXPECT_GT(high->freq, 5000.0);
    EXPECT_LT(high->freq, 5000.0 * std::exp2(1.0 / 24.0));
}

TEST(FitBands, RecoversBandsMadeFromItsOwnModel)
{
    const auto freqs = gridFreqs();
    struct Row
    {
        const char* name;
        std::vector<zolt::FittedBand> bands;
    };
    // Bands are written {freq, gain, q, shape}, with shape 0 a bell, 1 a low shelf and 3 a high
    // shelf. Rows list bands by rising frequency because the fit returns them sorted that way,
    // which lets the loop compare them index by index.
    const Row rows[] = {
        {"bell", {{1000.0, 6.0, 2.0, 0}}},
        {"high shelf", {{4000.0, 5.0, 0.8, 3}}},
        {"low shelf and bell", {{120.0, 4.0, 0.7, 1}, {2500.0, -5.0, 3.0, 0}}},
    };
    for (const auto& row : rows)
    {
        const auto target = modelCurve(row.bands, freqs);
        // Up to 6 bands are allowed, yet exactly the model's count is expected, so the fitter must
        // stop once the residual is explained.
        const auto fitted = zolt::fitBands(freqs, target, 48000.0, 6, true);
        ASSERT_EQ(fitted.size(), row.bands.size()) << row.name;
        for (std::size_t b = 0; b < fitted.size(); ++b)
        {
            EXPECT_EQ(fitted[b].shape, row.bands[b].shape) << row.name;
            EXPECT_NEAR(fitted[b].freq / row.bands[b].freq, 1.0, 0.02) << row.name;
            EXPECT_NEAR(fitted[b].gain, row.bands[b].gain, 0.1) << row.name;
            EXPECT_NEAR(fitted[b].q / row.bands[b].q, 1.0, 0.03) << row.name;
        }
        EXPECT_LT(worstDifference(modelCurve(fitted, freqs), target), 0.05) << row.name;
    }
}

TEST(FitBands, StaysWithinLimitsAndRejectsUnusableInput)
{
    const auto freqs = gridFreqs();
    // A flat 0 dB target, a flat 0.2 dB one, a two-point grid, a target one point short and a
    // target holding a NaN must each give an empty list rather than bands.
    EXPECT_TRUE(zolt::fitBands(freqs, std::vector<double>(freqs.size(), 0.0), 48000, 6, true).empty());
    EXPECT_TRUE(zolt::fitBands(freqs, std::vector<double>(freqs.size(), 0.2), 48000, 6, true).empty());
    EXPECT_TRUE(zolt::fitBands({100, 1000}, {3, 3}, 48000, 6, true).empty());
    EXPECT_TRUE(zolt::fitBands(freqs, std::vector<double>(freqs.size() - 1, 3.0), 48000, 6, true).empty());
    auto withNan = std::vector<double>(freqs.size(), 3.0);
    withNan[7] = std::nan("");
    EXPECT_TRUE(zolt::fitBands(freqs, withNan, 48000, 6, true).empty());

    // A wild target: every band stays inside its limits, never more than maxBands, sorted by frequency.
    std::vector<double> wild(freqs.size());
    for (std::size_t k = 0; k < freqs.size(); ++k)
        wild[k] = 45.0 * std::sin(static_cast<double>(k) * 0.21) + (k > 200 ? 40.0 : 0.0);
    const auto fitted = zolt::fitBands(freqs, wild, 48000, 8, true);
    EXPECT_FALSE(fitted.empty());
    EXPECT_LE(fitted.size(), 8u);
    for (std::size_t b = 0; b < fitted.size(); ++b)
    {
        const auto& band = fitted[b];
        const bool shelf = band.shape == zolt::shapeLowShelf || band.shape == zolt::shapeHighShelf;
        EXPECT_TRUE(band.shape == zolt::shapeBell || shelf);
        EXPECT_GE(band.freq, 20.0 - 1e-9);
        EXPECT_LE(band.freq, 20000.0 + 1e-9);
        EXPECT_LE(std::abs(band.gain), 30.0 + 1e-9);
        EXPECT_GE(band.q, (shelf ? 0.5 : 0.1) - 1e-9);
        EXPECT_LE(band.q, (shelf ? 2.0 : 20.0) + 1e-9);
        if (b > 0)
            EXPECT_LE(fitted[b - 1].freq, band.freq);
    }

    // Without shelves only bells come back.
    for (const auto& band : zolt::fitBands(freqs, wild, 48000, 4, false))
        EXPECT_EQ(band.shape, 0);
}

TEST(FitBands, ABandAtItsLimitDoesNotStallTheOthers)
{
    // A draw-mode curve of 12 points whose top rise puts a band right on the 20 kHz limit, plus a bell in the
    // middle. With two bands only refinement can close the gap, and a parameter without effect (the frequency
    // of the band at its limit) must not stop the refinement of every band.
    std::vector<double> freqs;
    // There are 12 points from 20 Hz (k = 0) to exactly 20 kHz (k = 11), each a factor of
    // 1000^(1/11) above the last.
    for (int k = 0; k < 12; ++k)
        freqs.push_back(20.0 * std::pow(1000.0, k / 11.0));
    const std::vector<zolt::FittedBand> model{{20000.0, 6.0, 1.0, 3}, {700.0, -4.0, 1.2, 0}};
    const auto target = modelCurve(model, freqs);
    const auto fitted = zolt::fitBands(freqs, target, 48000, 2, true);
    ASSERT_FALSE(fitted.empty());
    // The 0.3 dB bound is looser than the 0.05 dB in the recovery test.
    EXPECT_LT(worstDifference(modelCurve(fitted, freqs), target), 0.3);
}

TEST(FitMatchBands, DetailSetsTheNumberOfBands)
{
    zolt::MatchCurve curve;
    curve.freqs = gridFreqs();
    for (std::size_t k = 0; k < curve.freqs.size(); ++k)
        curve.gainsDb.push_back(8.0 * std::sin(static_cast<double>(k) * 0.3));
    // The caps of 6, 11 and 16 bands follow 6 + 10 × detail. The 8 dB sine repeats about every 21
    // grid points, so any fit needs more than two bands.
    for (const auto& [detail, most] : {std::pair{0.0, 6u}, std::pair{0.5, 11u}, std::pair{1.0, 16u}})
    {
        const auto bands = zolt::fitMatchBands(curve, 48000, detail);
        EXPECT_GT(bands.size(), 2u) << detail;
        EXPECT_LE(bands.size(), most) << detail;
    }
    zolt::MatchCurve tooShort{{100.0, 200.0}, {3.0, 3.0}};
    EXPECT_TRUE(zolt::fitMatchBands(tooShort, 48000, 0.5).empty());
}

namespace
{
// Counts gestures on every parameter of the processor, not on one parameter.
struct GestureCounter : juce::AudioProcessorListener
{
    int begins = 0, ends = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
};

class ApplyFittedBandsTest : public ::testing::Test
{
protected:
    ZOLTAudioProcessor processor;

    juce::RangedAudioParameter& parameter(int band, const char* suffix)
    {
        return *processor.controller().parameters().getParameter(zolt::bandParameterId(band, suffix));
    }
    // Converts the normalised value back into the parameter's own range, such as Hz for freq or dB
    // for gain.
    float plain(int band, const char* suffix)
    {
        auto& p = parameter(band, suffix);
        return p.convertFrom0to1(p.getValue());
    }
};
} // namespace

TEST_F(ApplyFittedBandsTest, ReplacesEveryBandAndRecordsOneStep)
{
    // Two bands in use before, one of them with settings the fitted band must not inherit.
    zolt::setBandValue(processor.controller().parameters(), 0, "used", 1.0f);
    zolt::setBandValue(processor.controller().parameters(), 0, "slope", 48.0f);
    zolt::setBandValue(processor.controller().parameters(), 0, "dyn", 1.0f);
    zolt::setBandValue(processor.controller().parameters(), 0, "range", -6.0f);
    zolt::setBandValue(processor.controller().parameters(), 9, "used", 1.0f);
    zolt::setBandValue(processor.controller().parameters(), 9, "gain", 3.0f);
    processor.controller().history().commit();
    const int entries = processor.controller().history().numEntries();

    GestureCounter gestures;
    processor.addListener(&gestures);
    const std::vector<zolt::FittedBand> fitted{{150.0, 3.5, 0.7, 1}, {2000.0, -2.25, 1.8, 0}};
    zolt::applyFittedBands(processor.controller().toneMatchHost(), fitted);
    processor.removeListener(&gestures);

    // One gesture for each used band switched off, then 23 resets and 5 writes per fitted band.
    EXPECT_EQ(gestures.begins, 2 + 2 * 28);
    EXPECT_EQ(gestures.ends, gestures.begins);
    // One new history entry means the whole replacement undoes as a single step.
    EXPECT_EQ(processor.controller().history().numEntries(), entries + 1);

    EXPECT_EQ(plain(9, "used"), 0.0f);
    for (int slot = 0; slot < 2; ++slot)
    {
        EXPECT_EQ(plain(slot, "used"), 1.0f);
        EXPECT_EQ(static_cast<int>(plain(slot, "shape")), fitted[static_cast<std::size_t>(slot)].shape);
        EXPECT_NEAR(plain(slot, "freq"), fitted[static_cast<std::size_t>(slot)].freq, 0.01);
        EXPECT_NEAR(plain(slot, "gain"), fitted[static_cast<std::size_t>(slot)].gain, 1e-4);
        EXPECT_NEAR(plain(slot, "q"), fitted[static_cast<std::size_t>(slot)].q, 1e-4);
        for (const char* suffix : {"on", "slope", "place", "propq", "dyn", "range", "dauto", "thresh", "attack",
                                   "release", "sc", "trig", "triglo", "trighi", "focus", "fwidth", "ftilt", "spk"})
            EXPECT_EQ(parameter(slot, suffix).getValue(), parameter(slot, suffix).getDefaultValue()) << suffix;
    }
    // Slots 2 to 23 must be unused, so 24 slots in all, and band 9 must not survive because it
    // lies beyond the fitted count.
    for (int band = 2; band < 24; ++band)
        EXPECT_EQ(plain(band, "used"), 0.0f) << band;
}

TEST_F(ApplyFittedBandsTest, EmptyAndOverlongLists)
{
    zolt::setBandValue(processor.controller().parameters(), 5, "used", 1.0f);
    processor.controller().history().commit();
    const int entries = processor.controller().history().numEntries();
    // Even an empty list clears the used band and records a step.
    zolt::applyFittedBands(processor.controller().toneMatchHost(), {});
    EXPECT_EQ(plain(5, "used"), 0.0f);
    EXPECT_EQ(processor.controller().history().numEntries(), entries + 1);

    std::vector<zolt::FittedBand> many;
    // 30 fitted bands for 24 slots: the first 24 fill the slots in order with their frequencies
    // unchanged, and the last six are not written.
    for (int b = 0; b < 30; ++b)
        many.push_back({30.0 * std::pow(1.25, b), 1.0, 1.0, 0});
    zolt::applyFittedBands(processor.controller().toneMatchHost(), many);
    for (int band = 0; band < 24; ++band)
    {
        EXPECT_EQ(plain(band, "used"), 1.0f);
        EXPECT_NEAR(plain(band, "freq"), many[static_cast<std::size_t>(band)].freq, 0.01);
    }
}

TEST_F(ApplyFittedBandsTest, BandsThatWouldShareAPointAreSetApart)
{
    const double third = std::exp2(1.0 / 3.0);
    constexpr int bell = 0, lowShelf = 1;
    // The fit's limits at 20 Hz and 20 kHz gather bands; a shelf's point sits at half its gain.
    const std::vector<zolt::FittedBand> fitted{
        {20.0, 3.0, 1.0, bell},    {20.0, 3.4, 2.0, bell},     {20.0, 6.0, 0.7, lowShelf}, {1000.0, 3.0, 1.0, bell},
        {1000.0, -3.0, 1.0, bell}, {20000.0, -2.0, 1.0, bell}, {20000.0, -2.0, 4.0, bell},
    };
    // Clashing bands move up a third of an octave per earlier band on the same point. At 20 Hz:
    // 20, then about 25.2, then about 31.7 Hz. The low shelf's point (6 dB, so 3 dB) meets the
    // bell at 3 dB there. At 1000 Hz the gains of +3 and -3 put the two points 6 dB apart, so
    // neither moves. At 20 kHz the second band goes up to about 25.2 kHz, above the fit's own 20
    // kHz limit.
    zolt::applyFittedBands(processor.controller().toneMatchHost(), fitted);
    const double expected[] = {20.0, 20.0 * third, 20.0 * third * third, 1000.0, 1000.0, 20000.0, 20000.0 * third};
    for (int slot = 0; slot < static_cast<int>(std::size(expected)); ++slot)
    {
        EXPECT_NEAR(plain(slot, "freq"), expected[slot], expected[slot] * 1e-4) << slot;
        EXPECT_NEAR(plain(slot, "gain"), fitted[static_cast<std::size_t>(slot)].gain, 1e-4)
            << "only the frequency moves";
    }
}
