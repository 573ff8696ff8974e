/*
 * Exercises the linear-phase mode at 48 kHz: the latency set by the initial parameters, a pure
 * delay when no band is used, the fades when switching in from Zero Latency, output that does not
 * depend on block sizes, dynamic gains with a focus stage, re-preparing at another rate, and
 * real-time switches while designs are slow. Most tests go through OfflineEngine, which prepares,
 * applies the first snapshot and asks every process call to wait for its designs, so two renders
 * of the same input match bit for bit. The last test drives a bare engine in real time instead,
 * with designs not awaited and each block paced to its real duration.
 */
#include "EngineTestHelpers.h"

#include "core/ParameterChoices.h"
#include "engine/EqEngine.h"
#include "engine/design/AnalogDesign.h"
#include "engine/focus/FocusProcessor.h"
#include "engine/linearphase/LinearPhaseSizes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{

using namespace zolt;
using namespace zolt::enginetest;

// A default snapshot put into linear-phase mode at the given resolution index; bands keep their
// defaults.
ParameterSnapshot linear(int resolution = 0)
{
    ParameterSnapshot s;
    s.mode = modeLinearPhase;
    s.lpres = resolution;
    return s;
}

// An engine rendering offline: every switch and kernel change waits for its design, so results are repeatable.
struct OfflineEngine
{
    EqEngine engine;

    // prepare takes the initial snapshot's mode and resolution, and setInitialParameters follows
    // at once; the first test checks that the latency is already final after these two calls.
    OfflineEngine(const ParameterSnapshot& initial, int channels = 2, int maxBlock = 512)
    {
        engine.prepare(48000.0, maxBlock, channels, initial.mode, initial.lpres);
        engine.setInitialParameters(initial);
    }
    // Processes a copy of the input segment by segment, in blocks of blocks() samples. Unlike
    // enginetest::render, it calls setWaitForDesign(true) before every block and never calls
    // provideMovingTables.
    Stereo render(const Stereo& input, const std::vector<Segment>& segments, const std::function<int()>& blocks,
                  int channels = 2)
    {
        Stereo audio = input;
        std::size_t position = 0;
        for (const auto& segment : segments)
        {
            std::size_t left = segment.length;
            while (left > 0)
            {
                const auto n = std::min<std::size_t>(left, static_cast<std::size_t>(blocks()));
                float* ptr[2] = {audio.left.data() + position, audio.right.data() + position};
                // Set before every block, so each block waits for any design it starts and the
                // output depends only on the samples and snapshots.
                engine.setWaitForDesign(true);
                engine.process(ptr, channels, static_cast<int>(n), nullptr, 0, segment.snapshot);
                position += n;
                left -= n;
            }
        }
        return audio;
    }
};

TEST(EqEngineLinearPhase, InitialParametersMakeTheLatencyFinal)
{
    for (int resolution : {0, 1})
    {
        OfflineEngine offline(linear(resolution));
        // The mode the linear() snapshot asked for is reported as 2.
        EXPECT_EQ(offline.engine.getMode(), 2);
        EXPECT_EQ(offline.engine.getLatencySamples(), linearPhaseSizes(resolution, 48000.0).latency);
    }
    ParameterSnapshot focused = linear(0);
    focused.focusInAnyGroup = true;
    OfflineEngine offline(focused);
    // With focus used in any group, the latency is the resolution-0 kernel latency at 48 kHz (2560
    // samples) plus the focus size.
    EXPECT_EQ(offline.engine.getLatencySamples(), 2560 + focusSize(focused.focusres, 48000.0));
}

TEST(EqEngineLinearPhase, WithoutBandsTheOutputIsTheInputDelayed)
{
    OfflineEngine offline(linear(0));
    const Stereo input = noise(12000, 2);
    // No band is used, so the linear-phase path must be the input delayed by the resolution-0
    // latency of 2560 samples; the check starts there because earlier output comes from before the
    // input.
    const Stereo out = offline.render(input, {{12000, linear(0)}}, fixedBlocks(300));
    for (std::size_t i = 2560; i < input.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], input.left[i - 2560], 1e-6) << i;
        ASSERT_NEAR(out.right[i], input.right[i - 2560], 1e-6) << i;
    }
}

