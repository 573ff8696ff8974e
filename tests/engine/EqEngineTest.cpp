/*
 * Tests EqEngine's lifecycle, pass-through and bypass, the per-update design budget, independence
 * from host block sizes, latency per mode and with focus, the fades around mode switches,
 * side-chain input and the ban on allocation in process. Most tests prepare an engine, set its
 * initial parameters and push audio through enginetest::render with fixed or random block sizes,
 * then compare outputs bit for bit with sameBits or against closed-form envelopes traced on DC
 * input. The fade and grid numbers are for 48 kHz, where the control interval is 32 samples and a
 * 5 ms fade is 240 samples.
 */
#include "EngineTestHelpers.h"

#include "core/ParameterChoices.h"
#include "engine/EqEngine.h"
#include "engine/focus/FocusProcessor.h"
#include "engine/linearphase/LinearPhaseSizes.h"
#include "engine/oversampling/Oversampler.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{

using namespace zolt;
using namespace zolt::enginetest;

bool sameBits(const Stereo& a, const Stereo& b)
{
    // vector == compares size and then each float with ==, so +0 and -0 count as equal and a NaN
    // never matches.
    return a.left == b.left && a.right == b.right;
}

// ---------------------------------------------------------------------------------------------------------------
// Preparation

TEST(EqEngineLifecycle, UnpreparedEngineIsInertAndLeavesBuffersUntouched)
{
    // Never prepared: no channels, no block size; process must leave the buffer alone and count no
    // samples.
    EqEngine engine;
    EXPECT_EQ(engine.getNumChannels(), 0);
    EXPECT_EQ(engine.getMaxBlockSize(), 0);
    Stereo audio = noise(64, 1);
    const Stereo before = audio;
    float* channels[] = {audio.left.data(), audio.right.data()};
    ParameterSnapshot snapshot;
    snapshot.bands[0] = bell(1000.0, 12.0);
    snapshot.out = -6.0;
    engine.process(channels, 2, 64, nullptr, 0, snapshot);
    EXPECT_TRUE(sameBits(audio, before));
    EXPECT_EQ(engine.getSampleCount(), 0);
}

// The constants one rate should give: the reported rate, control interval, 5 ms and 20 ms fades in
// samples, and ring length.
struct RateCase
{
    double rate;
    double expectedRate;
    int interval;
    int fade;
    int fade20ms;
    int ringLength;
};

TEST(EqEngineLifecycle, RateDependentConstants)
{
    // The interval is about rate / 1500 within 8 to 256 (44100 gives 29, 8000 is raised to 8), the
    // fades 5 and 20 ms rounded (44100 * 0.005 = 220.5 gives 221), and the ring length the
    // resolution-4 linear latency over the interval plus 4: 66048 / 32 + 4 = 2068.
    const RateCase cases[] = {
        {48000.0, 48000.0, 32, 240, 960, 66048 / 32 + 4},
        {44100.0, 44100.0, 29, 221, 882, linearPhaseSizes(4, 44100.0).latency / 29 + 4},
        {96000.0, 96000.0, 64, 480, 1920, linearPhaseSizes(4, 96000.0).latency / 64 + 4},
        {8000.0, 8000.0, 8, 40, 160, linearPhaseSizes(4, 8000.0).latency / 8 + 4}, // interval clamped to 8
        {384000.0, 384000.0, 256, 1920, 7680, linearPhaseSizes(4, 384000.0).latency / 256 + 4},
        {768000.0, 768000.0, 256, 3840, 15360, linearPhaseSizes(4, 768000.0).latency / 256 + 4}, // stays 256
        {0.0, 48000.0, 32, 240, 960, 2068},                                                      // rate 0 is 48000
        {-5.0, 48000.0, 32, 240, 960, 2068},
    };
    for (const auto& c : cases)
    {
        EqEngine engine;
        engine.prepare(c.rate, 512, 2, 0, 1);
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(engine.getSampleRate(), c.expectedRate);
        EXPECT_EQ(engine.getControlInterval(), c.interval);
        EXPECT_EQ(engine.getFadeLength(), c.fade);
        EXPECT_EQ(engine.getFadeLength20ms(), c.fade20ms);
        EXPECT_EQ(engine.getRingLength(), c.ringLength);
    }
    EqEngine odd;
    // A block size of 0 becomes 1, 7 channels become 2, and resolution 9 still gives the 48 kHz
    // ring length of 2068.
    odd.prepare(48000.0, 0, 7, 0, 9);
    EXPECT_EQ(odd.getMaxBlockSize(), 1);
    EXPECT_EQ(odd.getNumChannels(), 2);
    EXPECT_EQ(odd.getRingLength(), 2068);
}

