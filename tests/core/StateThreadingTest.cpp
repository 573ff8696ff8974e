// A host thread saving and restoring the state while the message thread edits, undoes, switches slots and asks for
// the preset mark: both meet only under the processor's state lock. Meant to run under the thread sanitizer too.
#include "core/ZOLTAudioProcessor.h"
#include "support/LockingHost.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <cmath>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace
{

struct HubListener : zolt::InstanceHub::Listener
{
    void instancesChanged() override
    {
        ++calls;
        if (!juce::MessageManager::existsAndIsCurrentThread())
            ++callsOffMessageThread;
    }
    std::atomic<int> calls{0}, callsOffMessageThread{0};
};

TEST(StateThreading, HostThreadStateCallsAndMessageThreadEditsDoNotMeet)
{
    zolt::test::TempDataFolder dataFolder;
    ZOLTAudioProcessor processor;
    auto* gain = processor.controller().parameters().getParameter("b01_gain");
    juce::MemoryBlock initial;
    processor.getStateInformation(initial);

    HubListener listener;
    processor.controller().hub()->addListener(&listener);

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread host(
        [&]
        {
            juce::MemoryBlock blob;
            while (!stop.load())
            {
                processor.getStateInformation(blob);
                processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
                processor.setStateInformation(initial.getData(), static_cast<int>(initial.getSize()));
                ++rounds;
            }
        });

    for (int i = 0; i < 300 || rounds.load() < 20; ++i)
    {
        gain->setValueNotifyingHost(static_cast<float>(i % 7) / 7.0f);
        processor.controller().history().commit();
        if (i % 3 == 0)
            processor.controller().history().undo();
        if (i % 5 == 0)
            processor.controller().history().selectSlot();
        if (i % 11 == 0)
            processor.controller().history().copyToOtherSlot();
        processor.controller().presets().isModified();
        (void)processor.controller().presets().getCurrent();
        (void)processor.controller().history().copySettings();
        ASSERT_GE(processor.controller().history().numEntries(), 1);
        ASSERT_LE(processor.controller().history().getCurrentIndex(),
                  processor.controller().history().numEntries() - 1);
    }
    stop = true;
    host.join();

    // Names changed by a restore on the host thread reach the hub's listeners on the message thread only.
    processor.handleUpdateNowIfNeeded();
    EXPECT_GT(listener.calls.load(), 0);
    EXPECT_EQ(listener.callsOffMessageThread.load(), 0);
    processor.controller().hub()->removeListener(&listener);
}

// A host may hold its own lock while it takes a parameter change, and its state thread may be waiting for the state
// lock: so while a restore or an undo tells the host of a change, another thread must be able to take stateLock.
struct LockProbe : juce::AudioProcessorParameter::Listener
{
    explicit LockProbe(ZOLTAudioProcessor& p) : processor(p) {}

    void parameterValueChanged(int, float) override
    {
        ++changes;
        const auto free = std::async(std::launch::async,
                                     [this]
                                     {
                                         const bool entered = processor.controller().stateLock().tryEnter();
                                         if (entered)
                                             processor.controller().stateLock().exit();
                                         return entered;
                                     })
                              .get();
        if (!free)
            ++heldWhileNotifying;
    }
    void parameterGestureChanged(int, bool) override {}

    ZOLTAudioProcessor& processor;
    int changes = 0, heldWhileNotifying = 0;
};

// Each change is also told to a host that takes its edit lock in performEdit and holds it on its state thread
// around getStateInformation: no change may be told while the processor holds a lock that getStateInformation needs.
TEST(StateThreading, ParameterChangesReachTheHostWithTheStateLockFree)
{
    zolt::test::TempDataFolder dataFolder;
    ZOLTAudioProcessor processor;
    auto* gain = processor.controller().parameters().getParameter("b01_gain");
    juce::MemoryBlock before;
    processor.getStateInformation(before);
    const auto pasteBefore = processor.controller().history().copySettings();
    ASSERT_TRUE(processor.controller().presets().saveAsDefault());

    gain->setValueNotifyingHost(0.8f);
    processor.controller().history().commit();
    juce::MemoryBlock after;
    processor.getStateInformation(after);

    const std::vector<std::pair<const char*, std::function<bool()>>> changes{
        {"restore",
         [&]
         {
             processor.setStateInformation(before.getData(), static_cast<int>(before.getSize()));
             return true;
         }},
        {"restore back",
         [&]
         {
             processor.setStateInformation(after.getData(), static_cast<int>(after.getSize()));
             return true;
         }},
        {"paste", [&] { return processor.controller().history().pasteSettings(pasteBefore); }},
        {"undo",
         [&]
         {
             processor.controller().history().undo();
             return true;
         }},
        {"redo",
         [&]
         {
             processor.controller().history().redo();
             return true;
         }},
        {"slot",
         [&]
         {
             // The other slot holds the values of now, which a silent edit then leaves.
             processor.controller().history().copyToOtherSlot();
             gain->setValue(0.1f);
             processor.controller().history().selectSlot();
             return true;
         }},
        {"factory preset",
         [&] {
             return processor.controller().presets().load({"Kick Punch", false});
         }},
        {"default preset", [&] { return processor.controller().presets().loadDefaultPreset(); }},
    };
    LockProbe probe(processor);
    gain->addListener(&probe);
    for (const auto& [name, change] : changes)
    {
        zolt::test::LockingHost host(processor);
        EXPECT_TRUE(change()) << name;
        EXPECT_GE(host.edits.load(), 1) << name;
        EXPECT_EQ(host.stalls.load(), 0) << name;
    }
    gain->removeListener(&probe);

    EXPECT_GE(probe.changes, 7);
    EXPECT_EQ(probe.heldWhileNotifying, 0);
}

// Two host threads restoring two different states at the same moment: whatever the order, the instance ends with
// one of them whole, never one state's name and preset with the other's parameters.
TEST(StateThreading, RestoresAtOnceLeaveOneWholeState)
{
    zolt::test::TempDataFolder dataFolder;
    ZOLTAudioProcessor processor;
    const auto& parameters = processor.getParameters();

    struct Stored
    {
        juce::MemoryBlock blob;
        zolt::SettingsHistory::Values values;
    };
    const auto store = [&](const juce::String& name, int offset)
    {
        processor.setInstanceName(name);
        // Legal values only, which a restore gives back exactly.
        for (int i = 0; i < parameters.size(); ++i)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]))
                ranged->setValueNotifyingHost(
                    ranged->convertTo0to1(ranged->convertFrom0to1(static_cast<float>((i + offset) % 5) / 4.0f)));
        Stored stored;
        processor.getStateInformation(stored.blob);
        // The values a restore of it alone gives, after the round trip through the stored text.
        processor.setStateInformation(stored.blob.getData(), static_cast<int>(stored.blob.getSize()));
        stored.values = processor.controller().history().capture();
        return stored;
    };
    const std::array<Stored, 2> states{store("One", 0), store("Two", 2)};
    ASSERT_NE(states[0].values, states[1].values);

    constexpr int rounds = 500;
    std::barrier sync(3);
    const auto restorer = [&](const Stored& state)
    {
        for (int round = 0; round < rounds; ++round)
        {
            sync.arrive_and_wait();
            processor.setStateInformation(state.blob.getData(), static_cast<int>(state.blob.getSize()));
            sync.arrive_and_wait();
        }
    };
    std::thread first(restorer, std::cref(states[0]));
    std::thread second(restorer, std::cref(states[1]));

    int torn = 0;
    for (int round = 0; round < rounds; ++round)
    {
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        const auto name = processor.getInstanceName();
        const auto& expected = states[name == "One" ? 0 : 1].values;
        const auto values = processor.controller().history().capture();
        bool whole = name == "One" || name == "Two";
        for (std::size_t i = 0; i < values.size() && whole; ++i)
            whole = std::abs(values[i] - expected[i]) < 1e-6f;
        if (!whole)
            ++torn;
    }
    first.join();
    second.join();
    EXPECT_EQ(torn, 0) << "of " << rounds << " rounds";
}

} // namespace
