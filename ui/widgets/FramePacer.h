// Calls a step at a steady average rate on the screen's frames, which wake the program anyway, instead of on a
// timer of its own: every extra timer is one more wake-up of an otherwise idle program. No frames (the window
// hidden or closed), no steps. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <optional>

namespace zolt::ui
{

// The pacing alone: told the time of each frame, says whether a step is due. The first frame steps; later ones
// step once the frame times add up to a period, the remainder carried so the average rate holds at any frame
// rate. A long pause is not caught up: at most one step per frame.
class FrameClock
{
public:
    explicit FrameClock(double periodMs) : period(periodMs) {}

    bool frame(double nowMs)
    {
        clock += started ? juce::jlimit(0.0, 250.0, nowMs - last) : period;
        started = true;
        last = nowMs;
        if (clock < period)
            return false;
        clock = std::fmod(clock, period);
        return true;
    }

private:
    double period;
    double last = 0.0, clock = 0.0;
    bool started = false;
};

class FramePacer
{
public:
    FramePacer(juce::Component& ownerToPace, double periodMs, std::function<void()> stepToCall)
        : owner(ownerToPace), step(std::move(stepToCall)), pacing(periodMs)
    {
        setPaused(false);
    }

    // Paused, the pacer leaves the window's frames: nothing is stepped until it resumes.
    void setPaused(bool paused)
    {
        if (paused)
            attachment.reset();
        else if (!attachment.has_value())
            attachment.emplace(&owner, [this] { onFrame(); });
    }
    bool isPaused() const { return !attachment.has_value(); }

private:
    void onFrame()
    {
        if (pacing.frame(juce::Time::getMillisecondCounterHiRes()) && step)
            step();
    }

    juce::Component& owner;
    std::function<void()> step;
    FrameClock pacing;
    std::optional<juce::VBlankAttachment> attachment;
};

} // namespace zolt::ui
