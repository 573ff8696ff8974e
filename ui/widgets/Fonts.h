// The embedded Inter faces shared by every view, and the helpers that make fonts from them,
// measure and draw text. Message thread, except getFontSet, which any thread may call.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>

namespace TavrinFonts
{
// The five faces in weight order: Light, Regular, SemiBold, Bold, ExtraBold. Never changed after creation.
struct FontSet
{
    std::array<juce::Typeface::Ptr, 5> typefaces;
};

// The live set, built on the first call and again once every holder has let the previous one go.
std::shared_ptr<FontSet> getFontSet();
} // namespace TavrinFonts

namespace zolt::ui
{
// Index into the font set: 0 Light, 1 Regular, 2 SemiBold, 3 Bold, 4 ExtraBold.
using FontWeight = int;

// The face of the given weight at a point height (the em size), with extra kerning as a factor of it.
juce::Font makeFont(float height, int weight, float extraKerning);

// Width of the text's bounding box on one line, whitespace included.
float textWidth(const juce::Font& font, const juce::String& text);

// Draws the text over a pale copy one pixel lower, in the font already set on g.
void drawShadowedText(juce::Graphics& g, const juce::String& text, int x, int baselineY, juce::Colour colour,
                      juce::Justification justification);
} // namespace zolt::ui
