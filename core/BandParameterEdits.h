// Writes band parameters as complete host gestures: one value in its own units, or a band back to its defaults.
// Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zolt
{

// Sets one band parameter, in its own units, as one complete gesture; a missing parameter is skipped.
void setBandValue(juce::AudioProcessorValueTreeState& state, int band, const char* suffix, float value);

// Every parameter of the band back to its default, each as one complete gesture.
void resetBandParameters(juce::AudioProcessorValueTreeState& state, int band);

} // namespace zolt
