// The parameter layout: IDs, names, ranges, defaults and value texts of every parameter.
// Pure construction; called on the message thread when a processor is built.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zolt
{

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace zolt
