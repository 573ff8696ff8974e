// Undo/redo of whole-instance settings, the two A/B comparison slots and the settings clipboard text.
// Message thread, and the thread that restores the plug-in state: every operation holds the processor's stateLock
// while it uses the history or the slots, and sets parameters (which notifies the host) only after releasing it.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <vector>

class ZOLTAudioProcessor;

namespace zolt
{

// First line of the settings clipboard text and of the band clipboard text.
inline constexpr const char* settingsClipboardHeader = "ZOLT-STATE 1";
inline constexpr const char* bandsClipboardHeader = "ZOLT-BANDS 1";

class SettingsHistory
{
public:
    // One normalised value per parameter, in the order of the processor's parameter list.
    using Values = std::vector<float>;

    static constexpr int maxEntries = 64;
    // Two value vectors are equal when no element differs by more than this.
    static constexpr float tolerance = 1e-7f;

    explicit SettingsHistory(ZOLTAudioProcessor& owner);

    Values capture() const;
    // Pushes the current values as a new entry when they differ from the current entry.
    void commit();
    // Sets every parameter that differs from the target, each in its own change gesture.
    void apply(const Values& target);
    void undo();
    void redo();
    // One entry: the values now in force. Slots are kept.
    void reset();

    // Stores the current values in the active slot and switches to the other one.
    void selectSlot();
    // Stores the current values in the slot that is not active.
    void copyToOtherSlot();

    juce::ValueTree writeParams(const Values& values) const;
    Values readParams(const juce::ValueTree& tree) const;

    juce::ValueTree saveState() const;              // the "AB" tree
    void restoreState(const juce::ValueTree& tree); // tree may be invalid: both slots empty, A active

    juce::String copySettings() const;
    bool pasteSettings(const juce::String& text);

    // What the editor shows (each takes the lock).
    int numEntries() const;
    int getCurrentIndex() const;
    bool canRedo() const;
    int getActiveSlot() const; // 0 = A, 1 = B
    bool slotIsEmpty(int slot) const;

private:
    bool equalValues(const Values& a, const Values& b) const noexcept;

    ZOLTAudioProcessor& processor;
    std::vector<Values> entries; // oldest first; never empty after construction
    int currentIndex = 0;
    std::array<Values, 2> slots; // empty vector = nothing stored
    int activeSlot = 0;
};

} // namespace zolt
