// Bands on surround layouts act only on the speakers of their mask, with their placement resolved per group.
#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

// Converts the plain value through the parameter's own range before setting it, so 1000 Hz is
// stored as 1000 Hz whatever the range's skew. The ASSERT only returns from this helper, so a
// missing id leaves the band unset without stopping the caller.
void setPlain(ZOLTAudioProcessor& p, int band, const char* suffix, float value)
{
    auto* parameter = p.controller().parameters().getParameter(zolt::bandParameterId(band, suffix));
    ASSERT_NE(parameter, nullptr) << suffix;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Which of the 5.1 channels a band with this mask and placement changes.
std::vector<bool> changedChannels(int mask, int place)
{
    // A fresh processor per call, with 5.1 in and out and a disabled side chain: a layout the
    // support test accepts.
    ZOLTAudioProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::create5point1());
    layout.inputBuses.add(juce::AudioChannelSet::disabled());
    layout.outputBuses.add(juce::AudioChannelSet::create5point1());
    EXPECT_TRUE(p.setBusesLayout(layout));

    setPlain(p, 0, "used", 1.0f);
    setPlain(p, 0, "freq", 1000.0f);
    setPlain(p, 0, "gain", 12.0f);
    setPlain(p, 0, "spk", static_cast<float>(mask));
    setPlain(p, 0, "place", static_cast<float>(place));
    // Prepared after the band parameters are set.
    p.prepareToPlay(48000.0, 256);

    // A fixed seed makes the noise, and so the result, repeat from run to run. Twenty blocks of
    // 256 samples at 48 kHz give 5120 samples, about 107 ms.
    std::mt19937 random(9);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<bool> changed(6, false);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> buffer(8, 256);
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample(c, i, uniform(random));
        const juce::AudioBuffer<float> input(buffer);
        p.processBlock(buffer, midi);
        // Only the first six channels, the 5.1 speakers, are compared. The comparison is exact, so
        // any change at all marks a channel.
        for (int c = 0; c < 6; ++c)
            for (int i = 0; i < 256; ++i)
                if (buffer.getSample(c, i) != input.getSample(c, i))
                    changed[static_cast<std::size_t>(c)] = true;
    }
    return changed;
}

} // namespace

TEST(SurroundAudio, BandsActOnlyOnTheSpeakersOfTheirMask)
{
    // The same placement numbering as the GroupSnapshot cases.
    enum
    {
        stereo = 0,
        mid = 3,
        side = 4
    };
    constexpr int L = 1 << 0, R = 1 << 1, Ls = 1 << 4;
    struct Case
    {
        const char* why;
        int mask, place;
        std::vector<bool> changed; // L R C LFE Ls Rs
    };
    // These are the audio effect of the GroupSnapshot rules: L|R Stereo touches only the front
    // pair, Side on a lone L touches nothing, and Mid on a lone Ls acts on that channel alone.
    const Case cases[] = {
        {"mask L and R: only the front pair", L | R, stereo, {true, true, false, false, false, false}},
        {"Side with only L in the mask: nothing", L, side, {false, false, false, false, false, false}},
        {"Mid with only Ls in the mask: Ls alone", Ls, mid, {false, false, false, false, true, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(changedChannels(c.mask, c.place), c.changed) << c.why;
}
