/*
 * Darkens and brightens pixels in place with deterministic noise. Each row combines three parts.
 * The first is a slow offset carried from row to row. The second is a line of noise smoothed along
 * the row and normalised to unit RMS. The third is fresh white noise. The sum is weighted by
 * smoothAmount and whiteAmount, clamped to ±5 % and multiplied into the first three bytes of each
 * pixel. The generator starts from the same seed on every call, so an image of the same size
 * always gets the same pattern.
 */
#include "ui/widgets/Grain.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace zolt::ui
{
namespace
{
// A 48-bit linear congruential generator: cheap, and the same sequence on every platform, so the
// background looks identical wherever it is rebuilt.
class GrainNoise
{
public:
    // Approximately unit normal (range -3..3): a scaled sum of three uniforms.
    float next()
    {
        const auto u1 = uniform();
        const auto u2 = uniform();
        const auto u3 = uniform();
        // Three uniforms sum to 0..3 with mean 1.5, so centring and doubling gives -3..3.
        return ((u1 + u2) + u3 - 1.5f) * 2.0f;
    }

private:
    float uniform()
    {
        // The mask keeps the state to 48 bits; the top 32 of them become the uniform below.
        state = (state * 0x5DEECE66Dull + 11u) & ((std::uint64_t{1} << 48) - 1u);
        const auto u = static_cast<float>(static_cast<std::uint32_t>(state >> 16)) * 0x1p-32f;
        // The clamp keeps the uniform strictly below 1.
        return std::fmin(u, 0.99999988f);
    }

    std::uint64_t state = 0x54415652u;
};
} // namespace

void makeGrain(juce::Image& image, int rows, float scale, float smoothAmount, float whiteAmount)
{
    jassert(image.isValid());
    jassert(image.getFormat() == juce::Image::RGB || image.getFormat() == juce::Image::ARGB);

    const auto rowCount = juce::jlimit(0, image.getHeight(), rows);
    const auto width = image.getWidth();
    if (rowCount == 0 || width <= 0)
        return;

    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);

    // A correlation length of 60 pixels per unit of scale keeps the grain alike at every editor size.
    const auto e = std::exp(-1.0f / (scale * 60.0f));
    // e is the smoothing pole; at scale 1 it is exp(-1/60) ≈ 0.9835, and a larger scale pushes it
    // towards 1 for wider grain.
    const auto oneMinusE = 1.0f - e;

    GrainNoise noise;
    std::vector<float> line(static_cast<size_t>(width), 0.0f);
    auto offset = 0.0f;

    for (int y = 0; y < rowCount; ++y)
    {
        // The offset keeps 72 % of the previous row's value, so rows drift together instead of
        // jumping.
        offset = (noise.next() * 0.28f) * 1.6f + offset * 0.72f;

        auto v = noise.next();
        for (auto& sample : line)
        {
            v = noise.next() * oneMinusE + v * e;
            sample = v;
        }
        // A backward pass of the same one-pole filter, continuing from the forward pass's last
        // value, balances its lag so the smoothing leans to neither side.
        for (auto it = line.rbegin(); it != line.rend(); ++it)
        {
            v = oneMinusE * *it + v * e;
            *it = v;
        }

        double sumOfSquares = 0.0;
        for (const auto sample : line)
            sumOfSquares += static_cast<double>(sample) * static_cast<double>(sample);
        // The RMS of the smoothed line; the tiny addition prevents a division by zero on a line of
        // zeros.
        const auto c = static_cast<float>(std::sqrt(sumOfSquares / width)) + 1e-9f;

        for (int x = 0; x < width; ++x)
        {
            const auto white = noise.next();
            auto g = (line[static_cast<size_t>(x)] * 0.85f / c + offset * 0.55f) * smoothAmount + white * whiteAmount;
            g = juce::jlimit(-0.05f, 0.05f, g);
            const auto factor = 1.0f + g;

            auto* pixel = pixels.getPixelPointer(x, y);
            for (int component = 0; component < 3; ++component)
            {
                // Rounding and clamping to 0..255 keep bright components from wrapping when factor
                // exceeds 1.
                const auto scaled = std::nearbyint(static_cast<float>(pixel[component]) * factor);
                pixel[component] = static_cast<juce::uint8>(juce::jlimit(0.0f, 255.0f, scaled));
            }
        }
    }
}
} // namespace zolt::ui
