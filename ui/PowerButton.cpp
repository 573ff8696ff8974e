/*
 * A button bound to one audio parameter: it is disabled from construction until bind supplies a
 * non-null parameter, and it reports its tooltip as its text.
 */
#include "PowerButton.h"

namespace zolt::ui
{
PowerButton::PowerButton (bool isInverted) : inverted (isInverted)
{
    setEnabled (false);
}

PowerButton::~PowerButton() = default;

void PowerButton::bind (juce::RangedAudioParameter* newParameter, const juce::String& tooltip)
{
    parameter = newParameter;
    setTooltip (tooltip);
    // Binding nullptr disables it again.
    setEnabled (parameter != nullptr);
}

void PowerButton::mouseDown (const juce::MouseEvent&) {}
void PowerButton::paint (juce::Graphics&) {}

void PowerButton::collectTexts (juce::StringArray& out)
{
    out.add (getTooltip());
}
} // namespace zolt::ui
