/*
 * Puts text into Unicode canonical composition and lowers letter case by table lookup, so names
 * that differ only in encoding or case become equal strings. toNfc first decomposes each code
 * point fully, through the decomposition table or by the Hangul formula. It then sorts each run of
 * combining marks by class and composes marks back onto the last starter they are not blocked
 * from. Every table is read by binary search, so each must be sorted by its key.
 */
#include "core/UnicodeNfc.h"

#include "core/UnicodeNfcTables.h"

#include <algorithm>

namespace zolt
{

namespace
{

// Hangul syllables decompose and compose by formula (Unicode, section 3.12).
constexpr char32_t syllableBase = 0xAC00, leadBase = 0x1100, vowelBase = 0x1161, trailBase = 0x11A7;
constexpr char32_t leadCount = 19, vowelCount = 21, trailCount = 28;
constexpr char32_t syllableCount = leadCount * vowelCount * trailCount;

std::uint8_t combiningClass(char32_t c)
{
    // Ranges are searched by first code point and must not overlap; a code point before the first
    // range or past the end of its range has class 0.
    const auto& ranges = nfc::combiningClasses;
    const auto found = std::upper_bound(ranges.begin(), ranges.end(), c,
                                        [](char32_t value, const nfc::CombiningClassRange& range)
                                        { return value < range.firstCodePoint; });
    if (found == ranges.begin())
        return 0;
    const auto& range = *std::prev(found);
    return c <= range.lastCodePoint ? range.combiningClass : 0;
}

void decompose(char32_t c, std::u32string& out)
{
    if (c >= syllableBase && c < syllableBase + syllableCount)
    {
        const auto index = c - syllableBase;
        // For index 29: lead 29 / 588 = 0, vowel (29 % 588) / 28 = 1, trail 29 % 28 = 1, so three
        // code points; a trail of 0 adds none.
        out += leadBase + index / (vowelCount * trailCount);
        out += vowelBase + (index % (vowelCount * trailCount)) / trailCount;
        if (const auto trail = index % trailCount; trail != 0)
            out += trailBase + trail;
        return;
    }

    const auto& table = nfc::decompositions;
    const auto found =
        std::lower_bound(table.begin(), table.end(), c,
                         [](const nfc::Decomposition& entry, char32_t value) { return entry.codePoint < value; });
    if (found == table.end() || found->codePoint != c)
    {
        out += c;
        return;
    }
    // Both parts decompose again, so chained entries end fully expanded; a second part of 0 means
    // the entry maps to one code point.
    decompose(found->first, out);
    if (found->second != 0)
        decompose(found->second, out);
}

// The primary composite of two code points, or 0.
char32_t compose(char32_t first, char32_t second)
{
    if (first >= leadBase && first < leadBase + leadCount && second >= vowelBase && second < vowelBase + vowelCount)
        return syllableBase + ((first - leadBase) * vowelCount + (second - vowelBase)) * trailCount;
    // Only a syllable without a trail (index a multiple of 28) takes one, and trailBase itself is
    // no trail, hence the strict comparison.
    if (first >= syllableBase && first < syllableBase + syllableCount && (first - syllableBase) % trailCount == 0 &&
        second > trailBase && second < trailBase + trailCount)
        return first + (second - trailBase);

    const auto& table = nfc::compositions;
    const auto found = std::lower_bound(table.begin(), table.end(), std::make_pair(first, second),
                                        [](const nfc::Composition& entry, const std::pair<char32_t, char32_t>& pair)
                                        { return std::make_pair(entry.first, entry.second) < pair; });
    return found != table.end() && found->first == first && found->second == second ? found->composite : 0;
}

} // namespace

std::u32string toNfc(std::u32string_view text)
{
    std::u32string decomposed;
    decomposed.reserve(text.size());
    for (const auto c : text)
        decompose(c, decomposed);

    // Canonical order: each run of non-starters sorted by combining class, stably.
    for (std::size_t start = 0; start < decomposed.size();)
    {
        if (combiningClass(decomposed[start]) == 0)
        {
            ++start;
            continue;
        }
        auto end = start;
        // Stable, so marks of equal class stay in their input order.
        while (end < decomposed.size() && combiningClass(decomposed[end]) != 0)
            ++end;
        std::stable_sort(decomposed.begin() + static_cast<std::ptrdiff_t>(start),
                         decomposed.begin() + static_cast<std::ptrdiff_t>(end),
                         [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
        start = end;
    }

    // Canonical composition: a mark joins the last starter unless a mark of the same or a higher class, or a
    // starter, stands between them.
    std::u32string composed;
    composed.reserve(decomposed.size());
    // npos until the first starter, so marks before any starter stay as they are.
    std::size_t starter = std::u32string::npos;
    int lastClass = -1;
    for (const auto c : decomposed)
    {
        const int cClass = combiningClass(c);
        // lastClass 0 means nothing stands between the starter and c, which also lets two starters
        // compose, such as a Hangul lead and vowel. A composed mark leaves lastClass unchanged, so
        // it counts as gone: starter, then mark A that composes, then mark B still sees 0.
        if (starter != std::u32string::npos && (lastClass < cClass || lastClass == 0))
        {
            if (const auto composite = compose(composed[starter], c); composite != 0)
            {
                composed[starter] = composite;
                continue;
            }
        }
        // A starter that did not compose becomes the new starter, even after marks.
        if (cClass == 0)
            starter = composed.size();
        lastClass = cClass;
        composed += c;
    }
    return composed;
}

juce::String toNfc(const juce::String& text)
{
    std::u32string codePoints;
    for (const auto c : text)
        codePoints += static_cast<char32_t>(c);
    const auto composed = toNfc(codePoints);
    juce::String result;
    // Four bytes a code point is the UTF-8 maximum, enough for any result.
    result.preallocateBytes(composed.size() * 4);
    for (const auto c : composed)
        result += static_cast<juce::juce_wchar>(c);
    return result;
}

juce::String toLowerCase(const juce::String& text)
{
    const auto& table = nfc::lowercase;
    juce::String result;
    result.preallocateBytes(text.getNumBytesAsUTF8());
    for (const auto c : text)
    {
        const auto found =
            std::lower_bound(table.begin(), table.end(), static_cast<char32_t>(c),
                             [](const nfc::CaseMapping& entry, char32_t value) { return entry.codePoint < value; });
        // Each code point, mapped or not, gives exactly one code point.
        result += found != table.end() && found->codePoint == static_cast<char32_t>(c)
                      ? static_cast<juce::juce_wchar>(found->lower)
                      : c;
    }
    return result;
}

} // namespace zolt
