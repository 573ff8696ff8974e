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
               std::uint8_t alpha)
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
        for (; y < toY; ++y, p += pixels.lineStride)
        {
            const float rowTop = static_cast<float>(y);
            const float rowBottom = std::min(rowTop + 1.0f, floorY);
            if (y >= wholeFrom && rowBottom == rowTop + 1.0f)
            {
                blendWhite(p, bytes, alpha);
                continue;
            }
            float covered = 0.0f;
            for (const float sy : ys)
                covered += std::clamp(rowBottom - std::max(rowTop, sy), 0.0f, 1.0f);
            if (const auto a = scaledAlpha(alpha, covered / samples); a != 0)
                blendWhite(p, bytes, a);
        }
    }
}

void strokeLine(juce::Image::BitmapData& pixels, juce::Rectangle<int> area, const Line& line, std::uint8_t alpha)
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
    const auto pointX = [&](long i) { return (line.x0 + static_cast<float>(i)) * s; };
    const auto pointY = [&](long i) { return line.ys[i] * s; };

    for (int x = fromX; x < toX; ++x)
    {
        const float cx = static_cast<float>(x) + 0.5f;
        const long i0 = std::max(0L, static_cast<long>(std::floor((cx - reach) / s - line.x0)) - 1);
        const long i1 = std::min(lastSegment, static_cast<long>(std::floor((cx + reach) / s - line.x0)));
        if (i0 > i1)
            continue;
        float low = pointY(i0), high = low;
        for (long i = i0 + 1; i <= i1 + 1; ++i)
        {
            low = std::min(low, pointY(i));
            high = std::max(high, pointY(i));
        }
        const int fromY = std::max(area.getY(), static_cast<int>(std::floor(low - reach)));
        const int toY = std::min(area.getBottom(), static_cast<int>(std::ceil(high + reach)));
        if (fromY >= toY)
            continue;
        auto* p = pixels.getPixelPointer(x, fromY);
        for (int y = fromY; y < toY; ++y, p += pixels.lineStride)
        {
            const float cy = static_cast<float>(y) + 0.5f;
            float best = 0.0f;
            for (long i = i0; i <= i1 && best < 1.0f; ++i)
            {
                const float ax = pointX(i), ay = pointY(i);
                const float dx = pointX(i + 1) - ax, dy = pointY(i + 1) - ay;
                const float length = std::sqrt(dx * dx + dy * dy);
                const float t = ((cx - ax) * dx + (cy - ay) * dy) / (length * length);
                // Joins are round; the two ends are cut square across the line, their edge half a pixel soft.
                float cap = 1.0f;
                float along = std::clamp(t, 0.0f, 1.0f);
                if (i == 0)
                {
                    cap = std::clamp(0.5f + t * length, 0.0f, 1.0f);
                    along = std::min(t, 1.0f);
                }
                if (i == lastSegment)
                {
                    cap = std::min(cap, std::clamp(0.5f + (1.0f - t) * length, 0.0f, 1.0f));
                    along = i == 0 ? t : std::max(t, 0.0f);
                }
                const float ex = cx - (ax + along * dx), ey = cy - (ay + along * dy);
                best = std::max(best, cap * std::clamp(reach - std::sqrt(ex * ex + ey * ey), 0.0f, 1.0f));
            }
            if (const auto a = scaledAlpha(alpha, best); a != 0)
                blendWhite(p, bytes, a);
        }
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
