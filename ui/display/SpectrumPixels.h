// Drawing of the live spectra straight into the pixels of an image: the fill under a level line and the line,
// anti-aliased, in white of a given alpha, and the blend of a transparent layer over them. Building paths for
// these every frame costs far more than the few pixels each column of a spectrum touches.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The fill below a line down to bottom (component units), one pixel column at a time: each pixel blended towards
// white by the part of it the fill covers. With a layer given (premultiplied ARGB of the same size), the pixels
// already hold that layer blended over them, and the white goes in beneath it.
class Fill
{
public:
    Fill(const Line& line, float bottom, std::uint8_t alpha);

    // The rows of one column within rows [top, end): the fill reaches none above `from`, and from `whole` down
    // to `end` it covers each row as it would under any line. No rows (from == whole == end) where the line does
    // not cross the column.
    struct Column
    {
        float ys[4] = {};
        int from = 0, whole = 0, end = 0;
        bool crossed = false;
    };
    Column column(int x, int top, int end) const;

    // Draws the column's rows within [y0, y1).
    void draw(juce::Image::BitmapData& pixels, int x, const Column& column, int y0, int y1,
              const juce::Image::BitmapData* over) const;

    bool drawsAnything() const { return line.count >= 2 && alpha != 0; }

private:
    Line line;
    float first = 0.0f, last = 0.0f, floorY = 0.0f;
    int floorRow = 0;
    std::uint8_t alpha = 0;
    std::uint8_t whole[256] = {};
};

// The line stroked one component unit wide, butt-ended, with round joins, one pixel column at a time.
class Stroke
{
public:
    Stroke(const Line& line, std::uint8_t alpha);

    // The segments near one column and the rows within [top, end) they reach: [from, to), empty when none.
    struct Column
    {
        long i0 = 0, i1 = -1;
        int from = 0, to = 0;
        // The rows each of the first few segments reaches, as found for the span.
        static constexpr int kept = 4;
        float low[kept] = {}, high[kept] = {};
    };
    Column column(int x, int top, int end) const;

    // Draws the column's rows within [y0, y1).
    void draw(juce::Image::BitmapData& pixels, int x, const Column& column, int y0, int y1,
              const juce::Image::BitmapData* over) const;

    bool drawsAnything() const { return line.count >= 2 && alpha != 0; }

private:
    // Segment i from (ax, ay), in pixels: its rise per pixel across, direction and length.
    struct Segment
    {
        float ax = 0.0f, ay = 0.0f, dy = 0.0f, slope = 0.0f, ux = 0.0f, uy = 0.0f, length = 0.0f;
    };

    // The rows segment i can reach within the column's neighbourhood.
    void rowsOf(long i, float cx, float& low, float& high) const;

    Line line;
    std::vector<Segment> segments;
    float reach = 0.0f, first = 0.0f, last = 0.0f;
    long lastSegment = 0;
    std::uint8_t alpha = 0;
};

// Blends white of the given alpha over the area below the line down to bottom (component units), within area
// (pixels of the image), each pixel by the part of it the fill covers; beneath a layer as Fill does.
void fillBelow(juce::Image::BitmapData& pixels, juce::Rectangle<int> area, const Line& line, float bottom,
               std::uint8_t alpha, const juce::Image::BitmapData* over = nullptr);

// Blends white of the given alpha along the line as Stroke draws it, within area; beneath a layer as Fill does.
void strokeLine(juce::Image::BitmapData& pixels, juce::Rectangle<int> area, const Line& line, std::uint8_t alpha,
                const juce::Image::BitmapData* over = nullptr);

// Copies the area of one image into another of the same format.
void copyArea(juce::Image::BitmapData& to, const juce::Image::BitmapData& from, juce::Rectangle<int> area);

// Blends a premultiplied ARGB layer over the area of an RGB or ARGB image, passing over its transparent pixels.
void blendLayer(juce::Image::BitmapData& to, const juce::Image::BitmapData& layer, juce::Rectangle<int> area);

} // namespace zolt::spectrumpixels
