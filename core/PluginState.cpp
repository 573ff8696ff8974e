// The plug-in state the host stores: ZOLTAudioProcessor::getStateInformation / setStateInformation.
#include "core/StateIds.h"
#include "core/StoredValues.h"
#include "core/ZOLTAudioProcessor.h"

juce::ValueTree ZOLTAudioProcessor::createStateTree()
{
    const juce::ScopedLock lock(stateLock);
    juce::ValueTree root(zolt::ids::root);
    root.setProperty(zolt::ids::stateVersion, zolt::ids::stateVersionNumber, nullptr);
    root.setProperty(zolt::ids::pluginVersion, zolt::ids::pluginVersionText, nullptr);
    root.appendChild(parameters.copyState(), nullptr);
    root.appendChild(uiState.createCopy(), nullptr);
    root.appendChild(history.saveState(), nullptr);
    presets.saveState(root);
    return root;
}

bool ZOLTAudioProcessor::applyStateTree(const juce::ValueTree&) { return false; }

juce::ValueTree ZOLTAudioProcessor::convertParameterTree(const juce::ValueTree&) const
{
    return juce::ValueTree(zolt::ids::parameters);
}

void ZOLTAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock(stateLock);
    if (const auto xml = createStateTree().createXml())
        copyXmlToBinary(*xml, destData);
}

void ZOLTAudioProcessor::setStateInformation(const void*, int) {}
