#include "platform/FileBrowser.h"

namespace zolt::platform
{

bool openInFileBrowser(const juce::File& folder)
{
    // The short-lived shell puts xdg-open in the background and exits at once, so the browser is no child of
    // the host (no zombie, no wait while it runs). The path is the shell's $1, expanded but never re-parsed.
    juce::ChildProcess launcher;
    const juce::StringArray arguments{"/bin/sh", "-c", "xdg-open \"$1\" >/dev/null 2>&1 &", "sh",
                                      folder.getFullPathName()};
    if (!launcher.start(arguments, 0))
        return false;
    return launcher.waitForProcessToFinish(2000) && launcher.getExitCode() == 0;
}

} // namespace zolt::platform
