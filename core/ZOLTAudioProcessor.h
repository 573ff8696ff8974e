// The audio processor of one instance: buses, parameters and the audio block.
// Constructed and destroyed on the message thread; processBlock runs on the audio thread.
#pragma once

#include "core/PresetManager.h"
#include "core/SettingsHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ZOLTAudioProcessor : public juce::AudioProcessor
{
public:
    ZOLTAudioProcessor();
    ~ZOLTAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    juce::AudioProcessorParameter* getBypassParameter() const override;

    // The "ZOLT" state tree as getStateInformation stores it.
    juce::ValueTree createStateTree();
    // Applies a "ZOLT" tree or a bare "ZOLTParameters" tree; true when parameters were restored.
    bool applyStateTree(const juce::ValueTree& tree);
    // A complete, valid "ZOLTParameters" tree (one PARAM per parameter, in order) from a stored one.
    juce::ValueTree convertParameterTree(const juce::ValueTree& stored) const;

    juce::AudioProcessorValueTreeState parameters;

    // Separates the host's state calls from the message thread: held by get/setStateInformation and by every
    // message-thread user of what they read or write (history, A/B slots, MIDI map, current preset, Tone Match,
    // the "UI" tree). Never taken on the audio thread.
    juce::CriticalSection stateLock;
    zolt::SettingsHistory history;
    juce::ValueTree uiState{"UI"};
    zolt::PresetManager presets;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZOLTAudioProcessor)
};
