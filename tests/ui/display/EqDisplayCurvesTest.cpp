// The display's band curves against what the engine actually does to the audio, the sums per channel side,
// the Linear Phase tables and the live dynamic curves.
#include "core/ParameterChoices.h"
#include "support/ProcessorInternals.h"
#include "ui/display/EqDisplay.h"

#include "core/ZOLTAudioProcessor.h"
#include "engine/EqEngine.h"
#include "tests/engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using zolt::BandParams;
using zolt::EqDisplay;

// This wraps enginetest::bell and adds a placement. The sums test treats place 0 as feeding both
// sides, 1 and 2 as one side each, and 3 as both.
BandParams bell(double freq, double gain, double q = 1.0, int place = 0)
{
    auto b = zolt::enginetest::bell(freq, gain, q);
    b.place = place;
    return b;
}

struct DisplayFixture : ::testing::Test
{
    ZOLTAudioProcessor processor;
    std::unique_ptr<EqDisplay> display;

    // The rate is set on the processor before the display is made. setSize then triggers the
    // display's first curve computation.
    void build(double rate)
    {
        processor.setRateAndBufferSizeDetails(rate, 512);
        display = std::make_unique<EqDisplay>(processor.controller());
        display->setSize(968, 438);
    }

    void show(const zolt::ParameterSnapshot& s)
    {
        display->snapshot = s;
        display->computeBandCurves();
    }

    // The curve point nearest to a frequency.
    int pointNear(double hz) const
    {
        // The 400 curve points are spaced by log frequency from viewMin (point 0) to viewMax
        // (point 399). A frequency halfway up in log terms gives 199.5, which lround makes 200.
        const double p = 399.0 * std::log(hz / display->viewMin) / std::log(display->viewMax / display->viewMin);
        return static_cast<int>(std::lround(p));
    }
};

// Level changes in dB that the engine applies to steady tones, one tone at a time.
std::vector<double> engineGainsAt(const zolt::ParameterSnapshot& snapshot, double rate,
                                  const std::vector<double>& tones)
{
    // The engine is prepared for one channel and reset before each tone, so no tone carries over
    // state from the one before.
    zolt::EqEngine engine;
    engine.prepare(rate, 512, 1, snapshot.mode, snapshot.lpres);
    std::vector<double> gains;
    for (const double hz : tones)
    {
        engine.reset();
        engine.setInitialParameters(snapshot);
        // Each tone lasts 0.2 s. The level is taken over the last 0.08 s, after the filter has
        // settled, and given in dB relative to 0.5.
        const auto n = static_cast<std::size_t>(rate * 0.2);
        zolt::enginetest::Stereo audio(n);
        audio.left = zolt::enginetest::sine(n, hz, rate);
        const auto out =
            zolt::enginetest::render(engine, audio, {{n, snapshot}}, zolt::enginetest::fixedBlocks(512), 1);
        const auto tail = static_cast<std::size_t>(rate * 0.08);
        gains.push_back(
            zolt::enginetest::toDb(zolt::enginetest::amplitudeAt(out.left, n - tail, tail, hz, rate) / 0.5));
    }
    return gains;
}
} // namespace

