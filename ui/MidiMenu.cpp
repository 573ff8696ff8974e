/*
 * Builds the MIDI popup menu from the learning flag and a list of assigned controller numbers, and
 * turns the chosen item id back into a MidiLearn call. The caller takes assignedControllers once
 * and passes that same list to build and then to handleResult, so a forget id is checked against
 * what the menu listed. Forget ids are firstForget plus the controller number, so CC 7 becomes
 * 107.
 */
#include "ui/MidiMenu.h"

#include "core/MidiLearn.h"

#include <algorithm>

namespace zolt::ui::midiMenu
{

std::vector<int> assignedControllers(const MidiLearn& midiLearn)
{
    std::vector<int> controllers;
    for (const auto& entry : midiLearn.getMappings())
        controllers.push_back(entry.first);
    return controllers;
}

juce::PopupMenu build(const MidiLearn& midiLearn, const std::vector<int>& controllers)
{
    juce::PopupMenu menu;
    // The tick mirrors the learning flag, and choosing the item flips it.
    menu.addItem(learn, "MIDI Learn", true, midiLearn.isLearning());

    juce::PopupMenu commands;
    commands.addItem(learnPreviousBand, "Previous Band");
    commands.addItem(learnNextBand, "Next Band");
    commands.addItem(learnDeleteBand, "Delete Band");
    menu.addSubMenu("Assign the Next CC to", commands);

    const auto mappings = midiLearn.getMappings();
    juce::PopupMenu assignments;
    for (const auto controller : controllers)
        if (const auto found = mappings.find(controller); found != mappings.end())
            assignments.addItem(firstForget + controller,
                                "CC " + juce::String(controller) + ": " + midiLearn.targetName(found->second));
    menu.addSubMenu("Forget an Assignment", assignments, !controllers.empty());

    menu.addSeparator();
    menu.addItem(clearAll, "Clear All", !controllers.empty());
    menu.addItem(revertToDefault, "Revert to Default");
    menu.addItem(saveAsDefault, "Save as Default");
    return menu;
}

void handleResult(MidiLearn& midiLearn, int result, const std::vector<int>& controllers)
{
    switch (result)
    {
    case learn:
        midiLearn.setLearning(!midiLearn.isLearning());
        break;
    case learnPreviousBand:
        midiLearn.learnCommand(MidiLearn::Kind::previousBand);
        break;
    case learnNextBand:
        midiLearn.learnCommand(MidiLearn::Kind::nextBand);
        break;
    case learnDeleteBand:
        midiLearn.learnCommand(MidiLearn::Kind::deleteBand);
        break;
    case clearAll:
        midiLearn.clearAll();
        break;
    case revertToDefault:
        // Clearing runs before the load, so it cannot wipe what loadDefaults assigns.
        midiLearn.clearAll();
        midiLearn.loadDefaults();
        break;
    case saveAsDefault:
        midiLearn.saveDefaults();
        break;
    default:
        // Any other id is read as a forget: 107 forgets CC 7, but only if 7 was in the listed
        // controllers, so an unknown id does nothing.
        if (std::find(controllers.begin(), controllers.end(), result - firstForget) != controllers.end())
            midiLearn.forget(result - firstForget);
        break;
    }
}

} // namespace zolt::ui::midiMenu
