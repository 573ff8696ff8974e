// The whole editor surface for one processor: the header keys, the equalizer display, the band strip and the
// output section over a cached background. Laid out in design units and scaled by its owner. Message thread only.
#pragma once

#include "core/PresetRef.h"
#include "ui/display/EqDisplay.h"
#include "ui/panels/BandStrip.h"
#include "ui/panels/OutputSection.h"
#include "ui/widgets/FramePacer.h"
#include "ui/widgets/MenuLook.h"
#include "ui/widgets/SettleTimer.h"
#include "ui/widgets/TextKey.h"
#include "ui/widgets/TextSource.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace zolt
{

class InstanceController;

class MainView : public juce::Component, public zolt::ui::TextSource, public juce::Timer
{
public:
    explicit MainView(InstanceController& controller);
    ~MainView() override;

    // Header state: redo, A/B, MIDI learn and the preset label. Every 100 ms and after every edit or menu result.
    void timerCallback() override { refreshHeader(); }
    // Whether anything in the header changed.
    bool refreshHeader();
    // While another window shows the same instance over this view: no ticks, so no repaints, until resumed.
    void setRefreshPaused(bool paused);
    // Texts of the mode, resolution and character keys; the resolution key shows only in Linear Phase.
    void updateChoiceLabels();
    // The size key's text ("100%", "FULL SCREEN"); lays the view out again.
    void setSizeKeyText(const juce::String& text);
    // Turns this view into the view of an instance edited from another instance's window.
    void showEditingHeader(int ownId, const juce::String& ownName, std::function<void()> back);

    void collectTexts(juce::StringArray& out) override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    // Renders the background into backgroundImage at this many physical pixels per design unit.
    void renderBackground(float pixelScale);
    // Takes over another view's rendered background and display layers, so that a new view of the same layout
    // shows its first picture without rendering (stretched until it is rendered sharp at its own scale).
    void adoptPictures(const MainView& other);

    // Header actions.
    void commitAndRefresh();
    void undo();
    void redo();
    void selectSlot(int slot); // 0 = A, 1 = B
    // After a preset load or a paste: everything re-read from the processor.
    void refreshAll();

    // Preset menu and dialogs.
    void showPresetMenu();
    void savePreset();
    void askName(const juce::String& title, const juce::String& initialName,
                 std::function<void(const juce::String&)> onName);
    // The menu's content and its result, apart from showing it (the lists are the copies the menu was built from).
    juce::PopupMenu buildPresetMenu(const std::vector<zolt::PresetRef>& factory,
                                    const std::vector<zolt::PresetRef>& user);
    void presetMenuResult(int result, const std::vector<zolt::PresetRef>& factory,
                          const std::vector<zolt::PresetRef>& user);
    // What the name dialogs do with a typed name ("Save Preset" / "Save Preset As", "Rename Preset").
    void saveAsTyped(const juce::String& title, const juce::String& typed);
    void renameAsTyped(const juce::String& typed);

    // MIDI menu.
    void showMidiMenu();
    // The shown control that MIDI Learn will assign the next controller to, or null.
    juce::Component* armedControl();
    // Moves the mark to the armed control (none while not learning); with the header state.
    void refreshArmedMark();
    void paintOverChildren(juce::Graphics& g) override;
    // Controllers lists the assigned controller numbers, in the order the menu showed them.
    juce::PopupMenu buildMidiMenu(const std::vector<int>& controllers);
    void midiMenuResult(int result, const std::vector<int>& controllers);

    // Mode, character and resolution menus.
    void showChoiceMenu(const char* parameterId, zolt::ui::TextKey& key, int itemLimit);
    void showResolutionMenu();
    juce::PopupMenu buildChoiceMenu(const char* parameterId, int itemLimit);
    juce::PopupMenu buildResolutionMenu();
    // Applies menu item `result` (choice index + 1) to the choice parameter as one gesture and one undo step.
    void choiceMenuResult(const char* parameterId, int result);

    // Shortens text until fits(text) or it has 3 characters or fewer: each step drops the character before a
    // trailing "~". A trailing modified mark "*" is kept after the shortened text. The preset key uses it with
    // its own preferred width.
    static juce::String shortenToFit(juce::String text, const std::function<bool(const juce::String&)>& fits);
    // The editing key's text: "EDITING <edited>   BACK TO <own>" when it fits, else "<edited>   BACK TO <own>",
    // else empty. With shortenNames: "<edited>   BACK TO <own>" with both names shortened as far as needed (the
    // longer one first, each step as shortenToFit takes it, keeping 4 characters of each at the least), else
    // "BACK TO <own>", else "BACK".
    static juce::String fitEditingText(const juce::String& edited, const juce::String& own,
                                       const std::function<bool(const juce::String&)>& fits, bool shortenNames);

    // Members, in declaration order. Public so that owners and tests can reach the children they show.
    std::function<void()> onSizeKey;
    std::function<void(int)> onEditInstance;

    InstanceController& controller;

    EqDisplay display;
    BandStrip bandStrip;
    OutputSection outputSection;

    zolt::ui::TextKey undoKey;
    zolt::ui::TextKey redoKey;
    zolt::ui::TextKey slotAKey;
    zolt::ui::TextKey slotBKey;
    zolt::ui::TextKey copySlotKey;
    zolt::ui::TextKey presetKey;
    zolt::ui::TextKey midiKey;
    juce::String presetLabel;
    std::tuple<bool, bool, bool, juce::String> headerShown;
    zolt::ui::TextKey sizeKey;
    zolt::ui::TextKey modeKey;
    zolt::ui::TextKey characterKey;
    zolt::ui::TextKey resolutionKey;
    zolt::ui::TextKey backKey;

    std::function<void()> onBack;
    juce::String backToName; // the window's own instance, named on the editing key

    // Null when the processor lacks the parameter.
    std::unique_ptr<juce::ParameterAttachment> modeAttachment;
    std::unique_ptr<juce::ParameterAttachment> characterAttachment;
    std::unique_ptr<juce::ParameterAttachment> resolutionAttachment;

    zolt::ui::MenuLook menuLook;
    // Where the armed control's mark is drawn; empty when there is none.
    juce::Rectangle<int> armedMarkArea;

    juce::Image backgroundImage;
    float backgroundScale = 0.0f;
    juce::Rectangle<int> backgroundBounds;
    // Counts renderBackground calls, so the cache can be checked.
    int backgroundRenders = 0;
    // A new pixel scale while the size is still being dragged: the background is stretched until it settles.
    zolt::ui::SettleTimer backgroundSettle;
    bool backgroundRescaleDue = false;
    // The header state is read ten times a second on the screen's frames.
    std::unique_ptr<zolt::ui::FramePacer> headerFrames;

private:
    void layoutHeader();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainView)
};

} // namespace zolt
