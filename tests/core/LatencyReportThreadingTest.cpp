// The latency the host is told while a host thread prepares the processor again and again in Linear Phase and the
// message thread's timer reports on its own: only ever the latency before a preparation or after it. Meant to run
// under the thread sanitizer too.
#include "core/ZOLTAudioProcessor.h"
#include "engine/linearphase/LinearPhaseSizes.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{

// What the host is told, in order; called on whichever thread reports.
struct ToldLatencies : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) override
    {
        if (!details.latencyChanged)
            return;
        const std::lock_guard<std::mutex> lock(mutex);
        told.push_back(processor->getLatencySamples());
    }
    std::vector<int> values()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return told;
    }
    std::mutex mutex;
    std::vector<int> told;
};

TEST(LatencyReportThreading, PreparingAgainInLinearPhaseTellsOnlyTheOldOrTheNewLatency)
{
    zolt::test::TempDataFolder dataFolder;
    ZOLTAudioProcessor processor;
    auto* mode = processor.controller().parameters().getParameter("mode");
    mode->setValueNotifyingHost(mode->convertTo0to1(2.0f));
    const int resolution = static_cast<int>(processor.controller().parameters().getRawParameterValue("lpres")->load());
    // Two rates, so that each preparation changes the latency.
    const double rates[2] = {48000.0, 96000.0};
    const std::set<int> expected = {zolt::linearPhaseSizes(resolution, rates[0]).latency,
                                    zolt::linearPhaseSizes(resolution, rates[1]).latency};
    ASSERT_EQ(expected.size(), 2u);
    processor.prepareToPlay(rates[0], 512);
    ASSERT_EQ(processor.getLatencySamples(), zolt::linearPhaseSizes(resolution, rates[0]).latency);

    ToldLatencies listener;
    processor.addListener(&listener);
    std::atomic<bool> stop{false};
    std::atomic<int> ticks{0};
    std::thread timer(
        [&]
        {
            while (!stop.load())
            {
                processor.timerCallback();
                ++ticks;
            }
        });
    constexpr int preparations = 8;
    for (int i = 1; i <= preparations; ++i)
        processor.prepareToPlay(rates[i % 2], 512);
    stop = true;
    timer.join();
    processor.removeListener(&listener);

    const auto told = listener.values();
    EXPECT_GT(ticks.load(), preparations);
    EXPECT_GE(told.size(), static_cast<std::size_t>(preparations));
    for (std::size_t i = 0; i < told.size(); ++i)
        EXPECT_EQ(expected.count(told[i]), 1u) << "report " << i << " told " << told[i];
    EXPECT_EQ(processor.getLatencySamples(), zolt::linearPhaseSizes(resolution, rates[preparations % 2]).latency)
        << "the last preparation's latency is the one the host keeps";
}

} // namespace