TEST(EqEngineLifecycle, ChunksFollowTheControlGridNotTheHostBlocks)
{
    ParameterSnapshot snapshot;
    snapshot.bands[0] = bell(1000.0, 3.0);
    {
        EqEngine engine;
        engine.prepare(48000.0, 512, 2, 0, 1);
        Stereo audio(130);
        float* ptr[2] = {audio.left.data(), audio.right.data()};
        // 30 samples: one update at sample 0, and 2 samples left before the next grid point at 32.
        engine.process(ptr, 2, 30, nullptr, 0, snapshot);
        EXPECT_EQ(engine.getControlCount(), 1);
        EXPECT_EQ(engine.getSamplesToControl(), 2);
        // 100 samples after 30: chunks of 2, 32, 32, 32 and 2, with an update before each but the first.
        float* next[2] = {ptr[0] + 30, ptr[1] + 30};
        engine.process(next, 2, 100, nullptr, 0, snapshot);
        // Four more updates, at 32, 64, 96 and 128; 130 ends 2 samples past the grid point at 128,
        // leaving 30 to the next.
        EXPECT_EQ(engine.getControlCount(), 5);
        EXPECT_EQ(engine.getSamplesToControl(), 30);
        EXPECT_EQ(engine.getSampleCount(), 130);
    }
    {
        EqEngine engine;
        // With 16-sample chunks, 64 samples cross the grid at 0 and 32 only, and end exactly on
        // the next grid point.
        engine.prepare(48000.0, 16, 2, 0, 1); // every interval is two chunks of 16
        Stereo audio(64);
        float* ptr[2] = {audio.left.data(), audio.right.data()};
        engine.process(ptr, 2, 64, nullptr, 0, snapshot);
        EXPECT_EQ(engine.getControlCount(), 2);
        EXPECT_EQ(engine.getSamplesToControl(), 0);
    }
}

