/*
 * Checks ToneAnalyzer, which after prepare(rate) picks a transform size N and a hop of N/4 from
 * the sample rate, spreads each FFT bin's power over the 1/24-octave bands from 20 Hz by overlap,
 * emits a frame once N samples have arrived and then every hop, skips quiet frames and averages
 * the frame spectra. The free band-grid helpers are covered too: band centres, K-weighting,
 * smoothing width and smoothSpectrum. Signals go through pushInChunks in uneven sizes, so frame
 * timing must not depend on how push calls split the stream. Power expectations come from closed
 * forms for a Hann-windowed sine and for white noise.
 */
#include "tonematch/ToneAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using zolt::ToneAnalyzer;
constexpr int bands = zolt::toneBandCount;

// Samples of A·sin(2π f i / rate) with zero phase at the first sample.
std::vector<float> sine(double frequency, double amplitude, double rate, int count)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    return samples;
}

// Feeds in uneven chunks, as ring reads and file blocks do.
void pushInChunks(ToneAnalyzer& analyzer, const std::vector<float>& samples)
{
    // The sizes cycle so that pushes straddle frame and hop boundaries in many ways, from a single
    // sample up to more than a whole hop.
    static constexpr int chunks[] = {1, 7, 4096, 333, 8192, 2400};
    std::size_t at = 0;
    for (int c = 0; at < samples.size(); ++c)
    {
        // The last chunk is cut to what remains, so push never reads past the end of the vector.
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(chunks[c % 6]), samples.size() - at);
        analyzer.push(samples.data() + at, static_cast<int>(n));
        at += n;
    }
}

std::vector<double> spectrumOf(const ToneAnalyzer& analyzer)
{
    std::vector<double> power(bands);
    analyzer.spectrum(power.data());
    return power;
}

// Index on a grid of 24 bands per octave from 20 Hz. For 1000 Hz: log2(50) ≈ 5.644, times 24 ≈
// 135.45, floor 135.
int bandOf(double hz)
{
    return static_cast<int>(std::floor(24.0 * std::log2(hz / 20.0)));
}
} // namespace

TEST(ToneAnalyzer, TransformSizeFollowsTheRate)
{
    struct Row
    {
        double rate, expectedRate;
        int size;
    };
    // N is 32768 at 44.1 and 48 kHz, doubles at 88.2 and 96 kHz and again at 176.4 and 192 kHz,
    // and stays at 131072 at 384 kHz. 8000 gives 8192 and 1001 gives 4096. Rates of 1000 or below,
    // zero and negative fall back to 48000.
    const Row rows[] = {
        {44100, 44100, 32768},    {48000, 48000, 32768},    {88200, 88200, 65536},    {96000, 96000, 65536},
        {176400, 176400, 131072}, {192000, 192000, 131072}, {384000, 384000, 131072}, {8000, 8000, 8192},
        {1001, 1001, 4096},       {1000, 48000, 32768},     {0, 48000, 32768},        {-5, 48000, 32768},
    };
    for (const auto& row : rows)
    {
        ToneAnalyzer analyzer;
        analyzer.prepare(row.rate);
        EXPECT_EQ(analyzer.sampleRate, row.expectedRate) << row.rate;
        EXPECT_EQ(analyzer.fftSize, row.size) << row.rate;
        EXPECT_EQ(analyzer.hop, row.size / 4) << row.rate;
        EXPECT_EQ(analyzer.frames, 0);
    }
}

TEST(ToneAnalyzer, BandMapSharesEachBinByOverlap)
{
    ToneAnalyzer analyzer;
    analyzer.prepare(48000);
    // Band 0 runs from 20 to 20·2^(1/24) ≈ 20.58 Hz. That is 0.586 Hz, or 0.4001 bins of
    // 48000/32768 ≈ 1.465 Hz, and it lies inside the bin centred near 14 × 1.465 ≈ 20.5 Hz, so one
    // entry carries the whole width.
    ASSERT_EQ(analyzer.binsOfBand(0).size(), 1u);
    EXPECT_EQ(analyzer.binsOfBand(0)[0].bin, 14);
    EXPECT_NEAR(analyzer.binsOfBand(0)[0].weight, 0.4001, 1e-4);

    // Below Nyquist the weights of a band add up to its width in bins.
    const double binsPerHz = 32768.0 / 48000.0;
    for (int band = 0; band < bands; ++band)
    {
        double sum = 0.0;
        for (const auto& entry : analyzer.binsOfBand(band))
        {
            // Bin 0, the DC bin, never belongs to a band.
            EXPECT_GE(entry.bin, 1);
            EXPECT_GT(entry.weight, 0.0);
            sum += entry.weight;
        }
        // Band b spans 20·2^(b/24) to 20·2^((b+1)/24) Hz; times bins per Hz this gives its width
        // in bins.
        const double width = binsPerHz * 20.0 * (std::exp2((band + 1) / 24.0) - std::exp2(band / 24.0));
        EXPECT_NEAR(sum, width, 1e-9) << band;
    }

    // At 32 kHz the grid runs past Nyquist: the bands starting above 16 kHz stay empty.
    analyzer.prepare(32000);
    EXPECT_FALSE(analyzer.binsOfBand(231).empty());
    // Band 231 runs from about 15.8 to 16.25 kHz, so it straddles the 16 kHz Nyquist limit. Its
    // last bin is N/2 = 16384.
    EXPECT_EQ(analyzer.binsOfBand(231).back().bin, 16384);
    for (int band = 232; band < bands; ++band)
        EXPECT_TRUE(analyzer.binsOfBand(band).empty()) << band;
}

