// What the header keys and the children's edit callbacks do: history steps, A/B slots and refreshes.
#include "ui/MainView.h"

#include "core/ZOLTAudioProcessor.h"

namespace zolt
{

void MainView::commitAndRefresh()
{
    audioProcessor.history.commit();
    timerCallback();
}

void MainView::undo()
{
    audioProcessor.history.undo();
    display.syncFromProcessor();
    timerCallback();
}

void MainView::redo()
{
    audioProcessor.history.redo();
    display.syncFromProcessor();
    timerCallback();
}

void MainView::selectSlot(int slot)
{
    auto& history = audioProcessor.history;
    history.commit();
    if (slot != history.getActiveSlot())
        history.selectSlot();
    display.syncFromProcessor();
    timerCallback();
}

void MainView::refreshAll()
{
    display.syncFromProcessor();
    bandStrip.bindTo(display.focusedBand);
    updateChoiceLabels();
    timerCallback();
}

} // namespace zolt
