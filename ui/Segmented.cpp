/*
 * A segmented control with a fixed list of labels, bound to one audio parameter; it stays disabled
 * until bind supplies a non-null one.
 */
#include "Segmented.h"

namespace zolt::ui
{
Segmented::Segmented (juce::StringArray segmentLabels) : labels (std::move (segmentLabels))
{
    setEnabled (false);
}

Segmented::~Segmented() = default;

void Segmented::bind (juce::RangedAudioParameter* newParameter)
{
    parameter = newParameter;
    setEnabled (parameter != nullptr);
}

int Segmented::segmentAt (float) const { return -1; }
void Segmented::mouseMove (const juce::MouseEvent&) {}
void Segmented::mouseExit (const juce::MouseEvent&) {}
void Segmented::mouseDown (const juce::MouseEvent&) {}
void Segmented::paint (juce::Graphics&) {}

void Segmented::collectTexts (juce::StringArray& out)
{
    // The labels go out before the tooltip, in their stored order.
    out.addArray (labels);
    out.add (getTooltip());
}
} // namespace zolt::ui
