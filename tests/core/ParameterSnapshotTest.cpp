#include "core/ParameterSnapshot.h"

#include <gtest/gtest.h>

TEST(ParameterSnapshot, ResetBandsRestoresBandsAndLeavesGlobals)
{
    zolt::ParameterSnapshot snapshot;
    snapshot.bands[3].freq = 50.0;
    snapshot.bands[23].used = true;
    snapshot.mode = 2;

    zolt::resetBands(snapshot.bands.data(), 0);
    EXPECT_EQ(snapshot.bands[3].freq, 50.0);

    zolt::resetBands(snapshot.bands.data(), snapshot.bands.size());
    EXPECT_EQ(snapshot.bands[3], zolt::BandParams {});
    EXPECT_FALSE(snapshot.bands[23].used);
    EXPECT_EQ(snapshot.mode, 2);
}
