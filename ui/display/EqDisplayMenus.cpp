// The display's band, background, analyzer and range menus and their results. Message thread.
#include "ui/display/EqDisplay.h"

#include "core/InstanceController.h"
#include "core/ParameterIds.h"
#include "ui/display/BandClipboardText.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

namespace
{

// Slope items use id 200 + slope.
constexpr int slopeSteps[] = {6, 12, 18, 24, 36, 48, 72, 96};
// Analyzer tilt values in dB per octave; items use id 500 + index.
constexpr double tiltSteps[] = {0.0, 3.0, 4.5, 6.0};
// Overlap thresholds in dB; items use id 800 + index.
constexpr int overlapThresholds[] = {3, 6, 12};
// Fixed display ranges; items use id n + 10.
constexpr int fixedRanges[] = {3, 6, 12, 30};
// Caps the listed instances so that their ids (710 and up) stay below the threshold ids at 800.
constexpr int maxOverlapInstances = 80;

// Bell and notch offer only 12, 24, 36, 48, 72 and 96. Band-pass offers up to 48. All other shapes
// offer every step.
bool slopeOffered(int shape, int n)
{
    if (shape == shapeBell || shape == shapeNotch) // whole multiples of 12
        return n % 12 == 0;
    if (shape == shapeBandPass)
        return n <= 48;
    return true;
}

// Shown at the pointer; the result reaches the display only while it exists and only when an item was chosen.
template <typename Handler>
void showMenu(EqDisplay& display, juce::PopupMenu menu, juce::PopupMenu::Options options, Handler handler)
{
    menu.setLookAndFeel(&display.menuLook);
    menu.showMenuAsync(options,
                       [safe = juce::Component::SafePointer<EqDisplay>(&display), handler](int result)
                       {
                           // The SafePointer becomes null if the display is deleted before the
                           // menu closes. A result of 0 means the menu was dismissed.
                           if (safe != nullptr && result != 0)
                               handler(*safe, result);
                       });
}

} // namespace

juce::PopupMenu EqDisplay::makeBandMenu(int band) const
{
    const auto& params = snapshot.bands[size_t(band)];
    juce::PopupMenu menu;
    menu.addSectionHeader(selection.size() < 2 ? "Band " + juce::String(band + 1)
                                               : juce::String(selection.size()) + " Bands");

    juce::PopupMenu shapes;
    const auto& shapeNames = shapeChoices();
    for (int i = 0; i < shapeNames.size(); ++i)
        shapes.addItem(100 + i, shapeNames[i], !(i == shapeAllPass && snapshot.mode == modeLinearPhase),
                       i == params.shape);
    menu.addSubMenu("Shape", shapes);

    juce::PopupMenu slopes;
    // A step is ticked when the effective slope is within 0.5 dB of it. Values of 97 and above
    // count as brick wall instead.
    const double effective = effectiveSlope(params.shape, params.slope);
    for (const int n : slopeSteps)
        if (slopeOffered(params.shape, n))
            slopes.addItem(200 + n, juce::String(n) + " dB/oct", true,
                           effective < 97.0 && std::abs(effective - n) <= 0.5);
    // Brick wall (id 299) is enabled only for the cut shapes; the result handler stores it as a
    // slope of 99.
    slopes.addItem(299, "Brick Wall", params.shape == shapeLowCut || params.shape == shapeHighCut,
                   params.slope >= 97.0);
    menu.addSubMenu("Slope", slopes);

    juce::PopupMenu placements;
    const auto& placeNames = placementChoices();
    for (int i = 0; i < placeNames.size(); ++i)
        placements.addItem(300 + i, placeNames[i], true, i == params.place);
    menu.addSubMenu("Placement", placements);

    menu.addItem(400, "Split Left/Right");
    menu.addItem(401, "Split Mid/Side");
    menu.addItem(402, "Enabled", true, params.on);
    menu.addItem(403, "Proportional Q", params.shape == shapeBell, params.propq);
    // Dynamic is ticked when the band has a non-zero range.
    menu.addItem(406, "Dynamic", shapeHasGain(params.shape), std::abs(params.range) > 1e-6);
    menu.addSeparator();
    menu.addItem(404, "Copy");
    menu.addItem(405, selection.size() > 1 ? "Delete Bands" : "Delete Band");
    return menu;
}

