// The pacing of steps on screen frames: the average rate at any frame rate, the first frame, and long pauses.
#include "ui/widgets/FramePacer.h"

#include <gtest/gtest.h>

namespace
{

// Frames every intervalMs for the given count, starting at startMs: how many of them stepped, and the most
// steps any one frame asked for (always 0 or 1 from a bool, so the count is what shows a fault).
int stepsOver(zolt::ui::FrameClock& pacing, double startMs, double intervalMs, int frames)
{
    int steps = 0;
    for (int i = 0; i < frames; ++i)
        steps += pacing.frame(startMs + intervalMs * static_cast<double>(i)) ? 1 : 0;
    return steps;
}

} // namespace

TEST(FrameClock, StepsAtThePeriodsRateWhateverTheFrameRate)
{
    struct Case
    {
        double frameMs, periodMs;
        int frames, steps;
    };
    // Over 10 s each: the first frame steps, then one step per period, the fractions carried between steps.
    const Case cases[] = {
        {10.0, 50.0, 1000, 200},                  // 100 Hz frames, meters at 20 per second
        {1000.0 / 60.0, 50.0, 600, 200},          // 60 Hz: 3 1/3 frames a step
        {1000.0 / 144.0, 100.0 / 3.0, 1440, 300}, // 144 Hz, 30 steps a second
        {1000.0 / 60.0, 100.0, 600, 100},         // the header's 10 a second
        {50.0, 50.0, 200, 200},                   // frames as slow as the period: every frame
        {80.0, 50.0, 125, 125},                   // slower still: every frame, never two at once
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.frameMs << " ms frames, " << c.periodMs << " ms period");
        zolt::ui::FrameClock pacing(c.periodMs);
        EXPECT_NEAR(stepsOver(pacing, 5000.0, c.frameMs, c.frames), c.steps, 1);
    }
}

TEST(FrameClock, TheFirstFrameStepsAndAPauseIsNotCaughtUp)
{
    zolt::ui::FrameClock pacing(100.0);
    EXPECT_TRUE(pacing.frame(0.0)) << "the first frame steps, even at time 0";
    EXPECT_FALSE(pacing.frame(10.0));
    EXPECT_EQ(stepsOver(pacing, 20.0, 10.0, 9), 1) << "the step falls on the frame at 100 ms";

    // Five seconds without frames (the window hidden): one step at the first frame back, then the rate again.
    EXPECT_TRUE(pacing.frame(5200.0));
    EXPECT_FALSE(pacing.frame(5210.0));
    EXPECT_EQ(stepsOver(pacing, 5220.0, 10.0, 100), 10);

    // A clock that went back adds nothing and steps nothing.
    EXPECT_FALSE(pacing.frame(100.0));
}
