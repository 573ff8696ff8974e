/*
 * Keeps whole-instance settings as vectors of normalised parameter values: a bounded undo list
 * with a current index, and two A/B slots. Each operation copies or indexes these vectors under
 * the processor's stateLock, then passes the chosen target to apply after releasing the lock;
 * where a step should be undoable, commit records the result afterwards. writeParams and
 * readParams convert between vectors and PARAMS trees of plain values keyed by parameter ID, used
 * both for the saved A/B state and for the clipboard text.
 */
#include "core/SettingsHistory.h"

#include "core/GuardedXml.h"
#include "core/StateIds.h"
#include "core/StoredValues.h"
#include "core/ZOLTAudioProcessor.h"

#include <cmath>

namespace zolt
{

namespace
{

const juce::Identifier paramsType{"PARAMS"};
const juce::Identifier abType{"AB"};
const juce::Identifier activeAttribute{"active"};
const juce::Identifier slotAttribute{"slot"};

} // namespace

SettingsHistory::SettingsHistory(ZOLTAudioProcessor& owner) : processor(owner)
{
    reset();
}

SettingsHistory::Values SettingsHistory::capture() const
{
    // juce::CriticalSection is re-entrant, so commit, reset and the slot functions call this while
    // already holding the lock.
    const juce::ScopedLock lock(processor.stateLock);
    const auto& parameters = processor.getParameters();
    Values values;
    values.reserve(static_cast<size_t>(parameters.size()));
    for (auto* parameter : parameters)
        values.push_back(parameter->getValue());
    return values;
}

bool SettingsHistory::equalValues(const Values& a, const Values& b) const noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

void SettingsHistory::commit()
{
    const juce::ScopedLock lock(processor.stateLock);
    auto values = capture();
    // Equal values add nothing, so repeated commits, such as the one undo makes first, leave no
    // duplicate entries.
    if (equalValues(values, entries[static_cast<size_t>(currentIndex)]))
        return;

    // Drops the redo entries past the current one before pushing: with 3 entries and currentIndex
    // 0, entries 1 and 2 go and the new entry becomes index 1.
    entries.erase(entries.begin() + currentIndex + 1, entries.end());
    entries.push_back(std::move(values));
    // Each push adds one entry, so erasing only the oldest keeps the list at maxEntries at most.
    if (static_cast<int>(entries.size()) > maxEntries)
        entries.erase(entries.begin());
    currentIndex = static_cast<int>(entries.size()) - 1;
}

// Without stateLock: each change notifies the host at once, and a host may hold its own lock there while its
// state thread waits for ours. The parameters are safe to set from any thread.
void SettingsHistory::apply(const Values& target)
{
    const auto& parameters = processor.getParameters();
    // A shorter target sets only that many parameters; the empty target undo or redo leave when
    // there is nowhere to go changes nothing.
    const auto count = std::min(static_cast<size_t>(parameters.size()), target.size());
    for (size_t i = 0; i < count; ++i)
    {
        auto* parameter = parameters[static_cast<int>(i)];
        // Skipped parameters send no gesture and no host notification.
        if (std::abs(parameter->getValue() - target[i]) < tolerance)
            continue;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(target[i]);
        parameter->endChangeGesture();
    }
}

void SettingsHistory::undo()
{
    Values target;
    {
        const juce::ScopedLock lock(processor.stateLock);
        // An edit not committed yet becomes an entry, so redo can come back to it.
        commit();
        // At index 0 the target stays empty, though the commit above may still have added an
        // entry.
        if (currentIndex > 0)
            target = entries[static_cast<size_t>(--currentIndex)];
    }
    apply(target);
}

void SettingsHistory::redo()
{
    Values target;
    {
        const juce::ScopedLock lock(processor.stateLock);
        // With no entry past the current one the target stays empty and apply does nothing.
        if (currentIndex + 1 < static_cast<int>(entries.size()))
            target = entries[static_cast<size_t>(++currentIndex)];
    }
    apply(target);
}

void SettingsHistory::reset()
{
    const juce::ScopedLock lock(processor.stateLock);
    entries.clear();
    entries.push_back(capture());
    currentIndex = 0;
}

void SettingsHistory::selectSlot()
{
    Values target;
    {
        const juce::ScopedLock lock(processor.stateLock);
        slots[static_cast<size_t>(activeSlot)] = capture();
        activeSlot = 1 - activeSlot;
        auto& now = slots[static_cast<size_t>(activeSlot)];
        // A slot switched to for the first time receives a copy of the values just stored and the
        // parameters stay as they are, so the first switch from A leaves both slots equal.
        if (now.empty())
            now = slots[static_cast<size_t>(1 - activeSlot)];
        else
            target = now;
    }
    apply(target);
    // Taken after apply, so the switch becomes one undo step; commit takes the lock itself.
    commit();
}

void SettingsHistory::copyToOtherSlot()
{
    const juce::ScopedLock lock(processor.stateLock);
    slots[static_cast<size_t>(1 - activeSlot)] = capture();
}

juce::ValueTree SettingsHistory::writeParams(const Values& values) const
{
    juce::ValueTree tree(paramsType);
    const auto& parameters = processor.getParameters();
    const auto count = std::min(static_cast<size_t>(parameters.size()), values.size());
    for (size_t i = 0; i < count; ++i)
    {
        // Only ranged parameters have an ID to be stored under; the rest are left out and
        // readParams gives them their defaults.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]))
        {
            juce::ValueTree param(ids::param);
            param.setProperty(ids::id, ranged->getParameterID(), nullptr);
            param.setProperty(ids::value, static_cast<double>(toPlain(*ranged, values[i])), nullptr);
            tree.appendChild(param, nullptr);
        }
    }
    return tree;
}

SettingsHistory::Values SettingsHistory::readParams(const juce::ValueTree& tree) const
{
    const auto& parameters = processor.getParameters();
    const auto stored = storedChildrenByParameter(tree, parameters);
    Values values;
    values.reserve(static_cast<size_t>(parameters.size()));
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        // Starting from the default means a parameter missing from the tree, or with a value that
        // cannot be read, returns to its default instead of keeping its current value.
        auto value = parameter->getDefaultValue();
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        {
            const auto& child = stored[static_cast<size_t>(i)];
            if (child.isValid() && child.hasProperty(ids::value))
                if (const auto plain = storedPlainValue(*ranged, child[ids::value]))
                    value = ranged->getNormalisableRange().convertTo0to1(*plain);
        }
        values.push_back(value);
    }
    return values;
}

