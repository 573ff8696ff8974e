// The header's drop-down menus of a choice parameter (mode, character, linear-phase resolution): their items
// and the one gesture that applies a chosen item. Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace zolt
{
class InstanceController;
}

namespace zolt::ui
{

// The parameter with this ID when it is a choice parameter of the tree, else null.
juce::AudioParameterChoice* findChoiceParameter(juce::AudioProcessorValueTreeState& tree, const char* parameterId);

// The first min(choices, itemLimit) choices, id = index + 1, the current one ticked.
juce::PopupMenu buildChoiceMenu(const juce::AudioParameterChoice& parameter, int itemLimit);

// Every resolution, each with the latency the instance would have with it in Linear Phase at sampleRate
// (0 or less counts as 48000).
juce::PopupMenu buildResolutionMenu(const juce::AudioParameterChoice& resolution, const InstanceController& instance,
                                    double sampleRate);

// "Medium  (96 ms)": the choice, two spaces and the latency in whole milliseconds.
juce::String resolutionItemText(const juce::String& choice, int latencySamples, double sampleRate);

// Sets the choice of a menu result (id = index + 1) in one complete change gesture. False, and nothing done,
// for a dismissed menu (0) or the choice already in force; the caller commits and refreshes only on true.
bool applyChoiceResult(juce::AudioParameterChoice& parameter, int result);

} // namespace zolt::ui