TEST(EqEngineLinearPhase, SwitchingFromZeroLatencyWhilePlaying)
{
    ParameterSnapshot zero;
    OfflineEngine offline(zero, 1);
    Stereo dc(12000);
    std::fill(dc.left.begin(), dc.left.end(), 1.0f);
    const std::size_t at = 2048;
    // Mono DC at 1.0: Zero Latency for 2048 samples, then linear phase, in 64-sample blocks.
    const Stereo out = offline.render(dc, {{at, zero}, {12000 - at, linear(0)}}, fixedBlocks(64), 1);
    EXPECT_EQ(offline.engine.getLatencySamples(), 2560);
    for (int k = 1; k < 240; ++k)
        ASSERT_NEAR(out.left[at - 1 + static_cast<std::size_t>(k)], 1.0 - k / 240.0, 1e-6) << k;
    // 256 is the first multiple of the 32-sample interval past the 240-sample fade; silence then
    // lasts for the new latency plus one interval: 2048 + 256 + 2560 + 32 = 4896.
    const std::size_t fadeIn = at + 256 + 2560 + 32; // switched at the first grid point after the fade-out
    for (std::size_t i = at + 239; i < fadeIn; ++i)
        ASSERT_EQ(out.left[i], 0.0f) << i;
    for (int k = 1; k <= 240; ++k)
        ASSERT_NEAR(out.left[fadeIn - 1 + static_cast<std::size_t>(k)], k / 240.0, 1e-6) << k;
    // 2000 samples into the faded-in path, the delayed DC is back at full level.
    EXPECT_NEAR(out.left[fadeIn + 2000], 1.0, 1e-6);
}

ParameterSnapshot dynamicLinear()
{
    // One dynamic 1000 Hz bell (0 dB static, -12 dB range, fixed threshold -30 dB since dauto is
    // off), a +4 dB bell at 200 Hz and band 2 marked used as a 40 Hz Low Cut.
    ParameterSnapshot s = linear(0);
    s.bands[0] = bell(1000.0, 0.0);
    s.bands[0].range = -12.0;
    s.bands[0].dauto = false;
    s.bands[0].thresh = -30.0;
    s.bands[1] = bell(200.0, 4.0);
    s.bands[2].used = true;
    s.bands[2].shape = shapeLowCut;
    s.bands[2].freq = 40.0;
    return s;
}

TEST(EqEngineLinearPhase, OutputDoesNotDependOnHostBlockSizes)
{
    const ParameterSnapshot a = dynamicLinear();
    ParameterSnapshot b = a;
    b.bands[1].gain = -3.0;
    // Band 1's gain changes at sample 7001, which most block sizes do not fall on.
    const std::vector<Segment> automation = {{7001, a}, {9000, b}};
    Stereo input = noise(16001, 9);
    auto renderWith = [&](const std::function<int()>& blocks)
    {
        OfflineEngine offline(a);
        return offline.render(input, automation, blocks);
    };
    // The reference is a single 16001-sample block; the sizes 1, 31, 513 and a seeded random run
    // of 1 to 700 must reproduce it exactly.
    const Stereo reference = renderWith(fixedBlocks(16001));
    for (int size : {1, 31, 513})
    {
        const Stereo out = renderWith(fixedBlocks(size));
        EXPECT_TRUE(out.left == reference.left && out.right == reference.right) << size;
    }
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> sizes(1, 700);
    const Stereo out = renderWith([&] { return sizes(rng); });
    EXPECT_TRUE(out.left == reference.left && out.right == reference.right);
}

