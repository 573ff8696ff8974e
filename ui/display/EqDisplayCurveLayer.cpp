// The curve layer: band curves, dynamic ranges, the summed curves, one point per band and the caption of the
// band under the mouse. Drawn into the cached curve image only when its key changes. Message thread.
#include "ui/display/EqDisplay.h"

#include "core/InstanceController.h"
#include "ui/display/BandCaption.h"
#include "ui/display/DisplayHelpers.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

#include <algorithm>
#include <cmath>

namespace zolt
{
namespace
{
// Mitered joins with butt caps, used for the curves and the dashes.
juce::PathStrokeType thinStroke(float width)
{
    return {width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt};
}

// Curved joins with rounded caps, used for the dynamics arcs and the chevron.
juce::PathStrokeType roundStroke(float width)
{
    return {width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};
}

// The path is turned into an outline of alternating dash and gap lengths, and that outline is
// filled rather than stroked.
void fillDashed(juce::Graphics& g, const juce::Path& path, float strokeWidth, float dash, float gap,
                juce::Colour colour)
{
    juce::Path dashes;
    const float lengths[] = {dash, gap};
    thinStroke(strokeWidth).createDashedStroke(dashes, path, lengths, 2);
    g.setColour(colour);
    g.fillPath(dashes);
}
} // namespace

juce::Path EqDisplay::makeCurvePath(const std::vector<float>& curve) const
{
    juce::Path path;
    // The path takes the smaller of curvePointCount and the curve's size, so a short curve gives a
    // short path and an empty curve gives an empty one.
    const int count = std::min(curvePointCount(), static_cast<int>(curve.size()));
    // y is clamped to 6 px beyond the plot's top and bottom, so off-range gains run just past the
    // clip edge instead of to extreme coordinates.
    const float top = plotArea.getY() - 6.0f;
    const float bottom = plotArea.getBottom() + 6.0f;
    for (int i = 0; i < count; ++i)
    {
        const juce::Point<float> p{
            curvePointX(i),
            juce::jlimit(top, bottom, gainToY(static_cast<double>(curve[static_cast<std::size_t>(i)])))};
        if (i == 0)
            path.startNewSubPath(p);
        else
            path.lineTo(p);
    }
    return path;
}

void EqDisplay::renderCurveLayer(juce::Graphics& g)
{
    {
        // The clip to the plot area lasts only for this block; the band points and caption drawn
        // afterwards are not clipped by it.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(juce::Rectangle<int>{juce::roundToInt(plotArea.getX()), juce::roundToInt(plotArea.getY()),
                                                juce::roundToInt(plotArea.getWidth()),
                                                juce::roundToInt(plotArea.getHeight())});
        const int count = curvePointCount();
        const float zeroY = gainToY(0.0);
        const float top = plotArea.getY() - 6.0f;
        const float bottom = plotArea.getBottom() + 6.0f;
        // A band with dynamics shows its live dynamic curve; any other band shows its static
        // curve.
        const auto shownCurve = [this](std::size_t b) -> const std::vector<float>&
        { return bandHasDynamics[b] ? dynamicCurves[b] : bandCurves[b]; };

        // For a focused band in use, the area between its curve and the 0 dB line is filled: the
        // path goes down to zeroY at the last point's x, then back to the plot's left edge.
        if (focusedBand >= 0 && focusedBand < numBands && snapshot.bands[static_cast<std::size_t>(focusedBand)].used)
        {
            auto fill = makeCurvePath(shownCurve(static_cast<std::size_t>(focusedBand)));
            fill.lineTo(curvePointX(count - 1), zeroY);
            fill.lineTo(plotArea.getX(), zeroY);
            fill.closeSubPath();
            g.setColour(juce::Colour(0x12FFFFFFu));
            g.fillPath(fill);
        }

