/*
 * Defines a knob that starts disabled and becomes usable only once it is bound to a parameter;
 * binding null disables it again.
 */
#include "Knob.h"

namespace zolt::ui
{
Knob::Knob (juce::String knobName, std::function<juce::String (float)> formatValue, bool isBipolar)
    : name (std::move (knobName)), valueText (std::move (formatValue)), bipolar (isBipolar)
{
    setEnabled (false);
}

Knob::~Knob() = default;

void Knob::bind (juce::RangedAudioParameter* newParameter)
{
    parameter = newParameter;
    // The enabled state follows the pointer, so a knob with no parameter takes no input.
    setEnabled (parameter != nullptr);
}

void Knob::endGesture() {}
float Knob::normalisedValue() const { return 0.0f; }
float Knob::plainValueAt (float) const { return 0.0f; }
void Knob::mouseDown (const juce::MouseEvent&) {}
void Knob::mouseDrag (const juce::MouseEvent&) {}
void Knob::mouseUp (const juce::MouseEvent&) {}
void Knob::mouseDoubleClick (const juce::MouseEvent&) {}
void Knob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) {}
void Knob::paint (juce::Graphics&) {}

void Knob::collectTexts (juce::StringArray& out)
{
    // Adds the name and the tooltip as it stands at the time of the call.
    out.add (name);
    out.add (getTooltip());
}
} // namespace zolt::ui
