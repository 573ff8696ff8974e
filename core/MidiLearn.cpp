/*
 * Maps MIDI control changes to parameters or band commands. The audio thread packs each control
 * change into a lock-free ring with pushControllers. process, run on the message thread, drains
 * that ring and keeps the last value for each controller. It then either records a new mapping
 * while learning or hands the value to apply, which moves the mapped parameter or calls a band
 * callback. Learning takes its target from a command set by learnCommand, or else from the
 * parameter whose gesture began after learning was armed. Mappings are guarded by a lock and are
 * saved and loaded as a ValueTree, either in the host state or in a settings file.
 */
#include "core/MidiLearn.h"

#include "core/DataFolder.h"
#include "core/ParameterIds.h"
#include "core/StoredValues.h"
#include "core/XmlFiles.h"

namespace zolt
{
namespace
{

const juce::Identifier midiType{"MIDI"};
const juce::Identifier ccType{"CC"};
const juce::Identifier numberId{"number"};
const juce::Identifier kindId{"kind"};
const juce::Identifier idId{"id"};
const juce::Identifier settingsType{"ZOLTSettings"};

} // namespace

MidiLearn::MidiLearn(juce::AudioProcessor& owner) : processor(owner)
{
    // Listening to every parameter lets parameterGestureChanged record which one the user touches
    // while learning; the destructor removes the same listeners.
    for (auto* parameter : processor.getParameters())
        parameter->addListener(this);
}

MidiLearn::~MidiLearn()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener(this);
}

void MidiLearn::pushControllers(const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        // A short event (a host may add fewer bytes than a control change has) has no value to read.
        if (metadata.numBytes < 3 || (metadata.data[0] & 0xf0) != 0xb0)
            continue;

        // Only this thread writes writePos, so a relaxed load is enough; the acquire load of
        // readPos sees the slots the consumer has freed.
        const int write = writePos.load(std::memory_order_relaxed);
        // One slot always stays empty so that full and empty can be told apart: with ringSize 512,
        // at most 511 events wait.
        const int next = (write + 1) % ringSize;
        if (next == readPos.load(std::memory_order_acquire))
            return; // full: this event and the rest of the block are dropped

        // Controller and value are packed into one int: controller 7 with value 100 becomes
        // 7*256+100 = 1892.
        ring[static_cast<std::size_t>(write)] = (metadata.data[1] << 8) + metadata.data[2];
        writePos.store(next, std::memory_order_release);
    }
}

void MidiLearn::process(const Callbacks& callbacks)
{
    // -1 marks a controller that sent no event in this tick.
    std::array<int, numControllers> latest;
    latest.fill(-1);
    // A button pressed and released within one tick leaves only its release as the last value; a command
    // must still fire, so each controller also notes whether any of its values in the tick rose through 64.
    std::array<int, numControllers> previous = lastValue;
    std::array<bool, numControllers> rose{};

    // The acquire load makes every entry written before it visible; events pushed after this read
    // wait for the next tick.
    const int write = writePos.load(std::memory_order_acquire);
    int read = readPos.load(std::memory_order_relaxed);
    while (read != write)
    {
        const int entry = ring[static_cast<std::size_t>(read)];
        read = (read + 1) % ringSize;
        // The mask keeps the index in 0..127, inside the 128-entry arrays.
        const auto controller = static_cast<std::size_t>((entry >> 8) & 0x7f);
        const int value = entry & 0x7f;
        // Example: lastValue 0, then 127 and 0 arrive in one tick. The 127 sets rose, the final 0
        // becomes latest, and apply still fires the command.
        if (value >= 64 && previous[controller] < 64)
            rose[controller] = true;
        previous[controller] = value;
        latest[controller] = value;
    }
    // Releasing readPos hands the drained slots back to the producer.
    readPos.store(read, std::memory_order_release);

    for (int c = 0; c < numControllers; ++c)
    {
        const auto index = static_cast<std::size_t>(c);
        if (latest[index] < 0)
            continue;

        // A pending command takes the first controller in number order that moved in this tick.
        // Since learning is then off, later controllers in the same tick are applied normally.
        if (learning.load(std::memory_order_relaxed) && pendingCommand)
        {
            {
                const juce::ScopedLock lock(mappingsLock);
                mappings[c] = {pendingKind, pendingId};
            }
            pendingCommand = false;
            learning.store(false, std::memory_order_relaxed);
            continue;
        }

        if (learning.load(std::memory_order_relaxed))
        {
            // The exchange clears the touched index, so one touch gives only one mapping; with no
            // touch, the value falls through to apply.
            const int touched = touchedParameter.exchange(-1);
            const auto& parameters = processor.getParameters();
            auto* ranged = juce::isPositiveAndBelow(touched, parameters.size())
                               ? dynamic_cast<juce::RangedAudioParameter*>(parameters[touched])
                               : nullptr;
            if (ranged != nullptr)
            {
                const auto id = ranged->getParameterID();
                int band = -1;
                juce::String suffix;
                Mapping mapping{Kind::parameter, id};
                // A parameter of the currently selected band is stored as activeBand with only its
                // suffix, so the controller follows whichever band is selected later. For example,
                // touching a "b03_" parameter while band index 2 is selected stores only the text
                // after "b03_".
                if (parseBandParameterId(id, band, suffix) && callbacks.selectedBand &&
                    band == callbacks.selectedBand())
                    mapping = {Kind::activeBand, suffix};

                const juce::ScopedLock lock(mappingsLock);
                mappings[c] = mapping;
                continue;
            }
        }

        // applying is true while apply moves a parameter, so parameterGestureChanged does not take
        // the resulting gesture for a user touch.
        applying.store(true, std::memory_order_relaxed);
        apply(c, latest[index], rose[index], callbacks);
        applying.store(false, std::memory_order_relaxed);
    }
}

