// Keyboard commands of the display: stepping through bands, duplicating, on/off, deleting, nudging, select all,
// undo/redo, copy/paste, saving, and the Escape chain that closes overlays. Message thread.
#include "ui/display/EqDisplay.h"

#include "core/BandSpots.h"
#include "core/InstanceController.h"
#include "core/ParameterCache.h"
#include "core/StoredValues.h"
#include "ui/display/DisplayHelpers.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

namespace
{

// Compares the upper-cased key code with an upper-case letter, so lower-case codes match too.
bool isLetter(const juce::KeyPress& key, char upperCase)
{
    // On X11 a letter pressed with Ctrl arrives in lower case.
    return juce::CharacterFunctions::toUpperCase(juce::juce_wchar(key.getKeyCode())) == juce::juce_wchar(upperCase);
}

// Escape closes one thing per press, in this order: session map, tone-match panel, peak pick, then
// selection and focus. It returns false when nothing was open, so the key is passed on.
bool escapeChain(EqDisplay& d)
{
    if (d.sessionMap != nullptr)
        d.showSessionMap(false);
    else if (d.toneMatchPanel != nullptr)
        d.showToneMatch(false);
    else if (d.pickActive)
        d.setPeakPickActive(false);
    else if (d.selection.isEmpty() && d.focusedBand == -1)
        return false;
    else
    {
        d.selection.clear();
        d.focusedBand = -1;
        d.controller.setSelectedBand(-1);
        if (d.onSelectionChanged)
            d.onSelectionChanged();
        d.repaint();
    }
    return true;
}

// Selects every used band and focuses the first. With no used bands, focus becomes -1.
void selectAll(EqDisplay& d)
{
    d.selection.clear();
    for (int band = 0; band < numBands; ++band)
        if (d.snapshot.bands[size_t(band)].used)
            d.selection.add(band);
    d.focusedBand = d.selection.isEmpty() ? -1 : d.selection.getFirst();
    if (d.onSelectionChanged)
        d.onSelectionChanged();
    d.repaint();
}

// Each selected band flips its own on state, so a mixed selection swaps states rather than
// aligning them. bandsChanged runs once at the end.
void toggleSelectedBands(EqDisplay& d)
{
    for (const auto band : d.selection)
        d.setBandValue(band, "on", d.snapshot.bands[size_t(band)].on ? 0.0f : 1.0f);
    if (!d.selection.isEmpty())
        d.bandsChanged();
}

} // namespace

bool EqDisplay::keyPressed(const juce::KeyPress& key)
{
    // Any key press disarms a pending peak pick.
    pickArmed = false;

    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCommandDown();
    const bool shift = mods.isShiftDown();
    const int code = key.getKeyCode();
    const bool vertical = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
    const bool horizontal = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;
    // While band points are dragged their gestures stay open: keys that change parameters are taken but wait,
    // so that no gesture nests inside the drag's.
    const bool dragging = dragMode == DragMode::bandPoints;

    // Tab is always consumed, so focus never leaves the display through it.
    if (code == juce::KeyPress::tabKey)
    {
        selectAdjacentBand(shift ? -1 : 1);
        return true;
    }
    if (ctrl && isLetter(key, 'D'))
    {
        if (!dragging)
            duplicateBands();
        return true;
    }
    // Saving works during a drag, since it changes no band parameter.
    if (ctrl && isLetter(key, 'S'))
    {
        if (onSave)
            onSave();
        return true;
    }
    if (!ctrl && isLetter(key, 'B'))
    {
        if (!dragging)
            toggleSelectedBands(*this);
        return true;
    }
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        if (!dragging && !selection.isEmpty())
            deleteBands(selection);
        return true;
    }
    // Escape's result decides whether the key propagates to the parent.
    if (code == juce::KeyPress::escapeKey)
        return escapeChain(*this);
    // Up and Down nudge gain, or with Ctrl nudge Q or slope; Shift makes the step fine.
    if (vertical)
    {
        if (!dragging)
            nudgeSelection(ctrl ? 1 : 0, code == juce::KeyPress::upKey ? 1 : -1, shift);
        return true;
    }
    // Without Ctrl, Left and Right move the selection, which is allowed during a drag. With Ctrl
    // they nudge frequency.
    if (horizontal)
    {
        const int direction = code == juce::KeyPress::rightKey ? 1 : -1;
        if (!ctrl)
            selectAdjacentBand(direction);
        else if (!dragging)
            nudgeSelection(2, direction, shift);
        return true;
    }
    // All keys below need Ctrl; anything else is left to other handlers.
    if (!ctrl)
        return false;

    if (isLetter(key, 'A'))
    {
        selectAll(*this);
        return true;
    }
    if (isLetter(key, 'Z') || isLetter(key, 'Y'))
    {
        // Ctrl+Z undoes, while Ctrl+Shift+Z and Ctrl+Y redo.
        const auto& action = isLetter(key, 'Z') && !shift ? onUndo : onRedo;
        if (action && !dragging)
            action();
        return true;
    }
    // Copy only reads parameters, so it also works during a drag.
    if (isLetter(key, 'C'))
    {
        copyBands();
        return true;
    }
    if (isLetter(key, 'V'))
    {
        if (!dragging)
            pasteBands();
        return true;
    }
    return false;
}

