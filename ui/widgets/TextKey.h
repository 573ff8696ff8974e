// The program's button: a caption drawn on its parent's background, plain, with an LED dot or
// with a drop-down arrow. Message thread.
#pragma once

#include "ui/widgets/TextSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zolt::ui
{
class TextKey : public juce::Component, public juce::SettableTooltipClient, public TextSource
{
public:
    enum Style
    {
        plain = 0,
        led = 1,
        dropDown = 2
    };

    TextKey(juce::String text, int style = plain);
    ~TextKey() override;

    std::function<void()> onClick;
    std::function<void()> onMouseDown;
    std::function<void()> onMouseUp;

    void setText(const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }
    int getPreferredWidth() const;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void collectTexts(juce::StringArray& out) override;

private:
    juce::String text;
    int style = plain;
    // A press delivered to the owner is always answered by its release, even when the key was
    // disabled in between: owners pair them to start and stop hold-to-act behaviours.
    bool pressDelivered = false;
    // Kept from enter and exit rather than asked at paint: while a menu or dialog is modal the exit is never
    // delivered, and the pointer's component is stale until it moves again.
    bool hovered = false;

    // Runs an owner's callback; when it opened a modal menu or dialog, the hover look ends as that closes.
    void deliver(const std::function<void()>& callback);

public:
    // Written directly by the owner (followed by a repaint): the on state, and white text for dark surfaces.
    bool lit = false;
    bool onDark = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TextKey)
};
} // namespace zolt::ui
