// Names shared by the plug-in state writer and reader, the parameter tree and the preset files.
// Constants; any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace zolt::ids
{

inline const juce::Identifier root{"ZOLT"};
inline const juce::Identifier parameters{"ZOLTParameters"};
inline const juce::Identifier stateVersion{"stateVersion"};
inline const juce::Identifier pluginVersion{"pluginVersion"};
inline const juce::Identifier param{"PARAM"};
inline const juce::Identifier id{"id"};
inline const juce::Identifier value{"value"};

inline constexpr int stateVersionNumber = 2;
inline constexpr const char* pluginVersionText = "1.0.1";

} // namespace zolt::ids
