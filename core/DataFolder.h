// The per-user data folder: the settings file, the default preset and the "Presets" folder live here.
// Any thread; the override is set only by tests, before any processor exists.
#pragma once

#include <juce_core/juce_core.h>

namespace zolt
{

// When not empty, the full path of the data folder to use instead of the user's own (tests point it at a
// temporary folder; nothing in the plug-in sets it).
juce::String& dataFolderOverride();

// The override when set, else the user's application-data folder / "PX7 Audio" / "ZOLT". Not created here.
juce::File dataFolder();

} // namespace zolt
