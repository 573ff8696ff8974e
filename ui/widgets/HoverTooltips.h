// Tooltips for one window, looked for only while the pointer is over it: a tooltip window polls the pointer
// several times a second for as long as it exists, which would wake an idle program for nothing. Message thread
// only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace zolt::ui
{

class HoverTooltips : private juce::MouseListener
{
public:
    HoverTooltips(juce::Component& windowContent, int delayMs, juce::LookAndFeel& look)
        : owner(windowContent), delay(delayMs), lookAndFeel(look)
    {
        owner.addMouseListener(this, true);
    }

    ~HoverTooltips() override
    {
        owner.removeMouseListener(this);
        hide();
    }

    bool isLooking() const { return tips.has_value(); }

private:
    void mouseEnter(const juce::MouseEvent&) override { show(); }
    void mouseMove(const juce::MouseEvent&) override { show(); }

    void mouseExit(const juce::MouseEvent&) override
    {
        // Moving from one child to the next also leaves one: only once the events settled is it known whether the
        // pointer left the window.
        juce::MessageManager::callAsync(
            [weak = juce::WeakReference<HoverTooltips>(this)]
            {
                if (weak != nullptr && !weak->pointerIsOver())
                    weak->hide();
            });
    }

    bool pointerIsOver() const
    {
        auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
        return under != nullptr && (under == &owner || owner.isParentOf(under));
    }

    void show()
    {
        if (tips.has_value())
            return;
        tips.emplace(&owner, delay);
        tips->setLookAndFeel(&lookAndFeel);
    }

    void hide()
    {
        if (!tips.has_value())
            return;
        tips->setLookAndFeel(nullptr);
        tips.reset();
    }

    juce::Component& owner;
    int delay;
    juce::LookAndFeel& lookAndFeel;
    std::optional<juce::TooltipWindow> tips;

    JUCE_DECLARE_WEAK_REFERENCEABLE(HoverTooltips)
};

} // namespace zolt::ui
