/*
 * Sets the bold label font and draws the text shadowed, in the secondary-text palette colour,
 * left-justified at the rounded point.
 */
#include "ui/widgets/SectionLabel.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace zolt::ui
{

void drawSectionLabel(juce::Graphics& g, const juce::String& text, juce::Point<float> at)
{
    g.setFont(makeFont(8.0f, 3, 0.16f));
    drawShadowedText(g, text, juce::roundToInt(at.x), juce::roundToInt(at.y), palette[3], juce::Justification::left);
}

} // namespace zolt::ui
