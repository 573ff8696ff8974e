#include "engine/dynamics/BandDynamics.h"
#include "core/ParameterChoices.h"
#include "engine/WideVectors.h"

#include "engine/design/Digitise.h"
#include "engine/design/FilterSpec.h"
#include "engine/runtime/BandDesignWorker.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using zolt::BandDynamics;
using zolt::BandParams;

constexpr double fs = 48000.0;
constexpr int interval = 32;
constexpr double intervalSeconds = interval / fs;

// A dynamic band with a manual threshold. Tilt has gain but no detection filter, so DC inputs reach the
// follower unchanged and levels are exact: a DC input of amplitude a reads 20 log10(a) dB.
BandParams dynamicBand(int shape = zolt::shapeTilt, double freq = 1000.0)
{
    BandParams b;
    b.used = true;
    b.on = true;
    b.shape = shape;
    b.freq = freq;
    b.dyn = true;
    b.range = -6.0;
    b.dauto = false;
    b.thresh = -20.0;
    return b;
}

// One engine control interval: the gain for the interval, then detection over its samples.
struct Rig
{
    BandDynamics unit;
    std::vector<double> first = std::vector<double>(interval), second = std::vector<double>(interval);

    Rig() { unit.prepare(fs, interval); }

    double step(const BandParams& band, double left, std::optional<double> right = std::nullopt, bool instant = false,
                double depth = 100.0)
    {
        const double gain = unit.computeGain(band, depth, instant);
        std::fill(first.begin(), first.end(), left);
        std::fill(second.begin(), second.end(), right.value_or(0.0));
        unit.detect(first.data(), right ? second.data() : nullptr, interval);
        return gain;
    }

    // One interval of a sine (Hz) on the first channel, continuing the phase of the previous call.
    double toneStep(const BandParams& band, double amplitude, double frequency, bool instant = false)
    {
        const double gain = unit.computeGain(band, 100.0, instant);
        for (auto& x : first)
            x = amplitude * std::sin(2.0 * std::numbers::pi * frequency / fs * static_cast<double>(samples++));
        unit.detect(first.data(), nullptr, interval);
        return gain;
    }

    std::int64_t samples = 0;

    // Steady input long enough for the follower to settle completely.
    void settle(const BandParams& band, double left, std::optional<double> right = std::nullopt, bool instant = true)
    {
        for (int i = 0; i < 3000; ++i)
            step(band, left, right, instant);
    }

    // Seconds of control updates until the gain has covered 90 % of the way from its value to `towards`.
    double timeTo90(const BandParams& band, double level, double towards)
    {
        const double from = unit.getGainDb();
        for (int k = 1; k < 20000; ++k)
        {
            const double g = step(band, level);
            if (std::abs(g - from) >= 0.9 * std::abs(towards - from))
                return k * intervalSeconds;
        }
        return 1e9;
    }
};

double softKnee(double over)
{
    if (over <= -3.0)
        return 0.0;
    if (over < 3.0)
        return (over + 3.0) * (over + 3.0) / 18.0;
    return over / 3.0 * 2.0;
}

TEST(BandDynamics, MetersStartAtTheirFloors)
{
    Rig rig;
    EXPECT_EQ(rig.unit.getLevelDb(), -200.0);
    EXPECT_EQ(rig.unit.getThresholdDb(), 0.0);
    EXPECT_EQ(rig.unit.getGainDb(), 0.0);
    EXPECT_FALSE(rig.unit.isRunning());

    // A running unit hearing silence reads -240 dB; the manual threshold is the band's.
    auto band = dynamicBand();
    rig.step(band, 0.0);
    rig.step(band, 0.0);
    EXPECT_TRUE(rig.unit.isRunning());
    EXPECT_EQ(rig.unit.getLevelDb(), -240.0);
    EXPECT_EQ(rig.unit.getThresholdDb(), -20.0);

    rig.unit.reset();
    EXPECT_EQ(rig.unit.getLevelDb(), -200.0);
    EXPECT_EQ(rig.unit.getThresholdDb(), 0.0);
    EXPECT_FALSE(rig.unit.isRunning());
}

struct GainCase
{
    const char* name;
    double over, range, depth, expected;
};

