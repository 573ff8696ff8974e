/*
 * Checks the oversampler: its factor, stage lengths and latency per rate, and the Kaiser halfband
 * taps and Bessel function it is built on. Round trips through upsample then downsample, in uneven
 * chunks, must peak symmetrically at the latency, pass DC with unity gain, stay flat in the
 * passband and reject every image below -100 dB. Other tests check that channels keep separate
 * state, that reset clears it, and that chunks longer than prepared give identical output.
 */
#include "engine/oversampling/Oversampler.h"

#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using zolt::Oversampler;

// A rate and the expected factor, half-lengths of the two halfband stages, and total latency.
struct Geometry
{
    double sampleRate;
    int factor, l1, l2, latency;
};

void PrintTo(const Geometry& g, std::ostream* os)
{
    *os << g.sampleRate << " Hz";
}

class OversamplerGeometry : public testing::TestWithParam<Geometry>
{
};

TEST_P(OversamplerGeometry, FactorStageLengthsAndLatency)
{
    const auto g = GetParam();
    Oversampler o;
    o.prepare(g.sampleRate, 64);
    EXPECT_EQ(o.getFactor(), g.factor);
    EXPECT_EQ(o.getStage1().halfLength, g.l1);
    EXPECT_EQ(o.getStage2().halfLength, g.l2);
    EXPECT_EQ(o.getLatency(), g.latency);
}

// Factor 4 below 87318 Hz, 2 from there to just below 174636 Hz, and 1 above that. A factor of 2
// leaves stage 2 empty, and a rate of 0 behaves as 48 kHz.
INSTANTIATE_TEST_SUITE_P(Rates, OversamplerGeometry,
                         testing::Values(Geometry{44100, 4, 39, 12, 89}, Geometry{48000, 4, 22, 8, 51},
                                         Geometry{88200, 2, 12, 0, 23}, Geometry{96000, 2, 8, 0, 15},
                                         Geometry{174636, 1, 0, 0, 0}, Geometry{192000, 1, 0, 0, 0},
                                         Geometry{87318, 2, 12, 0, 23}, Geometry{0, 4, 22, 8, 51}));

TEST(Oversampler, FactorBoundaryJustBelowTwo)
{
    Oversampler o;
    o.prepare(87317.9, 16);
    EXPECT_EQ(o.getFactor(), 4);
}

TEST(KaiserHalfband, TapsAreAHalfbandWithUnityDc)
{
    // The window's attenuation is 110 dB, as the Bessel test's comment states.
    const auto fir = zolt::kaiserHalfband(20000.0 / 96000.0, 110.0);
    const int l = fir.halfLength;
    // With half-length l there are 4l - 1 taps, centred at index 2l - 1.
    ASSERT_EQ(static_cast<int>(fir.taps.size()), 4 * l - 1);
    const int centre = 2 * l - 1;
    double sum = 0.0;
    for (int j = 0; j < 4 * l - 1; ++j)
    {
        const double tap = fir.taps[static_cast<std::size_t>(j)];
        sum += tap;
        // Taps must mirror exactly (linear phase), and every second tap away from the centre must
        // be zero, as in a halfband.
        EXPECT_EQ(tap, fir.taps[static_cast<std::size_t>(4 * l - 2 - j)]) << j;
        if (j != centre && (j - centre) % 2 == 0)
            EXPECT_EQ(tap, 0.0) << j;
    }
    // A centre of 0.5 and a sum of 1 mean unity gain at DC.
    EXPECT_EQ(fir.taps[static_cast<std::size_t>(centre)], 0.5);
    EXPECT_NEAR(sum, 1.0, 1e-15);
}

TEST(KaiserHalfband, BesselI0MatchesTheStandardLibrary)
{
    // besselI0 must agree with the standard library to a relative 1e-14.
    EXPECT_EQ(zolt::besselI0(0.0), 1.0);
    for (double x : {0.5, 1.0, 3.0, 11.1462, 20.0}) // 11.1462 is the beta of a 110 dB window
        EXPECT_NEAR(zolt::besselI0(x) / std::cyl_bessel_i(0.0, x), 1.0, 1e-14) << x;
}

// Runs a signal through upsample then downsample in uneven chunks, as the engine's control grid would.
std::vector<double> roundTrip(Oversampler& o, int channel, const std::vector<double>& x)
{
    std::vector<double> up(x.size() * static_cast<std::size_t>(o.getFactor()));
    std::vector<double> y(x.size());
    // Chunks of 1, 32, 7, 32 and 13, with the last one cut to what remains, so filter state must
    // carry across uneven boundaries.
    const int pieces[] = {1, 32, 7, 32, 13};
    std::size_t done = 0;
    for (int k = 0; done < x.size(); ++k)
    {
        const int n = std::min(pieces[k % 5], static_cast<int>(x.size() - done));
        const std::size_t f = static_cast<std::size_t>(o.getFactor());
        // The oversampled buffer advances factor samples for each input sample.
        o.upsample(channel, x.data() + done, up.data() + done * f, n);
        o.downsample(channel, up.data() + done * f, y.data() + done, n);
        done += static_cast<std::size_t>(n);
    }
    return y;
}

class OversamplerSignal : public testing::TestWithParam<double>
{
};

