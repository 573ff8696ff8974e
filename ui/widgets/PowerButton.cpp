#include "ui/widgets/PowerButton.h"

#include "ui/widgets/Palette.h"

namespace zolt::ui
{
PowerButton::PowerButton(bool isInverted) : inverted(isInverted)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setEnabled(false);
}

PowerButton::~PowerButton() = default;

void PowerButton::bind(juce::RangedAudioParameter* newParameter, const juce::String& tooltip)
{
    attachment.reset();
    parameter = newParameter;

    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment>(*parameter,
                                                                 [this](float newValue)
                                                                 {
                                                                     on = (newValue > 0.5f) != inverted;
                                                                     repaint();
                                                                 });
        attachment->sendInitialUpdate();
    }

    setTooltip(tooltip);
    setEnabled(parameter != nullptr);
    repaint();
}

void PowerButton::mouseDown(const juce::MouseEvent&)
{
    // A disabled button is unavailable even while bound.
    if (attachment == nullptr || !isEnabled())
        return;

    const auto flipped = !on;
    attachment->setValueAsCompleteGesture(flipped != inverted ? 1.0f : 0.0f);
    if (onChange)
        onChange();
}

void PowerButton::paint(juce::Graphics& g)
{
    const auto cx = static_cast<float>(getWidth()) * 0.5f;
    const auto cy = static_cast<float>(getHeight()) * 0.5f;
    const auto lit = on && parameter != nullptr;

    g.setColour(ink.withAlpha(static_cast<juce::uint8>(lit ? 0xFF : 0x1F)));
    g.drawEllipse(cx - 13.25f, cy - 13.25f, 26.5f, 26.5f, 1.5f);

    face.draw(g, {cx, cy});

    // The symbol is designed in a 24-unit box with a stroke of 2.8 units, and the box is mapped onto the
    // 9 x 9 pixels at the centre. The stroke is made in box units so that it scales with the box: a
    // transform given to strokePath would only move the path and keep the stroke 2.8 pixels wide.
    juce::Path symbol;
    symbol.startNewSubPath(12.0f, 3.0f);
    symbol.lineTo(12.0f, 11.0f);
    symbol.addCentredArc(12.0f, 12.41f, 8.0f, 8.0f, 0.0f, 0.7941248f, 5.4890604f, true);

    juce::Path stroked;
    juce::PathStrokeType(2.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(stroked, symbol);

    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(lit ? 0xFF : 0x4C)));
    g.fillPath(stroked, juce::AffineTransform::scale(0.375f).translated(cx - 4.5f, cy - 4.5f));
}

void PowerButton::collectTexts(juce::StringArray& out)
{
    out.add(getTooltip());
}
} // namespace zolt::ui
