// The pacing of steps on screen frames: the average rate at any frame rate, the first frame, long pauses, and
// leaving the frames at rest for the shared poll.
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

namespace
{

// A pacer at 50 ms with a step that moves while told to; frames are handed in by time, as the window would.
struct RestFixture
{
    juce::Component owner;
    bool moving = false;
    int steps = 0;
    zolt::ui::FramePacer pacer{owner, 50.0,
                               [this]
                               {
                                   ++steps;
                                   return moving;
                               },
                               500.0};
    juce::SharedResourcePointer<zolt::ui::RestPoll> poll;
    double now = 1000.0;

    void framesFor(double ms)
    {
        for (const auto end = now + ms; now < end; now += 10.0)
            pacer.frame(now);
    }
};

} // namespace

TEST(FramePacer, LeavesTheFramesAfterRestAndComesBackOnTheFirstMovement)
{
    RestFixture f;
    f.framesFor(400.0);
    EXPECT_FALSE(f.pacer.isResting()) << "still for less than the rest time";
    f.framesFor(200.0);
    ASSERT_TRUE(f.pacer.isResting());

    // At rest the shared poll steps it; a poll that sees nothing moving leaves it resting.
    const auto before = f.steps;
    f.poll->pollNow();
    EXPECT_EQ(f.steps, before + 1);
    EXPECT_TRUE(f.pacer.isResting());

    f.moving = true;
    f.poll->pollNow();
    EXPECT_FALSE(f.pacer.isResting()) << "a movement seen by the poll brings the frames back";
    f.poll->pollNow();
    EXPECT_EQ(f.steps, before + 2) << "an awake pacer is not stepped by the poll";

    // Moving steps keep it on the frames however long they last.
    f.framesFor(3000.0);
    EXPECT_FALSE(f.pacer.isResting());
    f.moving = false;
    f.framesFor(600.0);
    EXPECT_TRUE(f.pacer.isResting()) << "the rest time counts from the last movement";

    f.pacer.wake();
    EXPECT_FALSE(f.pacer.isResting()) << "woken from outside";
}

TEST(FramePacer, PausedItIsNeitherOnTheFramesNorOnThePoll)
{
    RestFixture f;
    f.framesFor(600.0);
    ASSERT_TRUE(f.pacer.isResting());

    f.pacer.setPaused(true);
    EXPECT_FALSE(f.pacer.isResting());
    const auto before = f.steps;
    f.poll->pollNow();
    EXPECT_EQ(f.steps, before);
    f.pacer.wake();
    EXPECT_TRUE(f.pacer.isPaused()) << "a paused pacer stays paused when something wakes it";

    f.pacer.setPaused(false);
    EXPECT_FALSE(f.pacer.isPaused());
    EXPECT_FALSE(f.pacer.isResting()) << "resumed, it starts on the frames";
}

TEST(FramePacer, AGonePacerLeavesThePoll)
{
    juce::SharedResourcePointer<zolt::ui::RestPoll> poll;
    int steps = 0;
    {
        juce::Component owner;
        zolt::ui::FramePacer pacer(
            owner, 50.0,
            [&]
            {
                ++steps;
                return false;
            },
            100.0);
        for (double t = 0.0; t < 200.0; t += 10.0)
            pacer.frame(t);
        ASSERT_TRUE(pacer.isResting());
    }
    const auto before = steps;
    poll->pollNow();
    EXPECT_EQ(steps, before);
}
