// Dynamics, Analog Phase oversampling and character measured through the whole engine.
#include "core/ParameterChoices.h"
#include "engine/EqEngine.h"

#include "engine/EngineTestHelpers.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <ostream>
#include <thread>
#include <vector>

namespace
{

using namespace zolt;
using namespace zolt::enginetest;

BandParams dynamicBell(double thresh, bool sideChain = false)
{
    BandParams b = bell(1000.0, 0.0);
    b.dyn = true;
    b.range = -6.0;
    b.dauto = false;
    b.thresh = thresh;
    b.sc = sideChain;
    return b;
}

struct AnalogRate
{
    double sampleRate;
    int latency;
};

void PrintTo(const AnalogRate& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz";
}

class EngineAnalogPhase : public testing::TestWithParam<AnalogRate>
{
};

TEST_P(EngineAnalogPhase, FullyBypassedIsTheInputDelayedByTheOversamplerLatency)
{
    const auto [fs, latency] = GetParam();
    ParameterSnapshot s;
    s.mode = modeAnalogPhase;
    s.bypass = true;
    s.character = characterTube;
    s.bands[0] = bell(3000.0, 9.0);
    s.bands[1] = dynamicBell(-40.0);
    EqEngine engine;
    engine.prepare(fs, 300, 2, 1, 0);
    engine.setInitialParameters(s);
    ASSERT_EQ(engine.getLatencySamples(), latency);

    const Stereo input = noise(4000, 11);
    const Stereo out = render(engine, input, {{4000, s}}, fixedBlocks(300));
    const auto d = static_cast<std::size_t>(latency);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        ASSERT_EQ(out.left[i], i < d ? 0.0f : input.left[i - d]) << i;
        ASSERT_EQ(out.right[i], i < d ? 0.0f : input.right[i - d]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EngineAnalogPhase,
                         testing::Values(AnalogRate{44100, 89}, AnalogRate{48000, 51}, AnalogRate{88200, 23},
                                         AnalogRate{96000, 15}, AnalogRate{174636, 0}, AnalogRate{192000, 0}));

// Renders a steady input with an optional side chain and returns the last block's output.
struct SideChainRun
{
    float gainDb, levelDb, thresholdDb;
    bool any, anySideChain;
    std::vector<float> out;
};

SideChainRun runWithSideChain(const ParameterSnapshot& s, float mainAmplitude, float sideAmplitude, bool givePointer)
{
    constexpr int block = 256;
    constexpr std::size_t length = 188 * block; // about one second
    EqEngine engine;
    engine.prepare(48000.0, block, 2, 0, 0);
    engine.setInitialParameters(s);
    const auto main = sine(length, 1000.0, 48000.0, mainAmplitude);
    const auto side = sine(length, 1000.0, 48000.0, sideAmplitude);
    Stereo audio(length);
    audio.left = main;
    audio.right = main;
    std::vector<float> sideBlock(block);
    for (std::size_t pos = 0; pos < length; pos += block)
    {
        float* ptr[2] = {audio.left.data() + pos, audio.right.data() + pos};
        std::copy_n(side.begin() + static_cast<std::ptrdiff_t>(pos), block, sideBlock.begin());
        float* sc[1] = {sideBlock.data()};
        engine.process(ptr, 2, block, givePointer ? sc : nullptr, givePointer ? 1 : 0, s);
    }
    return {engine.meters.gainDb[0].load(),      engine.meters.levelDb[0].load(),
            engine.meters.thresholdDb[0].load(), engine.hasAnyDynamics(),
            engine.hasSideChainDynamics(),       std::vector<float>(audio.left.end() - 4800, audio.left.end())};
}

TEST(EngineDynamics, ExternalSideChainDrivesTheBandWhenAsked)
{
    ParameterSnapshot s;
    s.bands[0] = dynamicBell(-30.0, true);

    // A quiet main signal (-40 dBFS), a loud side chain (-6 dBFS): the side chain pushes the band to its range.
    const auto keyed = runWithSideChain(s, 0.01f, 0.5f, true);
    EXPECT_NEAR(keyed.gainDb, -6.0, 1e-3);
    EXPECT_NEAR(keyed.levelDb, -9.0, 0.5);
    EXPECT_EQ(keyed.thresholdDb, -30.0f);
    EXPECT_TRUE(keyed.any);
    EXPECT_TRUE(keyed.anySideChain);

    // Without a side chain the detector hears silence.
    const auto missing = runWithSideChain(s, 0.01f, 0.5f, false);
    EXPECT_EQ(missing.gainDb, 0.0f);
    EXPECT_EQ(missing.levelDb, -240.0f);

    // With "sc" off the band hears the quiet main signal, below its threshold.
    s.bands[0].sc = false;
    const auto own = runWithSideChain(s, 0.01f, 0.5f, true);
    EXPECT_EQ(own.gainDb, 0.0f);
    EXPECT_NEAR(own.levelDb, -43.0, 0.5);
    EXPECT_FALSE(own.anySideChain);
}

TEST(EngineDynamics, ToneBurstReachesTheRangeWithinTheAttackAndReturnsWithinTheRelease)
{
    // Bell 1 kHz, range -6 dB, threshold -20 dB, both knobs at 0.5: attack 4.37 ms and release 108.8 ms.
    ParameterSnapshot s;
    s.bands[0] = dynamicBell(-20.0);
    constexpr int block = 32; // one control interval at 48 kHz: the meter is read after every update
    EqEngine engine;
    engine.prepare(48000.0, block, 1, 0, 0);
    engine.setInitialParameters(s);

    const std::size_t burst = 9600, tail = 24000; // 200 ms of a -6 dBFS tone, then 500 ms of silence
    auto audio = sine(burst + tail, 1000.0, 48000.0, 0.5);
    std::fill(audio.begin() + static_cast<std::ptrdiff_t>(burst), audio.end(), 0.0f);
    double attackTime = -1.0, releaseTime = -1.0;
    for (std::size_t pos = 0; pos < audio.size(); pos += block)
    {
        float* ptr[1] = {audio.data() + pos};
        engine.process(ptr, 1, block, nullptr, 0, s);
        const double gain = engine.meters.gainDb[0].load();
        const double t = static_cast<double>(pos + block) / 48000.0;
        if (attackTime < 0.0 && gain <= -5.4)
            attackTime = t;
        if (pos >= burst && releaseTime < 0.0 && gain >= -0.6)
            releaseTime = t - static_cast<double>(burst) / 48000.0;
        if (pos + block == burst)
            EXPECT_NEAR(gain, -6.0, 1e-6);
    }
    EXPECT_EQ(engine.meters.gainDb[0].load(), 0.0f); // released to exactly 0
    const double interval = 32.0 / 48000.0;
    EXPECT_GE(attackTime, 0.00437 - interval);
    EXPECT_LE(attackTime, 0.00437 + 4 * interval);
    // The detector's 2 ms follower first has to let the level fall.
    EXPECT_GE(releaseTime, 0.1088);
    EXPECT_LE(releaseTime, 0.1088 + 0.012);
}

TEST(EngineDynamics, SteadyToneSettlesAtTheGainComputersValue)
{
    // Bell 1 kHz, gain 0, Q 1, range -6 dB, threshold -20 dB, a steady 1 kHz tone in Zero Latency.
    // -8 dBFS reads about -11 dB (9 dB over: capped at -6); -17 dBFS reads about -20 dB (at the threshold:
    // 0.5 dB, plus about 0.06 dB from the follower's ripple).
    for (auto [inputDb, outputDb] : {std::pair{-8.0, -14.0}, std::pair{-17.0, -17.55}})
    {
        ParameterSnapshot s;
        s.bands[0] = dynamicBell(-20.0);
        EqEngine engine;
        engine.prepare(48000.0, 480, 1, 0, 0);
        engine.setInitialParameters(s);
        Stereo audio(48000);
        audio.left = sine(48000, 1000.0, 48000.0, std::pow(10.0, inputDb / 20.0));
        const auto out = render(engine, audio, {{48000, s}}, fixedBlocks(480), 1);
        EXPECT_NEAR(toDb(amplitudeAt(out.left, 38400, 9600, 1000.0, 48000.0)), outputDb, 0.2) << inputDb;
    }
}

// A band moved by its dynamics in real time plays its table's designs once the cells around its gain are made, and
// then designs nothing at most updates: so too a steep one, whose 8 sections are more than half an update's budget.
TEST(EngineDynamics, BandsMovedByTheirDynamicsComeToDesignNothingInRealTime)
{
    for (const int shape : {shapeBell, shapeLowShelf, shapeHighShelf})
        for (const double slope : {12.0, 96.0})
        {
            ParameterSnapshot s;
            BandParams b = bell(1500.0, 3.0, 2.0);
            b.shape = shape;
            b.slope = slope;
            b.dyn = true;
            b.dauto = false;
            b.thresh = -40.0;
            b.range = -12.0;
            s.bands[0] = b;
            EqEngine engine;
            engine.prepare(48000.0, 512, 2, 0, 1);
            engine.setInitialParameters(s);
            const int block = engine.getControlInterval();
            const int updates = 48000 / block;
            Stereo audio = noise(static_cast<std::size_t>(updates * block), 5);
            int designing = 0;
            for (int i = 0; i < updates; ++i)
            {
                float* channels[2] = {audio.left.data() + i * block, audio.right.data() + i * block};
                engine.process(channels, 2, block, nullptr, 0, s);
                if (i >= updates / 2 && engine.getBand(0).getSectionsDesigned() > 0)
                    ++designing;
            }
            EXPECT_LE(designing, updates / 20) << "shape " << shape << " slope " << slope;
        }
}

TEST(EngineDynamics, DraggedDetectorsAreDesignedOffTheAudioThreadAndCatchUpWhenTheDragStops)
{
    // 24 dynamic bands of every detector kind, up to near Nyquist, their frequencies and trigger ranges dragged at
    // every update.
    auto bandsAt = [](int update)
    {
        ParameterSnapshot s;
        for (int b = 0; b < numBands; ++b)
        {
            BandParams& band = s.bands[static_cast<std::size_t>(b)];
            band = dynamicBell(-30.0);
            band.shape =
                std::array{shapeBell, shapeLowShelf, shapeHighShelf, shapeTiltShelf}[static_cast<std::size_t>(b % 4)];
            band.q = 0.7 + b;
            band.freq = 200.0 * std::pow(1.2, b) * (1.0 + 0.1 * std::sin(0.05 * update + b));
            band.trig = b % 5 == 0 ? triggerCustomRange : triggerBand;
            band.triglo = 0.5 * band.freq;
            band.trighi = 2.0 * band.freq;
        }
        return s;
    };
    auto staleDetectors = [](const EqEngine& engine, const ParameterSnapshot& s)
    {
        int stale = 0;
        for (int b = 0; b < numBands; ++b)
            stale += engine.getDynamics(b).detectsFor(s.bands[static_cast<std::size_t>(b)]) ? 0 : 1;
        return stale;
    };
    for (const bool offline : {false, true})
    {
        SCOPED_TRACE(offline ? "offline" : "real time");
        EqEngine engine;
        engine.prepare(48000.0, 512, 2, 0, 1);
        engine.setWaitForDesign(offline);
        engine.setInitialParameters(bandsAt(0));
        // A worker that never answers during the drag: in real time the detectors keep what they have.
        engine.getBandDesignWorker().setDesignDelayForTests(std::chrono::microseconds(-1));
        const int block = engine.getControlInterval();
        const int dragged = 200;
        Stereo audio = noise(static_cast<std::size_t>(block), 9);
        float* channels[2] = {audio.left.data(), audio.right.data()};
        for (int i = 1; i <= dragged; ++i)
        {
            const ParameterSnapshot s = bandsAt(i);
            engine.process(channels, 2, block, nullptr, 0, s);
            if (offline)
                ASSERT_EQ(staleDetectors(engine, s), 0) << "update " << i;
            else
                for (int b = 0; b < numBands; ++b)
                    ASSERT_EQ(engine.getDynamics(b).getSectionsDesigned(), 0) << "band " << b << ", update " << i;
        }
        if (!offline)
            EXPECT_EQ(staleDetectors(engine, bandsAt(dragged)), numBands);
        engine.getBandDesignWorker().setDesignDelayForTests(std::chrono::microseconds(0));
        const ParameterSnapshot rest = bandsAt(dragged);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (staleDetectors(engine, rest) > 0 && std::chrono::steady_clock::now() < giveUp)
        {
            engine.process(channels, 2, block, nullptr, 0, rest);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(staleDetectors(engine, rest), 0);
    }
}

TEST(EngineDynamics, MetersStartAtTheirFloorsAndOnlyDynamicBandsMove)
{
    EqEngine engine;
    engine.prepare(48000.0, 512, 2, 0, 0);
    for (int b = 0; b < numBands; ++b)
    {
        EXPECT_EQ(engine.meters.gainDb[static_cast<std::size_t>(b)].load(), 0.0f);
        EXPECT_EQ(engine.meters.levelDb[static_cast<std::size_t>(b)].load(), -200.0f);
        EXPECT_EQ(engine.meters.thresholdDb[static_cast<std::size_t>(b)].load(), 0.0f);
    }

    ParameterSnapshot s;
    s.bands[3] = dynamicBell(-20.0);
    s.bands[4] = bell(500.0, 3.0);
    engine.setInitialParameters(s);
    Stereo silence(2048);
    render(engine, silence, {{2048, s}}, fixedBlocks(512));
    EXPECT_EQ(engine.meters.levelDb[3].load(), -240.0f);
    EXPECT_EQ(engine.meters.thresholdDb[3].load(), -20.0f);
    EXPECT_EQ(engine.meters.levelDb[4].load(), -200.0f);
    EXPECT_TRUE(engine.hasAnyDynamics());
}

TEST(EngineDynamics, DynamicBandsAnalogPhaseAndCharacterNeverAllocate)
{
    ParameterSnapshot s;
    s.mode = modeAnalogPhase;
    for (int b = 0; b < numBands; ++b)
    {
        s.bands[static_cast<std::size_t>(b)] = dynamicBell(-40.0, b % 5 == 0);
        s.bands[static_cast<std::size_t>(b)].freq = 40.0 * std::pow(2.0, b * 0.4);
        s.bands[static_cast<std::size_t>(b)].gain = b % 2 == 0 ? 4.0 : -4.0;
    }
    EqEngine engine;
    engine.prepare(44100.0, 512, 2, 1, 0);
    engine.setInitialParameters(s);
    Stereo audio = noise(512, 3);
    std::vector<float> side(512, 0.3f);
    float* sc[1] = {side.data()};

    zolt::test::ScopedAllocationCount count;
    for (int k = 0; k < 120; ++k)
    {
        // Every block changes something: character type, a band's frequency and trigger, dynamics on and off.
        s.character = (k / 10) % 3;
        s.bands[2].freq = 300.0 + 50.0 * (k % 9);
        s.bands[3].trig = (k / 7) % 2;
        s.bands[4].dyn = (k / 13) % 2 == 0;
        const int n = 1 + (k * 97) % 512;
        float* ptr[2] = {audio.left.data(), audio.right.data()};
        engine.process(ptr, 2, n, sc, 1, s);
    }
    EXPECT_EQ(count.allocations(), 0u);
    EXPECT_TRUE(engine.hasSideChainDynamics());
}

} // namespace
