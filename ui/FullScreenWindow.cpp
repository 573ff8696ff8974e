/*
 * Shows one instance's MainView at its fixed base size and fits it to the window with a
 * scale-and-centre transform, filling only the margins around it. The view's size key opens a
 * one-item menu. That item, Escape and F11 all lead to exitFullScreen, which hands control back
 * through the onExit callback.
 */
#include "ui/FullScreenWindow.h"

#include "ui/widgets/Palette.h"

namespace zolt
{

FullScreenWindow::FullScreenWindow(InstanceController& controller, std::array<int, 2> size, std::function<void()> exit,
                                   std::function<void(int)> onEditInstance)
    : baseSize(size), onExit(std::move(exit))
{
    setName("ZOLT");
    setOpaque(true);
    setWantsKeyboardFocus(true);

    view = std::make_unique<MainView>(controller);
    view->setSizeKeyText("FULL SCREEN");
    view->onSizeKey = [this] { showMenu(); };
    view->onEditInstance = std::move(onEditInstance);

    addAndMakeVisible(*view);
}

FullScreenWindow::~FullScreenWindow()
{
    // Destroys the view while the menu look and tooltip helper still exist; member order alone
    // would destroy those two first.
    view.reset();
}

void FullScreenWindow::resized()
{
    const auto [bw, bh] = baseSize;
    view->setBounds(0, 0, bw, bh);
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const auto fw = static_cast<float>(bw);
    const auto fh = static_cast<float>(bh);
    // The smaller ratio keeps the whole view on screen: a 1000×600 base in 1920×1080 gives s =
    // 1.8, an 1800×1080 view shifted 60 to the right.
    const float s = juce::jmin(h / fh, w / fw);
    if (s <= 0.0f)
        return; // no room yet: a zero scale is no transform
    view->setTransform(juce::AffineTransform::scale(s).translated((w - fw * s) / 2.0f, (h - fh * s) / 2.0f));
}

void FullScreenWindow::paint(juce::Graphics& g)
{
    // Only the margins beside the centred view.
    g.excludeClipRegion(view->getBoundsInParent().reduced(1));
    g.fillAll(ui::palette[9]);
}

bool FullScreenWindow::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey || code == juce::KeyPress::F11Key)
    {
        exitFullScreen();
        return true;
    }
    // Other keys go on to the parent components.
    return false;
}

juce::PopupMenu FullScreenWindow::buildMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&menuLook);
    menu.addItem(1, "Exit Full Screen", true, false);
    return menu;
}

void FullScreenWindow::showMenu()
{
    // Scaled with the view through its size key, like the other header menus; opened at the pointer.
    buildMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&view->sizeKey).withMousePosition(),
                              [safe = juce::Component::SafePointer<FullScreenWindow>(this)](int result)
                              {
                                  // The window may be gone before the asynchronous menu closes.
                                  if (safe != nullptr)
                                      safe->menuResult(result);
                              });
}

void FullScreenWindow::menuResult(int result)
{
    // A dismissed menu gives 0 and does nothing.
    if (result == 1)
        exitFullScreen();
}

void FullScreenWindow::exitFullScreen()
{
    // The callback may lead to this window's destruction; a copy outlives that.
    if (auto exit = onExit)
        exit();
}

} // namespace zolt
