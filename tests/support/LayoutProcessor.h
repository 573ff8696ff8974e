// A bare processor that holds the real parameter layout and nothing else, for tests of the parameters and
// of the units that only need a processor's parameter list. Message thread.
#pragma once

#include "core/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zolt::test
{

class LayoutProcessor : public juce::AudioProcessor
{
public:
    LayoutProcessor() : parameters(*this, nullptr, "ZOLTParameters", createParameterLayout()) {}

    const juce::String getName() const override { return "LayoutProcessor"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::RangedAudioParameter& parameter(const juce::String& id)
    {
        auto* p = parameters.getParameter(id);
        jassert(p != nullptr);
        return *p;
    }

    juce::AudioProcessorValueTreeState parameters;
};

} // namespace zolt::test
