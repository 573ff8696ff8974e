/*
 * Checks the plain-data parameter snapshot: resetBands resets only the bands it is given, and
 * snapshot equality compares every listed field by value. Each change is applied first to one side
 * and then to both, proving that the field is compared and that nothing else differs.
 */
#include "core/ParameterSnapshot.h"
#include "core/ParameterChoices.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>
#include <utility>

TEST(ParameterSnapshot, ResetBandsRestoresBandsAndLeavesGlobals)
{
    zolt::ParameterSnapshot snapshot;
    snapshot.bands[3].freq = 50.0;
    snapshot.bands[23].used = true;
    snapshot.mode = zolt::modeLinearPhase;

    // A count of 0 resets no band.
    zolt::resetBands(snapshot.bands.data(), 0);
    EXPECT_EQ(snapshot.bands[3].freq, 50.0);

    zolt::resetBands(snapshot.bands.data(), snapshot.bands.size());
    EXPECT_EQ(snapshot.bands[3], zolt::BandParams{});
    EXPECT_FALSE(snapshot.bands[23].used);
    // Globals lie outside the band array, so the mode set above survives a full reset.
    EXPECT_EQ(snapshot.mode, 2);
}

TEST(ParameterSnapshot, EqualityLooksAtEveryFieldAndNeverMatchesNaN)
{
    using Change = void (*)(zolt::ParameterSnapshot&);
    const std::pair<const char*, Change> changes[] = {
        {"a band flag", [](zolt::ParameterSnapshot& s) { s.bands[0].used = true; }},
        {"the last band's speaker mask", [](zolt::ParameterSnapshot& s) { s.bands[23].spk = 3; }},
        {"a band frequency", [](zolt::ParameterSnapshot& s) { s.bands[7].freq = 1000.0001; }},
        {"a trigger limit", [](zolt::ParameterSnapshot& s) { s.bands[5].trighi = 19000.0; }},
        {"the focus width", [](zolt::ParameterSnapshot& s) { s.bands[9].fwidth = 40.0; }},
        {"the mode", [](zolt::ParameterSnapshot& s) { s.mode = zolt::modeLinearPhase; }},
        {"the depth", [](zolt::ParameterSnapshot& s) { s.depth = 99.0; }},
        {"the bypass", [](zolt::ParameterSnapshot& s) { s.bypass = true; }},
        {"the focus-in-use flag", [](zolt::ParameterSnapshot& s) { s.focusInAnyGroup = true; }},
        {"a NaN gain", [](zolt::ParameterSnapshot& s) { s.bands[2].gain = std::numeric_limits<double>::quiet_NaN(); }},
    };
    for (const auto& [why, change] : changes)
    {
        zolt::ParameterSnapshot a, b;
        change(b);
        EXPECT_FALSE(a == b) << why;
        change(a);
        // Once both sides carry the change they match again, except for NaN, which never compares
        // equal to itself.
        EXPECT_EQ(a == b, why != std::string_view("a NaN gain")) << why << " set on both";
    }

    zolt::ParameterSnapshot a, b;
    // -0.0 and 0.0 differ in their bits but compare equal as doubles.
    b.out = -0.0;
    EXPECT_TRUE(a == b) << "values, not bytes, are compared";
}
