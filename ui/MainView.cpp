/*
 * Lays out and runs one instance's editing surface: the display, band strip and output section,
 * and a header of keys for undo, redo, the A/B slots, presets, MIDI learn, size and the three
 * choice parameters. Edits from the display, the strip and the output section all go to
 * commitAndRefresh, and the strip follows the display's focused band. Choice keys relabel through
 * parameter attachments, while a frame pacer calls refreshHeader about every 100 ms to mirror
 * history, slot, learn and preset state. layoutHeader places the right group leftwards from the
 * size key and the left group from x 204. It then fits the optional editing key and the preset
 * name into the room between them, shortening names that do not fit.
 */
#include "ui/MainView.h"

#include "core/InstanceController.h"
#include "core/MidiLearn.h"
#include "core/ParameterIds.h"
#include "core/PresetManager.h"
#include "core/SettingsHistory.h"
#include "ui/panels/DisplayOverlays.h"

namespace zolt
{

namespace
{

constexpr int keyY = 14;
// The fewest characters of a preset name that still say which preset it is.
constexpr int minimumKeptCharacters = 4;
constexpr int keyHeight = 16;
// Tooltip of the back key while its caption shows both names whole; a shortened caption puts the
// full text in the tooltip instead.
const char* const backTooltip = "Back to the instance of this window";

// One step of shortening a name: the character before a trailing "~" goes (the first step puts the "~").
juce::String shortenedByOne(const juce::String& text)
{
    // trimEnd leaves no space before the mark: "BIG DRUMS" becomes "BIG DRU~", then "BIG DR~",
    // "BIG D~" and "BIG~".
    return text.dropLastCharacters(2).trimEnd() + "~";
}

void setLit(ui::TextKey& key, bool lit)
{
    // Repaints only on a change, so the regular header refresh leaves unchanged LEDs alone.
    if (key.lit != lit)
    {
        key.lit = lit;
        key.repaint();
    }
}

} // namespace

MainView::MainView(InstanceController& instance)
    : controller(instance), display(instance), bandStrip(instance, display), outputSection(instance),
      undoKey("UNDO", ui::TextKey::plain), redoKey("REDO", ui::TextKey::plain), slotAKey("A", ui::TextKey::led),
      slotBKey("B", ui::TextKey::led), copySlotKey("A > B", ui::TextKey::plain),
      presetKey("DEFAULT", ui::TextKey::dropDown), midiKey("MIDI", ui::TextKey::led),
      sizeKey("100%", ui::TextKey::dropDown), modeKey("ZERO LATENCY", ui::TextKey::dropDown),
      characterKey("CLEAN", ui::TextKey::dropDown), resolutionKey("MEDIUM", ui::TextKey::dropDown),
      backKey("BACK", ui::TextKey::plain)
{
    // The background covers the view, and the display draws its part of it under its grid: neither needs
    // what lies behind it painted first.
    setOpaque(true);
    provideOverlays(display);
    display.drawBackdrop = [this](juce::Graphics& g, float pixelScale)
    {
        // Rendered again when no image is cached or backgroundBounds no longer matches the view.
        if (!backgroundImage.isValid() || backgroundBounds != getLocalBounds())
            renderBackground(pixelScale);
        // The image covers the whole view, so shifting it by the display's position lines its part
        // up under the display's grid.
        g.drawImage(backgroundImage, getLocalBounds().toFloat() - display.getPosition().toFloat(),
                    juce::RectanglePlacement::stretchToFit);
    };
    display.setOpaque(true);
    backgroundSettle.onSettled = [this]
    {
        backgroundRescaleDue = true;
        repaint();
    };

    addAndMakeVisible(display);
    addAndMakeVisible(bandStrip);
    addAndMakeVisible(outputSection);
    for (auto* key : {&undoKey, &redoKey, &slotAKey, &slotBKey, &copySlotKey, &presetKey, &midiKey, &sizeKey, &modeKey,
                      &characterKey})
        addAndMakeVisible(*key);
    // The resolution and back keys start hidden: updateChoiceLabels shows the first only in Linear
    // Phase, and showEditingHeader shows the second.
    addChildComponent(resolutionKey);
    addChildComponent(backKey);

    undoKey.setTooltip("Undo (Ctrl+Z)");
    redoKey.setTooltip("Redo (Ctrl+Y)");
    slotAKey.setTooltip("Setting A");
    slotBKey.setTooltip("Setting B");
    copySlotKey.setTooltip("Copy the current setting to the other one");
    presetKey.setTooltip("Presets: factory and your own, save, copy and paste the settings");
    midiKey.setTooltip("MIDI Learn: move a control, then a knob of your MIDI controller");
    sizeKey.setTooltip("Interface size, and Full Screen (F11)");
    modeKey.setTooltip("Processing mode: Zero Latency; Analog Phase (analog magnitude and phase, short latency); "
                       "Linear Phase (no phase shift, longer latency)");
    resolutionKey.setTooltip("Linear Phase resolution: higher is more precise in the low end, with more latency. "
                             "Dynamics work up to High.");
    characterKey.setTooltip("Character: harmonics added by the bells, shelves and tilts");
    backKey.setTooltip(backTooltip);

    backKey.onClick = [this]
    {
        if (onBack)
            onBack();
    };
    display.onEditInstance = [this](int id)
    {
        if (onEditInstance)
            onEditInstance(id);
    };
    // The strip always edits whichever band the display has focused.
    display.onSelectionChanged = [this] { bandStrip.bindTo(display.focusedBand); };
    display.onChanged = [this] { commitAndRefresh(); };
    display.onUndo = [this] { undo(); };
    display.onRedo = [this] { redo(); };
    bandStrip.onChange = [this] { commitAndRefresh(); };
    outputSection.onChange = [this] { commitAndRefresh(); };
    // At most three choices of each parameter are offered.
    modeKey.onClick = [this] { showChoiceMenu("mode", modeKey, 3); };
    resolutionKey.onClick = [this] { showResolutionMenu(); };
    characterKey.onClick = [this] { showChoiceMenu("character", characterKey, 3); };

    // A missing parameter leaves its key as it is; the attachment needs a parameter to exist.
    const auto attach = [this](const char* id) -> std::unique_ptr<juce::ParameterAttachment>
    {
        if (auto* parameter = controller.parameters().getParameter(id))
            return std::make_unique<juce::ParameterAttachment>(*parameter, [this](float) { updateChoiceLabels(); });
        return nullptr;
    };
    modeAttachment = attach("mode");
    resolutionAttachment = attach("lpres");
    characterAttachment = attach("character");

    undoKey.onClick = [this] { undo(); };
    redoKey.onClick = [this] { redo(); };
    slotAKey.onClick = [this] { selectSlot(0); };
    slotBKey.onClick = [this] { selectSlot(1); };
    copySlotKey.onClick = [this] { controller.history().copyToOtherSlot(); };
    presetKey.onClick = [this] { showPresetMenu(); };
    midiKey.onClick = [this] { showMidiMenu(); };
    display.onSave = [this] { savePreset(); };
    sizeKey.onClick = [this]
    {
        if (onSizeKey)
            onSizeKey();
    };

    // Bound and labelled once here, before any parameter change or frame has called back.
    bandStrip.bindTo(display.focusedBand);
    updateChoiceLabels();
    timerCallback();
    // Steps on screen frames, every 100 ms on average, so the header stops updating while no
    // frames arrive.
    headerFrames = std::make_unique<ui::FramePacer>(*this, 100.0, [this] { return refreshHeader(); });
}

MainView::~MainView()
{
    // The pacer goes first so that no frame step reaches refreshHeader while the view's members
    // are being torn down.
    headerFrames.reset();
    stopTimer();
}

bool MainView::refreshHeader()
{
    auto& history = controller.history();
    // Redo needs an entry after the current one: index 2 of 5 entries gives 3 < 5, so redo is
    // enabled.
    const bool redo = history.getCurrentIndex() + 1 < history.numEntries();
    const bool slotA = history.getActiveSlot() == 0;
    const bool learning = controller.midiLearn().isLearning();
    // Undo stays enabled whatever the history holds.
    undoKey.setEnabled(true);
    redoKey.setEnabled(redo);
    setLit(slotAKey, slotA);
    setLit(slotBKey, !slotA);
    copySlotKey.setText(slotA ? "A > B" : "B > A");
    setLit(midiKey, learning);
    refreshArmedMark();

    const auto current = controller.presets().getCurrent();
    // A current preset with no name reads NO PRESET; a modified one gets a trailing "*", which
    // shortenToFit keeps through shortening.
    const auto label = current.name.isEmpty()
                           ? juce::String("NO PRESET")
                           : current.name.toUpperCase() + (controller.presets().isModified() ? "*" : "");
    // Laid out again only when the label is new, since the layout re-fits every name and may
    // shorten it.
    if (label != presetLabel)
    {
        presetLabel = label;
        layoutHeader();
    }

    // True only when something the header shows has changed since the last call.
    const auto shown = std::tuple(redo, slotA, learning, label);
    const bool changed = shown != headerShown;
    headerShown = shown;
    return changed;
}

void MainView::setRefreshPaused(bool paused)
{
    headerFrames->setPaused(paused);
    display.setRefreshPaused(paused);
    bandStrip.setRefreshPaused(paused);
    outputSection.setRefreshPaused(paused);
    if (!paused)
        timerCallback();
}

void MainView::updateChoiceLabels()
{
    const auto choiceOf = [this](const char* id)
    { return dynamic_cast<juce::AudioParameterChoice*>(controller.parameters().getParameter(id)); };

    const std::pair<const char*, ui::TextKey*> keys[] = {
        {"mode", &modeKey}, {"lpres", &resolutionKey}, {"character", &characterKey}};
    // Each key found shows its parameter's current choice in capitals; a key with no choice
    // parameter keeps its text.
    for (const auto& [id, key] : keys)
        if (auto* choice = choiceOf(id))
            key->setText(choice->choices[choice->getIndex()].toUpperCase());

    const auto* mode = choiceOf("mode");
    // Laid out afterwards because the character key's position depends on this visibility.
    resolutionKey.setVisible(mode != nullptr && mode->getIndex() == modeLinearPhase);
    layoutHeader();
}

void MainView::setSizeKeyText(const juce::String& text)
{
    sizeKey.setText(text);
    layoutHeader();
}

void MainView::showEditingHeader(int ownId, const juce::String& ownName, std::function<void()> back)
{
    display.windowInstanceId = ownId;
    onBack = std::move(back);
    backToName = ownName;
    // A first caption; layoutHeader fits it to the room and may shorten both names.
    backKey.setText("EDITING " + controller.displayName().toUpperCase() + "   BACK TO " + ownName.toUpperCase());
    backKey.setVisible(true);
    layoutHeader();
}

void MainView::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // With 1000×600, the display is 968×438 at (16, 44). The strip is 608 wide from x 16 and the
    // output section starts at x 624, where the strip ends. Both sit at y 492 with 12 left below
    // them.
    display.setBounds(16, 44, w - 32, h - 162);
    bandStrip.setBounds(16, h - 108, w - 392, 96);
    outputSection.setBounds(w - 376, h - 108, 360, 96);
    layoutHeader();
    // Dropping the image makes the next backdrop draw render it at the new size.
    backgroundImage = {};
}

