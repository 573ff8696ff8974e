/*
 * Maps each speaker type of a JUCE channel set to one of 16 slots: slot 2 gathers the centre-type
 * speakers, slot 3 the LFEs, and every other even slot holds the left speaker of a pair whose
 * right speaker takes the next slot. speakerMaskOf and isLayoutSupported judge a layout through
 * these slots. makeSpeakerGroups walks the channels in order, pairing each left-type channel with
 * the first free channel of the matching right slot and leaving every other channel as a group of
 * its own.
 */
#include "core/SpeakerGroups.h"

namespace zolt
{

int speakerSlot(juce::AudioChannelSet::ChannelType type) noexcept
{
    using C = juce::AudioChannelSet;
    switch (type)
    {
    case C::left:
        return 0;
    case C::right:
        return 1;
    case C::centre:
    case C::centreSurround:
    case C::topMiddle:
    case C::topFrontCentre:
    case C::topRearCentre:
        return 2;
    case C::LFE:
    case C::LFE2:
        return 3;
    case C::leftSurround:
    case C::leftSurroundSide:
        return 4;
    case C::rightSurround:
    case C::rightSurroundSide:
        return 5;
    case C::leftSurroundRear:
        return 6;
    case C::rightSurroundRear:
        return 7;
    case C::leftCentre:
    case C::wideLeft:
        return 8;
    case C::rightCentre:
    case C::wideRight:
        return 9;
    case C::topFrontLeft:
        return 10;
    case C::topFrontRight:
        return 11;
    case C::topSideLeft:
        return 12;
    case C::topSideRight:
        return 13;
    case C::topRearLeft:
        return 14;
    case C::topRearRight:
        return 15;
    default:
        return -1;
    }
}

int speakerMaskOf(const juce::AudioChannelSet& set)
{
    int mask = 0;
    for (int i = 0; i < set.size(); ++i)
        if (const auto slot = speakerSlot(set.getTypeOfChannel(i)); slot >= 0)
            mask |= 1 << slot;
    return mask;
}

bool isLayoutSupported(const juce::AudioChannelSet& set)
{
    // Mono, stereo, sets over 16 channels and discrete sets are refused before any channel is
    // looked at.
    if (set.size() < 3 || set.size() > 16 || set.isDiscreteLayout())
        return false;
    for (int i = 0; i < set.size(); ++i)
        if (speakerSlot(set.getTypeOfChannel(i)) < 0)
            return false;
    return true;
}

bool isMonoOrStereo(const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

std::vector<SpeakerGroup> makeSpeakerGroups(const juce::AudioChannelSet& set)
{
    const int n = set.size();
    std::vector<int> slots(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const auto slot = speakerSlot(set.getTypeOfChannel(i));
        // Treating a channel without a slot as slot 2 makes it a single group, since slot 2 never
        // pairs.
        slots[static_cast<std::size_t>(i)] = slot < 0 ? 2 : slot;
    }

    std::vector<bool> taken(static_cast<std::size_t>(n), false);
    std::vector<SpeakerGroup> groups;
    for (int i = 0; i < n; ++i)
    {
        if (taken[static_cast<std::size_t>(i)])
            continue;
        const int slot = slots[static_cast<std::size_t>(i)];
        int partner = -1;
        // Even slots other than the centre are the left member of a pair whose right member is the next slot.
        if (slot % 2 == 0 && slot != 2)
            for (int j = 0; j < n && partner < 0; ++j)
                if (j != i && !taken[static_cast<std::size_t>(j)] && slots[static_cast<std::size_t>(j)] == slot + 1)
                    partner = j;

        // A right-type channel that comes before its left partner has already become a single
        // group, so that left channel finds it taken and also stays single.
        taken[static_cast<std::size_t>(i)] = true;
        if (partner >= 0)
        {
            taken[static_cast<std::size_t>(partner)] = true;
            // For example channels L, R, C in that order give {2, 0, 1, 0, 1} and then {1, 2, 2,
            // 2, -1}.
            groups.push_back({2, slot, slot + 1, i, partner});
        }
        else
        {
            groups.push_back({1, slot, slot, i, -1});
        }
    }
    return groups;
}

} // namespace zolt
