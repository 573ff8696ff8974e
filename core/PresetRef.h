// One preset as the preset lists and the current preset name it.
// A plain value; any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace zolt
{

struct PresetRef
{
    juce::String name; // compared exactly, letter case included; empty = no preset
    bool isUser = false;

    bool operator==(const PresetRef&) const = default;
};

} // namespace zolt
