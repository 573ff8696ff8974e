// Parameter IDs of the band parameters, the choice lists shared by the parameters and the menus,
// and the texts of the speaker masks. Pure functions; any thread may call them.
#pragma once

#include <juce_core/juce_core.h>

namespace zolt
{

inline constexpr int numParameters = 563;
inline constexpr int numGlobalParameters = 11;
inline constexpr int numBandParameters = 22; // per band group; the speaker mask lives in its own group
inline constexpr int numSpeakerSlots = 16;
inline constexpr int allSpeakersMask = 0xffff;

// "b" + band number 01..24 + "_" + suffix: band 0's frequency is b01_freq.
juce::String bandParameterId(int band, const char* suffix);

// Splits a band parameter ID into its band index and suffix. On false, band and suffix are left alone.
bool parseBandParameterId(const juce::String& id, int& band, juce::String& suffix);

// The choice lists, in index order (index = parameter value).
const juce::StringArray& modeChoices();
const juce::StringArray& resolutionChoices();
const juce::StringArray& focusResolutionChoices();
const juce::StringArray& characterChoices();
const juce::StringArray& panModeChoices();
const juce::StringArray& shapeChoices();
const juce::StringArray& placementChoices();
const juce::StringArray& triggerChoices();

// The short name of speaker slot 0..15 ("L", "Ls", "Ltf", ...); empty for any other slot.
const char* speakerShortName(int slot) noexcept;
// "All", "None" or the short names of the set speaker slots joined by spaces ("L R").
juce::String speakerMaskText(int mask);
// "all" (any case) or short names separated by spaces or commas; unknown words are ignored.
int parseSpeakerMask(const juce::String& text);

} // namespace zolt
