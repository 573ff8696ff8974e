// A dialog that opens one file, in the look of the other dialogs (light box, Inter text), for a system
// without a native file chooser. Message thread.
#pragma once

#include "ui/widgets/DialogLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zolt::ui
{
class FileOpenDialog
{
public:
    // Patterns as juce::WildcardFileFilter takes them ("*.wav;*.aif"). onResult receives the chosen file, or
    // an empty file when the dialog was cancelled; it is not called once this object is deleted.
    FileOpenDialog(const juce::String& title, const juce::File& start, const juce::String& patterns,
                   std::function<void(const juce::File&)> onResult);
    // Closes the dialog when it is still open.
    ~FileOpenDialog();

    // Shows the dialog, modal and asynchronous, centred over the component (the screen when null).
    void launch(juce::Component* over);

    // The window and its browser, for the owner's tests.
    juce::FileChooserDialogBox& getDialogBox() noexcept { return dialogBox; }
    juce::FileBrowserComponent& getBrowser() noexcept { return browser; }

private:
    class Look;

    juce::SharedResourcePointer<Look> look;
    std::function<void(const juce::File&)> onResult;
    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::FileChooserDialogBox dialogBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FileOpenDialog)
};
} // namespace zolt::ui
