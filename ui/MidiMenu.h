// The MIDI menu: MIDI learn on and off, learning a band command, forgetting assignments and the default
// assignments of the settings file. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

// The menu as the assignments and the learning flag stand now.
juce::PopupMenu build(const MidiLearn& midiLearn);

// Acts on a menu result other than 0 (a dismissed menu); the caller then refreshes the header.
void handleResult(MidiLearn& midiLearn, int result);

} // namespace zolt::ui::midiMenu
