// The look of the preset dialogs (name, delete question, warning): a light box with Inter text, its icon inside
// the box, beside the light interface. Message thread.
#pragma once

#include "ui/widgets/MenuLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zolt::ui
{
class DialogLook : public MenuLook
{
public:
    DialogLook();
    ~DialogLook() override;

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    int getAlertWindowButtonHeight() override;
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& textLayout) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DialogLook)
};

// A modal dialog in that look, which keeps the look alive for as long as it is shown: the view that opened it
// may close first. Shown and deleted by its owner like any juce::AlertWindow.
class Dialog : public juce::AlertWindow
{
public:
    Dialog(const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
           juce::Component* owner);
    ~Dialog() override;

private:
    juce::SharedResourcePointer<DialogLook> look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Dialog)
};
} // namespace zolt::ui
