// Speaker slots of surround layouts and their division into groups of one or two speakers, one engine each.
// Pure functions (any thread); GroupEngine records are built on the message thread in prepareToPlay.
#pragma once

#include "core/ParameterSnapshot.h"
#include "engine/EqEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace zolt
{

// One pair or one single speaker handled by one engine.
struct SpeakerGroup
{
    int kind = 2;  // 2 a pair, 1 a single speaker; also the engine's channel count
    int slotA = 0; // speaker slots; a single speaker has slotB == slotA
    int slotB = 1;
    int channelA = 0;  // indices into the main bus
    int channelB = -1; // -1 for a single speaker

    bool operator==(const SpeakerGroup&) const = default;
};

// The processor's record for each speaker group after the first.
struct GroupEngine
{
    std::unique_ptr<EqEngine> engine;
    SpeakerGroup group;
    ParameterSnapshot snapshot;
};

// The slot 0..15 of a speaker type, -1 when it has none.
int speakerSlot(juce::AudioChannelSet::ChannelType type) noexcept;
// OR of 1 << slot over the set's channels that have a slot.
int speakerMaskOf(const juce::AudioChannelSet& set);
// 3 to 16 channels, not discrete, every channel with a slot.
bool isLayoutSupported(const juce::AudioChannelSet& set);
bool isMonoOrStereo(const juce::AudioChannelSet& set);
// Left/right-type pairs become one group, every other speaker a group of its own, in the order of their
// first channel. A channel without a slot counts as a centre speaker.
std::vector<SpeakerGroup> makeSpeakerGroups(const juce::AudioChannelSet& set);

} // namespace zolt
