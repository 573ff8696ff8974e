// The live curves draw only the dynamics that reach the audio: a band the engine runs static (Linear Phase above
// High resolution, a dynamic band beyond the kernels' eight) is drawn static and marked, as the engine reports.
#include "core/ParameterChoices.h"
#include "support/ProcessorInternals.h"
#include "tests/ui/display/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
using namespace zolt::displaytest;

constexpr int dynamicBands = 9;
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void setGlobalPlain(ZOLTAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.controller().parameters().getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Nine Bells at 0 dB whose manual threshold every noise crosses, each pulling down by its full range.
void addDynamicBells(ZOLTAudioProcessor& processor)
{
    for (int b = 0; b < dynamicBands; ++b)
    {
        addBell(processor, b, static_cast<float>(60.0 * std::pow(2.0, 0.9 * b)), 0.0f);
        setBandPlain(processor, b, "range", -30.0f);
        setBandPlain(processor, b, "dauto", 0.0f);
        setBandPlain(processor, b, "thresh", -72.0f);
    }
}

void playNoise(ZOLTAudioProcessor& processor, double seconds)
{
    const int channels = std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int n = 0; n < static_cast<int>(seconds * rate / blockSize); ++n)
    {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(c, i, noise(random));
        processor.processBlock(buffer, midi);
    }
}

struct ModeCase
{
    const char* why;
    int mode;
    int resolution;
    std::uint32_t heard; // the bands whose dynamics reach the audio
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.why;
}

class DynamicsInEffect : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(DynamicsInEffect, CurvesFollowTheEnginesReport)
{
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    ZOLTAudioProcessor processor;
    addDynamicBells(processor);
    setGlobalPlain(processor, "mode", static_cast<float>(c.mode));
    setGlobalPlain(processor, "lpres", static_cast<float>(c.resolution));
    // Offline: a switch to Linear Phase waits for its kernels, so the blocks below already run them.
    processor.setNonRealtime(true);
    processor.setRateAndBufferSizeDetails(rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
    playNoise(processor, 0.6);

    const auto reported = ProcessorInternals::engine(processor).meters.dynamicsInEffect.load();
    EXPECT_EQ(reported, c.heard);

    zolt::EqDisplay display(processor.controller());
    display.setSize(968, 438);
    display.syncFromProcessor();
    display.updateDynamicCurves();
    for (std::size_t b = 0; b < dynamicBands; ++b)
    {
        SCOPED_TRACE("band " + std::to_string(b + 1));
        ASSERT_TRUE(display.bandHasDynamics[b]);
        const bool heard = ((reported >> b) & 1u) != 0;
        EXPECT_EQ(display.dynamicsHeard(b), heard);
        EXPECT_EQ(display.dynamicsMarkedOff(b), !heard && c.mode == zolt::modeLinearPhase);
        const auto& live = display.dynamicCurves[b];
        const auto& still = display.bandCurves[b];
        const float deepest = *std::min_element(live.begin(), live.end());
        if (heard)
            EXPECT_LT(deepest, -10.0f) << "the detector's cut is drawn";
        else
            EXPECT_EQ(live, still) << "a band the engine runs static is drawn static";

        display.hoverBand = static_cast<int>(b);
        EXPECT_EQ(display.getTooltip().isNotEmpty(), display.dynamicsMarkedOff(b)) << display.getTooltip();
    }
    processor.releaseResources();
}

// Linear Phase holds dynamic kernels for the first eight dynamic bands, and only up to High resolution; the other
// modes run every band's dynamics.
INSTANTIATE_TEST_SUITE_P(
    ModesAndResolutions, DynamicsInEffect,
    ::testing::Values(
        ModeCase{"Zero Latency: all nine", zolt::modeZeroLatency, zolt::resolutionLow, 0x1FFu},
        ModeCase{"Analog Phase: all nine", zolt::modeAnalogPhase, zolt::resolutionLow, 0x1FFu},
        ModeCase{"Linear Phase Low: the first eight", zolt::modeLinearPhase, zolt::resolutionLow, 0xFFu},
        ModeCase{"Linear Phase Medium: the first eight", zolt::modeLinearPhase, zolt::resolutionMedium, 0xFFu},
        ModeCase{"Linear Phase High: the first eight", zolt::modeLinearPhase, zolt::resolutionHigh, 0xFFu},
        ModeCase{"Linear Phase Very High: none", zolt::modeLinearPhase, zolt::resolutionVeryHigh, 0u},
        ModeCase{"Linear Phase Maximum: none", zolt::modeLinearPhase, zolt::resolutionMaximum, 0u}),
    [](const ::testing::TestParamInfo<ModeCase>& info)
    { return "mode" + std::to_string(info.param.mode) + "_resolution" + std::to_string(info.param.resolution); });

} // namespace
