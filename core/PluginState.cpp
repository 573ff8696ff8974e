// The plug-in state the host stores: ZOLTAudioProcessor::getStateInformation / setStateInformation.
#include "core/ZOLTAudioProcessor.h"

void ZOLTAudioProcessor::getStateInformation(juce::MemoryBlock&) {}
void ZOLTAudioProcessor::setStateInformation(const void*, int) {}
