// The display's per-frame refresh: paced by the vertical blank, with a slow timer while no blank arrives.
// Message thread only.
#include "ui/display/EqDisplay.h"

#include "core/CaptureFifo.h"
#include "core/InstanceController.h"
#include "ui/widgets/Easing.h"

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
// With nothing moving for this long the display leaves the frames and looks for changes a few times a second.
constexpr double stillBeforeIdle = 0.5;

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

void EqDisplay::setRefreshPaused(bool paused)
{
    if (paused == refreshPaused)
        return;
    refreshPaused = paused;
    if (paused)
    {
        vblank.reset();
        stopTimer();
        restPoll->remove(idlePoll);
        return;
    }
    idle = false;
    stillSeconds = 0.0;
    // The pause is not caught up: the first tick after it takes one frame's step.
    lastRefreshTime = clock();
    lastVBlankStamp = 0.0;
    vblank = std::make_unique<juce::VBlankAttachment>(this, [this] { vblankCallback(clock()); });
    startTimer(fallbackPeriodMs);
}

void EqDisplay::vblankCallback(double timestamp)
{
    // While blanks arrive the fallback timer only watches for their silence, at a slow period; it is left alone
    // then, since every restart of a timer wakes the timer thread.
    if (getTimerInterval() != fallbackSilenceMs)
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
    const auto now = clock();
    if (now - lastVBlankTime < blankSilence)
        return;
    if (getTimerInterval() != fallbackPeriodMs)
        startTimer(fallbackPeriodMs);
    const auto dt = juce::jlimit(0.0, largestStep, now - lastRefreshTime);
    lastRefreshTime = now;
    tick(dt);
}

void EqDisplay::tick(double dt)
{
    ++tickCount;
    const auto versionBefore = curveVersion;
    const auto rangeBefore = shownRange;
    advance(dt);

    const auto moving = [](const SpectrumAnalyzer& a) { return a.hasData && !a.atRest; };
    const bool moved = curveVersion != versionBefore || shownRange != rangeBefore || rangeProgress < 1.0 ||
                       pendingRange > 0.0 || pickActive || overlayAlpha < 1.0f || fadingOverlay != nullptr ||
                       sessionMap != nullptr || dragMode != DragMode::none || drawMode ||
                       (analyzerIn && moving(inputAnalyzer)) || (analyzerOut && moving(outputAnalyzer)) ||
                       (overlapSource != noOverlap && moving(overlapAnalyzer));
    stillSeconds = moved ? 0.0 : stillSeconds + dt;
    if (moved)
        wakeRefresh();
    else if (!idle && !refreshPaused && stillSeconds >= stillBeforeIdle)
    {
        // Every frame of the window wakes the program: at rest the display takes none.
        idle = true;
        vblank.reset();
        stopTimer();
        restPoll->add(idlePoll);
    }
}

void EqDisplay::idleTick()
{
    const auto now = clock();
    const auto dt = juce::jlimit(0.0, largestStep, now - lastRefreshTime);
    lastRefreshTime = now;
    tick(dt);
}

void EqDisplay::wakeRefresh()
{
    if (!idle || refreshPaused)
        return;
    idle = false;
    restPoll->remove(idlePoll);
    stillSeconds = 0.0;
    lastVBlankStamp = 0.0;
    lastRefreshTime = clock();
    vblank = std::make_unique<juce::VBlankAttachment>(this, [this] { vblankCallback(clock()); });
    startTimer(fallbackPeriodMs);
}

