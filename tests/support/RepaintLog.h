// Records what a component asks to repaint, in place of the window that would collect it: set it as the
// component's cached image. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zolt::test
{
struct RepaintLog : juce::CachedComponentImage
{
    juce::RectangleList<int> areas;
    bool whole = false;

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        whole = true;
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.add(area);
        return false;
    }
    void releaseResources() override {}
    bool empty() const { return !whole && areas.isEmpty(); }
    void clear()
    {
        areas.clear();
        whole = false;
    }
};
} // namespace zolt::test
