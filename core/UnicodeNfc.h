// Unicode canonical composition (NFC) and lower case, so that a name typed or stored in decomposed form, or in
// other letter case, compares as the same name.
// Pure and re-entrant; any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace zolt
{

// The NFC form of a sequence of code points.
std::u32string toNfc(std::u32string_view text);
juce::String toNfc(const juce::String& text);

// Every letter in its one-code-point lower case, the same in every locale (JUCE's follows the C library's locale,
// which in the "C" locale lowers only A..Z).
juce::String toLowerCase(const juce::String& text);

} // namespace zolt
