// The machined round face shared by knobs and power buttons, rendered once per display scale
// into an image and then only blitted; plus the angular gradient it is painted with. Message thread.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace zolt::ui
{
struct ColourStop
{
    float position = 0.0f; // 0..1 around the circle
    juce::Colour colour;
};

// The two stop lists of the face, built on first use and kept for the program's life.
const std::vector<ColourStop>& outerFaceStops();
const std::vector<ColourStop>& innerFaceStops();

// An angular gradient inside the ellipse of the area, starting at startDegrees (clockwise from twelve o'clock).
void fillConicGradient(juce::Graphics& g, juce::Rectangle<float> area, float startDegrees,
                       const std::vector<ColourStop>& stops);

class FaceCache
{
public:
    explicit FaceCache(float faceDiameter) : diameter(faceDiameter) {}

    // Draws the face centred on the point, re-rendering it first when the pixel scale moved by more than 0.01.
    void draw(juce::Graphics& g, juce::Point<float> centre);

    // The face plus an 8-pixel shadow margin on every side, at the given physical pixel scale.
    static juce::Image render(float diameter, float scale);

    float diameter;

    const juce::Image& getImage() const noexcept { return image; }
    float getScale() const noexcept { return scale; }

private:
    juce::Image image;
    float scale = 0.0f;
};
} // namespace zolt::ui