        for (std::size_t b = 0; b < numBands; ++b)
        {
            const auto& band = snapshot.bands[b];
            if (!band.used)
                continue;
            const int index = static_cast<int>(b);
            const bool highlighted = selection.contains(index) || hoverBand == index;
            const auto& staticCurve = bandCurves[b];
            const auto& range = rangeCurves[b];

            // For a highlighted dynamic band, the area between the static curve and the range
            // curve is filled. The path runs forward along the static curve and back along the
            // range curve in reverse before closing.
            if (bandHasDynamics[b] && highlighted)
            {
                auto area = makeCurvePath(staticCurve);
                for (int i = count - 1; i >= 0; --i)
                    area.lineTo(
                        curvePointX(i),
                        juce::jlimit(top, bottom, gainToY(static_cast<double>(range[static_cast<std::size_t>(i)]))));
                area.closeSubPath();
                g.setColour(juce::Colour(0x0FFFFFFFu));
                g.fillPath(area);
            }

            if (bandHasDynamics[b])
            {
                // Only where the range actually moves the curve: a dashed line over the static one would be noise.
                juce::Path runs;
                bool open = false;
                // A run breaks wherever the range curve is within 0.1 dB of the static one, and
                // the next differing point starts a new subpath.
                for (int i = 0; i < count; ++i)
                {
                    const auto k = static_cast<std::size_t>(i);
                    if (std::abs(range[k] - staticCurve[k]) < 0.1f)
                    {
                        open = false;
                        continue;
                    }
                    const juce::Point<float> p{curvePointX(i),
                                               juce::jlimit(top, bottom, gainToY(static_cast<double>(range[k])))};
                    if (open)
                        runs.lineTo(p);
                    else
                        runs.startNewSubPath(p);
                    open = true;
                }
                fillDashed(g, runs, 1.0f, 3.0f, 3.0f, juce::Colour(highlighted ? 0x8CFFFFFFu : 0x40FFFFFFu));
            }

            // A band that is off is drawn faintest, a highlighted band brightest and 1.3 px wide,
            // and any other band dim at 1.0 px.
            const auto colour = !band.on ? 0x14FFFFFFu : highlighted ? 0x80FFFFFFu : 0x2BFFFFFFu;
            g.setColour(juce::Colour(colour));
            g.strokePath(makeCurvePath(shownCurve(b)), thinStroke(highlighted ? 1.3f : 1.0f));
        }

        // The second sum is dashed, and is drawn only when some band that is on is placed left or
        // right.
        if (sumCurves.split)
            fillDashed(g, makeCurvePath(sumCurves.b), 1.2f, 4.0f, 4.0f, juce::Colour(0x99FFFFFFu));

        // The main sum is stroked twice: a wide faint halo 6 px across, then a bright 1.8 px line
        // on top of it.
        const auto sumA = makeCurvePath(sumCurves.a);
        g.setColour(juce::Colour(0x14FFFFFFu));
        g.strokePath(sumA, thinStroke(6.0f));
        g.setColour(juce::Colour(0xF5FFFFFFu));
        g.strokePath(sumA, thinStroke(1.8f));
    }

    drawBandPoints(g);
    // The caption is drawn only when sessionMap is null.
    if (sessionMap == nullptr)
        drawBandCaption(g);
}

