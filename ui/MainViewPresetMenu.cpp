// The preset key's menu, the name dialog, the delete question and the warning box of the main view.
#include "ui/MainView.h"

#include "core/InstanceController.h"
#include "core/PresetManager.h"
#include "ui/PresetMenu.h"
#include "ui/widgets/DialogLook.h"

namespace zolt
{

namespace
{

// The dialogs this view shows for the preset actions. The continuations run only while the view exists, so
// the raw pointer they carry is never used after the view is gone.
ui::presetMenu::View dialogsOf(MainView& view)
{
    ui::presetMenu::View v;
    auto* self = &view;
    // Every continuation captures the raw view pointer. Only confirm adds a SafePointer check
    // before running its follow-up.
    v.refreshAll = [self] { self->refreshAll(); };
    v.refresh = [self] { self->timerCallback(); };
    v.askName = [self](const juce::String& title, const juce::String& initialName,
                       std::function<void(const juce::String&)> onName)
    { self->askName(title, initialName, std::move(onName)); };
    v.confirm = [self](const juce::String& title, const juce::String& question, std::function<void()> onConfirmed)
    {
        // The question is parented on the view. Delete returns 1 and answers Return; Cancel
        // returns 0 and answers Escape.
        auto* dialog = new ui::Dialog(title, question, juce::MessageBoxIconType::QuestionIcon, self);
        dialog->addButton("Delete", 1, juce::KeyPress(juce::KeyPress::returnKey));
        dialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
        // The final true has the modal manager delete the dialog once it is dismissed, so the raw
        // new has no other owner.
        dialog->enterModalState(
            true,
            juce::ModalCallbackFunction::create(
                [safe = juce::Component::SafePointer<MainView>(self), onConfirmed = std::move(onConfirmed)](int result)
                {
                    // onConfirmed runs only for Delete, and only while the view still exists.
                    if (result == 1 && safe != nullptr)
                        onConfirmed();
                }),
            true);
    };
    v.warn = [](const juce::String& title, const juce::String& message)
    {
        // The warning has no parent, no callback and a single OK button answering both Return and
        // Escape. It only informs and is deleted when dismissed.
        auto* dialog = new ui::Dialog(title, message, juce::MessageBoxIconType::WarningIcon, nullptr);
        dialog->addButton(TRANS("OK"), 0, juce::KeyPress(juce::KeyPress::returnKey),
                          juce::KeyPress(juce::KeyPress::escapeKey));
        dialog->enterModalState(true, nullptr, true);
    };
    return v;
}

} // namespace

void MainView::showPresetMenu()
{
    // The factory and user lists are taken once, when the menu opens, then moved into the
    // callback. A result index therefore maps to the entries that were shown, even if presets
    // change while the menu is open.
    auto contents = ui::presetMenu::takeContents(controller);
    auto menu = buildPresetMenu(contents.factory, contents.user);
    menu.setLookAndFeel(&menuLook);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&presetKey),
                       [safe = juce::Component::SafePointer<MainView>(this), factory = std::move(contents.factory),
                        user = std::move(contents.user)](int result)
                       {
                           if (safe != nullptr)
                               safe->presetMenuResult(result, factory, user);
                       });
}

void MainView::savePreset()
{
    ui::presetMenu::saveOrAskName(controller, dialogsOf(*this));
}

void MainView::askName(const juce::String& title, const juce::String& initialName,
                       std::function<void(const juce::String&)> onName)
{
    auto* window = new ui::Dialog(title, {}, juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor("name", initialName, {}, false);
    window->addButton("Save", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    // The modal manager deletes the window after the callback has run; the callback only reads from it.
    window->enterModalState(
        true,
        juce::ModalCallbackFunction::create(
            [safe = juce::Component::SafePointer<MainView>(this), window, onName = std::move(onName)](int result)
            {
                // The typed name is read before the modal manager deletes the window. A Cancel, a
                // deleted view or an empty onName does nothing.
                if (result == 1 && safe != nullptr && onName)
                    onName(window->getTextEditorContents("name"));
            }),
        true);
}

juce::PopupMenu MainView::buildPresetMenu(const std::vector<zolt::PresetRef>& factory,
                                          const std::vector<zolt::PresetRef>& user)
{
    // The current preset is passed in for building, while handleResult at the result receives an
    // empty one in that place.
    return ui::presetMenu::build({factory, user, controller.presets().getCurrent()});
}

void MainView::presetMenuResult(int result, const std::vector<zolt::PresetRef>& factory,
                                const std::vector<zolt::PresetRef>& user)
{
    // A result of 0, a dismissed menu, is ignored.
    if (result != 0)
        ui::presetMenu::handleResult(controller, {factory, user, {}}, result, dialogsOf(*this));
}

void MainView::saveAsTyped(const juce::String& title, const juce::String& typed)
{
    ui::presetMenu::saveUnderName(controller, title, typed, dialogsOf(*this));
}

void MainView::renameAsTyped(const juce::String& typed)
{
    // The rename always targets the preset that is current when the name arrives, not the one
    // current when the dialog opened.
    ui::presetMenu::renameTo(controller, controller.presets().getCurrent(), typed, dialogsOf(*this));
}

} // namespace zolt
