// The display's mappings, curve points, displayed EQ range and the small shared helpers.
#include "DisplayTestSupport.h"

#include "ui/display/DisplayHelpers.h"
#include "ui/widgets/Easing.h"

#include <cmath>

namespace
{
using zolt::displaytest::addBell;
using zolt::displaytest::DisplayFixture;
using zolt::displaytest::setBandPlain;

using EqDisplayGeometry = DisplayFixture;

TEST_F(EqDisplayGeometry, FrequencyMapsToXAndBack)
{
    display->plotArea = {34.0f, 28.0f, 1000.0f, 386.0f};
    // x = left + width · ln(f / 10) / ln(3000), a log axis from 10 Hz to 30 kHz. With a 1000 px
    // plot, 1 kHz lands at 34 + 1000 · 4.605 / 8.006 ≈ 609.2.
    EXPECT_NEAR(display->frequencyToX(1000.0), 34.0 + 1000.0 * std::log(100.0) / std::log(3000.0), 1e-3);
    EXPECT_NEAR(display->xToFrequency(display->frequencyToX(1000.0)), 1000.0, 0.05);

    layOut();
    EXPECT_FLOAT_EQ(display->frequencyToX(10.0), 34.0f);
    // These values fit the same formula with a plot about 898 px wide: 20 kHz gives 34 + 898 ·
    // 0.9494 ≈ 886.5, which rounds to 887.
    EXPECT_NEAR(display->frequencyToX(1000.0), 550.52, 0.01);
    EXPECT_EQ(std::lround(display->frequencyToX(20000.0)), 887);
    // Mapping to x clamps to 5 Hz and 60 kHz, while mapping back clamps to 10 Hz and 30 kHz.
    EXPECT_EQ(display->frequencyToX(1.0), display->frequencyToX(5.0)) << "below 5 Hz: the x of 5 Hz";
    EXPECT_EQ(display->frequencyToX(1.0e6), display->frequencyToX(60000.0));
    EXPECT_EQ(display->xToFrequency(0.0f), 10.0) << "left of the plot: clamped to 10 Hz";
    EXPECT_EQ(display->xToFrequency(2000.0f), 30000.0);
}

TEST_F(EqDisplayGeometry, GainAndLevelMapToY)
{
    layOut();
    display->shownRange = 12.0;
    // With a 386 px high plot, 0 dB sits at mid-height, 193 px down. Each side's range spans 45 %
    // of the height, so +12 dB is 0.45 · 386 ≈ 173.7 px above it.
    EXPECT_FLOAT_EQ(display->gainToY(0.0), 28.0f + 193.0f);
    EXPECT_FLOAT_EQ(display->gainToY(12.0), 28.0f + 193.0f - 0.45f * 386.0f);
    EXPECT_NEAR(display->yToGain(display->gainToY(-7.5)), -7.5, 1e-4);
    // Levels run from 0 dB at the top to −90 dB at the bottom.
    EXPECT_FLOAT_EQ(display->levelToY(0.0), 28.0f);
    EXPECT_FLOAT_EQ(display->levelToY(-90.0), 28.0f + 386.0f);
}

TEST_F(EqDisplayGeometry, CurvePointsStopAtTheNyquistLimit)
{
    struct Case
    {
        double rate, viewMin;
        int count;
    };
    // Point counts per sample rate. At 96 kHz, Nyquist lies beyond 30 kHz, so all 400 points
    // remain. A rate of 0 counts as 48 kHz. At 10 kHz with the view starting at 7500 Hz, Nyquist
    // is below the view, leaving two points.
    const Case cases[] = {{48000, 10, 389}, {44100, 10, 385}, {96000, 10, 400}, {0, 10, 389}, {10000, 7500, 2}};
    layOut();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        processor.setRateAndBufferSizeDetails(c.rate, 512);
        display->viewMin = c.viewMin;
        EXPECT_EQ(display->curvePointCount(), c.count);
        // Just under half the rate, so the point at Nyquist itself is excluded.
        const auto nyquistX = display->frequencyToX(0.4999 * (c.rate > 0 ? c.rate : 48000.0));
        EXPECT_EQ(display->curvePointX(399), std::min(display->plotArea.getRight(), nyquistX));
        EXPECT_EQ(display->curvePointX(0), std::min(34.0f, nyquistX));
    }
}

