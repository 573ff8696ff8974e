// Bands copied to and pasted from the system clipboard, and bands split into left/right or mid/side pairs.
// Message thread.
#include "ui/display/EqDisplay.h"

#include "core/StoredValues.h"
#include "core/ZOLTAudioProcessor.h"
#include "ui/display/BandClipboardText.h"

#include <algorithm>

namespace zolt
{

namespace
{

// The selection, or the focused band alone when nothing is selected.
juce::Array<int> selectedOrFocused(const EqDisplay& d)
{
    if (!d.selection.isEmpty())
        return d.selection;
    if (d.focusedBand >= 0)
        return {d.focusedBand};
    return {};
}

void setPlainInGesture(juce::RangedAudioParameter& parameter, float plain)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(toNormalised(parameter, plain));
    parameter.endChangeGesture();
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
        for (std::size_t i = 0; i < entry.values.size(); ++i)
            if (const auto* parameter = bandParameter(band, ParameterCache::bandSuffixes[i]))
                entry.values[i] = toPlain(*parameter, parameter->getValue());
        copied.push_back(entry);
    }
    if (writeClipboardText)
        writeClipboardText(writeBandClipboardText(copied));
}

void EqDisplay::pasteBands()
{
    juce::Array<int> pasted;
    const auto text = readClipboardText ? readClipboardText() : juce::String();

    if (const auto bands = readBandClipboardText(text))
    {
        juce::Array<int> freeSlots;
        for (int band = 0; band < numBands; ++band)
            if (const auto* used = bandParameter(band, "used"); used != nullptr && used->getValue() < 0.5f)
                freeSlots.add(band);

        const auto count = std::min(bands->size(), size_t(freeSlots.size()));
        for (size_t k = 0; k < count; ++k)
        {
            const int target = freeSlots[int(k)];
            const auto& values = (*bands)[k].values;
            for (std::size_t i = 0; i < values.size(); ++i)
            {
                auto* parameter = bandParameter(target, ParameterCache::bandSuffixes[i]);
                if (parameter == nullptr || !values[i])
                    continue;
                if (const auto plain = storedPlainValue(*parameter, *values[i]))
                    setPlainInGesture(*parameter, *plain);
            }
            pasted.add(target);
        }
        processor.history.commit();
    }

    processor.parameterCache.takeSnapshot(snapshot);
    // A pasted band without "used" on leaves its slot free; selecting it would bind the strip to no band.
    selection.clearQuick();
    for (const auto band : pasted)
        if (snapshot.bands[size_t(band)].used)
            selection.add(band);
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

    std::array<bool, numBands> taken{};
    for (int band = 0; band < numBands; ++band)
        taken[size_t(band)] = snapshot.bands[size_t(band)].used;

    for (const auto band : bands)
    {
        const auto free = std::find(taken.begin(), taken.end(), false);
        if (free == taken.end())
            break;
        *free = true;
        const int partner = int(free - taken.begin());

        for (const auto* suffix : ParameterCache::bandSuffixes)
        {
            const auto* from = bandParameter(band, suffix);
            auto* to = bandParameter(partner, suffix);
            if (from != nullptr && to != nullptr)
                setPlainInGesture(*to, toPlain(*from, from->getValue()));
        }
        setBandValue(band, "place", midSide ? 3.0f : 1.0f);
        setBandValue(partner, "place", midSide ? 4.0f : 2.0f);
    }

    processor.parameterCache.takeSnapshot(snapshot);
    computeBandCurves();
    repaint();
    if (onChanged)
        onChanged();
}

} // namespace zolt
