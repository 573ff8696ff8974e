// The full-screen window: the view scaled to fit and centred, the keys and the menu that close it.
#include "ui/FullScreenWindow.h"

#include "core/ZOLTAudioProcessor.h"
#include "ui/widgets/Fonts.h"

#include <gtest/gtest.h>

namespace
{

// exits counts calls to the exit callback; edited stays −1 until an edit request arrives.
struct FullScreen : ::testing::Test
{
    // Held as the editor holds it, so the faces are parsed once per test, not at every text measurement.
    std::shared_ptr<TavrinFonts::FontSet> fonts = TavrinFonts::getFontSet();
    ZOLTAudioProcessor processor;
    int exits = 0;
    int edited = -1;

    // The window takes the controller, the view's base size, a callback for leaving full screen
    // and a callback for instance edits.
    std::unique_ptr<zolt::FullScreenWindow> open(std::array<int, 2> base)
    {
        return std::make_unique<zolt::FullScreenWindow>(
            processor.controller(), base, [this] { ++exits; }, [this](int id) { edited = id; });
    }
};

} // namespace

TEST_F(FullScreen, ViewFillsOneDirectionAndIsCentredInTheOther)
{
    struct Case
    {
        const char* why;
        std::array<int, 2> base;
        int w, h;
        float scale, dx, dy;
    };
    // The scale is the smaller of width ratio and height ratio, and the leftover space is split
    // evenly. Medium landscape: 1080 / 660 = 1.636 beats 1920 / 1100 = 1.745, so 1100 × 1.636 =
    // 1800 wide and dx = (1920 − 1800) / 2 = 60. Portrait: 1080 / 1100 = 0.982, so the view is 648
    // high and centred vertically.
    const Case cases[] = {
        {"medium on a landscape screen", {1100, 660}, 1920, 1080, 1080.0f / 660.0f, 60.0f, 0.0f},
        {"small on a landscape screen", {1000, 600}, 1920, 1080, 1.8f, 60.0f, 0.0f},
        {"large on a landscape screen",
         {1320, 780},
         1920,
         1080,
         1080.0f / 780.0f,
         (1920.0f - 1320.0f * 1080.0f / 780.0f) / 2,
         0.0f},
        {"medium on a portrait screen", {1100, 660}, 1080, 1920, 1080.0f / 1100.0f, 0.0f, (1920.0f - 648.0f) / 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        auto window = open(c.base);
        window->setBounds(0, 0, c.w, c.h);
        auto& view = window->getView();
        // The view keeps its base bounds, and all fitting is done by its transform.
        EXPECT_EQ(view.getBounds(), juce::Rectangle<int>(0, 0, c.base[0], c.base[1]));
        // In JUCE's AffineTransform, mat00 and mat11 are the x and y scales, and mat02 and mat12
        // are the translations.
        const auto t = view.getTransform();
        EXPECT_NEAR(t.mat00, c.scale, 1e-4);
        EXPECT_NEAR(t.mat11, c.scale, 1e-4);
        EXPECT_NEAR(t.mat02, c.dx, 1e-2);
        EXPECT_NEAR(t.mat12, c.dy, 1e-2);
    }
}

TEST_F(FullScreen, IsANamedOpaqueFocusableWindowWithAFullScreenSizeKey)
{
    auto window = open({1100, 660});
    EXPECT_EQ(window->getName(), "ZOLT");
    EXPECT_TRUE(window->isOpaque());
    EXPECT_TRUE(window->getWantsKeyboardFocus());
    EXPECT_EQ(window->getView().sizeKey.getText(), "FULL SCREEN");

    // Invoking the display's edit hook directly shows that it is wired to the fixture's edit
    // lambda.
    window->getView().display.onEditInstance(4);
    EXPECT_EQ(edited, 4) << "edit requests go to the editor's callback";
}

TEST_F(FullScreen, EscapeAndF11CloseItWhateverTheModifiers)
{
    auto window = open({1100, 660});
    using juce::KeyPress;
    using juce::ModifierKeys;
    // Each close key reports handled and fires the exit callback once, so four presses give four
    // exits.
    EXPECT_TRUE(window->keyPressed(KeyPress(KeyPress::escapeKey)));
    EXPECT_TRUE(window->keyPressed(KeyPress(KeyPress::F11Key)));
    EXPECT_TRUE(window->keyPressed(KeyPress(KeyPress::F11Key, ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE(window->keyPressed(KeyPress(KeyPress::escapeKey, ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(exits, 4);
    // Any other key is left unhandled and calls nothing.
    EXPECT_FALSE(window->keyPressed(KeyPress('a')));
    EXPECT_EQ(exits, 4);
}

TEST_F(FullScreen, MenuHasOnlyExitFullScreen)
{
    auto window = open({1100, 660});
    auto menu = window->buildMenu();
    juce::PopupMenu::MenuItemIterator items(menu);
    ASSERT_TRUE(items.next());
    EXPECT_EQ(items.getItem().itemID, 1);
    EXPECT_EQ(items.getItem().text, "Exit Full Screen");
    EXPECT_TRUE(items.getItem().isEnabled);
    EXPECT_FALSE(items.getItem().isTicked);
    EXPECT_FALSE(items.next());

    // Result 0, a dismissed menu, does nothing; only item 1 leaves full screen.
    window->menuResult(0);
    EXPECT_EQ(exits, 0);
    window->menuResult(1);
    EXPECT_EQ(exits, 1);
}
