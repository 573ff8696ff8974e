#include "ui/widgets/HoverTooltips.h"

namespace zolt::ui
{

namespace
{
// Wandering further than this while a tip is due starts the wait again, as a moving pointer asks for no tip.
constexpr int restRadius = 12;
// Shortly after a tip went, the next control's tip shows at once: the user is reading tips.
constexpr juce::uint32 readingMs = 500;
} // namespace

HoverTooltips::HoverTooltips(juce::Component& windowContent, int delayMs, juce::LookAndFeel& look)
    : owner(windowContent), delay(delayMs)
{
    bubble.setLookAndFeel(&look);
    bubble.setOpaque(true);
    bubble.setAlwaysOnTop(true);
    bubble.setAccessible(false);
    // Ignoring the pointer, the bubble neither steals the events it is shown for nor stirs fake moves.
    bubble.setInterceptsMouseClicks(false, false);
    owner.addChildComponent(bubble);
    owner.addMouseListener(this, true);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

HoverTooltips::~HoverTooltips()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    owner.removeMouseListener(this);
    owner.removeChildComponent(&bubble);
    bubble.setLookAndFeel(nullptr);
}

juce::String HoverTooltips::getShownTip() const
{
    return bubble.isVisible() ? bubble.text : juce::String();
}

void HoverTooltips::pointerMoved(juce::Point<int> screenPosition)
{
    const auto tip = tipUnderPointer();
    const auto reading = bubble.isVisible() || juce::Time::getApproximateMillisecondCounter() - lastHideMs < readingMs;
    if (tip.isEmpty())
    {
        hide();
        stopTimer();
        return;
    }
    if (reading)
    {
        if (tip != getShownTip())
            show(tip, screenPosition);
        return;
    }
    if (!isTimerRunning() || tip != dueTip || screenPosition.getDistanceFrom(dueFrom) > restRadius)
    {
        dueTip = tip;
        dueFrom = screenPosition;
        startTimer(delay);
    }
}

void HoverTooltips::timerCallback()
{
    stopTimer();
    const auto pointer = juce::Desktop::getInstance().getMainMouseSource();
    const auto tip = tipUnderPointer();
    if (tip.isNotEmpty() && tip == dueTip)
        show(tip, pointer.getScreenPosition().roundToInt());
}

juce::String HoverTooltips::tipUnderPointer() const
{
    const auto pointer = juce::Desktop::getInstance().getMainMouseSource();
    auto* under = pointer.isTouch() ? nullptr : pointer.getComponentUnderMouse();
    if (under == nullptr || !(under == &owner || owner.isParentOf(under)) || !juce::Process::isForegroundProcess() ||
        juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ||
        under->isCurrentlyBlockedByAnotherModalComponent())
        return {};
    // A pointer still where it pressed has just clicked: its tip would cover what the click opened or changed.
    if (pointer.getScreenPosition() == pointer.getLastMouseDownPosition())
        return {};
    if (auto* client = dynamic_cast<juce::TooltipClient*>(under))
        return client->getTooltip();
    return {};
}

void HoverTooltips::show(const juce::String& tip, juce::Point<int> screenPosition)
{
    if (bubble.text != tip)
    {
        bubble.text = tip;
        bubble.repaint();
    }
    bubble.setBounds(bubble.getLookAndFeel().getTooltipBounds(tip, owner.getLocalPoint(nullptr, screenPosition),
                                                              owner.getLocalBounds()));
    bubble.setVisible(true);
    bubble.toFront(false);
}

void HoverTooltips::hide()
{
    if (!bubble.isVisible())
        return;
    bubble.setVisible(false);
    bubble.text.clear();
    lastHideMs = juce::Time::getApproximateMillisecondCounter();
}

void HoverTooltips::dismiss()
{
    stopTimer();
    hide();
    // A click or a turn of the wheel asks for no tip: the next one waits its full delay again.
    lastHideMs = 0;
}

void HoverTooltips::mouseExit(const juce::MouseEvent&)
{
    // Moving from one child to the next also leaves one: only once the events settled is it known whether the
    // pointer left the window.
    juce::MessageManager::callAsync(
        [weak = juce::WeakReference<HoverTooltips>(this)]
        {
            if (weak == nullptr)
                return;
            auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
            if (under == nullptr || !(under == &weak->owner || weak->owner.isParentOf(under)))
            {
                weak->stopTimer();
                weak->hide();
            }
        });
}

void HoverTooltips::globalFocusChanged(juce::Component*)
{
    if (!juce::Process::isForegroundProcess())
    {
        stopTimer();
        hide();
    }
}

} // namespace zolt::ui
