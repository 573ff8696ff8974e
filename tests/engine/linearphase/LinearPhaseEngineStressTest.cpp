/*
 * Drives a whole EqEngine as a host would: it is prepared twice, given twelve mixed bands, then
 * fed noise blocks of random size at roughly real-time pace. Every 2400 samples a change counter
 * steps, and each multiple of 3, 4, 5 and 6 toggles a different setting. Each process call runs
 * inside a RealtimeSection, and the difference of realtimeCounts across the loop must show no heap
 * calls, locks or sleeps. Live KernelSet and PartitionedConvolver counts are sampled after each
 * block to bound their peaks, and they must return to their baselines once the engine is
 * destroyed.
 */
#include "core/ParameterChoices.h"
#include "engine/EqEngine.h"
#include "engine/linearphase/KernelSet.h"
#include "engine/linearphase/PartitionedConvolver.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

namespace zolt
{
namespace
{

// The whole engine in real time with random block sizes while gains, resolutions, modes, dynamic and focus
// bands and character change every 50 ms: the audio thread never allocates, locks or sleeps, and every kernel
// set and convolver is freed in the end.
TEST(LinearPhaseEngineStress, ModesResolutionsAndBandsChangeInRealTime)
{
    // ZOLT_STRESS_SECONDS overrides the default run of 3 seconds.
    const double seconds =
        std::getenv("ZOLT_STRESS_SECONDS") != nullptr ? std::atof(std::getenv("ZOLT_STRESS_SECONDS")) : 3.0;
    // Baselines, so that objects alive from other tests are not counted as leaks.
    const int setsBefore = KernelSet::liveCount();
    const int convolversBefore = PartitionedConvolver::liveCount();
    int maxSets = 0, maxConvolvers = 0;
    bool sawLinearPhase = false;
    test::RealtimeCounts counts;
    {
        constexpr int maxBlock = 1024;
        auto engine = std::make_unique<EqEngine>();
        engine->prepare(48000.0, maxBlock, 2, 2, 0);
        engine->prepare(48000.0, maxBlock, 2, 2, 0); // prepared twice, as hosts do
        ParameterSnapshot snapshot;
        snapshot.mode = modeLinearPhase;
        snapshot.lpres = resolutionLow;
        // Bands 0..11 at 60..720 Hz; bands from 3 on are dynamic, placements cycle through 0..4,
        // and bands 4 and 7 are focus bands.
        for (std::size_t b = 0; b < 12; ++b)
        {
            auto& band = snapshot.bands[b];
            band.used = true;
            band.freq = 60.0 * static_cast<double>(b + 1);
            band.gain = 3.0;
            band.dyn = b >= 3;
            band.range = -6.0;
            band.dauto = true;
            band.place = static_cast<int>(b % 5);
            band.focus = b == 4 || b == 7;
        }
        // Initial parameters are set before the timed loop, so the first design is not part of
        // what the guard counts.
        engine->setInitialParameters(snapshot);

        std::vector<float> left(maxBlock), right(maxBlock);
        std::mt19937 rng(77);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        // Taken after setup, so allocations made while preparing do not count against the audio
        // path.
        const auto before = test::realtimeCounts();
        const auto begin = std::chrono::steady_clock::now();
        // 2400 samples is 50 ms at 48 kHz.
        long long samples = 0, nextChange = 2400;
        int change = 0;
        while (std::chrono::steady_clock::now() - begin < std::chrono::duration<double>(seconds))
        {
            if (samples >= nextChange)
            {
                ++change;
                nextChange += 2400;
                // change % 13 runs 0..12, so the gain steps through -6..+6.
                snapshot.bands[0].gain = -6.0 + change % 13;
                if (change % 4 == 0)
                    snapshot.lpres = snapshot.lpres == resolutionLow ? resolutionHigh : resolutionLow;
                if (change % 5 == 0)
                    snapshot.character = snapshot.character == characterClean ? characterTube : characterClean;
                if (change % 6 == 0)
                    snapshot.mode = snapshot.mode == modeLinearPhase ? modeZeroLatency : modeLinearPhase;
                if (change % 3 == 0)
                    for (std::size_t b = 3; b < 12; ++b)
                        snapshot.bands[b].dyn = !snapshot.bands[b].dyn;
            }
            // Block length 1..1024, never larger than the prepared maximum.
            const int block = 1 + static_cast<int>(rng() % maxBlock);
            for (int i = 0; i < block; ++i)
            {
                left[static_cast<std::size_t>(i)] = noise(rng);
                right[static_cast<std::size_t>(i)] = noise(rng);
            }
            float* channels[2] = {left.data(), right.data()};
            {
                const test::RealtimeSection realtime;
                // Called inside the guarded section, so this call must also avoid allocation,
                // locks and sleeps; it keeps the engine from waiting for designs.
                engine->setWaitForDesign(false);
                engine->process(channels, 2, block, nullptr, 0, snapshot);
            }
            // Linear Phase latency (at least 2560) on top of the focus latency (2048) shows a switch that took.
            sawLinearPhase = sawLinearPhase || engine->getLatencySamples() > 2048;
            // Peak counts above the baseline, checked against the bounds at the end.
            maxSets = std::max(maxSets, KernelSet::liveCount() - setsBefore);
            maxConvolvers = std::max(maxConvolvers, PartitionedConvolver::liveCount() - convolversBefore);
            samples += block;
            // Sleeps for the block's duration, for example 480 samples gives 10000 µs; this is
            // outside the guarded section.
            std::this_thread::sleep_for(std::chrono::microseconds(block * 1000000LL / 48000));
        }
        // Counts are read before the engine is destroyed, so teardown's frees are not included.
        const auto after = test::realtimeCounts();
        counts.heapCalls = after.heapCalls - before.heapCalls;
        counts.locks = after.locks - before.locks;
        counts.sleeps = after.sleeps - before.sleeps;
    }
    EXPECT_EQ(counts.heapCalls, 0u);
    EXPECT_EQ(counts.locks, 0u);
    EXPECT_EQ(counts.sleeps, 0u);
    EXPECT_TRUE(sawLinearPhase);
    // Same bounds as the designer stress test, where the budget of sets and convolvers is spelled
    // out.
    EXPECT_LE(maxSets, 36);
    EXPECT_LE(maxConvolvers, 10);
    // Checked after the engine's scope, so every set and convolver must have been freed by its
    // destruction.
    EXPECT_EQ(KernelSet::liveCount(), setsBefore);
    EXPECT_EQ(PartitionedConvolver::liveCount(), convolversBefore);
}

} // namespace
} // namespace zolt
