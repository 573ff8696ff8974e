// The preset menu and its dialogs (placeholder bodies until the menu is built).
#include "ui/MainView.h"

#include "core/ZOLTAudioProcessor.h"

namespace zolt
{

void MainView::showPresetMenu() {}

void MainView::savePreset() {}

void MainView::askName(const juce::String&, const juce::String&, std::function<void(const juce::String&)>) {}

juce::PopupMenu MainView::buildPresetMenu(const std::vector<zolt::PresetRef>&, const std::vector<zolt::PresetRef>&)
{
    return {};
}

void MainView::presetMenuResult(int, const std::vector<zolt::PresetRef>&, const std::vector<zolt::PresetRef>&) {}

void MainView::saveAsTyped(const juce::String&, const juce::String&) {}

void MainView::renameAsTyped(const juce::String&) {}

} // namespace zolt
