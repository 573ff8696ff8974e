// The band field editor: its texts, its place, what typed texts set, Return, Escape and Tab.
#include "DisplayEditingFixture.h"

#include "ui/OnScreen.h"

namespace zolt::test::editing
{
namespace
{

using EqDisplayFieldEditor = DisplayEditing;

// Shape indices as makeBand takes them.
constexpr int bell = 0, highCut = 4;

TEST_F(EqDisplayFieldEditor, ShowsTheFieldsValueAsText)
{
    makeBand(0, bell, 1000.0f, 3.0f, 0.707f);
    // Fields 0, 1 and 2 are frequency, gain and Q; a Q of 0.707 shows rounded to two decimals.
    const char* expected[] = {"1.00 kHz", "+3.0 dB", "0.71"};
    for (int field = 0; field < 3; ++field)
    {
        display.openEditor(0, field);
        EXPECT_EQ(display.fieldEditor->getText(), expected[field]);
        EXPECT_TRUE(display.fieldEditor->isVisible());
        EXPECT_EQ(display.editorField, field);
    }
}

TEST_F(EqDisplayFieldEditor, SitsAboveThePointInsideTheDisplay)
{
    makeBand(0, bell, 1000.0f, 6.0f);
    display.openEditor(0, 0);
    // The box is 86 × 20 px.
    EXPECT_EQ(display.fieldEditor->getBounds(), juce::Rectangle<int>(565, 117, 86, 20));

    makeBand(1, bell, 10.0f, 30.0f);
    display.openEditor(1, 0);
    // A point at 10 Hz and +30 dB pushes the box against the top-left corner, and it is kept 4 px
    // inside the edges.
    EXPECT_EQ(display.fieldEditor->getPosition(), juce::Point<int>(4, 4)) << "the top-left corner";

    display.setSize(80, 498);
    display.openEditor(1, 0);
    // At 80 px wide the box shrinks to 80 − 2 × 4 = 72 px; 94 is the full 86 px plus both 4 px
    // margins.
    EXPECT_EQ(display.fieldEditor->getBounds(), juce::Rectangle<int>(4, 4, 72, 20)) << "a display narrower than 94 px";
}

// The editor is opened while the range is still animating. The box must be placed for the range
// the display ends at, not for the one shown at that moment.
TEST_F(EqDisplayFieldEditor, IsPlacedForTheRangeTheDisplaySettlesTo)
{
    struct Case
    {
        const char* why;
        double shown, target, pending;
    };
    const Case cases[] = {
        {"a range still growing", 6.0, 30.0, 0.0},
        {"a range about to shrink", 30.0, 30.0, 12.0},
    };
    for (const auto& c : cases)
    {
        makeBand(0, bell, 1000.0f, 9.0f);
        display.rangeFrom = display.shownRange = c.shown;
        display.targetRange = c.target;
        // A progress of 1 means no animation is running; 0.1 leaves the range mid-animation.
        display.rangeProgress = c.shown == c.target ? 1.0 : 0.1;
        display.pendingRange = c.pending;
        display.openEditor(0, 2);

        // The range is jumped to where it settles, the pending range if any and else the target,
        // so pointOf(0) gives the point's final position.
        display.shownRange = display.targetRange = c.pending > 0.0 ? c.pending : c.target;
        display.rangeProgress = 1.0;
        display.pendingRange = 0.0;
        const juce::Point<int> point(juce::roundToInt(pointOf(0).x), juce::roundToInt(pointOf(0).y));
        const auto box = display.fieldEditor->getBounds();
        EXPECT_EQ(box.getBottom(), point.y - 14) << c.why;
        // Growing the box one pixel up and down still must not cover the point.
        EXPECT_FALSE(box.expanded(0, 1).contains(point)) << c.why;
        // Closes the editor without applying, so the next case starts with no editor open.
        display.commitEditor(false);
    }
}

TEST_F(EqDisplayFieldEditor, TypedTextsAreParsedAndLimited)
{
    struct Case
    {
        const char* why;
        int field;
        const char* text;
        const char* suffix;
        float expected;
    };
    const Case cases[] = {
        {"thousands", 0, "2k", "freq", 2000.0f},
        {"a note name", 0, "A4", "freq", 440.0f},
        {"a comma as decimal point", 0, "1,5k", "freq", 1500.0f},
        {"limited, not refused", 0, "50000", "freq", 30000.0f},
        {"gain limited", 1, "-45", "gain", -30.0f},
        {"a trailing unit is ignored", 1, "+4.5 dB", "gain", 4.5f},
        {"Q limited", 2, "0", "q", 0.025f},
    };
    for (const auto& c : cases)
    {
        makeBand(0, bell, 1000.0f);
        display.openEditor(0, c.field);
        display.fieldEditor->setText(c.text, false);
        display.commitEditor(true);
        // The tolerance is relative to the expected value.
        EXPECT_NEAR(value(0, c.suffix), c.expected, std::abs(c.expected) * 1e-5f) << c.why;
        // Each commit is one gesture.
        EXPECT_EQ(gestures.begins, 1) << c.why;
        EXPECT_EQ(gestures.ends, 1) << c.why;
        EXPECT_FALSE(display.fieldEditor->isVisible()) << c.why;
        EXPECT_EQ(display.editorBand, -1) << c.why;
    }
}

TEST_F(EqDisplayFieldEditor, TextWithoutANumberChangesNothingButStillEndsTheEdit)
{
    makeBand(0, bell, 1000.0f);
    display.openEditor(0, 0);
    display.fieldEditor->setText("abc", false);
    display.commitEditor(true);
    EXPECT_EQ(value(0, "freq"), 1000.0f);
    // Text with no number sets no value and opens no gesture, yet changedCalls still rises to one
    // and no undo entry appears.
    EXPECT_EQ(gestures.changes, 0);
    EXPECT_EQ(changedCalls, 1);
    EXPECT_EQ(newUndoEntries(), 0);
}

TEST_F(EqDisplayFieldEditor, ReturnAppliesOnceAndEscapeDrops)
{
    makeBand(0, bell, 1000.0f);
    display.openEditor(0, 0);
    display.fieldEditor->setText("2k", false);
    display.fieldEditor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // Lets any posted messages run before the checks.
    pumpMessages(20);
    EXPECT_NEAR(value(0, "freq"), 2000.0f, 0.05f);
    EXPECT_FALSE(display.fieldEditor->isVisible());
    // A focus loss after Return must not apply the value a second time.
    display.fieldEditor->onFocusLost();
    EXPECT_EQ(gestures.begins, 1) << "the focus loss after Return applies nothing more";
    EXPECT_EQ(changedCalls, 1);

    display.openEditor(0, 0);
    display.fieldEditor->setText("5k", false);
    display.fieldEditor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    pumpMessages(20);
    // Escape closes the editor and keeps the frequency set by Return.
    EXPECT_NEAR(value(0, "freq"), 2000.0f, 0.05f);
    EXPECT_FALSE(display.fieldEditor->isVisible());
}

TEST_F(EqDisplayFieldEditor, TabMovesThroughTheFieldsAndSkipsAMissingGain)
{
    struct Case
    {
        const char* why;
        int shape;
        int field;
        bool forward;
        int next;
    };
    // The fields cycle 0 → 1 → 2 → 0, and Shift-Tab runs the other way. A High Cut has no gain
    // field, so both directions skip field 1.
    const Case cases[] = {
        {"Bell gain to Q", bell, 1, true, 2},
        {"Bell Q to frequency", bell, 2, true, 0},
        {"Bell frequency back to Q", bell, 0, false, 2},
        {"High Cut frequency to Q", highCut, 0, true, 2},
        {"High Cut Q back to frequency", highCut, 2, false, 0},
    };
    for (const auto& c : cases)
    {
        makeBand(0, c.shape, 1000.0f);
        display.openEditor(0, c.field);
        display.fieldEditor->keyPressed(juce::KeyPress(
            juce::KeyPress::tabKey, c.forward ? juce::ModifierKeys() : juce::ModifierKeys::shiftModifier, 0));
        EXPECT_TRUE(display.fieldEditor->isVisible()) << c.why;
        EXPECT_EQ(display.editorBand, 0) << c.why;
        EXPECT_EQ(display.editorField, c.next) << c.why;
    }
}

// The focus loss of the field Tab leaves is reported later, from a posted message; it must not close the field
// Tab opened. Keyboard focus needs a window on an X display. The late message is delivered by hand, so that
// focus changes of the window system in the meantime play no part.
TEST_F(EqDisplayFieldEditor, TheFieldTabOpensStaysOpenAfterTheLateFocusLoss)
{
    // Skips when no X display can be opened.
    if (!zolt::test::openDisplay())
        GTEST_SKIP() << "no X display";

    makeBand(0, bell, 1000.0f, 3.0f);
    juce::DocumentWindow window("ZOLT", juce::Colours::black, 0);
    // The window does not own the display, and the content is cleared at the end so the fixture's
    // display is detached before the window is destroyed.
    window.setContentNonOwned(&display, true);
    window.setVisible(true);
    pumpMessages(100);

    display.openEditor(0, 1);
    display.fieldEditor->keyPressed(juce::KeyPress(juce::KeyPress::tabKey));
    ASSERT_TRUE(display.fieldEditor->hasKeyboardFocus(true));
    // The late focus loss is delivered by hand, after Tab has already opened field 2.
    display.fieldEditor->onFocusLost();

    EXPECT_TRUE(display.fieldEditor->isVisible());
    EXPECT_EQ(display.editorBand, 0);
    EXPECT_EQ(display.editorField, 2);
    window.clearContentComponent();
}

} // namespace
} // namespace zolt::test::editing
