// A host that takes its own edit lock in performEdit and holds the same lock on its state thread around
// getStateInformation: a processor that tells it of a change while holding stateLock deadlocks with it.
// Test helper; the edits come on the thread that changes the parameters.
#pragma once

#include "core/ZOLTAudioProcessor.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace zolt::test
{

class LockingHost : private juce::AudioProcessorListener
{
public:
    // Only the first few edits of each change run the state thread in between: one is enough to deadlock.
    explicit LockingHost(ZOLTAudioProcessor& processorToWatch, int checkedEdits = 3)
        : processor(processorToWatch), editsLeftToCheck(checkedEdits)
    {
        processor.addListener(this);
    }

    ~LockingHost() override
    {
        processor.removeListener(this);
        for (auto& save : saves)
            save.wait();
    }

    LockingHost(const LockingHost&) = delete;
    LockingHost& operator=(const LockingHost&) = delete;

    // Edits the host took, and edits that found the edit lock held by a state thread waiting for the processor.
    std::atomic<int> edits{0}, stalls{0};

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
    {
        ++edits;
        // After one stall the state thread may still hold the edit lock, waiting for the processor: the edits that
        // follow would only stall again.
        if (stalls.load() > 0)
            return;

        if (editsLeftToCheck.fetch_sub(1) > 0)
        {
            // The state thread takes the edit lock first, then asks for the state, the order in which a host
            // deadlocks; the edit then waits for the lock a bounded time, so a deadlock shows as a stall.
            std::promise<void> holding;
            auto held = holding.get_future();
            saves.push_back(std::async(std::launch::async,
                                       [this, &holding]
                                       {
                                           const std::lock_guard state(editLock);
                                           holding.set_value();
                                           juce::MemoryBlock blob;
                                           processor.getStateInformation(blob);
                                       }));
            held.wait();
        }
        if (lockWithin(std::chrono::milliseconds(1500)))
            editLock.unlock();
        else
            ++stalls;
    }

    // By polling rather than by a timed mutex, whose timed wait the thread sanitizer does not see.
    bool lockWithin(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!editLock.try_lock())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    ZOLTAudioProcessor& processor;
    std::mutex editLock;
    std::atomic<int> editsLeftToCheck;
    std::vector<std::future<void>> saves; // the thread that edits only
};

} // namespace zolt::test
