// Message thread.
#include "ui/display/SpectrumPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

void fillBelow(juce::Image::BitmapData& pixels, juce::Rectangle<int> area, const Line& line, float bottom,
               std::uint8_t alpha, const juce::Image::BitmapData* over)
{
    if (line.count < 2 || alpha == 0 || area.isEmpty())
        return;
    const float first = line.x0 * line.scale;
    const float last = (line.x0 + static_cast<float>(line.count - 1)) * line.scale;
    const float floorY = bottom * line.scale;
    const int fromX = std::max(area.getX(), static_cast<int>(std::floor(first)));
    const int toX = std::min(area.getRight(), static_cast<int>(std::ceil(last)));
    const int toY = std::min(area.getBottom(), static_cast<int>(std::ceil(floorY)));
    const int bytes = pixels.pixelStride;
    std::uint8_t whole[256];
    for (unsigned v = 0; v < 256; ++v)
        whole[v] = static_cast<std::uint8_t>(v + ((255u - v) * alpha + 127u) / 255u);

    // Four samples across each pixel column give the part of each pixel under the line; the rows below the
    // lowest sample are wholly covered.
    constexpr int samples = 4;
    constexpr float outside = std::numeric_limits<float>::infinity();
    for (int x = fromX; x < toX; ++x)
    {
        float ys[samples];
        int inside = 0;
        float low = outside, high = -outside;
        for (int k = 0; k < samples; ++k)
        {
            const float sx = static_cast<float>(x) + (static_cast<float>(k) + 0.5f) / samples;
            if (sx < first || sx > last)
            {
                ys[k] = outside;
                continue;
            }
            ys[k] = heightAt(line, sx);
            low = std::min(low, ys[k]);
            high = std::max(high, ys[k]);
            ++inside;
        }
        if (inside == 0)
            continue;
        const int wholeFrom = inside == samples ? static_cast<int>(std::ceil(high)) : toY;
        int y = std::max(area.getY(), static_cast<int>(std::floor(low)));
        auto* p = pixels.getPixelPointer(x, y);
        const auto* l = layerPixel(over, x, y);
        const int layerStride = over != nullptr ? over->lineStride : 0;
        for (; y < toY; ++y, p += pixels.lineStride, l += layerStride)
        {
            const float rowTop = static_cast<float>(y);
            const float rowBottom = std::min(rowTop + 1.0f, floorY);
            if (y >= wholeFrom && rowBottom == rowTop + 1.0f)
            {
                if (l == nullptr || clear(l))
                    for (int c = 0; c < bytes; ++c)
                        p[c] = whole[p[c]];
                else
                    blendWhiteUnder(p, bytes, alpha, l);
                continue;
            }
            float covered = 0.0f;
            for (const float sy : ys)
                covered += std::clamp(rowBottom - std::max(rowTop, sy), 0.0f, 1.0f);
            if (const auto a = scaledAlpha(alpha, covered / samples); a != 0)
                blendWhiteUnder(p, bytes, a, l);
        }
    }
}

