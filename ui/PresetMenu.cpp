/*
 * Builds the preset popup menu from a Contents snapshot and carries out the chosen item on the
 * controller's presets and settings history. Factory and user presets get ids offset from
 * firstFactory and firstUser by their index in the snapshot, so handleResult resolves them in the
 * same copy the menu showed. Save As, Rename and Delete open a View dialog whose later answer
 * lands in saveUnderName, renameTo or deleteConfirmed. Rename and delete check again, under the
 * state lock, that the current preset is still the one the dialog named.
 */
#include "ui/PresetMenu.h"

#include "core/InstanceController.h"
#include "core/PresetManager.h"
#include "core/SettingsHistory.h"

namespace zolt::ui::presetMenu
{

namespace
{

const juce::String saveTitle{"Save Preset"};
const juce::String saveAsTitle{"Save Preset As"};
const juce::String renameTitle{"Rename Preset"};
const juce::String deleteTitle{"Delete Preset"};
const juce::String deleteFailed{"The preset could not be moved to the recycle bin."};

// The continuation keeps copies of the title and the view but only a reference to the controller,
// which therefore has to outlive the dialog.
void askNameAndSave(InstanceController& controller, const juce::String& title, const juce::String& initialName,
                    const View& view)
{
    view.askName(title, initialName,
                 [&controller, title, view](const juce::String& typed)
                 { saveUnderName(controller, title, typed, view); });
}

// shown is copied into the continuation, so renameTo compares against the preset that was current
// when the dialog opened.
void askNameAndRename(InstanceController& controller, const PresetRef& shown, const View& view)
{
    view.askName(renameTitle, shown.name,
                 [&controller, shown, view](const juce::String& typed) { renameTo(controller, shown, typed, view); });
}

void askToDelete(InstanceController& controller, const PresetRef& shown, const View& view)
{
    view.confirm(deleteTitle, deleteQuestion(shown.name),
                 [&controller, shown, view] { deleteConfirmed(controller, shown, view); });
}

// The folder is created when missing and opened only if it is then a directory, so a failed
// creation or a file of that name opens nothing.
void openPresetsFolder(InstanceController& controller, const View& view)
{
    const auto folder = controller.presets().folder();
    if (!folder.exists())
        folder.createDirectory();
    if (folder.isDirectory())
        view.openFolder(folder);
}

} // namespace

Contents takeContents(InstanceController& controller)
{
    return {PresetManager::factoryNames(), controller.presets().userPresetNames(), controller.presets().getCurrent()};
}

juce::PopupMenu build(const Contents& contents)
{
    const auto& current = contents.current;

    juce::PopupMenu factory;
    for (size_t i = 0; i < contents.factory.size(); ++i)
    {
        const auto& preset = contents.factory[i];
        // Ticked only while a factory preset is current, so a user preset with the same name is
        // not ticked here; the third factory preset gets id 102.
        factory.addItem(firstFactory + static_cast<int>(i), preset.name, true,
                        !current.isUser && preset.name == current.name);
    }

    juce::PopupMenu user;
    for (size_t i = 0; i < contents.user.size(); ++i)
    {
        const auto& preset = contents.user[i];
        user.addItem(firstUser + static_cast<int>(i), preset.name, true, current.isUser && preset.name == current.name);
    }

    juce::PopupMenu menu;
    menu.addSubMenu("Factory", factory);
    menu.addSubMenu("My Presets", user, !contents.user.empty());
    menu.addSeparator();
    // Save, Rename and Delete need a current user preset.
    menu.addItem(save, "Save", current.isUser);
    menu.addItem(saveAs, "Save As...");
    menu.addItem(rename, "Rename...", current.isUser);
    menu.addItem(remove, "Delete", current.isUser);
    menu.addSeparator();
    menu.addItem(copySettings, "Copy Settings");
    menu.addItem(pasteSettings, "Paste Settings");
    menu.addSeparator();
    menu.addItem(saveAsDefault, "Save as Default for New Instances");
    menu.addItem(openFolder, "Open Presets Folder");
    return menu;
}

void handleResult(InstanceController& controller, const Contents& contents, int result, const View& view)
{
    const auto pick = [result](const std::vector<PresetRef>& list, int first) -> const PresetRef*
    {
        const auto index = static_cast<size_t>(result - first);
        // Checking result >= first before using the index keeps a negative difference from
        // wrapping to a large size_t: with five user presets, 1002 gives index 2, while 5 gives
        // null for both lists.
        return result >= first && index < list.size() ? &list[index] : nullptr;
    };
    const auto* preset = pick(contents.factory, firstFactory);
    if (preset == nullptr)
        preset = pick(contents.user, firstUser);
    if (preset != nullptr)
    {
        // Also for the ticked preset: loading it again discards the changes made since.
        controller.presets().load(*preset);
        view.refreshAll();
        return;
    }

    const auto current = controller.presets().getCurrent();
    switch (result)
    {
    case save:
        controller.presets().save();
        break;
    case saveAs:
        // Save As offers the current name only for a user preset, and an empty field for a factory
        // one.
        askNameAndSave(controller, saveAsTitle, current.isUser ? current.name : juce::String(), view);
        break;
    case rename:
        askNameAndRename(controller, current, view);
        break;
    case remove:
        askToDelete(controller, current, view);
        break;
    case copySettings:
        view.copyText(controller.history().copySettings());
        break;
    case pasteSettings:
        // refreshAll runs only when the paste was accepted; the plain refresh below follows either
        // way.
        if (controller.history().pasteSettings(view.pastedText()))
            view.refreshAll();
        break;
    case saveAsDefault:
        controller.presets().saveAsDefault();
        break;
    case openFolder:
        openPresetsFolder(controller, view);
        break;
    default:
        break;
    }
    // Reached by every result that is not a load, including unknown ids and the dialog openers,
    // whose answers refresh again later.
    view.refresh();
}

void saveOrAskName(InstanceController& controller, const View& view)
{
    if (controller.presets().getCurrent().isUser)
    {
        controller.presets().save();
        view.refresh();
        return;
    }
    askNameAndSave(controller, saveTitle, {}, view);
}

void saveUnderName(InstanceController& controller, const juce::String& title, const juce::String& typed,
                   const View& view)
{
    // Only the emptiness and factory-name checks: saving over an existing user preset is allowed.
    const auto message = controller.presets().checkName(typed, false);
    // A rejected name is warned about and nothing is saved; the refresh runs either way.
    if (message.isNotEmpty())
        view.warn(title, message);
    else
        controller.presets().saveAs(typed);
    view.refresh();
}

void renameTo(InstanceController& controller, const PresetRef& shown, const juce::String& typed, const View& view)
{
    juce::String message;
    {
        // The host may have restored another preset while the dialog was open: rename only the one it named.
        const juce::ScopedLock lock(controller.stateLock());
        // When another preset has become current, nothing is renamed and no warning is shown.
        if (controller.presets().getCurrent() == shown)
        {
            message = controller.presets().checkName(typed, true);
            if (message.isEmpty())
                controller.presets().rename(typed);
        }
    }
    if (message.isNotEmpty())
        view.warn(renameTitle, message);
    view.refresh();
}

void deleteConfirmed(InstanceController& controller, const PresetRef& shown, const View& view)
{
    bool removed = false;
    {
        // The answer may come after the host restored another preset: never delete one the question did not name.
        const juce::ScopedLock lock(controller.stateLock());
        // The checks short-circuit, so remove runs only on the named user preset; a failed check
        // and a failed remove give the same warning, which is shown after the lock is released.
        removed = shown.isUser && controller.presets().getCurrent() == shown && controller.presets().remove();
    }
    if (!removed)
        view.warn(deleteTitle, deleteFailed);
    view.refresh();
}

juce::String deleteQuestion(const juce::String& presetName)
{
    return "Move \"" + presetName + "\" to the recycle bin?";
}

} // namespace zolt::ui::presetMenu
