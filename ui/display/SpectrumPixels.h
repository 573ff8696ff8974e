// Drawing of the live spectra straight into the pixels of an image: the fill under a level line and the line,
// anti-aliased, in white of a given alpha, and the blend of a transparent layer over them. Building paths for
// these every frame costs far more than the few pixels each column of a spectrum touches.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

namespace zolt::spectrumpixels
{

// A polyline through (x0 + i, ys[i]) for i < count, in component units; the pixels are those units times scale.
struct Line
{
    const float* ys = nullptr;
    std::size_t count = 0;
    float x0 = 0.0f;
    float scale = 1.0f;
};

// Blends white of the given alpha over the area below the line down to bottom (component units), within area
// (pixels of the image), each pixel by the part of it the fill covers. With a layer given (premultiplied ARGB of
// the same size), the pixels already hold that layer blended over them, and the white goes in beneath it.
void fillBelow(juce::Image::BitmapData& pixels, juce::Rectangle<int> area, const Line& line, float bottom,
               std::uint8_t alpha, const juce::Image::BitmapData* over = nullptr);

// Blends white of the given alpha along the line stroked one component unit wide, butt-ended, within area; beneath
// a layer as fillBelow does.
void strokeLine(juce::Image::BitmapData& pixels, juce::Rectangle<int> area, const Line& line, std::uint8_t alpha,
                const juce::Image::BitmapData* over = nullptr);

// Copies the area of one image into another of the same format.
void copyArea(juce::Image::BitmapData& to, const juce::Image::BitmapData& from, juce::Rectangle<int> area);

// Blends a premultiplied ARGB layer over the area of an RGB or ARGB image, passing over its transparent pixels.
void blendLayer(juce::Image::BitmapData& to, const juce::Image::BitmapData& layer, juce::Rectangle<int> area);

} // namespace zolt::spectrumpixels
