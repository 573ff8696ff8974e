// Message thread.
#include "ui/display/SpectrumFrame.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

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
    // First where each column's spectra reach and which rows it redraws, asking for those rows' memory on the
    // way: between frames the pictures have mostly left the caches, and a walk down a column waits on each row.
    const auto columns = static_cast<std::size_t>(std::max(0, toX - fromX));
    plan.resize(columns);
    for (int x = fromX; x < toX; ++x)
    {
        auto& p = plan[static_cast<std::size_t>(x - fromX)];
        p = Plan{};
        Drawn now{end, end, end, top};
        if (fill != nullptr)
        {
            p.fill = fill->column(x, top, end);
            if (p.fill.crossed)
            {
                now.fillFrom = p.fill.from;
                now.fillWhole = p.fill.whole;
            }
        }
        if (stroke != nullptr)
        {
            p.line = stroke->column(x, top, end);
            if (p.line.from < p.line.to)
            {
                now.lineFrom = p.line.from;
                now.lineTo = p.line.to;
            }
        }
        auto& before = drawn[static_cast<std::size_t>(x - area.getX())];

        // The rows either fill may differ in: from the higher start down to where both cover wholly (a column
        // without fill has both at the end). The rows either line touches (an empty span runs backwards).
        p.fillA = std::min(before.fillFrom, now.fillFrom);
        p.fillB = std::max(before.fillWhole, now.fillWhole);
        p.lineA = std::min(before.lineFrom, now.lineFrom);
        p.lineB = std::max(before.lineTo, now.lineTo);
        before = now;

        if ((x & 7) == 0)
        {
            const int y0 = std::max(top, std::min(p.fillA < p.fillB ? p.fillA : end, p.lineA));
            const int y1 = std::min(end, std::max(p.fillA < p.fillB ? p.fillB : top, p.lineB));
            for (int y = y0; y < y1; ++y)
            {
                _mm_prefetch(reinterpret_cast<const char*>(base.getPixelPointer(x, y)), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(frame.getPixelPointer(x, y)), _MM_HINT_T0);
                if (over != nullptr)
                    _mm_prefetch(reinterpret_cast<const char*>(over->getPixelPointer(x, y)), _MM_HINT_T0);
            }
        }
    }

    for (int x = fromX; x < toX; ++x)
    {
        const auto& p = plan[static_cast<std::size_t>(x - fromX)];
        const bool fills = p.fillA < p.fillB, lines = p.lineA < p.lineB;
        if (fills && lines && p.lineA <= p.fillB && p.fillA <= p.lineB)
            redraw(frame, base, over, x, std::min(p.fillA, p.lineA), std::max(p.fillB, p.lineB), fill, p.fill, stroke,
                   p.line);
        else
        {
            if (fills)
                redraw(frame, base, over, x, p.fillA, p.fillB, fill, p.fill, stroke, p.line);
            if (lines)
                redraw(frame, base, over, x, p.lineA, p.lineB, fill, p.fill, stroke, p.line);
        }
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
