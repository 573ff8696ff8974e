// Calls a step at a steady average rate on the screen's frames, which wake the program anyway, instead of on a
// timer of its own: every extra timer is one more wake-up of an otherwise idle program. No frames (the window
// hidden or closed), no steps. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

namespace zolt::ui
{

class FramePacer
{
public:
    FramePacer(juce::Component& owner, double periodMs, std::function<void()> stepToCall)
        : step(std::move(stepToCall)), period(periodMs), attachment(&owner, [this] { onFrame(); })
    {
    }

private:
    void onFrame()
    {
        // A long pause is not caught up: at most one step per frame.
        const double now = juce::Time::getMillisecondCounterHiRes();
        clock += last > 0.0 ? juce::jlimit(0.0, 250.0, now - last) : period;
        last = now;
        if (clock < period)
            return;
        clock = std::fmod(clock, period);
        if (step)
            step();
    }

    std::function<void()> step;
    double period;
    double last = 0.0, clock = 0.0;
    juce::VBlankAttachment attachment;
};

} // namespace zolt::ui
