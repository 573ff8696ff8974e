/*
 * Tests the spectral focus processor and the free functions it relies on: block sizes, attack and
 * release times, and the gain computer. The fixture drives a FocusProcessor the way the engine
 * does, with prepare, then configure with an FFT size, then update with a ParameterSnapshot, and
 * only then process. During a run it calls update again before every 64-sample block. Main and dry
 * buffers are processed in place and then compared with the input, which tests delay, band limits,
 * trigger gating, mid/side placement and the detection neighbourhood.
 */
#include "engine/focus/FocusProcessor.h"
#include "core/ParameterChoices.h"
#include "engine/design/AnalogDesign.h"
#include "engine/design/FilterSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace zolt
{
namespace
{

using Signal = std::vector<double>;

TEST(FocusSize, Table)
{
    struct Row
    {
        int resolution;
        double rate;
        int expected;
    };
    // Read together, the rows show the size doubling with each resolution step and with each
    // doubling of the rate. Out-of-range resolutions are clamped (-1 gives 1024 like 0; 5 gives
    // 4096 at 48 kHz). A rate of 44.1 kHz or 0 is sized like 48 kHz.
    const Row rows[] = {{0, 48000.0, 1024},  {2, 44100.0, 4096},   {1, 96000.0, 4096}, {5, 48000.0, 4096},
                        {-1, 48000.0, 1024}, {2, 192000.0, 16384}, {1, 0.0, 2048}};
    for (const auto& row : rows)
        EXPECT_EQ(focusSize(row.resolution, row.rate), row.expected) << row.resolution << " " << row.rate;
}

// Automatic times slide with frequency from 30 ms attack / 300 ms release at 20 Hz to 1 ms / 50 ms
// at 20 kHz. The manual knobs scale the automatic time: 1.0 multiplies it by ten, 0.0 divides it
// by ten, and 0.5 leaves it as is.
TEST(FocusFunctions, TimesAndGainComputer)
{
    BandParams band;
    band.dauto = true;
    EXPECT_NEAR(focusTimes(band, 20.0).attack, 0.03, 1e-12);
    EXPECT_NEAR(focusTimes(band, 20.0).release, 0.3, 1e-12);
    EXPECT_NEAR(focusTimes(band, 20000.0).attack, 0.001, 1e-12);
    EXPECT_NEAR(focusTimes(band, 20000.0).release, 0.05, 1e-12);
    band.dauto = false;
    band.attack = 1.0;
    band.release = 0.0;
    EXPECT_NEAR(focusTimes(band, 20.0).attack, 0.3, 1e-12);
    EXPECT_NEAR(focusTimes(band, 20.0).release, 0.03, 1e-12);
    EXPECT_NEAR(timeKnobFactor(0.5), 1.0, 1e-15);

    // These values fit a 3:1 ratio with a 6 dB soft knee. At 0 dB over, (2/3)·3²/12 = 0.5. From 3
    // dB up the reduction is 2/3 of the overshoot, so 9 gives 6. The last check shows the knee
    // meets the straight part without a step.
    EXPECT_EQ(focusGainReduction(-3.0), 0.0);
    EXPECT_NEAR(focusGainReduction(0.0), 0.5, 1e-15);
    EXPECT_NEAR(focusGainReduction(3.0), 2.0, 1e-15);
    EXPECT_NEAR(focusGainReduction(9.0), 6.0, 1e-15);
    EXPECT_NEAR(focusGainReduction(3.0 - 1e-9), 2.0, 1e-8);
}

// Static gain is 0 dB, so any change to the signal comes from the dynamic path. Manual times, no
// tilt and a width of 100 keep the detector setup fixed for the tests.
BandParams focusBell(double freq, double range, double threshold)
{
    BandParams b;
    b.used = true;
    b.shape = shapeBell;
    b.freq = freq;
    b.gain = 0.0;
    b.q = 1.0;
    b.dyn = true;
    b.range = range;
    b.dauto = false;
    b.thresh = threshold;
    b.focus = true;
    b.ftilt = false;
    b.fwidth = 100.0;
    return b;
}

Signal sine(std::size_t n, double freq, double amplitude, double rate)
{
    Signal x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate);
    return x;
}

class FocusFixture : public ::testing::Test
{
protected:
    FocusProcessor focus;
    ParameterSnapshot snapshot;
    double rate = 48000.0;

    // The order matters: the size must be configured after prepare, and update must follow so the
    // band state is built for that size.
    void start(int fftSize)
    {
        focus.prepare(rate);
        focus.configure(fftSize);
        focus.update(snapshot);
    }

    // Runs stereo main/dry in blocks of 64 with a control update between blocks; returns main and dry.
    std::array<std::array<Signal, 2>, 2> run(const Signal& left, const Signal& right, int channels = 2)
    {
        // Both main and dry start as copies of the input, because process overwrites them in
        // place.
        std::array<std::array<Signal, 2>, 2> result{{{left, right}, {left, right}}};
        for (std::size_t done = 0; done < left.size(); done += 64)
        {
            // The last block is shorter when the length is not a multiple of 64.
            const int n = static_cast<int>(std::min<std::size_t>(64, left.size() - done));
            double* main[2] = {result[0][0].data() + done, result[0][1].data() + done};
            double* dry[2] = {result[1][0].data() + done, result[1][1].data() + done};
            focus.update(snapshot);
            focus.process(main, dry, nullptr, channels, 0, n);
        }
        return result;
    }

    static double rms(const Signal& x, std::size_t from)
    {
        double sum = 0.0;
        for (std::size_t i = from; i < x.size(); ++i)
            sum += x[i] * x[i];
        // from must be smaller than the size, or the division is by zero.
        return std::sqrt(sum / static_cast<double>(x.size() - from));
    }
};

// A size the processor does not support turns focus off (size 0). Queries for an unused band or an
// out-of-range index such as 24 or -1 return the neutral values: -200 dB level and 0 dB gain or
// threshold.
TEST_F(FocusFixture, UnknownSizeSwitchesFocusOff)
{
    focus.prepare(48000.0);
    focus.configure(3000);
    EXPECT_EQ(focus.getSize(), 0);
    focus.configure(2048);
    EXPECT_EQ(focus.getSize(), 2048);
    EXPECT_EQ(focus.bandLevel(24), -200.0);
    EXPECT_EQ(focus.bandLevel(3), -200.0);
    EXPECT_EQ(focus.bandGain(3), 0.0);
    EXPECT_EQ(focus.bandThreshold(-1), 0.0);
}

// Noise with a standard deviation of 0.01 stays far below the 0 dB thresholds. Each channel must
// therefore come out as the input delayed by exactly the FFT size, with zeros for the first n
// samples. Main may differ by FFT rounding, but dry must match exactly.
TEST_F(FocusFixture, BelowThresholdTheOutputIsTheInputDelayedBySize)
{
    for (const double r : {48000.0, 96000.0})
        for (int resolution = 0; resolution < 3; ++resolution)
        {
            rate = r;
            snapshot = ParameterSnapshot{};
            snapshot.bands[2] = focusBell(1000.0, -6.0, 0.0); // never reached by this quiet noise
            snapshot.bands[5] = focusBell(200.0, 6.0, 0.0);
            snapshot.bands[5].place = placeMid;
            const int n = focusSize(resolution, rate);
            start(n);
            std::mt19937 rng(static_cast<unsigned>(resolution));
            std::normal_distribution<double> dist(0.0, 0.01);
            Signal l(static_cast<std::size_t>(3 * n)), rr(l.size());
            for (std::size_t i = 0; i < l.size(); ++i)
            {
                l[i] = dist(rng);
                rr[i] = dist(rng);
            }
            const auto out = run(l, rr);
            for (std::size_t c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < l.size(); ++i)
                {
                    const double expected =
                        i >= static_cast<std::size_t>(n) ? (c == 0 ? l : rr)[i - static_cast<std::size_t>(n)] : 0.0;
                    ASSERT_NEAR(out[0][c][i], expected, 1e-12) << n << " " << i;
                    ASSERT_EQ(out[1][c][i], expected) << n << " " << i;
                }
        }
}

TEST_F(FocusFixture, FullScaleSineReadsMinusThreeDecibels)
{
    const int n = 2048;
    // 40 · 48000 / 2048 = 937.5 Hz falls exactly on bin 40, so there is no leakage. A unit sine
    // then has RMS 1/√2, which is -3.0103 dB.
    const double f = 40.0 * rate / n; // on a bin
    snapshot.bands[0] = focusBell(f, -6.0, 0.0);
    start(n);
    const auto x = sine(static_cast<std::size_t>(4 * n), f, 1.0, rate);
    run(x, x, 1);
    EXPECT_NEAR(focus.bandLevel(0), -3.0103, 0.01);
    EXPECT_EQ(focus.bandThreshold(0), 0.0);
}

TEST_F(FocusFixture, ActsOnlyInsideItsBand)
{
    const int n = 2048;
    snapshot.bands[0] = focusBell(1000.0, -6.0, -40.0);
    snapshot.bands[0].q = 4.0;
    start(n);
    const auto& state = focus.getBandState(0);
    // 1000 · 2048 / 48000 = 42.67, which rounds to centre bin 43.
    const int centre = static_cast<int>(std::lround(1000.0 * n / rate));
    EXPECT_NEAR(state.weight[static_cast<std::size_t>(centre)], 1.0, 0.02);
    EXPECT_GT(state.weight[static_cast<std::size_t>(centre)], state.weight[static_cast<std::size_t>(centre / 2)]);
    ASSERT_LE(state.firstBin, state.lastBin);
    // Bins with a weight above 1e-4 must be exactly those from firstBin to lastBin.
    for (int k = 0; k < n / 2 + 1; ++k)
        EXPECT_EQ(state.weight[static_cast<std::size_t>(k)] > 1e-4, k >= state.firstBin && k <= state.lastBin) << k;

    // A loud tone at the centre is pushed down by up to the range; a tone far outside passes unchanged.
    const std::size_t total = static_cast<std::size_t>(rate);
    const auto inside = sine(total, 1000.0, 0.5, rate);
    const auto outside = sine(total, 15000.0, 0.5, rate);
    // Only the second half is measured, after detector settling and the processing delay.
    const std::size_t from = total / 2;
    const auto loud = run(inside, inside);
    // The 0.5-amplitude tone is about 31 dB over the -40 dB threshold, so it gets the full -6 dB
    // range.
    EXPECT_NEAR(20.0 * std::log10(rms(loud[0][0], from) / rms(inside, from)), -6.0, 0.3);
    EXPECT_LE(focus.bandGain(0), -5.5);

    start(n);
    const auto far = run(outside, outside);
    EXPECT_NEAR(20.0 * std::log10(rms(far[0][0], from) / rms(outside, from)), 0.0, 0.01);

    // Depth 0 leaves the band without bins.
    snapshot.depth = 0.0;
    focus.update(snapshot);
    // Depth 0 gives an empty range, with firstBin greater than lastBin.
    EXPECT_GT(focus.getBandState(0).firstBin, focus.getBandState(0).lastBin);
}

TEST_F(FocusFixture, CustomTriggerRangeGatesTheBins)
{
    // The 3000 Hz tone lies outside 200–2000 Hz, whichever way round the bounds are given, so it
    // must never trigger the band.
    for (const auto& range : {std::pair{200.0, 2000.0}, std::pair{2000.0, 200.0}})
    {
        snapshot.bands[0] = focusBell(3000.0, -6.0, -40.0);
        snapshot.bands[0].q = 0.3;
        snapshot.bands[0].trig = triggerCustomRange;
        snapshot.bands[0].triglo = range.first;
        snapshot.bands[0].trighi = range.second;
        start(2048);
        const auto x = sine(static_cast<std::size_t>(rate / 2), 3000.0, 0.5, rate);
        const auto out = run(x, x);
        EXPECT_NEAR(20.0 * std::log10(rms(out[0][0], x.size() / 2) / rms(x, x.size() / 2)), 0.0, 0.01);
    }
}

TEST_F(FocusFixture, MidBandNeverTouchesTheSideSignalAndMonoIgnoresSideBands)
{
    snapshot.bands[0] = focusBell(1000.0, -9.0, -40.0);
    snapshot.bands[0].place = placeMid;
    start(1024);
    const std::size_t total = 24000;
    const auto a = sine(total, 1000.0, 0.5, rate);
    const auto b = sine(total, 1100.0, 0.3, rate);
    // Here mid is 2a (1000 Hz, inside the band) and side is 2b (1100 Hz). Comparing L−R of main
    // and dry shows that the side signal is untouched.
    Signal l(total), r(total);
    for (std::size_t i = 0; i < total; ++i)
    {
        l[i] = a[i] + b[i];
        r[i] = a[i] - b[i];
    }
    const auto out = run(l, r);
    double sideError = 0.0;
    for (std::size_t i = 0; i < total; ++i)
        sideError = std::max(sideError, std::abs((out[0][0][i] - out[0][1][i]) - (out[1][0][i] - out[1][1][i])));
    EXPECT_LT(sideError, 1e-9);
    EXPECT_LT(rms(out[0][0], total / 2), rms(l, total / 2) * 0.9);

    snapshot.bands[0].place = placeSide;
    start(1024);
    // A Side band has nothing to act on in mono. The output is just the input delayed by 1024 and
    // the band gain stays at 0.
    const auto mono = run(l, l, 1);
    for (std::size_t i = 1024; i < total; ++i)
        ASSERT_NEAR(mono[0][0][i], l[i - 1024], 1e-12);
    EXPECT_EQ(focus.bandGain(0), 0.0);
}

TEST_F(FocusFixture, WidthSetsTheDetectionNeighbourhood)
{
    snapshot.bands[0] = focusBell(1000.0, -6.0, -40.0);
    snapshot.bands[0].fwidth = 0.0;
    start(2048);
    const auto& state = focus.getBandState(0);
    for (const int k : {1, 10, 50, 68})
    {
        // Width 0 narrows the neighbourhood to the two adjacent bins.
        EXPECT_EQ(state.lower[static_cast<std::size_t>(k)], k - 1);
        EXPECT_EQ(state.upper[static_cast<std::size_t>(k)], k + 1);
    }
    snapshot.bands[0].fwidth = 100.0;
    // state is a reference, so it shows the neighbourhoods rebuilt by this update without asking
    // for the state again.
    focus.update(snapshot);
    // Width 100 spans half an octave on each side: floor(100/√2) = 70 and ceil(100·√2) = 142.
    EXPECT_EQ(state.lower[100], static_cast<int>(std::floor(100 * std::pow(2.0, -0.5))));
    EXPECT_EQ(state.upper[100], static_cast<int>(std::ceil(100 * std::pow(2.0, 0.5))));
    // Neighbourhoods are clamped at the edges: bin 1024 is the Nyquist bin for size 2048, and bin
    // 0 cannot reach lower.
    EXPECT_EQ(state.upper[1024], 1024);
    EXPECT_EQ(state.lower[0], 0);
}

} // namespace
} // namespace zolt
