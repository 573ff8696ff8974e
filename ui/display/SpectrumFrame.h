// A picture of the plot kept from one frame to the next: a base picture with a spectrum's fill and another's line
// drawn into it. Each frame rewrites, per pixel column, only the rows the last frame's spectra or this frame's
// reach and that are not covered alike by both fills; most of a column lies wholly above or below the lines and
// stays as it is. Message thread.
#pragma once

#include "ui/display/SpectrumPixels.h"

#include <vector>

namespace zolt
{

class SpectrumFrame
{
public:
    // Forgets what was drawn: the area (pixels) of the frame holds the base as it is now.
    void reset(juce::Rectangle<int> area);

    // Brings the columns [fromX, toX) of the area to the base with the fill and then the line drawn into them
    // (either may be null), beneath the layer over when given. Rows outside the area are never touched.
    void update(juce::Image::BitmapData& frame, const juce::Image::BitmapData& base,
                const juce::Image::BitmapData* over, int fromX, int toX, const spectrumpixels::Fill* fill,
                const spectrumpixels::Stroke* stroke);

    juce::Rectangle<int> getArea() const { return area; }

private:
    // Per column, the rows the spectra drawn last reach: the fill changes none above fillFrom and covers those
    // from fillWhole down as any fill would (both at the area's end: no fill); the line touches
    // [lineFrom, lineTo), which runs backwards when it touches none.
    struct Drawn
    {
        int fillFrom = 0, fillWhole = 0, lineFrom = 0, lineTo = 0;
    };

    void redraw(juce::Image::BitmapData& frame, const juce::Image::BitmapData& base,
                const juce::Image::BitmapData* over, int x, int y0, int y1, const spectrumpixels::Fill* fill,
                const spectrumpixels::Fill::Column& fillColumn, const spectrumpixels::Stroke* stroke,
                const spectrumpixels::Stroke::Column& lineColumn) const;

    // Per column of an update, what it draws and the rows it redraws for either fill and either line.
    struct Plan
    {
        spectrumpixels::Fill::Column fill;
        spectrumpixels::Stroke::Column line;
        int fillA = 0, fillB = 0, lineA = 0, lineB = 0;
    };

    juce::Rectangle<int> area;
    std::vector<Drawn> drawn;
    std::vector<Plan> plan;
};

} // namespace zolt
