// The band a wheel gesture edits, kept from its first notch to its last although the edit may move the band's point
// away from under the pointer. Used by the display and the Session Map rows; message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace zolt
{

class WheelTarget
{
public:
    // Notches further apart than this start a new gesture: long enough for a wheel turned one notch at a time.
    static constexpr double pauseSeconds = 1.0;
    // A pointer this far from where the gesture began has left it.
    static constexpr float moveTolerance = 3.0f;

    // The band the wheel event at this place and time edits (-1: none, the view): the held one while the event
    // continues the gesture and `isStillThere` accepts it, else `underPointer`. The answer is held for the next
    // notch.
    template <typename StillThere>
    int pick(juce::Point<float> position, juce::Time time, int underPointer, StillThere isStillThere)
    {
        const bool continues = active && position.getDistanceFrom(start) <= moveTolerance &&
                               std::abs((time - last).inSeconds()) <= pauseSeconds && (band < 0 || isStillThere(band));
        if (!continues)
        {
            band = underPointer;
            start = position;
            active = true;
        }
        last = time;
        return band;
    }

    // A pointer movement off the place where the gesture began ends it; so does a press or the pointer leaving.
    void pointerMoved(juce::Point<float> position) noexcept
    {
        if (position.getDistanceFrom(start) > moveTolerance)
            active = false;
    }
    void end() noexcept { active = false; }

private:
    bool active = false;
    int band = -1;
    juce::Point<float> start;
    juce::Time last;
};

} // namespace zolt