juce::PopupMenu EqDisplay::makeBackgroundMenu() const
{
    const bool anyUsed = std::any_of(snapshot.bands.begin(), snapshot.bands.end(), [](auto& b) { return b.used; });
    juce::PopupMenu menu;
    // Paste is enabled only if a clipboard reader is set and the clipboard holds band text.
    menu.addItem(1, "Paste Bands", readClipboardText && isBandClipboardText(readClipboardText()));
    menu.addItem(2, "Select All Bands", anyUsed);
    menu.addItem(3, "Reset All Bands", anyUsed);
    return menu;
}

juce::PopupMenu EqDisplay::makeAnalyzerMenu(juce::Array<int>& instanceIds) const
{
    juce::PopupMenu menu;

    juce::PopupMenu ranges;
    // Range items use ids 70, 100 and 130; the handler subtracts 10.
    for (const int n : {60, 90, 120})
        ranges.addItem(n + 10, juce::String(n) + " dB", true, juce::roundToInt(analyzerRange) == n);
    menu.addSubMenu("Range", ranges);

    juce::PopupMenu resolutions;
    const char* resolutionNames[] = {"Low", "Medium", "High", "Maximum"};
    // Resolution items 300 to 303 correspond to analyzer orders 10 to 13.
    for (int i = 0; i < 4; ++i)
        resolutions.addItem(300 + i, resolutionNames[i], true, analyzerSettings.order == 10 + i);
    menu.addSubMenu("Resolution", resolutions);

    juce::PopupMenu speeds;
    const char* speedNames[] = {"Slow", "Medium", "Fast"};
    for (int i = 0; i < 3; ++i)
        speeds.addItem(400 + i, speedNames[i], true, analyzerSpeed == i);
    menu.addSubMenu("Speed", speeds);

    juce::PopupMenu tilts;
    for (int i = 0; i < 4; ++i)
        tilts.addItem(500 + i, juce::String(tiltSteps[i], 1) + " dB/oct", true,
                      std::abs(analyzerSettings.tilt - tiltSteps[i]) <= 0.01);
    menu.addSubMenu("Tilt", tilts);

    menu.addItem(600, "Peak Hold", true, analyzerSettings.peakHold);
    menu.addItem(601, "Clear Peak Hold", analyzerSettings.peakHold);
    menu.addItem(602, "Peak Pick", true, peakPick);

    juce::PopupMenu overlap;
    overlap.addItem(700, "Off", true, overlapSource == noOverlap);
    overlap.addItem(701, "Side Chain", true, overlapSource == sideChainOverlap);
    // Index i of instanceIds pairs with menu id 710 + i. The array is filled here and handed to
    // the result callback.
    instanceIds.clearQuick();
    for (auto* other : controller.instances())
    {
        // Skips this display's own instance; once the cap is reached, the loop still walks the
        // rest without adding them.
        if (other == &controller || instanceIds.size() >= maxOverlapInstances)
            continue;
        overlap.addItem(710 + instanceIds.size(), other->displayName(), true, other->instanceId() == overlapSource);
        instanceIds.add(other->instanceId());
    }
    overlap.addSeparator();
    for (int i = 0; i < 3; ++i)
        overlap.addItem(800 + i, "Within " + juce::String(overlapThresholds[i]) + " dB", true,
                        std::abs(overlapWithin - overlapThresholds[i]) <= 0.01);
    menu.addSubMenu("Overlap", overlap);
    return menu;
}

juce::PopupMenu EqDisplay::makeRangeMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(1, "Auto", true, eqRange == 0);
    for (const int n : fixedRanges)
        menu.addItem(n + 10, "+/- " + juce::String(n) + " dB", true, eqRange == n);
    return menu;
}

void EqDisplay::showBandMenu(int band)
{
    showMenu(*this, makeBandMenu(band), juce::PopupMenu::Options().withMousePosition(),
             [band](EqDisplay& d, int result) { d.handleBandMenuResult(band, result); });
}

void EqDisplay::showBackgroundMenu()
{
    showMenu(*this, makeBackgroundMenu(), juce::PopupMenu::Options().withMousePosition(),
             [](EqDisplay& d, int result) { d.handleBackgroundMenuResult(result); });
}

void EqDisplay::showAnalyzerMenu()
{
    // The peak-pick overlay is hidden before the analyzer menu opens.
    setPeakPickActive(false);
    juce::Array<int> instanceIds;
    auto menu = makeAnalyzerMenu(instanceIds);
    // instanceIds is captured by value because the menu result arrives later, after this function
    // has returned.
    showMenu(*this, std::move(menu), juce::PopupMenu::Options().withTargetComponent(&analyzerKey),
             [instanceIds](EqDisplay& d, int result) { d.handleAnalyzerMenuResult(result, instanceIds); });
}

