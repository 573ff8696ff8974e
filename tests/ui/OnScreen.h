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

// Moves the display's pointer as a hand would. It goes through a connection of its own: a move through the
// framework's connection comes back as events that its round trips read into its queue, where nothing wakes the
// event loop for them. Needs openDisplay.
inline void movePointerTo(juce::Point<int> screenPosition)
{
    static void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr)
        return;
    using Display = void;
    const auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    const auto rootWindow = reinterpret_cast<unsigned long (*)(Display*)>(dlsym(x11, "XDefaultRootWindow"));
    const auto warp =
        reinterpret_cast<int (*)(Display*, unsigned long, unsigned long, int, int, unsigned, unsigned, int, int)>(
            dlsym(x11, "XWarpPointer"));
    const auto sync = reinterpret_cast<int (*)(Display*, int)>(dlsym(x11, "XSync"));
    const auto closeDisplay = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    if (openDisplay == nullptr || rootWindow == nullptr || warp == nullptr || sync == nullptr ||
        closeDisplay == nullptr)
        return;
    if (Display* display = openDisplay(nullptr))
    {
        warp(display, 0, rootWindow(display), 0, 0, 0, 0, screenPosition.x, screenPosition.y);
        sync(display, 0);
        closeDisplay(display);
    }
}

// Gives a window on the desktop the input focus, as the click that opens a menu would, and waits until the
// program has taken the server's focus events and they have settled (a window manager may move the focus away and
// back while it takes the window in). A menu closes itself while the program holds no focus, and without a window
// manager no window gets it by being shown.
inline bool activate(juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    // Only the peer's part: Component::toFront would also move JUCE's keyboard focus at once, which here shows
    // that the focus event has been handled.
    peer->toFront(true);
    const auto active = [&] { return juce::Process::isForegroundProcess() && window.hasKeyboardFocus(true); };
    int held = 0;
    for (int waited = 0; waited < 3000 && held < 200; waited += 10)
    {
        // Requests that wait for a reply read the events before it into Xlib's queue, where nothing wakes the
        // event loop for them; the paint's completion event does.
        window.repaint(0, 0, 1, 1);
        dispatchMessages(10);
        held = active() ? held + 10 : 0;
    }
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

// The picture the X server shows in an area of the screen, read over a connection of its own so that JUCE's
// event queue is left alone; invalid when it cannot be read.
inline juce::Image screenPicture(juce::Rectangle<int> area)
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr || area.isEmpty())
        return {};
    using OpenDisplay = void* (*)(const char*);
    using RootWindow = unsigned long (*)(void*);
    using GetImage = void* (*)(void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int);
    using GetPixel = unsigned long (*)(void*, int, int);
    using DestroyImage = int (*)(void*);
    using CloseDisplay = int (*)(void*);
    const auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    const auto rootWindow = reinterpret_cast<RootWindow>(dlsym(x11, "XDefaultRootWindow"));
    const auto getImage = reinterpret_cast<GetImage>(dlsym(x11, "XGetImage"));
    const auto getPixel = reinterpret_cast<GetPixel>(dlsym(x11, "XGetPixel"));
    const auto destroyImage = reinterpret_cast<DestroyImage>(dlsym(x11, "XDestroyImage"));
    const auto closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
    if (!openDisplay || !rootWindow || !getImage || !getPixel || !destroyImage || !closeDisplay)
        return {};
    void* display = openDisplay(nullptr);
    if (display == nullptr)
        return {};

    juce::Image picture;
    constexpr unsigned long allPlanes = ~0ul;
    constexpr int zPixmap = 2;
    if (void* image =
            getImage(display, rootWindow(display), area.getX(), area.getY(), static_cast<unsigned int>(area.getWidth()),
                     static_cast<unsigned int>(area.getHeight()), allPlanes, zPixmap))
    {
        // A true-colour screen of depth 24, as Xvfb's.
        picture = juce::Image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                picture.setPixelAt(
                    x, y, juce::Colour(static_cast<juce::uint32>(0xFF000000u | (getPixel(image, x, y) & 0xFFFFFFu))));
        destroyImage(image);
    }
    closeDisplay(display);
    return picture;
}

} // namespace zolt::test
