/*
 * Checks the rules that turn a shape and slope into a section order, a Brick Wall flag, a key and
 * an effective slope. It also covers which shapes take gain or focus, the oversampling factor
 * chosen per rate, how a band's parameters become a FilterSpec, and when a band counts as dynamic
 * or focused. The slope rules are table-driven: each SlopeCase row is checked against both
 * slopeOrder and effectiveSlope.
 */
#include "engine/design/FilterSpec.h"
#include "core/ParameterSnapshot.h"

#include <gtest/gtest.h>

using namespace zolt;

namespace
{

// One row: a shape and a requested slope, with the order, Brick Wall flag, key and effective slope
// expected back.
struct SlopeCase
{
    const char* name;
    int shape;
    double slope;
    int order;
    bool brickWall;
    int key;
    double effective;
};

// Rows cover rounding, clamping at both ends, Brick Wall only for the cuts above 96, and shapes 12
// and -1 falling back to order 1 with an effective slope of 6.
const SlopeCase slopeCases[] = {
    {"low cut 96 is Butterworth order 16", shapeLowCut, 96.0, 16, false, 0, 96.0},
    {"low cut 97 is Brick Wall", shapeLowCut, 97.0, 16, true, 0, 99.0},
    {"high cut 99 is Brick Wall", shapeHighCut, 99.0, 16, true, 0, 99.0},
    {"low cut 12.5 rounds to 13: order 3, key 26", shapeLowCut, 12.5, 3, false, 26, 13.0},
    {"low cut 6 is order 1 without key", shapeLowCut, 6.0, 1, false, 0, 6.0},
    {"low cut 0 is clamped to 1: key 2", shapeLowCut, 0.0, 1, false, 2, 1.0},
    {"negative slope counts as 0", shapeHighCut, -5.0, 1, false, 2, 1.0},
    {"notch 12 is order 1", shapeNotch, 12.0, 1, false, 0, 12.0},
    {"notch 30 is order 3 with key 30", shapeNotch, 30.0, 3, false, 30, 30.0},
    {"notch 5 is clamped to 12", shapeNotch, 5.0, 1, false, 0, 12.0},
    {"notch 99 is no Brick Wall", shapeNotch, 99.0, 8, false, 0, 96.0},
    {"band pass 60 is clamped to 48", shapeBandPass, 60.0, 8, false, 0, 48.0},
    {"band pass 3 is clamped to 6", shapeBandPass, 3.0, 1, false, 0, 6.0},
    {"band pass 9 has key 18", shapeBandPass, 9.0, 2, false, 18, 9.0},
    {"bell 12 is one section", shapeBell, 12.0, 1, false, 0, 12.0},
    {"bell 96 is order 8", shapeBell, 96.0, 8, false, 0, 96.0},
    {"bell 0 is at least order 1", shapeBell, 0.0, 1, false, 0, 12.0},
    {"low shelf 24 is order 4", shapeLowShelf, 24.0, 4, false, 0, 24.0},
    {"tilt shelf 99 is order 16", shapeTiltShelf, 99.0, 16, false, 0, 96.0},
    {"all pass 18 is order 3", shapeAllPass, 18.0, 3, false, 0, 18.0},
    {"tilt has order 0 and keeps its slope", shapeTilt, 17.0, 0, false, 0, 17.0},
    {"unknown shape is order 1", 12, 48.0, 1, false, 0, 6.0},
    {"negative shape is order 1", -1, 48.0, 1, false, 0, 6.0},
};

} // namespace

TEST(FilterSpec, SlopeOrderAndEffectiveSlope)
{
    for (const auto& c : slopeCases)
    {
        // Tags any failure with the row's name, since one loop runs every row.
        SCOPED_TRACE(c.name);
        const SlopeOrder so = slopeOrder(c.shape, c.slope);
        EXPECT_EQ(so.shape, c.shape);
        EXPECT_EQ(so.order, c.order);
        EXPECT_EQ(so.brickWall, c.brickWall);
        EXPECT_EQ(so.key, c.key);
        EXPECT_DOUBLE_EQ(effectiveSlope(c.shape, c.slope), c.effective);
    }
}

