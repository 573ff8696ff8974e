// The header's undo, redo and A/B actions on the view's own processor's history.
#include "ui/MainView.h"

#include "core/ZOLTAudioProcessor.h"
#include "ui/widgets/Fonts.h"

#include <gtest/gtest.h>

namespace
{

// The parameter references are bound while the fixture is built. `processor` is declared before
// them, so it already exists.
struct HeaderActions : ::testing::Test
{
    // Held as the editor holds it, so the faces are parsed once per test, not at every text measurement.
    std::shared_ptr<TavrinFonts::FontSet> fonts = TavrinFonts::getFontSet();
    ZOLTAudioProcessor processor;
    zolt::MainView view{processor.controller()};
    juce::RangedAudioParameter& depth = *processor.controller().parameters().getParameter("depth");
    juce::RangedAudioParameter& out = *processor.controller().parameters().getParameter("out");

    // Wraps the value change in begin and end calls so it forms one gesture, as a user's drag
    // would.
    static void set(juce::RangedAudioParameter& parameter, float value)
    {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost(value);
        parameter.endChangeGesture();
    }
};

} // namespace

// After one committed edit the history holds 2 entries: the initial state plus the edit. At the
// last step the redo key is disabled, and a further redo is a no-op.
TEST_F(HeaderActions, AnEditIsOneStepThatUndoTakesBackAndRedoBringsBack)
{
    const float before = depth.getValue();
    set(depth, 0.8f);
    view.commitAndRefresh();
    EXPECT_EQ(processor.controller().history().numEntries(), 2);

    view.undo();
    EXPECT_FLOAT_EQ(depth.getValue(), before);
    EXPECT_TRUE(view.redoKey.isEnabled());

    view.redo();
    EXPECT_FLOAT_EQ(depth.getValue(), 0.8f);
    EXPECT_FALSE(view.redoKey.isEnabled());

    view.redo();
    EXPECT_FLOAT_EQ(depth.getValue(), 0.8f) << "redo at the last step changes nothing";
}

// `out` is changed without `commitAndRefresh`. `undo` first commits that pending change as a step
// and then undoes it, so `out` reverts while the committed `depth` of 0.3 stays.
TEST_F(HeaderActions, UndoFirstCommitsAChangeNobodyReported)
{
    set(depth, 0.3f);
    view.commitAndRefresh();
    set(out, 0.9f); // no callback fired
    const float outBefore = 0.9f;

    view.undo();
    EXPECT_NE(out.getValue(), outBefore) << "the uncommitted change is the step undone";
    EXPECT_FLOAT_EQ(depth.getValue(), 0.3f) << "the committed one stays";
}

// Choosing the active slot adds no step. Switching to an empty B copies A's state, which may add
// at most one step. After that each slot keeps its own value: A 0.4, B 0.6.
TEST_F(HeaderActions, SlotsSwitchOnlyWhenAnotherOneIsChosen)
{
    set(depth, 0.4f);
    view.commitAndRefresh();
    const int entries = processor.controller().history().numEntries();

    view.selectSlot(0);
    EXPECT_EQ(processor.controller().history().numEntries(), entries)
        << "A while A is active: nothing changed, no step";
    EXPECT_EQ(processor.controller().history().getActiveSlot(), 0);

    view.selectSlot(1);
    EXPECT_EQ(processor.controller().history().getActiveSlot(), 1);
    EXPECT_FLOAT_EQ(depth.getValue(), 0.4f) << "an empty B starts as a copy";
    EXPECT_LE(processor.controller().history().numEntries(), entries + 1);

    set(depth, 0.6f);
    view.commitAndRefresh();
    view.selectSlot(0);
    EXPECT_FLOAT_EQ(depth.getValue(), 0.4f);
    view.selectSlot(1);
    EXPECT_FLOAT_EQ(depth.getValue(), 0.6f);
}

// The copy key writes the current setting into the other slot without a history step. The later
// change to A (0.2) does not reach B, which still holds 0.7.
TEST_F(HeaderActions, CopyToTheOtherSlotAddsNoStepAndIsAppliedLater)
{
    set(depth, 0.7f);
    view.commitAndRefresh();
    const int entries = processor.controller().history().numEntries();

    view.copySlotKey.onClick();
    EXPECT_EQ(processor.controller().history().numEntries(), entries);

    set(depth, 0.2f);
    view.commitAndRefresh();
    view.selectSlot(1);
    EXPECT_FLOAT_EQ(depth.getValue(), 0.7f) << "B holds what was copied";
}

// The other view's commit, undo and slot switch must leave this processor at its single initial
// entry, slot A and its own depth.
TEST_F(HeaderActions, AViewOfAnotherInstanceActsOnlyOnThatInstance)
{
    ZOLTAudioProcessor other;
    zolt::MainView otherView{other.controller()};
    auto& otherDepth = *other.controller().parameters().getParameter("depth");
    const float ownDepth = depth.getValue();

    set(otherDepth, 0.9f);
    otherView.commitAndRefresh();
    otherView.undo();
    otherView.selectSlot(1);

    EXPECT_EQ(processor.controller().history().numEntries(), 1);
    EXPECT_EQ(processor.controller().history().getActiveSlot(), 0);
    EXPECT_FLOAT_EQ(depth.getValue(), ownDepth);
    EXPECT_EQ(other.controller().history().getActiveSlot(), 1);
}
