// A text-only control showing a label and a percentage, changed by vertical drag, wheel and
// double-click; not bound to a parameter, the owner takes the value from onChange. Message thread.
#pragma once

#include "ui/widgets/TextSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zolt::ui
{
class DragValue : public juce::Component, public juce::SettableTooltipClient, public TextSource
{
public:
    DragValue(juce::String label, double value, double maximum);
    ~DragValue() override;

    // Called with the new value after a user action (or a notifying setValue) changed it.
    std::function<void(double)> onChange;

    // Rounds to 0.01 and clamps to 0..maximum; an unchanged value does nothing.
    void setValue(double newValue, bool notify);
    double getValue() const noexcept { return value; }

    // The label, a space, the value as a whole percentage and " %".
    juce::String getDisplayText() const;
    int getPreferredWidth() const;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    void collectTexts(juce::StringArray& out) override;

private:
    juce::String label;
    double value;
    double defaultValue;
    double maximum;
    double valueAtMouseDown = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DragValue)
};
} // namespace zolt::ui
