/*
 * Draws one instance as a row: its combined EQ response, plus a dashed second curve when bands sit
 * on the left or right channel, numbered band points, its output spectrum, and a header with name,
 * status, info and three keys. refresh runs from the map's timer and updates text and key state.
 * tick runs each display frame for rows in view. It recomputes the curve from the instance's
 * parameters only when something changed, steps the range animation and samples the analyser into
 * 2 px columns. Curve and points go into a cached image that is redrawn only when viewVersion
 * differs from paintedVersion; grid, spectrum and outline are drawn on every paint. The vertical
 * range snaps between 6, 12 and 30 dB, growing at once and shrinking only after a delay.
 */
#include "ui/panels/SessionMapRow.h"

#include "core/BandSpots.h"
#include "core/CaptureFifo.h"
#include "core/InstanceController.h"
#include "core/ParameterIds.h"
#include "engine/design/AnalogDesign.h"
#include "engine/design/Digitise.h"
#include "engine/design/FilterSpec.h"
#include "tonematch/ToneMatcher.h"
#include "ui/widgets/Easing.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace zolt
{

namespace
{

// Ascending order matters: updateRange takes the first step that fits and the first smaller step
// with headroom.
constexpr double rangeSteps[] = {6.0, 12.0, 30.0};
constexpr double rangeAnimationSeconds = 0.35;
// How long a smaller range must stay wanted before the row shrinks to it.
constexpr double shrinkDelaySeconds = 0.6;
// The displayed name is shortened until its width fits this limit.
constexpr float nameWidthLimit = 170.0f;

juce::Font titleFont()
{
    return zolt::ui::makeFont(8.5f, 3, 0.15f);
}

juce::Colour white(float alpha)
{
    return juce::Colours::white.withAlpha(alpha);
}

double rateOrDefault(double rate)
{
    // Used whenever the instance reports a rate of zero or below.
    return rate > 0.0 ? rate : 48000.0;
}

} // namespace

SessionMap::Row::Row(SessionMap& owner, int id)
    : map(owner), instanceId(id), nameKey("", zolt::ui::TextKey::plain), editKey("EDIT", zolt::ui::TextKey::plain),
      overlapKey("OVERLAP", zolt::ui::TextKey::led), referenceKey("REFERENCE", zolt::ui::TextKey::led)
{
    for (auto* key : {&nameKey, &editKey, &overlapKey, &referenceKey})
    {
        key->onDark = true;
        addAndMakeVisible(*key);
    }
    nameKey.setTooltip("Rename this instance");
    editKey.setTooltip("Edit this instance here");
    overlapKey.setTooltip("Overlap: show where its spectrum and this one meet");
    referenceKey.setTooltip("Make it the reference of Tone Match");
    // Dimmed until the mouse is over the row; tick switches them between full and dimmed alpha.
    for (auto* key : {&editKey, &overlapKey, &referenceKey})
        key->setAlpha(0.55f);
    setTooltip(SessionMap::rowHelpText());

    connectKeys();

    // Fixed analyser settings shared by every row, without peak hold.
    SpectrumAnalyzer::Settings settings;
    settings.order = 11;
    settings.tilt = 4.5;
    settings.fallTime = 0.45;
    settings.peakHold = false;
    analyzer.setSettings(settings);

    // Sets name, status and info before the first paint. A missing instance is ignored here; the
    // map's timer drops the row.
    refresh();
}

SessionMap::Row::~Row()
{
    // A row destroyed during a drag leaves no gesture open on its instance.
    endGestures();
}

InstanceController* SessionMap::Row::findInstance() const
{
    // Looked up by id on each call, so the result is null once the instance is gone.
    return map.controller.find(instanceId);
}

bool SessionMap::Row::showing() const
{
    return map.isOnScreen();
}

bool SessionMap::Row::refresh()
{
    auto* instance = findInstance();
    // false tells the map's timer to rebuild the list.
    if (instance == nullptr)
        return false;

    const auto font = titleFont();
    juce::String name = instance->displayName().toUpperCase();
    // Each pass drops two characters and adds "~", a net one character after the first pass. It
    // stops at four characters even if the name is still too wide, so "ABCDEFGHIJ" shortens
    // through "ABCDEFGH~" and "ABCDEFG~".
    while (zolt::ui::textWidth(font, name) > nameWidthLimit && name.length() >= 5)
        name = name.dropLastCharacters(2) + "~";

    ParameterSnapshot values;
    instance->takeSnapshot(values);
    // Counts used bands whether they are on or off.
    const auto used = std::count_if(values.bands.begin(), values.bands.end(), [](const auto& b) { return b.used; });

    // An out-of-range mode index leaves the mode empty, so the info text starts with spaces.
    const juce::String mode = juce::isPositiveAndBelow(values.mode, modeChoices().size())
                                  ? modeChoices()[values.mode].toUpperCase()
                                  : juce::String();
    const juce::String info = mode + "   " + juce::String(static_cast<int>(used)) + (used == 1 ? " BAND" : " BANDS") +
                              (values.bypass ? "   BYPASSED" : "");

    juce::String status;
    // THIS WINDOW takes precedence when the window's instance is also the one being edited.
    if (instanceId == map.windowInstanceId)
        status = "THIS WINDOW";
    else if (instance == &map.controller)
        status = "EDITING";

    if (nameKey.lit != instance->hasName())
    {
        nameKey.lit = !nameKey.lit;
        nameKey.repaint();
    }

    // The three keys are shown only on rows of instances other than the one the map's controller
    // shows.
    const bool keysVisible = instance != &map.controller;
    // Recorded so that layout reruns below and the remaining keys move.
    const bool visibilityChanged = editKey.isVisible() != keysVisible;
    for (auto* key : {&editKey, &overlapKey, &referenceKey})
        key->setVisible(keysVisible);

    // Without a getOverlapSource callback, OVERLAP is never lit.
    const bool overlapLit = map.getOverlapSource && map.getOverlapSource() == instanceId;
    if (overlapKey.lit != overlapLit)
    {
        overlapKey.lit = overlapLit;
        overlapKey.repaint();
    }
    bool referenceLit = false;
    {
        // The tone matcher's source and instance id are read together under the controller's state
        // lock.
        const juce::ScopedLock lock(map.controller.stateLock());
        const auto& matcher = map.controller.toneMatcher();
        referenceLit = matcher.source == ToneMatcher::otherInstance && matcher.instanceId == instanceId;
    }
    if (referenceKey.lit != referenceLit)
    {
        referenceKey.lit = referenceLit;
        referenceKey.repaint();
    }

    // Layout and repaint happen only when a text or key visibility changed. resized also bumps
    // viewVersion, so the layer is redrawn.
    if (name != nameKey.getText() || info != infoText || status != statusText || visibilityChanged)
    {
        nameKey.setText(name);
        infoText = info;
        statusText = status;
        resized();
        repaint();
    }
    return true;
}

float SessionMap::Row::frequencyToX(double hz) const
{
    // Logarithmic: viewMin lands on the left edge and viewMax on the right. For example, with a 10
    // Hz to 30000 Hz view, 1000 Hz sits at ln 100 / ln 3000 ≈ 0.58 of the width. The clamp keeps
    // the log argument positive.
    const double f = std::clamp(hz, 5.0, 60000.0);
    return area.getX() +
           area.getWidth() * static_cast<float>(std::log(f / map.viewMin) / std::log(map.viewMax / map.viewMin));
}

double SessionMap::Row::xToFrequency(float x) const
{
    // Inverse of frequencyToX. A zero width maps to viewMin, and the result is clamped to 10 Hz
    // through 30000 Hz.
    const double proportion = area.getWidth() > 0.0f ? (x - area.getX()) / area.getWidth() : 0.0;
    return std::clamp(map.viewMin * std::pow(map.viewMax / map.viewMin, proportion), 10.0, 30000.0);
}

float SessionMap::Row::gainToY(double dB) const
{
    // 0 dB sits in the middle of the plot, and ±range reaches 45% of its height. For example, with
    // range 12 and plot height 100, +6 dB lands 22.5 px above the middle.
    return plot.getY() + plot.getHeight() / 2.0f - static_cast<float>(dB / range) * 0.45f * plot.getHeight();
}

juce::Point<float> SessionMap::Row::bandPoint(int band) const
{
    const auto& b = snapshot.bands[static_cast<std::size_t>(band)];
    // The point's height is the gain scaled by depth percent and handleWeight, kept 2 px inside
    // the plot.
    const float y = gainToY(snapshot.depth / 100.0 * b.gain * handleWeight(b.shape));
    return {frequencyToX(b.freq), std::max(plot.getY() + 2.0f, std::min(plot.getBottom() - 2.0f, y))};
}

void SessionMap::Row::syncFromInstance(InstanceController& instance)
{
    // Everything is computed first, so the early return below can skip a recompute when nothing
    // changed.
    const double rate = rateOrDefault(instance.sampleRate());
    ParameterSnapshot values;
    instance.takeSnapshot(values);

    float gains[numBands]{};
    bool gainsMoved = false;
    // Only dynamics the engine applies: a band it runs static is drawn static.
    const auto inEffect = instance.dynamicsInEffect();
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = values.bands[static_cast<std::size_t>(b)];
        // A band counts only if it is used, on, has dynamics and has its bit set in the engine's
        // mask; other bands get 0.
        const bool heard = band.used && band.on && band.hasDynamics() && ((inEffect >> b) & 1u) != 0;
        gains[b] = heard ? instance.bandDynamicGain(b) : 0.0f;
        // Changes under 0.05 dB are ignored unless a gain becomes zero or stops being zero, which
        // keeps small jitter from triggering a recompute.
        if (std::abs(gains[b] - dynamicGains[b]) >= 0.05f || ((gains[b] == 0.0f) != (dynamicGains[b] == 0.0f)))
            gainsMoved = true;
    }

    // Nothing changed, so the cached curve and layer stay as they are: same parameters, dynamics,
    // rate, width and view range.
    if (hasSnapshot && values == snapshot && !gainsMoved && rate == curveRate && area.getWidth() == curveWidth &&
        map.viewMin == curveViewMin && map.viewMax == curveViewMax)
        return;

    snapshot = values;
    hasSnapshot = true;
    std::copy(std::begin(gains), std::end(gains), std::begin(dynamicGains));
    curveRate = rate;
    curveWidth = area.getWidth();
    curveViewMin = map.viewMin;
    curveViewMax = map.viewMax;

    // One sample per two pixels, limited to 64 through 640. For example, a width of 900 gives 450
    // samples, and 100 gives 64.
    const int m = std::clamp(juce::roundToInt(area.getWidth() / 2.0f), 64, 640);
    curve.assign(static_cast<std::size_t>(m), 0.0f);
    rightCurve.assign(static_cast<std::size_t>(m), 0.0f);
    hasSplit = false;

    std::vector<double> frequencies(static_cast<std::size_t>(m));
    // Log-spaced from viewMin to viewMax, clamped to 10 Hz through 30000 Hz and kept below half
    // the rate. Because m is at least 64, m - 1 is never zero.
    for (int i = 0; i < m; ++i)
        frequencies[static_cast<std::size_t>(i)] =
            std::min(0.4999 * rate,
                     std::clamp(map.viewMin * std::pow(map.viewMax / map.viewMin, static_cast<double>(i) / (m - 1)),
                                10.0, 30000.0));

    const bool linearPhase = snapshot.mode == modeLinearPhase;
    // Linear phase evaluates the analog design directly. Other modes evaluate the digitised
    // cascade at the oversampled rate.
    const double evaluationRate = linearPhase ? rate : rate * oversamplingFactor(snapshot.mode, rate);
    const double depth = snapshot.depth;

    // peakGain takes the largest depth-scaled gain, including gain plus range for dynamic bands,
    // and counts bands that are off. For example, depth 100, gain 8 and range 12 give 20, so
    // updateRange picks 30 dB.
    peakGain = 0.0;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = snapshot.bands[static_cast<std::size_t>(b)];
        if (!band.used)
            continue;
        if (shapeHasGain(band.shape))
        {
            peakGain = std::max(peakGain, std::abs(depth / 100.0 * band.gain));
            if (band.hasDynamics())
                peakGain = std::max(peakGain, std::abs((band.range + band.gain) * depth / 100.0));
        }
        // Bands that are off affect the range but add nothing to the curves.
        if (!band.on)
            continue;

        FilterSpec spec = filterSpecFor(band, depth);
        // The current dynamic gain is added so that the curve shows the band as it sounds now.
        spec.gain += dynamicGains[b];
        const bool left = band.place == placeLeft;
        const bool right = band.place == placeRight;
        hasSplit = hasSplit || left || right;

        // Band decibels are summed. Centre bands go to both curves, left bands only to curve, and
        // right bands only to rightCurve. The 1e-30 floor caps a null at -300 dB.
        const auto addResponse = [&](int i, std::complex<double> h)
        {
            const auto dB = static_cast<float>(10.0 * std::log10(std::max(std::norm(h), 1e-30)));
            if (!right)
                curve[static_cast<std::size_t>(i)] += dB;
            if (!left)
                rightCurve[static_cast<std::size_t>(i)] += dB;
        };

        if (linearPhase)
        {
            // The analog response is evaluated at angular frequency 2πf in radians per second.
            const AnalogDesign design = designAnalog(spec, rate);
            for (int i = 0; i < m; ++i)
                addResponse(
                    i, design.response(juce::MathConstants<double>::twoPi * frequencies[static_cast<std::size_t>(i)]));
        }
        else
        {
            // The digital response is evaluated at the normalised angle 2πf divided by the
            // oversampled rate.
            const BiquadCascade cascade = digitise(designAnalog(spec, evaluationRate), evaluationRate);
            for (int i = 0; i < m; ++i)
                addResponse(i, cascade.response(juce::MathConstants<double>::twoPi *
                                                frequencies[static_cast<std::size_t>(i)] / evaluationRate));
        }
    }

    // Range and readout follow the new curve, and the viewVersion bump forces the layer to redraw.
    updateRange();
    ++viewVersion;
    updateReadout();
}