void EqDisplay::drawBandPoints(juce::Graphics& g)
{
    const int listening = controller.listenBand();
    const juce::Colour dark = ui::palette[4];
    const float top = plotArea.getY();
    const float bottom = plotArea.getBottom();

    for (std::size_t b = 0; b < numBands; ++b)
    {
        const auto& band = snapshot.bands[b];
        if (!band.used)
            continue;
        const int index = static_cast<int>(b);
        const bool selected = selection.contains(index);
        const bool highlighted = selected || hoverBand == index;
        const auto [x, y] = handlePosition(index);
        // The radius is 9.5 for the focused band, 8.5 for a highlighted one and 8 otherwise; d is
        // the diameter.
        const float r = index == focusedBand ? 9.5f : highlighted ? 8.5f : 8.0f;
        const float d = 2.0f * r;

        // The band being listened to gets a faint ring 9.5 px outside its point.
        if (listening == index)
        {
            g.setColour(juce::Colour(0x59FFFFFFu));
            g.drawEllipse(x - r - 9.5f, y - r - 9.5f, d + 19.0f, d + 19.0f, 1.2f);
        }

        if (bandHasDynamics[b])
        {
            // v is the range scaled by the depth percentage; for example, range 12 at depth 50
            // gives 6.
            const double v = snapshot.depth * band.range / 100.0;
            // The arc sweeps v/30 of 5π/3 (300°), clamped, so v = 6 gives 60° and anything at ±30
            // or beyond gives the full 300°; the sign of v sets the direction.
            const auto sweep =
                static_cast<float>(std::clamp(v / 30.0, -1.0, 1.0) * 5.0 * juce::MathConstants<double>::pi / 3.0);
            const float arcRadius = r + 5.5f;
            juce::Path arc;
            arc.addCentredArc(x, y, arcRadius, arcRadius, 0.0f, 0.0f, sweep, true);
            if (dynamicsMarkedOff(b))
            {
                // Set but not heard in this mode: a faint dotted arc.
                juce::Path dotted;
                const float dots[] = {1.2f, 3.0f};
                juce::PathStrokeType(1.2f).createDashedStroke(dotted, arc, dots, 2);
                g.setColour(juce::Colour(highlighted ? 0x59FFFFFFu : 0x40FFFFFFu));
                g.fillPath(dotted);
            }
            else
            {
                g.setColour(juce::Colour(highlighted ? 0x99FFFFFFu : 0x66FFFFFFu));
                g.strokePath(arc, roundStroke(1.2f));
            }

            // How much of the range the engine applies right now.
            if (std::abs(v) > 1e-6)
            {
                // k is the share of v applied now, clamped to 0..1, so a gain of the opposite sign
                // gives 0. Below 1% no live arc is drawn.
                const double k = std::clamp(static_cast<double>(lastDynamicGain[b]) / v, 0.0, 1.0);
                if (k > 0.01)
                {
                    juce::Path live;
                    live.addCentredArc(x, y, arcRadius, arcRadius, 0.0f, 0.0f, sweep * static_cast<float>(k), true);
                    g.setColour(juce::Colour(0xF2FFFFFFu));
                    g.strokePath(live, roundStroke(2.4f));
                }
            }
        }

        juce::Colour textColour{0x8CFFFFFFu};
        // A band that is on is a filled disc with dark text. A band that is off is an outline
        // inset by 0.6 px, so its 1.2 px stroke stays within r.
        if (band.on)
        {
            g.setColour(highlighted ? juce::Colours::white : juce::Colour(0xB2FFFFFFu));
            g.fillEllipse(x - r, y - r, d, d);
            textColour = dark;
        }
        else
        {
            g.setColour(textColour);
            g.drawEllipse(x - r + 0.6f, y - r + 0.6f, d - 1.2f, d - 1.2f, 1.2f);
        }

        // A selected band gets a white ring 2.5 px outside its point; the text turns white only
        // when the band is off.
        if (selected)
        {
            g.setColour(juce::Colours::white);
            g.drawEllipse(x - r - 2.5f, y - r - 2.5f, d + 5.0f, d + 5.0f, 1.0f);
            textColour = band.on ? dark : juce::Colours::white;
        }

        // The label is the band's number counted from 1 plus its placement letter. When it is
        // wider than d − 2, the font scales down in proportion but not below 7; for example, width
        // 20 with d 16 gives 8.5 × 14 / 20 ≈ 5.95, so the size is 7.
        const auto label = juce::String(index + 1) + placementLetter(band.place);
        auto font = ui::makeFont(8.5f, 3, 0.0f);
        const float width = ui::textWidth(font, label);
        if (width > d - 2.0f)
            font = ui::makeFont(std::max(7.0f, (d - 2.0f) * 8.5f / width), 3, 0.0f);
        g.setFont(font);
        g.setColour(textColour);
        g.drawText(label, juce::Rectangle<float>{x - r - 5.0f, y - r, d + 10.0f, d}, juce::Justification::centred,
                   false);

        // A point held inside the plot while its gain lies beyond the shown range says so with a chevron.
        const float unclamped = gainToY(band.gain * snapshot.depth / 100.0 * handleWeight(index));
        if (unclamped < top + 2.0f || unclamped > bottom - 2.0f)
        {
            const float s = unclamped < top + 2.0f ? -2.0f : 2.0f;
            juce::Path chevron;
            chevron.startNewSubPath(x + r + 4.5f, y - s);
            chevron.lineTo(x + r + 8.0f, y + s);
            chevron.lineTo(x + r + 11.5f, y - s);
            g.setColour(juce::Colour(0xE6FFFFFFu));
            g.strokePath(chevron, roundStroke(1.4f));
        }
    }
}

void EqDisplay::drawBandCaption(juce::Graphics& g)
{
    // The hovered band takes precedence over the focused one. When neither is a band in use, a
    // hint is shown instead.
    const int b = hoverBand >= 0 ? hoverBand : focusedBand;
    if (b < 0 || b >= numBands || !snapshot.bands[static_cast<std::size_t>(b)].used)
    {
        g.setFont(ui::makeFont(9.5f, 2, 0.03f));
        g.setColour(juce::Colour(0x9EFFFFFFu));
        g.drawText("Double-click to add a band", juce::Rectangle<float>{14.0f, 5.0f, 300.0f, 18.0f},
                   juce::Justification::centredLeft, false);
        return;
    }

    const auto parts = bandCaptionParts(b, snapshot.bands[static_cast<std::size_t>(b)], keyboard);
    // The caption may run from its left inset up to 22 px before inKey's left edge.
    const float room = static_cast<float>(inKey.getX()) - 22.0f;
    auto text = parts.joinIntoString("   ");
    auto font = ui::makeFont(9.5f, 2, 0.04f);
    // Three-space separators are tried first. If the text is too wide, two spaces with tighter
    // tracking are tried, and then the font is scaled in proportion, not below 8.5. Any text that
    // still overflows is cut short with an ellipsis by drawText.
    if (ui::textWidth(font, text) > room)
    {
        text = parts.joinIntoString("  ");
        font = ui::makeFont(9.5f, 2, 0.01f);
        const float width = ui::textWidth(font, text);
        if (width > room)
            font = ui::makeFont(std::max(8.5f, room * 9.5f / width), 2, 0.01f);
    }
    g.setFont(font);
    g.setColour(juce::Colour(0xE0FFFFFFu));
    g.drawText(text, juce::Rectangle<float>{14.0f, 5.0f, room, 18.0f}, juce::Justification::centredLeft, true);
}

} // namespace zolt
