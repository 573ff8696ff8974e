// Repaints what a window of ours uncovers when it closes, hides or moves, on the program's other windows. Without a
// compositor the X server sends the uncovered windows Expose events, but destroying a window reads them into the
// client's queue, where nothing wakes the event loop for them until the next event arrives. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zolt::ui
{

class UncoverRepaint : private juce::ComponentListener
{
public:
    // Watches a window (a popup menu's, a dialog, a tooltip) for as long as it lives.
    static void watch(juce::Component& window);

    // Repaints a screen area on every window on the desktop but one.
    static void repaintUnder(juce::Rectangle<int> screenArea, const juce::Component* except);

private:
    explicit UncoverRepaint(juce::Component& window);
    ~UncoverRepaint() override;

    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged(juce::Component&) override;
    void componentParentHierarchyChanged(juce::Component&) override;
    void componentBeingDeleted(juce::Component&) override;
    // Repaints the area last shown when the window no longer shows it, and takes the new one.
    void update();

    juce::Component& window;
    juce::Rectangle<int> shownArea; // on the screen, while the window is on the desktop and visible
};

} // namespace zolt::ui
