// Tooltips follow the real pointer of an X display: a tip shows only after the pointer rests on its control for the
// delay, and once it shows nothing keeps waiting on the pointer.
#include "ui/widgets/HoverTooltips.h"

#include "support/DispatchMessages.h"
#include "ui/OnScreen.h"

#include <gtest/gtest.h>

namespace
{

struct TipWindow : juce::Component
{
    juce::TextButton first{"first"}, second{"second"};

    // The first button spans x 20 to 120 and the second spans 180 to 280. Point (150, 150) lies on
    // neither, so the pointer has no tip there.
    TipWindow()
    {
        first.setTooltip("First tip");
        second.setTooltip("Second tip");
        addAndMakeVisible(first);
        addAndMakeVisible(second);
        first.setBounds(20, 20, 100, 40);
        second.setBounds(180, 20, 100, 40);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::grey); }
};

constexpr int delayMs = 600;

} // namespace

TEST(HoverTooltips, ATipShowsAfterThePointerRestsOnItsControlAndNothingWaitsOnceItShows)
{
    // The test moves the real pointer, so it needs an X display and is skipped when none opens.
    if (!zolt::test::openDisplay())
        GTEST_SKIP() << "no X display";

    juce::LookAndFeel_V4 look;
    TipWindow window;
    zolt::ui::HoverTooltips tips(window, delayMs, look);
    window.setBounds(60, 60, 300, 200);
    window.addToDesktop(0);
    window.setVisible(true);
    window.toFront(true);
    // Pumping messages for 300 ms lets the window appear on screen before the pointer moves.
    zolt::test::dispatchMessages(300);

    const auto pointTo = [&](juce::Point<int> local, int waitMs)
    {
        zolt::test::movePointerTo(window.localPointToGlobal(local));
        zolt::test::dispatchMessages(waitMs);
    };

    // After 300 ms of the 600 ms delay, a tip is due but not yet shown.
    pointTo({70, 40}, delayMs / 2);
    EXPECT_TRUE(tips.isTipDue());
    EXPECT_EQ(tips.getShownTip(), "");
    // The pointer moves slightly and waits another 100 ms, for 400 ms in all, still short of the
    // delay. The next 300 ms takes the total to 700 ms.
    pointTo({72, 42}, delayMs / 2 - 200);
    EXPECT_EQ(tips.getShownTip(), "") << "not before the delay";
    zolt::test::dispatchMessages(300);
    EXPECT_EQ(tips.getShownTip(), "First tip") << "a small move on the control does not start the wait over";
    EXPECT_FALSE(tips.isTipDue()) << "with the tip shown, nothing waits on the resting pointer";

    pointTo({230, 40}, 100);
    EXPECT_EQ(tips.getShownTip(), "Second tip") << "while tips are read, the next one shows at once";

    pointTo({150, 150}, 100);
    EXPECT_EQ(tips.getShownTip(), "") << "no tip where the pointer has none";
    EXPECT_FALSE(tips.isTipDue());

    // 700 ms on the second control shows its tip, so moving back to the first shows its tip within
    // 100 ms.
    pointTo({230, 40}, 700);
    pointTo({70, 40}, 100);
    EXPECT_EQ(tips.getShownTip(), "First tip");

    // 700 ms on empty space ends the reading, so the first control's tip is due again rather than
    // shown.
    pointTo({150, 150}, 700);
    pointTo({70, 40}, 100);
    EXPECT_EQ(tips.getShownTip(), "") << "once no tip was read for a while, the next waits for its delay again";
    EXPECT_TRUE(tips.isTipDue());

    // x 400 lies beyond the window's 300-pixel width.
    zolt::test::movePointerTo(window.localPointToGlobal(juce::Point<int>(400, 100)));
    zolt::test::dispatchMessages(delayMs + 200);
    EXPECT_EQ(tips.getShownTip(), "") << "a pointer that left the window takes its due tip along";
    EXPECT_FALSE(tips.isTipDue());
    window.removeFromDesktop();
}
