/*
 * Builds and parses band parameter IDs, supplies the display lists of the choice parameters, and
 * converts speaker masks to and from text. A band ID puts the one-based band number, padded to two
 * digits, after "b": band 0 with suffix x gives "b01_x", and parseBandParameterId reverses this.
 * Speaker masks use one bit per slot, in the order of speakerShortNames.
 */
#include "core/ParameterIds.h"

#include <array>

namespace zolt
{
namespace
{

// Bit n of a speaker mask stands for the name at index n here.
constexpr std::array<const char*, numSpeakerSlots> speakerShortNames{
    "L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs", "Lw", "Rw", "Ltf", "Rtf", "Ltm", "Rtm", "Ltr", "Rtr"};

bool isDigit(juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

} // namespace

juce::String bandParameterId(int band, const char* suffix)
{
    return "b" + juce::String(band + 1).paddedLeft('0', 2) + "_" + suffix;
}

bool parseBandParameterId(const juce::String& id, int& band, juce::String& suffix)
{
    // The shortest accepted ID is "b", two digits, "_" and at least one suffix character.
    if (id.length() < 5 || id[0] != 'b' || !isDigit(id[1]) || !isDigit(id[2]) || id[3] != '_')
        return false;

    const int number = static_cast<int>(id[1] - '0') * 10 + static_cast<int>(id[2] - '0');
    // "b00_" is rejected because band numbers start at 1.
    if (number < 1)
        return false;

    band = number - 1;
    suffix = id.substring(4);
    return true;
}

const juce::StringArray& modeChoices()
{
    // The order must match the ProcessingMode enum, since the stored value is the index; the same
    // holds for each list below.
    static const juce::StringArray list{"Zero Latency", "Analog Phase", "Linear Phase"};
    return list;
}

const juce::StringArray& resolutionChoices()
{
    static const juce::StringArray list{"Low", "Medium", "High", "Very High", "Maximum"};
    return list;
}

const juce::StringArray& focusResolutionChoices()
{
    static const juce::StringArray list{"Low", "Medium", "High"};
    return list;
}

const juce::StringArray& characterChoices()
{
    static const juce::StringArray list{"Clean", "Satin", "Tube"};
    return list;
}

const juce::StringArray& panModeChoices()
{
    static const juce::StringArray list{"Left/Right", "Mid/Side"};
    return list;
}

const juce::StringArray& shapeChoices()
{
    static const juce::StringArray list{"Bell",  "Low Shelf", "Low Cut",    "High Shelf", "High Cut",
                                        "Notch", "Band Pass", "Tilt Shelf", "Tilt",       "All Pass"};
    return list;
}

const juce::StringArray& placementChoices()
{
    static const juce::StringArray list{"Stereo", "Left", "Right", "Mid", "Side"};
    return list;
}

const juce::StringArray& triggerChoices()
{
    static const juce::StringArray list{"Band", "Custom Range"};
    return list;
}

const char* speakerShortName(int slot) noexcept
{
    return slot >= 0 && slot < numSpeakerSlots ? speakerShortNames[static_cast<std::size_t>(slot)] : "";
}

juce::String speakerMaskText(int mask)
{
    // Any mask with every slot set reads as "All", whatever bits lie above the last slot.
    if ((mask & allSpeakersMask) == allSpeakersMask)
        return "All";

    juce::StringArray names;
    for (int slot = 0; slot < numSpeakerSlots; ++slot)
        if ((mask & (1 << slot)) != 0)
            names.add(speakerShortNames[static_cast<std::size_t>(slot)]);

    // Example: mask 5 (bits 0 and 2) gives "L C", and mask 0 gives "None".
    return names.isEmpty() ? juce::String("None") : names.joinIntoString(" ");
}

int parseSpeakerMask(const juce::String& text)
{
    if (text.trim().equalsIgnoreCase("all"))
        return allSpeakersMask;

    int mask = 0;
    // Tokens are split on spaces and commas and matched without regard to case; unknown tokens are
    // skipped, so "l, c" and "L C" both give 5.
    for (const auto& token : juce::StringArray::fromTokens(text, " ,", {}))
        for (int slot = 0; slot < numSpeakerSlots; ++slot)
            if (token.equalsIgnoreCase(speakerShortNames[static_cast<std::size_t>(slot)]))
                mask |= 1 << slot;
    return mask;
}

} // namespace zolt
