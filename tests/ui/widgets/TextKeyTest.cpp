// The text key: which presses and releases reach the owner, its preferred width, its texts and
// its LED colours.
#include "ui/widgets/TextKey.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

#include "tests/ui/widgets/WidgetEvents.h"

#include <gtest/gtest.h>

using zolt::test::mouseAt;
using zolt::ui::TextKey;

namespace
{
struct Counts
{
    // One tally for each callback the key offers.
    int down = 0, up = 0, click = 0;
};

// The lambdas capture counts by reference, so counts must outlive every event sent to the key.
void count(TextKey& key, Counts& counts)
{
    key.onMouseDown = [&counts] { ++counts.down; };
    key.onMouseUp = [&counts] { ++counts.up; };
    key.onClick = [&counts] { ++counts.click; };
}
} // namespace

TEST(TextKey, PressesAndReleasesReachTheOwner)
{
    struct Case
    {
        const char* why;
        juce::Point<float> release;
        bool enabledAtPress, enabledAtRelease;
        Counts expected;
    };
    // The key is 40 × 16 and the press is at (10, 5); a release at x = 40 or y = 16 lies outside
    // its bounds. Press and release are each judged by the enabled state at their own moment. A
    // press that was reported always gets its release. A release on an enabled key is reported and
    // clicks even when its press was ignored.
    const Case cases[] = {
        {"press and release inside clicks", {10.0f, 5.0f}, true, true, {1, 1, 1}},
        {"release outside does not click", {60.0f, 5.0f}, true, true, {1, 1, 0}},
        {"release on the right edge does not click", {40.0f, 5.0f}, true, true, {1, 1, 0}},
        {"release on the bottom edge does not click", {10.0f, 16.0f}, true, true, {1, 1, 0}},
        {"release just inside the corner clicks", {39.4f, 15.4f}, true, true, {1, 1, 1}},
        {"a disabled key ignores press and release", {10.0f, 5.0f}, false, false, {0, 0, 0}},
        // A hold-to-act owner must always see the end of a press it was told about.
        {"disabled while held: the release still arrives, no click", {10.0f, 5.0f}, true, false, {1, 1, 0}},
        {"enabled while held: the release is delivered and clicks", {10.0f, 5.0f}, false, true, {0, 1, 1}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        TextKey key("SOLO", TextKey::led);
        key.setBounds(0, 0, 40, 16);
        Counts counts;
        count(key, counts);

        key.setEnabled(c.enabledAtPress);
        key.mouseDown(mouseAt(key, {10.0f, 5.0f}, juce::ModifierKeys::leftButtonModifier, {10.0f, 5.0f}));
        // The enabled state may change between press and release, as an owner could do while the
        // key is held.
        key.setEnabled(c.enabledAtRelease);
        key.mouseUp(mouseAt(key, c.release, juce::ModifierKeys(), {10.0f, 5.0f}));

        EXPECT_EQ(counts.down, c.expected.down);
        EXPECT_EQ(counts.up, c.expected.up);
        EXPECT_EQ(counts.click, c.expected.click);
        // Clicks never set lit; only the owner does.
        EXPECT_FALSE(key.lit) << "the key never latches itself";
    }
}

TEST(TextKey, PreferredWidthFollowsTextAndStyle)
{
    // The font the padding is measured against. Plain adds 4 px; led and dropDown add 16 px, then
    // the sum is rounded. So "" gives 4, 16 and 16.
    const auto font = zolt::ui::makeFont(8.5f, 3, 0.15f);
    for (const auto* text : {"", "PRESET"})
    {
        const auto width = zolt::ui::textWidth(font, text);
        EXPECT_EQ(TextKey(text, TextKey::plain).getPreferredWidth(), juce::roundToInt(width + 4.0f)) << text;
        EXPECT_EQ(TextKey(text, TextKey::led).getPreferredWidth(), juce::roundToInt(width + 16.0f)) << text;
        EXPECT_EQ(TextKey(text, TextKey::dropDown).getPreferredWidth(), juce::roundToInt(width + 16.0f)) << text;
    }

    TextKey key("A", TextKey::plain);
    // setText changes the measured text, so the preferred width grows with the longer caption.
    key.setText("A LONGER CAPTION");
    EXPECT_EQ(key.getText(), "A LONGER CAPTION");
    EXPECT_GT(key.getPreferredWidth(), TextKey("A", TextKey::plain).getPreferredWidth());
}

TEST(TextKey, CollectsTextThenTooltipEvenWhenEmpty)
{
    TextKey key("UNDO", TextKey::plain);
    juce::StringArray texts{"before"};
    // collectTexts appends, keeping "before", then adds the text and then the tooltip, even when
    // the tooltip is empty.
    key.collectTexts(texts);
    EXPECT_EQ(texts, juce::StringArray({"before", "UNDO", ""}));

    key.setTooltip("Undo the last change");
    texts.clear();
    key.collectTexts(texts);
    EXPECT_EQ(texts, juce::StringArray({"UNDO", "Undo the last change"}));
}

TEST(TextKey, LedShowsTheLitState)
{
    const auto background = zolt::ui::palette[9];
    // Each key is painted over palette[9]; (3, 7) is sampled as the LED pixel.
    const auto paintKey = [&](bool lit, bool onDark)
    {
        TextKey key("", TextKey::led);
        key.setBounds(0, 0, 30, 16);
        key.lit = lit;
        key.onDark = onDark;
        juce::Image image(juce::Image::ARGB, 30, 16, true);
        juce::Graphics g(image);
        g.fillAll(background);
        key.paintEntireComponent(g, false);
        return image.getPixelAt(3, 7);
    };

    // Lit on a light backdrop, the LED is exactly ink. Unlit, it is inkShade over the backdrop,
    // within 1 on red and green.
    EXPECT_EQ(paintKey(true, false), zolt::ui::ink);
    const auto unlit = paintKey(false, false);
    const auto expectedUnlit = background.overlaidWith(zolt::ui::inkShade);
    EXPECT_NEAR(unlit.getRed(), expectedUnlit.getRed(), 1);
    EXPECT_NEAR(unlit.getGreen(), expectedUnlit.getGreen(), 1);

    // On dark, the lit LED is bright (red above 240) and the unlit one is darker.
    const auto darkLit = paintKey(true, true);
    EXPECT_GT(darkLit.getRed(), 240);
    EXPECT_LT(paintKey(false, true).getRed(), darkLit.getRed());
}

namespace juce
{
// Declared here to reach JUCE's single message-loop step; pump passes true so each call returns
// instead of waiting when nothing is queued.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

// A menu is modal: the pointer leaving the key for it is never reported, so the key must drop its hover look
// when the menu it opened closes, however the owner opened it.
TEST(TextKey, HoverLookEndsWhenTheMenuItOpenedCloses)
{
    // The key is painted on a transparent image, so the highest alpha over all pixels measures how
    // strongly it draws; the hover look draws stronger than idle.
    const auto captionColour = [](TextKey& key)
    {
        juce::Image image(juce::Image::ARGB, 60, 16, true);
        juce::Graphics g(image);
        key.paintEntireComponent(g, false);
        juce::Colour brightest;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 60; ++x)
                if (image.getPixelAt(x, y).getAlpha() > brightest.getAlpha())
                    brightest = image.getPixelAt(x, y);
        return brightest.getAlpha();
    };
    // Up to 50 steps let the messages queued by leaving the modal state run before the look is
    // read again.
    const auto pump = []
    {
        for (int i = 0; i < 50; ++i)
            juce::dispatchNextMessageOnSystemQueue(true);
    };

    // Covers both ways an owner may open its menu, from onMouseDown or from onClick.
    for (const bool opensOnPress : {false, true})
    {
        SCOPED_TRACE(opensOnPress ? "opened by the press" : "opened by the click");
        TextKey key("MIDI", TextKey::dropDown);
        key.onDark = true;
        key.setBounds(0, 0, 60, 16);
        const auto idle = captionColour(key);

        juce::Component menu;
        (opensOnPress ? key.onMouseDown : key.onClick) = [&menu] { menu.enterModalState(false); };
        key.mouseEnter(mouseAt(key, {10.0f, 5.0f}, {}));
        const auto hover = captionColour(key);
        ASSERT_GT(hover, idle);

        key.mouseDown(mouseAt(key, {10.0f, 5.0f}, juce::ModifierKeys::leftButtonModifier, {10.0f, 5.0f}));
        key.mouseUp(mouseAt(key, {10.0f, 5.0f}, juce::ModifierKeys(), {10.0f, 5.0f}));
        ASSERT_TRUE(menu.isCurrentlyModal());
        // While the menu is modal, the key already shows its idle look.
        EXPECT_EQ(captionColour(key), idle) << "the pointer is on the menu";

        menu.exitModalState(0);
        pump();
        // No mouseExit was ever sent, yet closing the menu must leave the key idle.
        EXPECT_EQ(captionColour(key), idle) << "closed without the key hearing the pointer leave";

        key.mouseEnter(mouseAt(key, {10.0f, 5.0f}, {}));
        // A fresh mouseEnter restores exactly the earlier hover look.
        EXPECT_EQ(captionColour(key), hover) << "the next visit lights it again";
    }
}
