// Calls a step at a steady average rate on the screen's frames, which wake the program anyway, instead of on a
// timer of its own: every extra timer is one more wake-up of an otherwise idle program. No frames (the window
// hidden or closed), no steps; at rest, only the shared slow poll. Message thread only.
#pragma once

#include "ui/widgets/RestPoll.h"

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

class FramePacer : private RestPoll::Client
{
public:
    // The step says whether anything moved. After restMs without movement the pacer leaves the frames, which
    // wake the whole program, and steps on the shared rest poll instead; the first step that moves brings it back.
    FramePacer(juce::Component& ownerToPace, double periodMs, std::function<bool()> stepToCall, double restMs = 500.0)
        : owner(ownerToPace), step(std::move(stepToCall)), period(periodMs), restAfter(restMs), pacing(periodMs)
    {
        setPaused(false);
    }

    ~FramePacer() override { rest->remove(*this); }

    // Paused, the pacer leaves the window's frames and the rest poll: nothing is stepped until it resumes.
    void setPaused(bool paused)
    {
        pausedNow = paused;
        if (paused)
        {
            attachment.reset();
            rest->remove(*this);
        }
        else
            wake();
    }
    bool isPaused() const { return pausedNow; }
    bool isResting() const { return !pausedNow && !attachment.has_value(); }

    // Back on the frames now, for a change the step cannot see coming.
    void wake()
    {
        if (pausedNow)
            return;
        still = 0.0;
        rest->remove(*this);
        if (!attachment.has_value())
            attachment.emplace(&owner, [this] { frame(juce::Time::getMillisecondCounterHiRes()); });
    }

    // One frame of the window, at nowMs.
    void frame(double nowMs)
    {
        if (!pacing.frame(nowMs) || !step)
            return;
        still = step() ? 0.0 : still + period;
        if (still >= restAfter)
        {
            attachment.reset();
            rest->add(*this);
        }
    }

private:
    void restPoll() override
    {
        if (step && step())
            wake();
    }

    juce::Component& owner;
    std::function<bool()> step;
    double period, restAfter, still = 0.0;
    bool pausedNow = false;
    FrameClock pacing;
    juce::SharedResourcePointer<RestPoll> rest;
    std::optional<juce::VBlankAttachment> attachment;
};

} // namespace zolt::ui