TEST(ToneAnalyzer, FramesComeAfterNSamplesThenEveryHop)
{
    ToneAnalyzer analyzer;
    // Before prepare, spectrum gives zeros and push does nothing.
    EXPECT_EQ(spectrumOf(analyzer), std::vector<double>(bands, 0.0)); // unprepared: zeros, push ignored
    analyzer.push(sine(1000, 0.5, 48000, 100).data(), 100);
    EXPECT_EQ(analyzer.frames, 0);

    analyzer.prepare(48000);
    const int n = analyzer.fftSize;
    const int hop = analyzer.hop;
    const auto signal = sine(1000, 0.5, 48000, n + 2 * hop);

    // N−1 samples give no frame, and the N-th completes the first. After that, hop−1 more give
    // nothing, and hop+1 more cross two hop boundaries, giving frames 2 and 3.
    analyzer.push(signal.data(), n - 1);
    EXPECT_EQ(analyzer.frames, 0);
    EXPECT_EQ(spectrumOf(analyzer), std::vector<double>(bands, 0.0));
    analyzer.push(signal.data() + n - 1, 1);
    EXPECT_EQ(analyzer.frames, 1);
    analyzer.push(signal.data() + n, hop - 1);
    EXPECT_EQ(analyzer.frames, 1);
    analyzer.push(signal.data() + n + hop - 1, hop + 1);
    EXPECT_EQ(analyzer.frames, 3);
    // Each frame counts one hop of time: 3 × 8192 / 48000 = 0.512 s.
    EXPECT_NEAR(analyzer.secondsAnalysed(), 3.0 * hop / 48000.0, 1e-12);
}

TEST(ToneAnalyzer, SineLandsInItsBandWithTheWindowedPower)
{
    // A Hann-windowed sine of amplitude A holds 3/32 N^2 A^2 over the positive-frequency bins.
    struct Row
    {
        double rate;
        int band;
    };
    // Each sine sits at the centre of its band, and N plus four hops of it give exactly five
    // frames.
    for (const Row row : {Row{48000, 135}, Row{44100, 150}, Row{96000, 200}, Row{192000, 230}})
    {
        ToneAnalyzer analyzer;
        analyzer.prepare(row.rate);
        const double amplitude = 0.5;
        const double frequency = zolt::bandCentre(row.band);
        pushInChunks(analyzer, sine(frequency, amplitude, row.rate, analyzer.fftSize + 4 * analyzer.hop));
        ASSERT_EQ(analyzer.frames, 5);

        const auto power = spectrumOf(analyzer);
        const double n = analyzer.fftSize;
        // At 48 kHz: 3/32 × 32768² × 0.25 ≈ 2.52e7.
        const double expected = 3.0 / 32.0 * n * n * amplitude * amplitude;
        const int band = row.band;
        double total = 0.0;
        for (const double p : power)
            total += p;
        EXPECT_EQ(std::max_element(power.begin(), power.end()) - power.begin(), band) << frequency;
        // The band holds the sine's power to within 0.2% and all bands together to within 0.1%, so
        // little leaks into neighbouring bands.
        EXPECT_NEAR(power[static_cast<std::size_t>(band)] / expected, 1.0, 2e-3) << frequency;
        EXPECT_NEAR(total / expected, 1.0, 1e-3) << frequency;
    }
}

