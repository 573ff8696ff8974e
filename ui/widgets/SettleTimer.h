// A one-shot timer restarted by every step of something that keeps changing (a live resize), which calls back
// once the steps have stopped for its delay. Message thread only.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace zolt::ui
{

class SettleTimer : private juce::Timer
{
public:
    ~SettleTimer() override { stopTimer(); }

    // Called once the steps have paused for the delay.
    std::function<void()> onSettled;

    // One more step: the delay starts again.
    void restart(int milliseconds = 180) { startTimer(milliseconds); }
    bool isWaiting() const { return isTimerRunning(); }

private:
    void timerCallback() override
    {
        stopTimer();
        if (onSettled)
            onSettled();
    }
};

} // namespace zolt::ui