void SessionMap::Row::updateRange()
{
    // The peak is capped at 30 and gets the smallest step at or above it. For example, 6 dB gives
    // 6, 7 dB gives 12, and 45 dB gives 30.
    const double a = std::min(peakGain, 30.0);
    double fitting = rangeSteps[2];
    for (const double step : rangeSteps)
        if (a <= step + 1e-9)
        {
            fitting = step;
            break;
        }

    // The first range is set without animation.
    if (!rangeSet)
    {
        setRange(fitting, true);
        return;
    }
    // While a band is dragged, the range neither grows nor shrinks, and any pending shrink is
    // dropped.
    if (dragBand >= 0)
    {
        pendingRange = 0.0;
        return;
    }
    // Growing is immediate, animated only while the map is on screen.
    if (fitting > rangeTarget)
    {
        pendingRange = 0.0;
        setRange(fitting, !showing());
        return;
    }

    // A smaller step must leave headroom, with the peak at most 85% of it. For example, from 30
    // with a peak of 5 the step is 6, since 5.1 ≥ 5. A peak of 5.5 fails at 6, passes at 12 and
    // gets 12.
    double smaller = 0.0;
    for (const double step : rangeSteps)
        if (step < rangeTarget && a <= 0.85 * step)
        {
            smaller = step;
            break;
        }
    if (smaller <= 0.0)
    {
        pendingRange = 0.0;
        return;
    }
    // Off screen the shrink happens at once, with no delay.
    if (!showing())
    {
        pendingRange = 0.0;
        setRange(smaller, true);
        return;
    }
    // The delay restarts only when the wanted step changes; the same step keeps counting in tick.
    if (pendingRange != smaller)
    {
        pendingRange = smaller;
        pendingTime = 0.0;
    }
}

