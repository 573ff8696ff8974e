// A host thread saving and restoring the state while the message thread edits, undoes, switches slots and asks for
// the preset mark: both meet only under the processor's state lock. Meant to run under the thread sanitizer too.
#include "core/ZOLTAudioProcessor.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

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
    auto* gain = processor.parameters.getParameter("b01_gain");
    juce::MemoryBlock initial;
    processor.getStateInformation(initial);

    HubListener listener;
    processor.hub->addListener(&listener);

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
        processor.history.commit();
        if (i % 3 == 0)
            processor.history.undo();
        if (i % 5 == 0)
            processor.history.selectSlot();
        if (i % 11 == 0)
            processor.history.copyToOtherSlot();
        processor.presets.isModified();
        (void)processor.presets.getCurrent();
        (void)processor.history.copySettings();
        ASSERT_GE(processor.history.numEntries(), 1);
        ASSERT_LE(processor.history.getCurrentIndex(), processor.history.numEntries() - 1);
    }
    stop = true;
    host.join();

    // Names changed by a restore on the host thread reach the hub's listeners on the message thread only.
    processor.handleUpdateNowIfNeeded();
    EXPECT_GT(listener.calls.load(), 0);
    EXPECT_EQ(listener.callsOffMessageThread.load(), 0);
    processor.hub->removeListener(&listener);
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
                                         const bool entered = processor.stateLock.tryEnter();
                                         if (entered)
                                             processor.stateLock.exit();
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

TEST(StateThreading, ParameterChangesReachTheHostWithTheStateLockFree)
{
    zolt::test::TempDataFolder dataFolder;
    ZOLTAudioProcessor processor;
    auto* gain = processor.parameters.getParameter("b01_gain");
    juce::MemoryBlock before;
    processor.getStateInformation(before);
    const auto pasteBefore = processor.history.copySettings();
    ASSERT_TRUE(processor.presets.saveAsDefault());

    gain->setValueNotifyingHost(0.8f);
    processor.history.commit();
    juce::MemoryBlock after;
    processor.getStateInformation(after);

    LockProbe probe(processor);
    gain->addListener(&probe);
    processor.setStateInformation(before.getData(), static_cast<int>(before.getSize()));
    processor.setStateInformation(after.getData(), static_cast<int>(after.getSize()));
    EXPECT_TRUE(processor.history.pasteSettings(pasteBefore));
    processor.history.undo();
    processor.history.redo();
    processor.history.selectSlot();
    processor.history.selectSlot();
    EXPECT_TRUE(processor.presets.load({"Kick Punch", false}));
    EXPECT_TRUE(processor.presets.loadDefaultPreset());
    gain->removeListener(&probe);

    EXPECT_GE(probe.changes, 7);
    EXPECT_EQ(probe.heldWhileNotifying, 0);
}

} // namespace
