// The display's per-frame refresh: paced by the vertical blank, with a slow timer while no blank arrives.
// Message thread only.
#include "ui/display/EqDisplay.h"

#include "core/ZOLTAudioProcessor.h"
#include "ui/Easing.h"
#include "ui/panels/SessionMap.h"
#include "ui/panels/ToneMatchPanel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zolt
{

namespace
{
constexpr double shortestBlankInterval = 1.0 / 76.0;
constexpr double firstStep = 1.0 / 60.0;
constexpr double largestStep = 0.25;
constexpr double blankSilence = 0.15;
constexpr int fallbackSilenceMs = 150;
constexpr double bannerFade = 0.15;
constexpr double overlayFade = 0.16;
constexpr double restBeforeSearch = 1.0;
constexpr double pickLife = 6.0;

// The plot rounded to whole pixels, grown by margin and kept inside the component.
juce::Rectangle<int> plotRepaintArea(const juce::Rectangle<float>& plot, int margin, juce::Rectangle<int> bounds)
{
    const auto left = int(std::lround(plot.getX()));
    const auto top = int(std::lround(plot.getY()));
    const auto right = int(std::lround(plot.getRight()));
    const auto bottom = int(std::lround(plot.getBottom()));
    return juce::Rectangle<int>::leftTopRightBottom(left, top, right, bottom).expanded(margin).getIntersection(bounds);
}
} // namespace

void EqDisplay::vblankCallback(double timestamp)
{
    // The fallback timer sleeps while blanks arrive: each blank pushes its first call back, so it only fires once
    // the blanks have been silent that long, and then runs at its own period until they return.
    startTimer(fallbackSilenceMs);

    double dt = firstStep;
    if (lastVBlankStamp > 0.0)
    {
        const auto d = timestamp - lastVBlankStamp;
        // A clock that went backwards is accepted with a zero step, so it cannot hold the display back.
        if (d < 0.0)
            dt = 0.0;
        else if (d < shortestBlankInterval)
            return;
        else
            dt = std::min(d, largestStep);
    }
    lastVBlankStamp = timestamp;

    const auto now = clock();
    lastRefreshTime = now;
    lastVBlankTime = now;
    tick(dt);
}

void EqDisplay::timerCallback()
{
    if (getTimerInterval() != fallbackPeriodMs)
        startTimer(fallbackPeriodMs);
    const auto now = clock();
    if (now - lastVBlankTime < blankSilence)
        return;
    const auto dt = juce::jlimit(0.0, largestStep, now - lastRefreshTime);
    lastRefreshTime = now;
    tick(dt);
}

void EqDisplay::tick(double dt)
{
    syncFromProcessor();
    takeSelectionRequest();

    advanceDisplayRange(dt);

    if (pickActive && pickFade < 1.0f)
    {
        pickFade = float(std::min(double(pickFade) + dt / bannerFade, 1.0));
        const auto area = plotRepaintArea(plotArea, 4, getLocalBounds());
        if (!area.isEmpty())
            repaint(area);
    }

    if (overlayAlpha < 1.0f)
    {
        overlayAlpha = float(std::min(double(overlayAlpha) + dt / overlayFade, 1.0));
        // The overlay may already be gone again when it was closed during its fade-in.
        if (auto* overlay = currentOverlay())
            overlay->setAlpha(float(easeInOutCubic(overlayAlpha)));
        else
            overlayAlpha = 1.0f;
    }

    if (fadingOverlay != nullptr)
    {
        const auto a = double(fadingOverlay->getAlpha()) - dt / overlayFade;
        if (a <= 0.0)
            fadingOverlay.reset();
        else
            fadingOverlay->setAlpha(float(a));
    }

    if (sessionMap != nullptr)
    {
        sessionMap->setViewRange(viewMin, viewMax, analyzerRange);
        sessionMap->tickRows(dt);
        return;
    }

    restTime += dt;
    const auto modalCount = juce::ModalComponentManager::getInstance()->getNumModalComponents();
    const bool plotHasSize = plotArea.getWidth() > 0.0f && plotArea.getHeight() > 0.0f;

    if (peakPick && pickArmed && !pickActive && dragMode == 0 && !drawMode && hoverBand < 0 &&
        toneMatchPanel == nullptr && modalCount == 0 && !juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() &&
        isMouseOver(false) && plotArea.contains(lastMousePos) && restTime >= restBeforeSearch)
    {
        pickArmed = false;
        peaks.clear();
        const auto& searched = (analyzerOut || !analyzerIn) ? outputAnalyzer : inputAnalyzer;
        if (searched.hasData && plotHasSize && pickPeak() > 0)
            setPeakPickActive(true);
    }

    if (pickActive)
    {
        if (modalCount > 0)
            setPeakPickActive(false);
        else
        {
            pickTime += dt;
            if (pickTime >= pickLife)
                setPeakPickActive(false);
        }
    }

    const bool curvesChanged = plotHasSize && updateDynamicCurves();

    if (!pickActive)
        feedAnalyzers(dt);

    if (curvesChanged)
    {
        const auto area = plotRepaintArea(plotArea, 24, getLocalBounds());
        if (!area.isEmpty())
            repaint(area);
    }
    if (plotHasSize)
        repaintChangedSpectra();
}

void EqDisplay::repaintChangedSpectra()
{
    const float top = plotArea.getY();
    const float bottom = plotArea.getBottom();
    const bool shown[] = {analyzerIn && inputAnalyzer.hasData && inputColumns.size() >= 2,
                          analyzerOut && outputAnalyzer.hasData && outputColumns.size() >= 2,
                          overlapSource != 0 && overlapAnalyzer.hasData && !overlapColumns.empty()};
    const std::vector<float>* levels[] = {&inputColumns, &outputColumns, &overlapColumns};

    // The highest y each column reached before or now, where it moved; the plot bottom where nothing moved.
    const auto columns = std::max({inputColumns.size(), outputColumns.size(), overlapColumns.size()});
    std::vector<float> moved(columns, bottom + 1.0f);
    bool anyMoved = false, wholePlot = false;
    for (std::size_t s = 0; s < paintedSpectra.size(); ++s)
    {
        auto& painted = paintedSpectra[s];
        const auto& source = *levels[s];
        if (!shown[s])
        {
            wholePlot = wholePlot || !painted.empty();
            painted.clear();
            continue;
        }
        if (painted.size() != source.size())
        {
            wholePlot = true;
            painted.assign(source.size(), -1.0f);
        }
        for (std::size_t i = 0; i < source.size(); ++i)
        {
            const float y = juce::jlimit(top, bottom, levelToY(static_cast<double>(source[i])));
            if (y == painted[i])
                continue;
            moved[i] = std::min({moved[i], y, painted[i] < 0.0f ? top : painted[i]});
            painted[i] = y;
            anyMoved = true;
        }
    }

    const auto bounds = getLocalBounds();
    if (wholePlot)
    {
        const auto area = plotRepaintArea(plotArea, 2, bounds);
        if (!area.isEmpty())
            repaint(area);
        return;
    }
    if (!anyMoved)
        return;

    // Runs of moved columns, joined across short gaps; a column's lines reach to its neighbours, the input spectrum
    // is filled down to the bottom and the output line is a pixel wide.
    const auto n = static_cast<int>(columns);
    const int joinGap = 12;
    const int left = static_cast<int>(std::floor(plotArea.getX()));
    const int bottomPx = static_cast<int>(std::ceil(bottom)) + 2;
    for (int i = 0; i < n;)
    {
        if (moved[static_cast<std::size_t>(i)] > bottom)
        {
            ++i;
            continue;
        }
        int last = i, gap = 0;
        float high = moved[static_cast<std::size_t>(i)];
        for (int j = i + 1; j < n && gap <= joinGap; ++j)
        {
            const float y = moved[static_cast<std::size_t>(j)];
            if (y > bottom)
            {
                ++gap;
                continue;
            }
            high = std::min(high, y);
            last = j;
            gap = 0;
        }
        // The neighbours' own heights bound the lines into the moved columns.
        for (const int k : {i - 1, last + 1})
            if (k >= 0 && k < n)
                for (const auto& painted : paintedSpectra)
                    if (static_cast<std::size_t>(k) < painted.size())
                        high = std::min(high, painted[static_cast<std::size_t>(k)]);
        const int y0 = static_cast<int>(std::floor(high)) - 3;
        const auto area = juce::Rectangle<int>::leftTopRightBottom(left + i - 3, y0, left + last + 4, bottomPx)
                              .getIntersection(plotRepaintArea(plotArea, 2, bounds));
        if (!area.isEmpty())
            repaint(area);
        i = last + 1;
    }
}

void EqDisplay::feedAnalyzers(double dt)
{
    const auto fs = sampleRateOrDefault();

    if (analyzerIn)
        inputAnalyzer.update(processor.inputRing, fs, dt);
    if (analyzerOut)
        outputAnalyzer.update(processor.outputRing, fs, dt);

    if (overlapSource == -1)
        overlapAnalyzer.update(processor.sideChainRing, fs, dt);
    else if (overlapSource != 0)
    {
        auto* source = overlapSource > 0 && processor.hub != nullptr ? processor.hub->find(overlapSource) : nullptr;
        if (source != nullptr && source != &processor)
        {
            // Another instance runs at its own rate.
            const auto sourceRate = source->getSampleRate() > 0.0 ? source->getSampleRate() : 48000.0;
            overlapAnalyzer.update(source->outputRing, sourceRate, dt);
        }
        else
            setOverlapSource(0);
    }

    if (plotArea.getWidth() > 0.0f && plotArea.getHeight() > 0.0f)
        updateColumnLevels();
}

} // namespace zolt
