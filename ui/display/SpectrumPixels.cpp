// Message thread.
#include "ui/display/SpectrumPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>

namespace zolt::spectrumpixels
{
namespace
{
// Premultiplied white of alpha a over each byte of one pixel (the colour bytes and, in ARGB, the alpha byte take
// the same blend).
inline void blendWhite(std::uint8_t* p, int bytes, unsigned a)
{
    for (int c = 0; c < bytes; ++c)
        p[c] = static_cast<std::uint8_t>(p[c] + ((255u - p[c]) * a + 127u) / 255u);
}

inline bool clear(const std::uint8_t* layer)
{
    std::uint32_t v = 0;
    std::memcpy(&v, layer, sizeof v);
    return v == 0;
}

// The same under a layer already blended over the pixel: what was below the layer moves towards white, so the
// pixel moves towards the layer over white (its colour plus what it lets through).
inline void blendWhiteUnder(std::uint8_t* p, int bytes, unsigned a, const std::uint8_t* layer)
{
    if (layer == nullptr || clear(layer))
    {
        blendWhite(p, bytes, a);
        return;
    }
    const int through = 255 - layer[3];
    for (int c = 0; c < bytes; ++c)
    {
        const int towards = std::min(255, layer[c] + through) - p[c];
        p[c] = static_cast<std::uint8_t>(std::clamp(p[c] + (towards * static_cast<int>(a) + 127) / 255, 0, 255));
    }
}

// The most rows one column of the line may touch.
constexpr int maxRows = 4096;

inline const std::uint8_t* layerPixel(const juce::Image::BitmapData* layer, int x, int y)
{
    return layer != nullptr ? layer->getPixelPointer(x, y) : nullptr;
}

inline unsigned scaledAlpha(std::uint8_t alpha, float coverage)
{
    return static_cast<unsigned>(static_cast<float>(alpha) * std::clamp(coverage, 0.0f, 1.0f) + 0.5f);
}

// The line's height in pixels at x in pixels, x inside its span.
inline float heightAt(const Line& line, float x)
{
    const float u = x / line.scale - line.x0;
    const auto i = std::min(static_cast<std::size_t>(std::max(u, 0.0f)), line.count - 2);
    const float t = u - static_cast<float>(i);
    return (line.ys[i] + (line.ys[i + 1] - line.ys[i]) * t) * line.scale;
}
} // namespace

Fill::Fill(const Line& l, float bottom, std::uint8_t a) : line(l), alpha(a)
{
    if (!drawsAnything())
        return;
    first = line.x0 * line.scale;
    last = (line.x0 + static_cast<float>(line.count - 1)) * line.scale;
    floorY = bottom * line.scale;
    floorRow = static_cast<int>(std::ceil(floorY));
    for (unsigned v = 0; v < 256; ++v)
        whole[v] = static_cast<std::uint8_t>(v + ((255u - v) * alpha + 127u) / 255u);
}

// Four samples across each pixel column give the part of each pixel under the line; the rows below the lowest
// sample are wholly covered.
Fill::Column Fill::column(int x, int top, int end) const
{
    Column c;
    c.end = std::min(end, floorRow);
    c.from = c.whole = c.end;
    if (!drawsAnything())
        return c;
    constexpr int samples = 4;
    constexpr float outside = std::numeric_limits<float>::infinity();
    int inside = 0;
    float low = outside, high = -outside;
    for (int k = 0; k < samples; ++k)
    {
        const float sx = static_cast<float>(x) + (static_cast<float>(k) + 0.5f) / samples;
        if (sx < first || sx > last)
        {
            c.ys[k] = outside;
            continue;
        }
        c.ys[k] = heightAt(line, sx);
        low = std::min(low, c.ys[k]);
        high = std::max(high, c.ys[k]);
        ++inside;
    }
    if (inside == 0)
        return c;
    c.crossed = true;
    c.from = std::clamp(static_cast<int>(std::floor(low)), top, c.end);
    c.whole = inside == samples ? std::clamp(static_cast<int>(std::ceil(high)), c.from, c.end) : c.end;
    return c;
}

void Fill::draw(juce::Image::BitmapData& pixels, int x, const Column& c, int y0, int y1,
                const juce::Image::BitmapData* over) const
{
    int y = std::max(y0, c.from);
    const int to = std::min(y1, c.end);
    if (!c.crossed || y >= to)
        return;
    const int bytes = pixels.pixelStride;
    auto* p = pixels.getPixelPointer(x, y);
    const auto* l = layerPixel(over, x, y);
    const int layerStride = over != nullptr ? over->lineStride : 0;
    for (; y < to; ++y, p += pixels.lineStride, l += layerStride)
    {
        const float rowTop = static_cast<float>(y);
        const float rowBottom = std::min(rowTop + 1.0f, floorY);
        if (y >= c.whole && rowBottom == rowTop + 1.0f)
        {
            if (l == nullptr || clear(l))
                for (int k = 0; k < bytes; ++k)
                    p[k] = whole[p[k]];
            else
                blendWhiteUnder(p, bytes, alpha, l);
            continue;
        }
        float covered = 0.0f;
        for (const float sy : c.ys)
            covered += std::clamp(rowBottom - std::max(rowTop, sy), 0.0f, 1.0f);
        if (const auto a = scaledAlpha(alpha, covered / 4.0f); a != 0)
            blendWhiteUnder(p, bytes, a, l);
    }
}

void fillBelow(juce::Image::BitmapData& pixels, juce::Rectangle<int> area, const Line& line, float bottom,
               std::uint8_t alpha, const juce::Image::BitmapData* over)
{
    const Fill fill(line, bottom, alpha);
    if (!fill.drawsAnything() || area.isEmpty())
        return;
    for (int x = area.getX(); x < area.getRight(); ++x)
        fill.draw(pixels, x, fill.column(x, area.getY(), area.getBottom()), area.getY(), area.getBottom(), over);
}

Stroke::Stroke(const Line& l, std::uint8_t a) : line(l), alpha(a)
{
    if (!drawsAnything())
        return;
    const float s = line.scale;
    // A pixel is covered by the part of it within half the width of the line: about one pixel's width more than
    // half the width from the line, nothing.
    reach = 0.5f * s + 0.5f;
    first = line.x0 * s;
    last = (line.x0 + static_cast<float>(line.count - 1)) * s;
    lastSegment = static_cast<long>(line.count) - 2;
    // Each segment is near two or three columns: its measures are worked out once.
    segments.resize(line.count - 1);
    for (std::size_t i = 0; i + 1 < line.count; ++i)
    {
        auto& g = segments[i];
        g.ax = (line.x0 + static_cast<float>(i)) * s;
        g.ay = line.ys[i] * s;
        g.dy = (line.ys[i + 1] - line.ys[i]) * s;
        g.slope = g.dy / s;
        g.length = std::sqrt(s * s + g.dy * g.dy);
        g.ux = s / g.length;
        g.uy = g.dy / g.length;
    }
}

void Stroke::rowsOf(long i, float cx, float& low, float& high) const
{
    const auto& g = segments[static_cast<std::size_t>(i)];
    const float s = line.scale;
    const float xa = std::clamp(cx - reach, g.ax, g.ax + s), xb = std::clamp(cx + reach, g.ax, g.ax + s);
    const float ya = g.ay + (xa - g.ax) * g.slope, yb = g.ay + (xb - g.ax) * g.slope;
    low = std::min(ya, yb) - reach;
    high = std::max(ya, yb) + reach;
}

Stroke::Column Stroke::column(int x, int top, int end) const
{
    Column c;
    if (!drawsAnything() || x < static_cast<int>(std::floor(first - reach)) ||
        x >= static_cast<int>(std::ceil(last + reach)))
        return c;
    const float s = line.scale;
    const float cx = static_cast<float>(x) + 0.5f;
    c.i0 = std::max(0L, static_cast<long>(std::ceil((cx - reach) / s - line.x0)) - 1);
    c.i1 = std::min(lastSegment, static_cast<long>(std::floor((cx + reach) / s - line.x0)));
    if (c.i0 > c.i1)
        return c;
    float low = 1e30f, high = -1e30f;
    for (long i = c.i0; i <= c.i1; ++i)
    {
        float l = 0.0f, h = 0.0f;
        rowsOf(i, cx, l, h);
        if (const auto k = i - c.i0; k < Column::kept)
        {
            c.low[k] = l;
            c.high[k] = h;
        }
        low = std::min(low, l);
        high = std::max(high, h);
    }
    c.from = std::max(top, static_cast<int>(std::floor(low)));
    c.to = std::min({end, static_cast<int>(std::ceil(high)), c.from + maxRows});
    if (c.from >= c.to)
        c.to = c.from;
    return c;
}

// Each column gathers the coverage of the segments near it, the largest per pixel (joins overlap), and then
// blends once.
void Stroke::draw(juce::Image::BitmapData& pixels, int x, const Column& c, int y0, int y1,
                  const juce::Image::BitmapData* over) const
{
    const int fromY = std::max(c.from, y0);
    const int toY = std::min(c.to, y1);
    if (fromY >= toY)
        return;
    const float cx = static_cast<float>(x) + 0.5f;
    // Four rows at a time; the slots past the last row take what the lanes beyond it leave, which is nothing.
    alignas(16) float cover[maxRows + 4];
    std::fill(cover, cover + (toY - fromY) + 4, 0.0f);
    constexpr float unbounded = std::numeric_limits<float>::infinity();
    const __m128 lanes = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    for (long i = c.i0; i <= c.i1; ++i)
    {
        float l = 0.0f, h = 0.0f;
        if (const auto k = i - c.i0; k < Column::kept)
        {
            l = c.low[k];
            h = c.high[k];
        }
        else
            rowsOf(i, cx, l, h);
        const auto& g = segments[static_cast<std::size_t>(i)];
        const float ay = g.ay, length = g.length, ux = g.ux, uy = g.uy;
        const float px = cx - g.ax;
        const int ya = std::max(fromY, static_cast<int>(std::floor(l)));
        const int yb = std::min(toY, static_cast<int>(std::ceil(h)));
        // The distance to the segment, its nearest point found along it: joins are round, so past an inner end
        // the nearest point is the end itself. The two ends of the line are cut square across it instead, their
        // edge half a pixel soft, and there the distance is to the line through the segment.
        const bool startCut = i == 0, endCut = i == lastSegment;
        const __m128 alongLow = _mm_set1_ps(startCut ? -unbounded : 0.0f);
        const __m128 alongHigh = _mm_set1_ps(endCut ? unbounded : length);
        const __m128 startOpen = _mm_set1_ps(startCut ? 0.0f : unbounded);
        const __m128 endOpen = _mm_set1_ps(endCut ? 0.0f : unbounded);
        const __m128 vpx = _mm_set1_ps(px), vux = _mm_set1_ps(ux), vuy = _mm_set1_ps(uy), vay = _mm_set1_ps(ay);
        const __m128 pxux = _mm_mul_ps(vpx, vux), reachV = _mm_set1_ps(reach), lengthHalf = _mm_set1_ps(0.5f + length);
        for (int y = ya; y < yb; y += 4)
        {
            const __m128 row = _mm_add_ps(_mm_set1_ps(static_cast<float>(y)), lanes);
            const __m128 py = _mm_sub_ps(_mm_add_ps(row, half), vay);
            const __m128 along = _mm_add_ps(pxux, _mm_mul_ps(py, vuy));
            const __m128 nearest = _mm_min_ps(_mm_max_ps(along, alongLow), alongHigh);
            const __m128 ex = _mm_sub_ps(vpx, _mm_mul_ps(nearest, vux));
            const __m128 ey = _mm_sub_ps(py, _mm_mul_ps(nearest, vuy));
            const __m128 distance = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)));
            const __m128 capStart = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_add_ps(half, along), startOpen), zero), one);
            const __m128 capEnd = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_sub_ps(lengthHalf, along), endOpen), zero), one);
            const __m128 inside = _mm_min_ps(_mm_max_ps(_mm_sub_ps(reachV, distance), zero), one);
            const __m128 past = _mm_cmplt_ps(row, _mm_set1_ps(static_cast<float>(yb)));
            const __m128 v = _mm_and_ps(past, _mm_mul_ps(_mm_mul_ps(capStart, capEnd), inside));
            float* slot = cover + (y - fromY);
            _mm_storeu_ps(slot, _mm_max_ps(_mm_loadu_ps(slot), v));
        }
    }
    const int bytes = pixels.pixelStride;
    auto* p = pixels.getPixelPointer(x, fromY);
    const auto* l = layerPixel(over, x, fromY);
    const int layerStride = over != nullptr ? over->lineStride : 0;
    for (int y = fromY; y < toY; ++y, p += pixels.lineStride, l += layerStride)
        if (const auto a = scaledAlpha(alpha, cover[y - fromY]); a != 0)
            blendWhiteUnder(p, bytes, a, l);
}

