// X11: walks up from the component's native window to the host's top-level window and reads its name.
// The top-level window is the nearest ancestor that the window manager marks with WM_STATE, or, without a
// window manager, the ancestor just below the root. Its _NET_WM_NAME (UTF-8) is preferred over WM_NAME.
// Uses the X connection and the X11 entry points that JUCE has already opened, so nothing more is linked.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/HostWindow.h"

namespace zolt::platform
{

namespace
{

struct PropertyText
{
    juce::String text;
    bool found = false;
};

PropertyText readTextProperty(::Display* display, ::Window window, Atom property)
{
    auto* x = juce::X11Symbols::getInstance();
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, bytesAfter = 0;
    unsigned char* data = nullptr;
    PropertyText result;
    if (x->xGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &actualType, &actualFormat,
                              &items, &bytesAfter, &data) == Success &&
        actualType != None)
    {
        result.found = true;
        if (data != nullptr && actualFormat == 8)
            result.text = juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(items));
    }
    if (data != nullptr)
        x->xFree(data);
    return result;
}

} // namespace

juce::String hostWindowTitle(juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return {};

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return {};

    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;

    const Atom wmState = x->xInternAtom(display, "WM_STATE", True);
    const Atom netWmName = x->xInternAtom(display, "_NET_WM_NAME", False);
    const Atom wmName = x->xInternAtom(display, "WM_NAME", False);

    auto window = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
    ::Window topLevel = 0;
    for (int depth = 0; depth < 64; ++depth)
    {
        if (wmState != None && readTextProperty(display, window, wmState).found)
        {
            topLevel = window;
            break;
        }
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;
        if (x->xQueryTree(display, window, &root, &parent, &children, &numChildren) == 0)
            break;
        if (children != nullptr)
            x->xFree(children);
        if (parent == 0 || parent == root)
        {
            topLevel = window;
            break;
        }
        window = parent;
    }
    if (topLevel == 0)
        return {};

    if (auto name = readTextProperty(display, topLevel, netWmName); name.text.isNotEmpty())
        return name.text;
    return readTextProperty(display, topLevel, wmName).text;
}

} // namespace zolt::platform