void MidiLearn::apply(int controller, int value, bool roseThroughMiddle, const Callbacks& callbacks)
{
    // Stored even for an unmapped controller, so that the rise-through-64 test in the next tick
    // compares against it.
    lastValue[static_cast<std::size_t>(controller)] = value;

    Mapping mapping;
    {
        const juce::ScopedLock lock(mappingsLock);
        // The mapping is copied and the lock released before any callback or parameter is called.
        const auto found = mappings.find(controller);
        if (found == mappings.end())
            return;
        mapping = found->second;
    }

    juce::String target;
    switch (mapping.kind)
    {
    case Kind::previousBand:
        // Commands fire only on a rise through 64, so holding or releasing a button does nothing.
        if (roseThroughMiddle && callbacks.stepBand)
            callbacks.stepBand(-1);
        return;
    case Kind::nextBand:
        if (roseThroughMiddle && callbacks.stepBand)
            callbacks.stepBand(1);
        return;
    case Kind::deleteBand:
        if (roseThroughMiddle && callbacks.deleteSelectedBand)
            callbacks.deleteSelectedBand();
        return;
    case Kind::activeBand:
    {
        const int band = callbacks.selectedBand ? callbacks.selectedBand() : -1;
        // With no band selected, an activeBand mapping does nothing.
        if (band < 0)
            return;
        target = bandParameterId(band, mapping.parameterId.toRawUTF8());
        break;
    }
    case Kind::parameter:
    default:
        target = mapping.parameterId;
        break;
    }

    // An ID that matches no parameter, for example one from loaded state, is skipped.
    if (auto* parameter = findParameter(target))
    {
        parameter->beginChangeGesture();
        // Maps 0..127 onto the normalised range: 64 becomes about 0.504.
        parameter->setValueNotifyingHost(static_cast<float>(value) / 127.0f);
        parameter->endChangeGesture();
    }
}

juce::RangedAudioParameter* MidiLearn::findParameter(const juce::String& id) const
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

void MidiLearn::parameterValueChanged(int, float) {}

void MidiLearn::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    // Ignored outside learning and during apply's own gestures; if several gestures start before
    // process runs, the last one wins.
    if (gestureIsStarting && learning.load(std::memory_order_relaxed) && !applying.load(std::memory_order_relaxed))
        touchedParameter.store(parameterIndex);
}

void MidiLearn::setLearning(bool on)
{
    learning.store(on, std::memory_order_relaxed);
    // Clearing the touch means only a parameter touched after this call can be learned.
    touchedParameter.exchange(-1);
    pendingCommand = false;
}

void MidiLearn::learnCommand(Kind kind)
{
    learning.store(true, std::memory_order_relaxed);
    pendingCommand = true;
    pendingKind = kind;
    pendingId = {};
    touchedParameter.exchange(-1);
}

void MidiLearn::forget(int controller)
{
    const juce::ScopedLock lock(mappingsLock);
    mappings.erase(controller);
}

void MidiLearn::clearAll()
{
    const juce::ScopedLock lock(mappingsLock);
    mappings.clear();
}

std::map<int, MidiLearn::Mapping> MidiLearn::getMappings() const
{
    const juce::ScopedLock lock(mappingsLock);
    return mappings;
}

juce::String MidiLearn::targetName(const Mapping& mapping) const
{
    switch (mapping.kind)
    {
    case Kind::parameter:
        if (auto* parameter = findParameter(mapping.parameterId))
            return parameter->getName(64);
        return mapping.parameterId;
    case Kind::activeBand:
        // Band 1's parameter supplies the display name, with its "Band 1 " prefix cut off.
        if (auto* parameter = findParameter(bandParameterId(0, mapping.parameterId.toRawUTF8())))
            return "Selected Band " + parameter->getName(64).fromFirstOccurrenceOf("Band 1 ", false, false);
        return "Selected Band " + mapping.parameterId;
    case Kind::previousBand:
        return "Previous Band";
    case Kind::nextBand:
        return "Next Band";
    case Kind::deleteBand:
        return "Delete Band";
    default:
        return mapping.parameterId;
    }
}

