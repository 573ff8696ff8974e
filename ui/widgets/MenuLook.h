// The look of popup menus, tooltips and text fields: light menus with ink text and highlight,
// dark tooltips and dark text fields with white text. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zolt::ui
{
class MenuLook : public juce::LookAndFeel_V4
{
public:
    MenuLook();
    ~MenuLook() override;

    juce::Font getPopupMenuFont() override;
    // A closing menu has what it covered repainted (see UncoverRepaint).
    void preparePopupMenuWindow(juce::Component& window) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MenuLook)
};
} // namespace zolt::ui