TEST(EqEngineLinearPhase, DynamicGainsFollowTheConvolverNotTheFocusStage)
{
    // The same dynamic band with and without focus in use elsewhere: focus only adds its own delay, so the
    // output with focus is the output without it, later by the focus size.
    const ParameterSnapshot plain = dynamicLinear();
    ParameterSnapshot focused = plain;
    focused.focusInAnyGroup = true;
    const int size = focusSize(focused.focusres, 48000.0);
    // Silence for 6000 samples, then a 0.5 tone at 1000 Hz on both channels, so the dynamic band's
    // detector sees a clear onset.
    const std::size_t n = 30000, burst = 6000;
    Stereo input(n);
    const auto tone = sine(n, 1000.0, 48000.0, 0.5);
    for (std::size_t i = burst; i < n; ++i)
        input.left[i] = input.right[i] = tone[i];

    OfflineEngine withoutFocus(plain), withFocus(focused);
    // Focus must add exactly its own size to the latency.
    ASSERT_EQ(withFocus.engine.getLatencySamples(), withoutFocus.engine.getLatencySamples() + size);
    const Stereo a = withoutFocus.render(input, {{n, plain}}, fixedBlocks(256));
    const Stereo b = withFocus.render(input, {{n, focused}}, fixedBlocks(256));
    const auto shift = static_cast<std::size_t>(size);
    double largest = 0.0;
    // Each sample of the focused render, taken size samples later, is compared with the plain
    // render; the tolerance is 1e-3.
    for (std::size_t i = 0; i + shift < n; ++i)
        largest = std::max(largest, static_cast<double>(std::abs(b.left[i + shift] - a.left[i])));
    EXPECT_LT(largest, 1e-3);
    // The band does act: the burst is turned down once the detector has seen it.
    const std::size_t latency = static_cast<std::size_t>(withoutFocus.engine.getLatencySamples());
    // 4800 samples (100 ms) measured 12000 samples (250 ms) after the burst reaches the output
    // must stay below 0.3, i.e. more than about 4.4 dB under the 0.5 input.
    EXPECT_LT(amplitudeAt(a.left, burst + latency + 12000, 4800, 1000.0, 48000.0), 0.5 * 0.6);
}

TEST(EqEngineLinearPhase, RePreparingAtAnotherRateKeepsTheGainRingsAligned)
{
    // A re-prepare at another rate after a long run behaves like a fresh engine.
    const ParameterSnapshot s = dynamicLinear();
    const std::size_t n = 20000;
    Stereo input(n);
    const auto tone = sine(n, 1000.0, 48000.0, 0.5);
    // The tone starts at sample 3000, after a stretch of silence.
    for (std::size_t i = 3000; i < n; ++i)
        input.left[i] = input.right[i] = tone[i];

    OfflineEngine fresh(s);
    const Stereo expected = fresh.render(input, {{n, s}}, fixedBlocks(256));

    OfflineEngine reused(s);
    // Mode 2 at resolution 0 matches dynamicLinear; 100000 samples of noise at 44.1 kHz build up
    // state before the engine goes back to 48 kHz with setInitialParameters called again.
    reused.engine.prepare(44100.0, 512, 2, 2, 0);
    reused.engine.setInitialParameters(s);
    reused.render(noise(100000, 4), {{100000, s}}, fixedBlocks(512));
    reused.engine.prepare(48000.0, 512, 2, 2, 0);
    reused.engine.setInitialParameters(s);
    const Stereo again = reused.render(input, {{n, s}}, fixedBlocks(256));
    // Only the left channel is compared, and it must equal the fresh engine's output bit for bit.
    EXPECT_TRUE(again.left == expected.left);
}