TEST_F(EqDisplayGeometry, AutomaticRangeFollowsTheLargestGain)
{
    struct Case
    {
        const char* why;
        float gain, range;
        int eqRange;
        const char* caption;
        double target;
    };
    // The cases run in order on one band, and the steps seen are 3, 6, 12 and 30 dB. The dynamic
    // reach is gain plus range, 20 − 25 = −5 dB, which does not beat +20; −3 − 12 = −15 needs 30.
    // A fixed range drops the AUTO caption.
    const Case cases[] = {
        {"+6 dB fits 6", 6.0f, 0.0f, 0, "AUTO 6 DB", 6},
        {"+7 dB needs 12", 7.0f, 0.0f, 0, "AUTO 12 DB", 12},
        {"a dynamic range reaching 5 dB does not beat +20 dB", 20.0f, -25.0f, 0, "AUTO 30 DB", 30},
        {"-3 dB with a dynamic range to -15 dB", -3.0f, -12.0f, 0, "AUTO 30 DB", 30},
        {"+5 dB shrinks 30 to 6 at once when not showing", 5.0f, 0.0f, 0, "AUTO 6 DB", 6},
        {"a fixed range", 5.0f, 0.0f, 12, "12 DB", 12},
        {"back to automatic", 1.0f, 0.0f, 0, "AUTO 3 DB", 3},
    };
    layOut();
    EXPECT_EQ(display->autoKey.getText(), "AUTO 3 DB");
    addBell(processor, 0, 1000.0f, 0.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        setBandPlain(processor, 0, "gain", c.gain);
        setBandPlain(processor, 0, "range", c.range);
        display->eqRange = c.eqRange;
        display->syncFromProcessor();
        display->updateDisplayRange();
        EXPECT_EQ(display->autoKey.getText(), c.caption);
        EXPECT_EQ(display->targetRange, c.target);
        // Off screen, each change applies at once: the shown range equals the target and nothing
        // is left pending.
        EXPECT_EQ(display->shownRange, c.target);
        EXPECT_EQ(display->pendingRange, 0.0);
    }
}

TEST_F(EqDisplayGeometry, AutomaticRangeCountsDepthAndOffBandsButNotShapesWithoutGain)
{
    layOut();
    addBell(processor, 0, 1000.0f, 10.0f);
    auto* depth = processor.controller().parameters().getParameter("depth");
    ASSERT_NE(depth, nullptr);
    depth->setValueNotifyingHost(depth->convertTo0to1(50.0f));
    display->syncFromProcessor();
    display->updateDisplayRange();
    // 10 dB at 50 % depth counts as 5 dB, which fits 6.
    EXPECT_EQ(display->targetRange, 6.0) << "10 dB at 50 % depth";

    setBandPlain(processor, 0, "on", 0.0f);
    display->syncFromProcessor();
    display->updateDisplayRange();
    EXPECT_EQ(display->targetRange, 6.0) << "an off band still counts";

    setBandPlain(processor, 0, "shape", 2.0f);
    display->syncFromProcessor();
    display->updateDisplayRange();
    // Shape 2 has no gain, so the band no longer counts and the range falls back to 3 dB.
    EXPECT_EQ(display->targetRange, 3.0) << "a cut has no gain";
}

TEST_F(EqDisplayGeometry, RangeHoldsDuringABandDrag)
{
    layOut();
    addBell(processor, 0, 1000.0f, 20.0f);
    display->dragMode = zolt::EqDisplay::DragMode::bandPoints;
    display->syncFromProcessor();
    display->updateDisplayRange();
    // While a band drag is running, the range stays at 3 dB although the gain is 20 dB; it grows
    // to 30 dB only once the drag ends.
    EXPECT_EQ(display->targetRange, 3.0);
    display->dragMode = zolt::EqDisplay::DragMode::none;
    display->updateDisplayRange();
    EXPECT_EQ(display->targetRange, 30.0);
}

TEST_F(EqDisplayGeometry, PendingShrinkWaitsWithoutADragThenApplies)
{
    layOut();
    display->targetRange = display->shownRange = display->rangeFrom = 12.0;
    display->pendingRange = 6.0;
    display->pendingRangeWait = 0.0;

    // The shrink applies after 0.3 + 0.29 + 0.01 = 0.6 s of frames without a drag; the 0.5 s
    // during the drag is not counted.
    display->advanceDisplayRange(0.3);
    display->dragMode = zolt::EqDisplay::DragMode::bandPoints;
    display->advanceDisplayRange(0.5);
    EXPECT_EQ(display->pendingRange, 6.0) << "the wait only counts frames without a band drag";
    display->dragMode = zolt::EqDisplay::DragMode::none;
    display->advanceDisplayRange(0.29);
    EXPECT_EQ(display->targetRange, 12.0);
    display->advanceDisplayRange(0.01);
    EXPECT_EQ(display->pendingRange, 0.0);
    EXPECT_EQ(display->targetRange, 6.0);
    EXPECT_EQ(display->autoKey.getText(), "AUTO 6 DB");
}

