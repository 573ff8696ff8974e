// The spectra drawn straight into pixels against the same fill and line drawn as paths by the renderer.
#include "ui/display/SpectrumPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using zolt::spectrumpixels::Line;

// Opaque background colour. compare skips the pixels where both pictures still show exactly this
// value.
constexpr juce::uint32 ground = 0xFF101418u;
constexpr std::uint8_t fillAlpha = 0x12, lineAlpha = 0x57;

struct Difference
{
    double mean = 0.0; // per colour byte, over the pixels either picture drew on
    // Largest difference in any colour channel at any counted pixel.
    int largest = 0;
    double over = 0.0; // share of those pixels off by more than a sixth of the line's alpha
};

// Both images are assumed to be the same size. Alpha is not compared, and each channel adds a
// third of its difference to sum, so mean is the average difference per channel.
Difference compare(const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly), pb(b, juce::Image::BitmapData::readOnly);
    long drawn = 0, over = 0;
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto ca = pa.getPixelColour(x, y), cb = pb.getPixelColour(x, y);
            if (ca.getARGB() == ground && cb.getARGB() == ground)
                continue;
            ++drawn;
            int worst = 0;
            for (const auto [u, v] :
                 {std::pair{ca.getRed(), cb.getRed()}, {ca.getGreen(), cb.getGreen()}, {ca.getBlue(), cb.getBlue()}})
            {
                const int e = std::abs(int(u) - int(v));
                sum += e / 3.0;
                worst = std::max(worst, e);
            }
            d.largest = std::max(d.largest, worst);
            // lineAlpha / 6 is 87 / 6, which is 14 in integer division, so a pixel counts as over
            // when one of its channels is off by 15 or more.
            over += worst > lineAlpha / 6 ? 1 : 0;
        }
    // If neither picture drew anything, the result is 0 rather than a division by zero.
    d.mean = drawn > 0 ? sum / double(drawn) : 0.0;
    d.over = drawn > 0 ? double(over) / double(drawn) : 0.0;
    return d;
}

// x0 is the x of the first sample in component units, and each further sample sits one unit to the
// right. spikes selects the looser limits in the test.
struct Case
{
    const char* name;
    float scale, x0;
    std::vector<float> ys;
    bool spikes = false;
};

std::vector<Case> cases()
{
    // A fixed seed keeps the noisy and ragged lines the same from run to run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jump(-25.0f, 25.0f), wobble(-1.5f, 1.5f);
    // flat lies at 40.5 and onEdge at 40.0, so after scale 1 the line falls on pixel centres in
    // one case and on pixel boundaries in the other.
    std::vector<float> smooth, noisy, ragged, flat(120, 40.5f), onEdge(120, 40.0f), clamped;
    float y = 60.0f;
    for (int i = 0; i < 300; ++i)
    {
        // A sine of amplitude 35 around 60, plus a small sawtooth between 0 and 1.8, so that
        // neighbouring segments never quite line up.
        smooth.push_back(60.0f + 35.0f * std::sin(float(i) * 0.05f) + 0.3f * float(i % 7));
        // A slow walk of up to 1.5 units per column. Here y itself is clamped, so the walk never
        // gets stuck past an edge.
        y = std::clamp(y + wobble(random), 5.0f, 115.0f);
        noisy.push_back(y);
        // Each column is drawn on its own from 70 ± 25, so neighbours can differ by up to 50 units
        // and the line spikes at nearly every column.
        ragged.push_back(std::clamp(70.0f + jump(random), 10.0f, 118.0f));
        // Alternates 20 columns at the very top, 0, with 20 at the bottom, 120, which is also
        // where the fill ends.
        clamped.push_back(i % 40 < 20 ? 0.0f : 120.0f);
    }
    // Offsets of 10.3 and 10.5 at 1.5x and 2x move the samples off the pixel grid after scaling.
    return {{"smooth", 1.0f, 10.0f, smooth},
            {"noisy", 1.0f, 10.0f, noisy},
            {"ragged", 1.0f, 10.0f, ragged, true},
            {"flat on pixel centres", 1.0f, 10.0f, flat},
            {"flat on pixel edges", 1.0f, 10.0f, onEdge},
            {"top and bottom", 1.0f, 10.0f, clamped},
            {"smooth at 2x", 2.0f, 10.0f, smooth},
            {"noisy at 1.5x", 1.5f, 10.3f, noisy},
            {"ragged at 2x", 2.0f, 10.5f, ragged, true}};
}