void EqDisplay::showRangeMenu()
{
    showMenu(*this, makeRangeMenu(), juce::PopupMenu::Options().withTargetComponent(&autoKey),
             [](EqDisplay& d, int result) { d.handleRangeMenuResult(result); });
}

void EqDisplay::handleBandMenuResult(int band, int result)
{
    // The result arrives asynchronously, so the band index is checked again here.
    if (band < 0 || band >= numBands)
        return;
    syncFromProcessor();
    const auto& params = snapshot.bands[size_t(band)];
    // Targets the whole selection if the clicked band is part of it, otherwise the clicked band
    // alone.
    const auto targets = selection.contains(band) ? selection : juce::Array<int>{band};

    if (result >= 100 && result < 200)
        setValueForBands(targets, "shape", float(result - 100));
    else if (result >= 200 && result < 300)
        setValueForBands(targets, "slope", result == 299 ? 99.0f : float(result - 200));
    else if (result >= 300 && result < 400)
        setValueForBands(targets, "place", float(result - 300));
    else if (result == 400 || result == 401)
        return splitBand(result == 401);
    else if (result == 402)
        setValueForBands(targets, "on", params.on ? 0.0f : 1.0f);
    else if (result == 403)
        setValueForBands(targets, "propq", params.propq ? 0.0f : 1.0f);
    else if (result == 404)
        return copyBands();
    else if (result == 405)
        return deleteBands(targets);
    else if (result == 406)
    {
        // Dynamic is toggled from the clicked band's state as well. Turning it on sets a -6 dB
        // range and enables dyn. Turning it off only zeroes the range. Targets without gain are
        // skipped.
        const bool hasRange = std::abs(params.range) > 1e-6;
        for (const auto target : targets)
        {
            if (!shapeHasGain(snapshot.bands[size_t(target)].shape))
                continue;
            setBandValue(target, "range", hasRange ? 0.0f : -6.0f);
            if (!hasRange)
                setBandValue(target, "dyn", 1.0f);
        }
    }
    bandsChanged();
}

void EqDisplay::handleBackgroundMenuResult(int result)
{
    if (result == 1)
    {
        pasteBands();
    }
    else if (result == 2)
    {
        // Routed through keyPressed as Ctrl+A, which also disarms a pending peak pick.
        keyPressed(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
    }
    else if (result == 3)
    {
        juce::Array<int> used;
        for (int band = 0; band < numBands; ++band)
            if (snapshot.bands[size_t(band)].used)
                used.add(band);
        // Reset deletes every used band.
        deleteBands(used);
    }
}

void EqDisplay::handleAnalyzerMenuResult(int result, const juce::Array<int>& instanceIds)
{
    // Overlap sources: 0 is off, -1 is the side chain, any other value is an instance id. Ids
    // beyond the listed instances are ignored, but the display still repaints.
    if (result >= 700 && result < 900)
    {
        if (result == 700)
            setOverlapSource(0);
        else if (result == 701)
            setOverlapSource(-1);
        else if (result >= 710 && result < 710 + instanceIds.size())
            setOverlapSource(instanceIds[result - 710]);
        else if (result >= 800 && result <= 802)
        {
            overlapWithin = overlapThresholds[result - 800];
            saveSettings();
        }
        repaint();
        return;
    }

    if (result >= 70 && result <= 130)
        analyzerRange = result - 10;
    else if (result >= 300 && result <= 303)
        analyzerSettings.order = result - 290;
    else if (result >= 400 && result <= 402)
        analyzerSpeed = result - 400;
    else if (result >= 500 && result <= 503)
        analyzerSettings.tilt = tiltSteps[result - 500];
    else if (result == 600)
        analyzerSettings.peakHold = !analyzerSettings.peakHold;
    else if (result == 601)
        for (auto* analyzer : {&inputAnalyzer, &outputAnalyzer})
            std::fill(analyzer->heldDb.begin(), analyzer->heldDb.end(), -160.0f);
    else if (result == 602)
        setPeakPickEnabled(!peakPick);

    // Every non-overlap result reapplies and saves the analyzer settings, even if it changed
    // nothing.
    applyAnalyzerSettings();
    saveSettings();
    repaint();
}

void EqDisplay::handleRangeMenuResult(int result)
{
    // Auto maps to 0. Fixed items 13, 16, 22 and 40 map to 3, 6, 12 and 30 dB.
    eqRange = result == 1 ? 0 : result - 10;
    saveSettings();
    computeBandCurves();
    repaint();
}

} // namespace zolt
