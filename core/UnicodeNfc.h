// Unicode canonical composition (NFC), so that a name typed or stored in decomposed form is the same name.
// Pure and re-entrant; any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace zolt
{

// The NFC form of a sequence of code points.
std::u32string toNfc(std::u32string_view text);
juce::String toNfc(const juce::String& text);

} // namespace zolt