void SessionMap::Row::setRange(double dB, bool immediate)
{
    rangeSet = true;
    // An immediate change sets every field and the progress at once. Otherwise the animation
    // starts from the current range, even mid-animation.
    if (immediate || !showing())
    {
        rangeTarget = range = rangeFrom = dB;
        rangeProgress = 1.0;
        ++viewVersion;
    }
    else if (dB != rangeTarget)
    {
        rangeFrom = range;
        rangeTarget = dB;
        rangeProgress = 0.0;
    }
}

void SessionMap::Row::tick(double seconds)
{
    auto* instance = findInstance();
    if (instance == nullptr)
        return;

    // Runs every frame; it is cheap whenever its early return applies.
    syncFromInstance(*instance);

    // The delay counts only tick time and waits while dragging. At 60 frames a second, the shrink
    // starts after about 36 ticks.
    if (pendingRange > 0.0 && dragBand < 0)
    {
        pendingTime += seconds;
        if (pendingTime >= shrinkDelaySeconds)
        {
            setRange(pendingRange, false);
            pendingRange = 0.0;
        }
    }

    if (rangeProgress < 1.0)
    {
        // Interpolates in log space with easing. From 6 to 30 dB, an eased value of 0.5 gives √(6
        // × 30) ≈ 13.4 dB.
        rangeProgress = std::min(1.0, rangeProgress + seconds / rangeAnimationSeconds);
        if (rangeProgress >= 1.0)
            range = rangeTarget;
        else
            range = std::exp(std::log(rangeFrom) +
                             (std::log(rangeTarget) - std::log(rangeFrom)) * easeInOutCubic(rangeProgress));
        ++viewVersion;
    }

    const double rate = rateOrDefault(instance->sampleRate());
    analyzer.update(instance->outputRing(), rate, seconds);

    // Columns stop at half the rate or at the right edge of the area, one per 2 px plus one. For
    // example, a 400 px area gives 201 columns.
    const float right = std::min(frequencyToX(rate / 2.0), area.getRight());
    const int count = std::max(0, static_cast<int>((right - area.getX()) / 2.0f)) + 1;
    columns.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const float x = area.getX() + 2.0f * static_cast<float>(i);
        // Each column holds the analyser level from 1 px left to 1 px right of its x, or -160
        // without data.
        columns[static_cast<std::size_t>(i)] =
            analyzer.hasData ? analyzer.levelAt(xToFrequency(x - 1.0f), xToFrequency(std::min(right, x + 1.0f)))
                             : -160.0f;
    }

    // Hover is polled here rather than taken from mouse callbacks. Counting children keeps the row
    // lit while the pointer is over its keys.
    const bool over = isMouseOver(true);
    if (over != mouseOver)
    {
        mouseOver = over;
        for (auto* key : {&editKey, &overlapKey, &referenceKey})
            key->setAlpha(over ? 1.0f : 0.55f);
    }

    // Repaints every tick, but the cached layer is redrawn only after a viewVersion change.
    repaint();
}