void EqDisplay::advance(double dt)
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
        sessionMap->displayFrame(viewMin, viewMax, analyzerRange, dt);
        return;
    }

    restTime += dt;
    const auto modalCount = juce::ModalComponentManager::getInstance()->getNumModalComponents();
    const bool plotHasSize = plotArea.getWidth() > 0.0f && plotArea.getHeight() > 0.0f;

    // Asking where the mouse is goes to the window system and waits for its answer: that question comes last.
    if (peakPick && pickArmed && !pickActive && dragMode == DragMode::none && !drawMode && hoverBand < 0 &&
        toneMatchPanel == nullptr && modalCount == 0 && !juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() &&
        plotArea.contains(lastMousePos) && restTime >= restBeforeSearch && isMouseOver(false))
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
                          overlapSource != noOverlap && overlapAnalyzer.hasData && !overlapColumns.empty()};
    const std::vector<float>* levels[] = {&inputColumns, &outputColumns, &overlapColumns};

    // The rows each column needs again: between the old and the new line through it and its neighbours. Below
    // both lines the input's fill is the same before and after; the overlap marks reach down to the bottom.
    const auto columns = std::max({inputColumns.size(), outputColumns.size(), overlapColumns.size()});
    std::vector<float> lowY(columns, bottom + 1.0f), highY(columns, top - 1.0f), fresh;
    bool wholePlot = false;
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
        fresh.resize(source.size());
        for (std::size_t i = 0; i < source.size(); ++i)
            fresh[i] = juce::jlimit(top, bottom, levelToY(static_cast<double>(source[i])));
        if (painted.size() != fresh.size())
            wholePlot = true;
        else
            for (std::size_t i = 0; i < fresh.size(); ++i)
            {
                if (fresh[i] == painted[i])
                    continue;
                for (auto k = i == 0 ? i : i - 1; k <= i + 1 && k < fresh.size(); ++k)
                {
                    lowY[i] = std::min({lowY[i], fresh[k], painted[k]});
                    highY[i] = std::max({highY[i], fresh[k], painted[k]});
                }
                if (shown[2])
                    highY[i] = bottom;
            }
        painted.swap(fresh);
    }

    const auto plot = plotRepaintArea(plotArea, 2, getLocalBounds());
    if (wholePlot)
    {
        if (!plot.isEmpty())
            repaint(plot);
        return;
    }

    // A few strips across the plot, side by side as paint draws them, each as tall as its columns and the lines
    // reaching into it from the next columns need. Few and not overlapping: every rectangle of the clip costs
    // each drawing operation of the frame.
    const auto strip = spectrumStripWidth(columns);
    const int left = juce::roundToInt(plotArea.getX());
    for (std::size_t c0 = 0; c0 < columns; c0 += strip)
    {
        const auto c1 = std::min(columns, c0 + strip);
        float low = bottom + 1.0f, high = top - 1.0f;
        for (auto i = c0 < 3 ? 0 : c0 - 3; i < std::min(columns, c1 + 3); ++i)
        {
            low = std::min(low, lowY[i]);
            high = std::max(high, highY[i]);
        }
        if (low > high)
            continue;
        const int from = c0 == 0 ? left - 4 : left + static_cast<int>(c0);
        const int to = c1 == columns ? left + static_cast<int>(c1) + 4 : left + static_cast<int>(c1);
        const auto area = juce::Rectangle<int>::leftTopRightBottom(from, static_cast<int>(std::floor(low)) - 3, to,
                                                                   static_cast<int>(std::ceil(high)) + 3)
                              .getIntersection(plot);
        if (!area.isEmpty())
            repaint(area);
    }
}

void EqDisplay::feedAnalyzers(double dt)
{
    const auto fs = sampleRateOrDefault();

    if (analyzerIn)
        inputAnalyzer.update(controller.inputRing(), fs, dt);
    if (analyzerOut)
        outputAnalyzer.update(controller.outputRing(), fs, dt);

    if (overlapSource == sideChainOverlap)
        overlapAnalyzer.update(controller.sideChainRing(), fs, dt);
    else if (overlapSource != noOverlap)
    {
        auto* source = overlapSource > 0 ? controller.find(overlapSource) : nullptr;
        if (source != nullptr && source != &controller)
        {
            // Another instance runs at its own rate.
            const auto sourceRate = source->sampleRate() > 0.0 ? source->sampleRate() : 48000.0;
            overlapAnalyzer.update(source->outputRing(), sourceRate, dt);
        }
        else
            setOverlapSource(0);
    }

    if (plotArea.getWidth() > 0.0f && plotArea.getHeight() > 0.0f)
        updateColumnLevels();
}

} // namespace zolt
