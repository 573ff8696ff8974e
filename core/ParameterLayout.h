// The parameter layout: IDs, names, ranges, defaults and value texts of every parameter.
// Pure construction; called on the message thread when a processor is built.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zolt
{

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The group "speakers": one speaker mask per band, bands 1..24 in order.
std::unique_ptr<juce::AudioProcessorParameterGroup> makeSpeakersGroup();

} // namespace zolt