TEST_F(EqDisplayGeometry, RangeAnimationMovesOnALogarithmicScale)
{
    display->rangeFrom = display->shownRange = 3.0;
    display->targetRange = 12.0;
    display->rangeProgress = 0.0;
    display->advanceDisplayRange(0.175);
    // 0.175 s brings progress to one half. Since easeInOutCubic(0.5) is 0.5, the shown range is
    // √(3 · 12) = 6, the midpoint on a log scale.
    EXPECT_DOUBLE_EQ(display->rangeProgress, 0.5);
    EXPECT_NEAR(display->shownRange, 6.0, 1e-9) << "half way between 3 and 12 on a log scale";
    display->advanceDisplayRange(1.0);
    EXPECT_EQ(display->rangeProgress, 1.0);
    EXPECT_EQ(display->shownRange, 12.0);

    display->rangeProgress = 0.2;
    display->shownRange = 4.0;
    // Finishing jumps straight to the target, wherever the animation stood.
    display->finishRangeAnimation();
    EXPECT_EQ(display->shownRange, 12.0);
    EXPECT_EQ(display->rangeProgress, 1.0);
}

TEST(DisplayHelpers, SharedHelpers)
{
    // 4 · 0.25³ = 0.0625, and 1 − (2 − 2 · 0.75)³ / 2 = 0.9375; inputs outside 0 to 1 are clamped.
    EXPECT_EQ(zolt::easeInOutCubic(0.25), 0.0625);
    EXPECT_EQ(zolt::easeInOutCubic(0.5), 0.5);
    EXPECT_EQ(zolt::easeInOutCubic(0.75), 0.9375);
    EXPECT_EQ(zolt::easeInOutCubic(-1.0), 0.0);
    EXPECT_EQ(zolt::easeInOutCubic(2.0), 1.0);

    EXPECT_DOUBLE_EQ(zolt::noteToFrequency(69.0), 440.0);
    EXPECT_NEAR(zolt::noteToFrequency(60.0), 261.63, 0.005);
    EXPECT_TRUE(zolt::isBlackKey(61));
    EXPECT_FALSE(zolt::isBlackKey(60));
    // Negative notes wrap to a pitch class from 0 to 11, so −11 gives 1, a black key.
    EXPECT_TRUE(zolt::isBlackKey(-11)) << "a negative note: pitch class 1";
    EXPECT_FALSE(zolt::isBlackKey(-1)) << "a negative note: pitch class 11";
    const char* letters[] = {"", "L", "R", "M", "S"};
    for (int place = 0; place < 5; ++place)
        EXPECT_EQ(zolt::placementLetter(place), letters[place]);

    juce::MouseWheelDetails wheel{};
    wheel.deltaY = static_cast<float>(zolt::wheelDeltaPerStep);
    EXPECT_EQ(zolt::wheelStepsY(wheel), 1.0);
    wheel.deltaY = 2.0f;
    // Steps are deltaY divided by wheelDeltaPerStep, so a deltaY of 2.0 giving 4 steps means one
    // step is 0.5. isReversed flips the sign.
    EXPECT_EQ(zolt::wheelStepsY(wheel), 4.0);
    wheel.deltaY = static_cast<float>(zolt::wheelDeltaPerStep);
    wheel.isReversed = true;
    EXPECT_EQ(zolt::wheelStepsY(wheel), -1.0);
    EXPECT_EQ(zolt::wheelStepsX(wheel), 0.0);

    struct SlopeCase
    {
        double slope;
        bool up, fine;
        double expected;
    };
    // Slopes step through fixed values: 12 up gives 18, and 96 or 97 up give 99. Fine mode takes
    // 95 up to 96. Going down, 99 gives 96 and 3 gives 1, while 1 stays at the minimum.
    const SlopeCase slopes[] = {{12, true, false, 18}, {96, true, false, 99}, {99, false, false, 96},
                                {1, false, false, 1},  {95, true, true, 96},  {97, true, false, 99},
                                {3, false, false, 1}};
    for (const auto& s : slopes)
        EXPECT_EQ(zolt::stepSlope(s.slope, s.up, s.fine), s.expected) << s.slope << (s.up ? " up" : " down");
}

} // namespace
