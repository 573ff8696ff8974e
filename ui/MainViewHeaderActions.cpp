// What the header keys and the children's edit callbacks do: history steps, A/B slots and refreshes.
#include "ui/MainView.h"

#include "core/InstanceController.h"
#include "core/SettingsHistory.h"

namespace zolt
{

void MainView::commitAndRefresh()
{
    controller.history().commit();
    timerCallback();
}

void MainView::undo()
{
    controller.history().undo();
    display.syncFromProcessor();
    timerCallback();
}

void MainView::redo()
{
    controller.history().redo();
    display.syncFromProcessor();
    timerCallback();
}

void MainView::selectSlot(int slot)
{
    auto& history = controller.history();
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
