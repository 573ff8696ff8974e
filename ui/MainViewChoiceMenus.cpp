// The mode, character and resolution menus (placeholder bodies until the menus are built).
#include "ui/MainView.h"

#include "core/ZOLTAudioProcessor.h"

namespace zolt
{

void MainView::showChoiceMenu(const char*, zolt::ui::TextKey&, int) {}

void MainView::showResolutionMenu() {}

juce::PopupMenu MainView::buildChoiceMenu(const char*, int)
{
    return {};
}

juce::PopupMenu MainView::buildResolutionMenu()
{
    return {};
}

void MainView::choiceMenuResult(const char*, int) {}

} // namespace zolt
