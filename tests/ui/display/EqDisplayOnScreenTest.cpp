// What the display does only while it is on screen: overlays fade in and out, the keyboard focus returns from a
// closed Session Map, and the automatic range grows and shrinks animated. Needs an X display.
#include "DisplayTestSupport.h"

#include "support/DispatchMessages.h"

#include "ui/OnScreen.h"
#include "ui/panels/SessionMap.h"
#include "ui/panels/ToneMatchPanel.h"

namespace
{
using zolt::displaytest::addBell;
using zolt::displaytest::setBandPlain;

struct EqDisplayOnScreen : zolt::displaytest::DisplayFixture
{
    std::unique_ptr<juce::DocumentWindow> window;

    void SetUp() override
    {
        if (!zolt::test::openDisplay())
            GTEST_SKIP() << "no X display";

        layOut();
        window = std::make_unique<juce::DocumentWindow>("ZOLT", juce::Colours::black, 0);
        window->setContentNonOwned(display.get(), true);
        // Showing a top-level window asks the X server for the input focus and moves the keyboard focus to the
        // window at once; the server's focus event comes later. Handled after the test has moved the focus inside
        // the window, that event would hand it back to the window itself. So the focus is dropped and the event
        // awaited: only its handling gives the focus back to the window.
        window->setVisible(true);
        juce::Component::unfocusAllComponents();
        ASSERT_TRUE(zolt::test::activate(*window));
        // The test steps the frames itself.
        display->vblank.reset();
        display->stopTimer();
        ASSERT_TRUE(display->isShowing());
    }

    void TearDown() override
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
    }

    static void pump(int ms) { zolt::test::dispatchMessages(ms); }
};

TEST_F(EqDisplayOnScreen, OverlaysFadeInAndOut)
{
    display->matchKey.onClick();
    ASSERT_NE(display->toneMatchPanel, nullptr);
    EXPECT_EQ(display->overlayAlpha, 0.0f);
    EXPECT_EQ(display->toneMatchPanel->getAlpha(), 0.0f);
    display->tick(0.08);
    EXPECT_NEAR(display->toneMatchPanel->getAlpha(), 0.5f, 0.005f);
    display->tick(0.08);
    EXPECT_EQ(display->toneMatchPanel->getAlpha(), 1.0f);

    auto* panel = display->toneMatchPanel.get();
    display->sessionKey.onClick();
    ASSERT_EQ(display->fadingOverlay.get(), panel) << "the closed panel fades out";
    bool self = true, children = true;
    panel->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children) << "and takes no clicks meanwhile";
    EXPECT_TRUE(display->sessionKey.lit);
    EXPECT_FALSE(display->matchKey.lit);
    EXPECT_EQ(display->sessionMap->getAlpha(), 0.0f);

    display->tick(0.08);
    ASSERT_NE(display->fadingOverlay, nullptr);
    EXPECT_NEAR(display->fadingOverlay->getAlpha(), 0.5f, 0.005f);
    EXPECT_NEAR(display->sessionMap->getAlpha(), 0.5f, 0.005f);
    display->tick(0.1);
    EXPECT_EQ(display->fadingOverlay, nullptr);

    dynamic_cast<zolt::SessionMap&>(*display->sessionMap).onClose();
    EXPECT_EQ(display->sessionMap, nullptr);
    EXPECT_NE(display->fadingOverlay, nullptr);
    // The window holds the X focus, so the focus moves at once; it must also stay once the queued events are in.
    EXPECT_TRUE(display->hasKeyboardFocus(false)) << "closing the map returns the focus to the display";
    pump(200);
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    EXPECT_TRUE(display->hasKeyboardFocus(false))
        << "the focus stays on the display; window active " << window->isActiveWindow() << ", focus on "
        << (focused != nullptr ? focused->getName() + " " + typeid(*focused).name() : juce::String("nothing"));
}

TEST_F(EqDisplayOnScreen, AutomaticRangeGrowsAtOnceAndShrinksLate)
{
    EXPECT_EQ(display->targetRange, 3.0);

    addBell(processor, 0, 1000.0f, 7.0f);
    display->syncFromProcessor();
    display->updateDisplayRange();
    EXPECT_EQ(display->targetRange, 12.0);
    EXPECT_EQ(display->shownRange, 3.0) << "animated from the range shown";
    display->tick(0.175);
    EXPECT_NEAR(display->shownRange, 6.0, 1e-9);
    display->tick(0.175);
    EXPECT_EQ(display->shownRange, 12.0);

    setBandPlain(processor, 0, "gain", 5.2f);
    display->syncFromProcessor();
    display->updateDisplayRange();
    EXPECT_EQ(display->pendingRange, 0.0) << "5.2 dB uses more than 85 % of 6 dB";

    setBandPlain(processor, 0, "gain", 5.0f);
    display->syncFromProcessor();
    display->updateDisplayRange();
    EXPECT_EQ(display->pendingRange, 6.0);
    display->tick(0.25);
    display->tick(0.25);
    EXPECT_EQ(display->targetRange, 12.0);
    display->tick(0.1);
    EXPECT_EQ(display->targetRange, 6.0);
    EXPECT_EQ(display->autoKey.getText(), "AUTO 6 DB");
    display->tick(0.25);
    display->tick(0.25);
    EXPECT_EQ(display->shownRange, 6.0);
}

} // namespace
