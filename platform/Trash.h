// Moving a file to the user's trash the freedesktop way (Trash/files plus an info/*.trashinfo record).
// Message thread.
#pragma once

#include "platform/FileMove.h"

#include <juce_core/juce_core.h>

namespace zolt::platform
{

// The trash folder: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
juce::File trashFolder();

// Moves the file into trashFolder()/files under a free name and writes its .trashinfo record, creating the
// folders when missing. False when the file does not exist or cannot be moved whole (nothing is left behind, and the
// file stays where it was); calls are the file system's, replaced only by tests.
bool moveToTrash(const juce::File& file, const FileCalls& calls = {});

} // namespace zolt::platform
