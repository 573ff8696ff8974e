// The MIDI learn menu (placeholder bodies until the menu is built).
#include "ui/MainView.h"

#include "core/ZOLTAudioProcessor.h"

namespace zolt
{

void MainView::showMidiMenu() {}

juce::PopupMenu MainView::buildMidiMenu(const std::vector<int>&)
{
    return {};
}

void MainView::midiMenuResult(int, const std::vector<int>&) {}

} // namespace zolt