void MainView::layoutHeader()
{
    // Keys change their texts far more often than the view changes its size, so only resized() drops the
    // background; a header re-layout leaves it cached.
    const auto placeLeftOf = [](ui::TextKey& key, int right)
    {
        const int width = key.getPreferredWidth();
        key.setBounds(right - width, keyY, width, keyHeight);
        return right - width;
    };

    // The right group runs leftwards from 96 short of the right edge; each call returns the new
    // left edge for the next key's gap.
    int left = placeLeftOf(sizeKey, getWidth() - 96);
    left = placeLeftOf(midiKey, left - 26);
    left = placeLeftOf(copySlotKey, left - 26);
    left = placeLeftOf(slotBKey, left - 14);
    left = placeLeftOf(slotAKey, left - 10);
    left = placeLeftOf(redoKey, left - 26);
    left = placeLeftOf(undoKey, left - 14);
    const int presetRight = left - 26;

    // The left group runs rightwards from x 204.
    modeKey.setBounds(204, keyY, modeKey.getPreferredWidth(), keyHeight);
    resolutionKey.setBounds(modeKey.getRight() + 10, keyY, resolutionKey.getPreferredWidth(), keyHeight);
    const int characterX = (resolutionKey.isVisible() ? resolutionKey.getRight() : modeKey.getRight()) + 14;
    characterKey.setBounds(characterX, keyY, characterKey.getPreferredWidth(), keyHeight);

    // An empty label, as before the first refreshHeader, shows DEFAULT.
    const auto presetText = presetLabel.isEmpty() ? juce::String("DEFAULT") : presetLabel;
    int usedRight = characterKey.getRight();
    if (backKey.isVisible())
    {
        // Whole words rather than a clipped caption; the key is as wide as the text it shows. With whole names it
        // leaves the preset key what its whole label needs, and never less than 140 units for a long one. Where
        // the names do not fit so, the way back matters more than the preset's name: the key moves up to the
        // left group's own spacing, takes the preset key's room too and shortens the names, and the preset key
        // makes do with what is left. A shortened text leaves the whole of it to the tooltip.
        presetKey.setText(presetText);
        const int free = presetRight - characterKey.getRight();
        // With 500 free and a preset key 80 wide, max(360, 372) = 372, and a back key of that
        // width leaves 500 − 24 − 372 − 24 = 80 for the preset key.
        const int sharedRoom = juce::jmax(free - 140, free - 48 - presetKey.getPreferredWidth());
        // Each test sets the candidate on the back key to measure it; the caption is set once more
        // after the search.
        const auto fitsIn = [this](int room)
        {
            return [this, room](const juce::String& candidate)
            {
                backKey.setText(candidate);
                return backKey.getPreferredWidth() <= room;
            };
        };
        const auto edited = controller.displayName().toUpperCase();
        const auto own = backToName.toUpperCase();
        int gap = 24;
        auto editingText = fitEditingText(edited, own, fitsIn(sharedRoom), false);
        // No whole caption fits, so the gap shrinks to 14 and the names are shortened into all the
        // free room.
        if (editingText.isEmpty())
        {
            gap = 14;
            editingText = fitEditingText(edited, own, fitsIn(free - gap), true);
        }
        backKey.setText(editingText);
        // Whole means neither name was shortened, with or without the EDITING prefix.
        const bool whole = editingText.endsWith(edited + "   BACK TO " + own);
        backKey.setTooltip(whole ? backTooltip : "EDITING " + edited + "   BACK TO " + own);
        backKey.setBounds(characterKey.getRight() + gap, keyY, backKey.getPreferredWidth(), keyHeight);
        usedRight = backKey.getRight();
    }

    // Keeps 24 units between the preset key and the key to its left.
    const int room = presetRight - usedRight - 24;
    const auto text = shortenToFit(presetText,
                                   [this, room](const juce::String& candidate)
                                   {
                                       presetKey.setText(candidate);
                                       return presetKey.getPreferredWidth() <= room;
                                   });
    presetKey.setText(text);
    const int presetWidth = presetKey.getPreferredWidth();
    presetKey.setBounds(presetRight - presetWidth, keyY, presetWidth, keyHeight);

    // Beside the editing key, a name cut to a stub says nothing and would run into that key, which cannot give
    // way: the preset key steps aside until the header has room for a readable part of the name again.
    const auto kept = text.trimCharactersAtEnd("*~").length();
    const bool readable =
        presetWidth <= room && kept >= std::min(minimumKeptCharacters, presetText.trimCharactersAtEnd("*").length());
    presetKey.setVisible(!backKey.isVisible() || readable);
}