TEST(EqEngineLinearPhase, RealTimeSwitchesWithSlowDesignsNeverPlayUnequalisedAudio)
{
    // Twelve bands, eight of them dynamic, at 96 kHz: Medium kernels can take longer to design than the new
    // latency plus a control interval. The tone sits in a deep cut, so any unequalised sample stands far above the
    // rest.
    ParameterSnapshot zero;
    // Band 0 cuts the 1000 Hz tone by 30 dB at Q 2.
    zero.bands[0] = bell(1000.0, -30.0, 2.0);
    const double others[] = {60.0, 120.0, 250.0, 400.0, 3000.0, 5000.0, 7000.0, 9000.0, 12000.0, 15000.0, 18000.0};
    for (std::size_t k = 0; k < std::size(others); ++k)
    {
        auto& band = zero.bands[k + 1];
        // Eleven more bells at Q 4, alternating +3 and -3 dB; the first eight are dynamic with a
        // -6 dB range and a fixed -40 dB threshold.
        band = bell(others[k], k % 2 == 0 ? 3.0 : -3.0, 4.0);
        if (k < 8)
        {
            band.range = -6.0;
            band.dauto = false;
            band.thresh = -40.0;
        }
    }
    ParameterSnapshot low = zero, medium = zero;
    low.mode = medium.mode = modeLinearPhase;
    low.lpres = resolutionLow;
    medium.lpres = resolutionMedium;

    // Into Linear Phase from Zero Latency; then Medium taken back while its kernels are being designed, and
    // chosen again once a convolver for it is waiting, but no kernels of the new settings. Medium then stays until
    // its switch is over, however long a loaded machine takes to design it, and a little longer.
    constexpr double rate = 96000.0;
    // Seconds of audio per snapshot, played in order; each step is rounded down to whole
    // 256-sample blocks.
    const std::vector<std::pair<double, const ParameterSnapshot*>> plan = {
        {0.5, &zero}, {1.0, &medium}, {0.6, &low}, {0.05, &medium}, {0.6, &low}};
    constexpr double longestWait = 30.0; // seconds of audio after the last switch is asked for
    // 19200 samples is 0.2 s at 96 kHz.
    constexpr std::size_t afterSwitch = 19200;

    constexpr int block = 256;
    EqEngine engine;
    engine.prepare(rate, block, 2, 0, 0);
    engine.setInitialParameters(zero);
    // Real-time behaviour: process never waits for a design to finish.
    engine.setWaitForDesign(false);

    // 30 s of headroom plus each planned step in whole blocks, e.g. 0.05 s gives 4800 / 256 = 18
    // blocks, 4608 samples.
    std::size_t capacity = static_cast<std::size_t>(longestWait * rate);
    for (const auto& step : plan)
        capacity += static_cast<std::size_t>(step.first * rate) / block * block;
    const auto tone = sine(capacity, 1000.0, rate, 0.5);
    Stereo out(capacity);
    // 256 * 1000000 / 96000 = 2666 microseconds per block, rounded down by integer division.
    const auto blockTime = std::chrono::microseconds(block * 1000000LL / static_cast<long long>(rate));
    auto due = std::chrono::steady_clock::now();
    std::size_t position = 0;
    // Copies the next block of tone into the output and processes it in place, then sleeps until
    // the block's due time; due accumulates, so late wake-ups do not push the later blocks back.
    const auto play = [&](const ParameterSnapshot& snapshot)
    {
        const auto from = tone.begin() + static_cast<std::ptrdiff_t>(position);
        std::copy_n(from, block, out.left.begin() + static_cast<std::ptrdiff_t>(position));
        std::copy_n(from, block, out.right.begin() + static_cast<std::ptrdiff_t>(position));
        float* ptr[2] = {out.left.data() + position, out.right.data() + position};
        engine.process(ptr, 2, block, nullptr, 0, snapshot);
        position += block;
        due += blockTime;
        std::this_thread::sleep_until(due);
    };
    for (const auto& [seconds, snapshot] : plan)
        for (const auto end = position + static_cast<std::size_t>(seconds * rate) / block * block; position < end;)
            play(*snapshot);
    // A switch is over when the engine is in linear phase at the snapshot's resolution latency and
    // no mode fade is running.
    const auto switchedTo = [&](const ParameterSnapshot& snapshot)
    {
        return engine.getMode() == modeLinearPhase &&
               engine.getLatencySamples() == linearPhaseSizes(snapshot.lpres, rate).latency &&
               engine.getFadeState() == EqEngine::ModeFade::none;
    };
    // Medium plays until its switch is over, stopping early only if no room for the extra 0.2 s
    // would be left.
    while (!switchedTo(medium) && position + block <= capacity - afterSwitch)
        play(medium);
    for (const auto end = position + afterSwitch; position < end;)
        play(medium);
    const std::size_t total = position;

    ASSERT_EQ(engine.getMode(), 2);
    // The final latency must be that of resolution 1.
    EXPECT_EQ(engine.getLatencySamples(), linearPhaseSizes(1, rate).latency);
    // Equalised, the tone leaves at about 0.016; unequalised at 0.5.
    float loudest = 0.0f;
    std::size_t at = 0;
    // The first 24000 samples (0.25 s) are skipped; any sample above 0.05 anywhere after, on
    // either channel, counts as unequalised.
    for (std::size_t i = 24000; i < total; ++i)
        for (float sample : {out.left[i], out.right[i]})
            if (std::abs(sample) > loudest)
            {
                loudest = std::abs(sample);
                at = i;
            }
    EXPECT_LT(loudest, 0.05f) << "at " << static_cast<double>(at) / rate << " s";
    // The last 9600 samples (0.1 s) of the left channel must hold the equalised tone: neither
    // silent nor near 0.5.
    const double tail = amplitudeAt(out.left, total - 9600, 9600, 1000.0, rate);
    EXPECT_GT(tail, 0.005) << "the equalised sound came back";
    EXPECT_LT(tail, 0.03);
}

} // namespace
