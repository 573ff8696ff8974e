// Tooltips for one window: a control's tip shows once the pointer has rested on it for a moment. They follow the
// pointer's own events and run a timer only while a tip is due: the framework's tooltip window polls the pointer,
// and makes the desktop poll it too, several times a second for as long as it exists, also while the pointer rests
// on the window, which keeps an idle program awake. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zolt::ui
{

class HoverTooltips : private juce::MouseListener, private juce::FocusChangeListener, private juce::Timer
{
public:
    HoverTooltips(juce::Component& windowContent, int delayMs, juce::LookAndFeel& look);
    ~HoverTooltips() override;

    // The tip on show, or an empty string.
    juce::String getShownTip() const;
    // Whether a tip waits for the pointer to rest long enough.
    bool isTipDue() const { return isTimerRunning(); }

private:
    void mouseEnter(const juce::MouseEvent& e) override { pointerMoved(e.getScreenPosition()); }
    void mouseMove(const juce::MouseEvent& e) override { pointerMoved(e.getScreenPosition()); }
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override { dismiss(); }
    void mouseDrag(const juce::MouseEvent&) override { dismiss(); }
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { dismiss(); }
    void globalFocusChanged(juce::Component*) override;
    void timerCallback() override;

    void pointerMoved(juce::Point<int> screenPosition);
    // The tip of what the pointer is over in this window, if it may show one now.
    juce::String tipUnderPointer() const;
    void show(const juce::String& tip, juce::Point<int> screenPosition);
    void hide();
    void dismiss();

    struct Bubble : juce::Component
    {
        juce::String text;
        void paint(juce::Graphics& g) override { getLookAndFeel().drawTooltip(g, text, getWidth(), getHeight()); }
    };

    juce::Component& owner;
    int delay;
    Bubble bubble;
    // What the due tip is and where the pointer was when it became due: a pointer that wanders further starts the
    // wait again.
    juce::String dueTip;
    juce::Point<int> dueFrom;
    juce::uint32 lastHideMs = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(HoverTooltips)
};

} // namespace zolt::ui
