// Showing a folder in the desktop's file browser without handing its path to a shell for parsing.
// Message thread.
#pragma once

#include <juce_core/juce_core.h>

namespace zolt::platform
{

// Starts xdg-open on the folder in the background; false when it could not be started. The path travels as a
// single argument, so quotes, "$" or backquotes in a folder name cannot alter the command.
bool openInFileBrowser(const juce::File& folder);

} // namespace zolt::platform