juce::ValueTree MidiLearn::saveState() const
{
    juce::ValueTree tree(midiType);
    const juce::ScopedLock lock(mappingsLock);
    for (const auto& [number, mapping] : mappings)
    {
        juce::ValueTree cc(ccType);
        cc.setProperty(numberId, number, nullptr);
        cc.setProperty(kindId, kindName(mapping.kind), nullptr);
        cc.setProperty(idId, mapping.parameterId, nullptr);
        tree.appendChild(cc, nullptr);
    }
    return tree;
}

void MidiLearn::loadState(const juce::ValueTree& tree)
{
    if (!tree.hasType(midiType))
        return;

    std::map<int, Mapping> loaded;
    for (const auto& child : tree)
    {
        // A child with no number, or with one outside 0..127, is dropped; when a number repeats,
        // the last child read wins.
        const int number = child.hasProperty(numberId) ? static_cast<int>(child[numberId]) : -1;
        if (number < 0 || number >= numControllers)
            continue;
        loaded[number] = {kindFromName(child[kindId].toString()), child[idId].toString()};
    }

    const juce::ScopedLock lock(mappingsLock);
    // The whole map is swapped under the lock, so a reader never sees a half-loaded set.
    mappings = std::move(loaded);
}

juce::ValueTree MidiLearn::storedMapTree(juce::XmlElement& xml)
{
    // First pass: find, for each controller number, the last child that carries it.
    std::array<juce::XmlElement*, numControllers> last{};
    for (auto* child : xml.getChildIterator())
    {
        if (child->isTextElement() || !child->hasAttribute(numberId.toString()))
            continue;
        const auto number = child->getStringAttribute(numberId.toString()).getIntValue();
        if (number >= 0 && number < numControllers)
            last[static_cast<size_t>(number)] = child;
    }

    std::vector<juce::ValueTree> used;
    for (auto* child : xml.getChildIterator())
        if (!child->isTextElement() && child->hasAttribute(numberId.toString()))
            if (const auto number = child->getStringAttribute(numberId.toString()).getIntValue();
                number >= 0 && number < numControllers && last[static_cast<size_t>(number)] == child)
            {
                // The entries are written back as read: cut, so that they re-save within the size read.
                used.push_back(attributesTree(*child));
                cutStoredTexts(used.back());
            }
    // The parent keeps its own attributes, and only the chosen children are added, in file order.
    auto tree = attributesTree(xml);
    for (const auto& child : used)
        tree.appendChild(child, nullptr);
    return tree;
}

juce::File MidiLearn::settingsFile() const
{
    if (settingsPathOverride.isNotEmpty())
        return juce::File(settingsPathOverride);
    return dataFolder().getChildFile("Settings.xml");
}

bool MidiLearn::saveDefaults() const
{
    const auto file = settingsFile();

    // A file that is there but cannot be read is left as it is: it may hold settings that are not ours to drop.
    std::unique_ptr<juce::XmlElement> root;
    if (file.exists())
    {
        root = readXmlFile(file);
        if (root == nullptr)
            return false;
    }
    // A missing file, or a root of another type, starts a new settings root.
    if (root == nullptr || root->getTagName() != settingsType.toString())
        root = std::make_unique<juce::XmlElement>(settingsType);

    // Edited as XML, so every other child and attribute is written back exactly as read.
    if (auto* oldMidi = firstChildOfType(*root, midiType))
        root->removeChildElement(oldMidi, true);
    if (auto midi = saveState().createXml())
        root->addChildElement(midi.release());

    // Written to a temporary file beside the target, which then replaces it whole.
    return writeXmlFile(*root, file);
}

bool MidiLearn::loadDefaults()
{
    const auto xml = readXmlFile(settingsFile());
    if (xml == nullptr)
        return false;

    auto* midi = firstChildOfType(*xml, midiType);
    if (midi == nullptr)
        return false;

    // storedMapTree trims the element before loadState reads it.
    loadState(storedMapTree(*midi));
    return true;
}

const char* MidiLearn::kindName(Kind kind) noexcept
{
    switch (kind)
    {
    case Kind::activeBand:
        return "activeBand";
    case Kind::previousBand:
        return "previousBand";
    case Kind::nextBand:
        return "nextBand";
    case Kind::deleteBand:
        return "deleteBand";
    case Kind::parameter:
    default:
        return "parameter";
    }
}

MidiLearn::Kind MidiLearn::kindFromName(const juce::String& name) noexcept
{
    // An unknown or empty name falls back to parameter, which is also what kindName gives by
    // default.
    for (const auto kind : {Kind::activeBand, Kind::previousBand, Kind::nextBand, Kind::deleteBand})
        if (name == kindName(kind))
            return kind;
    return Kind::parameter;
}

} // namespace zolt
