/*
 * Builds the round face image and the angular gradient it is painted with. draw keeps one rendered
 * image per FaceCache, calls render again only when the physical pixel scale changes, and
 * stretches the image into a square of diameter plus 16 centred on the point. render layers
 * shadows, two conic fills, a rim gradient, faint concentric rings, a sheen and outline strokes,
 * all in logical units scaled to the image's pixels. fillConicGradient approximates the angular
 * gradient with 360 overlapping pie wedges clipped to the circle and coloured by colourAt from a
 * stop list.
 */
#include "ui/widgets/FaceCache.h"

#include "ui/widgets/Palette.h"

#include <cmath>

namespace zolt::ui
{
const std::vector<ColourStop>& outerFaceStops()
{
    // The first and last stops share a colour, so the gradient joins without a seam where the
    // circle closes.
    static const std::vector<ColourStop> stops{{0.0f, palette[13]}, {0.18f, palette[8]},  {0.35f, palette[6]},
                                               {0.52f, palette[8]}, {0.62f, palette[13]}, {0.78f, palette[8]},
                                               {0.90f, palette[6]}, {1.0f, palette[13]}};
    return stops;
}

const std::vector<ColourStop>& innerFaceStops()
{
    static const std::vector<ColourStop> stops{{0.0f, palette[8]},  {0.14f, palette[13]}, {0.27f, palette[8]},
                                               {0.40f, palette[6]}, {0.52f, palette[8]},  {0.65f, palette[13]},
                                               {0.77f, palette[8]}, {0.90f, palette[6]},  {1.0f, palette[8]}};
    return stops;
}

namespace
{
// Blends linearly between the two stops around t: with stops at 0.18 and 0.35, t 0.265 gets the
// even mix. A t past the last stop gets that stop's colour, and the 0.0001 floor on the span keeps
// two stops at one position from dividing by zero.
juce::Colour colourAt(const std::vector<ColourStop>& stops, float t)
{
    for (size_t j = 1; j < stops.size(); ++j)
    {
        if (t <= stops[j].position)
        {
            const auto span = std::max(stops[j].position - stops[j - 1].position, 0.0001f);
            return stops[j - 1].colour.interpolatedWith(stops[j].colour, (t - stops[j - 1].position) / span);
        }
    }
    return stops.empty() ? juce::Colour() : stops.back().colour;
}

juce::Path circle(juce::Rectangle<float> area)
{
    juce::Path path;
    path.addEllipse(area);
    return path;
}

juce::Colour white(int alpha)
{
    return juce::Colours::white.withAlpha(static_cast<juce::uint8>(alpha));
}

juce::Colour black(int alpha)
{
    return juce::Colours::black.withAlpha(static_cast<juce::uint8>(alpha));
}
} // namespace

void fillConicGradient(juce::Graphics& g, juce::Rectangle<float> area, float startDegrees,
                       const std::vector<ColourStop>& stops)
{
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(circle(area));

    // Wedges reach past the clip so that their outer edges never show; each overlaps the next by
    // 0.6 degrees so that no background shows through between them.
    const auto wedgeArea = area.expanded(0.1f * area.getWidth());
    for (int i = 0; i < 360; ++i)
    {
        const auto from = startDegrees + static_cast<float>(i);
        juce::Path wedge;
        wedge.addPieSegment(wedgeArea, juce::degreesToRadians(from), juce::degreesToRadians(from + 1.6f), 0.0f);

        // Each 1-degree step is coloured at its middle, so wedge 0 samples 0.5/360 and stop
        // position 0 falls on the start angle.
        const auto turns = (static_cast<float>(i) + 0.5f) / 360.0f;
        g.setColour(colourAt(stops, turns - std::floor(turns)));
        g.fillPath(wedge);
    }
}

void FaceCache::draw(juce::Graphics& g, juce::Point<float> centre)
{
    // A null image forces the first render; a move to a display of another density changes k and
    // renders again.
    const auto k = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (image.isNull() || std::abs(k - scale) > 0.01f)
    {
        image = render(diameter, k);
        scale = k;
    }

    // The image carries an 8 px margin on every side, so a 40 px face is drawn into a 56 px square
    // centred on the point.
    const auto side = diameter + 16.0f;
    g.setOpacity(1.0f);
    g.drawImage(image, juce::Rectangle<float>(side, side).withCentre(centre), juce::RectanglePlacement::stretchToFit);
}

juce::Image FaceCache::render(float diameter, float scale)
{
    const auto d = diameter;
    const auto side = d + 16.0f;
    // At scale 2 a 40 px face renders into 112 by 112 pixels; the image never drops below one
    // pixel.
    const auto pixels = std::max(1, juce::roundToInt(side * scale));

    juce::Image result(juce::Image::ARGB, pixels, pixels, true);
    juce::Graphics g(result);
    // Everything below is drawn in logical units; this transform maps the side length onto the
    // pixel count.
    g.addTransform(juce::AffineTransform::scale(static_cast<float>(pixels) / side));

    // Face centre in logical units: the 8 px margin plus the radius.
    const auto c = 8.0f + d / 2.0f;
    const juce::Rectangle<float> face(8.0f, 8.0f, d, d);

    // Cast shadow (smaller and lower than the face), then the tight contact shadow.
    juce::DropShadow(palette[5].withAlpha(static_cast<juce::uint8>(0x7A)), 4, {})
        .drawForPath(g, circle({9.5f, 12.5f, d - 3.0f, d - 3.0f}));
    juce::DropShadow(palette[5].withAlpha(static_cast<juce::uint8>(0x47)), 2, {0, 1}).drawForPath(g, circle(face));

    // The outer fill starts at 200 degrees and the inner one at 160, so their bands are 40 degrees
    // apart.
    fillConicGradient(g, face, 200.0f, outerFaceStops());

    // Rim stroke lit at the top, fading out by 0.42, and dark from 0.58 down to the bottom edge.
    juce::ColourGradient rim(white(0x42), c, 8.0f, black(0xBF), c, 8.0f + d, false);
    rim.addColour(0.42, white(0));
    rim.addColour(0.58, black(0));
    g.setGradientFill(rim);
    g.drawEllipse({8.5f, 8.5f, d - 1.0f, d - 1.0f}, 1.0f);

    fillConicGradient(g, face, 160.0f, innerFaceStops());

    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(circle(face));

        // Rings every 2 px of radius, each a faint light ring with a faint dark one 1 px outside
        // it; a 40 px face gets light rings at radius 1, 3, up to 19.
        for (float r = 1.0f; r < d / 2.0f; r += 2.0f)
        {
            g.setColour(white(0x09));
            g.drawEllipse(juce::Rectangle<float>(2.0f * r, 2.0f * r).withCentre({c, c}), 0.6f);
            g.setColour(black(0x08));
            g.drawEllipse(juce::Rectangle<float>(2.0f * (r + 1.0f), 2.0f * (r + 1.0f)).withCentre({c, c}), 0.6f);
        }

        // Radial sheen centred 0.28 of the diameter below the face's top, fading to clear 0.6 of
        // the diameter away.
        const auto sheenY = 8.0f + 0.28f * d;
        g.setGradientFill(juce::ColourGradient(white(0x1F), c, sheenY, white(0), c + 0.6f * d, sheenY, true));
        g.fillEllipse(face);
    }

    g.setColour(black(0x8C));
    g.drawEllipse(face, 1.0f);

    // Highlight on the top edge only: the gradient fades from light to clear within the top 5 px.
    g.setGradientFill(juce::ColourGradient(white(0x42), c, 8.0f, white(0), c, 13.0f, false));
    g.drawEllipse({8.8f, 8.8f, d - 1.6f, d - 1.6f}, 1.0f);

    return result;
}
} // namespace zolt::ui
