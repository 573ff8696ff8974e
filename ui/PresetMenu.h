// The preset menu and what its items, the typed names and the delete answer do to the processor's presets,
// apart from the dialogs themselves, which the view shows. Message thread only.
#pragma once

#include "core/PresetRef.h"
#include "platform/FileBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zolt
{
class InstanceController;
}

namespace zolt::ui::presetMenu
{

enum ItemId : int
{
    save = 1,
    saveAs = 2,
    rename = 3,
    remove = 4,
    copySettings = 5,
    pasteSettings = 6,
    saveAsDefault = 7,
    openFolder = 8,
    firstFactory = 100, // + index in the factory list
    firstUser = 1000    // + index in the user list
};

// The lists and the current preset as they were when the menu was built: result ids index these copies, so a
// result names the entry that was shown even when files came or went meanwhile.
struct Contents
{
    std::vector<PresetRef> factory;
    std::vector<PresetRef> user;
    PresetRef current;
};

Contents takeContents(InstanceController& controller);
juce::PopupMenu build(const Contents& contents);

// What the preset actions ask of the view that shows them. askName and confirm call their continuation later,
// and only while the view still exists; the others act at once.
struct View
{
    std::function<void()> refreshAll; // after a load or a paste
    std::function<void()> refresh;    // the header refresh after every other action
    std::function<void(const juce::String& title, const juce::String& initialName,
                       std::function<void(const juce::String&)> onName)>
        askName;
    std::function<void(const juce::String& title, const juce::String& question, std::function<void()> onConfirmed)>
        confirm;
    std::function<void(const juce::String& title, const juce::String& message)> warn;

    std::function<void(const juce::String&)> copyText = [](const juce::String& text)
    { juce::SystemClipboard::copyTextToClipboard(text); };
    std::function<juce::String()> pastedText = [] { return juce::SystemClipboard::getTextFromClipboard(); };
    std::function<void(const juce::File&)> openFolder = [](const juce::File& folder)
    { platform::openInFileBrowser(folder); };
};

// A menu result other than 0 (a dismissed menu).
void handleResult(InstanceController& controller, const Contents& contents, int result, const View& view);

// Ctrl+S: saves the current user preset, else asks for a name.
void saveOrAskName(InstanceController& controller, const View& view);

// The typed name of the "Save Preset" and "Save Preset As" dialogs.
void saveUnderName(InstanceController& controller, const juce::String& title, const juce::String& typed,
                   const View& view);

// The typed name of the rename dialog, opened while `shown` was the current preset.
void renameTo(InstanceController& controller, const PresetRef& shown, const juce::String& typed, const View& view);

// "Delete" answered to the question that named `shown`.
void deleteConfirmed(InstanceController& controller, const PresetRef& shown, const View& view);

juce::String deleteQuestion(const juce::String& presetName);

} // namespace zolt::ui::presetMenu
