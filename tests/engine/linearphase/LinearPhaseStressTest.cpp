/*
 * Stresses LinearPhaseDesigner across threads and checks that offline rendering is deterministic.
 * In the hand-over test, an audio thread posts snapshots, acquires, releases and processes under a
 * RealtimeSection, while the test thread copies display curves until that thread sets finished. A
 * guard test shows the counting itself sees malloc, free and sleep. renderOffline turns on waiting
 * for designs and applies automation on a 32-sample grid, so renders with different host block
 * sizes must match bit for bit. A FocusProcessor test applies the same realtime checks to
 * configure, update and process.
 */
#include "core/ParameterChoices.h"
#include "engine/focus/FocusProcessor.h"
#include "engine/linearphase/LinearPhaseDesigner.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace zolt
{
namespace
{

using Clock = std::chrono::steady_clock;

// An unset variable gives the default of 4 seconds.
double stressSeconds()
{
    const char* text = std::getenv("ZOLT_STRESS_SECONDS");
    return text != nullptr ? std::atof(text) : 4.0;
}

// Band settings the automation moves: a few static bands, nine dynamic ones that come and go.
void setDynamicBands(ParameterSnapshot& s, bool on)
{
    // Bands 10..18 at 1000..1800 Hz; turning them off only clears used, so the other fields stay
    // as they are.
    for (std::size_t b = 10; b < 19; ++b)
    {
        auto& band = s.bands[b];
        band.used = on;
        band.shape = shapeBell;
        band.freq = 100.0 * static_cast<double>(b);
        band.gain = 2.0;
        band.dyn = true;
        band.range = -6.0;
        band.place = static_cast<int>(b % 5);
        band.focus = b == 12; // one focus band: no dynamic kernel for it
    }
}

// Three static bands at 200, 400 and 600 Hz with +4 gain and placements 0, 1 and 2.
ParameterSnapshot startSnapshot()
{
    ParameterSnapshot s;
    s.mode = modeLinearPhase;
    s.lpres = resolutionLow;
    for (std::size_t b = 0; b < 3; ++b)
    {
        s.bands[b].used = true;
        s.bands[b].dyn = false;
        s.bands[b].freq = 200.0 * static_cast<double>(b + 1);
        s.bands[b].gain = 4.0;
        s.bands[b].place = static_cast<int>(b);
    }
    return s;
}

// The audio thread's part, run with random block sizes, settings changing every 50 ms, while the designer
// thread designs and the message thread reads display curves. Nothing on the audio side may allocate, lock
// or sleep; the live objects stay bounded and are all freed at the end.
TEST(LinearPhaseStress, HandOverUnderChangingSettings)
{
    const int setsBefore = KernelSet::liveCount();
    const int convolversBefore = PartitionedConvolver::liveCount();
    {
        LinearPhaseDesigner designer;
        designer.start(48000.0);
        // Set by the audio thread when it ends; the test thread polls it to stop reading curves.
        std::atomic<bool> finished{false};
        // Atomics because the audio thread writes them while the test thread runs; they are read
        // after the join.
        std::atomic<int> maxSets{0}, maxConvolvers{0}, setChanges{0};
        test::RealtimeCounts audioCounts;

        std::thread audio(
            [&]
            {
                std::mt19937 rng(1234);
                constexpr int maxBlock = 1024;
                std::vector<double> in[2], out[2], dry[2], chr[2];
                for (int c = 0; c < 2; ++c)
                    for (auto* v : {&in[c], &out[c], &dry[c], &chr[c]})
                        v->assign(maxBlock, 0.0);
                // Every one of the 24 factor pointers shares this buffer of 0.25.
                std::vector<double> factors(maxBlock, 0.25);
                const double* factorPtrs[24];
                for (auto& p : factorPtrs)
                    p = factors.data();
                std::normal_distribution<double> noise(0.0, 0.1);

                ParameterSnapshot snapshot = startSnapshot();
                bool wantLinear = true, inLinear = false;
                long long samples = 0, nextChange = 2400;
                int change = 0;
                const KernelSet* lastSet = nullptr;
                const auto begin = Clock::now();
                const auto length = std::chrono::duration<double>(stressSeconds());
                // Runs past the time limit while still in Linear Phase, so the convolver is
                // released before the thread ends.
                while (Clock::now() - begin < length || inLinear)
                {
                    // Once time is up, Linear Phase is switched off and the automation stops.
                    const bool ending = Clock::now() - begin >= length;
                    if (ending)
                        wantLinear = false;
                    const int block = 1 + static_cast<int>(rng() % maxBlock);
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < block; ++i)
                            in[c][static_cast<std::size_t>(i)] = noise(rng);
                    if (!ending && samples >= nextChange)
                    {
                        ++change;
                        nextChange += 2400;
                        snapshot.bands[0].gain = -6.0 + static_cast<double>(change % 13);
                        if (change % 3 == 0)
                            setDynamicBands(snapshot, change % 2 == 0);
                        if (change % 4 == 0)
                            snapshot.lpres = snapshot.lpres == resolutionLow ? resolutionHigh : resolutionLow;
                        if (change % 5 == 0)
                            snapshot.character = snapshot.character == characterClean ? characterSatin : characterClean;
                        // Every seventh change toggles Linear Phase, which exercises release and a
                        // fresh acquire.
                        if (change % 7 == 0)
                            wantLinear = !wantLinear;
                    }
                    {
                        const test::RealtimeSection realtime;
                        const double* inPtr[2] = {in[0].data(), in[1].data()};
                        double* outPtr[2] = {out[0].data(), out[1].data()};
                        double* dryPtr[2] = {dry[0].data(), dry[1].data()};
                        double* chrPtr[2] = {chr[0].data(), chr[1].data()};
                        if (wantLinear)
                        {
                            // Posted on every block, since identical snapshots are not sent again.
                            designer.post(snapshot, 2);
                            const auto* conv = designer.getConvolver();
                            // A new convolver is requested when there is none or its resolution
                            // differs from the snapshot.
                            if (conv == nullptr || conv->getSizes().resolution != snapshot.lpres)
                                if (designer.acquireConvolver(snapshot.lpres))
                                {
                                    designer.resetConvolver();
                                    inLinear = true;
                                }
                        }
                        else if (inLinear && designer.releaseConvolver())
                            inLinear = false;
                        if (inLinear)
                            designer.process(inPtr, 2, block, outPtr, dryPtr,
                                             designer.hasCharacterEntry() ? chrPtr : nullptr, factorPtrs);
                    }
                    // Counts hand-overs by watching the convolver's current set pointer change.
                    if (const auto* conv = designer.getConvolver(); conv != nullptr && conv->getCurrentSet() != lastSet)
                    {
                        lastSet = conv->getCurrentSet();
                        setChanges.fetch_add(1);
                    }
                    // A plain load and store is enough because only the audio thread writes these
                    // maxima.
                    maxSets.store(std::max(maxSets.load(), KernelSet::liveCount() - setsBefore));
                    maxConvolvers.store(
                        std::max(maxConvolvers.load(), PartitionedConvolver::liveCount() - convolversBefore));
                    samples += block;
                    // The sleep paces the loop in real time and is outside the guarded section.
                    std::this_thread::sleep_for(std::chrono::microseconds(block * 1000000LL / 48000));
                }
                // Read on the audio thread after its loop, before finished releases the test
                // thread.
                audioCounts = test::realtimeCounts();
                finished = true;
            });

        std::vector<float> left, right;
        int version = 0, curveCopies = 0;
        while (!finished)
        {
            // The test thread plays the message thread, copying curves only when their version has
            // moved.
            if (designer.copyDisplayCurves(left, right, version))
                ++curveCopies;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Joined before audioCounts is read.
        audio.join();

        EXPECT_EQ(audioCounts.heapCalls, 0u);
        EXPECT_EQ(audioCounts.locks, 0u);
        EXPECT_EQ(audioCounts.sleeps, 0u);
        // Design speed varies with the machine and the sanitizer; the hand-overs must happen at all.
        EXPECT_GE(setChanges.load(), 1);
        EXPECT_GT(curveCopies, 0);
        // 31 in the ring, 1 published, 3 held by the convolver, 1 being built; 7 + 1 + 1 + 1 convolvers.
        EXPECT_LE(maxSets.load(), 36);
        EXPECT_LE(maxConvolvers.load(), 10);
    }
    EXPECT_EQ(KernelSet::liveCount(), setsBefore);
    EXPECT_EQ(PartitionedConvolver::liveCount(), convolversBefore);
}

TEST(LinearPhaseStress, GuardCountsWhatItShould)
{
    // Without interposition of the C library, the counts cannot be checked.
    if (!test::realtimeCountsAvailable())
        GTEST_SKIP() << "sanitizer build: the C library is not interposed";
    const auto before = test::realtimeCounts();
    {
        const test::RealtimeSection realtime;
        // Volatile function pointers stop the compiler from removing the unused malloc and free
        // pair.
        void* (*volatile allocate)(std::size_t) = &std::malloc;
        void (*volatile release)(void*) = &std::free;
        release(allocate(16));
        std::this_thread::sleep_for(std::chrono::microseconds(1));
    }
    const auto after = test::realtimeCounts();
    // One malloc and one free make two heap calls; the sleep counts once.
    EXPECT_EQ(after.heapCalls - before.heapCalls, 2u);
    EXPECT_EQ(after.sleeps - before.sleeps, 1u);
}

// Offline rendering waits for every design, so the output depends on nothing but the input and the automation.
std::vector<double> renderOffline(const std::vector<int>& blocks)
{
    // One second of audio at 48 kHz, with automation applied every 32 samples.
    constexpr int total = 48000;
    constexpr int interval = 32;
    LinearPhaseDesigner designer;
    designer.start(48000.0);
    // The designer waits for each design, so results do not depend on the speed of the designer
    // thread.
    designer.setWaitForDesign(true);
    ParameterSnapshot snapshot = startSnapshot();
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0.0, 0.1);
    std::vector<double> input[2], output[2], dry[2];
    for (int c = 0; c < 2; ++c)
    {
        input[c].resize(total);
        for (auto& v : input[c])
            v = noise(rng);
        output[c].assign(total, 0.0);
        dry[c].assign(total, 0.0);
    }
    std::vector<double> factors(total, 0.5);
    const double* factorPtrs[24];

    int done = 0;
    std::size_t blockIndex = 0;
    while (done < total)
    {
        // Host block lengths cycle through blocks, with the last block clipped at total.
        const int blockEnd = std::min(total, done + blocks[blockIndex++ % blocks.size()]);
        while (done < blockEnd)
        {
            if (done % interval == 0)
            {
                // Automation on the control grid.
                snapshot.bands[1].gain = static_cast<double>(done / 4000 % 5) - 2.0;
                setDynamicBands(snapshot, done >= 12000);
                // Resolution 1 from sample 30000, which forces a convolver change mid-render.
                snapshot.lpres = done >= 30000 ? 1 : 0;
                designer.post(snapshot, 2);
                const auto* conv = designer.getConvolver();
                if ((conv == nullptr || conv->getSizes().resolution != snapshot.lpres) &&
                    designer.acquireConvolver(snapshot.lpres))
                    designer.resetConvolver();
            }
            // Splits host blocks at every multiple of 32, so automation lands on the same samples
            // for any block size; for example done = 40 and blockEnd = 100 give n = min(100, 64) -
            // 40 = 24.
            const int n = std::min(blockEnd, (done / interval + 1) * interval) - done;
            const double* in[2] = {input[0].data() + done, input[1].data() + done};
            double* out[2] = {output[0].data() + done, output[1].data() + done};
            double* dr[2] = {dry[0].data() + done, dry[1].data() + done};
            // Factor pointers advance with done, like the audio pointers.
            for (auto& p : factorPtrs)
                p = factors.data() + done;
            designer.process(in, 2, n, out, dr, nullptr, factorPtrs);
            done += n;
        }
    }
    // Left output followed by right output, for one comparison.
    std::vector<double> result = output[0];
    result.insert(result.end(), output[1].begin(), output[1].end());
    return result;
}

TEST(LinearPhaseStress, OfflineRendersAreBitIdenticalAcrossBlockSizes)
{
    // The reference uses 64-sample blocks, a multiple of the 32-sample grid.
    const auto reference = renderOffline({64});
    std::mt19937 rng(4);
    std::vector<int> randomBlocks(200);
    for (auto& b : randomBlocks)
        b = 1 + static_cast<int>(rng() % 2000);
    for (const auto& blocks : {std::vector<int>{1000}, randomBlocks})
    {
        const auto other = renderOffline(blocks);
        ASSERT_EQ(other.size(), reference.size());
        // memcmp demands bit-identical doubles, not merely close ones.
        EXPECT_EQ(std::memcmp(other.data(), reference.data(), other.size() * sizeof(double)), 0);
    }
    double energy = 0.0;
    for (const double v : reference)
        energy += v * v;
    // Nonzero energy shows the renders being compared are not both silent.
    EXPECT_GT(energy, 0.0);
}

} // namespace
} // namespace zolt