// The picture the display drew with paths: fill under the line to the bottom, then the line, butt-ended.
juce::Image drawnAsPaths(const Case& c, int width, int height, float bottom)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(ground));
    // The scale applies to every later path, so the paths are given in component units, just as
    // the pixel functions get them through Line's scale.
    g.addTransform(juce::AffineTransform::scale(c.scale));
    juce::Path line;
    for (std::size_t i = 0; i < c.ys.size(); ++i)
    {
        const juce::Point<float> p{c.x0 + float(i), c.ys[i]};
        i == 0 ? line.startNewSubPath(p) : line.lineTo(p);
    }
    // The fill starts from the line's own points, then drops to bottom at the last sample, runs
    // back to the first sample's x and closes.
    juce::Path fill(line);
    fill.lineTo(c.x0 + float(c.ys.size() - 1), bottom);
    fill.lineTo(c.x0, bottom);
    fill.closeSubPath();
    g.setColour(juce::Colour((juce::uint32(fillAlpha) << 24) | 0xFFFFFFu));
    g.fillPath(fill);
    g.setColour(juce::Colour((juce::uint32(lineAlpha) << 24) | 0xFFFFFFu));
    // One component unit wide before scaling, with mitred joins and butt ends.
    g.strokePath(line, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    return image;
}

// Covers the image with tiles of the given size, starting at the top left. In each tile the fill
// is drawn before the line, as in drawnAsPaths, clipped to that tile.
juce::Image drawnAsPixels(const Case& c, int width, int height, float bottom, juce::Rectangle<int> tile)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    image.clear(image.getBounds(), juce::Colour(ground));
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    const Line line{c.ys.data(), c.ys.size(), c.x0, c.scale};
    for (int y = 0; y < height; y += tile.getHeight())
        for (int x = 0; x < width; x += tile.getWidth())
        {
            // The last row and column of tiles are cut to the image. For example, a width of 320
            // with 7-wide tiles leaves a final tile 5 wide at x = 315.
            const auto area = tile.withPosition(x, y).getIntersection(image.getBounds());
            zolt::spectrumpixels::fillBelow(pixels, area, line, bottom, fillAlpha);
            zolt::spectrumpixels::strokeLine(pixels, area, line, lineAlpha);
        }
    return image;
}
} // namespace

TEST(SpectrumPixels, LookLikeThePathsTheyReplace)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE(c.name);
        const float bottom = 120.0f;
        // The 10-unit margin leaves room past the last sample. For example, smooth at 2x gives (10
        // + 300 + 10) × 2 = 640 pixels.
        const int width = int(std::ceil((c.x0 + float(c.ys.size()) + 10.0f) * c.scale));
        const int height = int(std::ceil((bottom + 10.0f) * c.scale));
        const auto paths = drawnAsPaths(c, width, height, bottom);
        // A single tile the size of the image draws everything in one call.
        const auto pixels = drawnAsPixels(c, width, height, bottom, {0, 0, width, height});
        const auto d = compare(paths, pixels);
        if (c.spikes)
        {
            // Spikes at every column: the paths' mitred joins reach a little past the round ones at the tips.
            EXPECT_LT(d.mean, 2.5) << "largest " << d.largest << ", over " << d.over;
            EXPECT_LT(d.over, 0.04) << "mean " << d.mean << ", largest " << d.largest;
            EXPECT_LE(d.largest, lineAlpha);
        }
        else
        {
            // Without spikes the pictures must match more closely: the largest difference allowed
            // is 87 / 3, which is 29.
            EXPECT_LT(d.mean, 1.0) << "largest " << d.largest << ", over " << d.over;
            EXPECT_LT(d.over, 0.005) << "mean " << d.mean << ", largest " << d.largest;
            EXPECT_LE(d.largest, lineAlpha / 3);
        }

        // Drawn in small tiles, as a partial repaint does, the picture is the same to the byte.
        const auto tiled = drawnAsPixels(c, width, height, bottom, {0, 0, 7, 5});
        const auto same = compare(pixels, tiled);
        EXPECT_EQ(same.largest, 0);
    }
}

// A white opaque corner, a faint rectangle and a partly transparent ellipse outline give the blend
// fully opaque, partly transparent and clear pixels to handle.
TEST(SpectrumPixels, ALayerBlendsAsTheRendererDrawsIt)
{
    juce::Image layer(juce::Image::ARGB, 64, 48, true);
    {
        juce::Graphics g(layer);
        g.setColour(juce::Colour(0xC0FF8020u));
        g.drawEllipse(8.0f, 6.0f, 40.0f, 30.0f, 2.5f);
        g.setColour(juce::Colour(0x4020C0FFu));
        g.fillRect(30, 20, 30, 20);
        g.setColour(juce::Colours::white);
        g.fillRect(0, 0, 5, 5);
    }
    // The ARGB destination gets a half-transparent background, so the blend's handling of the
    // destination's alpha is checked as well.
    for (const auto format : {juce::Image::RGB, juce::Image::ARGB})
    {
        SCOPED_TRACE(format);
        juce::Image expected(format, 64, 48, true), blended(format, 64, 48, true);
        for (auto* image : {&expected, &blended})
            image->clear(image->getBounds(), juce::Colour(format == juce::Image::RGB ? ground : 0x80303040u));
        {
            juce::Graphics g(expected);
            g.drawImageAt(layer, 0, 0);
        }
        {
            juce::Image::BitmapData to(blended, juce::Image::BitmapData::readWrite);
            const juce::Image::BitmapData from(layer, juce::Image::BitmapData::readOnly);
            zolt::spectrumpixels::blendLayer(to, from, blended.getBounds());
        }
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
            {
                const auto a = expected.getPixelAt(x, y), b = blended.getPixelAt(x, y);
                for (const auto [u, v] : {std::pair{a.getRed(), b.getRed()},
                                          {a.getGreen(), b.getGreen()},
                                          {a.getBlue(), b.getBlue()},
                                          {a.getAlpha(), b.getAlpha()}})
                    ASSERT_LE(std::abs(int(u) - int(v)), 2) << x << "," << y;
            }
    }
}

TEST(SpectrumPixels, BeneathABlendedLayerLookAsIfDrawnBeforeIt)
{
    // A layer with clear, faint, half and opaque parts, over a line and fill that cross all of them.
    constexpr int width = 160, height = 90;
    juce::Image layer(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(layer);
        g.setColour(juce::Colour(0x1830A0FFu));
        g.fillRect(20, 0, 40, height);
        g.setColour(juce::Colour(0x80FF6020u));
        g.fillRect(70, 0, 30, height);
        g.setColour(juce::Colour(0xFF204060u));
        g.fillRect(110, 30, 20, 30);
        g.setColour(juce::Colour(0xE0FFFFFFu));
        g.drawLine(0.0f, 70.0f, float(width), 20.0f, 2.0f);
    }
    std::vector<float> ys;
    // 150 samples from x = 5 end at x = 154, inside the 160-pixel width, and heights of 20 to 72
    // stay above the fill's bottom at 85.
    for (int i = 0; i < 150; ++i)
        ys.push_back(45.0f + 25.0f * std::sin(float(i) * 0.13f) + float(i % 3));
    const Line line{ys.data(), ys.size(), 5.0f, 1.0f};

    for (const auto format : {juce::Image::RGB, juce::Image::ARGB})
    {
        SCOPED_TRACE(format);
        // before gets the spectra first and the layer on top. beneath gets the layer first and
        // then the spectra, which are given over so that they are placed under it.
        juce::Image before(format, width, height, true), beneath(format, width, height, true);
        for (auto* image : {&before, &beneath})
            image->clear(image->getBounds(), juce::Colour(format == juce::Image::RGB ? ground : 0x80303040u));
        {
            juce::Image::BitmapData to(before, juce::Image::BitmapData::readWrite);
            const juce::Image::BitmapData over(layer, juce::Image::BitmapData::readOnly);
            zolt::spectrumpixels::fillBelow(to, before.getBounds(), line, 85.0f, fillAlpha);
            zolt::spectrumpixels::strokeLine(to, before.getBounds(), line, lineAlpha);
            zolt::spectrumpixels::blendLayer(to, over, before.getBounds());
        }
        {
            juce::Image::BitmapData to(beneath, juce::Image::BitmapData::readWrite);
            const juce::Image::BitmapData over(layer, juce::Image::BitmapData::readOnly);
            zolt::spectrumpixels::blendLayer(to, over, beneath.getBounds());
            zolt::spectrumpixels::fillBelow(to, beneath.getBounds(), line, 85.0f, fillAlpha, &over);
            zolt::spectrumpixels::strokeLine(to, beneath.getBounds(), line, lineAlpha, &over);
        }
        int largest = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto a = before.getPixelAt(x, y), b = beneath.getPixelAt(x, y);
                for (const auto [u, v] : {std::pair{a.getRed(), b.getRed()},
                                          {a.getGreen(), b.getGreen()},
                                          {a.getBlue(), b.getBlue()},
                                          {a.getAlpha(), b.getAlpha()}})
                    largest = std::max(largest, std::abs(int(u) - int(v)));
            }
        EXPECT_LE(largest, 3) << "rounding of two blends";
    }
}
