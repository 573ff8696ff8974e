/*
 * A text button that paints its caption in one of three styles and passes presses on through three
 * owner callbacks. mouseDown and mouseUp both go through deliver, which notices when a callback
 * opened a modal component and clears the hover look once that closes. pressDelivered pairs each
 * delivered press with an onMouseUp. onClick fires only for an enabled key released inside its
 * bounds. hovered, lit and onDark together choose paint's colours.
 */
#include "ui/widgets/TextKey.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace zolt::ui
{
namespace
{
// Used by both measuring and painting, so the preferred width fits the drawn caption.
juce::Font keyFont()
{
    return makeFont(8.5f, 3, 0.15f);
}
} // namespace

TextKey::TextKey(juce::String caption, int keyStyle) : text(std::move(caption)), style(keyStyle)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

TextKey::~TextKey() = default;

void TextKey::setText(const juce::String& newText)
{
    if (newText == text)
        return;
    text = newText;
    repaint();
}

int TextKey::getPreferredWidth() const
{
    const auto width = textWidth(keyFont(), text);
    // A caption 30 wide gives 34 for plain, and 46 for led or dropDown, which leaves room for the
    // dot or arrow.
    return juce::roundToInt(width + (style == plain ? 4.0f : 16.0f));
}

void TextKey::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void TextKey::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void TextKey::visibilityChanged()
{
    // A hidden key hears no exit; shown again, it waits for the pointer to enter.
    if (!isVisible())
        hovered = false;
}

void TextKey::deliver(const std::function<void()>& callback)
{
    if (!callback)
        return;

    auto& modal = *juce::ModalComponentManager::getInstance();
    // A callback that opened a menu or dialog shows up as a rise in this count.
    const auto modalBefore = modal.getNumModalComponents();
    // The callback may delete the key.
    const SafePointer<TextKey> key(this);
    callback();
    if (key == nullptr || modal.getNumModalComponents() <= modalBefore)
        return;

    // Index 0 is the topmost modal component, the one just opened. The SafePointer skips a key
    // deleted before it closes.
    modal.attachCallback(modal.getModalComponent(0), juce::ModalCallbackFunction::create(
                                                         [key](int)
                                                         {
                                                             if (key != nullptr)
                                                             {
                                                                 key->hovered = false;
                                                                 key->repaint();
                                                             }
                                                         }));
}

void TextKey::mouseDown(const juce::MouseEvent&)
{
    // Cleared first, so a press on a disabled key is never answered.
    pressDelivered = false;
    if (!isEnabled())
        return;

    pressDelivered = true;
    deliver(onMouseDown);
}

void TextKey::mouseUp(const juce::MouseEvent& event)
{
    const auto enabled = isEnabled();
    // Reads the flag and clears it in one step.
    const auto answerPress = std::exchange(pressDelivered, false);

    // A key disabled after its press still gets onMouseUp, but never onClick.
    if (!enabled && !answerPress)
        return;

    const SafePointer<TextKey> key(this);
    deliver(onMouseUp);
    // onMouseUp may have deleted the key.
    if (key == nullptr)
        return;

    const auto position = event.getPosition();
    // A release after dragging off the key is not a click.
    if (enabled && onClick && position.x >= 0 && position.x < getWidth() && position.y >= 0 && position.y < getHeight())
        deliver(onClick);
}

void TextKey::paint(juce::Graphics& g)
{
    const auto h = static_cast<float>(getHeight());
    // While another modal component blocks the key, it shows no hover.
    const auto showHover = hovered && isEnabled() && !isCurrentlyBlockedByAnotherModalComponent();

    juce::Colour colour;
    if (onDark)
        colour = juce::Colours::white.withAlpha(static_cast<juce::uint8>(lit ? 0xF2 : (showHover ? 0xCC : 0x80)));
    else
        colour = (lit || showHover) ? ink : palette[3];

    auto textX = 0;
    if (style == led)
    {
        juce::Colour ledColour;
        if (onDark)
            ledColour = juce::Colours::white.withAlpha(static_cast<juce::uint8>(lit ? 0xF2 : 0x2E));
        else
            ledColour = lit ? ink : inkShade;

        g.setColour(ledColour);
        // A 5-pixel dot centred vertically at x 1; the caption then starts at 11.
        g.fillEllipse(1.0f, h / 2.0f - 2.5f, 5.0f, 5.0f);
        textX = 11;
    }

    const auto font = keyFont();
    g.setFont(font);
    // With height 20 the baseline is 13.
    const auto baseline = juce::roundToInt(h / 2.0f + 3.0f);

    if (onDark)
    {
        g.setColour(colour);
        g.drawSingleLineText(text, textX, baseline, juce::Justification::left);
    }
    else
    {
        drawShadowedText(g, text, textX, baseline, colour, juce::Justification::left);
    }

    if (style == dropDown)
    {
        // The arrow's tip sits 7 pixels past the caption's end and spans 6 by 3 pixels.
        const auto a = textWidth(font, text) + 7.0f;
        juce::Path arrow;
        arrow.startNewSubPath(a - 3.0f, h / 2.0f - 1.5f);
        arrow.lineTo(a, h / 2.0f + 1.5f);
        arrow.lineTo(a + 3.0f, h / 2.0f - 1.5f);
        g.setColour(colour);
        g.strokePath(arrow, juce::PathStrokeType(1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void TextKey::collectTexts(juce::StringArray& out)
{
    // Caption first, then the tooltip.
    out.add(text);
    out.add(getTooltip());
}
} // namespace zolt::ui