TEST(EqEngineLifecycle, ResetRestartsBothCountersSoGainRingsStayAligned)
{
    ParameterSnapshot snapshot;
    EqEngine engine;
    engine.prepare(44100.0, 512, 2, 0, 1);
    Stereo audio = noise(1000, 3);
    // 1000 samples at 44.1 kHz in 97-sample blocks.
    render(engine, audio, {{1000, snapshot}}, fixedBlocks(97));
    EXPECT_EQ(engine.getSampleCount(), 1000);
    EXPECT_GT(engine.getControlCount(), 0);
    // A prepare at another rate must zero both counters.
    engine.prepare(48000.0, 512, 2, 0, 1); // another rate: another interval
    EXPECT_EQ(engine.getSampleCount(), 0);
    EXPECT_EQ(engine.getControlCount(), 0);
    render(engine, audio, {{50, snapshot}}, fixedBlocks(50));
    // At 48 kHz, 50 samples are 18 into the second interval; reset must zero the counters and the
    // distance to the next update.
    engine.reset(); // in the middle of an interval
    EXPECT_EQ(engine.getSampleCount(), 0);
    EXPECT_EQ(engine.getControlCount(), 0);
    EXPECT_EQ(engine.getSamplesToControl(), 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Pass-through and bypass

TEST(EqEnginePassThrough, DefaultNeutralAndBypassedInstancesAreBitExact)
{
    ParameterSnapshot defaults;
    // The third snapshot boosts, cuts and raises the output by 4 dB, but bypass is on from the
    // start, so nothing of it may be heard.
    ParameterSnapshot neutralBell; // a used Bell at 0 dB costs nothing and changes nothing
    neutralBell.bands[3] = bell(2000.0, 0.0);
    ParameterSnapshot bypassed;
    bypassed.bands[0] = bell(1000.0, 9.0);
    bypassed.bands[1].used = true;
    bypassed.bands[1].shape = shapeLowCut;
    bypassed.out = 4.0;
    bypassed.bypass = true;

    // Each of the three in mono and stereo, in 113-sample blocks: the output must equal the input
    // bit for bit, with no delay or rounding.
    for (const auto* snapshot : {&defaults, &neutralBell, &bypassed})
    {
        for (int channels : {1, 2})
        {
            EqEngine engine;
            engine.prepare(48000.0, 256, channels, 0, 1);
            engine.setInitialParameters(*snapshot);
            const Stereo input = noise(5000, 11);
            const Stereo out = render(engine, input, {{5000, *snapshot}}, fixedBlocks(113), channels);
            EXPECT_TRUE(sameBits(out, input)) << channels;
        }
    }
}

TEST(EqEnginePassThrough, NeutralBellRunsNoSlot)
{
    ParameterSnapshot snapshot;
    snapshot.bands[3] = bell(2000.0, 0.0);
    EqEngine engine;
    engine.prepare(48000.0, 256, 2, 0, 1);
    render(engine, noise(256, 2), {{256, snapshot}}, fixedBlocks(256));
    // A used 0 dB bell runs no filter slot at all.
    EXPECT_FALSE(engine.getBand(3).hasActiveSlot());
    EXPECT_TRUE(engine.getBand(3).isNeutralSkipped());
}

// Offline, designs that do not refine near Nyquist run on the rendering thread: when every band moves at once, only a
// bounded number of sections is designed in full per control update (designs interpolated from a band's table of
// designs cost none), every band still gets its turn, and all of them end exactly on their targets.
TEST(EqEngineDesignBudget, ManyMovingBandsShareTheBudgetAndAllArrive)
{
    auto steepBells = [](double hz)
    {
        ParameterSnapshot s;
        // Every band is a 6 dB bell slightly above the previous one, 5% of the base frequency
        // apart, and steep enough for eight sections.
        for (int b = 0; b < numBands; ++b)
        {
            s.bands[static_cast<std::size_t>(b)] = bell(hz * (1.0 + 0.05 * b), 6.0);
            s.bands[static_cast<std::size_t>(b)].slope = 96.0; // eight sections each
        }
        return s;
    };
    const ParameterSnapshot before = steepBells(200.0);
    const ParameterSnapshot after = steepBells(600.0);
    EqEngine engine;
    // 32-sample blocks at 48 kHz equal the control interval, so each runInterval is one control
    // update.
    engine.prepare(48000.0, 32, 2, 0, 1);
    engine.setInitialParameters(before);
    engine.setWaitForDesign(true);
    const int interval = engine.getControlInterval();
    Stereo block(static_cast<std::size_t>(interval));
    auto runInterval = [&](const ParameterSnapshot& s) {
        render(engine, block, {{block.size(), s}}, fixedBlocks(interval));
    };
    // 400 updates at the 200 Hz targets so every band has settled before the move.
    for (int i = 0; i < 400; ++i)
        runInterval(before);

    // Per band: the last design it reported, and the update at which that design changed.
    std::array<FilterSpec, numBands> designed{};
    std::array<int, numBands> lastDesignUpdate{};
    for (int b = 0; b < numBands; ++b)
        designed[static_cast<std::size_t>(b)] = engine.getBand(b).getDesigned();
    int longestWait = 0;
    // 1500 updates with every target three times higher, at 600 Hz plus the same steps.
    for (int update = 1; update <= 1500; ++update)
    {
        runInterval(after);
        int sections = 0;
        for (int b = 0; b < numBands; ++b)
        {
            const auto i = static_cast<std::size_t>(b);
            // A band that waits may have designed cells of its table; one that moved designed what it reports.
            const bool changed = !(engine.getBand(b).getDesigned() == designed[i]);
            // Sections count for a band that reported a new design or is still waiting with part
            // of its table designed.
            if (changed || engine.getBand(b).isDesignPending())
                sections += engine.getBand(b).getSectionsDesigned();
            if (!changed)
                continue;
            designed[i] = engine.getBand(b).getDesigned();
            // The gap between two design changes of one band; the first gap is counted from update
            // 0.
            longestWait = std::max(longestWait, update - lastDesignUpdate[i]);
            lastDesignUpdate[i] = update;
        }
        // A band starts designing while budget is left, so one band's sections may go past it.
        EXPECT_LT(sections, EqEngine::designSectionsPerUpdate + 8) << update;
    }
    // Bands of 8 sections: each update designs whole bands until the budget is spent, so every band's turn
    // comes round after 24 / ceil(budget / 8) updates.
    const int bandsPerUpdate = (EqEngine::designSectionsPerUpdate + 7) / 8;
    // For instance a budget of 20 sections gives ceil(20 / 8) = 3 bands an update, so numBands
    // bands each wait at most ceil(numBands / 3) updates.
    EXPECT_LE(longestWait, (numBands + bandsPerUpdate - 1) / bandsPerUpdate);
    for (int b = 0; b < numBands; ++b)
    {
        const FilterSpec& spec = engine.getBand(b).getDesigned();
        // Exact equality: the glide must end on the target frequency itself, not just near it.
        EXPECT_EQ(spec.frequency, 600.0 * (1.0 + 0.05 * b)) << b;
        EXPECT_FALSE(engine.getBand(b).isDesignPending()) << b;
    }
}

TEST(EqEnginePassThrough, BypassCrossFadesLinearlyOver10ms)
{
    // Constant input and a constant +6 dB output gain make the cross-fade directly visible.
    ParameterSnapshot on;
    // 20 log10 2 dB, a linear output gain of 2.
    on.out = 20.0 * std::log10(2.0);
    ParameterSnapshot off = on;
    off.bypass = true;
    EqEngine engine;
    engine.prepare(48000.0, 512, 1, 0, 1);
    Stereo audio(4096);
    std::fill(audio.left.begin(), audio.left.end(), 0.25f);
    // Bypass is switched on at sample 1024, a grid point: the ramp starts there.
    const Stereo out = render(engine, audio, {{1024, on}, {3072, off}}, fixedBlocks(64), 1);
    const double g = std::pow(10.0, on.out / 20.0);
    EXPECT_NEAR(out.left[1000], 0.25 * g, 1e-6);
    for (int k = 1; k <= 480; ++k)
    {
        const double mix = k / 480.0;
        // A 480-sample (10 ms) linear cross-fade from the processed path to the dry one; at k =
        // 240 the output is 0.25 * (0.5 + 0.5 * 2) = 0.375.
        EXPECT_NEAR(out.left[static_cast<std::size_t>(1023 + k)], 0.25 * (mix + (1.0 - mix) * g), 1e-6) << k;
    }
    // Once the ramp is over, bypass is the dry input exactly.
    EXPECT_EQ(out.left[1024 + 480], 0.25f);
    EXPECT_EQ(out.left[4000], 0.25f);
}

// ---------------------------------------------------------------------------------------------------------------
// Segmentation invariance

ParameterSnapshot busySnapshot(double freq, double gain)
{
    // A Q 2 bell at the given frequency and gain, a 60 Hz Low Cut, a -4 dB bell on the mid
    // channel, a dynamic 300 Hz bell with a fixed -30 dB threshold, a 2.5 dB Low Shelf on the left
    // channel only, and auto gain.
    ParameterSnapshot s;
    s.bands[0] = bell(freq, gain, 2.0);
    s.bands[1].used = true;
    s.bands[1].shape = shapeLowCut;
    s.bands[1].freq = 60.0;
    s.bands[2] = bell(3000.0, -4.0);
    s.bands[2].place = placeMid;
    s.bands[3] = bell(300.0, 3.0);
    s.bands[3].range = -6.0; // dynamic
    s.bands[3].dauto = false;
    s.bands[3].thresh = -30.0;
    s.bands[4].used = true;
    s.bands[4].shape = shapeLowShelf;
    s.bands[4].gain = 2.5;
    s.bands[4].place = placeLeft;
    s.autogain = true;
    return s;
}

TEST(EqEngineSegmentation, OutputDoesNotDependOnHostBlockSizes)
{
    // Automation that changes off the control grid: a frequency and gain glide, a band switched on, a pan move.
    ParameterSnapshot a = busySnapshot(200.0, 6.0);
    ParameterSnapshot b = busySnapshot(5000.0, -9.0);
    b.pan = 40.0;
    b.bands[5] = bell(800.0, 5.0);
    ParameterSnapshot c = b;
    c.bands[0].shape = shapeHighShelf; // structural change: cross-fade of two slots
    c.bands[1].slope = 24.0;
    c.out = -3.0;
    c.bypass = true;
    // Changes fall at samples 1000, 4001 and 7000, none of them a multiple of the 32-sample
    // interval.
    const std::vector<Segment> automation = {{1000, a}, {3001, b}, {2999, c}, {2000, b}};

    // Zero Latency and Analog Phase each get the same automation.
    for (int mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        std::vector<Segment> segments = automation;
        for (auto& s : segments)
            s.snapshot.mode = mode;
        const Stereo input = noise(9000, 5);

        auto renderWith = [&](const std::function<int()>& blocks)
        {
            EqEngine engine;
            engine.prepare(48000.0, 600, 2, mode, 1);
            engine.setInitialParameters(segments.front().snapshot);
            // In real time a moving band plays designs as the worker thread delivers them.
            engine.setWaitForDesign(true);
            return render(engine, input, segments, blocks);
        };
        // The reference is the whole 9000 samples as one block; sizes 1, 7, 31, 513 and a seeded
        // random run of 1 to 700 must reproduce it bit for bit.
        const Stereo reference = renderWith(fixedBlocks(9000));
        for (int size : {1, 7, 31, 513})
            EXPECT_TRUE(sameBits(renderWith(fixedBlocks(size)), reference)) << size;
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> sizes(1, 700);
        EXPECT_TRUE(sameBits(renderWith([&] { return sizes(rng); }), reference));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Latency and modes

TEST(EqEngineLatency, PerModeAndForTheMenus)
{
    EqEngine engine;
    engine.prepare(48000.0, 512, 2, 0, 1);
    // A separate Oversampler prepared at the same rate gives the latency and factor Analog Phase
    // should report.
    Oversampler reference;
    reference.prepare(48000.0, 32);
    EXPECT_EQ(engine.getLatencySamples(), 0);
    // Zero Latency reports 0 whatever the resolution.
    EXPECT_EQ(engine.latencyForMode(0, 3), 0);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(engine.latencyForMode(1, r), reference.getLatency());
    // Linear-phase latencies at 48 kHz for resolutions 0 to 4.
    const int linear48[] = {2560, 4608, 8704, 16896, 66048};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(engine.latencyForMode(2, r), linear48[r]);

    ParameterSnapshot analog;
    analog.mode = modeAnalogPhase;
    engine.setInitialParameters(analog);
    EXPECT_EQ(engine.getLatencySamples(), reference.getLatency());
    EXPECT_EQ(engine.getOversampling(), reference.getFactor());

    EqEngine high;
    // At 176.4 kHz the oversampling factor is 1, so Analog Phase has no latency and takes the Zero
    // Latency path.
    high.prepare(176400.0, 512, 2, 1, 1); // Analog Phase at factor 1: no latency, the Zero Latency path
    EXPECT_EQ(high.getOversampling(), 1);
    EXPECT_EQ(high.getLatencySamples(), 0);
    EXPECT_EQ(high.latencyForMode(1, 0), 0);
}

ParameterSnapshot focusSnapshot()
{
    // A 0 dB bell with a -6 dB range and focus on, so it uses the focus stage.
    ParameterSnapshot s;
    s.bands[0] = bell(1000.0, 0.0);
    s.bands[0].range = -6.0;
    s.bands[0].focus = true;
    return s;
}

TEST(EqEngineLatency, InitialParametersApplyTheFocusSizeAtOnce)
{
    const ParameterSnapshot s = focusSnapshot();
    ASSERT_TRUE(s.bands[0].usesFocus());
    for (int mode : {0, 1})
    {
        ParameterSnapshot m = s;
        m.mode = mode;
        EqEngine engine;
        engine.prepare(48000.0, 512, 2, mode, 1);
        // The path latency at resolution 0; setInitialParameters must add the focus size to it at
        // once, with no fade.
        const int path = engine.latencyForMode(mode, 0);
        engine.setInitialParameters(m);
        EXPECT_EQ(engine.getLatencySamples(), path + focusSize(m.focusres, 48000.0)) << mode;
        EXPECT_EQ(engine.getFocusSize(), focusSize(m.focusres, 48000.0));
    }
    ParameterSnapshot other; // a band of another speaker group uses focus
    other.focusInAnyGroup = true;
    EqEngine engine;
    engine.prepare(48000.0, 512, 2, 0, 1);
    engine.setInitialParameters(other);
    // Zero Latency plus only the focus size.
    EXPECT_EQ(engine.getLatencySamples(), focusSize(other.focusres, 48000.0));
}

TEST(EqEngineLatency, AnalogPhaseBypassIsTheInputDelayedByTheOversampler)
{
    ParameterSnapshot s;
    s.mode = modeAnalogPhase;
    s.bypass = true;
    s.bands[0] = bell(1000.0, 6.0);
    EqEngine engine;
    engine.prepare(48000.0, 512, 2, 1, 1);
    engine.setInitialParameters(s);
    // Bypass in Analog Phase keeps the oversampler's delay.
    const int latency = engine.getLatencySamples();
    ASSERT_GT(latency, 0);
    const Stereo input = noise(3000, 8);
    const Stereo out = render(engine, input, {{3000, s}}, fixedBlocks(77));
    // Bit-exact: zeros before the latency, then the input shifted by exactly that many samples.
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const float expectedLeft =
            i < static_cast<std::size_t>(latency) ? 0.0f : input.left[i - static_cast<std::size_t>(latency)];
        const float expectedRight =
            i < static_cast<std::size_t>(latency) ? 0.0f : input.right[i - static_cast<std::size_t>(latency)];
        ASSERT_EQ(out.left[i], expectedLeft) << i;
        ASSERT_EQ(out.right[i], expectedRight) << i;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Mode-switch fades

// Renders DC through a mode change at a grid point and returns the output (the fade envelope times the path).
struct SwitchRun
{
    // The left output, mono DC through the fades, and the latencies reported before and after the
    // render.
    std::vector<float> out;
    int latencyBefore = 0;
    int latencyAfter = 0;
};

// Mono DC at 1.0, prepared in from's mode and resolution, in 50-sample blocks: before samples of
// from, then either after samples of to, or backAt samples of to followed by after - backAt
// samples of back.
SwitchRun switchRun(const ParameterSnapshot& from, const ParameterSnapshot& to, std::size_t before, std::size_t after,
                    const ParameterSnapshot* back = nullptr, std::size_t backAt = 0)
{
    EqEngine engine;
    engine.prepare(48000.0, 512, 1, from.mode, from.lpres);
    engine.setInitialParameters(from);
    Stereo dc(before + after);
    std::fill(dc.left.begin(), dc.left.end(), 1.0f);
    SwitchRun run;
    run.latencyBefore = engine.getLatencySamples();
    std::vector<Segment> segments{{before, from}};
    if (back != nullptr)
        segments.insert(segments.end(), {{backAt, to}, {after - backAt, *back}});
    else
        segments.push_back({after, to});
    run.out = render(engine, dc, segments, fixedBlocks(50), 1).left;
    run.latencyAfter = engine.getLatencySamples();
    return run;
}

TEST(EqEngineModeSwitch, FadeOutSilenceForTheNewLatencyThenFadeIn)
{
    ParameterSnapshot zero;
    ParameterSnapshot analog;
    analog.mode = modeAnalogPhase;
    const std::size_t at = 2048; // a grid point
    const SwitchRun run = switchRun(zero, analog, at, 4000);
    const int latency = run.latencyAfter;
    EXPECT_EQ(run.latencyBefore, 0);
    ASSERT_GT(latency, 0);
    // The last sample before the request is still at full level.
    EXPECT_EQ(run.out[at - 1], 1.0f);
    for (int k = 1; k < 240; ++k) // 5 ms linear fade-out
        EXPECT_NEAR(run.out[at - 1 + static_cast<std::size_t>(k)], 1.0 - k / 240.0, 1e-6) << k;
    // Silent from the end of the fade-out through the switch (at the next grid point) and for the new
    // latency plus one interval; then a linear 5 ms fade-in of the delayed path.
    const std::size_t switchAt = at + 256; // first grid point after the fade-out
    // With latency L: exactly zero from sample 2287 up to 2304 + L + 32.
    for (std::size_t i = at + 239; i < switchAt + static_cast<std::size_t>(latency + 32); ++i)
        ASSERT_EQ(run.out[i], 0.0f) << i;
    const std::size_t fadeIn = switchAt + static_cast<std::size_t>(latency + 32);
    for (int k = 1; k <= 240; ++k)
        EXPECT_NEAR(run.out[fadeIn - 1 + static_cast<std::size_t>(k)], k / 240.0, 1e-6) << k;
    EXPECT_EQ(run.out[fadeIn + 1000], 1.0f);
}

TEST(EqEngineModeSwitch, FirstFocusBandChangesTheLatencyWithTheSameFades)
{
    ParameterSnapshot plain;
    const ParameterSnapshot focused = focusSnapshot();
    const std::size_t at = 1024;
    const SwitchRun run = switchRun(plain, focused, at, 9000);
    const int size = focusSize(focused.focusres, 48000.0);
    EXPECT_EQ(run.latencyBefore, 0);
    EXPECT_EQ(run.latencyAfter, size);
    // At at + 119, k = 120 of the fade-out: 1 - 120 / 240 = 0.5.
    EXPECT_NEAR(run.out[at + 119], 0.5, 1e-6); // half-way through the fade-out
    // The same grid rule with the focus size as the new latency: 1024 + 256 + size + 32.
    const std::size_t fadeIn = at + 256 + static_cast<std::size_t>(size + 32);
    EXPECT_EQ(run.out[fadeIn - 1], 0.0f);
    EXPECT_NEAR(run.out[fadeIn + 119], 0.5, 1e-3);
}

TEST(EqEngineModeSwitch, TakingTheChangeBackFadesInFromTheGainReached)
{
    ParameterSnapshot zero;
    ParameterSnapshot analog;
    analog.mode = modeAnalogPhase;
    const std::size_t at = 2048;
    // The change is taken back after 96 samples (three intervals) of the fade-out.
    const SwitchRun run = switchRun(zero, analog, at, 2000, &zero, 96);
    EXPECT_EQ(run.latencyAfter, 0); // never switched
    // 96 of 240 fade-out samples done: 1 - 0.4 = 0.6.
    const double reached = 1.0 - 96.0 / 240.0;
    EXPECT_NEAR(run.out[at + 95], reached, 1e-6);
    for (int k = 1; k <= 240; ++k)
        EXPECT_NEAR(run.out[at + 95 + static_cast<std::size_t>(k)], reached + (1.0 - reached) * k / 240.0, 1e-6);
    for (std::size_t i = 0; i < run.out.size(); ++i)
        ASSERT_GT(run.out[i], 0.5f) << i; // never silent
}

// ---------------------------------------------------------------------------------------------------------------
// Side chain

TEST(EqEngineSideChain, PointerWithoutChannelsIsNoSideChain)
{
    ParameterSnapshot s;
    s.bands[0] = bell(1000.0, 0.0);
    // A dynamic bell keyed from the side chain, with a fixed -40 dB threshold.
    s.bands[0].range = -10.0;
    s.bands[0].sc = true;
    s.bands[0].dauto = false;
    s.bands[0].thresh = -40.0;
    const Stereo input = noise(4096, 4);
    auto run = [&](bool givePointer, int sideChainChannels)
    {
        EqEngine engine;
        engine.prepare(48000.0, 256, 2, 0, 1);
        engine.setInitialParameters(s);
        Stereo audio = input;
        // A constant 0.7 side chain (about -3.1 dBFS), far above the threshold; both side-chain
        // channels point at the same buffer.
        std::vector<float> scData(256, 0.7f);
        float* sc[2] = {scData.data(), scData.data()};
        for (std::size_t pos = 0; pos < audio.size(); pos += 256)
        {
            float* ptr[2] = {audio.left.data() + pos, audio.right.data() + pos};
            engine.process(ptr, 2, 256, givePointer ? sc : nullptr, sideChainChannels, s);
        }
        return audio;
    };
    const Stereo withoutSideChain = run(false, 0);
    // A pointer with zero channels must render exactly like no pointer.
    EXPECT_TRUE(sameBits(run(true, 0), withoutSideChain));
    // Given with two channels, the same side chain must change the output.
    EXPECT_FALSE(sameBits(run(true, 2), withoutSideChain)) << "the same side chain, given with its channels, is heard";
}

// ---------------------------------------------------------------------------------------------------------------
// Real-time rules

TEST(EqEngineRealTime, ProcessNeverAllocates)
{
    // Every path and transition: bands gliding and switching structure, dynamics with a side chain, listening,
    // output and bypass ramps, auto gain, focus, and switches between all three modes.
    ParameterSnapshot a = busySnapshot(200.0, 6.0);
    a.bands[3].sc = true;
    ParameterSnapshot b = busySnapshot(6000.0, -9.0);
    b.bands[0].shape = shapeHighShelf;
    b.pan = -30.0;
    b.panmode = panMidSide;
    b.character = characterTube;
    ParameterSnapshot c = b;
    c.bypass = true;
    ParameterSnapshot f = focusSnapshot();
    f.bands[1] = a.bands[0];
    EqEngine engine;
    engine.prepare(48000.0, 512, 2, 0, 1);
    engine.setInitialParameters(a);
    Stereo audio = noise(512, 6);
    std::vector<float> sc(512, 0.1f);
    float* side[2] = {sc.data(), sc.data()};
    std::size_t allocations = 0;
    int block = 0;
    // Modes 0, 1, 2 and back to 0, each with the same five snapshots, so every switch between
    // modes happens inside process.
    for (int mode : {0, 1, 2, 0})
    {
        for (const ParameterSnapshot* snapshot : {&a, &b, &c, &f, &a})
        {
            ParameterSnapshot s = *snapshot;
            s.mode = mode;
            // Low resolution for linear phase in every snapshot.
            s.lpres = resolutionLow;
            for (int k = 0; k < 40; ++k, ++block)
            {
                // Listening to band 0 for 7 of every 21 blocks, and the listen mode toggling every
                // 21 blocks.
                engine.listenBand = (block / 7) % 3 == 0 ? 0 : -1;
                engine.listenMode = (block / 21) % 2;
                // Block sizes of 1 to 512 from (block * 37) % 512 + 1, so the sizes do not follow
                // the grid.
                const int n = 1 + (block * 37) % 512;
                float* ptr[2] = {audio.left.data(), audio.right.data()};
                // Counts only allocations made during this one process call.
                const zolt::test::ScopedAllocationCount counter;
                engine.process(ptr, 2, n, side, 2, s);
                allocations += counter.allocations();
            }
        }
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace
