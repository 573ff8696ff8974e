// Reading numbers from stored states, preset files and pasted text, and turning parameter values between their
// plain and normalised forms. Pure functions; any thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace zolt
{

// A finite number held by a stored property: a number, or a text that is a number and nothing else.
// Missing properties, other texts, "nan", "inf" and overflowing numbers give nothing.
std::optional<double> parseStoredNumber(const juce::var& stored);

// The parameter's default in its own units: the normalised default clamped to 0..1, converted and snapped.
float plainDefault(const juce::RangedAudioParameter& parameter);

// A stored plain value narrowed to float, clamped to the parameter's range and snapped to a legal value;
// nothing when it is not a finite float.
std::optional<float> storedPlainValue(const juce::RangedAudioParameter& parameter, const juce::var& stored);

float toPlain(const juce::RangedAudioParameter& parameter, float normalised);
float toNormalised(const juce::RangedAudioParameter& parameter, float plain);

} // namespace zolt
