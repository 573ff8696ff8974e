// Message thread.
#include "ui/display/SpectrumFrame.h"

#include <algorithm>
#include <cstring>

namespace zolt
{

void SpectrumFrame::reset(juce::Rectangle<int> a)
{
    area = a;
    const int none = area.getBottom();
    drawn.assign(static_cast<std::size_t>(std::max(0, area.getWidth())), Drawn{none, none, none, area.getY()});
}

void SpectrumFrame::update(juce::Image::BitmapData& frame, const juce::Image::BitmapData& base,
                           const juce::Image::BitmapData* over, int fromX, int toX, const spectrumpixels::Fill* fill,
                           const spectrumpixels::Stroke* stroke)
{
    const int top = area.getY(), end = area.getBottom();
    if (fill != nullptr && !fill->drawsAnything())
        fill = nullptr;
    if (stroke != nullptr && !stroke->drawsAnything())
        stroke = nullptr;
    fromX = std::max(fromX, area.getX());
    toX = std::min(toX, area.getRight());
    for (int x = fromX; x < toX; ++x)
    {
        spectrumpixels::Fill::Column fillColumn;
        spectrumpixels::Stroke::Column lineColumn;
        Drawn now{end, end, end, top};
        if (fill != nullptr)
        {
            fillColumn = fill->column(x, top, end);
            if (fillColumn.crossed)
            {
                now.fillFrom = fillColumn.from;
                now.fillWhole = fillColumn.whole;
            }
        }
        if (stroke != nullptr)
        {
            lineColumn = stroke->column(x, top, end);
            if (lineColumn.from < lineColumn.to)
            {
                now.lineFrom = lineColumn.from;
                now.lineTo = lineColumn.to;
            }
        }
        auto& before = drawn[static_cast<std::size_t>(x - area.getX())];

        // The rows either fill may differ in: from the higher start down to where both cover wholly (a column
        // without fill has both at the end). The rows either line touches (an empty span runs backwards).
        const int fillA = std::min(before.fillFrom, now.fillFrom);
        const int fillB = std::max(before.fillWhole, now.fillWhole);
        const int lineA = std::min(before.lineFrom, now.lineFrom);
        const int lineB = std::max(before.lineTo, now.lineTo);
        const bool fills = fillA < fillB, lines = lineA < lineB;
        if (fills && lines && lineA <= fillB && fillA <= lineB)
            redraw(frame, base, over, x, std::min(fillA, lineA), std::max(fillB, lineB), fill, fillColumn, stroke,
                   lineColumn);
        else
        {
            if (fills)
                redraw(frame, base, over, x, fillA, fillB, fill, fillColumn, stroke, lineColumn);
            if (lines)
                redraw(frame, base, over, x, lineA, lineB, fill, fillColumn, stroke, lineColumn);
        }
        before = now;
    }
}

void SpectrumFrame::redraw(juce::Image::BitmapData& frame, const juce::Image::BitmapData& base,
                           const juce::Image::BitmapData* over, int x, int y0, int y1, const spectrumpixels::Fill* fill,
                           const spectrumpixels::Fill::Column& fillColumn, const spectrumpixels::Stroke* stroke,
                           const spectrumpixels::Stroke::Column& lineColumn) const
{
    y0 = std::max(y0, area.getY());
    y1 = std::min(y1, area.getBottom());
    if (y0 >= y1)
        return;
    auto* to = frame.getPixelPointer(x, y0);
    const auto* from = base.getPixelPointer(x, y0);
    // One pixel per row: copies of a size known here, not calls.
    if (frame.pixelStride == 4)
        for (int y = y0; y < y1; ++y, to += frame.lineStride, from += base.lineStride)
            std::memcpy(to, from, 4);
    else
        for (int y = y0; y < y1; ++y, to += frame.lineStride, from += base.lineStride)
            std::memcpy(to, from, 3);
    if (fill != nullptr)
        fill->draw(frame, x, fillColumn, y0, y1, over);
    if (stroke != nullptr)
        stroke->draw(frame, x, lineColumn, y0, y1, over);
}

} // namespace zolt
