// The audio thread's design time in real time: a band that finds it spent designs nothing, plays on what it has, and
// catches up once time is left; a design that ran long holds the next ones back for a bounded number of updates.
#include "engine/design/Digitise.h"
#include "engine/design/MovingDesignTable.h"
#include "engine/runtime/BandDesignWorker.h"
#include "engine/runtime/BandFilter.h"
#include "engine/runtime/DesignTimeBudget.h"
#include "tests/engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace zolt
{
namespace
{

struct Change
{
    std::string name;
    BandParams from;
    BandParams to;
    bool withTable = true;
};

std::vector<Change> changes()
{
    return {
        {"Bell dragged an octave through its table", enginetest::band(shapeBell, 1000.0, 12.0, 9.0, 10.0),
         enginetest::band(shapeBell, 2000.0, 12.0, 9.0, 10.0)},
        {"steep Low Shelf dragged without a table", enginetest::band(shapeLowShelf, 700.0, 96.0, -9.0, 0.71),
         enginetest::band(shapeLowShelf, 1400.0, 96.0, -9.0, 0.71), false},
        {"Band Pass narrowed through its table", enginetest::band(shapeBandPass, 500.0, 48.0, 0.0, 1.0),
         enginetest::band(shapeBandPass, 500.0, 48.0, 0.0, 4.0)},
    };
}

// Updates the band with params until it is quiet (answered by the worker, fades and ramps run out), within a cap.
bool settle(BandFilter& band, const BandContext& context, const BandParams& params)
{
    std::vector<double> buffer(32, 0.0), scratch(32);
    double* channels[1] = {buffer.data()};
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < cap)
    {
        band.update(context, params, 100.0, 0.0);
        if (band.isQuiet())
            return true;
        for (const bool gainShapes : {false, true})
            band.process(channels, 0, gainShapes, 1, 32, scratch.data());
        if (band.isAwaitingRefined())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

TEST(DesignTime, ABandFindingItSpentPlaysOnWhatItHasAndCatchesUpLater)
{
    BandDesignWorker worker;
    worker.start();
    for (const double rate : {44100.0, 48000.0})
    {
        DigitiseGrids grids;
        grids.prepare(rate);
        for (const Change& change : changes())
        {
            SCOPED_TRACE(change.name + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
            BandContext context;
            context.runSampleRate = rate;
            context.runControlInterval = 32;
            context.runFadeLength = static_cast<int>(0.02 * rate);
            context.grids = &grids;
            context.worker = &worker;
            BandFilter band;
            const auto table = std::make_unique<MovingDesignTable>();
            if (change.withTable)
                band.setMovingTable(table.get());
            band.designAhead(context, change.from, 100.0);
            band.update(context, change.from, 100.0, 0.0);
            context.firstUpdate = false;
            ASSERT_TRUE(settle(band, context, change.from));

            context.designUntil = DesignAllowance::Clock::time_point::min();
            const FilterSpec played[2] = {band.slot(0).designedFor, band.slot(1).designedFor};
            const bool active[2] = {band.slot(0).active, band.slot(1).active};
            for (int u = 0; u < 50; ++u)
            {
                band.update(context, change.to, 100.0, 0.0);
                ASSERT_EQ(band.getSectionsDesigned(), 0) << u;
                ASSERT_TRUE(band.isDesignPending()) << u;
                for (int s = 0; s < 2; ++s)
                {
                    ASSERT_EQ(band.slot(s).active, active[s]) << u;
                    ASSERT_TRUE(band.slot(s).designedFor == played[s]) << u;
                }
            }

            context.designUntil = DesignAllowance::unbounded;
            ASSERT_TRUE(settle(band, context, change.to));
            const FilterSpec wanted = BandFilter::designSpecFor(filterSpecFor(change.to, 100.0), 0.0);
            EXPECT_TRUE(band.getDesigned() == wanted);
            EXPECT_TRUE(band.slot(band.getActiveSlot()).designedFor == wanted);
            EXPECT_FALSE(band.isDesignPending());
        }
    }
    worker.stop();
}

TEST(DesignTime, ADesignThatRanLongHoldsTheNextOnesBackForABoundedNumberOfUpdates)
{
    constexpr double interval = 32.0 / 48000.0;
    DesignTimeBudget budget;
    budget.prepare(interval);
    for (int u = 0; u < 20; ++u)
    {
        budget.open();
        EXPECT_LE(budget.storedSeconds(), DesignTimeBudget::storedIntervals * interval * (1.0 + 1e-12));
        EXPECT_GT(budget.storedSeconds(), 0.0);
    }
    for (const double longest : {0.5 * interval, 3.0 * interval, 1000.0 * interval})
    {
        budget.spend(
            std::chrono::duration_cast<DesignTimeBudget::Clock::duration>(std::chrono::duration<double>(longest)));
        int held = 0;
        // Until some time is left, each update's designs may start no later than when it opened.
        while (budget.open() <= DesignTimeBudget::Clock::now() && held < 1000)
            ++held;
        const double owed =
            std::min(longest, (DesignTimeBudget::storedIntervals + DesignTimeBudget::owedIntervals) * interval);
        EXPECT_LE(held, static_cast<int>(std::ceil(owed / (DesignTimeBudget::intervalShare * interval))))
            << longest / interval;
        for (int u = 0; u < 20; ++u)
            budget.open();
    }
}

TEST(DesignTime, ADesignExpectedToEndPastTheStoreWaitsAndOneLongerThanItStartsFromAFullStore)
{
    constexpr double interval = 32.0 / 44100.0;
    const auto seconds = [](double s)
    { return std::chrono::duration_cast<DesignTimeBudget::Clock::duration>(std::chrono::duration<double>(s)); };
    DesignTimeBudget budget;
    budget.prepare(interval);
    const auto full = budget.open();
    EXPECT_EQ(budget.until(10.0 * interval), full);
    EXPECT_EQ(budget.until(0.0), full);
    budget.spend(seconds(0.2 * interval));
    const auto partly = budget.open(); // holds 0.2 intervals
    EXPECT_LT(budget.until(0.25 * interval), DesignTimeBudget::Clock::now());
    EXPECT_LT(budget.until(10.0 * interval), DesignTimeBudget::Clock::now());
    EXPECT_EQ(budget.until(0.1 * interval), partly - seconds(0.1 * interval));
}

// A band dragged alone is the first to design in every update, which the shared store never holds back: a paced band
// takes no more than its own share across updates, whatever its designs cost, yet waits a bounded number of updates
// (a design preempted under load would leave it owing for a hundred) and designs wherever its glide has gone a step;
// a band near Nyquist, or heading there, is not paced.
TEST(DesignTime, APacedBandWaitsBoundedAndFollowsItsGlide)
{
    constexpr double rate = 44100.0;
    constexpr double interval = 32.0 / rate;
    const auto seconds = [](double s)
    { return std::chrono::duration_cast<DesignTimeBudget::Clock::duration>(std::chrono::duration<double>(s)); };
    const FilterSpec notch{shapeNotch, 2000.0, 0.0, 0.71, 14.0, false};
    const FilterSpec allPass{shapeAllPass, 12000.0, 0.0, 0.71, 24.0, false};
    FilterSpec notchHigh = notch;
    notchHigh.frequency = 19000.0;
    EXPECT_TRUE(DesignTimeBudget::paces(notch, rate));
    EXPECT_FALSE(DesignTimeBudget::paces(allPass, rate));
    EXPECT_FALSE(DesignTimeBudget::paces(notchHigh, rate));

    struct Motion
    {
        const char* name;
        double from, to;    // Hz, the glide's start and target
        double dragged;     // octaves, a sine drag about the target's place, one cycle a second
        double coefficient; // the glide's share of the way per update
        bool paced;
    };
    const double c = 0.044;
    const Motion motions[] = {{"dragged by hand", 2000.0, 2000.0, 0.1, c, true},
                              {"wide glide far below Nyquist", 100.0, 2000.0, 0.0, c, true},
                              {"glide up to near Nyquist", 1000.0, 19000.0, 0.0, c, true},
                              {"heading near Nyquist, not moving yet", 2000.0, 19000.0, 0.0, 0.0, true},
                              {"All Pass near Nyquist", 12000.0, 12000.0, 0.1, c, false}};
    constexpr int updates = 4000;
    for (const auto& m : motions)
        for (const double design : {0.05 * interval, 0.3 * interval, interval, 5.0 * interval})
        {
            SCOPED_TRACE(std::string(m.name) + ", design " + std::to_string(design / interval) + " intervals");
            const FilterSpec base = m.paced ? notch : allPass;
            FilterSpec designed = base, smoothed = base, target = base;
            designed.frequency = smoothed.frequency = m.from;
            DesignTimeBudget budget;
            budget.prepare(interval);
            budget.pace(5, seconds(design), designed, rate);
            double taken = 0.0, largestWait = 0.0, worstStep = 0.0;
            int waited = 0, designs = 0;
            for (int u = 0; u < updates; ++u)
            {
                target.frequency = m.to * std::exp2(m.dragged * std::sin(2.0 * std::numbers::pi * u * interval));
                budget.open();
                const bool may = budget.bandMay(5, design, {designed, smoothed, target, m.coefficient}, rate);
                // As the band does: its glide steps, and it designs where the glide is if it may.
                const double glideStep = m.coefficient * std::log2(target.frequency / smoothed.frequency);
                smoothed.frequency *= std::exp2(glideStep);
                if (!may)
                {
                    largestWait = std::max(largestWait, static_cast<double>(++waited));
                    continue;
                }
                // A design lies a step from the last, or as far as the glide went in its update when it was not paced.
                const double step = std::abs(std::log2(smoothed.frequency / designed.frequency));
                if (step > std::abs(glideStep) * (1.0 + 1e-9))
                    worstStep = std::max(worstStep, step / DesignTimeBudget::pacedStepOctaves);
                designed = smoothed;
                budget.spend(seconds(design), 5);
                budget.pace(5, seconds(design), designed, rate);
                taken += design;
                waited = 0;
                ++designs;
            }
            EXPECT_LE(largestWait, DesignTimeBudget::pacedWaitMost);
            // The target of a drag moves between updates: a little slack.
            EXPECT_LE(worstStep, 1.02);
            // Dragged by hand: no more than the share, or one design per longest wait.
            const double share =
                (DesignTimeBudget::bandIntervalShare * updates + DesignTimeBudget::bandStoredIntervals) * interval +
                design;
            if (m.dragged > 0.0 && m.paced)
                EXPECT_LE(taken, std::max(share, design * (updates / (DesignTimeBudget::pacedWaitMost + 1) + 1)) *
                                     (1.0 + 1e-9));
            FilterSpec end = base;
            end.frequency = m.to;
            if (!DesignTimeBudget::paces(end, rate))
                EXPECT_EQ(designs, updates);
        }
}

} // namespace
} // namespace zolt
