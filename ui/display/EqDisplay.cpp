// The display's construction, header keys, synchronisation with the processor, band deletion and stepping.
// Message thread only.
#include "ui/display/EqDisplay.h"

#include "core/InstanceController.h"
#include "core/ParameterCache.h"
#include "core/ParameterIds.h"

#include <algorithm>

namespace zolt
{

const char* const EqDisplay::helpText =
    "Double-click: add a band, or type a value on a point. Drag a point: frequency and gain (Shift: fine, Alt: one "
    "axis, Ctrl: Q). Alt-click a point: band on or off; Ctrl-click: add it to the selection or take it out. Wheel "
    "on a point: Q (a cut: its slope); Ctrl + wheel: gain; Alt + wheel: dynamic range; Shift: fine. Elsewhere, "
    "Ctrl + wheel zooms and Shift + wheel moves along the frequencies (or wheel on the scale; double-click it for "
    "the whole spectrum), and the wheel alone changes the selected band. Rest the mouse on the spectrum: its peaks "
    "appear, drag one to make a band. Keys: Up / Down gain, Ctrl + Up / Down Q, Ctrl + Left / Right frequency by a "
    "semitone (Shift: fine), Tab or Left / Right next band, B band on or off, Ctrl+D duplicate, Delete, Ctrl+A, "
    "Ctrl+Z / Ctrl+Y, Ctrl+C / Ctrl+V, Esc, Ctrl+S save the preset.";

// Sizing every curve to curvePoints zeros here means the painting code can index them before the
// first computation.
EqDisplay::EqDisplay(InstanceController& p) : controller(p)
{
    setWantsKeyboardFocus(true);

    for (int b = 0; b < numBands; ++b)
    {
        bandCurves[size_t(b)].assign(curvePoints, 0.0f);
        dynamicCurves[size_t(b)].assign(curvePoints, 0.0f);
        rangeCurves[size_t(b)].assign(curvePoints, 0.0f);
    }
    sumCurves.a.assign(curvePoints, 0.0f);
    sumCurves.b.assign(curvePoints, 0.0f);

    const std::pair<ui::TextKey*, const char*> tooltips[] = {
        {&inKey, "Show the input spectrum"},
        {&outKey, "Show the output spectrum"},
        {&analyzerKey, "Analyzer settings"},
        {&keyboardKey, "Show a keyboard and snap bands to notes"},
        {&autoKey, "Display range of the EQ curve"},
        {&drawKey, "Draw a curve on the screen: ZOLT places the bells that follow it (the bands in place are "
                   "replaced)"},
        {&helpKey, helpText},
        {&matchKey, "Tone Match: learn a reference and your track, then apply the bands that bring your track "
                    "closer"},
        {&sessionKey, "Session Map: every ZOLT of the session; edit one from here, or compare its spectrum with this "
                      "one"},
    };
    for (const auto& [key, tooltip] : tooltips)
    {
        key->onDark = true;
        key->setTooltip(tooltip);
        addAndMakeVisible(*key);
    }

    inKey.onClick = [this] { toggleSetting(analyzerIn, inKey); };
    outKey.onClick = [this] { toggleSetting(analyzerOut, outKey); };
    analyzerKey.onClick = [this] { showAnalyzerMenu(); };
    keyboardKey.onClick = [this] { toggleSetting(keyboard, keyboardKey); };
    autoKey.onClick = [this] { showRangeMenu(); };
    drawKey.onClick = [this] { setDrawMode(!drawMode); };
    matchKey.onClick = [this] { showToneMatch(toneMatchPanel == nullptr); };
    sessionKey.onClick = [this] { showSessionMap(sessionMap == nullptr); };

    windowInstanceId = controller.instanceId();

    // The settings come first so the keys and analysers are set up before the snapshot. The
    // snapshot must be taken before the band curves are computed from it.
    loadSettings();
    syncFromProcessor();
    computeBandCurves();

    layerSettle.onSettled = [this]
    {
        rescaleDue = true;
        repaint();
    };

    // Seeding the last refresh time before the vertical blank attaches makes the first frame's
    // step measure from construction and not from zero.
    lastRefreshTime = clock();
    vblank = std::make_unique<juce::VBlankAttachment>(this, [this] { vblankCallback(clock()); });
    startTimer(fallbackPeriodMs);
    // Passing true makes the keys' mouse events wake the display too, not only those over the
    // plot.
    addMouseListener(&pointerWake, true);
}

EqDisplay::~EqDisplay()
{
    // The listener and poll client go first, so no wake or idle call reaches the display while its
    // members are being torn down.
    removeMouseListener(&pointerWake);
    restPoll->remove(idlePoll);
    vblank.reset();
    stopTimer();
    fadingOverlay.reset();
    toneMatchPanel.reset();
    sessionMap.reset();
    endDragGestures();
    if (fieldEditor != nullptr)
        fieldEditor->setLookAndFeel(nullptr);
}

void EqDisplay::toggleSetting(bool& flag, ui::TextKey& key)
{
    // The key's light follows the flag, and the setting is saved at once, so a closed window keeps
    // it.
    flag = !flag;
    key.lit = flag;
    key.repaint();
    saveSettings();
    repaint();
}

void EqDisplay::resized()
{
    // The plot has 34 px on the left, 36 on the right and 28 on top; below it sits the 22 px
    // frequency scale. A 500 × 300 display gets a 430 × 248 plot, and sizes smaller than the
    // margins give an empty plot, not a negative one.
    const auto w = juce::jmax(float(getWidth()) - 70.0f, 0.0f);
    const auto h = juce::jmax(float(getHeight()) - 52.0f, 0.0f);
    plotArea = {34.0f, 28.0f, w, h};
    scaleArea = {34.0f, 28.0f + h, w, 22.0f};
    layoutKeys();
    layoutOverlays();
    computeBandCurves();
}

void EqDisplay::syncFromProcessor()
{
    ParameterSnapshot fresh;
    controller.takeSnapshot(fresh);

    if (!(fresh == snapshot))
    {
        snapshot = fresh;
        // The loop walks backwards so that removing an entry does not skip the one after it.
        for (int i = selection.size(); --i >= 0;)
            if (!snapshot.bands[size_t(selection[i])].used)
                selection.remove(i);

        // A focused band that was deleted elsewhere hands the focus to the last selected band, or
        // to none.
        if (focusedBand >= 0 && !snapshot.bands[size_t(focusedBand)].used)
        {
            focusedBand = selection.isEmpty() ? -1 : selection.getLast();
            if (onSelectionChanged)
                onSelectionChanged();
        }
        computeBandCurves();
        repaint();
    }
    else if (sampleRateOrDefault() != curveRate && !plotArea.isEmpty())
    {
        // The host changed the rate: the curves end at the new half rate and cramp as the engine now does.
        computeBandCurves();
        repaint();
    }

    // The copy succeeds only when the designer has a version newer than the one held, so the sum
    // curves are rebuilt only then.
    if (snapshot.mode == modeLinearPhase &&
        controller.copyLinearPhaseCurves(linearPhaseCurves.first, linearPhaseCurves.second, linearPhaseCurves.version))
    {
        updateSumCurves();
        repaint();
    }
}

void EqDisplay::takeSelectionRequest()
{
    auto request = controller.takeSelectionRequest();
    // -2 means no request is pending. Any other out-of-range or unused slot clears the selection.
    if (request == -2)
        return;
    if (request < 0 || request >= numBands || !snapshot.bands[size_t(request)].used)
        request = -1;
    selectBand(request, false);
}

void EqDisplay::deleteBands(const juce::Array<int>& bands)
{
    // The copy lets the loop below remove bands from the selection even when the caller passes the
    // selection itself.
    const auto toDelete = bands;

    for (const auto band : toDelete)
        for (const auto* suffix : ParameterCache::bandSuffixes)
            if (auto* parameter = controller.parameters().getParameter(bandParameterId(band, suffix)))
            {
                // Each parameter is reset to its default inside its own gesture, so the host
                // records every reset as a separate change.
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost(parameter->getDefaultValue());
                parameter->endChangeGesture();
            }

    bool focusDeleted = false;
    for (const auto band : toDelete)
    {
        selection.removeFirstMatchingValue(band);
        focusDeleted = focusDeleted || band == focusedBand;
    }
    if (focusDeleted)
        focusedBand = selection.isEmpty() ? -1 : selection.getLast();

    if (onSelectionChanged)
        onSelectionChanged();
    // The snapshot is taken now so the curves and the selection agree with the reset values before
    // the next sync.
    controller.takeSnapshot(snapshot);
    computeBandCurves();
    repaint();
    if (onChanged)
        onChanged();
}

void EqDisplay::selectAdjacentBand(int step)
{
    std::vector<int> used;
    for (int b = 0; b < numBands; ++b)
        if (snapshot.bands[size_t(b)].used)
            used.push_back(b);
    if (used.empty())
        return;

    // Bands are stepped in order of frequency; a stable sort keeps equal frequencies in slot
    // order.
    std::stable_sort(used.begin(), used.end(),
                     [this](int x, int y) { return snapshot.bands[size_t(x)].freq < snapshot.bands[size_t(y)].freq; });

    const auto n = int(used.size());
    const auto found = std::find(used.begin(), used.end(), focusedBand);
    // The position wraps both ways. With 3 bands, focus at position 2 and step +1 gives (3 + 2 +
    // 1) % 3 = 0, the lowest band. With no focused band, the lowest band is chosen whatever the
    // step.
    const auto position = found == used.end() ? 0 : ((n + int(found - used.begin()) + step) % n + n) % n;
    selectBand(used[size_t(position)], false);
}

void EqDisplay::collectTexts(juce::StringArray& out)
{
    for (auto* key :
         {&inKey, &outKey, &analyzerKey, &keyboardKey, &autoKey, &drawKey, &helpKey, &matchKey, &sessionKey})
    {
        out.add(key->getText());
        out.add(key->getTooltip());
    }

    // These are the menu and peak-pick texts drawn by the display itself, listed next to the key
    // texts.
    out.addArray({"Overlap", "Off", "Side Chain", "Within 3 dB", "Within 6 dB", "Within 12 dB", "Peak Pick",
                  "PEAK PICK   DRAG A PEAK TO ADD A BAND   MOVE THE MOUSE AWAY TO RESUME"});

    if (toneMatchPanel != nullptr)
        toneMatchPanel->collectTexts(out);

    // The map lists its fixed texts, then those of each row.
    if (sessionMap != nullptr)
        sessionMap->collectTexts(out);
}

} // namespace zolt
