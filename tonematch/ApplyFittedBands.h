// Writes fitted bands into a processor's band parameters as host gestures and records one undo step.
// Message thread only.
#pragma once

#include "tonematch/BandFitting.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ZOLTAudioProcessor;

namespace zolt
{

// Every used band switched off, fitted band j into slot j (at most 24) with every other band
// parameter at its default, then one SettingsHistory::commit (also for an empty list). A band whose point would
// hide an earlier one's moves to the first free spot (freeSpotFrequency).
void applyFittedBands(ZOLTAudioProcessor& processor, const std::vector<FittedBand>& bands);

// Sets one band parameter, in its own units, as one complete gesture; a missing parameter is skipped.
void setBandValue(juce::AudioProcessorValueTreeState& state, int band, const char* suffix, float value);

} // namespace zolt
