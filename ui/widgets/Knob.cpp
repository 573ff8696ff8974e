/*
 * A rotary control bound to one host parameter through juce::ParameterAttachment. bind creates the
 * attachment, whose callback stores the plain value and repaints. Dragging, double-clicking and
 * the wheel write values back through the attachment as gestures, and onChange fires after each
 * finished user edit. paint maps the normalised value onto a 290-degree arc and draws a track, a
 * filled segment from the origin, the face and a rotated pointer, then the value and name in a
 * compact or full layout. Unbound, the knob is disabled and shows "-".
 */
#include "ui/widgets/Knob.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

#include <cmath>

namespace zolt::ui
{
namespace
{
// paint turns the value into angle = (2n - 1) * maxAngle, so n = 0 gives -145°, 0.5 gives 0 and 1
// gives +145°.
constexpr float maxAngle = 2.5307274f; // 145 degrees either side of twelve o'clock

struct Layout
{
    juce::Point<float> centre;
    float arcRadius;
    // Given relative to the centre; paint rotates it by the value's angle and then moves it to the
    // centre.
    juce::Rectangle<float> pointer; // before rotation, about the centre
};

juce::PathStrokeType arcStroke()
{
    return juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

juce::Path arc(juce::Point<float> centre, float radius, float from, float to)
{
    juce::Path path;
    // Angles run clockwise from twelve o'clock in radians, as juce::Path measures them; true
    // starts a new sub-path.
    path.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    return path;
}
} // namespace

Knob::Knob(juce::String knobName, std::function<juce::String(float)> formatValue, bool isBipolar)
    : name(std::move(knobName)), valueText(std::move(formatValue)), bipolar(isBipolar)
{
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    setRepaintsOnMouseActivity(true);
    // Stays disabled until bind supplies a parameter.
    setEnabled(false);
}

Knob::~Knob()
{
    // The host must never be left with an open gesture, e.g. when the editor closes mid-drag; this is
    // not a finished user edit, so no onChange.
    if (dragging && attachment != nullptr)
        attachment->endGesture();
}

void Knob::bind(juce::RangedAudioParameter* newParameter)
{
    // Rebinding the same parameter leaves an open gesture and the attachment untouched.
    if (newParameter == parameter)
        return;

    // Any gesture on the old parameter is closed and reported before its attachment is destroyed.
    endGesture();
    attachment.reset();
    parameter = newParameter;

    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment>(*parameter,
                                                                 [this](float newValue)
                                                                 {
                                                                     value = newValue;
                                                                     repaint();
                                                                 });
        // Pulls the parameter's current value into value at once, rather than waiting for its next
        // change.
        attachment->sendInitialUpdate();
        setTooltip(parameter->getName(64));
    }

    setEnabled(parameter != nullptr);
    repaint();
}

void Knob::endGesture()
{
    // onChange is reported only when a gesture was actually open.
    if (dragging && attachment != nullptr)
    {
        attachment->endGesture();
        dragging = false;
        if (onChange)
            onChange();
    }
    // Cleared even without an attachment, so a knob unbound mid-drag does not stay marked as
    // dragging.
    dragging = false;
}

float Knob::normalisedValue() const
{
    if (parameter == nullptr)
        return 0.0f;
    const auto& range = parameter->getNormalisableRange();
    // The value is snapped first so the arc and pointer show a value the parameter can actually
    // hold.
    return range.convertTo0to1(range.snapToLegalValue(value));
}

float Knob::plainValueAt(float normalised) const
{
    // Requires a bound parameter; every caller has already checked the attachment, which exists
    // only with one.
    const auto& range = parameter->getNormalisableRange();
    return range.snapToLegalValue(range.convertFrom0to1(normalised));
}

void Knob::mouseDown(const juce::MouseEvent& event)
{
    // A disabled knob is unavailable even while bound (its owner disables it when the value does not apply).
    if (attachment == nullptr || !isEnabled() || event.mods.isRightButtonDown())
        return;

    dragPosition = normalisedValue();
    // Desktop coordinates keep the measured travel independent of the knob's own position on
    // screen.
    lastDragY = localPointToGlobal(event.position).y;
    // A second press while a gesture is still open, as in a double-click, must not begin a nested
    // one.
    if (!dragging)
        attachment->beginGesture();
    dragging = true;
}

void Knob::mouseDrag(const juce::MouseEvent& event)
{
    if (!dragging || attachment == nullptr)
        return;

    const auto y = localPointToGlobal(event.position).y;
    // The full range spans 220 pixels of vertical travel, or 900 with Shift; moving up 22 pixels
    // without Shift adds 0.1.
    const auto travel = event.mods.isShiftDown() ? 900.0f : 220.0f;
    dragPosition = juce::jlimit(0.0f, 1.0f, dragPosition + (lastDragY - y) / travel);
    lastDragY = y;
    attachment->setValueAsPartOfGesture(plainValueAt(dragPosition));
}

void Knob::mouseUp(const juce::MouseEvent&)
{
    endGesture();
}

void Knob::mouseDoubleClick(const juce::MouseEvent&)
{
    if (attachment == nullptr || !isEnabled())
        return;

    // The default is a normalised value, clamped before it is turned into a plain one.
    const auto d = juce::jlimit(0.0f, 1.0f, parameter->getDefaultValue());
    const auto plainDefault = plainValueAt(d);

    if (dragging)
    {
        // The second press of the double-click opened a gesture: set the default inside it, and let the
        // release close it and report the edit.
        dragPosition = d;
        attachment->setValueAsPartOfGesture(plainDefault);
        return;
    }

    attachment->setValueAsCompleteGesture(plainDefault);
    if (onChange)
        onChange();
}

void Knob::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The wheel is ignored during a drag so it cannot compete with the open gesture; near-zero
    // deltas are ignored too.
    if (attachment == nullptr || !isEnabled() || dragging || std::abs(wheel.deltaY) < 0.0001f)
        return;

