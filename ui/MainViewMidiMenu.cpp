// The MIDI key's menu of the main view.
#include "ui/MainView.h"

#include "core/InstanceController.h"
#include "core/MidiLearn.h"
#include "ui/MidiMenu.h"

namespace zolt
{

void MainView::showMidiMenu()
{
    auto controllers = ui::midiMenu::assignedControllers(controller.midiLearn());
    auto menu = buildMidiMenu(controllers);
    menu.setLookAndFeel(&menuLook);
    // The controller list is moved into the callback, so the picked item is read against the same
    // list the menu was numbered from.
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
    return ui::midiMenu::build(controller.midiLearn(), controllers);
}

void MainView::midiMenuResult(int result, const std::vector<int>& controllers)
{
    // A result of 0 means the menu was dismissed; nothing changes and the header is not refreshed.
    if (result == 0)
        return;
    ui::midiMenu::handleResult(controller.midiLearn(), result, controllers);
    timerCallback();
}

} // namespace zolt
