// One slow timer for every view at rest: it looks for changes a few times a second on behalf of all of them, so
// a resting view costs no wake-up of its own. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zolt::ui
{

class RestPoll : private juce::Timer
{
public:
    static constexpr int periodMs = 250;

    struct Client
    {
        virtual ~Client() = default;
        virtual void restPoll() = 0;
    };

    void add(Client& client)
    {
        clients.add(&client);
        if (!isTimerRunning())
            startTimer(periodMs);
    }

    void remove(Client& client)
    {
        clients.remove(&client);
        if (clients.isEmpty())
            stopTimer();
    }

    bool contains(Client& client) const { return clients.contains(&client); }

    // What the timer does, for a caller that stands in for it.
    void pollNow()
    {
        clients.call([](Client& c) { c.restPoll(); });
    }

private:
    void timerCallback() override { pollNow(); }

    juce::ListenerList<Client> clients;
};

} // namespace zolt::ui