juce::String MainView::shortenToFit(juce::String text, const std::function<bool(const juce::String&)>& fits)
{
    // A lone "*" is kept as text, not taken as the mark.
    const juce::String mark = text.length() > 1 && text.endsWithChar('*') ? "*" : "";
    text = text.dropLastCharacters(mark.length());
    // Stops at three characters even when they still do not fit: "PRESET" goes to "PRES~", "PRE~",
    // then "PR~".
    while (text.length() > 3 && !fits(text + mark))
        text = shortenedByOne(text);
    return text + mark;
}

juce::String MainView::fitEditingText(const juce::String& edited, const juce::String& own,
                                      const std::function<bool(const juce::String&)>& fits, bool shortenNames)
{
    const juce::String backTo("   BACK TO ");
    if (!shortenNames)
    {
        // The full caption first, then the one without EDITING. The result is empty when neither
        // fits, so the caller can try shortened names.
        for (const auto& text : {"EDITING " + edited + backTo + own, edited + backTo + own})
            if (fits(text))
                return text;
        return {};
    }

    // The longer name gives up a letter first, so that both stay as readable as the room allows.
    auto e = edited;
    auto o = own;
    const auto readableWhenShorter = [](const juce::String& name)
    { return shortenedByOne(name).trimCharactersAtEnd("~").length() >= minimumKeptCharacters; };
    // One name loses a letter per round until the caption fits or both would drop below four kept
    // letters.
    while (!fits(e + backTo + o))
    {
        const bool canShortenEdited = readableWhenShorter(e);
        const bool canShortenOwn = readableWhenShorter(o);
        // When neither name can shrink further, the caption is the full own name alone, or bare
        // BACK.
        if (!canShortenEdited && !canShortenOwn)
            return fits("BACK TO " + own) ? "BACK TO " + own : juce::String("BACK");
        // The edited name shortens when it is at least as long, or when the own name can no longer
        // shrink.
        if (canShortenEdited && (e.length() >= o.length() || !canShortenOwn))
            e = shortenedByOne(e);
        else
            o = shortenedByOne(o);
    }
    return e + backTo + o;
}