TEST_P(OversamplerSignal, ImpulsePeaksAtTheLatencyAndIsSymmetric)
{
    Oversampler o;
    o.prepare(GetParam(), 32);
    const int latency = o.getLatency();
    // 2 * latency + 64 samples leaves room for the response on both sides of its peak.
    std::vector<double> x(static_cast<std::size_t>(2 * latency + 64), 0.0);
    x[0] = 1.0;
    const auto h = roundTrip(o, 1, x);

    const auto peak =
        std::max_element(h.begin(), h.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    // The round trip's largest tap sits exactly at the latency, so the whole chain is a pure delay
    // of that many samples.
    EXPECT_EQ(peak - h.begin(), latency);
    double sum = 0.0;
    for (int k = 0; k <= latency; ++k)
    {
        EXPECT_NEAR(h[static_cast<std::size_t>(latency + k)], h[static_cast<std::size_t>(latency - k)], 1e-15) << k;
        // Summing the 2 * latency + 1 samples centred on the peak gives the DC gain, which must be
        // 1.
        sum += h[static_cast<std::size_t>(latency + k)] + (k > 0 ? h[static_cast<std::size_t>(latency - k)] : 0.0);
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST_P(OversamplerSignal, DcPassesWithUnityGainAfterTheLatency)
{
    Oversampler o;
    o.prepare(GetParam(), 32);
    const int latency = o.getLatency();
    const std::vector<double> x(static_cast<std::size_t>(latency + 200), 0.25);
    const auto y = roundTrip(o, 0, x);
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        // While the filters fill, output stays below the input; from 2 * latency on it must equal
        // 0.25 to a relative 1e-12.
        if (static_cast<int>(i) < latency && o.getFactor() > 1)
            EXPECT_LT(std::abs(y[i]), 0.25) << i;
        if (static_cast<int>(i) >= 2 * latency)
            EXPECT_NEAR(y[i], 0.25, 0.25e-12) << i;
    }
}

TEST_P(OversamplerSignal, PassbandIsFlatAndImagesAreRejected)
{
    const double fs = GetParam();
    Oversampler o;
    o.prepare(fs, 32);
    const int factor = o.getFactor();
    const std::size_t n = 4096, skip = 1024;
    // The same passband edge as the character stage: at 48 kHz this is 20000 Hz.
    const double edge = std::min(0.4535 * fs, 20000.0);

    for (double wanted : {1000.0, 15000.0, edge})
    {
        // A whole number of periods in the window, so that every image also falls on a bin.
        const double f0 = std::floor(wanted * n / fs) / n; // cycles per base sample
        const auto x = zolt::test::sine(skip + n, f0);

        // Reset before each tone so the skipped samples settle the filters from silence.
        o.reset();
        std::vector<double> up((skip + n) * static_cast<std::size_t>(factor));
        std::vector<double> y(skip + n);
        for (std::size_t done = 0; done < x.size(); done += 32)
        {
            o.upsample(0, x.data() + done, up.data() + done * static_cast<std::size_t>(factor), 32);
            o.downsample(0, up.data() + done * static_cast<std::size_t>(factor), y.data() + done, 32);
        }

        const double roundTripGain = zolt::test::toneAmplitude(y, f0, skip, n);
        EXPECT_NEAR(roundTripGain, 1.0, 2e-5) << f0 * fs << " Hz";

        const std::size_t upSkip = skip * static_cast<std::size_t>(factor),
                          upLength = n * static_cast<std::size_t>(factor);
        const double tone = zolt::test::toneAmplitude(up, f0 / factor, upSkip, upLength);
        EXPECT_NEAR(tone, 1.0, 1e-5) << f0 * fs << " Hz";
        // Images lie at m ± f0 base-rate cycles, and only those strictly inside the oversampled
        // Nyquist (0.5 * factor) are measured. With factor 4 and f0 near 0.0208, 0.979, 1.021 and
        // 1.979 are checked, while 2.021 is skipped.
        for (int m = 1; m <= factor; ++m)
            for (double image : {m - f0, m + f0})
                if (image < 0.5 * factor && image > 0.0)
                    EXPECT_LT(zolt::test::toDb(zolt::test::toneAmplitude(up, image / factor, upSkip, upLength)), -100.0)
                        << "tone " << f0 * fs << " Hz, image " << image * fs << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, OversamplerSignal, testing::Values(44100.0, 48000.0, 88200.0, 96000.0, 192000.0));

TEST(Oversampler, ChannelsAreIndependentAndResetClearsThem)
{
    Oversampler o;
    o.prepare(48000.0, 16);
    std::vector<double> x(16, 1.0), up(64), y(16), silence(16, 0.0);
    o.upsample(0, x.data(), up.data(), 16);
    o.downsample(0, up.data(), y.data(), 16);

    // Channel 1 gets silence after channel 0 got ones, and its output must be exactly zero: no
    // shared state.
    o.upsample(1, silence.data(), up.data(), 16);
    o.downsample(1, up.data(), y.data(), 16);
    EXPECT_EQ(y, silence);

    // reset must clear channel 0's history, so silence again gives exact zeros.
    o.reset();
    o.upsample(0, silence.data(), up.data(), 16);
    o.downsample(0, up.data(), y.data(), 16);
    EXPECT_EQ(y, silence);
}

TEST(Oversampler, ChunksLongerThanPreparedGoThroughInPieces)
{
    Oversampler a, b;
    // a is prepared for 8 samples and b for 300, yet both take 300 at once and must give
    // bit-identical results.
    a.prepare(44100.0, 8);
    b.prepare(44100.0, 300);
    const auto x = zolt::test::sine(300, 0.01);
    std::vector<double> upA(1200), upB(1200), yA(300), yB(300);
    a.upsample(0, x.data(), upA.data(), 300);
    a.downsample(0, upA.data(), yA.data(), 300);
    b.upsample(0, x.data(), upB.data(), 300);
    b.downsample(0, upB.data(), yB.data(), 300);
    EXPECT_EQ(upA, upB);
    EXPECT_EQ(yA, yB);
}

} // namespace
