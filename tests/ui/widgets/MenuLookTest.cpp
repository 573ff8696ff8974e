// The menu look's colours and popup font.
#include "ui/widgets/MenuLook.h"
#include "ui/widgets/Fonts.h"

#include <gtest/gtest.h>

// Each colour id must return exactly the listed ARGB value; on failure the id is printed in hex to
// show which one differs.
TEST(MenuLook, ColoursAndFont)
{
    const auto fontSet = TavrinFonts::getFontSet(); // held, as the editor does, so both fonts share one set
    zolt::ui::MenuLook look;
    struct Case
    {
        int id;
        juce::uint32 argb;
    };
    // Popup menu, tooltip, text editor and caret ids, all answered by the look's own findColour.
    const Case cases[] = {
        {juce::PopupMenu::backgroundColourId, 0xFFFBFBFC},
        {juce::PopupMenu::textColourId, 0xFF101115},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xFF101115},
        {juce::PopupMenu::highlightedTextColourId, 0xFFFFFFFF},
        {juce::PopupMenu::headerTextColourId, 0xFF5D636C},
        {juce::TooltipWindow::backgroundColourId, 0xFF101115},
        {juce::TooltipWindow::textColourId, 0xFFFFFFFF},
        {juce::TooltipWindow::outlineColourId, 0x00000000},
        {juce::TextEditor::backgroundColourId, 0xFF101115},
        {juce::TextEditor::textColourId, 0xFFFFFFFF},
        {juce::TextEditor::highlightColourId, 0x40FFFFFF},
        {juce::TextEditor::outlineColourId, 0x66FFFFFF},
        {juce::TextEditor::focusedOutlineColourId, 0xCCFFFFFF},
        {juce::CaretComponent::caretColourId, 0xFFFFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(look.findColour(c.id).getARGB(), c.argb) << std::hex << c.id;

    const auto font = look.getPopupMenuFont();
    const auto expected = zolt::ui::makeFont(12.0f, 2, 0.0f);
    // The same typeface object, not merely the same name, as makeFont(12, 2, 0) gives, held alive
    // by fontSet; the height must match and there must be no extra kerning.
    EXPECT_EQ(font.getTypefacePtr(), expected.getTypefacePtr());
    EXPECT_FLOAT_EQ(font.getHeight(), expected.getHeight());
    EXPECT_FLOAT_EQ(font.getExtraKerningFactor(), 0.0f);
}
