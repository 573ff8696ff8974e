/*
 * Draws a row of equal segments over a rounded track and turns clicks into choice indices. bind
 * attaches to the parameter and mirrors its plain value, rounded, into value. mouseDown sends the
 * clicked index as one complete gesture. mouseMove and mouseExit track the hovered segment for
 * paint. segmentAt and paint share one geometry: a 2-pixel inset on each side and (width - 4) /
 * label count per segment.
 */
#include "ui/widgets/Segmented.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace zolt::ui
{
Segmented::Segmented(juce::StringArray segmentLabels) : labels(std::move(segmentLabels))
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setEnabled(false);
}

Segmented::~Segmented() = default;

void Segmented::bind(juce::RangedAudioParameter* newParameter)
{
    // Binding the same parameter again keeps the existing attachment and tooltip.
    if (newParameter == parameter)
        return;

    // The old attachment goes before the pointer changes, so no callback from the old parameter
    // arrives afterwards.
    attachment.reset();
    parameter = newParameter;

    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment>(*parameter,
                                                                 [this](float newValue)
                                                                 {
                                                                     value = juce::roundToInt(newValue);
                                                                     repaint();
                                                                 });
        // Sets value and repaints straight away, before any host change.
        attachment->sendInitialUpdate();
        // The tooltip is only set while bound, so unbinding keeps the last one.
        setTooltip(parameter->getName(64));
    }

    setEnabled(parameter != nullptr);
    repaint();
}

int Segmented::segmentAt(float x) const
{
    const auto count = labels.size();
    // Example: width 124 with 3 labels gives 40 per segment; x = 45 gives (45 - 2) / 40 = 1.075,
    // which is segment 1.
    const auto segmentWidth = (static_cast<float>(getWidth()) - 4.0f) / static_cast<float>(count);
    // The negated test also rejects the NaN and infinities that a zero count produces. A width of
    // 4 or less gives no segment at all.
    if (count == 0 || !(segmentWidth > 0.0f))
        return -1;

    // Truncation toward zero: a position just left of the first segment still counts as segment 0.
    const auto index = static_cast<int>((x - 2.0f) / segmentWidth);
    // Positions past the right inset give count or more and become -1.
    return index >= 0 && index < count ? index : -1;
}

void Segmented::mouseMove(const juce::MouseEvent& event)
{
    const auto index = segmentAt(event.position.x);
    if (index != hover)
    {
        hover = index;
        repaint();
    }
}

void Segmented::mouseExit(const juce::MouseEvent&)
{
    if (hover != -1)
    {
        hover = -1;
        repaint();
    }
}

void Segmented::mouseDown(const juce::MouseEvent& event)
{
    // A disabled control is unavailable even while bound.
    const auto index = segmentAt(event.position.x);
    // Clicks outside every segment are ignored.
    if (attachment == nullptr || !isEnabled() || index < 0)
        return;

    // Also sent when the segment is already selected.
    attachment->setValueAsCompleteGesture(static_cast<float>(index));
    if (onChange)
        onChange();
}

void Segmented::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const juce::Rectangle<float> track(0.0f, 0.0f, w, h);

    g.setColour(inkWash);
    g.fillRoundedRectangle(track, h / 2.0f);
    // A dark gradient over the top 3 pixels lies on the wash as an inner shadow.
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x1F)), 0.0f, 0.0f,
                                           juce::Colours::black.withAlpha(static_cast<juce::uint8>(0)), 0.0f, 3.0f,
                                           false));
    g.fillRoundedRectangle(track, h / 2.0f);

    g.setFont(makeFont(8.5f, 3, 0.08f));

    const auto count = labels.size();
    // With no labels only the empty track is drawn.
    if (count == 0)
        return;
    const auto s = (w - 4.0f) / static_cast<float>(count);

    for (int i = 0; i < count; ++i)
    {
        const auto x = 2.0f + static_cast<float>(i) * s;
        juce::Colour textColour;

        // The pill is only drawn while bound. A value outside 0 to count - 1 highlights no
        // segment.
        if (parameter != nullptr && i == value)
        {
            juce::Path segment;
            segment.addRoundedRectangle(x, 2.0f, s, h - 4.0f, (h - 4.0f) / 2.0f);
            // The shadow is drawn before the fill, so it shows only around the pill.
            juce::DropShadow(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x4C)), 3, {0, 1})
                .drawForPath(g, segment);
            g.setColour(ink);
            g.fillPath(segment);
            textColour = palette[11];
        }
        else
        {
            // The hover colour applies only to unselected segments.
            textColour = i == hover ? ink : palette[12];
        }

        g.setColour(textColour);
        g.drawText(labels[i], juce::Rectangle<float>(x + 0.5f, 2.0f, s, h - 4.0f), juce::Justification::centred, false);
    }
}

void Segmented::collectTexts(juce::StringArray& out)
{
    // Labels first, then the tooltip.
    out.addArray(labels);
    out.add(getTooltip());
}
} // namespace zolt::ui
