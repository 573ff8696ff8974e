// The plug-in state the host stores: ZOLTAudioProcessor::getStateInformation / setStateInformation.
// Both hold stateLock while they use the history, the A/B slots, the current preset or the "UI" tree, so a host
// thread never meets the message thread inside them; setting the parameters, which notifies the host, is left
// until the lock is released.
#include "core/GuardedXml.h"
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
const juce::Identifier referenceAttribute{"reference"};

// The framework's binary form of an XML text: this number, the text's length, the UTF-8 text.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

// The A/B record with the only slots restoreState keeps, the last "A" and the last "B", in their order.
juce::ValueTree slotsTree(juce::XmlElement& xml, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    std::vector<juce::XmlElement*> last;
    juce::XmlElement* lastA = nullptr;
    juce::XmlElement* lastB = nullptr;
    for (auto* child : xml.getChildIterator())
    {
        const auto slot = child->getStringAttribute("slot");
        if (slot == "A")
            lastA = child;
        else if (slot == "B")
            lastB = child;
    }
    for (auto* child : xml.getChildIterator())
        if (child == lastA || child == lastB)
            last.push_back(child);

    std::vector<juce::ValueTree> used;
    for (auto* child : last)
        used.push_back(zolt::parameterListTree(*child, parameters));
    auto tree = zolt::attributesTree(xml);
    for (const auto& child : used)
        tree.appendChild(child, nullptr);
    return tree;
}

// The stored tree with only what applyStateTree reads: the root's attributes and the first child of each type it
// uses, each cut down to what its reader looks at, so a document with many other elements costs no more than
// reading past them.
juce::ValueTree usedStateTree(juce::XmlElement& xml, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    if (xml.getTagName() == zolt::ids::parameters.toString())
        return zolt::parameterListTree(xml, parameters);
    if (xml.getTagName() != zolt::ids::root.toString())
        return juce::ValueTree(xml.getTagName());

    std::vector<juce::ValueTree> used;
    if (auto* parameterList = zolt::firstChildOfType(xml, zolt::ids::parameters))
        used.push_back(zolt::parameterListTree(*parameterList, parameters));
    // The "UI" properties and the Tone Match settings are attributes; the children are not read. Kept texts are cut
    // so that whatever is restored re-saves within the size the reader takes.
    if (auto* ui = zolt::firstChildOfType(xml, uiType))
    {
        used.push_back(zolt::attributesTree(*ui));
        zolt::cutStoredTexts(used.back());
    }
    if (auto* ab = zolt::firstChildOfType(xml, abType))
        used.push_back(slotsTree(*ab, parameters));
    if (auto* midi = zolt::firstChildOfType(xml, midiType))
        used.push_back(zolt::MidiLearn::storedMapTree(*midi));
    if (auto* toneMatch = zolt::firstChildOfType(xml, toneMatchType))
    {
        used.push_back(zolt::attributesTree(*toneMatch));
        zolt::cutStoredTexts(used.back(), referenceAttribute);
    }

    auto tree = zolt::attributesTree(xml);
    zolt::cutStoredTexts(tree);
    for (const auto& child : used)
        tree.appendChild(child, nullptr);
    return tree;
}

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
    const auto isRoot = tree.hasType(zolt::ids::root);
    juce::ValueTree stored;
    if (isRoot)
        stored = tree.getChildWithName(zolt::ids::parameters);
    else if (tree.hasType(zolt::ids::parameters))
        stored = tree;

    // Another root, or a root without parameters: nothing at all changes.
    if (!stored.isValid())
        return false;

    // Made from the stored tree and the parameters' ranges alone, before the locks.
    const auto converted = convertParameterTree(stored);

    const std::scoped_lock restoring(restoreLock);

    if (isRoot)
    {
        const juce::ScopedLock lock(stateLock);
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
        presets.restoreState(tree);
    }

    // Outside stateLock: every parameter set here notifies the host at once, and a host may hold its own lock
    // there while its state thread waits for ours. One by one rather than by replaceState, which holds the
    // parameter tree's lock while it notifies, and getStateInformation waits for that lock too.
    for (const auto& param : converted)
    {
        auto* parameter = parameters.getParameter(param[zolt::ids::id].toString());
        if (parameter == nullptr)
            continue;
        const auto normalised =
            parameter->convertTo0to1(static_cast<float>(static_cast<double>(param[zolt::ids::value])));
        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost(normalised);
    }
    if (isRoot)
        notifyHub();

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
    for (const auto& child : zolt::storedChildrenByParameter(live, getParameters()))
        if (child.isValid())
            ordered.appendChild(child.createCopy(), nullptr);
    return ordered;
}

juce::ValueTree ZOLTAudioProcessor::convertParameterTree(const juce::ValueTree& stored) const
{
    juce::ValueTree result(zolt::ids::parameters);
    const auto& parameterList = getParameters();
    const auto storedChildren = zolt::storedChildrenByParameter(stored, parameterList);
    for (int i = 0; i < parameterList.size(); ++i)
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameterList[i]);
        if (ranged == nullptr)
            continue;

        auto value = zolt::plainDefault(*ranged);
        const auto& child = storedChildren[static_cast<std::size_t>(i)];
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
    // The framework's reading of the binary form, with the text passing the guard before any string is made of
    // it; parsed from memory, so nothing the document names is fetched.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != binaryXmlMagic)
        return;
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (length <= 0)
        return;

    auto xml = zolt::parseGuardedXml(static_cast<const char*>(data) + 8,
                                     static_cast<std::size_t>(std::min(sizeInBytes - 8, length)));
    if (xml == nullptr)
        return;

    applyStateTree(usedStateTree(*xml, getParameters()));
}
