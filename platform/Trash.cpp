#include "platform/Trash.h"

namespace zolt::platform
{

juce::File trashFolder()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share/Trash");
}

bool moveToTrash(const juce::File&) { return false; }

} // namespace zolt::platform