TEST(FilterSpec, ShapeRulesAndOversampling)
{
    // The range runs past the known shapes on both sides, so out-of-range values must report
    // neither gain nor focus.
    for (int shape = -2; shape <= 11; ++shape)
    {
        const bool gain = shape == 0 || shape == 1 || shape == 3 || shape == 7 || shape == 8;
        EXPECT_EQ(shapeHasGain(shape), gain) << shape;
        EXPECT_EQ(shapeSupportsFocus(shape), shape == 0 || shape == 1 || shape == 3) << shape;
    }
    // A boundary: 87318 Hz gives 2, 87317.9 gives 4, and twice 87318 gives 1.
    EXPECT_EQ(oversamplingFactor(1, 87318.0), 2);
    EXPECT_EQ(oversamplingFactor(1, 87317.9), 4);
    EXPECT_EQ(oversamplingFactor(1, 174636.0), 1);
    EXPECT_EQ(oversamplingFactor(1, 48000.0), 4);
    EXPECT_EQ(oversamplingFactor(2, 44100.0), 1);
    EXPECT_EQ(oversamplingFactor(0, 44100.0), 1);
}

TEST(FilterSpec, SpecForBandScalesOnlyGainShapes)
{
    BandParams band;
    band.shape = shapeBell;
    band.freq = 250.0;
    band.gain = 6.0;
    band.q = 2.0;
    band.slope = 24.0;
    band.propq = true;
    // Passing 50 turns the Bell's 6 dB into 3 dB and keeps every other field.
    const FilterSpec bell = filterSpecFor(band, 50.0);
    EXPECT_EQ(bell, (FilterSpec{shapeBell, 250.0, 3.0, 2.0, 24.0, true}));

    band.shape = shapeNotch;
    // A Notch has no gain, so its gain stays 6 dB under the same scaling.
    EXPECT_DOUBLE_EQ(filterSpecFor(band, 50.0).gain, 6.0);

    EXPECT_EQ(FilterSpec{}, (FilterSpec{shapeBell, 1000.0, 0.0, 1.0, 12.0, false}));
    // A Bell gain of 0.00005 counts as flat; a Tilt at 0.0002 and a Low Cut at zero gain do not.
    EXPECT_TRUE((FilterSpec{shapeBell, 1000.0, 0.00005, 1.0, 12.0, false}).isFlat());
    EXPECT_FALSE((FilterSpec{shapeTilt, 1000.0, 0.0002, 1.0, 12.0, false}).isFlat());
    EXPECT_FALSE((FilterSpec{shapeLowCut, 1000.0, 0.0, 1.0, 12.0, false}).isFlat());
}

TEST(FilterSpec, BandDynamicsAndFocusTests)
{
    BandParams band;
    band.used = true;
    band.range = -6.0;
    band.focus = true;
    EXPECT_TRUE(band.hasDynamics());
    EXPECT_TRUE(band.usesFocus());

    // Copies the baseline, which has dynamics and focus, so each check changes exactly one field.
    auto with = [&](auto change)
    {
        BandParams b = band;
        change(b);
        return b;
    };
    EXPECT_FALSE(with([](BandParams& b) { b.used = false; }).hasDynamics());
    EXPECT_FALSE(with([](BandParams& b) { b.on = false; }).hasDynamics());
    EXPECT_FALSE(with([](BandParams& b) { b.dyn = false; }).hasDynamics());
    // The range threshold lies between 1e-6 and 2e-6.
    EXPECT_FALSE(with([](BandParams& b) { b.range = 1e-6; }).hasDynamics());
    EXPECT_TRUE(with([](BandParams& b) { b.range = 2e-6; }).hasDynamics());
    EXPECT_FALSE(with([](BandParams& b) { b.shape = shapeLowCut; }).hasDynamics());
    EXPECT_FALSE(with([](BandParams& b) { b.focus = false; }).usesFocus());
    EXPECT_TRUE(with([](BandParams& b) { b.shape = shapeHighShelf; }).usesFocus());
    // A Tilt keeps dynamics but loses focus, matching shapeSupportsFocus above.
    const BandParams tilt = with([](BandParams& b) { b.shape = shapeTilt; });
    EXPECT_TRUE(tilt.hasDynamics());
    EXPECT_FALSE(tilt.usesFocus());
}