TEST_F(DisplayFixture, BandCurveIsWhatTheEngineDoesToATone)
{
    struct Case
    {
        const char* why;
        int mode;
        double rate;
        BandParams band;
    };
    // Mode 0 is Zero Latency and mode 1 is Analog Phase, as the case descriptions name them.
    const Case cases[] = {
        {"Zero Latency bell", 0, 48000.0, bell(1000.0, 6.0)},
        {"Zero Latency bell near the top, where digital and analog part", 0, 44100.0, bell(12000.0, -9.0, 2.0)},
        {"Zero Latency narrow high bell, checked densely before it is kept", 0, 44100.0, bell(14000.0, 15.0, 10.0)},
        {"Analog Phase designs at four times 44.1 kHz", 1, 44100.0, bell(12000.0, -9.0, 2.0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        build(c.rate);
        zolt::ParameterSnapshot s;
        s.mode = c.mode;
        s.bands[3] = c.band;
        show(s);
        std::vector<int> points;
        std::vector<double> tones;
        for (const double ratio : {0.5, 1.0, 1.5})
        {
            points.push_back(pointNear(c.band.freq * ratio));
            tones.push_back(display->curveFrequency(points.back()));
        }
        const auto measured = engineGainsAt(s, c.rate, tones);
        // The displayed curve must match the engine's measured gain to within 0.03 dB.
        for (std::size_t k = 0; k < points.size(); ++k)
            EXPECT_NEAR(display->bandCurves[3][static_cast<std::size_t>(points[k])], measured[k], 0.03)
                << "at " << tones[k] << " Hz";
    }
}

TEST_F(DisplayFixture, BandCurvePeaksAtTheGainScaledByDepth)
{
    build(48000.0);
    zolt::ParameterSnapshot s;
    s.bands[0] = bell(1000.0, 6.0);
    show(s);
    const auto& curve = display->bandCurves[0];
    const auto peak = std::max_element(curve.begin(), curve.end());
    EXPECT_NEAR(*peak, 6.0f, 0.05f);
    // 1 kHz falls between points 229 and 230, so the peak index must be within half a point of
    // 229.5.
    EXPECT_NEAR(std::distance(curve.begin(), peak), 229.5, 0.5);

    // A depth of 50 halves the band's effect, so a 6 dB peak becomes 3 dB.
    s.depth = 50.0;
    show(s);
    EXPECT_NEAR(*std::max_element(display->bandCurves[0].begin(), display->bandCurves[0].end()), 3.0f, 0.05f);
}

TEST_F(DisplayFixture, LinearPhaseBandCurveFollowsTheDesignersKernels)
{
    build(48000.0);
    zolt::ParameterSnapshot s;
    s.mode = zolt::modeLinearPhase;
    s.bands[0] = bell(2000.0, 8.0, 1.5);
    show(s);

    zolt::EqEngine engine;
    // The engine's designer kernels are read back with copyDisplayCurves, and the display's band
    // curve must match the first table to within 0.1 dB.
    engine.prepare(48000.0, 512, 2, 2, s.lpres);
    engine.setInitialParameters(s);
    std::vector<float> first, second;
    int version = 0;
    ASSERT_TRUE(engine.getDesigner().copyDisplayCurves(first, second, version));
    for (const double hz : {200.0, 1000.0, 2000.0, 5000.0})
    {
        const int i = pointNear(hz);
        const double f = display->curveFrequency(i);
        EXPECT_NEAR(display->bandCurves[0][static_cast<std::size_t>(i)], display->displayTableValue(first, f), 0.1)
            << "at " << f << " Hz";
    }
}

TEST_F(DisplayFixture, FrequenciesAboveTheLimitEvaluateAtTheLimit)
{
    build(44100.0);
    zolt::ParameterSnapshot s;
    s.bands[0] = bell(15000.0, 6.0, 0.7);
    show(s);
    const auto& curve = display->bandCurves[0];
    // This is the first point above 0.4999 × 44100 ≈ 22047 Hz. Every point from there on must
    // equal the curve's last value.
    const int limit = pointNear(0.4999 * 44100.0) + 1;
    for (int i = limit; i < EqDisplay::curvePoints; ++i)
        EXPECT_EQ(curve[static_cast<std::size_t>(i)], curve.back());
}

TEST_F(DisplayFixture, SumsFollowPlacementAndSkipBandsThatAreOff)
{
    build(48000.0);
    struct Case
    {
        const char* why;
        std::vector<BandParams> bands;
        std::vector<int> inA, inB;
        bool split;
    };
    auto off = bell(300.0, 4.0);
    off.on = false;
    // In the second case, place 1 feeds only side a, place 2 only side b, and places 0 and 3 feed
    // both sides, which marks the sums as split.
    const Case cases[] = {
        {"stereo bands only: both sides alike", {bell(100.0, 3.0), bell(5000.0, -4.0)}, {0, 1}, {0, 1}, false},
        {"left and right split the sides",
         {bell(100.0, 3.0, 1.0, 1), bell(1000.0, 5.0, 1.0, 2), bell(5000.0, -4.0), bell(8000.0, 2.0, 1.0, 3)},
         {0, 2, 3},
         {1, 2, 3},
         true},
        {"a band that is off adds nothing", {bell(100.0, 3.0), off}, {0}, {0}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        zolt::ParameterSnapshot s;
        for (std::size_t b = 0; b < c.bands.size(); ++b)
            s.bands[b] = c.bands[b];
        show(s);
        EXPECT_EQ(display->sumCurves.split, c.split);
        // Every 37th point is compared, on both sides, against the band curves summed by hand.
        for (int i = 0; i < EqDisplay::curvePoints; i += 37)
        {
            const auto k = static_cast<std::size_t>(i);
            float a = 0.0f, b = 0.0f;
            for (const int band : c.inA)
                a += display->bandCurves[static_cast<std::size_t>(band)][k];
            for (const int band : c.inB)
                b += display->bandCurves[static_cast<std::size_t>(band)][k];
            EXPECT_NEAR(display->sumCurves.a[k], a, 1e-4f);
            EXPECT_NEAR(display->sumCurves.b[k], b, 1e-4f);
        }
    }
    // Band 1 of the last case is the band that is off: it still has a curve even though the sums
    // leave it out.
    EXPECT_NE(display->bandCurves[1][100], 0.0f) << "a used band that is off still has its curve";
    EXPECT_EQ(display->bandCurves[5][100], 0.0f) << "an unused band is flat";
}

TEST_F(DisplayFixture, LinearPhaseSumsComeFromTheTablesPlusLiveDynamics)
{
    build(48000.0);
    zolt::ParameterSnapshot s;
    s.mode = zolt::modeLinearPhase;
    s.bands[0] = bell(1000.0, 6.0);
    s.bands[1] = bell(4000.0, -3.0, 1.0, 1);
    s.bands[1].range = -6.0;
    s.bands[1].dyn = true;
    show(s);
    // Until linearPhaseCurves has a version, the sums are the plain sums of the band curves.
    EXPECT_NEAR(display->sumCurves.a[200], display->bandCurves[0][200] + display->bandCurves[1][200], 1e-4f)
        << "before the designer has tables the plain sums are drawn";

    auto& tables = display->linearPhaseCurves;
    // The tables are 512-entry ramps. displayTableValue maps 5 Hz to entry 0 and 40 kHz to entry
    // 511 (0.01 × 511 = 5.11), and holds those end values outside that span.
    tables.first.resize(512);
    tables.second.resize(512);
    for (std::size_t k = 0; k < 512; ++k)
    {
        tables.first[k] = 0.01f * static_cast<float>(k);
        tables.second[k] = -0.02f * static_cast<float>(k);
    }
    tables.version = 1;
    EXPECT_FLOAT_EQ(display->displayTableValue(tables.first, 5.0), 0.0f);
    EXPECT_FLOAT_EQ(display->displayTableValue(tables.first, 40000.0), 5.11f);
    EXPECT_FLOAT_EQ(display->displayTableValue(tables.first, 1.0), 0.0f) << "held below 5 Hz";
    EXPECT_FLOAT_EQ(display->displayTableValue(tables.first, 96000.0), 5.11f) << "held above 40 kHz";

    // Band 1 is placed Left and shows −2 dB live. Only side a adds the difference between its
    // dynamic and static curves on top of the table value.
    ProcessorInternals::engine(processor).meters.gainDb[1].store(-2.0f);
    ProcessorInternals::engine(processor).meters.dynamicsInEffect.store(1u << 1);
    ASSERT_TRUE(display->updateDynamicCurves());
    for (const int i : {0, 150, 300, 399})
    {
        const auto k = static_cast<std::size_t>(i);
        // The table lookup frequency is capped at 0.4999 × 48000.
        const double f = std::min(display->curveFrequency(i), 0.4999 * 48000.0);
        const float delta = display->dynamicCurves[1][k] - display->bandCurves[1][k];
        EXPECT_NEAR(display->sumCurves.a[k], display->displayTableValue(tables.first, f) + delta, 1e-4f);
        EXPECT_NEAR(display->sumCurves.b[k], display->displayTableValue(tables.second, f), 1e-4f)
            << "a band placed Left moves only the first side";
    }
    EXPECT_TRUE(display->sumCurves.split);
}

TEST_F(DisplayFixture, DynamicCurvesRedrawOnlyForMovesThatShow)
{
    build(48000.0);
    zolt::ParameterSnapshot s;
    s.bands[2] = bell(1000.0, 0.0);
    s.bands[2].range = -12.0;
    show(s);
    ASSERT_TRUE(display->bandHasDynamics[2]);
    EXPECT_EQ(display->dynamicCurves[2], display->bandCurves[2]) << "no gain yet: the live curve is the static one";
    // Point 230, near 1 kHz, shows the band's full −12 dB range.
    EXPECT_NEAR(display->rangeCurves[2][230], -12.0f, 0.1f);

    auto& meter = ProcessorInternals::engine(processor).meters.gainDb[2];
    ProcessorInternals::engine(processor).meters.dynamicsInEffect.store(1u << 2);
    // A change of 0.03 dB from the last drawn −3 dB is not redrawn, but 0.10 dB is. A return to
    // exactly 0 is always redrawn, and a second 0 is not.
    const struct
    {
        const char* why;
        float gain;
        bool redrawn;
    } steps[] = {
        {"a move to -3 dB", -3.0f, true},
        {"-3.03 dB is too small to show", -3.03f, false},
        {"-3.10 dB is drawn", -3.10f, true},
        {"-0.02 dB", -0.02f, true},
        {"back to exactly 0 is always drawn", 0.0f, true},
        {"still 0", 0.0f, false},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.why);
        meter.store(step.gain);
        const auto version = display->curveVersion;
        EXPECT_EQ(display->updateDynamicCurves(), step.redrawn);
        EXPECT_EQ(display->curveVersion != version, step.redrawn);
        if (step.redrawn)
            EXPECT_NEAR(*std::min_element(display->dynamicCurves[2].begin(), display->dynamicCurves[2].end()),
                        step.gain, 0.05f);
    }
    // Once the gain is back at 0, the live curve equals the static one again.
    EXPECT_EQ(display->dynamicCurves[2], display->bandCurves[2]);
}

TEST_F(DisplayFixture, NothingIsComputedBeforeTheFirstLayout)
{
    processor.setRateAndBufferSizeDetails(48000.0, 512);
    EqDisplay d(processor.controller());
    d.snapshot.bands[0] = bell(1000.0, 6.0);
    // Before the first setSize, computeBandCurves changes neither curveVersion nor the curves. The
    // first layout is what computes them.
    const auto version = d.curveVersion;
    d.computeBandCurves();
    EXPECT_EQ(d.curveVersion, version);
    EXPECT_EQ(d.bandCurves[0][230], 0.0f);
    d.setSize(968, 438);
    EXPECT_GT(d.curveVersion, version);
    EXPECT_NE(d.bandCurves[0][230], 0.0f);
}
