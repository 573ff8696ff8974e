// A top-level window covering one display with a MainView of one instance, scaled to fit and centred.
// Created, placed and destroyed by the editor. Message thread only.
#pragma once

#include "ui/MainView.h"
#include "ui/widgets/HoverTooltips.h"
#include "ui/widgets/MenuLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace zolt
{

class InstanceController;

class FullScreenWindow : public juce::Component
{
public:
    FullScreenWindow(InstanceController& controller, std::array<int, 2> baseSize, std::function<void()> onExit,
                     std::function<void(int)> onEditInstance);
    ~FullScreenWindow() override;

    void resized() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

    // The menu of the view's size key: "Exit Full Screen" only.
    void showMenu();
    juce::PopupMenu buildMenu();
    void menuResult(int result);
    // Asks the editor to close the window (through a copy of onExit, which may destroy this window later).
    void exitFullScreen();

    MainView& getView() noexcept { return *view; }

private:
    std::array<int, 2> baseSize;
    std::function<void()> onExit;
    std::unique_ptr<MainView> view;
    zolt::ui::MenuLook menuLook;
    zolt::ui::HoverTooltips tooltips{*this, 600, menuLook};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FullScreenWindow)
};

} // namespace zolt
