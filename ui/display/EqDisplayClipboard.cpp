// Bands copied to and pasted from the system clipboard, and bands split into left/right or mid/side pairs.
// Message thread.
#include "ui/display/EqDisplay.h"

#include "core/BandSpots.h"
#include "core/InstanceController.h"
#include "core/ParameterCache.h"
#include "core/SettingsHistory.h"
#include "core/StoredValues.h"
#include "ui/display/BandClipboardText.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

namespace
{

// The selection, or the focused band alone when nothing is selected.
juce::Array<int> selectedOrFocused(const EqDisplay& d)
{
    // An explicit selection takes precedence over the focused band. The focused band is used only
    // when focusedBand is 0 or more, so with neither the list comes back empty and every caller
    // returns without doing anything.
    if (!d.selection.isEmpty())
        return d.selection;
    if (d.focusedBand >= 0)
        return {d.focusedBand};
    return {};
}

// Each write is wrapped in its own begin/end gesture, and the plain value is converted to the
// parameter's normalised range before it is set.
void setPlainInGesture(juce::RangedAudioParameter& parameter, float plain)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(toNormalised(parameter, plain));
    parameter.endChangeGesture();
}

// The band's values after the paste: the pasted ones, else what its slot holds. When it will be used, its
// frequency moves off every taken spot and its spot joins them.
void placeClearOfOthers(const EqDisplay& d, int band,
                        std::array<std::optional<float>, ParameterCache::numBandValues>& plains,
                        std::vector<BandSpot>& taken, double depth)
{
    // indexOf finds a suffix's position in bandSuffixes by comparing strings, and the same
    // position indexes plains. A suffix that is not in the list gives the list's size.
    const auto indexOf = [](const char* suffix)
    {
        const auto& suffixes = ParameterCache::bandSuffixes;
        return size_t(std::find_if(suffixes.begin(), suffixes.end(),
                                   [suffix](const char* s) { return juce::String(s) == suffix; }) -
                      suffixes.begin());
    };
    // The value the band will have after the paste: the pasted plain value if there is one,
    // otherwise the slot's current parameter value in plain units, otherwise nullopt when the slot
    // has no such parameter.
    const auto after = [&](const char* suffix) -> std::optional<double>
    {
        if (const auto pasted = plains[indexOf(suffix)])
            return *pasted;
        if (const auto* parameter = d.bandParameter(band, suffix))
            return toPlain(*parameter, parameter->getValue());
        return std::nullopt;
    };

    const auto used = after("used");
    const auto freq = after("freq");
    // A band that stays unused (used below 0.5) or has no frequency claims no spot and leaves
    // plains untouched.
    if (!used || *used < 0.5 || !freq)
        return;
    // Shape is rounded to an integer, and a missing shape or gain counts as 0.
    const auto spot =
        bandSpot(int(std::lround(after("shape").value_or(0.0))), *freq, after("gain").value_or(0.0), depth);
    // freq is written only when the clear frequency differs, so an unmoved band keeps its pasted
    // or existing frequency. Pushing the chosen spot onto taken makes later bands in the same
    // paste avoid this one.
    const double clear = freeSpotFrequency(spot, taken);
    if (clear != *freq)
        plains[indexOf("freq")] = float(clear);
    taken.push_back({clear, spot.lift});
}

} // namespace

void EqDisplay::copyBands()
{
    const auto bands = selectedOrFocused(*this);
    if (bands.isEmpty())
        return;

    std::vector<ClipboardBand> copied;
    for (const auto band : bands)
    {
        ClipboardBand entry;
        entry.index = band;
        // A suffix the band has no parameter for leaves that entry of values empty.
        for (std::size_t i = 0; i < entry.values.size(); ++i)
            if (const auto* parameter = bandParameter(band, ParameterCache::bandSuffixes[i]))
                entry.values[i] = toPlain(*parameter, parameter->getValue());
        copied.push_back(entry);
    }
    // Text reaches the clipboard only through the writeClipboardText callback; with no callback
    // the copy does nothing.
    if (writeClipboardText)
        writeClipboardText(writeBandClipboardText(copied));
}