juce::ValueTree SettingsHistory::saveState() const
{
    const juce::ScopedLock lock(processor.stateLock);
    juce::ValueTree ab(abType);
    // The active slot is written even when both slots are empty; an empty slot gets no child at
    // all.
    ab.setProperty(activeAttribute, activeSlot, nullptr);
    for (size_t slot = 0; slot < slots.size(); ++slot)
    {
        if (slots[slot].empty())
            continue;
        auto params = writeParams(slots[slot]);
        params.setProperty(slotAttribute, slot == 0 ? "A" : "B", nullptr);
        ab.appendChild(params, nullptr);
    }
    return ab;
}

void SettingsHistory::restoreState(const juce::ValueTree& tree)
{
    const juce::ScopedLock lock(processor.stateLock);
    slots[0].clear();
    slots[1].clear();
    activeSlot = 0;
    if (!tree.isValid())
        return;

    // Any stored number is clamped to 0 or 1, and a missing attribute selects A.
    activeSlot = juce::jlimit(0, 1, static_cast<int>(tree.getProperty(activeAttribute, 0)));
    // A later child for a slot replaces an earlier one, so only the last of each is read.
    juce::ValueTree lastA, lastB;
    for (const auto& child : tree)
    {
        const auto slot = child[slotAttribute].toString();
        if (slot == "A")
            lastA = child;
        else if (slot == "B")
            lastB = child;
    }
    if (lastA.isValid())
        slots[0] = readParams(lastA);
    if (lastB.isValid())
        slots[1] = readParams(lastB);
}

juce::String SettingsHistory::copySettings() const
{
    const juce::ScopedLock lock(processor.stateLock);
    // The header line lets pasteSettings recognise the text; the XML follows after the first
    // newline.
    return juce::String(settingsClipboardHeader) + "\n" + writeParams(capture()).toXmlString();
}

bool SettingsHistory::pasteSettings(const juce::String& text)
{
    // Text without the header is refused before any parsing.
    if (!text.startsWith(settingsClipboardHeader))
        return false;

    // Parsed from the text itself, so nothing the text names is fetched.
    const auto document = parseGuardedXml(text.fromFirstOccurrenceOf("\n", false, false));
    if (document == nullptr)
        return false;

    // Parameters the pasted list lacks get their defaults through readParams, so a paste can
    // change every parameter.
    apply(readParams(parameterListTree(*document, processor.getParameters())));
    // The whole paste becomes a single undo step.
    commit();
    return true;
}

int SettingsHistory::numEntries() const
{
    const juce::ScopedLock lock(processor.stateLock);
    return static_cast<int>(entries.size());
}

int SettingsHistory::getCurrentIndex() const
{
    const juce::ScopedLock lock(processor.stateLock);
    return currentIndex;
}

bool SettingsHistory::canRedo() const
{
    const juce::ScopedLock lock(processor.stateLock);
    return currentIndex + 1 < static_cast<int>(entries.size());
}

int SettingsHistory::getActiveSlot() const
{
    const juce::ScopedLock lock(processor.stateLock);
    return activeSlot;
}

bool SettingsHistory::slotIsEmpty(int slot) const
{
    const juce::ScopedLock lock(processor.stateLock);
    // Numbers other than 0 and 1 report empty instead of indexing past the array.
    return slot < 0 || slot > 1 || slots[static_cast<size_t>(slot)].empty();
}

} // namespace zolt
