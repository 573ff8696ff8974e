/*
 * Resolves the per-user data folder, preferring a non-empty override path held in a function-local
 * static string returned by reference.
 */
#include "core/DataFolder.h"

namespace zolt
{

juce::String& dataFolderOverride()
{
    static juce::String path;
    return path;
}

juce::File dataFolder()
{
    const auto& path = dataFolderOverride();
    if (path.isNotEmpty())
        return juce::File(path);

    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("PX7 Audio")
        .getChildFile("ZOLT");
}

} // namespace zolt
