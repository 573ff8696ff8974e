// What the tests that show windows on an X display need of it. Test helper; message thread.
#pragma once

#include "support/DispatchMessages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <cstdlib>

namespace zolt::test
{

// True when an X display is given. On a server without a window manager nobody has made the window manager's
// atoms (WM_PROTOCOLS, WM_STATE, ...): JUCE then names atom 0 in the requests that create a window, and outside
// its own application class it sets no handler for the errors that come back, so Xlib's default one would end
// the test program. Errors are ignored from here on.
inline bool openDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        return false;
    if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
    {
        using ErrorHandler = int (*)(void*, void*);
        using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
        if (auto setHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler")))
            setHandler([](void*, void*) { return 0; });
    }
    return true;
}

// Gives a window on the desktop the input focus, as the click that opens a menu would, and waits for the
// server's word. A menu closes itself at once while no window of the program has had the focus, and without a
// window manager no window gets it by being shown.
inline bool activate(juce::Component& window)
{
    window.toFront(true);
    const auto active = [&]
    {
        auto* peer = window.getPeer();
        return peer != nullptr && peer->isFocused() && juce::Process::isForegroundProcess();
    };
    for (int waited = 0; waited < 3000 && !active(); waited += 20)
        dispatchMessages(20);
    return active();
}

// The button with this text in a window (a dialog's "OK", "Cancel", "Open").
inline juce::Button* findButton(juce::Component& window, const juce::String& text)
{
    for (auto* child : window.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* button = findButton(*child, text))
            return button;
    }
    return nullptr;
}

// Clicks the button with this text in a window as the mouse would, once it is enabled (a dialog enables some
// only after its own change messages); false when there is no such button or it stays disabled.
inline bool pressButton(juce::Component& window, const juce::String& text)
{
    auto* button = findButton(window, text);
    for (int waited = 0; waited < 2000 && button != nullptr && !button->isEnabled(); waited += 20)
        dispatchMessages(20);
    if (button == nullptr || !button->isEnabled())
        return false;
    button->triggerClick();
    return true;
}

} // namespace zolt::test
