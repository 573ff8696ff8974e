// The display's view and analyser choices, kept in the processor's "UI" tree: read once when the display is
// built, all written back after every change. Message thread only.
#include "ui/display/EqDisplay.h"

#include "core/InstanceController.h"

#include <cmath>

namespace zolt
{

namespace
{
// Stored values come from saved states, so a number that is not finite counts as missing.
double readNumber(const juce::ValueTree& tree, const juce::Identifier& name, double fallback)
{
    const auto value = double(tree.getProperty(name, fallback));
    return std::isfinite(value) ? value : fallback;
}

int readInt(const juce::ValueTree& tree, const juce::Identifier& name, int fallback)
{
    const auto value = readNumber(tree, name, fallback);
    return int(juce::jlimit(-1.0e9, 1.0e9, std::round(value)));
}

bool readBool(const juce::ValueTree& tree, const juce::Identifier& name, bool fallback)
{
    return bool(tree.getProperty(name, fallback));
}

constexpr double fallTimes[3]{1.0, 0.45, 0.2};
} // namespace

void EqDisplay::loadSettings()
{
    // A copy, so that the host's state calls wait only for the copy.
    const auto ui = [this]
    {
        const juce::ScopedLock lock(controller.stateLock());
        return controller.uiState().createCopy();
    }();

    analyzerIn = readBool(ui, "analyzerIn", true);
    analyzerOut = readBool(ui, "analyzerOut", true);
    keyboard = readBool(ui, "keyboard", false);
    // At most the widest fixed range; anything not above 0 is automatic.
    eqRange = juce::jlimit(0, 30, readInt(ui, "eqRange", 0));
    // The analyser range divides every level position and bounds the label loop: keep it within a sane span.
    analyzerRange = juce::jlimit(30.0, 200.0, readNumber(ui, "analyzerRange", 90.0));
    analyzerSpeed = juce::jlimit(0, 2, readInt(ui, "analyzerSpeed", 1));
    analyzerSettings.order = juce::jlimit(10, 13, readInt(ui, "analyzerOrder", 12));
    analyzerSettings.tilt = readNumber(ui, "analyzerTilt", 4.5);
    analyzerSettings.peakHold = readBool(ui, "peakHold", false);
    peakPick = readBool(ui, "peakPick", true);
    viewMin = juce::jlimit(10.0, 7500.0, readNumber(ui, "viewMin", 10.0));
    viewMax = readNumber(ui, "viewMax", 30000.0);
    if (viewMax < 4.0 * viewMin)
        viewMax = 4.0 * viewMin;
    else if (viewMax > 30000.0)
        viewMax = 30000.0;
    overlapSource = readInt(ui, "overlap", noOverlap) == sideChainOverlap ? sideChainOverlap : noOverlap;
    overlapWithin = juce::jlimit(3.0, 12.0, readNumber(ui, "overlapWithin", 6.0));

    for (auto [key, flag] : {std::pair{&inKey, analyzerIn}, {&outKey, analyzerOut}, {&keyboardKey, keyboard}})
        if (key->lit != flag)
        {
            key->lit = flag;
            key->repaint();
        }

    applyAnalyzerSettings();
}

void EqDisplay::saveSettings()
{
    const juce::ScopedLock lock(controller.stateLock());
    auto& ui = controller.uiState();
    ui.setProperty("analyzerIn", analyzerIn, nullptr);
    ui.setProperty("analyzerOut", analyzerOut, nullptr);
    ui.setProperty("keyboard", keyboard, nullptr);
    ui.setProperty("eqRange", eqRange, nullptr);
    ui.setProperty("analyzerRange", analyzerRange, nullptr);
    ui.setProperty("analyzerSpeed", analyzerSpeed, nullptr);
    ui.setProperty("analyzerOrder", analyzerSettings.order, nullptr);
    ui.setProperty("analyzerTilt", analyzerSettings.tilt, nullptr);
    ui.setProperty("peakHold", analyzerSettings.peakHold, nullptr);
    ui.setProperty("peakPick", peakPick, nullptr);
    ui.setProperty("viewMin", viewMin, nullptr);
    ui.setProperty("viewMax", viewMax, nullptr);
    ui.setProperty("overlap", overlapSource == sideChainOverlap ? sideChainOverlap : noOverlap, nullptr);
    ui.setProperty("overlapWithin", overlapWithin, nullptr);
}

void EqDisplay::applyAnalyzerSettings()
{
    analyzerSettings.fallTime = fallTimes[juce::jlimit(0, 2, analyzerSpeed)];
    inputAnalyzer.setSettings(analyzerSettings);
    outputAnalyzer.setSettings(analyzerSettings);
    overlapAnalyzer.setSettings(analyzerSettings);
}

} // namespace zolt
