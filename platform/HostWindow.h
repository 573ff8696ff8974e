// The title of the host's top-level window that holds a component, read from the windowing system.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zolt::platform
{

// Empty when the component has no native window, or the top-level window has no title.
juce::String hostWindowTitle(juce::Component& component);

} // namespace zolt::platform
