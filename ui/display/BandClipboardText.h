// The band clipboard text: "ZOLT-BANDS 1", a line feed, then the XML of a "BANDS" tree with one "BAND" per band.
// Pure functions; any thread. The text read back comes from other programs, so reading is bounded and checked.
#pragma once

#include "core/ParameterCache.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace zolt
{

// One band of the text: its slot in the copying instance and its plain parameter values, in the order of
// ParameterCache::bandSuffixes; an empty value is not written, or was missing or not a finite number when read.
struct ClipboardBand
{
    int index = 0;
    std::array<std::optional<double>, ParameterCache::numBandValues> values{};
};

// The longest text and the most elements a band text is read with; a copy holds at most 24 bands.
inline constexpr int maxBandClipboardChars = 65536;
inline constexpr int maxBandClipboardElements = 64;

juce::String writeBandClipboardText(const std::vector<ClipboardBand>& bands);

// True when the text starts with the band clipboard header.
bool isBandClipboardText(const juce::String& text);

// The bands of a band clipboard text, at most numBands, in text order; nothing when the header is missing or the
// XML after the first line feed is absent, too long, holds a document type, or does not parse.
std::optional<std::vector<ClipboardBand>> readBandClipboardText(const juce::String& text);

} // namespace zolt
