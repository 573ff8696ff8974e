/*
 * Gives each watched window one self-deleting listener that remembers the screen area the window
 * last showed, and has the other desktop windows repaint the parts it stops covering. update runs
 * at creation and on each move, resize, visibility or hierarchy change. componentBeingDeleted
 * repaints the whole last area before the listener unhooks and deletes itself.
 */
#include "ui/widgets/UncoverRepaint.h"

namespace zolt::ui
{

void UncoverRepaint::watch(juce::Component& window)
{
    // Owned by the window's listener list in effect: deleted with the window (componentBeingDeleted).
    new UncoverRepaint(window);
}

void UncoverRepaint::repaintUnder(juce::Rectangle<int> screenArea, const juce::Component* except)
{
    if (screenArea.isEmpty())
        return;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* other = desktop.getComponent(i);
        if (other == nullptr || other == except || !other->isVisible())
            continue;
        // The screen area is turned into the other window's coordinates, grown by one pixel on
        // each side and clipped to its bounds.
        const auto area = other->getLocalArea(nullptr, screenArea).expanded(1).getIntersection(other->getLocalBounds());
        if (!area.isEmpty())
            other->repaint(area);
    }
}

UncoverRepaint::UncoverRepaint(juce::Component& w) : window(w)
{
    window.addComponentListener(this);
    update();
}

UncoverRepaint::~UncoverRepaint() = default;

void UncoverRepaint::componentMovedOrResized(juce::Component&, bool, bool)
{
    update();
}

void UncoverRepaint::componentVisibilityChanged(juce::Component&)
{
    update();
}

void UncoverRepaint::componentParentHierarchyChanged(juce::Component&)
{
    update();
}

void UncoverRepaint::componentBeingDeleted(juce::Component&)
{
    repaintUnder(shownArea, &window);
    window.removeComponentListener(this);
    // Last step; no member is touched after this.
    delete this;
}

void UncoverRepaint::update()
{
    const bool shown = window.isOnDesktop() && window.isVisible();
    // A hidden or off-desktop window counts as showing nothing, so hiding it uncovers its whole
    // area.
    const auto area = shown ? window.getScreenBounds() : juce::Rectangle<int>();
    if (area == shownArea)
        return;
    // What the window covered before and covers no longer; within the rest it paints itself.
    juce::RectangleList<int> uncovered(shownArea);
    // Example: moving from (0,0,100,100) to (50,0,100,100) leaves (0,0,50,100) to repaint.
    uncovered.subtract(area);
    for (const auto& r : uncovered)
        repaintUnder(r, &window);
    shownArea = area;
}

} // namespace zolt::ui
