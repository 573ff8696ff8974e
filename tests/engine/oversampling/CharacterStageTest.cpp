/*
 * Checks the character stage and the allpass halfband filter it uses for 2x oversampling. The
 * coefficient count is checked per rate, and a tone round trip must have unity gain with its image
 * below -100 dB. The stage's second and third harmonics are measured against weights scaled by
 * analytic models of its low emphasis and DC blocker. Other tests check that Clean is the
 * identity, that silence stays zero, and that a type change glides linearly.
 */
#include "engine/oversampling/CharacterStage.h"
#include "engine/oversampling/AllpassHalfband.h"

#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace
{

using zolt::test::toDb;
using zolt::test::toneAmplitude;

// Width of the halfband transition at the doubled rate, from the passband edge min(0.4535 fs, 20
// kHz) to the quarter band, doubled. At 48 kHz: 20000 / 96000 = 0.2083, 0.25 - 0.2083 = 0.0417,
// doubled gives 0.0833.
double transitionWidthFor(double fs)
{
    return 2.0 * (0.25 - std::min(0.4535 * fs, 20000.0) / (2.0 * fs));
}

// A rate and the coefficient count the design must produce there.
struct AllpassCase
{
    double sampleRate;
    int count;
};

// Google Test uses this to print the parameter in failure messages.
void PrintTo(const AllpassCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz";
}

class AllpassHalfbandRate : public testing::TestWithParam<AllpassCase>
{
};

TEST_P(AllpassHalfbandRate, OrderPassbandAndImageRejection)
{
    const auto [fs, count] = GetParam();
    // The second argument matches the -100 dB image bound checked below.
    const auto coefficients = zolt::allpassHalfband(transitionWidthFor(fs), 100.0);
    EXPECT_EQ(coefficients.count, count);
    for (int i = 0; i < coefficients.count; ++i)
    {
        // Every coefficient must lie strictly between 0 and 1.
        EXPECT_GT(coefficients.values[static_cast<std::size_t>(i)], 0.0);
        EXPECT_LT(coefficients.values[static_cast<std::size_t>(i)], 1.0);
    }

    // The first 4800 samples let the filter settle; the next 4800 are analysed.
    const std::size_t n = 4800, skip = 4800;
    for (double wanted : {1000.0, 10000.0, 15000.0, std::min(0.4535 * fs, 20000.0)})
    {
        // Rounds the tone down to a whole number of cycles in the window so it falls on a bin:
        // 1000 Hz at 48 kHz gives 100 cycles, so f0 = 100/4800.
        const double f0 = std::floor(wanted * n / fs) / n;
        const auto x = zolt::test::sine(skip + n, f0);
        zolt::AllpassHalfband halfband;
        halfband.load(coefficients);
        std::vector<double> up(2 * x.size()), y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            // Each input sample becomes two oversampled samples, and downsample folds the same
            // pair back, so y is the full round trip.
            halfband.upsample(x[i], up[2 * i], up[2 * i + 1]);
            y[i] = halfband.downsample(up[2 * i], up[2 * i + 1]);
        }
        // The round trip must keep unity gain to 1e-6.
        EXPECT_NEAR(toneAmplitude(y, f0, skip, n), 1.0, 1e-6) << wanted;
        // In the doubled stream the tone sits at half its base-rate frequency.
        EXPECT_NEAR(toneAmplitude(up, f0 / 2, 2 * skip, 2 * n), 1.0, 1e-6) << wanted;
        // The image mirrored about the base rate's Nyquist, (1 - f0) / 2 at the doubled rate, must
        // be below -100 dB.
        EXPECT_LT(toDb(toneAmplitude(up, (1.0 - f0) / 2, 2 * skip, 2 * n)), -100.0) << wanted;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, AllpassHalfbandRate,
                         testing::Values(AllpassCase{44100, 8}, AllpassCase{48000, 7}, AllpassCase{96000, 3}));

// Rates below 150 kHz are oversampled with the same allpass counts as the halfband cases; 150 kHz
// and above are not and report 0; a rate of 0 behaves as 48 kHz.
TEST(CharacterStage, OversamplesOnlyBelow150kHz)
{
    zolt::CharacterStage stage;
    for (auto [fs, oversampled, count] :
         {std::tuple{44100.0, true, 8}, std::tuple{48000.0, true, 7}, std::tuple{96000.0, true, 3},
          std::tuple{149999.0, true, 3}, std::tuple{150000.0, false, 0}, std::tuple{176400.0, false, 0},
          std::tuple{0.0, true, 7}})
    {
        // The same stage is prepared again for every rate, so prepare must fully reconfigure it.
        stage.prepare(fs);
        EXPECT_EQ(stage.isOversampled(), oversampled) << fs;
        EXPECT_EQ(stage.getAllpassCount(), count) << fs;
    }
}

// The level a sine of frequency f (cycles per sample) gets from the low emphasis, and the DC blocker's gain.
double emphasisGain(double f, double fs, double emphasis)
{
    // The emphasis model is a one-pole low-pass at 150 Hz, added to the direct path scaled by
    // emphasis. Its DC gain is 1 + emphasis, so emphasis 1 nearly doubles low notes.
    const double c = 1.0 - std::exp(-2.0 * std::numbers::pi * 150.0 / fs);
    const auto z1 = std::polar(1.0, -2.0 * std::numbers::pi * f);
    return std::abs(1.0 + emphasis * c / (1.0 - (1.0 - c) * z1));
}

double dcBlockerGain(double f, double fs)
{
    // The DC blocker model has a zero at DC and a pole at a 10 Hz corner, so its gain is near 1
    // well above 10 Hz.
    const double r = std::exp(-2.0 * std::numbers::pi * 10.0 / fs);
    const auto z1 = std::polar(1.0, -2.0 * std::numbers::pi * f);
    return std::abs((1.0 - z1) / (1.0 - r * z1));
}

// One harmonic case: character type, tone, and the expected second and third harmonic weights and
// emphasis.
struct HarmonicCase
{
    const char* name;
    int character;
    double sampleRate, frequency, amplitude;
    double weight2, weight3, emphasis;
};

void PrintTo(const HarmonicCase& c, std::ostream* os)
{
    *os << c.name;
}

class CharacterHarmonics : public testing::TestWithParam<HarmonicCase>
{
};

TEST_P(CharacterHarmonics, SecondAndThirdHarmonicFollowTheWeights)
{
    const auto& c = GetParam();
    zolt::CharacterStage stage;
    stage.prepare(c.sampleRate);
    // As the glide test shows, setType followed by reset leaves the weights at their target.
    stage.setType(c.character, 1);
    stage.reset();

    // At 48 kHz the run skips 24000 samples and analyses 4800.
    const double f0 = c.frequency / c.sampleRate;
    // 0.1 s holds whole periods of every tone here.
    const std::size_t skip = static_cast<std::size_t>(c.sampleRate / 2),
                      n = static_cast<std::size_t>(c.sampleRate / 10);
    auto x = zolt::test::sine(skip + n, f0, c.amplitude);
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        y[i] = stage.processSample(0, x[i]);

    // Harmonics are expected in proportion to the emphasised level, not its square; the quiet
    // 0.001 case checks that the ratio holds at low level too.
    const double level = c.amplitude * emphasisGain(f0, c.sampleRate, c.emphasis);
    const double h2 = toneAmplitude(y, 2 * f0, skip, n);
    const double h3 = toneAmplitude(y, 3 * f0, skip, n);
    // Each harmonic is also scaled by the DC blocker's gain at its own frequency, within 0.3 dB.
    EXPECT_NEAR(toDb(h2), toDb(c.weight2 * level * dcBlockerGain(2 * f0, c.sampleRate)), 0.3);
    EXPECT_NEAR(toDb(h3), toDb(c.weight3 * level * dcBlockerGain(3 * f0, c.sampleRate)), 0.3);
    // Next to nothing at the fundamental: the stage adds harmonics (on low notes the level follower's ripple
    // leaks a little).
    EXPECT_LT(toneAmplitude(y, f0, skip, n), 5e-3 * c.amplitude);
}

// Type 1 is Satin and type 2 is Tube. The 20 Hz Tube case is where the emphasis nearly doubles the
// harmonics, and the 192 kHz case runs without oversampling.
INSTANTIATE_TEST_SUITE_P(Types, CharacterHarmonics,
                         testing::Values(HarmonicCase{"Satin5k", 1, 48000, 5000, 0.5, 0.006, 0.028, 0},
                                         HarmonicCase{"SatinQuiet5k", 1, 48000, 5000, 0.001, 0.006, 0.028, 0},
                                         HarmonicCase{"Tube5k", 2, 48000, 5000, 0.5, 0.05, 0.016, 1},
                                         HarmonicCase{"TubeLowDoubles", 2, 48000, 20, 0.5, 0.05, 0.016, 1},
                                         HarmonicCase{"SatinUnoversampled", 1, 192000, 5000, 0.5, 0.006, 0.028, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the emphasis model itself: above 1.98 at 20 Hz and below 1.05 at 5 kHz.
TEST(CharacterStage, TubeNearlyDoublesHarmonicsOfLowNotes)
{
    EXPECT_GT(emphasisGain(20.0 / 48000.0, 48000.0, 1.0), 1.98);
    EXPECT_LT(emphasisGain(5000.0 / 48000.0, 48000.0, 1.0), 1.05);
}

TEST(CharacterStage, CleanIsTheIdentityAndSilenceStaysZero)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> left(512), right(512), refL(512), refR(512);
    for (std::size_t i = 0; i < 512; ++i)
    {
        left[i] = noise(random);
        right[i] = noise(random);
        refL[i] = 0.3 * noise(random);
        refR[i] = 0.3 * noise(random);
    }

    zolt::CharacterStage stage;
    stage.prepare(48000.0);
    // With Clean the stage is inactive and processAdd must leave io bit-identical, whatever the
    // reference input holds.
    stage.setType(0, 960);
    stage.reset();
    EXPECT_FALSE(stage.isActive());
    auto outL = left, outR = right;
    double* io[] = {outL.data(), outR.data()};
    const double* ref[] = {refL.data(), refR.data()};
    stage.processAdd(ref, io, 2, 512);
    EXPECT_EQ(outL, left);
    EXPECT_EQ(outR, right);

    for (int type : {1, 2})
    {
        stage.setType(type, 1);
        stage.reset();
        // out starts at 1.0, so processReplace must overwrite it with exact zeros.
        std::vector<double> silence(512, 0.0), out(512, 1.0);
        const double* in[] = {silence.data()};
        double* o[] = {out.data()};
        stage.processReplace(in, o, 1, 512);
        EXPECT_EQ(out, silence) << type;
    }
}

TEST(CharacterStage, TypeChangesGlideLinearlyAndRepeatsDoNothing)
{
    zolt::CharacterStage stage;
    stage.prepare(48000.0);
    stage.setType(1, 1);
    stage.reset();
    EXPECT_TRUE(stage.isActive());
    EXPECT_EQ(stage.getWeight2(), 0.006);

    std::vector<double> x(1, 0.0);
    double* io[] = {x.data()};
    const double* ref[] = {x.data()};

    // Each one-sample processAdd advances the glide one step; at step 40 of 100 the weights are
    // 40% of the way: 0.006 + 0.4 * 0.044 = 0.0236.
    stage.setType(2, 100); // Satin -> Tube
    EXPECT_EQ(stage.getRampCount(), 100);
    for (int k = 1; k <= 100; ++k)
    {
        stage.processAdd(ref, io, 1, 1);
        if (k == 40)
        {
            EXPECT_NEAR(stage.getWeight2(), 0.006 + 0.4 * (0.05 - 0.006), 1e-15);
            EXPECT_NEAR(stage.getWeight3(), 0.028 + 0.4 * (0.016 - 0.028), 1e-15);
            EXPECT_NEAR(stage.getLowEmphasis(), 0.4, 1e-15);
            // Setting the current type again does not restart or re-time the glide, so 60 steps
            // remain.
            stage.setType(2, 7); // the same type again: the glide carries on untouched
            EXPECT_EQ(stage.getRampCount(), 60);
        }
    }
    // After 100 steps the weights land exactly on Tube's values.
    EXPECT_EQ(stage.getRampCount(), 0);
    EXPECT_EQ(stage.getWeight2(), 0.05);
    EXPECT_EQ(stage.getWeight3(), 0.016);
    EXPECT_EQ(stage.getLowEmphasis(), 1.0);

    stage.prepare(96000.0); // a new rate keeps the weights
    EXPECT_EQ(stage.getWeight2(), 0.05);

    stage.setType(5, 0); // unknown types are Clean; a ramp of 0 takes one sample
    EXPECT_EQ(stage.getRampCount(), 1);
    // One sample completes the glide to Clean, leaving the weights at zero and the stage inactive.
    stage.processAdd(ref, io, 1, 1);
    EXPECT_EQ(stage.getWeight2(), 0.0);
    EXPECT_FALSE(stage.isActive());
}

} // namespace
