// The registry of instances: ids, lookup and the order of its notifications, with real processors.
#include "core/InstanceHub.h"
#include "core/ZOLTAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace
{

using zolt::InstanceHub;

// Writes "<name> changed" or "<name> removed <id>" into a log shared by several listeners, so
// their order across one another is visible. The log is not owned and must outlive the listener.
struct RecordingListener : InstanceHub::Listener
{
    juce::String name;
    std::vector<juce::String>* log;

    RecordingListener(juce::String n, std::vector<juce::String>& sharedLog) : name(std::move(n)), log(&sharedLog) {}
    void instancesChanged() override { log->push_back(name + " changed"); }
    void instanceRemoved(int id) override { log->push_back(name + " removed " + juce::String(id)); }
};

} // namespace

TEST(InstanceHub, IdsStartAtOneAndAreNotReusedWhileTheHubLives)
{
    auto first = std::make_unique<ZOLTAudioProcessor>();
    auto second = std::make_unique<ZOLTAudioProcessor>();
    EXPECT_EQ(first->controller().instanceId(), 1);
    EXPECT_EQ(second->controller().instanceId(), 2);
    // Every instance shares one hub.
    EXPECT_EQ(first->controller().hub(), second->controller().hub());

    first.reset();
    auto third = std::make_unique<ZOLTAudioProcessor>();
    // Id 1 is free again but not given out: ids only grow while the hub lives.
    EXPECT_EQ(third->controller().instanceId(), 3);

    second.reset();
    third.reset();
    const ZOLTAudioProcessor fresh;
    EXPECT_EQ(fresh.controller().instanceId(), 1) << "the hub dies with its last instance";
}

TEST(InstanceHub, FindsAndListsInstancesInRegistrationOrder)
{
    auto one = std::make_unique<ZOLTAudioProcessor>();
    auto two = std::make_unique<ZOLTAudioProcessor>();
    auto three = std::make_unique<ZOLTAudioProcessor>();
    auto* const threePointer = three.get();
    auto hub = one->controller().hub();

    // Ids are given in construction order, so the second instance has id 2.
    EXPECT_EQ(hub->find(2), two.get());
    two.reset();

    EXPECT_EQ(hub->getInstances(), (std::vector<ZOLTAudioProcessor*>{one.get(), threePointer}));
    // Ids start at 1, so 0 finds nothing.
    EXPECT_EQ(hub->find(0), nullptr);
    EXPECT_EQ(hub->find(2), nullptr) << "a destroyed instance is gone";
    EXPECT_EQ(hub->find(3), threePointer);
}

TEST(InstanceHub, NotifiesArrivalOnceAndRemovalBeforeChange)
{
    std::vector<juce::String> log;
    RecordingListener a("a", log), b("b", log);

    auto first = std::make_unique<ZOLTAudioProcessor>();
    auto hub = first->controller().hub();
    hub->addListener(&a);
    // The second add must change nothing; the arrival below then logs exactly one "changed" per
    // listener.
    hub->addListener(&a); // a second add registers nothing more
    hub->addListener(&b);

    // The order among listeners is the list's own; only the order of the two kinds of call matters.
    const auto sorted = [](std::vector<juce::String> v, std::size_t from, std::size_t to)
    {
        std::sort(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
        return v;
    };
    auto second = std::make_unique<ZOLTAudioProcessor>();
    EXPECT_EQ(sorted(log, 0, log.size()), (std::vector<juce::String>{"a changed", "b changed"}));

    log.clear();
    second.reset();
    // Exactly two removal calls and two change calls, one of each per listener.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(sorted(sorted(log, 0, 2), 2, 4),
              (std::vector<juce::String>{"a removed 2", "b removed 2", "a changed", "b changed"}));

    log.clear();
    hub->remove(second.get()); // not registered: nothing
    EXPECT_TRUE(log.empty());

    // Both listeners are deregistered before they go out of scope.
    hub->removeListener(&a);
    hub->removeListener(&b);
}

TEST(InstanceHub, ListenerMayRemoveItselfDuringANotification)
{
    std::vector<juce::String> log;
    struct SelfRemoving : RecordingListener
    {
        InstanceHub* hub = nullptr;
        using RecordingListener::RecordingListener;
        void instancesChanged() override
        {
            RecordingListener::instancesChanged();
            // It deregisters while the hub is still notifying: the first call reaches both
            // listeners and the second reaches only staying.
            hub->removeListener(this);
        }
    };

    ZOLTAudioProcessor processor;
    SelfRemoving leaving("leaving", log);
    RecordingListener staying("staying", log);
    leaving.hub = processor.controller().hub();
    processor.controller().hub()->addListener(&leaving);
    processor.controller().hub()->addListener(&staying);

    processor.controller().hub()->notifyChanged();
    processor.controller().hub()->notifyChanged();
    // The order among listeners is not fixed, so only the sorted log is compared.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<juce::String>{"leaving changed", "staying changed", "staying changed"}));
    processor.controller().hub()->removeListener(&staying);
}

TEST(InstanceHub, ListenerMayRemoveAnotherDuringANotification)
{
    std::vector<juce::String> log;
    struct Remover : RecordingListener
    {
        InstanceHub* hub = nullptr;
        InstanceHub::Listener* victim = nullptr;
        using RecordingListener::RecordingListener;
        void instancesChanged() override
        {
            RecordingListener::instancesChanged();
            if (victim != nullptr)
                hub->removeListener(std::exchange(victim, nullptr));
        }
    };

    ZOLTAudioProcessor processor;
    auto victim = std::make_unique<RecordingListener>("victim", log);
    Remover remover("remover", log);
    remover.hub = processor.controller().hub();
    remover.victim = victim.get();
    processor.controller().hub()->addListener(victim.get());
    processor.controller().hub()->addListener(&remover);

    processor.controller().hub()->notifyChanged();
    victim.reset(); // gone for good: a later notification must not reach it
    processor.controller().hub()->notifyChanged();
    EXPECT_EQ(std::count(log.begin(), log.end(), "remover changed"), 2);
    // Whether victim heard the first notification depends on the order among listeners, hence at
    // most one. It must never hear the second, after it was destroyed.
    EXPECT_LE(std::count(log.begin(), log.end(), "victim changed"), 1);
    processor.controller().hub()->removeListener(&remover);
}

TEST(InstanceHub, NamesChangedOffTheMessageThreadReachListenersOnTheMessageThread)
{
    ZOLTAudioProcessor processor;
    std::vector<juce::String> log;
    RecordingListener listener("l", log);
    processor.controller().hub()->addListener(&listener);

    // The name change and the track properties both come from a thread other than the message
    // thread.
    std::thread host(
        [&processor]
        {
            processor.setInstanceName("Drums");
            juce::AudioProcessor::TrackProperties properties;
            properties.name = "Bus";
            processor.updateTrackProperties(properties);
        });
    host.join();
    EXPECT_TRUE(log.empty()) << "no listener is called on the host's thread";

    // Delivers the pending update on this thread. Both changes arrive as one "changed" call.
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ(log, (std::vector<juce::String>{"l changed"}));
    processor.controller().hub()->removeListener(&listener);
}
