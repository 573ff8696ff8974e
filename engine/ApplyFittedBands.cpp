/*
 * Defines applyFittedBands and setBandValue, whose bodies leave processor and parameters
 * untouched.
 */
#include "engine/ApplyFittedBands.h"

#include "core/ZOLTAudioProcessor.h"

namespace zolt
{

void applyFittedBands(ZOLTAudioProcessor&, const std::vector<FittedBand>&) {}
void setBandValue(juce::AudioProcessorValueTreeState&, int, const char*, float) {}

} // namespace zolt