void SessionMap::Row::resized()
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    // area leaves a 6 px gap below each row. plot starts 20 px down, under the header, and ends 11
    // px above the bottom.
    area = {0.0f, 0.0f, w, std::max(0.0f, h - 6.0f)};
    plot = {0.0f, 20.0f, w, std::max(0.0f, h - 31.0f)};

    // The name is capped at 170 px, matching nameWidthLimit.
    nameKey.setBounds(8, 3, std::min(nameKey.getPreferredWidth(), 170), 16);

    int right = getWidth() - 8;
    keysLeft = right;
    // Keys are laid out right to left, skipping hidden ones. keysLeft ends 14 px left of the
    // leftmost visible key, or at the right margin when none are shown, and it bounds the readout
    // text.
    for (auto* key : {&referenceKey, &overlapKey, &editKey})
    {
        if (!key->isVisible())
            continue;
        const int width = key->getPreferredWidth();
        key->setBounds(right - width, 3, width, 16);
        keysLeft = key->getX() - 14;
        right = key->getX() - 14;
    }

    if (renameEditor != nullptr)
        renameEditor->setBounds(nameKey.getX() - 2, nameKey.getY() - 1, 174, nameKey.getHeight() + 2);
    // The layer depends on size and on keysLeft, so it must be redrawn.
    ++viewVersion;
}

