// How the panels read parameters back and write them as complete host gestures. Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zolt::ui
{

// The plain value of a parameter, in its own range.
inline float plainValue(const juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1(p.getValue());
}

// A choice parameter's index: its plain value rounded; 0 without a parameter.
inline int choiceIndex(const juce::RangedAudioParameter* p)
{
    return p == nullptr ? 0 : juce::roundToInt(plainValue(*p));
}

// A boolean parameter counts as on above 0.5; a missing one is off.
inline bool isOn(const juce::RangedAudioParameter* p)
{
    return p != nullptr && p->getValue() > 0.5f;
}

// One complete host gesture that sets a plain value, snapped to the parameter's range.
inline void setAsGesture(juce::RangedAudioParameter& p, float plain)
{
    const auto& range = p.getNormalisableRange();
    p.beginChangeGesture();
    p.setValueNotifyingHost(range.convertTo0to1(range.snapToLegalValue(plain)));
    p.endChangeGesture();
}

// One complete host gesture that flips a boolean parameter.
inline void toggleAsGesture(juce::RangedAudioParameter& p)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost(p.getValue() > 0.5f ? 0.0f : 1.0f);
    p.endChangeGesture();
}

} // namespace zolt::ui
