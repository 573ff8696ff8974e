// Runs the message loop of the test program for a while, so that posted calls and timers happen.
// Test helper; message thread.
#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own per-platform dispatch step. The shared code is built without modal loops, so
// MessageManager::runDispatchLoopUntil is not there; this is the call it is made of.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace zolt::test
{

inline void dispatchMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

} // namespace zolt::test