void strokeLine(juce::Image::BitmapData& pixels, juce::Rectangle<int> area, const Line& line, std::uint8_t alpha,
                const juce::Image::BitmapData* over)
{
    const Stroke stroke(line, alpha);
    if (!stroke.drawsAnything() || area.isEmpty())
        return;
    for (int x = area.getX(); x < area.getRight(); ++x)
        stroke.draw(pixels, x, stroke.column(x, area.getY(), area.getBottom()), area.getY(), area.getBottom(), over);
}

void copyArea(juce::Image::BitmapData& to, const juce::Image::BitmapData& from, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    const auto bytes = static_cast<std::size_t>(area.getWidth() * from.pixelStride);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        std::memcpy(to.getPixelPointer(area.getX(), y), from.getPixelPointer(area.getX(), y), bytes);
}

void blendLayer(juce::Image::BitmapData& to, const juce::Image::BitmapData& layer, juce::Rectangle<int> area)
{
    const int bytes = to.pixelStride;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto* s = layer.getPixelPointer(area.getX(), y);
        auto* d = to.getPixelPointer(area.getX(), y);
        for (int x = area.getX(); x < area.getRight(); ++x, s += 4, d += bytes)
        {
            // Premultiplied: a transparent pixel is all zero, and most of the layer is.
            if (x + 1 < area.getRight())
            {
                std::uint64_t pair = 0;
                std::memcpy(&pair, s, sizeof pair);
                if (pair == 0)
                {
                    ++x;
                    s += 4;
                    d += bytes;
                    continue;
                }
            }
            const unsigned a = s[3];
            if (a == 0)
                continue;
            const unsigned keep = 255u - a;
            for (int c = 0; c < bytes; ++c)
                d[c] = static_cast<std::uint8_t>(s[c] + (d[c] * keep + 127u) / 255u);
        }
    }
}

} // namespace zolt::spectrumpixels
