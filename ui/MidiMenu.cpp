#include "ui/MidiMenu.h"

#include "core/MidiLearn.h"

namespace zolt::ui::midiMenu
{

juce::PopupMenu build(const MidiLearn& midiLearn)
{
    juce::PopupMenu menu;
    menu.addItem(learn, "MIDI Learn", true, midiLearn.isLearning());

    juce::PopupMenu commands;
    commands.addItem(learnPreviousBand, "Previous Band");
    commands.addItem(learnNextBand, "Next Band");
    commands.addItem(learnDeleteBand, "Delete Band");
    menu.addSubMenu("Assign the Next CC to", commands);

    const auto mappings = midiLearn.getMappings();
    juce::PopupMenu assignments;
    for (const auto& [controller, mapping] : mappings)
        assignments.addItem(firstForget + controller,
                            "CC " + juce::String(controller) + ": " + midiLearn.targetName(mapping));
    menu.addSubMenu("Forget an Assignment", assignments, !mappings.empty());

    menu.addSeparator();
    menu.addItem(clearAll, "Clear All", !mappings.empty());
    menu.addItem(revertToDefault, "Revert to Default");
    menu.addItem(saveAsDefault, "Save as Default");
    return menu;
}

void handleResult(MidiLearn& midiLearn, int result)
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
        midiLearn.clearAll();
        midiLearn.loadDefaults();
        break;
    case saveAsDefault:
        midiLearn.saveDefaults();
        break;
    default:
        if (result >= firstForget)
            midiLearn.forget(result - firstForget);
        break;
    }
}

} // namespace zolt::ui::midiMenu
