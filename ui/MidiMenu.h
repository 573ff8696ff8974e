// The MIDI menu: MIDI learn on and off, learning a band command, forgetting assignments and the default
// assignments of the settings file. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zolt
{
class MidiLearn;
}

namespace zolt::ui::midiMenu
{

enum ItemId : int
{
    learn = 1,
    clearAll = 2,
    revertToDefault = 3,
    saveAsDefault = 4,
    learnPreviousBand = 10,
    learnNextBand = 11,
    learnDeleteBand = 12,
    firstForget = 100 // + controller number
};

// The controller numbers that have an assignment, ascending: what the menu lists.
std::vector<int> assignedControllers(const MidiLearn& midiLearn);

// The menu for the learning flag as it stands and the given assigned controllers.
juce::PopupMenu build(const MidiLearn& midiLearn, const std::vector<int>& controllers);

// Acts on a menu result other than 0 (a dismissed menu) of a menu that listed `controllers`; the caller then
// refreshes the header.
void handleResult(MidiLearn& midiLearn, int result, const std::vector<int>& controllers);

} // namespace zolt::ui::midiMenu
