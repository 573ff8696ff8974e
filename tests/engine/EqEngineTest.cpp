#include "engine/EqEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(EqEngineLifecycle, UnpreparedEngineLeavesBuffersUntouched)
{
    zolt::EqEngine engine;
    EXPECT_EQ(engine.getNumChannels(), 0);
    std::vector<float> left(64, 0.25f), right(64, -0.5f);
    float* channels[] = {left.data(), right.data()};
    zolt::ParameterSnapshot snapshot;
    engine.process(channels, 2, 64, nullptr, 0, snapshot);
    for (float v : left)
        EXPECT_EQ(v, 0.25f);
    for (float v : right)
        EXPECT_EQ(v, -0.5f);
}

} // namespace
