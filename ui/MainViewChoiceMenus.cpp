// The mode, character and resolution keys' menus of the main view.
#include "ui/MainView.h"

#include "core/InstanceController.h"
#include "ui/ChoiceMenu.h"

namespace zolt
{

namespace
{

void showFor(MainView& view, juce::PopupMenu menu, juce::Component& key, const char* parameterId)
{
    menu.setLookAndFeel(&view.menuLook);
    // The menu is asynchronous. The SafePointer becomes null if the view is deleted before a pick,
    // and the result is then dropped. parameterId is captured as a raw pointer, so it must outlive
    // the open menu.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&key),
                       [safe = juce::Component::SafePointer<MainView>(&view), parameterId](int result)
                       {
                           if (safe != nullptr)
                               safe->choiceMenuResult(parameterId, result);
                       });
}

} // namespace

void MainView::showChoiceMenu(const char* parameterId, zolt::ui::TextKey& key, int itemLimit)
{
    // If the processor lacks the parameter, no menu opens and the key does nothing.
    if (ui::findChoiceParameter(controller.parameters(), parameterId) != nullptr)
        showFor(*this, buildChoiceMenu(parameterId, itemLimit), key, parameterId);
}

void MainView::showResolutionMenu()
{
    if (ui::findChoiceParameter(controller.parameters(), "lpres") != nullptr)
        showFor(*this, buildResolutionMenu(), resolutionKey, "lpres");
}

juce::PopupMenu MainView::buildChoiceMenu(const char* parameterId, int itemLimit)
{
    auto* parameter = ui::findChoiceParameter(controller.parameters(), parameterId);
    return parameter != nullptr ? ui::buildChoiceMenu(*parameter, itemLimit) : juce::PopupMenu();
}

juce::PopupMenu MainView::buildResolutionMenu()
{
    auto* parameter = ui::findChoiceParameter(controller.parameters(), "lpres");
    // Unlike the other choice menus, the resolution menu is also built from the controller and its
    // current sample rate.
    return parameter != nullptr ? ui::buildResolutionMenu(*parameter, controller, controller.sampleRate())
                                : juce::PopupMenu();
}

void MainView::choiceMenuResult(const char* parameterId, int result)
{
    auto* parameter = ui::findChoiceParameter(controller.parameters(), parameterId);
    // Only a result that applyChoiceResult reports as applied is committed as an undo step and
    // refreshes the header.
    if (parameter != nullptr && ui::applyChoiceResult(*parameter, result))
        commitAndRefresh();
}

} // namespace zolt