void SessionMap::Row::paint(juce::Graphics& g)
{
    g.setColour(zolt::ui::palette[4]);
    g.fillRoundedRectangle(area, 3.0f);

    {
        juce::Graphics::ScopedSaveState saved(g);
        // Grid, zero line and spectrum are clipped to the area.
        g.reduceClipRegion(area.toNearestInt());

        static constexpr double gridFrequencies[] = {10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000};
        for (const double f : gridFrequencies)
        {
            // Only lines inside the view are drawn; the tolerance absorbs rounding at the ends.
            if (f < map.viewMin * 0.999 || f > map.viewMax * 1.001)
                continue;
            // Decade lines such as 10, 100 and 1000 Hz are drawn brighter.
            const bool decade = std::abs(std::log10(f) - std::round(std::log10(f))) < 1e-9;
            g.setColour(white(decade ? 0.07f : 0.035f));
            g.fillRect(static_cast<float>(juce::roundToInt(frequencyToX(f))), area.getY(), 1.0f, area.getHeight());
        }
        g.setColour(white(0.1f));
        g.fillRect(area.getX(), static_cast<float>(juce::roundToInt(gainToY(0.0))), area.getWidth(), 1.0f);

        if (analyzer.hasData && columns.size() >= 2)
        {
            // Falls back to 90 unless the map's range is finite and positive. A 0 dB column sits
            // at the top and -range at the bottom, so -45 with a range of 90 lands halfway.
            const double analyzerRange =
                std::isfinite(map.analyzerRange) && map.analyzerRange > 0.0 ? map.analyzerRange : 90.0;
            juce::Path line;
            for (std::size_t i = 0; i < columns.size(); ++i)
            {
                const float x = area.getX() + 2.0f * static_cast<float>(i);
                const float y =
                    std::clamp(area.getY() - static_cast<float>(columns[i] / analyzerRange) * area.getHeight(),
                               area.getY(), area.getBottom());
                if (i == 0)
                    line.startNewSubPath(x, y);
                else
                    line.lineTo(x, y);
            }
            juce::Path fill(line);
            // The fill closes the spectrum line down to the bottom of the area.
            fill.lineTo(area.getX() + 2.0f * static_cast<float>(columns.size() - 1), area.getBottom());
            fill.lineTo(area.getX(), area.getBottom());
            fill.closeSubPath();
            g.setColour(white(0.08f));
            g.fillPath(fill);
            g.setColour(white(0.2f));
            g.strokePath(line, juce::PathStrokeType(1.0f));
        }
    }

    // The layer is rendered at physical pixel scale, at least 1, so it stays sharp on dense
    // screens.
    const float scale = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int imageWidth = std::max(1, juce::roundToInt(static_cast<float>(getWidth()) * scale));
    const int imageHeight = std::max(1, juce::roundToInt(static_cast<float>(getHeight()) * scale));
    const bool sameSize = layer.isValid() && layer.getWidth() == imageWidth && layer.getHeight() == imageHeight;
    // A same-size layer is cleared and reused; otherwise a new transparent image is made.
    if (!sameSize || paintedVersion != viewVersion)
    {
        if (sameSize)
            layer.clear(layer.getBounds());
        else
            layer = juce::Image(juce::Image::ARGB, imageWidth, imageHeight, true);
        juce::Graphics layerGraphics(layer);
        layerGraphics.addTransform(juce::AffineTransform::scale(scale));
        paintLayer(layerGraphics);
        paintedVersion = viewVersion;
    }
    g.setOpacity(1.0f);
    g.drawImage(layer, getLocalBounds().toFloat());

    // The outline is brightest for rows with a status, dimmer when hovered, and faintest
    // otherwise.
    g.setColour(white(statusText.isNotEmpty() ? 0.32f : (mouseOver ? 0.2f : 0.1f)));
    g.drawRoundedRectangle(area.reduced(0.5f), 3.0f, 1.0f);
}

