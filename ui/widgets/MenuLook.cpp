/*
 * Sets the colours of popup menus, tooltips and text fields once in the constructor and gives
 * menus their own font. Each popup window it prepares is handed to UncoverRepaint, so that closing
 * the menu repaints what it covered.
 */
#include "ui/widgets/MenuLook.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/UncoverRepaint.h"

namespace zolt::ui
{
MenuLook::MenuLook()
{
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xFFFBFBFCu));
    setColour(juce::PopupMenu::textColourId, juce::Colour(0xFF101115u));
    // The highlight colour matches the palette's ink, and the header text below matches
    // palette[3]. They are written as literals here, so a palette change does not reach them.
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xFF101115u));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xFFFFFFFFu));
    setColour(juce::PopupMenu::headerTextColourId, juce::Colour(0xFF5D636Cu));
    setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(0xFF101115u));
    setColour(juce::TooltipWindow::textColourId, juce::Colour(0xFFFFFFFFu));
    // With zero alpha no tooltip outline shows.
    setColour(juce::TooltipWindow::outlineColourId, juce::Colour(0x00000000u));
    setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xFF101115u));
    setColour(juce::TextEditor::textColourId, juce::Colour(0xFFFFFFFFu));
    setColour(juce::TextEditor::highlightColourId, juce::Colour(0x40FFFFFFu));
    setColour(juce::TextEditor::outlineColourId, juce::Colour(0x66FFFFFFu));
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0xCCFFFFFFu));
    setColour(juce::CaretComponent::caretColourId, juce::Colour(0xFFFFFFFFu));
}

MenuLook::~MenuLook() = default;

juce::Font MenuLook::getPopupMenuFont()
{
    return makeFont(12.0f, 2, 0.0f);
}

void MenuLook::preparePopupMenuWindow(juce::Component& window)
{
    // The base preparation runs first. The watcher then starts from the bounds the window has at
    // this point and follows its later moves and its deletion.
    juce::LookAndFeel_V4::preparePopupMenuWindow(window);
    // The watcher deletes itself with the window, so nothing here keeps or frees it.
    UncoverRepaint::watch(window);
}
} // namespace zolt::ui
