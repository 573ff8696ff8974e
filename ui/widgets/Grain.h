// The deterministic paper-like noise of the editor background, applied to a cached image.
// Message thread (any thread owning the image may call it; it has no state of its own).
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zolt::ui
{
// Brightens and darkens the colour components of rows 0..rows-1 by at most 5 %; alpha is untouched.
// scale keeps the grain's correlation length the same in logical pixels at every pixel scale.
void makeGrain(juce::Image& image, int rows, float scale, float smoothAmount, float whiteAmount);
} // namespace zolt::ui
