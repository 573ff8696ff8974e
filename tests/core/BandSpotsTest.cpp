// Where a band's point sits, and the free spot a band moves to when it would land on another's point.
#include "core/BandSpots.h"

#include "engine/design/FilterSpec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using zolt::BandSpot;

const double third = std::exp2(1.0 / 3.0);

TEST(BandSpots, APointFollowsTheGainAsFarAsItsShapeShowsIt)
{
    struct Case
    {
        const char* why;
        int shape;
        double gain, depth, lift;
    };
    const Case cases[] = {
        {"a bell all of it", zolt::shapeBell, 6.0, 100.0, 6.0},
        {"a shelf half", zolt::shapeHighShelf, 6.0, 100.0, 3.0},
        {"a tilt half", zolt::shapeTilt, -4.0, 100.0, -2.0},
        {"a cut sits on the line whatever its gain", zolt::shapeLowCut, 6.0, 100.0, 0.0},
        {"depth scales every point", zolt::shapeBell, 6.0, 50.0, 3.0},
        {"at depth 0 every point sits on the line", zolt::shapeBell, 6.0, 0.0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(zolt::bandSpot(c.shape, 1000.0, c.gain, c.depth).lift, c.lift) << c.why;
}

TEST(BandSpots, ABandOnATakenSpotMovesByThirdsToTheFirstFreeOne)
{
    struct Case
    {
        const char* why;
        BandSpot band;
        std::vector<BandSpot> taken;
        double expected;
    };
    const Case cases[] = {
        {"nothing taken: it stays", {1000.0, 4.0}, {}, 1000.0},
        {"on its original: a third of an octave up", {1000.0, 4.0}, {{1000.0, 4.0}}, 1000.0 * third},
        {"a second copy: past the first one",
         {1000.0, 4.0},
         {{1000.0, 4.0}, {1000.0 * third, 4.0}},
         1000.0 * third * third},
        {"close by, not only exactly on it", {1000.0, 4.0}, {{1100.0, 4.5}}, 1000.0 * third},
        {"a sixth of an octave away is clear", {1000.0, 4.0}, {{1000.0 * std::exp2(1.0 / 6.0), 4.0}}, 1000.0},
        {"1 dB higher or lower is clear", {1000.0, 4.0}, {{1000.0, 5.0}, {1000.0, 3.0}}, 1000.0},
        {"near the top it goes down", {25000.0, 0.0}, {{25000.0, 0.0}}, 25000.0 / third},
        {"at the top, below the copies there",
         {30000.0, 0.0},
         {{30000.0, 0.0}, {30000.0 / third, 0.0}},
         30000.0 / third / third},
        {"at the bottom it goes up", {10.0, 0.0}, {{10.0, 0.0}}, 10.0 * third},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(zolt::freeSpotFrequency(c.band, c.taken), c.expected, c.expected * 1e-9) << c.why;
}

TEST(BandSpots, WhenEverySpotIsTakenTheBandGoesWhereItHasMostRoom)
{
    // Points every third of an octave over the whole range, one of them a tenth of an octave off its step: that
    // step is the only one with a little room left, and the band goes there.
    std::vector<BandSpot> taken;
    for (double f = 1000.0; f <= 30000.0; f *= third)
        taken.push_back({f, 0.0});
    for (double f = 1000.0 / third; f >= 10.0; f /= third)
        taken.push_back({f, 0.0});
    taken[3].freq *= std::exp2(0.1);
    const double hz = zolt::freeSpotFrequency({1000.0, 0.0}, taken);
    EXPECT_NEAR(hz, 1000.0 * std::pow(third, 3.0), 1e-6);
}
} // namespace
