#include "engine/runtime/BandDesignWorker.h"

#include "engine/EqEngine.h"
#include "engine/design/AnalogDesign.h"
#include "engine/design/Digitise.h"
#include "tests/engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zolt
{
namespace
{

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(60); // sanitizer builds on a loaded machine are slow

FilterSpec steepShelf(double frequency, double gain)
{
    FilterSpec s;
    s.shape = shapeHighShelf;
    s.frequency = frequency;
    s.gain = gain;
    s.q = 17.7;
    s.slope = 96.0;
    return s;
}

// The same filter: the worker may order the sections and share their gains out for the ramps from design to design.
void expectSameFilter(const BiquadCascade& made, const BiquadCascade& expected, double rate)
{
    ASSERT_EQ(made.sectionCount, expected.sectionCount);
    for (double f = 10.0; f < 0.5 * rate; f *= std::exp2(1.0 / 96.0))
    {
        const double theta = 2.0 * 3.14159265358979323846 * f / rate;
        EXPECT_NEAR(std::abs(made.response(theta) / expected.response(theta) - 1.0), 0.0, 1e-9) << f;
    }
}

// Takes until the answer to post count arrives; the last design taken.
BandDesignResult awaitAnswer(BandDesignWorker& worker, int band, std::uint64_t count)
{
    BandDesignResult result;
    const auto begin = Clock::now();
    while (result.count < count && Clock::now() - begin < patience)
    {
        BandDesignResult taken;
        if (worker.take(band, taken))
        {
            EXPECT_GE(taken.count, result.count) << "designs come back in the order of their posts";
            result = taken;
        }
        else
        {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return result;
}

TEST(BandDesignWorker, PostsAreCoalescedToTheNewestAndEachBandGetsItsOwnDesign)
{
    BandDesignWorker worker;
    worker.start();
    constexpr double rate = 48000.0;
    constexpr int posts = 400;
    std::vector<std::uint64_t> last(3, 0);
    // Three bands posting a drag each, far faster than designs are made.
    for (int i = 0; i < posts; ++i)
        for (int band = 0; band < 3; ++band)
            last[static_cast<std::size_t>(band)] =
                worker.post(band * 10, {steepShelf(19000.0 + 5.0 * i + 300.0 * band, 12.0), rate});
    EXPECT_EQ(last[0], static_cast<std::uint64_t>(posts));
    // The same target again is no new post.
    EXPECT_EQ(worker.post(0, {steepShelf(19000.0 + 5.0 * (posts - 1), 12.0), rate}), last[0]);

    for (int band = 0; band < 3; ++band)
    {
        const auto result = awaitAnswer(worker, band * 10, last[static_cast<std::size_t>(band)]);
        ASSERT_EQ(result.count, last[static_cast<std::size_t>(band)]);
        const FilterSpec newest = steepShelf(19000.0 + 5.0 * (posts - 1) + 300.0 * band, 12.0);
        EXPECT_EQ(result.target.spec, newest);
        SCOPED_TRACE(band);
        expectSameFilter(result.cascade, designDigital(newest, rate), rate);
    }
    BandDesignResult none;
    EXPECT_FALSE(worker.take(0, none)) << "a design is taken once";
    EXPECT_FALSE(worker.take(5, none)) << "a band that posted nothing gets nothing";
    // Far fewer designs than posts: the worker skipped the targets overtaken while it designed.
    EXPECT_LT(worker.designsMade(), static_cast<std::uint64_t>(posts));
}

// A band still ramping to one design when the next comes skips that one and plays on the one before: the design after
// must ramp from the one it plays, or the band cross-fades between designs that ramp well.
TEST(BandDesignWorker, PairsTheNextDesignWithTheOneTheBandSaysItPlays)
{
    BandDesignWorker worker;
    worker.start();
    constexpr double rate = 48000.0;
    auto at = [](double frequency)
    {
        FilterSpec s;
        s.shape = shapeTilt;
        s.frequency = frequency;
        s.gain = 9.0;
        return s;
    };
    const auto first = awaitAnswer(worker, 3, worker.post(3, {at(20000.0), rate}));
    const auto second = awaitAnswer(worker, 3, worker.post(3, {at(20100.0), rate}, first.count));
    EXPECT_EQ(second.rampsFrom, first.count);
    // Skipped: the band still plays the first.
    const auto third = awaitAnswer(worker, 3, worker.post(3, {at(20200.0), rate}, first.count));
    EXPECT_EQ(third.rampsFrom, first.count);
    expectSameFilter(third.cascade, designDigital(at(20200.0), rate), rate);
    // A band playing a design of its own ramps from none of the worker's.
    const auto fourth = awaitAnswer(worker, 3, worker.post(3, {at(20300.0), rate}, 0));
    EXPECT_EQ(fourth.rampsFrom, 0u);
}

TEST(BandDesignWorker, AudioThreadPostsAndTakesWhileTheWorkerPublishes)
{
    // Bands at an oversampled rate, detectors and the listen filter at the host's: every slot, both rates interleaved.
    BandDesignWorker worker;
    worker.start();
    constexpr double rate = 44100.0;
    auto rateOf = [](int slot) { return slot < numBands ? 2.0 * rate : rate; };
    std::array<FilterSpec, BandDesignWorker::numSlots> lastSpecs{};
    std::thread audio(
        [&]
        {
            BandDesignResult taken;
            for (int i = 0; i < 3000; ++i)
            {
                const int slot = i % BandDesignWorker::numSlots;
                lastSpecs[static_cast<std::size_t>(slot)] =
                    steepShelf(18000.0 + std::fmod(i * 7.0, 2500.0), 3.0 + 0.01 * i);
                worker.post(slot, {lastSpecs[static_cast<std::size_t>(slot)], rateOf(slot)});
                for (int s = 0; s < BandDesignWorker::numSlots; ++s)
                    if (worker.take(s, taken))
                        EXPECT_EQ(taken.cascade.sectionCount > 0, true);
                if (i % 50 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    audio.join();
    // A band and a detector get their last target's design, even after all the traffic.
    for (const int slot : {numBands - 2, BandDesignWorker::detectorSlot(numBands - 1, 1)})
    {
        const FilterSpec& lastSpec = lastSpecs[static_cast<std::size_t>(slot)];
        BandDesignResult result;
        const auto begin = Clock::now();
        while (!(result.target.spec == lastSpec) && Clock::now() - begin < patience)
        {
            if (!worker.take(slot, result))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(result.target.spec, lastSpec) << "slot " << slot;
        SCOPED_TRACE(testing::Message() << "slot " << slot);
        // A band's sections may come reordered and their gains shared out otherwise, paired for a ramp from the design
        // before: the same filter.
        expectSameFilter(result.cascade, designDigital(lastSpec, rateOf(slot)), rateOf(slot));
    }
}

ParameterSnapshot highShelfSnapshot(double frequency, double gain)
{
    ParameterSnapshot s;
    auto& b = s.bands[3];
    b.used = true;
    b.on = true;
    b.shape = shapeHighShelf;
    b.freq = frequency;
    b.gain = gain;
    b.q = 17.7;
    b.slope = 96.0;
    b.dyn = false;
    return s;
}

// The band's active slot plays the full design of spec, at rest.
void expectPlaysTheDesignOf(const BandFilter& band, const FilterSpec& spec, double rate)
{
    const RampedCascade& cascade = band.slot(band.getActiveSlot()).cascade;
    ASSERT_EQ(cascade.getRampCount(), 0);
    BiquadCascade played;
    played.sectionCount = cascade.getSectionCount();
    std::copy_n(cascade.getCurrent().begin(), played.sectionCount, played.coefficients.begin());
    expectSameFilter(played, designDigital(spec, rate), rate);
}

// In real time the engine hands a dragged band's targets to the worker, glides to the designs it publishes, and at
// rest plays the refined design of where the band stopped.
TEST(BandDesignWorker, EngineGlidesToTheRefinedDesignOfADraggedBand)
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    auto engine = std::make_unique<EqEngine>();
    engine->prepare(rate, block, 2, 0, 1);
    auto snapshot = highShelfSnapshot(20000.0, 18.9);
    engine->setInitialParameters(snapshot);
    std::vector<float> left(block), right(block);
    float* channels[2] = {left.data(), right.data()};
    double phase = 0.0;
    double loudest = 0.0;
    const auto run = [&]
    {
        for (int n = 0; n < block; ++n)
        {
            left[static_cast<std::size_t>(n)] = right[static_cast<std::size_t>(n)] =
                static_cast<float>(0.25 * std::sin(phase));
            phase += 2.0 * 3.14159265358979323846 * 1000.0 / rate;
        }
        engine->process(channels, 2, block, nullptr, 0, snapshot);
        for (float v : left)
            loudest = std::max(loudest, static_cast<double>(std::abs(v)));
    };
    for (int i = 0; i < 200; ++i)
    {
        snapshot.bands[3].freq = 20000.0 + 2.5 * i;
        snapshot.bands[3].gain = 18.9 + 0.001 * i;
        run();
        if (i % 8 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const BandFilter& band = engine->getBand(3);
    const FilterSpec rest = BandFilter::designSpecFor(filterSpecFor(snapshot.bands[3], snapshot.depth), 0.0);
    const auto begin = Clock::now();
    while (!(band.getDesigned() == rest && !band.isAwaitingRefined() &&
             band.slot(band.getActiveSlot()).cascade.getRampCount() == 0) &&
           Clock::now() - begin < patience)
    {
        run();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_EQ(band.getDesigned(), rest);
    expectPlaysTheDesignOf(band, rest, rate);
    // A 1 kHz sine passes the shelf unchanged: a click on the way would stand far above it.
    EXPECT_LT(loudest, 0.3);
}

// A mode switch in real time restarts every band at once. In a mode it has not played before, a band that refines near
// Nyquist starts in its closed form, designed in nothing, and ends at its refined design, which the worker makes. Back
// in a mode it played before (switched back and forth to compare), it starts on the refined design it had there and
// asks the worker for nothing.
TEST(BandDesignWorker, ModeSwitchStartsInClosedFormOrOnTheRefinedDesignOfTheModeReturnedTo)
{
    constexpr double rate = 48000.0;
    for (const bool movedBefore : {true, false})
    {
        // Moved before the switches, the band rests on a design the worker made; otherwise on the one made ahead.
        SCOPED_TRACE(movedBefore ? "moved before" : "at rest from the start");
        auto engine = std::make_unique<EqEngine>();
        engine->prepare(rate, 512, 2, 0, 1);
        const int block = engine->getControlInterval();
        auto snapshot = highShelfSnapshot(20000.0, 18.7);
        engine->setInitialParameters(snapshot);
        std::vector<float> left(static_cast<std::size_t>(block), 0.0f), right(left);
        float* channels[2] = {left.data(), right.data()};
        const BandFilter& band = engine->getBand(3);
        FilterSpec spec = BandFilter::designSpecFor(filterSpecFor(snapshot.bands[3], snapshot.depth), 0.0);
        const auto runUntilRefined = [&]
        {
            const auto begin = Clock::now();
            do
            {
                engine->process(channels, 2, block, nullptr, 0, snapshot);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            } while (!(band.isQuiet() && band.getDesigned() == spec) && Clock::now() - begin < patience);
        };
        runUntilRefined();
        if (movedBefore)
        {
            snapshot.bands[3].gain = 18.9;
            spec = BandFilter::designSpecFor(filterSpecFor(snapshot.bands[3], snapshot.depth), 0.0);
            runUntilRefined();
        }
        std::vector<int> played{modeZeroLatency};
        for (const int mode : {modeAnalogPhase, modeZeroLatency, modeAnalogPhase, modeZeroLatency})
        {
            SCOPED_TRACE(mode);
            snapshot.mode = mode;
            const std::uint64_t madeBefore = engine->getBandDesignWorker().designsMade();
            // One control update a block: the band's last update is the one that switched.
            for (int i = 0; i < 400 && engine->getMode() != mode; ++i)
                engine->process(channels, 2, block, nullptr, 0, snapshot);
            ASSERT_EQ(engine->getMode(), mode);
            const double runRate = rate * engine->getOversampling();
            if (std::find(played.begin(), played.end(), mode) != played.end())
            {
                EXPECT_FALSE(band.isAwaitingRefined());
                EXPECT_EQ(band.getSectionsDesigned(), 0);
                expectPlaysTheDesignOf(band, spec, runRate);
                engine->process(channels, 2, block, nullptr, 0, snapshot);
                EXPECT_TRUE(band.isQuiet());
                EXPECT_EQ(engine->getBandDesignWorker().designsMade(), madeBefore);
                continue;
            }
            played.push_back(mode);
            if (refinesNearNyquist(designAnalog(spec, runRate), runRate))
            {
                EXPECT_EQ(band.getSectionsDesigned(), 0);
                EXPECT_TRUE(band.isAwaitingRefined());
            }
            runUntilRefined();
            ASSERT_TRUE(band.isQuiet());
            expectPlaysTheDesignOf(band, spec, runRate);
        }
    }
}

// In real time the audio thread designs only in bounded time: a band away from Nyquist that comes to rest or starts
// (switched on, a new structure, leaving neutrality, a mode switch) plays its bounded design at once, makes no design
// in full, and reaches its full design, which the worker makes, by itself.
TEST(BandDesignWorker, BandsComingToRestOrStartingAwayFromNyquistLeaveTheirRefinementsToTheWorker)
{
    using enginetest::band;
    BandParams off = band(shapeBandPass, 2000.0, 12.0, 0.0, 2.0);
    off.on = false;
    struct Case
    {
        const char* name;
        BandParams before, after;
        int modeAfter = modeZeroLatency;
    };
    const Case cases[] = {
        {"High Cut 12 dB/oct dragged 1.3 to 1 kHz", band(shapeHighCut, 1300.0, 12.0, 0.0),
         band(shapeHighCut, 1000.0, 12.0, 0.0)},
        {"Band Pass 12 dB/oct glides in Q", band(shapeBandPass, 1000.0, 12.0, 0.0, 1.0),
         band(shapeBandPass, 1000.0, 12.0, 0.0, 0.71)},
        {"Band Pass switched on", off, band(shapeBandPass, 1000.0, 12.0, 0.0, 0.71)},
        {"Low Cut to High Cut 12 dB/oct", band(shapeLowCut, 300.0, 24.0, 0.0), band(shapeHighCut, 1000.0, 12.0, 0.0)},
        {"High Shelf leaves neutrality", band(shapeHighShelf, 3000.0, 12.0, 0.0),
         band(shapeHighShelf, 3000.0, 12.0, -24.0)},
        {"mode switch", band(shapeHighCut, 1000.0, 12.0, 0.0), band(shapeHighCut, 1000.0, 12.0, 0.0), modeAnalogPhase},
    };
    for (const double rate : {44100.0, 48000.0})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            auto engine = std::make_unique<EqEngine>();
            engine->prepare(rate, 512, 2, modeZeroLatency, 1);
            ParameterSnapshot snapshot;
            snapshot.bands[5] = c.before;
            engine->setInitialParameters(snapshot);
            std::vector<float> left(512, 0.0f), right(left);
            float* channels[2] = {left.data(), right.data()};
            const BandFilter& played = engine->getBand(5);
            BandDesignWorker& worker = engine->getBandDesignWorker();
            for (int i = 0; i < 8; ++i)
                engine->process(channels, 2, 512, nullptr, 0, snapshot);
            snapshot.bands[5] = c.after;
            snapshot.mode = c.modeAfter;
            const auto madeBefore = worker.designsMade();
            const FilterSpec spec = BandFilter::designSpecFor(filterSpecFor(c.after, snapshot.depth), 0.0);
            const auto begin = Clock::now();
            double runRate = rate;
            do
            {
                engine->process(channels, 2, 512, nullptr, 0, snapshot);
                runRate = rate * engine->getOversampling();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            } while (!(engine->getMode() == c.modeAfter && played.isQuiet() && played.getDesigned() == spec) &&
                     Clock::now() - begin < patience);
            // The case asks for a refinement, and the worker made it.
            DigitiseGrids grids;
            grids.prepare(runRate);
            bool refinementsLeft = false;
            designDigitalBounded(spec, runRate, grids, &refinementsLeft);
            ASSERT_TRUE(refinementsLeft);
            EXPECT_GT(worker.designsMade(), madeBefore);
            EXPECT_EQ(played.getFullDesignsMade(), 0u);
            ASSERT_EQ(played.getDesigned(), spec);
            expectPlaysTheDesignOf(played, spec, runRate);
        }
}

} // namespace
} // namespace zolt