void strokeLine(juce::Image::BitmapData& pixels, juce::Rectangle<int> area, const Line& line, std::uint8_t alpha,
                const juce::Image::BitmapData* over)
{
    if (line.count < 2 || alpha == 0 || area.isEmpty())
        return;
    const float s = line.scale;
    // A pixel is covered by the part of it within half the width of the line: about one pixel's width more than
    // half the width from the line, nothing.
    const float reach = 0.5f * s + 0.5f;
    const float first = line.x0 * s;
    const float last = (line.x0 + static_cast<float>(line.count - 1)) * s;
    const int fromX = std::max(area.getX(), static_cast<int>(std::floor(first - reach)));
    const int toX = std::min(area.getRight(), static_cast<int>(std::ceil(last + reach)));
    const auto lastSegment = static_cast<long>(line.count) - 2;
    const int bytes = pixels.pixelStride;

    // Each column gathers the coverage of the segments near it, the largest per pixel (joins overlap), and then
    // blends once.
    constexpr int maxRows = 4096;
    float cover[maxRows];
    for (int x = fromX; x < toX; ++x)
    {
        const float cx = static_cast<float>(x) + 0.5f;
        const long i0 = std::max(0L, static_cast<long>(std::ceil((cx - reach) / s - line.x0)) - 1);
        const long i1 = std::min(lastSegment, static_cast<long>(std::floor((cx + reach) / s - line.x0)));
        if (i0 > i1)
            continue;
        // The rows each segment can reach within the column's neighbourhood.
        const auto rowsOf = [&](long i, float& low, float& high)
        {
            const float ax = (line.x0 + static_cast<float>(i)) * s;
            const float ay = line.ys[i] * s, dy = (line.ys[i + 1] - line.ys[i]) * s;
            const float xa = std::clamp(cx - reach, ax, ax + s), xb = std::clamp(cx + reach, ax, ax + s);
            const float ya = ay + (xa - ax) / s * dy, yb = ay + (xb - ax) / s * dy;
            low = std::min(ya, yb) - reach;
            high = std::max(ya, yb) + reach;
        };
        float low = 1e30f, high = -1e30f;
        for (long i = i0; i <= i1; ++i)
        {
            float l = 0.0f, h = 0.0f;
            rowsOf(i, l, h);
            low = std::min(low, l);
            high = std::max(high, h);
        }
        const int fromY = std::max(area.getY(), static_cast<int>(std::floor(low)));
        const int toY = std::min({area.getBottom(), static_cast<int>(std::ceil(high)), fromY + maxRows});
        if (fromY >= toY)
            continue;
        std::fill(cover, cover + (toY - fromY), 0.0f);
        for (long i = i0; i <= i1; ++i)
        {
            float l = 0.0f, h = 0.0f;
            rowsOf(i, l, h);
            const float ax = (line.x0 + static_cast<float>(i)) * s;
            const float ay = line.ys[i] * s, dx = s, dy = (line.ys[i + 1] - line.ys[i]) * s;
            const float length = std::sqrt(dx * dx + dy * dy);
            const float ux = dx / length, uy = dy / length;
            const float px = cx - ax;
            const int y0 = std::max(fromY, static_cast<int>(std::floor(l)));
            const int y1 = std::min(toY, static_cast<int>(std::ceil(h)));
            for (int y = y0; y < y1; ++y)
            {
                const float py = static_cast<float>(y) + 0.5f - ay;
                const float along = px * ux + py * uy;
                float distance = std::abs(px * uy - py * ux);
                // Joins are round; the two ends are cut square across the line, their edge half a pixel soft.
                float cap = 1.0f;
                if (along < 0.0f)
                {
                    if (i == 0)
                        cap = std::clamp(0.5f + along, 0.0f, 1.0f);
                    else
                        distance = std::sqrt(px * px + py * py);
                }
                else if (along > length)
                {
                    if (i == lastSegment)
                        cap = std::clamp(0.5f + length - along, 0.0f, 1.0f);
                    else
                    {
                        const float qx = px - dx, qy = py - dy;
                        distance = std::sqrt(qx * qx + qy * qy);
                    }
                }
                const float c = cap * std::clamp(reach - distance, 0.0f, 1.0f);
                auto& slot = cover[y - fromY];
                slot = std::max(slot, c);
            }
        }
        auto* p = pixels.getPixelPointer(x, fromY);
        const auto* l = layerPixel(over, x, fromY);
        const int layerStride = over != nullptr ? over->lineStride : 0;
        for (int y = fromY; y < toY; ++y, p += pixels.lineStride, l += layerStride)
            if (const auto a = scaledAlpha(alpha, cover[y - fromY]); a != 0)
                blendWhiteUnder(p, bytes, a, l);
    }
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