void PrintTo(const GainCase& c, std::ostream* os)
{
    *os << c.name;
}

class GainComputer : public testing::TestWithParam<GainCase>
{
};

TEST_P(GainComputer, RatioKneeRangeAndDepth)
{
    const auto& c = GetParam();
    auto band = dynamicBand();
    band.range = c.range;
    band.thresh = -20.0 - c.over; // a DC input of 0.1 reads -20 dB
    Rig rig;
    for (int i = 0; i < 3000; ++i)
        rig.step(band, 0.1, std::nullopt, true, c.depth);
    const double gain = rig.unit.computeGain(band, c.depth, true);
    EXPECT_NEAR(rig.unit.getLevelDb(), -20.0, 1e-12);
    EXPECT_NEAR(gain, c.expected, 1e-9);
    const double r = c.range * c.depth / 100.0;
    EXPECT_NEAR(gain, std::copysign(std::min(std::abs(r), softKnee(c.over)), r), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Rows, GainComputer,
                         testing::Values(GainCase{"AtThresholdHalfDb", 0.0, -6.0, 100.0, -0.5},
                                         GainCase{"ThreeOverTwoDb", 3.0, -6.0, 100.0, -2.0},
                                         GainCase{"NineOverSixDb", 9.0, -12.0, 100.0, -6.0},
                                         GainCase{"ThreeUnderNothing", -3.0, -6.0, 100.0, 0.0},
                                         GainCase{"InsideKnee", 1.5, -6.0, 100.0, -(4.5 * 4.5) / 18.0},
                                         GainCase{"RangeCapsCut", 20.0, -6.0, 100.0, -6.0},
                                         GainCase{"HalfDepthHalvesRange", 20.0, -6.0, 50.0, -3.0},
                                         GainCase{"DoubleDepthDoublesRange", 20.0, -6.0, 200.0, -12.0},
                                         GainCase{"PositiveRangeBoosts", 9.0, 12.0, 100.0, 6.0},
                                         GainCase{"ZeroDepthNothing", 20.0, -6.0, 0.0, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BandDynamics, ThresholdIsManualOnlyWithAutoOffAndAtMostZero)
{
    auto manual = dynamicBand();
    manual.thresh = 0.0;
    auto topOfRange = dynamicBand();
    topOfRange.thresh = 3.0; // acts as automatic even with dauto off
    auto automatic = dynamicBand();
    automatic.dauto = true;

    Rig a, b, c;
    for (int i = 0; i < 100; ++i)
    {
        a.step(manual, 0.1);
        b.step(topOfRange, 0.1);
        c.step(automatic, 0.1);
    }
    EXPECT_EQ(a.unit.getThresholdDb(), 0.0);
    EXPECT_LT(b.unit.getThresholdDb(), -15.0);
    EXPECT_EQ(b.unit.getThresholdDb(), c.unit.getThresholdDb());
}

TEST(BandDynamics, AutomaticThresholdIsTheThreeSecondMeanOfAudibleLevels)
{
    Rig rig;
    auto band = dynamicBand();
    band.dauto = true;

    // Nothing above -70 dB yet: no threshold, no gain.
    for (int i = 0; i < 100; ++i)
        rig.step(band, 1e-4); // -80 dB
    EXPECT_EQ(rig.unit.getThresholdDb(), 1000.0);
    EXPECT_EQ(rig.unit.getGainDb(), 0.0);

    // The first audible level sets the mean; every later one moves it by 1 - e^(-interval / 3 s).
    const double alpha = 1.0 - std::exp(-intervalSeconds / 3.0);
    std::optional<double> mean;
    for (int i = 0; i < 6000; ++i)
    {
        rig.step(band, i < 3000 ? 0.1 : (i < 4500 ? std::pow(10.0, -1.5) : 0.0));
        if (rig.unit.getLevelDb() > -70.0)
            mean = mean ? *mean + alpha * (rig.unit.getLevelDb() - *mean) : rig.unit.getLevelDb();
        ASSERT_NEAR(rig.unit.getThresholdDb(), mean ? *mean + 4.0 : 1000.0, 1e-9) << i;
    }
    // Silence (-240 dB) left it where the -30 dB stretch took it: a 1 / e step of the 3 s mean in 1 s.
    EXPECT_EQ(rig.unit.getLevelDb(), -240.0);
    EXPECT_LT(rig.unit.getThresholdDb(), -20.0);
    EXPECT_GT(rig.unit.getThresholdDb(), -24.0);
}

struct TimeCase
{
    const char* name;
    double freq, attackKnob, releaseKnob;
    bool attack;
    double expectedSeconds;
};

void PrintTo(const TimeCase& c, std::ostream* os)
{
    *os << c.name;
}

class GainTimes : public testing::TestWithParam<TimeCase>
{
};

// From silence to a level far over the threshold (the target is the full range at once) and back to silence.
TEST_P(GainTimes, NinetyPercentOfAStepTakesTheDerivedTime)
{
    const auto& c = GetParam();
    auto band = dynamicBand(zolt::shapeTilt, c.freq);
    band.attack = c.attackKnob;
    band.release = c.releaseKnob;

    const double p = std::clamp(std::log(c.freq / 20.0) / std::log(1000.0), 0.0, 1.0);
    const double formula = c.attack ? 0.03 * std::pow(1.0 / 30.0, p) * std::pow(10.0, (c.attackKnob - 0.5) * 2.0)
                                    : 0.3 * std::pow(1.0 / 6.0, p) * std::pow(10.0, (c.releaseKnob - 0.5) * 2.0);
    EXPECT_NEAR(formula, c.expectedSeconds, 0.0005 * c.expectedSeconds + 5e-5);

    Rig rig;
    rig.settle(band, 0.0, std::nullopt, true);
    double measured;
    if (c.attack)
    {
        measured = rig.timeTo90(band, 1.0, -6.0);
    }
    else
    {
        rig.settle(band, 1.0, std::nullopt, true);
        ASSERT_EQ(rig.unit.getGainDb(), -6.0);
        measured = rig.timeTo90(band, 0.0, 0.0);
    }
    // The follower needs a few of its time constants (at most 25 ms) before the target moves.
    const double follower = std::clamp(2.0 / c.freq, 0.001, 0.025);
    EXPECT_GE(measured, formula);
    EXPECT_LE(measured, formula + 2 * intervalSeconds + (c.attack ? 0.0 : 4.0 * follower));
}

INSTANTIATE_TEST_SUITE_P(Rows, GainTimes,
                         testing::Values(TimeCase{"Attack1k", 1000, 0.5, 0.5, true, 0.00437},
                                         TimeCase{"Release1k", 1000, 0.5, 0.5, false, 0.1088},
                                         TimeCase{"AttackKnobFull1k", 1000, 1.0, 0.5, true, 0.0437},
                                         TimeCase{"ReleaseKnobZero1k", 1000, 0.5, 0.0, false, 0.01088},
                                         TimeCase{"Attack20Hz", 20, 0.5, 0.5, true, 0.030},
                                         TimeCase{"Attack20kHz", 20000, 0.5, 0.5, true, 0.001},
                                         TimeCase{"Release20kHz", 20000, 0.5, 0.5, false, 0.050}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BandDynamics, FollowerTimeConstantFollowsTheCentre)
{
    // One interval of DC from silence: the level gives the follower's time constant.
    for (auto [freq, tau] :
         {std::pair{20.0, 0.025}, std::pair{316.2, 0.006325}, std::pair{1000.0, 0.002}, std::pair{20000.0, 0.001}})
    {
        Rig rig;
        auto band = dynamicBand(zolt::shapeTilt, freq);
        rig.step(band, 1.0);
        rig.unit.computeGain(band, 100.0, false);
        const double power = std::pow(10.0, rig.unit.getLevelDb() / 10.0);
        EXPECT_NEAR(-interval / (fs * std::log(1.0 - power)), tau, 1e-5) << freq;
    }
}

TEST(BandDynamics, CustomRangeCentreSetsTheTimes)
{
    // Custom range 1000..100 (either order): centre sqrt(100 * 1000) = 316 Hz, p = 0.3996, attack 7.71 ms.
    auto band = dynamicBand(zolt::shapeBell, 5000.0);
    band.trig = zolt::triggerCustomRange;
    band.triglo = 1000.0;
    band.trighi = 100.0;
    band.range = -6.0;
    Rig rig;
    rig.settle(band, 0.0);
    double measured = 1e9;
    for (int k = 1; k < 2000; ++k)
        if (std::abs(rig.toneStep(band, 1.0, std::sqrt(100.0 * 1000.0))) >= 0.9 * 6.0)
        {
            measured = k * intervalSeconds;
            break;
        }
    const double attack = 0.03 * std::pow(1.0 / 30.0, std::log(std::sqrt(1e5) / 20.0) / std::log(1000.0));
    EXPECT_NEAR(attack, 0.00771, 0.00001);
    // Allowing a third of the 6.3 ms follower for the level to rise: a centre of 100 Hz would take 13.7 ms.
    EXPECT_GE(measured, attack);
    EXPECT_LE(measured, attack + 3 * intervalSeconds + 0.002);
}

TEST(BandDynamics, ReleaseKeepsTheCentreOfTheLastDesign)
{
    // A 20 kHz band releases in 50 ms even when its frequency moves to 20 Hz (300 ms) as it loses dynamics.
    auto band = dynamicBand(zolt::shapeTilt, 20000.0);
    Rig rig;
    rig.settle(band, 1.0);
    ASSERT_EQ(rig.unit.getGainDb(), -6.0);
    band.dyn = false;
    band.freq = 20.0;
    const double measured = rig.timeTo90(band, 1.0, 0.0);
    EXPECT_GE(measured, 0.050);
    EXPECT_LE(measured, 0.050 + 2 * intervalSeconds);
}

struct PlacementCase
{
    int placement;
    std::optional<double> right;
    double expectedAmplitude;
};

TEST(BandDynamics, PlacementChoosesWhatTheDetectorHears)
{
    const PlacementCase cases[] = {
        {0, 0.1, 0.5},          // Stereo: the louder channel
        {0, -0.7, 0.7},         //
        {0, std::nullopt, 0.5}, // mono
        {1, 0.1, 0.5},          // Left
        {2, 0.1, 0.1},          // Right
        {2, std::nullopt, 0.5}, // Right of a mono engine: the one channel
        {3, 0.1, 0.3},          // Mid
        {4, 0.1, 0.2},          // Side
        {7, 0.1, 0.0},          // no such placement: nothing
    };
    for (const auto& c : cases)
    {
        auto band = dynamicBand();
        band.place = c.placement;
        Rig rig;
        rig.settle(band, 0.5, c.right);
        const double expected = c.expectedAmplitude > 0.0 ? 20.0 * std::log10(c.expectedAmplitude) : -240.0;
        EXPECT_NEAR(rig.unit.getLevelDb(), expected, 1e-9) << c.placement;
    }
}

TEST(BandDynamics, PlacementOrSideChainChangeRestartsTheFollower)
{
    auto band = dynamicBand();
    Rig rig;
    rig.settle(band, 1.0, 1.0);
    EXPECT_NEAR(rig.unit.getLevelDb(), 0.0, 1e-12);

    band.place = zolt::placeSide; // Side of identical channels: silence, with no tail of the old power
    rig.step(band, 1.0, 1.0);
    rig.step(band, 1.0, 1.0);
    EXPECT_EQ(rig.unit.getLevelDb(), -240.0);

    band.place = zolt::placeStereo;
    rig.settle(band, 1.0, 1.0);
    band.sc = true;
    rig.step(band, 1.0, 1.0);
    EXPECT_TRUE(rig.unit.usesSideChain());
    rig.step(band, 1.0, 1.0);
    EXPECT_LT(rig.unit.getLevelDb(), -3.0); // one interval of rise from silence
}

TEST(BandDynamics, BandsWithoutDynamicsStayIdle)
{
    auto base = dynamicBand(zolt::shapeBell);
    std::vector<BandParams> bands;
    for (int shape : {zolt::shapeLowCut, zolt::shapeHighCut, zolt::shapeNotch, zolt::shapeBandPass, zolt::shapeAllPass})
    {
        bands.push_back(base);
        bands.back().shape = shape;
    }
    for (double range : {0.0, 1e-6, -1e-6})
    {
        bands.push_back(base);
        bands.back().range = range;
    }
    bands.push_back(base);
    bands.back().dyn = false;
    bands.push_back(base);
    bands.back().used = false;
    bands.push_back(base);
    bands.back().on = false;

    for (const auto& band : bands)
    {
        Rig rig;
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(rig.step(band, 1.0), 0.0);
        EXPECT_FALSE(rig.unit.isRunning());
        EXPECT_EQ(rig.unit.getLevelDb(), -200.0);
    }
}

TEST(BandDynamics, LosingDynamicsOrGainingFocusReleasesToExactlyZeroThenIdles)
{
    for (int way = 0; way < 2; ++way)
    {
        auto band = dynamicBand(zolt::shapeBell);
        Rig rig;
        for (int i = 0; i < 1000; ++i)
            rig.toneStep(band, 1.0, 1000.0, true);
        ASSERT_EQ(rig.unit.getGainDb(), -6.0);

        if (way == 0)
            band.dyn = false;
        else
            band.focus = true; // the focus path takes over; this unit lets go
        double previous = -6.0;
        int updates = 0;
        while (rig.unit.isRunning() && updates < 10000)
        {
            const double g = rig.toneStep(band, 1.0, 1000.0);
            EXPECT_GE(g, previous);
            previous = g;
            ++updates;
        }
        EXPECT_FALSE(rig.unit.isRunning());
        EXPECT_EQ(rig.unit.getGainDb(), 0.0);
        EXPECT_GT(updates * intervalSeconds, 0.1088); // it glided with the release time
        EXPECT_LT(updates * intervalSeconds, 1.0);
        EXPECT_EQ(rig.toneStep(band, 1.0, 1000.0), 0.0);
    }
}

TEST(BandDynamics, InstantUpdatesJump)
{
    auto band = dynamicBand();
    Rig rig;
    rig.settle(band, 1.0, std::nullopt, false);
    EXPECT_NEAR(rig.unit.getGainDb(), -6.0, 1e-9);
    band.dyn = false;
    EXPECT_EQ(rig.unit.computeGain(band, 100.0, true), 0.0);
    EXPECT_FALSE(rig.unit.isRunning());
}

// Steady level (dB) that the detector reads for a sine of amplitude 1 at frequency f (Hz).
double detectorLevel(const BandParams& band, double f)
{
    Rig rig;
    for (int k = 0; k < 1500; ++k)
        rig.toneStep(band, 1.0, f, true);
    rig.unit.computeGain(band, 100.0, true);
    return rig.unit.getLevelDb();
}

TEST(BandDynamics, DetectorHearsTheBandOrTheCustomRange)
{
    // A sine of amplitude 1 in the pass band reads a little above -3 dB (mean power 1/2, plus the follower's
    // ripple at its peak, larger for low notes).
    const auto passes = [](double level) { return level > -4.0 && level < 0.0; };
    const auto bell = dynamicBand(zolt::shapeBell, 1000.0);
    EXPECT_PRED1(passes, detectorLevel(bell, 1000.0));
    EXPECT_LT(detectorLevel(bell, 100.0), -15.0);
    EXPECT_LT(detectorLevel(bell, 10000.0), -15.0);

    const auto lowShelf = dynamicBand(zolt::shapeLowShelf, 1000.0);
    EXPECT_PRED1(passes, detectorLevel(lowShelf, 100.0));
    EXPECT_LT(detectorLevel(lowShelf, 10000.0), -30.0);

    const auto highShelf = dynamicBand(zolt::shapeHighShelf, 1000.0);
    EXPECT_PRED1(passes, detectorLevel(highShelf, 10000.0));
    EXPECT_LT(detectorLevel(highShelf, 100.0), -30.0);

    auto range = dynamicBand(zolt::shapeBell, 8000.0);
    range.trig = zolt::triggerCustomRange;
    range.triglo = 1000.0;
    range.trighi = 100.0;
    EXPECT_PRED1(passes, detectorLevel(range, 316.0));
    EXPECT_LT(detectorLevel(range, 20.0), -20.0);
    EXPECT_LT(detectorLevel(range, 8000.0), -30.0);
}

TEST(BandDynamics, DetectorMovedAtEveryUpdateFollowsTheWorkersNewestDesigns)
{
    // In real time the worker's design of a detector comes at the earliest one update after its post, and a band
    // whose setting changes at every update never finds one made for its own setting. The detector must still move
    // with the band, one update behind, for one part and for the two of a custom range.
    for (const bool range : {false, true})
    {
        SCOPED_TRACE(range ? "custom range" : "band");
        zolt::BandDesignWorker worker;
        worker.start();
        BandDynamics unit;
        unit.prepare(fs, interval, &worker, 3);
        auto band = dynamicBand(zolt::shapeBell, 1000.0);
        band.q = 4.0;
        band.trig = range ? zolt::triggerCustomRange : zolt::triggerBand;
        const auto moveTo = [&](double f)
        {
            band.freq = f;
            band.triglo = f / 2.0;
            band.trighi = f * 2.0;
        };
        moveTo(1000.0);
        unit.designAhead(band);

        std::vector<double> tone(interval);
        double phase = 0.0;
        const int updates = 200;
        for (int k = 1; k <= updates; ++k)
        {
            // Two octaves up: a detector left at the start hears the end more than 15 dB down.
            const double f = 1000.0 * std::pow(4.0, static_cast<double>(k) / updates);
            moveTo(f);
            const std::uint64_t before = worker.designsMade();
            unit.computeGain(band, 100.0, false, false);
            ASSERT_EQ(unit.getSectionsDesigned(), 0);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (worker.designsMade() < before + (range ? 2u : 1u) && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            for (auto& x : tone)
            {
                x = std::sin(phase);
                phase = std::fmod(phase + 2.0 * std::numbers::pi * f / fs, 2.0 * std::numbers::pi);
            }
            unit.detect(tone.data(), nullptr, interval);
        }
        // A sine of amplitude 1 in the pass band reads a little above -3 dB.
        unit.computeGain(band, 100.0, false, false);
        EXPECT_GT(unit.getLevelDb(), -4.0);
    }
}

TEST(BandDynamics, DetectorFollowsTheShapeOrTheCustomRange)
{
    auto spec = [](int shape, double freq, double q)
    {
        zolt::FilterSpec s;
        s.shape = shape;
        s.frequency = freq;
        s.q = q;
        return s;
    };
    auto band = dynamicBand(zolt::shapeBell, 2000.0);
    band.q = 4.0;
    EXPECT_EQ(BandDynamics::designDetector(band, fs), zolt::designDigital(spec(zolt::shapeBandPass, 2000.0, 4.0), fs));
    band.shape = zolt::shapeLowShelf;
    EXPECT_EQ(BandDynamics::designDetector(band, fs), zolt::designDigital(spec(zolt::shapeHighCut, 2000.0, 1.0), fs));
    for (int shape : {zolt::shapeHighShelf, zolt::shapeTiltShelf})
    {
        band.shape = shape;
        EXPECT_EQ(BandDynamics::designDetector(band, fs),
                  zolt::designDigital(spec(zolt::shapeLowCut, 2000.0, 1.0), fs));
    }
    band.shape = zolt::shapeTilt;
    EXPECT_EQ(BandDynamics::designDetector(band, fs).sectionCount, 0);

    band.trig = zolt::triggerCustomRange;
    band.triglo = 5000.0;
    band.trighi = 200.0;
    const auto low = zolt::designDigital(spec(zolt::shapeLowCut, 200.0, 1.0), fs);
    const auto high = zolt::designDigital(spec(zolt::shapeHighCut, 5000.0, 1.0), fs);
    const auto range = BandDynamics::designDetector(band, fs);
    ASSERT_EQ(range.sectionCount, low.sectionCount + high.sectionCount);
    for (int i = 0; i < low.sectionCount; ++i)
        EXPECT_EQ(range.coefficients[static_cast<std::size_t>(i)], low.coefficients[static_cast<std::size_t>(i)]);
    for (int i = 0; i < high.sectionCount; ++i)
        EXPECT_EQ(range.coefficients[static_cast<std::size_t>(low.sectionCount + i)],
                  high.coefficients[static_cast<std::size_t>(i)]);
}

} // namespace

TEST(BandDynamics, DetectingTogetherEqualsDetectingOneByOneBitForBit)
{
    // One- and two-section detectors, a custom range, one-channel and Mid placements, a unit whose detector glides
    // after a frequency change, in groups larger than eight and on one channel; with and without the wide registers.
    std::vector<BandParams> bands;
    for (int k = 0; k < 19; ++k)
    {
        BandParams b = dynamicBand(k % 3 == 0 ? zolt::shapeLowShelf : zolt::shapeBell, 80.0 * (k + 1));
        b.q = 0.5 + 0.3 * k;
        bands.push_back(b);
    }
    bands[4].trig = zolt::triggerCustomRange;
    bands[4].triglo = 200.0;
    bands[4].trighi = 900.0;
    bands[6].place = zolt::placeLeft;
    bands[7].place = zolt::placeMid;
    bands[9].place = zolt::placeRight;
    bands[12].trig = zolt::triggerCustomRange; // two two-section units; groups of every size among the one-section ones
    bands[12].triglo = 1500.0;
    bands[12].trighi = 4000.0;
    const std::size_t n = bands.size();
    // Chunks of the engine's control interval at 48 kHz, and longer ones (higher rates) that the wide form takes in
    // stretches.
    struct Run
    {
        int channels;
        bool wide;
        bool widest; // 512-bit registers where the CPU has them
        int chunk;
    };
    for (const auto& [channels, wide, widest, chunk] :
         {Run{2, true, true, interval}, Run{2, true, false, interval}, Run{2, false, false, interval},
          Run{1, true, true, interval}, Run{2, true, true, 150}, Run{2, true, false, 150}})
    {
        SCOPED_TRACE(testing::Message() << channels << " channels, wide " << wide << ", widest " << widest
                                        << ", chunks of " << chunk);
        zolt::setWideVectors(wide, widest);
        bands[2].freq = 240.0;
        std::vector<BandDynamics> alone(n), together(n);
        for (std::size_t u = 0; u < n; ++u)
        {
            alone[u].prepare(fs, chunk);
            together[u].prepare(fs, chunk);
        }
        std::vector<BandDynamics*> pointers;
        for (auto& unit : together)
            pointers.push_back(&unit);
        std::uint32_t seed = 1;
        std::vector<double> left(static_cast<std::size_t>(chunk)), right(static_cast<std::size_t>(chunk));
        for (int update = 0; update < 300; ++update)
        {
            if (update == 120)
                bands[2].freq = 700.0; // its detector ramps to the new design
            for (int i = 0; i < chunk; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                left[static_cast<std::size_t>(i)] = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.4;
                right[static_cast<std::size_t>(i)] = std::sin(0.05 * (update * chunk + i)) * 0.3;
            }
            const double* second = channels == 2 ? right.data() : nullptr;
            for (std::size_t u = 0; u < n; ++u)
            {
                ASSERT_EQ(alone[u].computeGain(bands[u], 100.0, update == 0),
                          together[u].computeGain(bands[u], 100.0, update == 0))
                    << u << " at " << update;
                ASSERT_EQ(alone[u].getLevelDb(), together[u].getLevelDb()) << u << " at " << update;
                alone[u].detect(left.data(), second, chunk);
            }
            BandDynamics::detectTogether(pointers.data(), static_cast<int>(n), left.data(), second, chunk);
        }
        EXPECT_GT(alone[0].getLevelDb(), -60.0);
    }
    zolt::setWideVectors(true);
}

// The detector's level in dB against 10 log10 of its power, over every power it can hold above silence, on a
// grid dense enough to hit every stretch of mantissas.
TEST(BandDynamics, LevelInDecibelsWithinATrillionthOfTenLog10)
{
    double worst = 0.0;
    for (double p = 1e-24; p < 1e6; p *= 1.0001)
        worst = std::max(worst, std::abs(zolt::BandDynamics::powerDb(p) - 10.0 * std::log10(p)));
    EXPECT_LE(worst, 1e-12);
    EXPECT_EQ(zolt::BandDynamics::powerDb(1.0), 0.0);
}
