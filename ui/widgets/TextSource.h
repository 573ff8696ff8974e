// The interface through which widgets and panels list every text they can show.
// Message thread.
#pragma once

#include <juce_core/juce_core.h>

namespace zolt::ui
{
class TextSource
{
public:
    virtual ~TextSource() = default;

    // Appends (never clears) every text the component can show, in an order fixed by the component;
    // composites append their own texts and those of their children.
    virtual void collectTexts(juce::StringArray& out) = 0;
};
} // namespace zolt::ui
