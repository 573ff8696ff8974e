/*
 * Draws and edits a percentage value. The drag, double-click and wheel handlers all go through
 * setValue, which rounds, clamps, and only then repaints and notifies onChange. A drag is measured
 * from the value saved at mouse-down, so the whole gesture is relative to its start instead of
 * adding up per event.
 */
#include "ui/widgets/DragValue.h"

#include "ui/widgets/Fonts.h"

#include <cmath>

namespace zolt::ui
{
namespace
{
juce::Font valueFont()
{
    return makeFont(8.5f, 3, 0.15f);
}
} // namespace

DragValue::DragValue(juce::String labelText, double initialValue, double maximumValue)
    : label(std::move(labelText)), value(initialValue), defaultValue(initialValue), maximum(maximumValue)
{
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    setRepaintsOnMouseActivity(true);
}

DragValue::~DragValue() = default;

void DragValue::setValue(double newValue, bool notify)
{
    // Rounds to hundredths before clamping: 0.456 becomes 0.46 and -0.2 becomes 0; a result equal
    // to the stored value returns before repaint or onChange.
    auto v = std::round(newValue * 100.0) / 100.0;
    if (v < 0.0)
        v = 0.0;
    if (v > maximum)
        v = maximum;

    if (v == value)
        return;

    value = v;
    repaint();
    if (notify && onChange)
        onChange(value);
}

juce::String DragValue::getDisplayText() const
{
    // A value of 0.46 is shown as "46".
    const auto percent = static_cast<long long>(std::nearbyint(value * 100.0));
    return label + " " + juce::String(percent) + " %";
}

int DragValue::getPreferredWidth() const
{
    // Sized for the label with "100 %" plus 6 px; the width does not follow the current value.
    return juce::roundToInt(textWidth(valueFont(), label + " 100 %") + 6.0f);
}

void DragValue::mouseDown(const juce::MouseEvent&)
{
    valueAtMouseDown = value;
}

void DragValue::mouseDrag(const juce::MouseEvent& event)
{
    // A 150 px drag covers the whole range, and dragging up raises the value because the Y
    // distance is then negative. With maximum 1 and Shift held, 150 px up adds 0.25.
    auto perPixel = maximum / 150.0;
    if (event.mods.isShiftDown())
        perPixel *= 0.25;
    setValue(valueAtMouseDown - perPixel * event.getDistanceFromDragStartY(), true);
}

void DragValue::mouseDoubleClick(const juce::MouseEvent&)
{
    setValue(defaultValue, true);
}

void DragValue::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (std::abs(wheel.deltaY) < 0.0001f)
        return;
    // Each wheel event moves 0.05 in its direction, whatever the size of the delta.
    setValue(value + (wheel.deltaY > 0.0f ? 0.05 : -0.05), true);
}

void DragValue::paint(juce::Graphics& g)
{
    g.setFont(valueFont());
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(isMouseOverOrDragging() ? 0xE6 : 0x9E)));
    g.drawSingleLineText(getDisplayText(), 0, juce::roundToInt(static_cast<float>(getHeight()) / 2.0f + 3.0f),
                         juce::Justification::left);
}

void DragValue::collectTexts(juce::StringArray& out)
{
    out.add(getDisplayText());
    out.add(getTooltip());
}
} // namespace zolt::ui
