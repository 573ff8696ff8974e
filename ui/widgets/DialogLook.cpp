/*
 * Paints the preset dialogs. The constructor sets the light colour scheme on the look's colour
 * ids, the font overrides size the title, message and buttons, and drawAlertBox draws the rounded
 * box, an outlined icon and the text layout. Dialog installs one shared DialogLook for as long as
 * it lives, so every open dialog draws with the same instance, and registers its window with
 * UncoverRepaint.
 */
#include "ui/widgets/DialogLook.h"

#include "ui/widgets/UncoverRepaint.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace zolt::ui
{
namespace
{
// Off-white fill of the box, set below as the alert background.
const juce::Colour paper(0xFFFBFBFCu);
constexpr float corner = 4.0f;
// Side of the square the icon is drawn in; the mark's font is half of it, and the warning mark is
// pushed down by 0.3 of it.
constexpr float iconSize = 34.0f;
} // namespace

DialogLook::DialogLook()
{
    setColour(juce::AlertWindow::backgroundColourId, paper);
    setColour(juce::AlertWindow::textColourId, ink);
    setColour(juce::AlertWindow::outlineColourId, palette[10]);
    setColour(juce::TextButton::buttonColourId, palette[9]);
    setColour(juce::TextButton::buttonOnColourId, ink);
    setColour(juce::TextButton::textColourOffId, ink);
    setColour(juce::TextButton::textColourOnId, palette[11]);
    setColour(juce::ComboBox::outlineColourId, palette[10]);
    setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
    setColour(juce::TextEditor::textColourId, ink);
    setColour(juce::TextEditor::highlightColourId, ink.withAlpha(0.18f));
    setColour(juce::TextEditor::highlightedTextColourId, ink);
    setColour(juce::TextEditor::outlineColourId, palette[10]);
    setColour(juce::TextEditor::focusedOutlineColourId, ink);
    setColour(juce::CaretComponent::caretColourId, ink);
}

DialogLook::~DialogLook() = default;

juce::Font DialogLook::getAlertWindowTitleFont()
{
    return makeFont(15.0f, 2, 0.0f);
}

juce::Font DialogLook::getAlertWindowMessageFont()
{
    return makeFont(13.0f, 1, 0.0f);
}

juce::Font DialogLook::getAlertWindowFont()
{
    return makeFont(12.0f, 1, 0.0f);
}

juce::Font DialogLook::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // Half the button height, capped at 13: a 28 px alert button gets 13 px text, a 20 px one gets
    // 10 px.
    return makeFont(juce::jmin(13.0f, static_cast<float>(buttonHeight) * 0.5f), 2, 0.0f);
}

int DialogLook::getAlertWindowButtonHeight()
{
    // drawAlertBox subtracts this from the height it gives the text layout, so the text stops
    // above the button row.
    return 28;
}

void DialogLook::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                              juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(bounds, corner);
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle(bounds.reduced(0.5f), corner, 1.0f);

    // The window leaves an 80 px column for the icon on the left; the icon sits inside it, level with the title.
    int iconSpace = 0;
    const auto type = alert.getAlertType();
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        iconSpace = 80;
        // Placed 23 px in and 26 px down, a 34 px icon spans x 23 to 57, inside the 80 px column
        // and level with the title.
        const juce::Rectangle<float> area(23.0f, 26.0f, iconSize, iconSize);
        juce::Path shape;
        // A warning is a triangle with its apex at the top centre; every other icon type is a
        // circle.
        if (type == juce::MessageBoxIconType::WarningIcon)
            shape.addTriangle(area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                              area.getBottom());
        else
            shape.addEllipse(area);
        g.setColour(ink);
        g.strokePath(shape.createPathWithRoundedCorners(3.0f),
                     juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // Any type that is neither warning nor info gets "?".
        const auto mark = type == juce::MessageBoxIconType::WarningIcon ? "!"
                          : type == juce::MessageBoxIconType::InfoIcon  ? "i"
                                                                        : "?";
        g.setFont(makeFont(iconSize * 0.5f, 3, 0.0f));
        // The triangle is narrow at the top, so its mark is centred in the area below the top 0.3
        // of the icon, about 10 px lower.
        const auto markArea =
            type == juce::MessageBoxIconType::WarningIcon ? area.withTrimmedTop(iconSize * 0.3f) : area;
        g.drawText(mark, markArea, juce::Justification::centred, false);
    }

    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    // The text starts at y 30, right of the icon column, and ends 20 px above the buttons: a 200
    // px tall box gives it 200 - 28 - 20 = 152 px from y 30.
    textLayout.draw(g, juce::Rectangle<float>(bounds.getX() + float(iconSpace), 30.0f,
                                              bounds.getWidth() - float(iconSpace),
                                              bounds.getHeight() - float(getAlertWindowButtonHeight()) - 20.0f));
}

Dialog::Dialog(const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
               juce::Component* owner)
    : juce::AlertWindow(title, message, icon, owner)
{
    setLookAndFeel(&look.get());
    UncoverRepaint::watch(*this);
}

Dialog::~Dialog()
{
    // Cleared in the body, before the look member is released, so the window holds no pointer to a
    // look that is gone.
    setLookAndFeel(nullptr);
}
} // namespace zolt::ui
