// Painting of the display: the grid and curve layers cached as images and redrawn only when what they show
// changes, the live spectra, overlap, selection rectangle, peak-pick marks and the stroke of draw mode.
// Message thread.
#include "ui/display/EqDisplay.h"

#include "core/InstanceController.h"
#include "ui/display/SpectrumPixels.h"
#include "ui/widgets/Easing.h"
#include "ui/widgets/Fonts.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zolt
{
namespace
{
juce::Colour white(float alpha)
{
    return juce::Colours::white.withAlpha(alpha);
}

juce::Rectangle<int> roundedRect(juce::Rectangle<float> r)
{
    return {juce::roundToInt(r.getX()), juce::roundToInt(r.getY()), juce::roundToInt(r.getWidth()),
            juce::roundToInt(r.getHeight())};
}

const char* const peakPickBanner = "PEAK PICK   DRAG A PEAK TO ADD A BAND   MOVE THE MOUSE AWAY TO RESUME";
} // namespace

std::uint64_t EqDisplay::gridLayerKey() const
{
    KeyHasher k;
    for (const double v : {viewMin, viewMax, shownRange, rangeFrom, targetRange, rangeProgress, analyzerRange})
        k.add(v);
    k.add(keyboard);
    k.add(sessionMap != nullptr);
    for (const float v : {plotArea.getX(), plotArea.getY(), plotArea.getWidth(), plotArea.getHeight(), scaleArea.getY(),
                          scaleArea.getHeight()})
        k.add(v);
    k.add(getWidth());
    k.add(getHeight());
    k.add(drawBackdrop != nullptr);
    k.add(backdropVersion);
    return k.h;
}

std::uint64_t EqDisplay::curveLayerKey() const
{
    KeyHasher k;
    k.add(static_cast<std::uint64_t>(curveVersion));
    k.add(focusedBand);
    k.add(hoverBand);
    for (const int b : selection)
        k.add(b + 1000);
    k.add(controller.listenBand());
    k.add(keyboard);
    for (const double v : {viewMin, viewMax, shownRange})
        k.add(v);
    k.add(sampleRateOrDefault(), 1.0);
    k.add(sessionMap != nullptr);
    for (const float v : {plotArea.getX(), plotArea.getY(), plotArea.getWidth(), plotArea.getHeight()})
        k.add(v);
    k.add(getWidth());
    k.add(getHeight());
    for (const auto& band : snapshot.bands)
    {
        k.add(band.used);
        if (!band.used)
            continue;
        k.add(band.on);
        for (const double v : {band.freq, band.gain, band.q, band.slope})
            k.add(v);
        k.add(band.shape);
        k.add(band.place);
        k.add(band.range);
    }
    k.add(snapshot.mode);
    return k.h;
}

juce::Path EqDisplay::makeSpectrumPath(const std::vector<float>& columnLevels) const
{
    juce::Path path;
    const float top = plotArea.getY();
    const float bottom = plotArea.getBottom();
    for (std::size_t i = 0; i < columnLevels.size(); ++i)
    {
        const juce::Point<float> p{plotArea.getX() + static_cast<float>(i),
                                   juce::jlimit(top, bottom, levelToY(static_cast<double>(columnLevels[i])))};
        if (i == 0)
            path.startNewSubPath(p);
        else
            path.lineTo(p);
    }
    return path;
}

namespace
{
// Renders one cached layer at the physical pixel size when its key changed; returns true when it drew.
template <typename Render>
bool refreshLayer(juce::Image& image, std::uint64_t& storedKey, std::uint64_t key, int width, int height, float scale,
                  juce::Image::PixelFormat format, Render&& render)
{
    if (image.isValid() && storedKey == key)
        return false;
    const int w = std::max(1, juce::roundToInt(static_cast<float>(width) * scale));
    const int h = std::max(1, juce::roundToInt(static_cast<float>(height) * scale));
    if (image.isValid() && image.getWidth() == w && image.getHeight() == h && image.getFormat() == format)
        image.clear(image.getBounds());
    else
        image = juce::Image(format, w, h, true, juce::NativeImageType());
    {
        juce::Graphics lg(image);
        lg.addTransform(juce::AffineTransform::scale(scale));
        render(lg);
    }
    storedKey = key;
    return true;
}

// Draws the part of a layer inside the clip. A layer that matches the pixels is drawn as the sub-image under the
// clip's bounds: the renderer turns the whole area of the image it draws into an edge table and cuts the clip
// out of it, which for a whole layer costs more than the copy itself. A stretched layer (during a resize) is
// drawn whole.
void drawLayer(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> whole, float scale,
               bool matchesPixels)
{
    g.setOpacity(1.0f);
    if (!matchesPixels)
    {
        g.drawImage(image, whole);
        return;
    }
    const auto pixels =
        (g.getClipBounds().toFloat() * scale).getSmallestIntegerContainer().getIntersection(image.getBounds());
    if (pixels.isEmpty())
        return;
    g.drawImageTransformed(
        image.getClippedImage(pixels),
        juce::AffineTransform::translation(static_cast<float>(pixels.getX()), static_cast<float>(pixels.getY()))
            .scaled(1.0f / scale));
}
} // namespace

// The grid and the spectra drawn as paths through the renderer: for layers that do not match the pixels.
void EqDisplay::paintWithPaths(juce::Graphics& g, const std::vector<int>& edges, std::size_t firstStrip,
                               std::size_t stripCount, std::size_t strip, bool inputShown, bool outputShown,
                               juce::Rectangle<float> whole) const
{
    const float left = plotArea.getX();
    const float bottom = plotArea.getBottom();
    const auto columns = std::max(inputShown ? inputColumns.size() : 0, outputShown ? outputColumns.size() : 0);
    const auto plotClip = roundedRect(plotArea);
    for (std::size_t e = 0; e + 1 < edges.size(); ++e)
    {
        const int from = std::max(0, edges[e]);
        const int to = std::min(getWidth(), edges[e + 1]);
        if (from >= to)
            continue;
        juce::Graphics::ScopedSaveState stripState(g);
        if (!g.reduceClipRegion(juce::Rectangle<int>::leftTopRightBottom(from, 0, to, getHeight())))
            continue;
        drawLayer(g, layerImages.grid, whole, layerScale, false);
        if (e < firstStrip || e - firstStrip >= stripCount || !g.reduceClipRegion(plotClip))
            continue;
        const auto c0 = (e - firstStrip) * strip;
        const auto c1 = std::min(columns, c0 + strip);
        // The columns of the strip and one on either side, which the lines into the strip start from.
        const auto part = [&](const std::vector<float>& levels)
        {
            const auto first = c0 == 0 ? 0 : c0 - 1;
            const auto last = std::min(levels.size(), c1 + 1);
            juce::Path path;
            for (auto i = first; i < last; ++i)
            {
                const juce::Point<float> p{
                    left + static_cast<float>(i),
                    juce::jlimit(plotArea.getY(), bottom, levelToY(static_cast<double>(levels[i])))};
                if (i == first)
                    path.startNewSubPath(p);
                else
                    path.lineTo(p);
            }
            return std::pair{path, last};
        };
        if (inputShown && c0 < inputColumns.size())
        {
            auto [path, last] = part(inputColumns);
            path.lineTo(left + static_cast<float>(last - 1), bottom);
            path.lineTo(left + static_cast<float>(c0 == 0 ? 0 : c0 - 1), bottom);
            path.closeSubPath();
            g.setColour(juce::Colour(0x12FFFFFFu));
            g.fillPath(path);
        }
        if (outputShown && c0 < outputColumns.size())
        {
            g.setColour(juce::Colour(0x57FFFFFFu));
            g.strokePath(part(outputColumns).first,
                         juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
    }
}

// The frame image holds the grid layer, the spectra and (unless something goes between) the curve layer, put
// together pixel by pixel and kept from one paint to the next: a paint brings the columns under its clip up to
// date, rewriting only the rows where the spectra moved, and copies each strip of the clip to the screen as one
// picture. The grid and curves are blended once for as long as they stay; the spectra go in beneath the curves.
void EqDisplay::paintComposed(juce::Graphics& g, const std::vector<int>& edges, bool inputShown, bool outputShown,
                              bool withCurves)
{
    const auto& grid = layerImages.grid;
    const auto sameAsGrid = [&](const juce::Image& image)
    { return image.isValid() && image.getBounds() == grid.getBounds() && image.getFormat() == grid.getFormat(); };
    auto& frame = layerImages.frame;
    bool frameNew = false;
    if (!sameAsGrid(frame))
    {
        frame = juce::Image(grid.getFormat(), grid.getWidth(), grid.getHeight(), false, juce::NativeImageType());
        frameNew = true;
    }
    auto& base = layerImages.base;
    // Either layer drawn again makes the blend of the two due.
    const auto baseKey = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(layerImages.gridRenders)) << 32) |
                         static_cast<std::uint32_t>(layerImages.curveRenders);
    if (withCurves && (!sameAsGrid(base) || layerImages.baseKey != baseKey))
    {
        if (!sameAsGrid(base))
            base = juce::Image(grid.getFormat(), grid.getWidth(), grid.getHeight(), false, juce::NativeImageType());
        juce::Image::BitmapData out(base, juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData in(grid, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData curves(layerImages.curve, juce::Image::BitmapData::readOnly);
        spectrumpixels::copyArea(out, in, base.getBounds());
        spectrumpixels::blendLayer(out, curves, base.getBounds());
        layerImages.baseKey = baseKey;
    }

    const float top = plotArea.getY();
    const float bottom = plotArea.getBottom();
    const auto toY = [&](const std::vector<float>& levels, std::vector<float>& ys)
    {
        ys.resize(levels.size());
        for (std::size_t i = 0; i < levels.size(); ++i)
            ys[i] = juce::jlimit(top, bottom, levelToY(static_cast<double>(levels[i])));
    };
    using spectrumpixels::Line;
    Line input, output;
    if (inputShown)
    {
        toY(inputColumns, paintYs[0]);
        input = Line{paintYs[0].data(), paintYs[0].size(), plotArea.getX(), layerScale};
    }
    if (outputShown)
    {
        toY(outputColumns, paintYs[1]);
        output = Line{paintYs[1].data(), paintYs[1].size(), plotArea.getX(), layerScale};
    }
    const auto plotPixels =
        (roundedRect(plotArea).toFloat() * layerScale).getSmallestIntegerContainer().getIntersection(frame.getBounds());

    {
        juce::Image::BitmapData out(frame, juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData in(withCurves ? base : grid, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData curves(layerImages.curve, juce::Image::BitmapData::readOnly);
        const LayerImages::FrameSource source{
            withCurves, withCurves ? baseKey : static_cast<std::uint64_t>(layerImages.gridRenders), plotPixels,
            bottom * layerScale};
        if (frameNew || !(source == layerImages.frameSource))
        {
            spectrumpixels::copyArea(out, in, frame.getBounds());
            layerImages.spectra.reset(plotPixels);
            layerImages.frameSource = source;
        }
        const spectrumpixels::Fill fill(input, bottom, 0x12);
        const spectrumpixels::Stroke stroke(output, 0x57);
        const auto clip =
            (g.getClipBounds().toFloat() * layerScale).getSmallestIntegerContainer().getIntersection(frame.getBounds());
        layerImages.spectra.update(out, in, withCurves ? &curves : nullptr, clip.getX(), clip.getRight(),
                                   inputShown ? &fill : nullptr, outputShown ? &stroke : nullptr);
    }

    for (std::size_t e = 0; e + 1 < edges.size(); ++e)
    {
        const int from = std::max(0, edges[e]);
        const int to = std::min(getWidth(), edges[e + 1]);
        if (from >= to)
            continue;
        juce::Graphics::ScopedSaveState stripState(g);
        if (!g.reduceClipRegion(juce::Rectangle<int>::leftTopRightBottom(from, 0, to, getHeight())))
            continue;
        const auto pixels =
            (g.getClipBounds().toFloat() * layerScale).getSmallestIntegerContainer().getIntersection(frame.getBounds());
        if (pixels.isEmpty())
            continue;
        g.setOpacity(1.0f);
        g.drawImageTransformed(
            frame.getClippedImage(pixels),
            juce::AffineTransform::translation(static_cast<float>(pixels.getX()), static_cast<float>(pixels.getY()))
                .scaled(1.0f / layerScale));
    }
}

void EqDisplay::paint(juce::Graphics& g)
{
    ++paintCount;
    const float physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float scale = std::max(1.0f, physicalScale);
    if (scale != layerScale)
    {
        // Each step of a live resize brings a new scale: the layers in hand are stretched over it, and drawn
        // sharp again once the steps stop.
        if (layerImages.grid.isValid() && layerImages.curve.isValid() && !rescaleDue)
            layerSettle.restart();
        else
        {
            layerImages.grid = {};
            layerImages.curve = {};
            layerScale = scale;
        }
    }
    rescaleDue = false;

    const int w = getWidth();
    const int h = getHeight();
    // With the backdrop under it the grid layer covers every pixel, so it is kept without alpha and copied fast.
    const auto gridFormat = drawBackdrop != nullptr ? juce::Image::RGB : juce::Image::ARGB;
    if (refreshLayer(layerImages.grid, layerImages.gridKey, gridLayerKey(), w, h, layerScale, gridFormat,
                     [this](juce::Graphics& lg)
                     {
                         if (drawBackdrop != nullptr)
                             drawBackdrop(lg, layerScale);
                         renderGridLayer(lg);
                     }))
        ++layerImages.gridRenders;
    if (refreshLayer(layerImages.curve, layerImages.curveKey, curveLayerKey(), w, h, layerScale, juce::Image::ARGB,
                     [this](juce::Graphics& lg) { renderCurveLayer(lg); }))
        ++layerImages.curveRenders;

    // The layers match the pixels but for rounding (or are stretched during a resize): nearest-pixel sampling
    // keeps their copy a copy.
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    const juce::Rectangle<float> whole{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
    const bool matchesPixels = layerScale == physicalScale &&
                               layerImages.grid.getWidth() == juce::roundToInt(whole.getWidth() * layerScale) &&
                               layerImages.grid.getHeight() == juce::roundToInt(whole.getHeight() * layerScale);

    // Everything is drawn in the vertical strips the refresh repaints the spectra in, with the space left and
    // right of them as two more: a path or an image clipped to one rectangle is cheap, one clipped to the many
    // rectangles of a partial repaint is not (the clip becomes an edge table first).
    const float left = plotArea.getX();
    const bool inputShown = analyzerIn && inputAnalyzer.hasData && inputColumns.size() >= 2;
    const bool outputShown = analyzerOut && outputAnalyzer.hasData && outputColumns.size() >= 2;
    const auto columns = std::max(inputShown ? inputColumns.size() : 0, outputShown ? outputColumns.size() : 0);
    const auto strip = spectrumStripWidth(columns);
    const int x0 = juce::roundToInt(left);
    std::vector<int>& edges = paintEdges;
    edges.clear();
    edges.push_back(0);
    for (std::size_t c0 = 0; c0 < columns; c0 += strip)
        edges.push_back(c0 == 0 ? x0 - 4 : x0 + static_cast<int>(c0));
    if (columns > 0)
        edges.push_back(x0 + static_cast<int>(columns) + 4);
    edges.push_back(w);
    const auto firstStrip = columns > 0 ? std::size_t{1} : edges.size();
    const auto stripCount = columns > 0 ? edges.size() - 3 : 0;
    const auto plotClip = roundedRect(plotArea);

    const bool overlapShown = overlapSource != noOverlap && overlapAnalyzer.hasData && !overlapColumns.empty();
    if (matchesPixels)
        paintComposed(g, edges, inputShown, outputShown, !overlapShown);
    else
        paintWithPaths(g, edges, firstStrip, stripCount, strip, inputShown, outputShown, whole);

    if (overlapShown || !matchesPixels)
    {
        {
            juce::Graphics::ScopedSaveState state(g);
            g.reduceClipRegion(plotClip);
            drawOverlap(g);
        }
        for (std::size_t e = 0; e + 1 < edges.size(); ++e)
        {
            const int from = std::max(0, edges[e]);
            const int to = std::min(w, edges[e + 1]);
            if (from >= to)
                continue;
            juce::Graphics::ScopedSaveState stripState(g);
            if (!g.reduceClipRegion(juce::Rectangle<int>::leftTopRightBottom(from, 0, to, h)))
                continue;
            drawLayer(g, layerImages.curve, whole, layerScale, matchesPixels);
        }
    }

    if (rubberBand.getWidth() > 0.0f && rubberBand.getHeight() > 0.0f)
    {
        g.setColour(juce::Colour(0x0FFFFFFFu));
        g.fillRect(rubberBand);
        g.setColour(juce::Colour(0x73FFFFFFu));
        g.drawRect(rubberBand, 1.0f);
    }

    if (pickActive)
    {
        const auto e = static_cast<float>(easeInOutCubic(static_cast<double>(pickFade)));
        for (const auto& peak : peaks)
        {
            const float x = frequencyToX(peak.frequency);
            const float y = levelToY(static_cast<double>(peak.level));
            g.setColour(white(0.25f * e));
            g.drawLine(x, y + 6.0f, x, plotArea.getBottom(), 1.0f);
            g.setColour(white(0.9f * e));
            g.drawEllipse(x - 4.5f, y - 4.5f, 9.0f, 9.0f, 1.2f);
            g.fillEllipse(x - 1.5f, y - 1.5f, 3.0f, 3.0f);
        }

        const auto font = ui::makeFont(8.5f, 3, 0.15f);
        const float u = ui::textWidth(font, peakPickBanner) + 30.0f;
        const float bx = plotArea.getX() + plotArea.getWidth() / 2.0f - u / 2.0f;
        const float by = plotArea.getBottom() - 28.0f;
        const juce::Rectangle<float> banner{bx, by, u, 20.0f};
        g.setColour(juce::Colour(0xFF050607u).withAlpha(0.9f * e));
        g.fillRoundedRectangle(banner, 10.0f);
        g.setColour(white(0.3f * e));
        g.drawRoundedRectangle({bx + 0.5f, by + 0.5f, std::max(u - 1.0f, 0.0f), 19.0f}, 10.0f, 1.0f);
        g.setColour(white(0.92f * e));
        g.setFont(font);
        g.drawText(peakPickBanner, banner, juce::Justification::centred, false);
    }

    if (drawnPoints.size() >= 2)
    {
        juce::Path stroke;
        stroke.startNewSubPath(drawnPoints.front());
        for (std::size_t i = 1; i < drawnPoints.size(); ++i)
            stroke.lineTo(drawnPoints[i]);
        g.setColour(juce::Colour(0xE6FFFFFFu));
        g.strokePath(stroke, juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

} // namespace zolt
