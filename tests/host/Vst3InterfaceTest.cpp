// ZOLT.vst3 driven through the plain VST3 interface: no heap call on the processing thread in any mode while
// parameters move, and a state restored while the host holds a lock that its restartComponent takes as well.
#include "HeapCounter.h"
#include "HostSupport.h"
#include "RawVst3Host.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{

using host::hostParameterId;
using host::RawPlugin;

Steinberg::Vst::ParamID vstId(const char* id)
{
    return static_cast<Steinberg::Vst::ParamID>(hostParameterId(id).getLargeIntValue());
}

struct Setting
{
    const char* id;
    double value; // normalised
};

struct Mode
{
    const char* name;
    std::vector<Setting> settings;
    int expectedLatency; // -1: some latency
};

} // namespace

TEST(Vst3Interface, ProcessingMakesNoHeapCallInAnyModeWhileParametersMove)
{
    if (!host::heapCountingAvailable())
        GTEST_SKIP() << "a sanitizer owns the allocator";
    host::TemporaryHome home;
    RawPlugin plugin;
    ASSERT_TRUE(plugin.isReady());
    constexpr int block = 512;
    ASSERT_TRUE(plugin.start(48000.0, block));

    const std::vector<Setting> bands = {
        {"b01_used", 1.0}, {"b02_used", 1.0}, {"b03_used", 1.0}, {"b04_used", 1.0}, {"b03_shape", 1.0 / 9.0}};
    const std::vector<Setting> dynamic = {{"b01_range", 0.3}, {"b01_dauto", 0.0}, {"b01_thresh", 0.3},
                                          {"b02_range", 0.8}, {"b02_dauto", 0.0}, {"b02_thresh", 0.2},
                                          {"b04_range", 0.2}, {"b04_dauto", 0.0}, {"b04_thresh", 0.4}};
    const Mode modes[] = {
        {"Zero Latency", {{"mode", 0.0}}, 0},
        {"Analog Phase", {{"mode", 0.5}}, -1},
        {"Linear Phase", {{"mode", 1.0}, {"lpres", 0.0}}, 2560},
        {"dynamic bands", {{"mode", 0.0}}, 0},
    };

    for (const auto& mode : modes)
    {
        SCOPED_TRACE(mode.name);
        std::vector<Setting> settings = bands;
        settings.insert(settings.end(), mode.settings.begin(), mode.settings.end());
        if (std::string(mode.name) == "dynamic bands")
            settings.insert(settings.end(), dynamic.begin(), dynamic.end());

        // Everything the test itself needs is made before the count starts.
        std::vector<std::pair<Steinberg::Vst::ParamID, double>> initial;
        for (const auto& s : settings)
            initial.emplace_back(vstId(s.id), s.value);
        const auto gain1 = vstId("b01_gain"), freq1 = vstId("b01_freq"), q2 = vstId("b02_q"), gain4 = vstId("b04_gain");
        std::size_t allocations = 0, frees = 0;
        std::thread audio(
            [&]
            {
                // The first parameter change on a thread touches the plug-in's thread-local storage, which the
                // loader then gives that thread once: a block before the count.
                plugin.changes.add(gain1, 0, 0.45);
                plugin.process(block);

                const host::ScopedHeapCount count;
                const auto blockTime = std::chrono::microseconds(block * 1000000LL / 48000);
                auto due = std::chrono::steady_clock::now();
                // About two seconds at the real-time pace, so that a switch into Linear Phase completes.
                for (int b = 0; b < 190; ++b)
                {
                    if (b == 0)
                        for (const auto& [id, value] : initial)
                            plugin.changes.add(id, 0, value);
                    const double phase = b * 0.05;
                    plugin.changes.add(gain1, 0, 0.5 + 0.4 * std::sin(phase));
                    plugin.changes.add(freq1, block / 2, 0.5 + 0.3 * std::sin(phase * 0.7));
                    plugin.changes.add(q2, 0, 0.5 + 0.2 * std::cos(phase));
                    plugin.changes.add(gain4, 100, 0.5 - 0.3 * std::cos(phase));
                    for (int c = 0; c < 4; ++c)
                        for (int i = 0; i < block; ++i)
                            plugin.input(c)[i] = 0.3f * std::sin(0.05f * static_cast<float>(b * block + i + 7 * c));
                    plugin.process(block);
                    due += blockTime;
                    std::this_thread::sleep_until(due);
                }
                allocations = count.allocations();
                frees = count.frees();
            });
        audio.join();
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(frees, 0u);
        const auto latency = plugin.processor->getLatencySamples();
        if (mode.expectedLatency >= 0)
            EXPECT_EQ(latency, static_cast<Steinberg::uint32>(mode.expectedLatency)) << "the mode is in force";
        else
            EXPECT_GT(latency, 0u) << "the mode is in force";
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_TRUE(std::isfinite(plugin.output(c)[i]));
    }
}

TEST(Vst3Interface, StateRestoredWhileTheHostHoldsItsLockFinishes)
{
    host::TemporaryHome home;
    RawPlugin plugin;
    ASSERT_TRUE(plugin.isReady());
    ASSERT_TRUE(plugin.start(48000.0, 256));

    // A state in which one parameter differs, then the parameter moved away again.
    const auto gain = vstId("b01_gain");
    plugin.changes.add(gain, 0, 0.8);
    plugin.process(256);
    Steinberg::MemoryStream saved;
    ASSERT_TRUE(plugin.saveState(saved));
    plugin.changes.add(gain, 0, 0.2);
    plugin.process(256);

    // As a host does whose restartComponent takes the same non-recursive lock it holds while restoring: a call
    // back on the restoring thread under that lock could never get it.
    std::mutex hostLock;
    std::atomic<std::thread::id> holder{};
    std::atomic<bool> calledUnderOwnLock{false};
    std::atomic<int> valueRestarts{0};
    plugin.handler.onRestart = [&](Steinberg::int32 flags)
    {
        if (holder.load() == std::this_thread::get_id())
        {
            calledUnderOwnLock = true;
            return;
        }
        const std::lock_guard<std::mutex> lock(hostLock);
        if ((flags & Steinberg::Vst::kParamValuesChanged) != 0)
            ++valueRestarts;
    };
    {
        const std::lock_guard<std::mutex> lock(hostLock);
        holder = std::this_thread::get_id();
        saved.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ(plugin.component->setState(&saved), Steinberg::kResultOk);
        saved.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
        plugin.controller->setComponentState(&saved);
        holder = std::thread::id{};
    }
    EXPECT_FALSE(calledUnderOwnLock) << "restartComponent came back inside setComponentState";

    // The host still learns that the values changed, once it has let go of its lock.
    for (int i = 0; i < 500 && valueRestarts == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(valueRestarts.load(), 0);
    EXPECT_NEAR(plugin.controller->getParamNormalized(gain), 0.8, 1e-6);
    plugin.handler.onRestart = nullptr;
}
