// The MIDI key's menu of the main view.
#include "ui/MainView.h"

#include "core/ZOLTAudioProcessor.h"
#include "ui/MidiMenu.h"

namespace zolt
{

void MainView::showMidiMenu()
{
    auto controllers = ui::midiMenu::assignedControllers(audioProcessor.midiLearn);
    auto menu = buildMidiMenu(controllers);
    menu.setLookAndFeel(&menuLook);
    menu.showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&midiKey),
        [safe = juce::Component::SafePointer<MainView>(this), controllers = std::move(controllers)](int result)
        {
            if (safe != nullptr)
                safe->midiMenuResult(result, controllers);
        });
}

juce::PopupMenu MainView::buildMidiMenu(const std::vector<int>& controllers)
{
    return ui::midiMenu::build(audioProcessor.midiLearn, controllers);
}

void MainView::midiMenuResult(int result, const std::vector<int>& controllers)
{
    if (result == 0)
        return;
    ui::midiMenu::handleResult(audioProcessor.midiLearn, result, controllers);
    timerCallback();
}

} // namespace zolt
