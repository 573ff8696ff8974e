// The display's overlays: one at a time, the key lamps, bounds on the plot, the Session Map's callbacks, and the
// overlap source.
#include "DisplayTestSupport.h"

#include "ui/panels/SessionMap.h"
#include "ui/panels/ToneMatchPanel.h"

namespace
{
using zolt::displaytest::DisplayFixture;

using EqDisplayOverlays = DisplayFixture;

// The fixture's display is not on screen, so an overlay opens at full alpha and a replaced one is
// deleted at once instead of fading; the keys' lamps track whichever overlay is current.
TEST_F(EqDisplayOverlays, AtMostOneOverlayAndTheKeysFollow)
{
    layOut();
    display->matchKey.onClick();
    ASSERT_NE(display->toneMatchPanel, nullptr);
    EXPECT_EQ(display->toneMatchPanel->getAlpha(), 1.0f) << "not on screen: no fade";
    EXPECT_EQ(display->toneMatchPanel->getBounds(), juce::Rectangle<int>(34, 28, 898, 386));
    EXPECT_TRUE(display->matchKey.lit);
    EXPECT_EQ(display->currentOverlay(), display->toneMatchPanel.get());

    display->sessionKey.onClick();
    EXPECT_EQ(display->toneMatchPanel, nullptr);
    ASSERT_NE(display->sessionMap, nullptr);
    EXPECT_FALSE(display->matchKey.lit);
    EXPECT_TRUE(display->sessionKey.lit);
    EXPECT_EQ(display->fadingOverlay, nullptr) << "not on screen: deleted at once";
    EXPECT_TRUE(display->sessionMap->getWantsKeyboardFocus());

    display->setSize(1068, 498);
    // After the resize the overlay still fills the plot: with 34 + 36 and 28 + 24 pixels of inset,
    // 1068 by 498 leaves 998 by 446.
    EXPECT_EQ(display->sessionMap->getBounds(), juce::Rectangle<int>(34, 28, 998, 446));

    // A second click on the lit key closes its overlay rather than opening it again.
    display->sessionKey.onClick();
    EXPECT_EQ(display->sessionMap, nullptr);
    EXPECT_FALSE(display->sessionKey.lit);
    EXPECT_EQ(display->currentOverlay(), nullptr);

    // Hiding overlays that are already closed must add nothing, so 9 children remain, the keys
    // alone.
    display->showToneMatch(false);
    display->showSessionMap(false);
    EXPECT_EQ(display->getNumChildComponents(), 9) << "only the keys";
}

TEST_F(EqDisplayOverlays, SessionMapCallbacksActOnTheDisplay)
{
    layOut();
    int edited = 0;
    display->onEditInstance = [&](int id) { edited = id; };
    display->showSessionMap(true);
    auto& map = dynamic_cast<zolt::SessionMap&>(*display->sessionMap);

    map.onEditInstance(42);
    EXPECT_EQ(edited, 42);
    // -1 is kept as the source as it is, while this instance's own id is turned into 0 below.
    map.onSetOverlapSource(-1);
    EXPECT_EQ(map.getOverlapSource(), -1);
    map.onSetOverlapSource(processor.controller().instanceId());
    EXPECT_EQ(display->overlapSource, 0) << "this instance is never its own overlap source";
    EXPECT_EQ(map.viewMin, display->viewMin);

    map.onClose();
    EXPECT_EQ(display->sessionMap, nullptr);
}

TEST_F(EqDisplayOverlays, SettingTheOverlapSourceRestartsItsAnalyser)
{
    display->setOverlapSource(-1);
    display->overlapAnalyzer.hasData = true;
    display->setOverlapSource(-1);
    EXPECT_FALSE(display->overlapAnalyzer.hasData);
    EXPECT_EQ(display->overlapAnalyzer.order, display->analyzerSettings.order);
    EXPECT_EQ(display->overlapAnalyzer.fallTime, display->analyzerSettings.fallTime);
}

} // namespace