void MainView::collectTexts(juce::StringArray& out)
{
    // Fixed header texts, then every key's own texts.
    out.addArray({"ZOLT", "EQUALIZER", "PX7 AUDIO"});
    for (auto* key : {&undoKey, &redoKey, &slotAKey, &slotBKey, &copySlotKey, &presetKey, &midiKey, &sizeKey, &modeKey,
                      &characterKey, &resolutionKey, &backKey})
        key->collectTexts(out);

    // Texts shown by the header's menus and prompts.
    out.addArray({"EDITING", "BACK TO", "Size", "Scale", "Small", "Medium", "Large", "Full Screen", "Exit Full Screen",
                  "FULL SCREEN"});
    out.addArray({"Factory",
                  "My Presets",
                  "Save",
                  "Save As...",
                  "Rename...",
                  "Delete",
                  "Copy Settings",
                  "Paste Settings",
                  "Save as Default for New Instances",
                  "Open Presets Folder",
                  "MIDI Learn",
                  "Assign the Next CC to",
                  "Previous Band",
                  "Next Band",
                  "Delete Band",
                  "Forget an Assignment",
                  "Clear All",
                  "Revert to Default",
                  "Save as Default",
                  "Save Preset",
                  "Save Preset As",
                  "Rename Preset",
                  "Delete Preset",
                  "Cancel",
                  "The preset could not be moved to the recycle bin."});
    // Then the factory preset names and all three choice lists.
    for (const auto& preset : PresetManager::factoryNames())
        out.add(preset.name);
    out.addArray(modeChoices());
    out.addArray(characterChoices());
    out.addArray(resolutionChoices());

    display.collectTexts(out);
    bandStrip.collectTexts(out);
    // The output section lists "OUT" and then its six controls.
    outputSection.collectTexts(out);
}

} // namespace zolt