void EqDisplay::nudgeSelection(int axis, int direction, bool fine)
{
    // Refreshes the snapshot first, because new values are computed from it.
    syncFromProcessor();
    auto bands = selection;
    // With nothing selected, the focused band alone is nudged.
    if (bands.isEmpty() && focusedBand >= 0)
        bands.add(focusedBand);

    bool changed = false;
    for (const auto band : bands)
    {
        const auto& params = snapshot.bands[size_t(band)];
        if (!params.used)
            continue;

        if (axis == 0)
        {
            if (!shapeHasGain(params.shape))
                continue;
            // Gain steps by 0.5 dB, or 0.1 dB when fine, clamped to ±30 dB.
            setBandValue(band, "gain", float(std::clamp(params.gain + direction * (fine ? 0.1 : 0.5), -30.0, 30.0)));
        }
        else if (axis == 1)
        {
            // Cut shapes step their slope. Other shapes scale Q by 1.15 (or 1.03 when fine) per
            // press, so a Q of 1 goes up to 1.15.
            if (params.shape == shapeLowCut || params.shape == shapeHighCut)
                setBandValue(band, "slope", float(stepSlope(params.slope, direction > 0, fine)));
            else
                setBandValue(band, "q",
                             float(std::clamp(params.q * std::pow(fine ? 1.03 : 1.15, direction), 0.025, 40.0)));
        }
        else
        {
            // One semitone (100 cents) per press, or 10 cents when fine; 1000 Hz nudged up becomes
            // about 1059.5 Hz.
            const double cents = direction * (fine ? 10.0 : 100.0);
            setBandValue(band, "freq", float(std::clamp(params.freq * std::pow(2.0, cents / 1200.0), 10.0, 30000.0)));
        }
        changed = true;
    }

    if (changed)
        bandsChanged();
}

void EqDisplay::duplicateBands()
{
    syncFromProcessor();
    if (selection.isEmpty())
        return;

    // Marks which band slots are in use; the copies are placed in the free ones.
    std::array<bool, numBands> taken{};
    for (int band = 0; band < numBands; ++band)
        taken[size_t(band)] = snapshot.bands[size_t(band)].used;

    // A copy goes to the first free spot from a third of an octave above its original, so that neither it
    // nor a copy made before it hides another point.
    std::vector<BandSpot> spots;
    for (const auto& band : snapshot.bands)
        if (band.used)
            spots.push_back(bandSpot(band.shape, band.freq, band.gain, snapshot.depth));

    juce::Array<int> made;
    for (const auto source : selection)
    {
        // Takes the lowest free slot. When none are left, the remaining selected bands are not
        // copied.
        const auto free = std::find(taken.begin(), taken.end(), false);
        if (free == taken.end())
            break;
        *free = true;
        const int target = int(free - taken.begin());

        // Every band parameter is copied in its own change gesture, as a normalised value.
        for (const auto* suffix : ParameterCache::bandSuffixes)
        {
            auto* from = bandParameter(source, suffix);
            auto* to = bandParameter(target, suffix);
            if (from == nullptr || to == nullptr)
                continue;

            float normalised = from->getValue();
            if (juce::String(suffix) == "freq")
            {
                const auto& original = snapshot.bands[size_t(source)];
                const auto spot = bandSpot(original.shape, toPlain(*from, normalised), original.gain, snapshot.depth);
                // The frequency is replaced by a free spot. That spot is added to the list so
                // later copies avoid it too.
                const double hz = freeSpotFrequency(spot, spots);
                spots.push_back({hz, spot.lift});
                normalised = toNormalised(*to, float(hz));
            }
            to->beginChangeGesture();
            to->setValueNotifyingHost(normalised);
            to->endChangeGesture();
        }
        made.add(target);
    }

    if (made.isEmpty())
        return;

    // After copying, the copies become the selection and the last one gets focus.
    controller.takeSnapshot(snapshot);
    selection = made;
    focusedBand = made.getLast();
    controller.setSelectedBand(focusedBand);
    if (onSelectionChanged)
        onSelectionChanged();
    computeBandCurves();
    repaint();
    if (onChanged)
        onChanged();
}

} // namespace zolt
