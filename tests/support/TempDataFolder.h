// Points the per-user data folder at a fresh temporary folder for the life of the object, then removes it.
// Test helper; message thread.
#pragma once

#include "core/DataFolder.h"

#include <juce_core/juce_core.h>

namespace zolt::test
{

class TempDataFolder
{
public:
    TempDataFolder() : previous(dataFolderOverride())
    {
        folder.createDirectory();
        dataFolderOverride() = folder.getFullPathName();
    }

    ~TempDataFolder()
    {
        dataFolderOverride() = previous;
        folder.deleteRecursively();
    }

    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const juce::File& get() const noexcept { return folder; }

private:
    juce::String previous;
    // A random name: test processes run side by side, and a shared folder would be deleted under another's feet.
    juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zolt-data-" + juce::Uuid().toString());
};

} // namespace zolt::test
