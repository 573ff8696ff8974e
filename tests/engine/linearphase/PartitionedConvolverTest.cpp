/*
 * Checks PartitionedConvolver against direct time-domain convolution, and its hand-over of kernel
 * sets through a KernelMailbox. buildSet turns time-domain kernels into a KernelSet with
 * partitionKernel, runConvolver pushes whole signals through in blocks of varying length, and
 * addConvolution gives the reference with the one-partition delay the convolver adds. The
 * ConvolverPickUp fixture feeds constant input to watch a published set be taken, faded in and
 * later retired to the ring. drain deletes what the convolver handed back, doing the designer
 * side's freeing.
 */
#include "engine/linearphase/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace zolt
{
namespace
{

using Signal = std::vector<double>;

// Geometry for small tests: firLength = p * k and latency = p + firLength / 2, so p = 8 and k = 4
// give 32 and 24.
LinearPhaseSizes smallSizes(int p, int k, double rate = 48000.0)
{
    LinearPhaseSizes s;
    s.resolution = 1;
    s.partitionSize = p;
    s.partitionCount = k;
    s.firLength = p * k;
    s.latency = p + s.firLength / 2;
    s.sampleRate = rate;
    return s;
}

// Uniform noise in [-1, 1), reproducible from the seed.
Signal noise(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Signal x(n);
    for (auto& v : x)
        v = dist(rng);
    return x;
}

// One entry as the test writes it: its index and four time-domain kernels (empty = not needed).
struct TimeEntry
{
    int index = KernelEntry::staticIndex;
    // Kernel o * 2 + i maps input i to output o, as the reference sums below show.
    std::array<Signal, 4> kernels;
};

// The FFT is twice the partition size; empty is set when there are no entries, and the caller owns
// the returned set until it is adopted or published.
KernelSet* buildSet(const LinearPhaseSizes& sizes, const std::vector<TimeEntry>& entries)
{
    RealFft fft;
    fft.setup(2 * sizes.partitionSize);
    auto* set = new KernelSet(sizes);
    set->empty = entries.empty();
    for (const auto& te : entries)
    {
        KernelEntry entry;
        entry.index = te.index;
        for (std::size_t k = 0; k < 4; ++k)
            if (!te.kernels[k].empty())
                partitionKernel(te.kernels[k], sizes, fft, entry.re[k], entry.im[k]);
        set->entries.push_back(std::move(entry));
    }
    return set;
}

// Runs a whole signal through the convolver in blocks whose lengths come from nextBlock.
struct Rendered
{
    std::array<Signal, 2> out, dry, character;
};

template <typename BlockSizes>
Rendered runConvolver(PartitionedConvolver& conv, KernelMailbox& mailbox, const std::array<Signal, 2>& in, int channels,
                      const std::array<Signal, 24>* factors, BlockSizes nextBlock)
{
    // Both input channels must be at least this long.
    const std::size_t total = in[0].size();
    Rendered r;
    for (std::size_t c = 0; c < 2; ++c)
    {
        r.out[c].assign(total, 0.0);
        r.dry[c].assign(total, 0.0);
        r.character[c].assign(total, 0.0);
    }
    std::size_t done = 0;
    while (done < total)
    {
        // nextBlock's length is clipped to the samples still left.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(nextBlock()), total - done);
        const double* inPtr[2] = {in[0].data() + done, in[1].data() + done};
        double* outPtr[2] = {r.out[0].data() + done, r.out[1].data() + done};
        double* dryPtr[2] = {r.dry[0].data() + done, r.dry[1].data() + done};
        double* chrPtr[2] = {r.character[0].data() + done, r.character[1].data() + done};
        // Zero-initialised, so bands without a factor signal get null pointers.
        const double* factorPtr[24]{};
        if (factors != nullptr)
            for (std::size_t b = 0; b < 24; ++b)
                factorPtr[b] = (*factors)[b].empty() ? nullptr : (*factors)[b].data() + done;
        conv.process(inPtr, channels, static_cast<int>(n), outPtr, dryPtr, chrPtr, factorPtr, mailbox);
        done += n;
    }
    return r;
}

// y[t] = sum_j h[j] x[t - delay - j]
void addConvolution(Signal& y, const Signal& x, const Signal& h, int delay, const Signal* factor)
{
    // Only nonzero taps are kept, so sparse kernels stay cheap to convolve directly.
    std::vector<std::size_t> taps;
    for (std::size_t j = 0; j < h.size(); ++j)
        if (h[j] != 0.0)
            taps.push_back(j);
    for (std::size_t t = 0; t < y.size(); ++t)
    {
        double sum = 0.0;
        for (const std::size_t j : taps)
        {
            // A negative index lies before the signal start and contributes nothing.
            const auto back = static_cast<long>(t) - delay - static_cast<long>(j);
            if (back >= 0)
                sum += h[j] * x[static_cast<std::size_t>(back)];
        }
        // A factor scales the whole sum at each output sample, as a dynamic band's gain would.
        y[t] += factor != nullptr ? sum * (*factor)[t] : sum;
    }
}

double maxError(const Signal& a, const Signal& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Frees what a test hands back to the "designer" side.
void drain(KernelMailbox& mailbox)
{
    // Pops until the ring is empty, then deletes any set still published; deleting null does
    // nothing.
    while (KernelSet* s = mailbox.retiredSets.pop())
        delete s;
    delete mailbox.published.exchange(nullptr);
}

TEST(PartitionedConvolver, StereoMatrixWithDynamicAndCharacterEntriesMatchesDirectConvolution)
{
    // p = 8 and k = 4: FIR length 32 and latency 24.
    const auto sizes = smallSizes(8, 4);
    const int n = sizes.firLength;
    std::vector<TimeEntry> entries(3);
    entries[0].index = KernelEntry::staticIndex;
    entries[1].index = 5; // a dynamic band, left input only
    entries[2].index = KernelEntry::characterIndex;
    unsigned seed = 1;
    for (std::size_t k = 0; k < 4; ++k)
    {
        entries[0].kernels[k] = noise(static_cast<std::size_t>(n), seed++);
        entries[2].kernels[k] = noise(static_cast<std::size_t>(n), seed++);
    }
    // Only kernels 0 and 2 are set, so the dynamic entry feeds both outputs from the left input
    // alone.
    entries[1].kernels[0] = noise(static_cast<std::size_t>(n), seed++);
    entries[1].kernels[2] = noise(static_cast<std::size_t>(n), seed++);

    const std::size_t total = 400;
    const std::array<Signal, 2> in{noise(total, 100), noise(total, 101)};
    std::array<Signal, 24> factors;
    factors[5] = noise(total, 102);

    std::array<Signal, 2> expected, expectedCharacter;
    for (std::size_t o = 0; o < 2; ++o)
    {
        expected[o].assign(total, 0.0);
        expectedCharacter[o].assign(total, 0.0);
        for (std::size_t i = 0; i < 2; ++i)
        {
            // The static and character references are delayed by one partition, like the
            // convolver.
            addConvolution(expected[o], in[i], entries[0].kernels[o * 2 + i], sizes.partitionSize, nullptr);
            if (!entries[1].kernels[o * 2 + i].empty())
                addConvolution(expected[o], in[i], entries[1].kernels[o * 2 + i], sizes.partitionSize, &factors[5]);
            addConvolution(expectedCharacter[o], in[i], entries[2].kernels[o * 2 + i], sizes.partitionSize, nullptr);
        }
    }

    std::mt19937 rng(5);
    KernelSet* set = buildSet(sizes, entries);
    PartitionedConvolver conv(sizes);
    conv.adoptInitialSet(set);
    EXPECT_TRUE(conv.hasCharacterEntry());
    KernelMailbox mailbox;
    // Random blocks of 1..23 samples cross partition boundaries at varied points.
    const auto run = runConvolver(conv, mailbox, in, 2, &factors, [&] { return 1 + static_cast<int>(rng() % 23); });
    for (std::size_t o = 0; o < 2; ++o)
    {
        EXPECT_LT(maxError(run.out[o], expected[o]), 1e-12) << o;
        EXPECT_LT(maxError(run.character[o], expectedCharacter[o]), 1e-12) << o;
        // Dry output is the input delayed by the 24-sample latency, bit for bit.
        for (std::size_t t = 0; t < total; ++t)
            ASSERT_EQ(run.dry[o][t], t >= static_cast<std::size_t>(sizes.latency)
                                         ? in[o][t - static_cast<std::size_t>(sizes.latency)]
                                         : 0.0);
    }

    // Without its factor the dynamic entry drops out entirely.
    PartitionedConvolver plain(sizes);
    KernelSet* sameSet = buildSet(sizes, entries);
    plain.adoptInitialSet(sameSet);
    // Same entries with no factor pointers at all, in fixed blocks of 17.
    const auto noFactors = runConvolver(plain, mailbox, in, 2, nullptr, [] { return 17; });
    std::array<Signal, 2> staticOnly;
    for (std::size_t o = 0; o < 2; ++o)
    {
        staticOnly[o].assign(total, 0.0);
        for (std::size_t i = 0; i < 2; ++i)
            addConvolution(staticOnly[o], in[i], entries[0].kernels[o * 2 + i], sizes.partitionSize, nullptr);
        EXPECT_LT(maxError(noFactors.out[o], staticOnly[o]), 1e-12);
    }
    // Both convolvers hand their sets to the shared mailbox, and drain frees them.
    EXPECT_TRUE(conv.retireSets(mailbox));
    EXPECT_TRUE(plain.retireSets(mailbox));
    drain(mailbox);
}

TEST(PartitionedConvolver, EveryResolutionGeometryMatchesDirectConvolution)
{
    for (const double rate : {48000.0, 96000.0})
        for (int resolution = 0; resolution < numLinearPhaseResolutions; ++resolution)
        {
            // Real geometries for every resolution at two rates.
            const auto sizes = linearPhaseSizes(resolution, rate);
            // A sparse kernel reaching into every partition keeps the direct reference cheap.
            Signal h(static_cast<std::size_t>(sizes.firLength), 0.0);
            std::mt19937 rng(static_cast<unsigned>(resolution + 1));
            // Steps of partitionCount / 16, at least 1, put a tap at a random spot in roughly 16
            // spread-out partitions.
            for (int d = 0; d < sizes.partitionCount; d += std::max(1, sizes.partitionCount / 16))
                h[static_cast<std::size_t>(d * sizes.partitionSize) +
                  rng() % static_cast<unsigned>(sizes.partitionSize)] = 1.0 - 0.01 * d;
            // The last and first taps make the kernel span its full length.
            h.back() = 0.5;
            h.front() = 0.25;

            // Long enough for the input to reach past the whole response, with three partitions to
            // spare.
            const std::size_t total =
                static_cast<std::size_t>(sizes.latency + sizes.firLength / 2 + 3 * sizes.partitionSize);
            // The right input is silent and only one channel is processed.
            const std::array<Signal, 2> in{noise(total, 9), Signal(total, 0.0)};
            Signal expected(total, 0.0);
            addConvolution(expected, in[0], h, sizes.partitionSize, nullptr);

            std::vector<TimeEntry> entries(1);
            entries[0].kernels[0] = h;
            PartitionedConvolver conv(sizes);
            conv.adoptInitialSet(buildSet(sizes, entries));
            KernelMailbox mailbox;
            const auto run = runConvolver(conv, mailbox, in, 1, nullptr, [] { return 1000; });
            EXPECT_LT(maxError(run.out[0], expected), 1e-12) << resolution << " " << rate;
            EXPECT_TRUE(conv.retireSets(mailbox));
            drain(mailbox);
        }
}

TEST(PartitionedConvolver, AnyBlockLengthGivesBitIdenticalOutput)
{
    const auto sizes = smallSizes(16, 4);
    std::vector<TimeEntry> entries(2);
    entries[1].index = 3;
    // Only kernels 0 and 3: left to left and right to right.
    for (std::size_t k : {0u, 3u})
    {
        entries[0].kernels[k] = noise(64, static_cast<unsigned>(k + 1));
        entries[1].kernels[k] = noise(64, static_cast<unsigned>(k + 7));
    }
    const std::size_t total = 1000;
    const std::array<Signal, 2> in{noise(total, 3), noise(total, 4)};
    std::array<Signal, 24> factors;
    factors[3] = noise(total, 5);

    auto render = [&](auto blocks)
    {
        KernelMailbox mailbox;
        PartitionedConvolver conv(sizes);
        conv.adoptInitialSet(buildSet(sizes, entries));
        auto r = runConvolver(conv, mailbox, in, 2, &factors, blocks);
        conv.retireSets(mailbox);
        drain(mailbox);
        return r;
    };
    // A block of 100000 is clipped to the whole 1000-sample signal, so the reference is rendered
    // in one call.
    const auto reference = render([] { return 100000; });
    std::mt19937 rng(11);
    // Blocks of 1, 37 and random 1..70 samples must reproduce the single-block output exactly.
    for (const auto& run : {render([] { return 1; }), render([] { return 37; }),
                            render([&] { return 1 + static_cast<int>(rng() % 70); })})
        for (std::size_t o = 0; o < 2; ++o)
            EXPECT_EQ(std::memcmp(run.out[o].data(), reference.out[o].data(), total * sizeof(double)), 0);
}

class ConvolverPickUp : public ::testing::Test
{
protected:
    static constexpr int p = 8;
    LinearPhaseSizes sizes = smallSizes(p, 4);
    KernelMailbox mailbox;
    PartitionedConvolver conv{sizes};

    // Constant input of 1 for count samples; returns the left output.
    Signal feed(int count)
    {
        const std::array<Signal, 2> in{Signal(static_cast<std::size_t>(count), 1.0),
                                       Signal(static_cast<std::size_t>(count), 1.0)};
        // Blocks of 3 never line up with p = 8, and only the left channel is processed.
        return runConvolver(conv, mailbox, in, 1, nullptr, [] { return 3; }).out[0];
    }

    // A set whose kernel is gain times a unit impulse.
    KernelSet* gainSet(double gain, const LinearPhaseSizes& setSizes)
    {
        std::vector<TimeEntry> entries(1);
        entries[0].kernels[0].assign(static_cast<std::size_t>(setSizes.firLength), 0.0);
        // A single tap at 0 makes the output gain times the input, one partition late.
        entries[0].kernels[0][0] = gain;
        return buildSet(setSizes, entries);
    }

    // Each test's sets go back to the mailbox and are freed here.
    void TearDown() override
    {
        conv.retireSets(mailbox);
        drain(mailbox);
    }
};

TEST_F(ConvolverPickUp, NewSetIsSilentThenFadesInOverOnePartitionThenAlone)
{
    // After 80 samples the 24-sample latency has passed, so the output is the delayed input, 1.
    feed(10 * p); // settled: the delayed dry signal is 1
    mailbox.published.store(gainSet(2.0, sizes));
    // Output stays 1 for one partition, then ramps 1 + (t + 1) / p toward 2, for example t = 3
    // gives 1.5 and t = 7 gives 2, then holds at 2.
    const auto out = feed(3 * p);
    // The set was taken from the mailbox.
    EXPECT_EQ(mailbox.published.load(), nullptr);
    for (int t = 0; t < p; ++t)
        EXPECT_DOUBLE_EQ(out[static_cast<std::size_t>(t)], 1.0) << t;
    for (int t = 0; t < p; ++t)
        EXPECT_NEAR(out[static_cast<std::size_t>(p + t)], 1.0 + (t + 1.0) / p, 1e-12) << t;
    for (int t = 0; t < p; ++t)
        EXPECT_NEAR(out[static_cast<std::size_t>(2 * p + t)], 2.0, 1e-12) << t;
    // A first set replaces nothing: nothing (and no null) went back.
    EXPECT_EQ(mailbox.retiredSets.used(), 0);

    // The next set sends the first one back one boundary after it takes over.
    mailbox.published.store(gainSet(3.0, sizes));
    // During the first partition the old set is still in use, so nothing is retired yet.
    feed(p);
    EXPECT_EQ(mailbox.retiredSets.used(), 0);
    feed(p);
    ASSERT_EQ(mailbox.retiredSets.used(), 1);
    // unique_ptr frees the returned set.
    const std::unique_ptr<KernelSet> returned(mailbox.retiredSets.pop());
    EXPECT_NE(returned, nullptr);
}

// What the engine waits for before it lets a new convolver be heard: output from kernel sets alone.
TEST_F(ConvolverPickUp, PlaysKernelsOnlyOnceTheFirstSetHasFadedIn)
{
    feed(10 * p);
    EXPECT_FALSE(conv.playsKernels()) << "no set: the delayed input";
    mailbox.published.store(gainSet(2.0, sizes));
    feed(p);
    EXPECT_FALSE(conv.playsKernels()) << "picked up; the fade from the delayed input comes next";
    feed(p);
    EXPECT_TRUE(conv.playsKernels());
    mailbox.published.store(gainSet(3.0, sizes));
    feed(p);
    EXPECT_TRUE(conv.playsKernels()) << "a fade between two sets";
    // A reset keeps the set in place.
    conv.reset();
    EXPECT_TRUE(conv.playsKernels()) << "a reset keeps the set";
}

TEST_F(ConvolverPickUp, MisfitSetsStayPublished)
{
    // The sets differ by a tiny rate offset, by partition count, or by being a real resolution
    // geometry.
    for (const auto& other : {smallSizes(p, 4, 48000.0 + 1e-9), smallSizes(p, 8), linearPhaseSizes(0, 48000.0)})
    {
        KernelSet* misfit = gainSet(2.0, other);
        mailbox.published.store(misfit);
        const auto out = feed(6 * p);
        // A set that does not fit is left published, and it never becomes current.
        EXPECT_EQ(mailbox.published.load(), misfit);
        EXPECT_EQ(conv.getCurrentSet(), nullptr);
        // Past the latency the output is the delayed constant input.
        for (std::size_t t = static_cast<std::size_t>(sizes.latency); t < out.size(); ++t)
            EXPECT_EQ(out[t], 1.0);
        // The test frees each misfit itself, since the convolver never owned it.
        delete mailbox.published.exchange(nullptr);
    }
}

TEST_F(ConvolverPickUp, NearlyFullRingBlocksPickUpAndLosesNothing)
{
    std::vector<std::unique_ptr<KernelSet>> filler;
    // Fills the ring until only two slots are free.
    while (mailbox.retiredSets.freeSlots() > 2)
    {
        filler.push_back(std::make_unique<KernelSet>(sizes));
        ASSERT_TRUE(mailbox.retiredSets.push(filler.back().get()));
    }
    KernelSet* set = gainSet(2.0, sizes);
    mailbox.published.store(set);
    // With two free slots, pick-up is held back and the set stays published.
    feed(4 * p);
    EXPECT_EQ(mailbox.published.load(), set);
    EXPECT_EQ(conv.getCurrentSet(), nullptr);

    // A full ring refuses a push and the caller keeps the pointer.
    while (mailbox.retiredSets.freeSlots() > 0)
    {
        filler.push_back(std::make_unique<KernelSet>(sizes));
        ASSERT_TRUE(mailbox.retiredSets.push(filler.back().get()));
    }
    KernelSet extra(sizes);
    // A full ring refuses a push, whether the pointer is null or not.
    EXPECT_FALSE(mailbox.retiredSets.push(&extra));
    EXPECT_FALSE(mailbox.retiredSets.push(nullptr));

    // Empties the ring; filler still owns those sets.
    while (mailbox.retiredSets.pop() != nullptr)
    {
    }
    // With room in the ring again, the published set is taken.
    feed(2 * p);
    EXPECT_EQ(conv.getCurrentSet(), set);
}

TEST_F(ConvolverPickUp, EmptySetAndNoSetPassTheDelayedInput)
{
    const std::array<Signal, 2> in{noise(200, 1), noise(200, 2)};
    auto check = [&](const Rendered& run)
    {
        for (std::size_t t = 0; t < 200; ++t)
            for (std::size_t c = 0; c < 2; ++c)
                ASSERT_EQ(run.out[c][t], t >= static_cast<std::size_t>(sizes.latency)
                                             ? in[c][t - static_cast<std::size_t>(sizes.latency)]
                                             : 0.0);
    };
    // Without a set, the output is the input delayed by the latency.
    check(runConvolver(conv, mailbox, in, 2, nullptr, [] { return 13; }));
    conv.reset();
    // An empty set of matching sizes also passes the delayed input once it is current.
    auto* empty = new KernelSet(sizes);
    mailbox.published.store(empty);
    check(runConvolver(conv, mailbox, in, 2, nullptr, [] { return 13; }));
    EXPECT_EQ(conv.getCurrentSet(), empty);
}

} // namespace
} // namespace zolt
