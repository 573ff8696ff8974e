// The live value of every parameter, looked up once, and the copy of them all into a ParameterSnapshot.
// Built on the message thread with the processor; takeSnapshot may run on any thread without a lock.
#pragma once

#include "core/BandParameters.h"
#include "core/ParameterSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace zolt
{

class ParameterCache
{
public:
    static constexpr int numBandValues = static_cast<int>(zolt::numBandValues);
    static constexpr int numGlobalValues = 11;

    // Band suffixes in the order of bandParameters, and the global IDs in the order of ParameterSnapshot.
    static constexpr const std::array<const char*, zolt::numBandValues>& bandSuffixes = zolt::bandSuffixes;
    static const std::array<const char*, numGlobalValues> globalIds;

    explicit ParameterCache(juce::AudioProcessorValueTreeState& parameters);

    // Fills every parameter field of destination; leaves focusInAnyGroup alone.
    void takeSnapshot(ParameterSnapshot& destination) const noexcept;

private:
    // Written only by the constructor, before the processor is visible to other threads.
    std::array<std::array<const std::atomic<float>*, numBandValues>, numBands> bandValues{};
    std::array<const std::atomic<float>*, numGlobalValues> globalValues{};
};

} // namespace zolt