namespace zolt
{
namespace
{

// Focus bands coming and going, moving and switching placement and side chain, resolution changes: the audio
// thread's calls never allocate, lock or sleep.
TEST(FocusRealtime, ConfigureUpdateAndProcessAreRealtimeSafe)
{
    FocusProcessor focus;
    focus.prepare(48000.0);
    ParameterSnapshot snapshot;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> l(1024), r(1024), dl(1024), dr(1024), sl(1024), sr(1024);
    const auto before = test::realtimeCounts();
    // 300 rounds, each with new band settings and a random block of 1..1024 samples.
    for (int round = 0; round < 300; ++round)
    {
        for (std::size_t b = 0; b < 6; ++b)
        {
            auto& band = snapshot.bands[b];
            // A band drops out whenever (round + b) % 7 == 0, so bands come and go.
            band.used = (round + static_cast<int>(b)) % 7 != 0;
            band.freq = 100.0 * static_cast<double>(b + 1) + round;
            band.dyn = true;
            band.range = round % 2 == 0 ? -6.0 : 4.0;
            band.focus = true;
            band.place = (round / 3 + static_cast<int>(b)) % 5;
            // Only band 2 uses the side chain, and only every fourth round.
            band.sc = b == 2 && round % 4 == 0;
            band.trig = round % 3 == 0 ? 1 : 0;
        }
        snapshot.depth = 50.0 + round % 100;
        const int block = 1 + static_cast<int>(rng() % 1024);
        for (auto* v : {&l, &r, &dl, &dr, &sl, &sr})
            for (int i = 0; i < block; ++i)
                (*v)[static_cast<std::size_t>(i)] = noise(rng);
        double* main[2] = {l.data(), r.data()};
        double* dry[2] = {dl.data(), dr.data()};
        const double* side[2] = {sl.data(), sr.data()};
        // The section lasts to the end of the loop body, covering configure, update and process.
        const test::RealtimeSection realtime;
        if (round % 50 == 0)
            focus.configure(focusSize(round / 50 % 3, 48000.0));
        focus.update(snapshot);
        // Every fifth round processes one channel; the side chain passes two channels only when it
        // is used.
        focus.process(main, dry, focus.isSideChainUsed() ? side : nullptr, round % 5 == 0 ? 1 : 2,
                      focus.isSideChainUsed() ? 2 : 0, block);
    }
    const auto after = test::realtimeCounts();
    // Totals are compared before and after, since the guard covered every round.
    EXPECT_EQ(after.heapCalls, before.heapCalls);
    EXPECT_EQ(after.locks, before.locks);
    EXPECT_EQ(after.sleeps, before.sleeps);
}

} // namespace
} // namespace zolt
