// The plug-in state the host stores: ZOLTAudioProcessor::getStateInformation / setStateInformation.
// Both hold stateLock for their whole run, so a host thread never meets the message thread inside the history,
// the A/B slots, the current preset or the "UI" tree.
#include "core/StateIds.h"
#include "core/StoredValues.h"
#include "core/ZOLTAudioProcessor.h"

namespace
{

const juce::Identifier uiType{"UI"};
const juce::Identifier abType{"AB"};
const juce::Identifier midiType{"MIDI"};
const juce::Identifier toneMatchType{"TONEMATCH"};
const juce::Identifier instanceNameAttribute{"instanceName"};
const juce::Identifier windowNameAttribute{"windowName"};

} // namespace

juce::ValueTree ZOLTAudioProcessor::createStateTree()
{
    const juce::ScopedLock lock(stateLock);
    juce::ValueTree root(zolt::ids::root);
    root.setProperty(zolt::ids::stateVersion, zolt::ids::stateVersionNumber, nullptr);
    root.setProperty(zolt::ids::pluginVersion, zolt::ids::pluginVersionText, nullptr);
    root.appendChild(parameterStateInLayoutOrder(), nullptr);
    root.appendChild(uiState.createCopy(), nullptr);
    root.appendChild(history.saveState(), nullptr);
    root.appendChild(midiLearn.saveState(), nullptr);
    root.appendChild(toneMatcher.createState(), nullptr);
    root.setProperty(instanceNameAttribute, getInstanceName(), nullptr);
    {
        const juce::SpinLock::ScopedLockType names(nameLock);
        root.setProperty(windowNameAttribute, windowName, nullptr);
    }
    presets.saveState(root);
    return root;
}

bool ZOLTAudioProcessor::applyStateTree(const juce::ValueTree& tree)
{
    const juce::ScopedLock lock(stateLock);
    const auto isRoot = tree.hasType(zolt::ids::root);
    juce::ValueTree stored;
    if (isRoot)
        stored = tree.getChildWithName(zolt::ids::parameters);
    else if (tree.hasType(zolt::ids::parameters))
        stored = tree;

    // Another root, or a root without parameters: nothing at all changes.
    if (!stored.isValid())
        return false;

    parameters.replaceState(convertParameterTree(stored));

    if (isRoot)
    {
        if (const auto ui = tree.getChildWithName(uiType); ui.isValid())
            uiState.copyPropertiesFrom(ui, nullptr);
        history.restoreState(tree.getChildWithName(abType));
        if (const auto midi = tree.getChildWithName(midiType); midi.isValid())
            midiLearn.loadState(midi);
        if (const auto toneMatch = tree.getChildWithName(toneMatchType); toneMatch.isValid())
            toneMatcher.restoreState(toneMatch);
        {
            // Taken as stored, without the setters' trimming and cutting.
            const juce::SpinLock::ScopedLockType names(nameLock);
            instanceName = tree[instanceNameAttribute].toString();
            windowName = tree[windowNameAttribute].toString();
        }
        notifyHub();
        presets.restoreState(tree);
    }

    history.reset();
    return true;
}

// A fresh tree lists its parameters sorted by ID, a restored one in the order it was given: writing them in
// layout order makes the saved bytes depend on the values alone.
juce::ValueTree ZOLTAudioProcessor::parameterStateInLayoutOrder()
{
    const auto live = parameters.copyState();
    juce::ValueTree ordered(live.getType());
    ordered.copyPropertiesFrom(live, nullptr);
    for (auto* parameter : getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            if (const auto child = live.getChildWithProperty(zolt::ids::id, ranged->getParameterID()); child.isValid())
                ordered.appendChild(child.createCopy(), nullptr);
    return ordered;
}

juce::ValueTree ZOLTAudioProcessor::convertParameterTree(const juce::ValueTree& stored) const
{
    juce::ValueTree result(zolt::ids::parameters);
    for (auto* parameter : getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        auto value = zolt::plainDefault(*ranged);
        const auto child = stored.getChildWithProperty(zolt::ids::id, ranged->getParameterID());
        if (child.hasType(zolt::ids::param) && child.hasProperty(zolt::ids::value))
            if (const auto plain = zolt::storedPlainValue(*ranged, child[zolt::ids::value]))
                value = *plain;

        juce::ValueTree param(zolt::ids::param);
        param.setProperty(zolt::ids::id, ranged->getParameterID(), nullptr);
        param.setProperty(zolt::ids::value, static_cast<double>(value), nullptr);
        result.appendChild(param, nullptr);
    }
    return result;
}

void ZOLTAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock(stateLock);
    destData.reset();
    if (const auto xml = createStateTree().createXml())
        copyXmlToBinary(*xml, destData);
}

void ZOLTAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Parsed from memory: nothing the document names is fetched.
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr)
        return;

    const juce::ScopedLock lock(stateLock);
    applyStateTree(juce::ValueTree::fromXml(*xml));
}
