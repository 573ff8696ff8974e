/*
 * Turns a list of bands into clipboard text and back. Writing builds a "BANDS" tree with one
 * "BAND" child per band, holding its slot as "index" and only the values that are set. It puts the
 * header line in front of the tree's XML. Reading is the reverse, but the text may come from
 * anywhere, so it checks the header, the size and the tag count before the guarded parser runs,
 * and it accepts no more than numBands bands.
 */
#include "ui/display/BandClipboardText.h"

#include "core/GuardedXml.h"
#include "core/SettingsHistory.h"
#include "core/StoredValues.h"

#include <juce_data_structures/juce_data_structures.h>

namespace zolt
{

juce::String writeBandClipboardText(const std::vector<ClipboardBand>& bands)
{
    juce::ValueTree tree("BANDS");
    for (const auto& band : bands)
    {
        juce::ValueTree child("BAND");
        child.setProperty("index", band.index, nullptr);
        // Values are keyed by ParameterCache::bandSuffixes at the same position, so reading them
        // back by the same suffix array restores each value to its own slot.
        for (std::size_t i = 0; i < band.values.size(); ++i)
            if (band.values[i])
                child.setProperty(ParameterCache::bandSuffixes[i], *band.values[i], nullptr);
        tree.appendChild(child, nullptr);
    }
    return juce::String(bandsClipboardHeader) + "\n" + tree.toXmlString();
}

bool isBandClipboardText(const juce::String& text)
{
    return text.startsWith(bandsClipboardHeader);
}

std::optional<std::vector<ClipboardBand>> readBandClipboardText(const juce::String& text)
{
    if (!isBandClipboardText(text))
        return std::nullopt;

    // The XML starts after the first line feed; a header with no line after it is rejected.
    const int lineEnd = text.indexOfChar('\n');
    if (lineEnd < 0)
        return std::nullopt;

    // Our own text is a few kilobytes with one element per band; the guarded reader refuses what could make the
    // parser expand or recurse without end.
    const auto xmlText = text.substring(lineEnd + 1);
    if (xmlText.length() > maxBandClipboardChars)
        return std::nullopt;
    // Every '<' counts, closing tags included, so this count is never below the number of elements
    // and the limit is a cheap bound taken before parsing.
    int elements = 0;
    for (auto c : xmlText)
        if (c == '<' && ++elements > maxBandClipboardElements)
            return std::nullopt;

    const auto xml = parseGuardedXml(xmlText);
    if (xml == nullptr)
        return std::nullopt;

    std::vector<ClipboardBand> bands;
    for (const auto* child : xml->getChildIterator())
    {
        // Whitespace between the "BAND" elements is parsed as text children and skipped.
        if (child->isTextElement())
            continue;
        if (bands.size() >= static_cast<std::size_t>(numBands))
            break;

        ClipboardBand band;
        // A band with no "index" attribute gets -1, which matches no slot.
        band.index = child->getIntAttribute("index", -1);
        for (std::size_t i = 0; i < band.values.size(); ++i)
            if (child->hasAttribute(ParameterCache::bandSuffixes[i]))
                band.values[i] = parseStoredNumber(child->getStringAttribute(ParameterCache::bandSuffixes[i]));
        bands.push_back(band);
    }
    return bands;
}

} // namespace zolt
