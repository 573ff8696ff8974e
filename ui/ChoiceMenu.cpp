/*
 * Builds the header's choice menus from a choice parameter's own list, one item per index, and
 * applies the picked item back to the parameter as a change the host is told of. The resolution
 * menu asks the instance, item by item, what latency Linear Phase would have at that resolution,
 * and puts it in the item's label as milliseconds.
 */
#include "ui/ChoiceMenu.h"

#include "core/InstanceController.h"
#include "core/ParameterChoices.h"

namespace zolt::ui
{

juce::AudioParameterChoice* findChoiceParameter(juce::AudioProcessorValueTreeState& tree, const char* parameterId)
{
    return dynamic_cast<juce::AudioParameterChoice*>(tree.getParameter(parameterId));
}

juce::PopupMenu buildChoiceMenu(const juce::AudioParameterChoice& parameter, int itemLimit)
{
    juce::PopupMenu menu;
    const auto current = parameter.getIndex();
    const auto count = std::min(parameter.choices.size(), itemLimit);
    for (int i = 0; i < count; ++i)
        menu.addItem(i + 1, parameter.choices[i], true, i == current);
    return menu;
}

juce::PopupMenu buildResolutionMenu(const juce::AudioParameterChoice& resolution, const InstanceController& instance,
                                    double sampleRate)
{
    juce::PopupMenu menu;
    const auto current = resolution.getIndex();
    for (int i = 0; i < resolution.choices.size(); ++i)
        menu.addItem(i + 1,
                     resolutionItemText(resolution.choices[i], instance.latencyForMode(modeLinearPhase, i), sampleRate),
                     true, i == current);
    return menu;
}

juce::String resolutionItemText(const juce::String& choice, int latencySamples, double sampleRate)
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Rounded to whole milliseconds: 4800 samples at 48000 Hz give 100 ms, and 4799 samples also
    // round to 100.
    const auto milliseconds = juce::roundToInt(static_cast<double>(latencySamples) * 1000.0 / rate);
    return choice + "  (" + juce::String(milliseconds) + " ms)";
}

bool applyChoiceResult(juce::AudioParameterChoice& parameter, int result)
{
    if (result == 0 || result - 1 == parameter.getIndex())
        return false;

    const auto& range = parameter.getNormalisableRange();
    // A choice parameter's range runs from 0 to one less than its count, so result 3 is index 2,
    // which with three choices normalises to 1.0.
    const auto value = range.convertTo0to1(range.snapToLegalValue(static_cast<float>(result - 1)));
    parameter.beginChangeGesture();
    // Set between begin and end so the host records one discrete change rather than an open drag.
    parameter.setValueNotifyingHost(value);
    parameter.endChangeGesture();
    return true;
}

} // namespace zolt::ui
