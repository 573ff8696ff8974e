// The small bold section labels of the band strip and the output section. Message thread (paint calls).
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zolt::ui
{

// Draws the label with its left end and baseline at the point, rounded to whole pixels.
void drawSectionLabel(juce::Graphics& g, const juce::String& text, juce::Point<float> at);

} // namespace zolt::ui
