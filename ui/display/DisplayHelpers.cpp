// Small helpers shared by the display and the Session Map rows. Pure; any thread.
#include "ui/display/DisplayHelpers.h"

#include "core/ParameterChoices.h"

#include <cmath>

namespace zolt
{

namespace
{
// Reversed wheels are negated, then the delta is measured in notches. For example, 0.46875 outside
// Linux is 2 steps, while a fast delta of 2.0 (about 8.5 notches) is held to 4.
double wheelSteps(float delta, bool reversed) noexcept
{
    const auto d = reversed ? -double(delta) : double(delta);
    return juce::jlimit(-4.0, 4.0, d / wheelDeltaPerStep);
}
} // namespace

double noteToFrequency(double note) noexcept
{
    // Twelve semitones double the frequency: note 81 gives 440 × 2 = 880 Hz, and note 57 gives 220
    // Hz.
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

bool isBlackKey(int note) noexcept
{
    // The double modulo keeps negative notes in 0..11, so -1 becomes 11 and not -1; bit pitchClass
    // of the mask is then tested.
    const auto pitchClass = ((note % 12) + 12) % 12;
    return ((1354 >> pitchClass) & 1) != 0;
}

juce::String placementLetter(int place)
{
    switch (place)
    {
    case placeLeft:
        return "L";
    case placeRight:
        return "R";
    case placeMid:
        return "M";
    case placeSide:
        return "S";
    default:
        return {};
    }
}

double wheelStepsX(const juce::MouseWheelDetails& wheel) noexcept
{
    return wheelSteps(wheel.deltaX, wheel.isReversed);
}

double wheelStepsY(const juce::MouseWheelDetails& wheel) noexcept
{
    return wheelSteps(wheel.deltaY, wheel.isReversed);
}

double stepSlope(double slope, bool up, bool fine) noexcept
{
    double result;
    // From Brick Wall (99) a step goes to 99 up or 96 down, never to 105 or 93.
    if (slope >= 97.0)
        result = up ? 99.0 : 96.0;
    else
    {
        const auto step = fine ? 1.0 : 6.0;
        result = up ? slope + step : slope - step;
        // A step past 96 lands on Brick Wall. For example, 92 up by 6 is 98, which becomes 99; 3
        // down by 6 is -3, which the limit below raises to 1.
        if (result > 96.0)
            result = 99.0;
    }
    return juce::jlimit(1.0, 99.0, result);
}

} // namespace zolt
