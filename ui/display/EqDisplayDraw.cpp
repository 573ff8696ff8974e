// Draw mode (bands fitted to a drawn stroke) and peak pick (bands made from spectral peaks). Message thread.
#include "ui/display/EqDisplay.h"

#include "core/InstanceController.h"
#include "tonematch/ApplyFittedBands.h"
#include "tonematch/BandFitting.h"
#include "tonematch/ToneMatchHost.h"
#include "ui/display/DrawTarget.h"
#include "ui/display/PeakSearch.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

namespace
{
// Upper limit on the number of bands that fitBands may produce from one stroke.
constexpr int maxDrawnBands = 12;
} // namespace

void EqDisplay::setDrawMode(bool on)
{
    drawMode = on;
    if (drawKey.lit != on)
    {
        drawKey.lit = on;
        drawKey.repaint();
    }
    // Toggling draw mode in either direction also hides the peak-pick overlay, so the two modes
    // never show at once.
    setPeakPickActive(false);
    setMouseCursor(on ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
}

void EqDisplay::commitDrawing()
{
    // At least three points and a non-empty plot are needed. Otherwise nothing is fitted, but the
    // stroke is still discarded below.
    if (drawnPoints.size() >= 3 && plotArea.getWidth() > 0.0f && plotArea.getHeight() > 0.0f)
    {
        std::vector<std::pair<double, double>> points;
        const double centre = plotArea.getY() + plotArea.getHeight() / 2.0;
        for (const auto p : drawnPoints)
        {
            // Inverse of the logarithmic frequency axis. With viewMin 20 and viewMax 20000, a
            // point at half the width maps to 20 * 1000^0.5, about 632 Hz.
            const double hz = viewMin * std::pow(viewMax / viewMin, (p.x - plotArea.getX()) / plotArea.getWidth());
            // Inverse of gainToY: the plot centre is 0 dB and 0.45 of the height above it is
            // +shownRange.
            const double dB = (centre - p.y) / (0.45 * plotArea.getHeight()) * shownRange;
            points.emplace_back(std::clamp(hz, 10.0, 30000.0), dB);
        }

        const auto fitted = fitBands(drawTargetFrequencies(), drawTargetGains(std::move(points)), sampleRateOrDefault(),
                                     maxDrawnBands, true);
        applyFittedBands(controller.toneMatchHost(), fitted);

        // The selection is dropped after the fitted bands are applied. The snapshot is then
        // re-read so that the band curves are computed from the new parameters before onChanged
        // runs.
        controller.takeSnapshot(snapshot);
        selection.clear();
        focusedBand = -1;
        controller.setSelectedBand(-1);
        if (onSelectionChanged)
            onSelectionChanged();
        repaint();
        controller.takeSnapshot(snapshot);
        computeBandCurves();
        repaint();
        if (onChanged)
            onChanged();
    }
    drawnPoints.clear();
}

int EqDisplay::pickPeak()
{
    peaks.clear();
    // Reads the output analyzer unless only the input one is switched on.
    const auto& analyzer = analyzerOut || !analyzerIn ? outputAnalyzer : inputAnalyzer;
    if (!analyzer.hasData || !(plotArea.getWidth() > 0.0f) || !(plotArea.getHeight() > 0.0f))
        return 0;

    const ColumnAxis axis{viewMin, viewMax, plotArea.getWidth()};
    // One level per pixel column plus one. Each level is taken over the frequency span of that
    // column.
    const int n = juce::roundToInt(plotArea.getWidth());
    std::vector<float> levels(size_t(n + 1));
    for (int j = 0; j <= n; ++j)
        levels[size_t(j)] =
            analyzer.levelAt(xToFrequency(plotArea.getX() + float(j) - 0.5f), axis.frequencyAt(j + 0.5));

    for (const auto& found : findPeaks(levels, axis, sampleRateOrDefault(), analyzerRange))
        peaks.push_back({found.frequency, found.level, found.q});
    // Any previous peaks were cleared at the start, so the count covers only this search.
    return int(peaks.size());
}

void EqDisplay::setPeakPickActive(bool on)
{
    // The overlay can only be active when the last search found peaks.
    const bool shown = on && !peaks.empty();
    if (shown == pickActive)
        return;
    pickAnchor = lastMousePos;
    pickActive = shown;
    pickTime = 0.0;
    // Fades in from zero while the component is on screen. Otherwise the overlay starts fully
    // shown.
    pickFade = shown && isShowing() ? 0.0f : 1.0f;
    repaint();
}

void EqDisplay::setPeakPickEnabled(bool on)
{
    peakPick = on;
    if (!on)
        setPeakPickActive(false);
    // Persisted whether it was switched on or off.
    saveSettings();
}

} // namespace zolt
