// The moving-band tables through the engine: made for the bands in use only, never on the audio thread, and a band
// that comes into use on the audio thread causes no allocation, lock or wait there, and moves on full designs within
// the design budget until its table is made.
#include "../EngineTestHelpers.h"

#include "engine/EqEngine.h"
#include "engine/design/AnalogDesign.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace
{

using namespace zolt;
using namespace zolt::enginetest;

struct MovingTables : ::testing::Test
{
    static constexpr int block = 64;
    EqEngine engine;
    Stereo audio = noise(block, 5);
    ParameterSnapshot snapshot;

    MovingTables()
    {
        snapshot.bands[0] = bell(400.0, 6.0, 2.0);
        snapshot.bands[3] = bell(3000.0, -6.0, 2.0);
        engine.prepare(48000.0, block, 2, 0, 0);
        engine.setInitialParameters(snapshot);
    }
    // One block, as the audio thread plays it: counting what it allocates, locks or waits for.
    void play()
    {
        float* ptr[2] = {audio.left.data(), audio.right.data()};
        const test::RealtimeSection realtime;
        engine.process(ptr, 2, block, nullptr, 0, snapshot);
    }
    // A steep band dragged up by a twentieth of an octave each block.
    void drag(int band, int blocks)
    {
        auto& b = snapshot.bands[static_cast<std::size_t>(band)];
        for (int i = 0; i < blocks; ++i)
        {
            b.freq *= std::exp2(0.05);
            play();
        }
    }
};

TEST_F(MovingTables, OnlyBandsInUseGetTablesAndNeverFromTheAudioThread)
{
    EXPECT_EQ(engine.getMovingTableCount(), 2) << "the bands in use when prepared";
    const auto before = test::realtimeCounts();

    // Band 5 comes into use on the audio thread (automation) and moves at once.
    snapshot.bands[5] = bell(1000.0, 9.0, 4.0);
    snapshot.bands[5].slope = 48.0;
    drag(5, 20);
    if (test::realtimeCountsAvailable())
        EXPECT_EQ(test::realtimeCounts().total(), before.total()) << "allocated, locked or waited";
    EXPECT_EQ(engine.getMovingTableCount(), 2);

    engine.provideMovingTables();
    EXPECT_EQ(engine.getMovingTableCount(), 3);
    drag(5, 20);
    drag(0, 20);
    engine.provideMovingTables();
    EXPECT_EQ(engine.getMovingTableCount(), 3) << "a band's table is made once";
    if (test::realtimeCountsAvailable())
        EXPECT_EQ(test::realtimeCounts().total(), before.total()) << "allocated, locked or waited";
}

// Below the range whose designs refine near Nyquist, a band moved in real time designs on the audio thread.
TEST_F(MovingTables, UntilItsTableIsMadeABandMovesOnFullDesignsWithinTheBudget)
{
    snapshot.bands[5] = bell(500.0, 9.0, 4.0);
    snapshot.bands[5].slope = 48.0;
    const BandFilter& band = engine.getBand(5);
    double worstDb = 0.0;
    const auto designsInFull = [&](int blocks)
    {
        // Updates that moved the band's design, and of those the ones that designed it in full.
        int moved = 0, full = 0;
        for (int i = 0; i < blocks; ++i)
        {
            const FilterSpec designed = band.getDesigned();
            drag(5, 1);
            EXPECT_LE(band.getSectionsDesigned(), EqEngine::designSectionsPerUpdate + 12);
            // What plays once the ramp is over is the design of where the glide is, close to its analog curve.
            const RampedCascade& played = band.slot(band.getActiveSlot()).cascade;
            if (played.getRampCount() == 0)
            {
                const AnalogDesign analog = designAnalog(band.getDesigned(), 48000.0);
                for (double f = 20.0; f < 0.45 * 48000.0; f *= std::exp2(1.0 / 48.0))
                {
                    std::complex<double> h = 1.0;
                    for (int k = 0; k < played.getSectionCount(); ++k)
                        h *= played.getCurrent()[static_cast<std::size_t>(k)].response(2.0 * std::numbers::pi * f /
                                                                                       48000.0);
                    const double a = std::abs(analog.response(2.0 * std::numbers::pi * f));
                    worstDb = std::max(worstDb, std::abs(toDb(std::abs(h)) - toDb(a)));
                }
            }
            // A block holds two updates: a band paced by its own design time may design in the first and wait in
            // the second, and then the block tells nothing of how the design was made.
            if (band.getDesigned() == designed || band.isDesignPending())
                continue;
            ++moved;
            full += band.getSectionsDesigned() > 0 ? 1 : 0;
        }
        return std::pair{moved, full};
    };
    // From rest at 500 Hz, two octaves up.
    const auto dragUp = [&]
    {
        snapshot.bands[5].freq = 500.0;
        for (int i = 0; i < 100; ++i)
            play();
        return designsInFull(40);
    };
    const auto [movedWithout, fullWithout] = dragUp();
    EXPECT_GT(movedWithout, 30);
    EXPECT_EQ(fullWithout, movedWithout);
    EXPECT_EQ(engine.getBandDesignWorker().designsMade(), 0u) << "designs left to the worker";

    engine.provideMovingTables();
    // The drags design the table's cells along the way, as many in each update as the audio thread's time allows: on
    // a slow machine the table takes more drags to fill.
    std::pair<int, int> withTable{};
    for (int drags = 0; drags < 12; ++drags)
    {
        withTable = dragUp();
        if (drags > 0 && withTable.second < withTable.first / 4)
            break;
    }
    const auto [movedWith, fullWith] = withTable;
    EXPECT_GT(movedWith, 30);
    EXPECT_LT(fullWith, movedWith / 4) << "interpolated from the table";
    EXPECT_LT(worstDb, 0.5);
}

} // namespace
