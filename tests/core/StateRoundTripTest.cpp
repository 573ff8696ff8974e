#include "core/ZOLTAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

// A state saved, restored into a fresh instance and saved again gives the same bytes, also for values on
// logarithmic ranges (whose normalised round trip is not exact) and whatever order the tree held.
TEST(StateRoundTrip, RestoredInstanceSavesTheSameBytes)
{
    ZOLTAudioProcessor original;
    int i = 0;
    for (auto* parameter : original.getParameters())
        parameter->setValue(std::fmod(0.31f + 0.137f * static_cast<float>(i++), 1.0f));
    juce::MemoryBlock first;
    original.getStateInformation(first);

    ZOLTAudioProcessor restored;
    restored.setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    juce::MemoryBlock second;
    restored.getStateInformation(second);

    const auto firstXml = juce::AudioProcessor::getXmlFromBinary(first.getData(), static_cast<int>(first.getSize()));
    const auto secondXml = juce::AudioProcessor::getXmlFromBinary(second.getData(), static_cast<int>(second.getSize()));
    ASSERT_NE(firstXml, nullptr);
    ASSERT_NE(secondXml, nullptr);
    EXPECT_EQ(firstXml->toString(), secondXml->toString());
    EXPECT_TRUE(first == second);
}

// Hosts hand values back in normalised form: a value on a logarithmic range must come back unchanged.
TEST(StateRoundTrip, LogarithmicValuesSurviveTheNormalisedRoundTrip)
{
    ZOLTAudioProcessor processor;
    for (const char* id : {"b01_freq", "b01_q", "b01_triglo", "b01_trighi"})
    {
        SCOPED_TRACE(id);
        auto* parameter = processor.controller().parameters().getParameter(id);
        ASSERT_NE(parameter, nullptr);
        int moved = 0;
        for (int i = 0; i <= 20000; ++i)
        {
            const float value = parameter->convertFrom0to1(static_cast<float>(i) / 20000.0f);
            if (parameter->convertFrom0to1(parameter->convertTo0to1(value)) != value)
                ++moved;
        }
        EXPECT_EQ(moved, 0);
    }
}