void SessionMap::Row::paintLayer(juce::Graphics& g)
{
    // A bypassed instance is drawn with dimmer curves.
    const bool bypassed = hasSnapshot && snapshot.bypass;

    if (curve.size() >= 2)
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(area.toNearestInt());

        const auto pathOf = [&](const std::vector<float>& points)
        {
            juce::Path path;
            // Points are spread evenly across the width, matching the log spacing of the sample
            // frequencies. The clamp lets out-of-scale values stop 4 px past the plot edge.
            const auto last = static_cast<float>(points.size() - 1);
            for (std::size_t i = 0; i < points.size(); ++i)
            {
                const float x = area.getX() + static_cast<float>(i) * area.getWidth() / last;
                const float y = std::clamp(gainToY(points[i]), plot.getY() - 4.0f, plot.getBottom() + 4.0f);
                if (i == 0)
                    path.startNewSubPath(x, y);
                else
                    path.lineTo(x, y);
            }
            return path;
        };

        // The right-channel curve is dashed and drawn beneath the main curve.
        if (hasSplit)
        {
            const float dashes[] = {4.0f, 4.0f};
            juce::Path dashed;
            juce::PathStrokeType(1.1f).createDashedStroke(dashed, pathOf(rightCurve), dashes, 2);
            g.setColour(white(bypassed ? 0.2f : 0.55f));
            g.fillPath(dashed);
        }
        const auto path = pathOf(curve);
        // A wide, faint stroke is drawn under the thin bright one.
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(18)));
        g.strokePath(path, juce::PathStrokeType(4.5f));
        g.setColour(white(bypassed ? 0.35f : 0.92f));
        g.strokePath(path, juce::PathStrokeType(1.4f));
    }

    if (hasSnapshot)
    {
        g.setFont(zolt::ui::makeFont(8.0f, 3, 0.0f));
        for (int b = 0; b < numBands; ++b)
        {
            const auto& band = snapshot.bands[static_cast<std::size_t>(b)];
            if (!band.used)
                continue;
            // Hovered or dragged bands are drawn larger, with an extra ring.
            const bool active = b == hoverBand || b == dragBand;
            const float radius = active ? 8.0f : 7.0f;
            const auto centre = bandPoint(b);
            const auto circle = juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(centre);
            const auto numberBox = circle.expanded(4.0f, 0.0f);

            // An on band is a filled circle with its number in the background colour; an off band
            // is an outline with a lighter number.
            if (band.on)
            {
                g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(active ? 255 : 184)));
                g.fillEllipse(circle);
                g.setColour(zolt::ui::palette[4]);
            }
            else
            {
                g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(128)));
                g.drawEllipse(circle.reduced(0.6f), 1.2f);
                g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(191)));
            }
            g.drawText(juce::String(b + 1), numberBox, juce::Justification::centred, false);

            if (active)
            {
                g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(204)));
                g.drawEllipse(circle.expanded(2.5f), 1.0f);
            }
        }
    }

    const auto font = titleFont();
    g.setFont(font);
    // Text starts 12 px right of the name key, with status first, then the readout or else the
    // info. It runs up to keysLeft and ends in an ellipsis if it is too long.
    float x = static_cast<float>(nameKey.getRight() + 12);
    const auto textBox = [&](float width) { return juce::Rectangle<float>(x, 3.0f, std::max(0.0f, width), 16.0f); };
    if (statusText.isNotEmpty())
    {
        const float width = zolt::ui::textWidth(font, statusText);
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(230)));
        g.drawText(statusText, textBox(width + 1.0f), juce::Justification::centredLeft, false);
        x += width + 14.0f;
    }
    const bool showReadout = readoutText.isNotEmpty();
    g.setColour(white(showReadout ? 0.85f : 0.62f));
    g.drawText(showReadout ? readoutText : infoText, textBox(static_cast<float>(keysLeft) - x),
               juce::Justification::centredLeft, true);
}

void SessionMap::Row::collectTexts(juce::StringArray& out)
{
    for (auto* key : {&nameKey, &editKey, &overlapKey, &referenceKey})
        key->collectTexts(out);
    // The current info, status and readout are reported alongside the keys' texts.
    out.add(infoText);
    out.add(statusText);
    out.add(readoutText);
}

} // namespace zolt
