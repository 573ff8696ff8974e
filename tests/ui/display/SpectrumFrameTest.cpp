// A frame kept from one update to the next against the same spectra drawn afresh over the base.
#include "ui/display/SpectrumFrame.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
using zolt::SpectrumFrame;
using zolt::spectrumpixels::Fill;
using zolt::spectrumpixels::Line;
using zolt::spectrumpixels::Stroke;

// Both the kept frame and the picture drawn afresh use these alphas, so any difference between
// them comes from the frame and not from the colours.
constexpr std::uint8_t fillAlpha = 0x12, lineAlpha = 0x57;

// The last frame's spectra as the test wants them: either may be missing.
struct Spectra
{
    // An empty vector stands for a spectrum that is switched off, and the update then gets a null
    // Fill or Stroke for it.
    std::vector<float> fill, line;
};

// Gives count heights in [top, bottom], one per column. Each step moves by up to 9 units either
// way, and about one column in 25 jumps to a new random start.
std::vector<float> randomLine(std::mt19937& random, std::size_t count, float top, float bottom)
{
    std::uniform_real_distribution<float> start(top, bottom), step(-9.0f, 9.0f), jump(0.0f, 1.0f);
    std::vector<float> ys;
    float y = start(random);
    for (std::size_t i = 0; i < count; ++i)
    {
        // Mostly a ragged walk, with jumps from top to bottom and stretches pinned to either edge.
        y = jump(random) < 0.04f ? start(random) : y + step(random);
        // Only the stored value is clamped. y keeps walking past the edge, so the line stays
        // pinned at top or bottom until the walk comes back into range.
        ys.push_back(std::clamp(y, top, bottom));
    }
    return ys;
}

// Returns the largest difference in any channel over all pixels of a, so 0 means the two pictures
// match byte for byte.
int largestDifference(const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto u = a.getPixelAt(x, y), v = b.getPixelAt(x, y);
            for (const auto [p, q] : {std::pair{u.getRed(), v.getRed()},
                                      {u.getGreen(), v.getGreen()},
                                      {u.getBlue(), v.getBlue()},
                                      {u.getAlpha(), v.getAlpha()}})
                largest = std::max(largest, std::abs(int(p) - int(q)));
        }
    return largest;
}
} // namespace

TEST(SpectrumFrame, KeptAcrossUpdatesItLooksAsIfDrawnAfresh)
{
    // Plot from (8, 6) to (148, 96) in component units; the picture beyond it must stay the base's.
    constexpr float left = 8.0f, top = 6.0f, bottom = 96.0f;
    constexpr std::size_t columns = 140;
    // Fractional and whole scales put the plot's edges and the sample positions at different
    // places on the pixel grid.
    for (const float scale : {1.0f, 1.5f, 2.0f})
        for (const bool withLayer : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "scale " << scale << (withLayer ? ", beneath a layer" : ""));
            // At scale 1.5 this gives a 240 by 156 image.
            const int width = int(160 * scale), height = int(104 * scale);
            juce::Image base(juce::Image::RGB, width, height, true), layer(juce::Image::ARGB, width, height, true);
            {
                juce::Graphics g(base);
                g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF203040u), 0.0f, 0.0f, juce::Colour(0xFF605040u),
                                                       float(width), float(height), false));
                g.fillAll();
            }
            if (withLayer)
            {
                juce::Graphics g(layer);
                g.setColour(juce::Colour(0x9030C0FFu));
                g.drawLine(0.0f, float(height) * 0.7f, float(width), float(height) * 0.2f, 3.0f * scale);
                g.setColour(juce::Colour(0xFFFF8040u));
                g.fillRect(width / 2, height / 3, width / 8, height / 4);
                // With a layer, the base already holds the layer blended in, and the spectra must
                // be drawn beneath it by passing over.
                juce::Image::BitmapData to(base, juce::Image::BitmapData::readWrite);
                const juce::Image::BitmapData over(layer, juce::Image::BitmapData::readOnly);
                zolt::spectrumpixels::blendLayer(to, over, base.getBounds());
            }
            const juce::Image::BitmapData basePixels(base, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData layerPixels(layer, juce::Image::BitmapData::readOnly);
            const auto* over = withLayer ? &layerPixels : nullptr;
            // At scale 1 this is (8, 6, 140, 90). At 1.5 it is (12, 9, 210, 135).
            const auto plot =
                (juce::Rectangle<float>(left, top, float(columns), bottom - top) * scale).getSmallestIntegerContainer();

            // kept is never reset, so each update has to erase the previous update's spectra from
            // basePixels before drawing the new ones.
            juce::Image kept = base.createCopy();
            SpectrumFrame frame;
            frame.reset(plot);
            // A fixed seed makes every run draw the same updates.
            std::mt19937 random(11);
            // cut can land anywhere from the plot's left edge to its right edge, both included.
            std::uniform_int_distribution<int> pick(0, 9), cut(plot.getX(), plot.getRight());
            for (int update = 0; update < 40; ++update)
            {
                SCOPED_TRACE(update);
                // Now and then a spectrum switched off, or both; the columns updated in one go or in two parts.
                const int shown = pick(random);
                Spectra s;
                if (shown != 0 && shown != 2)
                    s.fill = randomLine(random, columns, top, bottom);
                if (shown != 1 && shown != 2)
                    s.line = randomLine(random, columns, top, bottom);
                // Line points into s's vectors, so s must outlive fill, stroke and the drawing
                // afresh below.
                const Line fillLine{s.fill.data(), s.fill.size(), left, scale};
                const Line strokeLine{s.line.data(), s.line.size(), left, scale};
                const Fill fill(fillLine, bottom, fillAlpha);
                const Stroke stroke(strokeLine, lineAlpha);
                {
                    juce::Image::BitmapData pixels(kept, juce::Image::BitmapData::readWrite);
                    // Half the time the split falls inside the plot. Otherwise it is the plot's
                    // right edge, so the second call covers only columns outside the plot.
                    const int split = pick(random) < 5 ? cut(random) : plot.getRight();
                    // Together the two ranges cover each column of the image exactly once,
                    // reaching past the plot on both sides, so the frame has to clip to its plot.
                    for (const auto [from, to] : {std::pair{0, split}, {split, width}})
                        frame.update(pixels, basePixels, over, from, to, s.fill.empty() ? nullptr : &fill,
                                     s.line.empty() ? nullptr : &stroke);
                }

                // The reference picture is a fresh copy of the base with only this update's
                // spectra drawn on it.
                juce::Image afresh = base.createCopy();
                {
                    juce::Image::BitmapData pixels(afresh, juce::Image::BitmapData::readWrite);
                    if (!s.fill.empty())
                        zolt::spectrumpixels::fillBelow(pixels, plot, fillLine, bottom, fillAlpha, over);
                    if (!s.line.empty())
                        zolt::spectrumpixels::strokeLine(pixels, plot, strokeLine, lineAlpha, over);
                }
                // ASSERT stops at the first update that differs, so later updates do not pile up
                // failures on top of it.
                ASSERT_EQ(largestDifference(kept, afresh), 0);
            }
        }
}