TEST(ToneAnalyzer, WhiteNoiseBandPowerFollowsBandWidth)
{
    // Each bin of windowed white noise of variance s^2 holds s^2 x 3N/8 on average, so a band holds
    // that times its width in bins.
    ToneAnalyzer analyzer;
    analyzer.prepare(48000);
    // A fixed seed makes the noise, and so the band powers, the same on every run.
    std::mt19937 generator(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> signal(48000 * 10);
    for (auto& s : signal)
        s = noise(generator);
    pushInChunks(analyzer, signal);

    const auto power = spectrumOf(analyzer);
    const double n = analyzer.fftSize;
    // Standard deviation 0.1 gives variance 0.01. At N = 32768 a bin then averages 0.01 × 12288 =
    // 122.88.
    const double perBin = 0.01 * 3.0 * n / 8.0;
    // Starts at band 120, which is about 18.8 Hz or 12.8 bins wide at 48 kHz, and samples every
    // 7th band up to the top.
    for (int band = 120; band < bands; band += 7)
    {
        const double widthBins = n / 48000.0 * 20.0 * (std::exp2((band + 1) / 24.0) - std::exp2(band / 24.0));
        EXPECT_NEAR(power[static_cast<std::size_t>(band)] / (perBin * widthBins), 1.0, 0.15) << band;
    }
}

TEST(ToneAnalyzer, QuietFramesAreSkippedAndClearingKeepsOrDropsWhatWasLearned)
{
    ToneAnalyzer analyzer;
    analyzer.prepare(48000);
    const int n = analyzer.fftSize;

    // Mean square 5e-9 is below -80 dB: no frame, no seconds, but the hop restarts.
    pushInChunks(analyzer, sine(1000, 1e-4, 48000, n + analyzer.hop));
    EXPECT_EQ(analyzer.frames, 0);
    EXPECT_EQ(analyzer.sinceFrame, 0);
    EXPECT_EQ(analyzer.secondsAnalysed(), 0.0);

    analyzer.reset();
    // After reset, N plus three hops give four frames.
    pushInChunks(analyzer, sine(1000, 0.5, 48000, n + 3 * analyzer.hop));
    ASSERT_EQ(analyzer.frames, 4);
    const auto average = spectrumOf(analyzer);
    const int band = bandOf(1000);

    // flushInput empties the sample ring but keeps the frame count and the averaged spectrum.
    analyzer.flushInput();
    EXPECT_EQ(analyzer.frames, 4);
    EXPECT_EQ(analyzer.filled, 0);
    EXPECT_EQ(spectrumOf(analyzer), average);
    analyzer.push(sine(1000, 0.5, 48000, n - 1).data(), n - 1); // a fresh ring needs N samples again
    EXPECT_EQ(analyzer.frames, 4);

    // Averages, not sums: four more frames of the same sine leave the spectrum where it was.
    analyzer.reset();
    EXPECT_EQ(analyzer.frames, 0);
    EXPECT_EQ(spectrumOf(analyzer), std::vector<double>(bands, 0.0));
    pushInChunks(analyzer, sine(1000, 0.5, 48000, n));
    ASSERT_EQ(analyzer.frames, 1);
    // A single frame after reset matches the four-frame spectrum to within 0.1%.
    EXPECT_NEAR(spectrumOf(analyzer)[static_cast<std::size_t>(band)] / average[static_cast<std::size_t>(band)], 1.0,
                1e-3);
}

TEST(ToneGrid, CentresAndKWeighting)
{
    // A centre is the geometric middle of its band: 20·2^(0.5/24) ≈ 20.29 Hz, and 20·2^(239.5/24)
    // ≈ 20186 Hz.
    EXPECT_NEAR(zolt::bandCentre(0), 20.29, 0.005);
    EXPECT_NEAR(zolt::bandCentre(239), 20186.4, 0.05);

    std::vector<double> weight(bands);
    zolt::kWeighting(weight.data());
    // Per-band K-weighting gains in dB: −13.08 at the lowest band, +0.77 at band 136 near 1 kHz,
    // +4.04 at the top band.
    EXPECT_NEAR(10.0 * std::log10(weight[0]), -13.08, 0.01);
    EXPECT_NEAR(10.0 * std::log10(weight[136]), 0.77, 0.01);
    EXPECT_NEAR(10.0 * std::log10(weight[239]), 4.04, 0.01);

    std::vector<double> power(bands, 0.0);
    power[136] = 2.0;
    power[0] = 3.0;
    // kWeightedPower is the band powers summed with the K-weighting as weights.
    EXPECT_DOUBLE_EQ(zolt::kWeightedPower(power.data()), 2.0 * weight[136] + 3.0 * weight[0]);
}

TEST(ToneGrid, SmoothingWidthFollowsDetail)
{
    // The rows fit width = 12^(−detail) with detail clamped to 0..1: detail 0.5 gives 1/√12 ≈
    // 0.2887, and −1 and 2 give the end values.
    const std::pair<double, double> rows[] = {
        {0.0, 1.0}, {0.5, 0.288675}, {1.0, 1.0 / 12.0}, {-1.0, 1.0}, {2.0, 1.0 / 12.0}};
    for (const auto& [detail, width] : rows)
        EXPECT_NEAR(zolt::smoothingWidth(detail), width, 1e-6) << detail;
}

TEST(ToneGrid, SmoothingIsAGaussianRelativeToTheWeightedTotal)
{
    std::vector<double> out(bands);
    std::vector<double> power(bands, 0.0);
    zolt::smoothSpectrum(out.data(), power.data(), 1.0, 20000.0);
    // With no power at all, every band sits at the −200 dB floor.
    EXPECT_EQ(out, std::vector<double>(bands, -200.0));

    // One band of power: the peak stays there and its neighbours fall as the kernel, then hit the floor.
    power[120] = 1.0;
    for (const double width : {1.0, zolt::smoothingWidth(0.5), 1.0 / 12.0})
    {
        zolt::smoothSpectrum(out.data(), power.data(), width, 1e9);
        // Width is a full width at half maximum in octaves, turned into sigma in bands: width × 24
        // / 2.3548, at least 0.25. For width 1, sigma ≈ 10.19 and the 3-sigma radius is 31 bands.
        const double sigma = std::max(width * 24.0 / 2.3548, 0.25);
        const int radius = static_cast<int>(std::ceil(3.0 * sigma));
        EXPECT_EQ(std::max_element(out.begin(), out.end()) - out.begin(), 120);
        for (int k = 1; k <= radius; ++k)
        {
            // Relative to the peak, each neighbour lies on the Gaussian in dB.
            const double expected = 10.0 * std::log10(std::exp(-0.5 * (k / sigma) * (k / sigma)));
            EXPECT_NEAR(out[static_cast<std::size_t>(120 + k)] - out[120], expected, 1e-9) << width << " " << k;
            EXPECT_NEAR(out[static_cast<std::size_t>(120 - k)] - out[120], expected, 1e-9) << width << " " << k;
        }
        // The first band beyond the radius gets no kernel weight, so it stays at the floor.
        EXPECT_EQ(out[static_cast<std::size_t>(120 + radius + 1)], -200.0);
    }

    // A flat spectrum stays flat to the grid ends: the kernel is renormalised where it is cut.
    std::fill(power.begin(), power.end(), 1.0);
    zolt::smoothSpectrum(out.data(), power.data(), 1.0, 1e9);
    // Levels are relative to the K-weighted total, so a flat spectrum sits at −10·log10(total) in
    // every band, edge bands included.
    const double flat = -10.0 * std::log10(zolt::kWeightedPower(power.data()));
    for (const double level : out)
        EXPECT_NEAR(level, flat, 1e-9);
}

TEST(ToneGrid, SmoothingIgnoresBandsAboveTheTop)
{
    // Above the top the spectrum is untrusted: loud junk there must not leak into the bands below it,
    // and a band far above the top keeps its own value.
    std::vector<double> clean(bands, 1.0);
    std::vector<double> junk(bands, 1.0);
    for (int i = 0; i < bands; ++i)
        if (zolt::bandCentre(i) >= 1000.0)
            junk[static_cast<std::size_t>(i)] = 1e6 * (1 + i % 3);

    std::vector<double> a(bands), b(bands);
    zolt::smoothSpectrum(a.data(), clean.data(), 1.0, 1000.0);
    zolt::smoothSpectrum(b.data(), junk.data(), 1.0, 1000.0);
    // Below the top, only the reference total differs between the two spectra, so the outputs
    // differ by the dB ratio of the totals.
    const double shift = 10.0 * std::log10(zolt::kWeightedPower(clean.data()) / zolt::kWeightedPower(junk.data()));
    for (int i = 0; i < bands && zolt::bandCentre(i) < 1000.0; ++i)
        EXPECT_NEAR(b[static_cast<std::size_t>(i)] - a[static_cast<std::size_t>(i)], shift, 1e-9) << i;

    const double total = zolt::kWeightedPower(junk.data());
    // Band 200, near 6.45 kHz, lies well above the 1 kHz top. Such bands give their own power
    // relative to the total, unsmoothed.
    for (int i = 200; i < bands; ++i)
        EXPECT_NEAR(b[static_cast<std::size_t>(i)], 10.0 * std::log10(junk[static_cast<std::size_t>(i)] / total), 1e-9);
}
