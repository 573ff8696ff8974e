// Whether a test can open windows: an X display is given (xvfb-run); skipped elsewhere. Test helper.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

#include <dlfcn.h>

namespace zolt::test
{

// A bare X server without a window manager reports errors (atoms a window manager would have made) that JUCE
// outside its own application class does not trap: a test that opens windows ignores them.
inline bool openTestDisplay()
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
// event loop for them. Needs openTestDisplay.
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

} // namespace zolt::test