    // Only the sign of the delta counts: each event moves 2 % of the range, or 0.4 % with Shift,
    // whatever the wheel's speed.
    const auto step = event.mods.isShiftDown() ? 0.004f : 0.02f;
    auto direction = wheel.deltaY > 0.0f ? 1.0f : -1.0f;
    if (wheel.isReversed)
        direction = -direction;

    const auto target = juce::jlimit(0.0f, 1.0f, normalisedValue() + direction * step);
    attachment->setValueAsCompleteGesture(plainValueAt(target));
    if (onChange)
        onChange();
}

void Knob::paint(juce::Graphics& g)
{
    const auto bound = parameter != nullptr;
    const auto n = normalisedValue();
    const auto angle = (2.0f * n - 1.0f) * maxAngle;
    // Bipolar knobs fill from twelve o'clock; the others fill from the left end of the arc.
    const auto origin = bipolar ? 0.0f : -maxAngle;

    const Layout layout =
        compact ? Layout{{15.0f, 16.0f}, 13.0f, {-0.8f, -8.2f, 1.6f, 4.6f}}
                : Layout{{static_cast<float>(getWidth()) * 0.5f, 18.0f}, 14.5f, {-0.8f, -9.6f, 1.6f, 5.4f}};

    g.setColour(inkShade);
    g.strokePath(arc(layout.centre, layout.arcRadius, -maxAngle, maxAngle), arcStroke());

    // No filled segment is drawn when the value sits at its origin, where the arc would have zero
    // length.
    if (bound && std::abs(angle - origin) > 0.001f)
    {
        g.setColour(ink);
        g.strokePath(arc(layout.centre, layout.arcRadius, std::min(angle, origin), std::max(angle, origin)),
                     arcStroke());
    }

    (compact ? compactFace : face).draw(g, layout.centre);

    if (bound)
    {
        juce::Path pointer;
        pointer.addRoundedRectangle(layout.pointer, 0.8f);
        pointer.applyTransform(juce::AffineTransform::rotation(angle).translated(layout.centre));
        g.setColour(juce::Colours::white);
        g.fillPath(pointer);
    }

    const auto hovered = isMouseOverOrDragging();
    const auto shownValue = (bound && valueText) ? valueText(value) : juce::String("-");
    const auto shownName = name.toUpperCase();

    if (compact)
    {
        g.setFont(makeFont(8.0f, 3, 0.1f));
        drawShadowedText(g, shownName, 34, 13, hovered ? ink : palette[3], juce::Justification::left);
        g.setFont(makeFont(10.0f, 2, 0.0f));
        // In the compact layout a disabled knob's value is greyed; the full layout greys it only
        // when unbound.
        g.setColour(bound && isEnabled() ? ink : palette[0]);
        g.drawSingleLineText(shownValue, 34, 26, juce::Justification::left);
    }
    else
    {
        g.setFont(makeFont(10.0f, 2, 0.0f));
        g.setColour(bound ? ink : palette[0]);
        g.drawText(shownValue, juce::Rectangle<int>(0, 35, getWidth(), 14), juce::Justification::centred, false);
        g.setFont(makeFont(8.0f, 3, 0.1f));
        drawShadowedText(g, shownName, getWidth() / 2, 58, hovered ? ink : palette[3],
                         juce::Justification::horizontallyCentred);
    }
}

void Knob::collectTexts(juce::StringArray& out)
{
    // Adds the name and tooltip, plus the formatted value only when a parameter and a formatter
    // are both present.
    out.add(name);
    out.add(getTooltip());
    if (parameter != nullptr && valueText)
        out.add(valueText(value));
}
} // namespace zolt::ui
