// Small helpers shared by the display's painting and editing and by the Session Map rows: notes, placement
// letters, wheel steps and slope steps. Pure; any thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zolt
{

// Frequency of a MIDI note number (69 = A4 = 440 Hz); fractional notes allowed.
double noteToFrequency(double note) noexcept;
// True for the black keys of a piano keyboard (pitch classes 1, 3, 6, 8, 10).
bool isBlackKey(int note) noexcept;
// "L", "R", "M" or "S" for the placements Left, Right, Mid, Side; empty for Stereo and anything else.
juce::String placementLetter(int place);
// The wheel delta of one notch, which is one step: JUCE reports 50/256 per notch on X11 and 0.234375 elsewhere.
#if JUCE_LINUX
inline constexpr double wheelDeltaPerStep = 50.0 / 256.0;
#else
inline constexpr double wheelDeltaPerStep = 0.234375;
#endif
// Wheel movement in steps: one step per notch, reversed wheels negated, limited to -4..4.
double wheelStepsX(const juce::MouseWheelDetails& wheel) noexcept;
double wheelStepsY(const juce::MouseWheelDetails& wheel) noexcept;
// A cut's slope after one wheel or key step: 6 dB/oct (1 when fine), anything above 96 is Brick Wall (99).
double stepSlope(double slope, bool up, bool fine) noexcept;

} // namespace zolt
