// Checks a strict host makes of any audio processor. Each returns an empty text when the processor passes,
// otherwise what went wrong, so that the checks themselves can be shown to catch deliberately broken processors.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>

namespace conformance
{

using Factory = std::function<std::unique_ptr<juce::AudioProcessor>()>;
using Setup = std::function<void(juce::AudioProcessor&)>;

// Rates 44.1, 48, 96 and 192 kHz; block sizes 1, 64, 512, 1024 and varying from call to call; preparing again
// without a release and releasing then preparing at another rate. Every output sample must be finite.
std::string ratesAndBlockSizes(juce::AudioProcessor& processor);

// Every parameter's normalised value set and read back (stepped ones land on their nearest step), with a text.
std::string parameterValues(juce::AudioProcessor& processor);

// Random values for every automatable parameter between blocks of noise: output stays finite.
std::string randomAutomation(juce::AudioProcessor& processor, unsigned seed);

// With the bypass parameter on, the output is the input delayed by the reported latency; switching it back
// and forth keeps the output finite.
std::string bypass(juce::AudioProcessor& processor);

// State saved from an instance after setup, restored into a fresh instance and saved again: identical bytes.
std::string stateRoundTrip(const Factory& make, const Setup& setup);

// The delay of an impulse equals the reported latency (prepared at 48 kHz).
std::string latencyMatchesImpulseDelay(juce::AudioProcessor& processor);

// Silence, full-scale noise and denormal-sized input give finite output.
std::string hardInputs(juce::AudioProcessor& processor);

// Two instances set up alike, one rendering offline, give the same output for the same input.
std::string offlineMatchesRealtime(const Factory& make, const Setup& setup);

} // namespace conformance