void EqDisplay::pasteBands()
{
    juce::Array<int> pasted;
    const auto text = readClipboardText ? readClipboardText() : juce::String();

    // When the text does not parse, no parameter changes, but the selection below is still rebuilt
    // from an empty pasted list.
    if (const auto bands = readBandClipboardText(text))
    {
        // A slot is free when its used parameter sits below 0.5. Slots are filled in ascending
        // index order.
        juce::Array<int> freeSlots;
        for (int band = 0; band < numBands; ++band)
            if (const auto* used = bandParameter(band, "used"); used != nullptr && used->getValue() < 0.5f)
                freeSlots.add(band);

        // A pasted band that would land on a point already there, its original above all, moves to a free spot.
        controller.takeSnapshot(snapshot);
        // taken starts from a fresh snapshot of every band in use, so pasted bands move off the
        // points already shown.
        std::vector<BandSpot> taken;
        for (const auto& band : snapshot.bands)
            if (band.used)
                taken.push_back(bandSpot(band.shape, band.freq, band.gain, snapshot.depth));

        // Clipboard bands beyond the number of free slots are dropped. For example, 5 copied bands
        // with 3 free slots paste only the first 3.
        const auto count = std::min(bands->size(), size_t(freeSlots.size()));
        for (size_t k = 0; k < count; ++k)
        {
            const int target = freeSlots[int(k)];
            const auto& values = (*bands)[k].values;
            std::array<std::optional<float>, ParameterCache::numBandValues> plains;
            // A value goes into plains only when the clipboard holds it and the target slot has
            // that parameter; storedPlainValue adapts it to the target parameter.
            for (std::size_t i = 0; i < values.size(); ++i)
                if (const auto* parameter = bandParameter(target, ParameterCache::bandSuffixes[i]);
                    parameter != nullptr && values[i])
                    plains[i] = storedPlainValue(*parameter, *values[i]);
            placeClearOfOthers(*this, target, plains, taken, snapshot.depth);

            // Only values present in plains are written, each as a separate gesture; the target's
            // other parameters keep their current values.
            for (std::size_t i = 0; i < plains.size(); ++i)
                if (auto* parameter = bandParameter(target, ParameterCache::bandSuffixes[i]);
                    parameter != nullptr && plains[i])
                    setPlainInGesture(*parameter, *plains[i]);
            // Every written slot is recorded here, even one whose pasted used value leaves it off.
            pasted.add(target);
        }
        // The history is committed once, after all bands are written.
        controller.history().commit();
    }

    // The snapshot is retaken so that the used flags checked below reflect the values just
    // written.
    controller.takeSnapshot(snapshot);
    // A pasted band without "used" on leaves its slot free; selecting it would bind the strip to no band.
    selection.clearQuick();
    for (const auto band : pasted)
        if (snapshot.bands[size_t(band)].used)
            selection.add(band);
    // Focus moves to the first selected band; with an empty selection it stays where it was.
    if (!selection.isEmpty())
        focusedBand = selection.getFirst();
    if (onSelectionChanged)
        onSelectionChanged();
    computeBandCurves();
    repaint();
}

void EqDisplay::splitBand(bool midSide)
{
    const auto bands = selectedOrFocused(*this);
    if (bands.isEmpty())
        return;

    // Free slots come from the current snapshot's used flags. Each partner is marked taken as soon
    // as it is claimed, so no two bands get the same partner.
    std::array<bool, numBands> taken{};
    for (int band = 0; band < numBands; ++band)
        taken[size_t(band)] = snapshot.bands[size_t(band)].used;

    for (const auto band : bands)
    {
        // The lowest free index becomes the partner. Once no slot is free the loop stops, and the
        // remaining bands are left unsplit.
        const auto free = std::find(taken.begin(), taken.end(), false);
        if (free == taken.end())
            break;
        *free = true;
        const int partner = int(free - taken.begin());

        // Every value is copied in plain units, place included; place is then overwritten on both
        // bands.
        for (const auto* suffix : ParameterCache::bandSuffixes)
        {
            const auto* from = bandParameter(band, suffix);
            auto* to = bandParameter(partner, suffix);
            if (from != nullptr && to != nullptr)
                setPlainInGesture(*to, toPlain(*from, from->getValue()));
        }
        // For mid/side the original gets place 3 and the partner 4; for left/right the original
        // gets 1 and the partner 2.
        setBandValue(band, "place", midSide ? 3.0f : 1.0f);
        setBandValue(partner, "place", midSide ? 4.0f : 2.0f);
    }

    // The snapshot and curves are refreshed once, after all pairs are written, and onChanged fires
    // only at the end.
    controller.takeSnapshot(snapshot);
    computeBandCurves();
    repaint();
    if (onChanged)
        onChanged();
}

} // namespace zolt
