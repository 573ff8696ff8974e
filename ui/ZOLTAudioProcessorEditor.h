// The editor of one processor: sized from the "UI" tree, a hub listener for its whole life, and a once-a-second
// read of the host window's title into the instance's window name. Message thread only.
#pragma once

#include "core/InstanceHub.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ZOLTAudioProcessor;

class ZOLTAudioProcessorEditor : public juce::AudioProcessorEditor,
                                 public zolt::InstanceHub::Listener,
                                 private juce::Timer
{
public:
    // Base sizes of the three editor sizes, at scale 1.
    static constexpr int baseWidths[3]{1000, 1100, 1320};
    static constexpr int baseHeights[3]{600, 660, 780};

    explicit ZOLTAudioProcessorEditor(ZOLTAudioProcessor& processor);
    ~ZOLTAudioProcessorEditor() override;

    void resized() override;

    // The size index 0..2 and scale 0.85..2.0 stored in a "UI" tree, with their defaults when absent or unusable.
    static int storedSize(const juce::ValueTree& uiState);
    static double storedScale(const juce::ValueTree& uiState);
    // The instance's window name from a host window title: the text after "ZOLT/", else empty.
    static juce::String windowNameFromTitle(const juce::String& title);

    ZOLTAudioProcessor& audioProcessor;

private:
    void timerCallback() override;

    juce::Component mainView; // placeholder until the editor's views exist

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZOLTAudioProcessorEditor)
};
