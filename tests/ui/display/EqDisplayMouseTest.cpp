// Band editing with the mouse: hit testing, adding bands, drags with their gestures and undo steps, the wheel,
// the frequency view and the cursors.
#include "DisplayEditingFixture.h"
#include "support/ProcessorInternals.h"
#include "ui/display/DisplayHelpers.h"

#include <cmath>

namespace zolt::test::editing
{
namespace
{

using EqDisplayMouse = DisplayEditing;

constexpr int bell = 0, lowShelf = 1, lowCut = 2, notch = 5;
// A wheel delta of exactly this size counts as one whole step; smaller deltas add up until they
// reach it.
constexpr float notchStep = static_cast<float>(zolt::wheelDeltaPerStep); // one wheel step
constexpr int ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;

// Band 1 is placed 13 px to the right of band 3. At +5 px the distances are 5 and 8, so band 3
// wins. At the midpoint both are 6.5 px and the lower index, 1, is chosen. A point exactly 11 px
// away misses, while (-4, -10) is about 10.77 px away and hits.
TEST_F(EqDisplayMouse, TheNearestPointWithinElevenPixelsIsHit)
{
    makeBand(3, bell, 1000.0f);
    const auto p = pointOf(3);
    makeBand(1, bell, float(display.xToFrequency(p.x + 13.0f)));
    const float x1 = pointOf(1).x;

    EXPECT_EQ(display.bandAt({p.x + 5.0f, p.y}), 3) << "5 px against 8 px";
    EXPECT_EQ(display.bandAt({(p.x + x1) / 2.0f, p.y}), 1) << "equal distance: the lower index";
    EXPECT_EQ(display.bandAt({p.x, p.y - 11.0f}), -1) << "exactly 11 px";
    EXPECT_EQ(display.bandAt({p.x - 4.0f, p.y - 10.0f}), 3);
    set(3, "used", 0.0f);
    display.syncFromProcessor();
    EXPECT_EQ(display.bandAt(p), -1) << "unused bands have no point";
}

// On the default 10 Hz to 30 kHz view, 1000 Hz sits ln(100) / ln(3000) ≈ 0.575 of the plot width
// from its left edge. A gain of 6 dB rises half of 0.45 · plotHeight above the centre line, so 12
// dB spans that full height. A shelf's point carries half the gain's weight, 30 dB is held 2 px
// inside the top, and a Notch ignores its gain.
TEST_F(EqDisplayMouse, PointsSitAtFrequencyAndWeightedGainInsideThePlot)
{
    makeBand(0, bell, 1000.0f, 6.0f);
    makeBand(1, lowShelf, 1000.0f, 6.0f);
    makeBand(2, bell, 1000.0f, 30.0f);
    makeBand(3, notch, 1000.0f, 6.0f);

    EXPECT_NEAR(pointOf(0).x, plotLeft + plotWidth * std::log(100.0) / std::log(3000.0), 0.01);
    EXPECT_NEAR(pointOf(0).y, centreY - 0.5f * 0.45f * plotHeight, 0.01);
    EXPECT_NEAR(pointOf(1).y, centreY - 0.25f * 0.45f * plotHeight, 0.01) << "a shelf's point has half the weight";
    EXPECT_NEAR(pointOf(2).y, plotTop + 2.0f, 0.01) << "beyond the plot: 2 px inside";
    EXPECT_NEAR(pointOf(3).y, centreY, 0.01) << "a Notch sits on the 0 dB line";
}

// A double-click on empty space adds a band in slot 0, its shape chosen by frequency: below 22 Hz
// a Low Cut, above 17 kHz a cut, anywhere else a Bell at the pointer's gain. Alt gives the new
// band a range of -6. Each add must be one undo entry with every gesture that began also ended,
// and the new band becomes both the display's and the processor's selection.
TEST_F(EqDisplayMouse, DoubleClickAddsOneBandAsOneUndoStep)
{
    struct Case
    {
        const char* why;
        double hz;
        double dB;
        int modifiers;
        int shape;
        float gain;
        float range;
    };
    const Case cases[] = {
        {"below 22 Hz a Low Cut", 15.0, 6.0, 0, lowCut, 0.0f, 0.0f},
        {"above 17 kHz a High Cut", 18000.0, 6.0, 0, 4, 0.0f, 0.0f},
        {"a Bell at the pointer's gain", 1000.0, 12.0, 0, bell, 12.0f, 0.0f},
        {"Alt adds a dynamic range", 1000.0, 12.0, juce::ModifierKeys::altModifier, bell, 12.0f, -6.0f},
    };
    for (const auto& c : cases)
    {
        for (int band = 0; band < numBands; ++band)
            set(band, "used", 0.0f);
        settle();

        doubleClick({display.frequencyToX(c.hz), display.gainToY(c.dB)}, c.modifiers);
        EXPECT_EQ(value(0, "used"), 1.0f) << c.why;
        EXPECT_EQ(value(0, "shape"), float(c.shape)) << c.why;
        EXPECT_NEAR(value(0, "freq"), c.hz, c.hz * 1e-3) << c.why;
        EXPECT_NEAR(value(0, "gain"), c.gain, 0.01) << c.why;
        EXPECT_EQ(value(0, "range"), c.range) << c.why;
        EXPECT_EQ(newUndoEntries(), 1) << c.why;
        EXPECT_EQ(display.selection, juce::Array<int>{0}) << c.why;
        EXPECT_EQ(processor.controller().selectedBand(), 0) << c.why;
        EXPECT_GT(gestures.begins, 0) << c.why;
        EXPECT_EQ(gestures.begins, gestures.ends) << c.why;
    }
}

// With every slot in use, a double-click starts no gesture, changes no parameter and adds no undo
// entry.
TEST_F(EqDisplayMouse, DoubleClickWithEverySlotUsedChangesNothing)
{
    for (int band = 0; band < numBands; ++band)
    {
        set(band, "freq", 100.0f);
        set(band, "used", 1.0f);
    }
    settle();
    doubleClick({display.frequencyToX(5000.0), centreY});
    EXPECT_EQ(gestures.begins, 0);
    EXPECT_EQ(gestures.changes, 0);
    EXPECT_EQ(newUndoEntries(), 0);
}

// A 10 px drag upward on a Bell moves the gain by dbPer10px. A shelf moves twice that amount,
// because its point carries half the weight. A Notch does not move at all, and Shift gives a
// quarter. The second half first clicks band 0 to select it, then Ctrl-drags band 1, which joins
// the selection. Q is scaled by the same factor on both bands: 80 px up doubles it and 80 px down
// halves it again, while the gain stays where it was.
TEST_F(EqDisplayMouse, DragMovesGainByShapeWeightAndQWithCtrl)
{
    const float dbPer10px = 10.0f * 12.0f / (0.45f * plotHeight); // 0.598 dB
    struct Case
    {
        const char* why;
        int shape;
        int modifiers;
        float gain;
    };
    const Case cases[] = {
        {"Bell", bell, 0, dbPer10px},
        {"a shelf moves twice as far", lowShelf, 0, 2.0f * dbPer10px},
        {"a Notch has no gain", notch, 0, 0.0f},
        {"Shift: a quarter", bell, juce::ModifierKeys::shiftModifier, dbPer10px / 4.0f},
    };
    for (const auto& c : cases)
    {
        makeBand(0, c.shape, 1000.0f);
        display.selectBand(-1, false);
        dragBy(pointOf(0), {0.0f, -10.0f}, leftWith(c.modifiers));
        EXPECT_NEAR(value(0, "gain"), c.gain, 0.002) << c.why;
        EXPECT_NEAR(value(0, "freq"), 1000.0f, 0.5f) << c.why;
        set(0, "gain", 0.0f);
    }

    makeBand(0, bell, 1000.0f, 0.0f, 1.0f);
    makeBand(1, bell, 4000.0f, 0.0f, 0.5f);
    press(pointOf(0));
    release(pointOf(0));
    dragBy(pointOf(1), {0.0f, -80.0f}, leftWith(juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ(display.selection, (juce::Array<int>{0, 1}));
    EXPECT_NEAR(value(0, "q"), 2.0f, 0.01f) << "80 px up doubles Q of every selected band";
    EXPECT_NEAR(value(1, "q"), 1.0f, 0.01f);
    EXPECT_EQ(value(1, "gain"), 0.0f) << "Ctrl drags only Q";

    dragBy(pointOf(0), {0.0f, 80.0f}, leftWith(juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ(display.selection, (juce::Array<int>{0, 1})) << "a Ctrl drag on a selected band keeps it selected";
    EXPECT_NEAR(value(0, "q"), 1.0f, 0.01f);
    EXPECT_NEAR(value(1, "q"), 0.5f, 0.01f);
}

// A Ctrl-click that does not move adds the band to the selection or removes it, and never edits.
// After band 0 is removed, the focus passes to band 1. No undo entry is made and every gesture is
// closed.
TEST_F(EqDisplayMouse, CtrlClickTogglesABandInTheSelectionWithoutEditing)
{
    makeBand(0, bell, 1000.0f);
    makeBand(1, bell, 4000.0f);
    const auto ctrlClick = [this](int band)
    {
        press(pointOf(band), leftWith(juce::ModifierKeys::ctrlModifier));
        release(pointOf(band), leftWith(juce::ModifierKeys::ctrlModifier));
    };
    ctrlClick(0);
    ctrlClick(1);
    EXPECT_EQ(display.selection, (juce::Array<int>{0, 1}));
    ctrlClick(0);
    EXPECT_EQ(display.selection, juce::Array<int>{1}) << "a click without movement takes it out";
    EXPECT_EQ(display.focusedBand, 1);
    EXPECT_EQ(newUndoEntries(), 0);
    EXPECT_EQ(gestures.begins, gestures.ends);
}

// With Alt held from the press, the drag follows only the axis that moved further. When both axes
// moved the same distance, gain wins. Band 0 stays switched on, because Alt switches a band only
// on a click. The drag also replaces the earlier selection of band 1 with band 0. The second drag
// is (30, -10), so only the frequency moves.
TEST_F(EqDisplayMouse, AltDragFollowsTheLargerAxisOnly)
{
    const auto altDrag = [this](int band, juce::Point<float> by)
    { dragBy(pointOf(band), by, leftWith(juce::ModifierKeys::altModifier)); };

    makeBand(0, bell, 1000.0f);
    makeBand(1, bell, 4000.0f);
    display.selectBand(1, false);
    settle();
    altDrag(0, {10.0f, -10.0f});
    EXPECT_FLOAT_EQ(value(0, "freq"), 1000.0f) << "equal movement: only the gain moves";
    EXPECT_GT(value(0, "gain"), 0.5f);
    EXPECT_EQ(value(0, "on"), 1.0f) << "Alt held from the press drags; it switches only on a click";
    EXPECT_EQ(display.selection, juce::Array<int>{0}) << "the dragged band is selected, as by a plain drag";
    EXPECT_EQ(value(1, "gain"), 0.0f);
    EXPECT_EQ(newUndoEntries(), 1);
    EXPECT_EQ(gestures.nested, 0);
    EXPECT_GT(gestures.begins, 0);
    EXPECT_EQ(gestures.begins, gestures.ends);

    makeBand(0, bell, 1000.0f);
    altDrag(0, {30.0f, -10.0f});
    EXPECT_GT(value(0, "freq"), 1050.0f);
    EXPECT_EQ(value(0, "gain"), 0.0f);
    EXPECT_EQ(value(0, "on"), 1.0f);
}

// With the keyboard shown, a drag snaps to the nearest note: aiming at 470 Hz lands on 440 ·
// 2^(1/12) = 466.16. Shift turns snapping off and also quarters the movement, so 40 px behaves as
// 10 px: 440 · 3000^(10 / plotWidth).
TEST_F(EqDisplayMouse, WithTheKeyboardShownDragsLandOnNotesUnlessShiftIsHeld)
{
    display.keyboard = true;
    makeBand(0, bell, 440.0f);
    const float x466 = display.frequencyToX(470.0);
    dragBy(pointOf(0), {x466 - pointOf(0).x, 0.0f});
    EXPECT_NEAR(value(0, "freq"), 466.16f, 0.05f);

    makeBand(0, bell, 440.0f);
    dragBy(pointOf(0), {40.0f, 0.0f}, leftWith(juce::ModifierKeys::shiftModifier));
    const double expected = 440.0 * std::pow(3000.0, 10.0 / plotWidth);
    EXPECT_NEAR(value(0, "freq"), expected, 0.05);
}

// A press opens three gestures (freq, gain and q) and keeps them open while the button is down. A
// release without movement ends them with no change, no undo entry and no changed callback. A real
// drag opens and ends three more and commits exactly one undo entry.
TEST_F(EqDisplayMouse, AClickOpensAndClosesGesturesButCommitsOnlyAMove)
{
    makeBand(0, bell, 1000.0f);
    press(pointOf(0));
    EXPECT_EQ(gestures.openNow(), 3) << "freq, gain and q stay open while the button is down";
    release(pointOf(0));
    EXPECT_EQ(gestures.begins, 3);
    EXPECT_EQ(gestures.ends, 3);
    EXPECT_EQ(gestures.changes, 0);
    EXPECT_EQ(newUndoEntries(), 0);
    EXPECT_EQ(changedCalls, 0);

    dragBy(pointOf(0), {0.0f, -20.0f});
    EXPECT_EQ(gestures.begins, 6);
    EXPECT_EQ(gestures.ends, 6);
    EXPECT_EQ(newUndoEntries(), 1);
    EXPECT_EQ(changedCalls, 1);
}

// A drag edits the bands that were under the press, fixed at that moment. Neither Ctrl+A nor a
// processor selection request taken in the middle of the drag widens that set. A wheel turn during
// the drag is held back, so Q stays at 1, and the whole drag is one undo entry with no nested
// gestures.
TEST_F(EqDisplayMouse, ADragMovesOnlyTheBandsPressedEvenWhenTheSelectionChanges)
{
    makeBand(0, bell, 1000.0f);
    makeBand(1, bell, 4000.0f);
    makeBand(2, bell, 200.0f);
    const auto start = pointOf(0);
    press(start);
    dragTo(start + juce::Point<float>(0.0f, -10.0f));
    EXPECT_TRUE(key('a', juce::ModifierKeys::ctrlModifier)) << "select all in the middle of the drag";
    // ProcessorInternals writes the request directly, and takeSelectionRequest consumes it the
    // same way the display would on its own.
    ProcessorInternals::selectionRequest(processor) = 2;
    display.takeSelectionRequest();
    dragTo(start + juce::Point<float>(20.0f, -20.0f));
    wheel(start + juce::Point<float>(20.0f, -20.0f), notchStep);
    release(start + juce::Point<float>(20.0f, -20.0f));

    EXPECT_GT(value(0, "gain"), 1.0f);
    EXPECT_EQ(value(1, "gain"), 0.0f);
    EXPECT_FLOAT_EQ(value(1, "freq"), 4000.0f);
    EXPECT_FLOAT_EQ(value(2, "freq"), 200.0f);
    EXPECT_EQ(value(0, "q"), 1.0f) << "the wheel waits for the drag to end";
    EXPECT_EQ(gestures.nested, 0);
    EXPECT_GT(gestures.begins, 0);
    EXPECT_EQ(gestures.begins, gestures.ends);
    EXPECT_EQ(newUndoEntries(), 1);
}

// openEditor(0, 2) opens the field that the check below shows to be Q. The press must apply its
// text before it begins its own gestures, so the editor is closed and Q is already 2 when the
// press returns. No gesture ends up nested inside another.
TEST_F(EqDisplayMouse, AnOpenFieldIsAppliedBeforeThePressBeginsItsGestures)
{
    makeBand(0, bell, 1000.0f);
    display.openEditor(0, 2);
    display.fieldEditor->setText("2", false);
    press(pointOf(0));
    EXPECT_EQ(display.editorBand, -1) << "applied by the press itself, not by a later focus-loss message";
    EXPECT_NEAR(value(0, "q"), 2.0f, 1e-4);
    EXPECT_EQ(gestures.nested, 0);
    release(pointOf(0));
    EXPECT_GT(gestures.begins, 0);
    EXPECT_EQ(gestures.begins, gestures.ends);
}

// An Alt-click switches the band off in a single gesture and a single undo entry, and it leaves
// the selection unchanged. It works the same on a band that is already selected.
TEST_F(EqDisplayMouse, AltClickSwitchesTheBandAsOneStep)
{
    makeBand(0, bell, 1000.0f);
    makeBand(1, bell, 4000.0f);
    display.selectBand(1, false);
    settle();
    press(pointOf(0), leftWith(juce::ModifierKeys::altModifier));
    release(pointOf(0));
    EXPECT_EQ(value(0, "on"), 0.0f);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(newUndoEntries(), 1);
    EXPECT_EQ(display.selection, juce::Array<int>{1});

    settle();
    press(pointOf(1), leftWith(juce::ModifierKeys::altModifier));
    release(pointOf(1));
    EXPECT_EQ(value(1, "on"), 0.0f) << "a selected band switches too";
    EXPECT_EQ(newUndoEntries(), 1);
    EXPECT_EQ(gestures.begins, gestures.ends);
    EXPECT_EQ(display.selection, juce::Array<int>{1});
}

// The first rectangle reaches 15 px beyond band 0 and band 1 on each side and takes in both, while
// band 2 at 100 Hz is left outside. The focus goes to the lower index. The second rectangle,
// dragged in an empty corner with Shift held, encloses nothing and still replaces the selection.
// The processor's selected band stays put, and the rectangle is gone after the release.
TEST_F(EqDisplayMouse, ARubberBandSelectsTheEnclosedPointsOnly)
{
    makeBand(0, bell, 1000.0f);
    makeBand(1, bell, 4000.0f);
    makeBand(2, bell, 100.0f);

    const auto a = pointOf(0);
    const auto b = pointOf(1);
    dragBy(a - juce::Point<float>(15.0f, 15.0f), (b - a) + juce::Point<float>(30.0f, 30.0f));
    EXPECT_EQ(display.selection, (juce::Array<int>{0, 1}));
    EXPECT_EQ(display.focusedBand, 0);

    processor.controller().setSelectedBand(1);
    dragBy({plotLeft + 5.0f, plotTop + 5.0f}, {20.0f, 20.0f}, leftWith(juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE(display.selection.isEmpty()) << "the rubber band replaces the selection, also with Shift";
    EXPECT_EQ(display.focusedBand, -1);
    EXPECT_EQ(processor.controller().selectedBand(), 1) << "a rubber band leaves the processor's band alone";
    EXPECT_TRUE(display.rubberBand.isEmpty());
}

// Each case resets the wheel accumulator, rebuilds band 0 with the given slope and a range of 0,
// then turns the wheel over its point. One step moves slope by 6, or by 1 with Shift, and 96 and
// 99 are neighbours. One step multiplies Q by 1.15, or by 1.03 with Shift. With Ctrl a step adds
// 0.5 to gain, or 0.1 with Shift as well, and does nothing on a cut. Alt changes range by 1 per
// step.
TEST_F(EqDisplayMouse, WheelStepsQAndSlope)
{
    struct Case
    {
        const char* why;
        int shape;
        float slope;
        std::vector<float> deltas;
        int modifiers;
        const char* suffix;
        float expected;
    };
    const Case cases[] = {
        {"one step up on a cut", lowCut, 12.0f, {notchStep}, 0, "slope", 18.0f},
        {"fine step", lowCut, 12.0f, {notchStep}, juce::ModifierKeys::shiftModifier, "slope", 13.0f},
        {"96 up is Brick Wall", lowCut, 96.0f, {notchStep}, 0, "slope", 99.0f},
        {"Brick Wall down is 96", lowCut, 99.0f, {-notchStep}, 0, "slope", 96.0f},
        {"half a step waits for the other half", lowCut, 12.0f, {notchStep / 2.0f}, 0, "slope", 12.0f},
        {"two halves make a step", lowCut, 12.0f, {notchStep / 2.0f, notchStep / 2.0f}, 0, "slope", 18.0f},
        {"Q of a Bell", bell, 12.0f, {notchStep}, 0, "q", 1.15f},
        {"fine Q", bell, 12.0f, {notchStep}, juce::ModifierKeys::shiftModifier, "q", 1.03f},
        {"Ctrl: gain", bell, 12.0f, {notchStep}, juce::ModifierKeys::ctrlModifier, "gain", 0.5f},
        {"fine gain", bell, 12.0f, {notchStep}, ctrlShift, "gain", 0.1f},
        {"no gain on a cut", lowCut, 12.0f, {notchStep}, juce::ModifierKeys::ctrlModifier, "slope", 12.0f},
        {"Alt: dynamic range", bell, 12.0f, {-notchStep}, juce::ModifierKeys::altModifier, "range", -1.0f},
    };
    for (const auto& c : cases)
    {
        display.wheelAccumulator = 0.0;
        makeBand(0, c.shape, 1000.0f);
        set(0, "slope", c.slope);
        set(0, "range", 0.0f);
        settle();
        for (const auto delta : c.deltas)
            wheel(pointOf(0), delta, c.modifiers);
        EXPECT_NEAR(value(0, c.suffix), c.expected, 1e-4) << c.why;
        EXPECT_EQ(gestures.nested, 0) << c.why;
    }
}

// A wheel gesture keeps the band it began on: a gain notch moves the point off the pointer, and the next notch
// must not find empty space there and zoom instead.
TEST_F(EqDisplayMouse, EveryNotchOfAWheelGestureEditsTheBandItBeganOn)
{
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    makeBand(0, bell, 1000.0f);
    const auto at = pointOf(0);
    // span is the natural log of the view's frequency ratio, so each zoom step multiplies it by
    // 0.82.
    const auto span = [this] { return std::log(display.viewMax / display.viewMin); };
    const double fullSpan = span();
    juce::Time time(1000000);
    // The fake clock only advances through turn(), which keeps the pauses between notches exact.
    const auto turn = [&](int modifiers, int afterMs)
    {
        time += juce::RelativeTime::milliseconds(afterMs);
        wheel(at, notchStep, modifiers, time);
    };

    // Three Ctrl notches add 0.5 each and the Ctrl+Shift notch adds 0.1, giving 1.6 with one undo
    // entry per notch. The mouseMove to the same spot does not end the gesture, even though the
    // point has since moved off the pointer.
    for (int i = 0; i < 3; ++i)
        turn(ctrl, 400);
    display.mouseMove(mouse(at, {}, 1, time)); // a move to the same place, as JUCE sends after a layout change
    turn(ctrlShift, 400);
    EXPECT_NEAR(value(0, "gain"), 1.6f, 1e-4);
    EXPECT_EQ(display.bandAt(at), -1) << "the point has left the pointer";
    EXPECT_EQ(span(), fullSpan) << "no notch zoomed";
    EXPECT_EQ(newUndoEntries(), 4);

    // After 1500 ms the next notch starts a new gesture. Nothing is under the pointer any more, so
    // it zooms by 0.82 and leaves the gain untouched.
    turn(ctrl, 1500);
    EXPECT_NEAR(span(), fullSpan * 0.82, 1e-9) << "after a pause the wheel acts on what is under the pointer";
    EXPECT_NEAR(value(0, "gain"), 1.6f, 1e-4);

    // Band 0 is rebuilt with gain 0, so its point is under the pointer again. The first two Ctrl
    // notches bring the gain to 1.0 and the plain notch then scales Q. Moving away and back ends
    // the gesture, so the last Ctrl notch finds empty space and zooms a second time.
    makeBand(0, bell, 1000.0f);
    turn(ctrl, 5000);
    turn(ctrl, 100);
    turn(0, 100);
    EXPECT_NEAR(value(0, "gain"), 1.0f, 1e-4);
    EXPECT_NEAR(value(0, "q"), 1.15f, 1e-4) << "the plain wheel: Q of the same band";
    display.mouseMove(mouse(at + juce::Point<float>(20.0f, 0.0f), {}, 1, time));
    display.mouseMove(mouse(at, {}, 1, time));
    turn(ctrl, 100);
    EXPECT_NEAR(span(), fullSpan * 0.82 * 0.82, 1e-9) << "a movement of the pointer ends the gesture";
    EXPECT_NEAR(value(0, "gain"), 1.0f, 1e-4);
}

// This is the reverse case. A gesture that began as a zoom keeps zooming even after zooming out
// has brought a point within 11 px of the pointer. The gain stays at 0 and no undo entry is made.
TEST_F(EqDisplayMouse, AZoomThatBringsAPointUnderThePointerKeepsZooming)
{
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    makeBand(0, bell, 1000.0f);
    display.viewMin = 500.0;
    display.viewMax = 2000.0;
    const auto at = pointOf(0) + juce::Point<float>(30.0f, 0.0f);
    ASSERT_EQ(display.bandAt(at), -1);
    const juce::Time time(1000000);
    wheel(at, -4.0f * notchStep, ctrl, time);
    wheel(at, -4.0f * notchStep, ctrl, time);
    ASSERT_EQ(display.bandAt(at), 0) << "zooming out has brought the point under the pointer";
    const double span = std::log(display.viewMax / display.viewMin);
    wheel(at, -4.0f * notchStep, ctrl, time);
    EXPECT_GT(std::log(display.viewMax / display.viewMin), span + 0.1);
    EXPECT_EQ(value(0, "gain"), 0.0f);
    EXPECT_EQ(newUndoEntries(), 0);
}

// With a band focused, a plain wheel on empty space edits that band's Q. Ctrl zooms by 0.82 around
// the pointer's frequency and saves viewMin to uiState at once. Shift scrolls the view, and a
// negative delta raises viewMin.
TEST_F(EqDisplayMouse, WheelOnEmptySpaceEditsTheFocusedBandOrMovesTheView)
{
    makeBand(0, bell, 1000.0f);
    display.selectBand(0, false);
    const juce::Point<float> empty{display.frequencyToX(100.0), centreY};
    wheel(empty, notchStep);
    EXPECT_NEAR(value(0, "q"), 1.15f, 1e-4) << "no modifier: the focused band";

    wheel(empty, notchStep, juce::ModifierKeys::ctrlModifier);
    EXPECT_NEAR(std::log(display.viewMax / display.viewMin), 0.82 * std::log(3000.0), 1e-9) << "Ctrl zooms";
    EXPECT_NEAR(display.frequencyToX(100.0), empty.x, 0.01) << "around the pointer's frequency";
    EXPECT_EQ(double(processor.controller().uiState().getProperty("viewMin")), display.viewMin) << "saved at once";

    const double low = display.viewMin;
    wheel(empty, -notchStep, juce::ModifierKeys::shiftModifier);
    EXPECT_GT(display.viewMin, low) << "Shift scrolls";
}

// The span ratio is held between 4 and 3000, and the view between 10 Hz and 30 kHz. The fourth
// turn in each loop checks that the limit holds once it is reached.
TEST_F(EqDisplayMouse, TheViewStaysWithinItsLimits)
{
    const juce::Point<float> empty{display.frequencyToX(20.0), centreY};
    // Four steps at a time, each a factor of 0.82^4: three events reach either limit.
    for (int i = 0; i < 4; ++i)
        wheel(empty, 4.0f * notchStep, juce::ModifierKeys::ctrlModifier);
    EXPECT_NEAR(display.viewMax / display.viewMin, 4.0, 1e-6);
    EXPECT_GE(display.viewMin, 10.0 - 1e-9);

    for (int i = 0; i < 4; ++i)
        wheel(empty, -4.0f * notchStep, juce::ModifierKeys::ctrlModifier);
    EXPECT_NEAR(display.viewMax / display.viewMin, 3000.0, 1e-6);
    for (int i = 0; i < 4; ++i)
        wheel(empty, -4.0f * notchStep, juce::ModifierKeys::shiftModifier);
    EXPECT_LE(display.viewMax, 30000.0 + 1e-6);
    EXPECT_GE(display.viewMin, 10.0 - 1e-9);
}

// Dragging on the strip below the plot zooms around the pressed frequency: 60 px up halves the log
// span. The view is written to uiState only on release. A double-click on the strip resets the
// view to 10 Hz to 30 kHz and saves it.
TEST_F(EqDisplayMouse, TheScaleStripPansAndZoomsAndSavesOnRelease)
{
    const juce::Point<float> strip{display.frequencyToX(1000.0), plotTop + plotHeight + 11.0f};
    press(strip);
    dragTo(strip + juce::Point<float>(0.0f, -60.0f));
    EXPECT_NEAR(std::log(display.viewMax / display.viewMin), std::log(3000.0) / 2.0, 1e-9) << "60 px up halves it";
    EXPECT_NEAR(display.frequencyToX(1000.0), strip.x, 0.01) << "around the pressed frequency";
    EXPECT_FALSE(processor.controller().uiState().hasProperty("viewMin")) << "saved only at release";
    release(strip + juce::Point<float>(0.0f, -60.0f));
    EXPECT_EQ(double(processor.controller().uiState().getProperty("viewMax")), display.viewMax);

    display.mouseDoubleClick(mouse(strip, juce::ModifierKeys(), 2));
    EXPECT_EQ(display.viewMin, 10.0);
    EXPECT_EQ(display.viewMax, 30000.0);
    EXPECT_EQ(double(processor.controller().uiState().getProperty("viewMin")), 10.0);
    EXPECT_EQ(double(processor.controller().uiState().getProperty("viewMax")), 30000.0);
}

// While picking, a press within a few pixels of a peak mark adds a band at the peak's frequency
// with the peak's Q. This ends the pick and selects and focuses the new band, all in one undo
// entry. Committing the history afterwards adds no second entry.
TEST_F(EqDisplayMouse, ThePeakMarkAddsABandWithThePeaksQAsOneStep)
{
    display.peaks = {{1000.0, -30.0f, 4.0}};
    display.pickActive = true;
    const juce::Point<float> mark{display.frequencyToX(1000.0), display.levelToY(-30.0)};
    press(mark + juce::Point<float>(3.0f, 3.0f));
    release(mark + juce::Point<float>(3.0f, 3.0f));

    EXPECT_FALSE(display.pickActive);
    EXPECT_EQ(value(0, "used"), 1.0f);
    EXPECT_NEAR(value(0, "freq"), 1000.0f, 0.5f);
    EXPECT_NEAR(value(0, "q"), 4.0f, 1e-4);
    EXPECT_EQ(display.selection, juce::Array<int>{0});
    EXPECT_EQ(display.focusedBand, 0);
    EXPECT_EQ(newUndoEntries(), 1);
    processor.controller().history().commit();
    EXPECT_EQ(newUndoEntries(), 1) << "the step already holds the Q";
    EXPECT_GT(gestures.begins, 0);
    EXPECT_EQ(gestures.begins, gestures.ends);
}

// Below the plot the cursor is the four-way resize cursor, over a point it is the dragging hand
// and sets hoverBand, and over empty plot it is the normal cursor. In draw mode the empty plot
// shows a crosshair instead. Leaving the display clears hoverBand.
TEST_F(EqDisplayMouse, CursorsFollowWhatIsUnderThePointer)
{
    makeBand(0, bell, 1000.0f);
    display.mouseMove(mouse({500.0f, plotTop + plotHeight + 10.0f}, {}));
    EXPECT_TRUE(display.getMouseCursor() == juce::MouseCursor::UpDownLeftRightResizeCursor);
    display.mouseMove(mouse(pointOf(0), {}));
    EXPECT_TRUE(display.getMouseCursor() == juce::MouseCursor::DraggingHandCursor);
    EXPECT_EQ(display.hoverBand, 0);
    display.mouseMove(mouse({100.0f, 100.0f}, {}));
    EXPECT_TRUE(display.getMouseCursor() == juce::MouseCursor::NormalCursor);
    display.setDrawMode(true);
    display.mouseMove(mouse({120.0f, 100.0f}, {}));
    EXPECT_TRUE(display.getMouseCursor() == juce::MouseCursor::CrosshairCursor) << "draw mode over the plot";
    display.mouseExit(mouse({120.0f, 100.0f}, {}));
    EXPECT_EQ(display.hoverBand, -1);
}

} // namespace
} // namespace zolt::test::editing
