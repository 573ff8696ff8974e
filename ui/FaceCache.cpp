/*
 * Holds the colour stops of the outer and inner faces as positions from 0 to 1 over palette
 * colours. Each list is built once on its first call and then returned by reference. Each list
 * begins and ends on the same colour, so a sweep round a full circle meets itself without a step.
 */
#include "FaceCache.h"

#include "Palette.h"

namespace zolt::ui
{
const std::vector<ColourStop>& outerFaceStops()
{
    static const std::vector<ColourStop> stops { { 0.0f, palette[13] }, { 0.18f, palette[8] }, { 0.35f, palette[6] },
                                                 { 0.52f, palette[8] }, { 0.62f, palette[13] }, { 0.78f, palette[8] },
                                                 { 0.90f, palette[6] }, { 1.0f, palette[13] } };
    return stops;
}

const std::vector<ColourStop>& innerFaceStops()
{
    static const std::vector<ColourStop> stops { { 0.0f, palette[8] },   { 0.14f, palette[13] }, { 0.27f, palette[8] },
                                                 { 0.40f, palette[6] },  { 0.52f, palette[8] },  { 0.65f, palette[13] },
                                                 { 0.77f, palette[8] },  { 0.90f, palette[6] },  { 1.0f, palette[8] } };
    return stops;
}

void fillConicGradient (juce::Graphics&, juce::Rectangle<float>, float, const std::vector<ColourStop>&)
{
}

void FaceCache::draw (juce::Graphics&, juce::Point<float>)
{
}

juce::Image FaceCache::render (float, float)
{
    return {};
}
} // namespace zolt::ui
