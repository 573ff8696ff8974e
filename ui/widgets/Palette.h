// The fixed colours of the interface: the palette entries other units name by index, and the
// washes derived from ink. Constants only; safe to read from any thread.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zolt::ui
{
// A plain array so that callers may index it with an int.
inline const juce::Colour palette[14]{
    juce::Colour(0xFF878D96u), // 0 muted text
    juce::Colour(0xFF101115u), // 1 ink
    juce::Colour(0xFF73767Du), // 2
    juce::Colour(0xFF5D636Cu), // 3 secondary text
    juce::Colour(0xFF0A0B0Du), // 4 darkest fill
    juce::Colour(0xFF14161Cu), // 5 knob-face shadows
    juce::Colour(0xFF2B2D32u), // 6 knob-face gradient stop
    juce::Colour(0xFF1B1C20u), // 7
    juce::Colour(0xFF111215u), // 8 knob-face gradient stop
    juce::Colour(0xFFE1E3E7u), // 9 editor background
    juce::Colour(0xFFB9BEC6u), // 10 main view outline
    juce::Colour(0xFFF7F8FAu), // 11 text on the selected segment
    juce::Colour(0xFF52575Fu), // 12 text of unselected segments
    juce::Colour(0xFF5A5D64u), // 13 knob-face gradient stop
};

inline const juce::Colour ink = palette[1];
inline const juce::Colour inkWash = ink.withAlpha(static_cast<juce::uint8>(0x17));
inline const juce::Colour inkShade = ink.withAlpha(static_cast<juce::uint8>(0x1C));
} // namespace zolt::ui
