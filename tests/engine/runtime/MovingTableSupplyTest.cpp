// The moving-band tables through the engine: made for the bands in use only, never on the audio thread, and a band
// that comes into use on the audio thread causes no allocation, lock or wait there.
#include "../EngineTestHelpers.h"

#include "engine/EqEngine.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>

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

} // namespace
