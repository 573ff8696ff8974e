// Band editing with the mouse: points, selection, rubber band, scale strip, wheel; parameter gestures.
// Message thread.
#include "ui/display/EqDisplay.h"

#include "core/BandSpots.h"
#include "core/InstanceController.h"
#include "core/ParameterCache.h"
#include "core/ParameterIds.h"
#include "core/StoredValues.h"
#include "ui/display/DisplayHelpers.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zolt
{

namespace
{

// The shape values this file treats as cut shapes: new bands get them by frequency, their gain is
// held at 0, and the wheel steps their slope instead of their Q.
constexpr int lowCut = 2;
constexpr int highCut = 4;
// Pixel distance within which a press or hover takes a band handle; bandAt picks the nearest
// handle inside it.
constexpr float hitRadius = 11.0f;
// Reach of a peak mark in pick mode; a left press on empty space this close to a mark adds a band
// there.
constexpr float markRadius = 10.0f;
// Distance from the press beyond which a drag counts as moved; below it, releasing toggles or
// deselects instead of editing.
constexpr float moveThreshold = 2.0f;

bool isCut(int shape)
{
    return shape == lowCut || shape == highCut;
}

// Each call opens and closes its own gesture, so the host sees every value as a separate change;
// it must not run while a drag gesture is open on the same parameter.
void setNormalisedInGesture(juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(normalised);
    parameter.endChangeGesture();
}

// Puts a new band into the first free slot, each value its own gesture, without refreshing or committing;
// -1 when every slot is used.
int placeNewBand(EqDisplay& display, double frequency, double gain, double range)
{
    // A linear scan for the first unused slot; slots are never compacted, so a freed slot in the
    // middle is reused first.
    int slot = 0;
    while (slot < numBands && display.snapshot.bands[size_t(slot)].used)
        ++slot;
    if (slot == numBands)
        return -1;

    display.resetBand(slot);
    // The shape comes from the frequency: 15 Hz gives lowCut, 18000 Hz gives highCut, 1000 Hz
    // gives shape 0; cut shapes get a gain of 0, and range is written only when the shape equals
    // shapeBell and range is nonzero.
    const int shape = frequency < 22.0 ? lowCut : (frequency > 17000.0 ? highCut : 0);
    display.setBandValue(slot, "shape", float(shape));
    display.setBandValue(slot, "freq", float(frequency));
    display.setBandValue(slot, "gain", isCut(shape) ? 0.0f : float(std::clamp(gain, -30.0, 30.0)));
    if (shape == shapeBell && range != 0.0)
        display.setBandValue(slot, "range", float(std::clamp(range, -30.0, 30.0)));
    // The slot is marked used only after its values are written; refreshing the snapshot is left
    // to the caller.
    display.setBandValue(slot, "used", 1.0f);
    return slot;
}

void startBandDrag(EqDisplay& d)
{
    d.finishRangeAnimation();
    d.dragMode = EqDisplay::DragMode::bandPoints;
    // The bands are fixed for the whole drag: the selection may change under it (keys, MIDI learn), and a band
    // that joins it has neither a start value nor an open gesture.
    const auto bands = d.selection;
    for (const auto band : bands)
    {
        const auto& params = d.snapshot.bands[size_t(band)];
        // Start values are kept per band, because dragBands always works from these plus the total
        // offset since the press, never step by step, so rounding does not build up over a drag.
        d.dragStart[size_t(band)] = {params.freq, params.gain, params.q};
    }
    // beginDragGestures first ends any gestures still open, then opens one per band and suffix;
    // they stay open until endDragGestures on release or double-click.
    d.beginDragGestures(bands, {"freq", "gain", "q"});
    d.draggedBands = bands;
}

// A press on a peak mark: a band on the peak, then a drag of it from its own point.
void addPeakBand(EqDisplay& d, const EqDisplay::PickedPeak& peak)
{
    d.setPeakPickActive(false);
    const int slot = placeNewBand(d, peak.frequency, 0.0, 0.0);
    if (slot < 0)
        return;

    // The band takes its Q before the one undo step that adds it.
    d.setBandValue(slot, "q", float(peak.q));
    d.controller.takeSnapshot(d.snapshot);
    d.selectBand(slot, false);
    d.bandsChanged();

    // The press point is moved to the band's own handle at 0 dB, so later drag offsets are
    // measured from the band rather than from the peak mark that was pressed.
    d.mouseDownPos = {d.frequencyToX(d.snapshot.bands[size_t(slot)].freq), d.gainToY(0.0)};
    startBandDrag(d);
}

void dragBands(EqDisplay& d, const juce::MouseEvent& e)
{
    // Shift gives fine control: both offsets are quartered and note snapping is skipped.
    const bool fine = e.mods.isShiftDown();
    double dx = e.position.x - d.mouseDownPos.x;
    double dy = e.position.y - d.mouseDownPos.y;
    if (fine)
    {
        dx *= 0.25;
        dy *= 0.25;
    }
    // Alt keeps only the larger axis: dx = 30 and dy = 10 leave a pure frequency move with dy = 0.
    if (e.mods.isAltDown())
    {
        if (std::abs(dx) > std::abs(dy))
            dy = 0.0;
        else
            dx = 0.0;
    }

    // The plot width spans log2(viewMax / viewMin) octaves: a 10 to 30000 Hz view over 600 px
    // gives about 11.55 / 600, roughly 0.019 octaves per pixel; an empty plot gives 0, so the band
    // stays still instead of dividing by zero.
    const double octavesPerPixel =
        d.plotArea.getWidth() > 0.0f ? std::log2(d.viewMax / d.viewMin) / d.plotArea.getWidth() : 0.0;
    // shownRange dB maps onto 0.45 of the plot height, the same scale handlePosition lifts handles
    // by; depth below 1 % is treated as 1 % so it never divides by zero.
    const double dbPerPixel = d.plotArea.getHeight() > 0.0f ? d.shownRange / (0.45 * d.plotArea.getHeight()) : 0.0;
    const double depthFactor = std::max(d.snapshot.depth, 1.0) / 100.0;

    for (const auto band : d.draggedBands)
    {
        const auto& params = d.snapshot.bands[size_t(band)];
        if (!params.used)
            continue;
        const auto& start = d.dragStart[size_t(band)];

        // Command turns vertical movement into Q alone: each 80 px upward doubles the start Q (dy
        // = -80 gives twice the Q), clamped to 0.025 to 40, and frequency and gain are left alone.
        if (e.mods.isCommandDown())
        {
            d.setBandValueInGesture(band, "q", float(std::clamp(start.q * std::pow(2.0, -dy / 80.0), 0.025, 40.0)));
            continue;
        }

        // The frequency moves exponentially from its start value and is clamped to 10 to 30000 Hz
        // before note snapping, which applies only with the keyboard shown and Shift up.
        double freq = std::clamp(start.freq * std::pow(2.0, octavesPerPixel * dx), 10.0, 30000.0);
        if (d.keyboard && !fine)
            freq = d.snapToNote(freq);
        d.setBandValueInGesture(band, "freq", float(freq));

        if (shapeHasGain(params.shape))
        {
            // This inverts handlePosition's lift, dividing by the shape's weight (floored at 0.25)
            // and by depth, so the handle keeps following the pointer.
            const double gain = start.gain - dy * dbPerPixel / std::max(d.handleWeight(band), 0.25) / depthFactor;
            d.setBandValueInGesture(band, "gain", float(std::clamp(gain, -30.0, 30.0)));
        }
    }
}

// Takes natural-log bounds; the new view is saved and the curves are recomputed at once.
void setView(EqDisplay& d, double logLow, double logSpan)
{
    d.viewMin = std::exp(logLow);
    d.viewMax = std::exp(logLow + logSpan);
    d.saveSettings();
    d.computeBandCurves();
    d.repaint();
}

} // namespace

void EqDisplay::mouseDown(const juce::MouseEvent& e)
{
    // An open field is applied now: its own focus-loss message would arrive after this press has begun its
    // gestures, and would nest a gesture inside them.
    commitEditor(true);
    grabKeyboardFocus();
    syncFromProcessor();
    wheelTarget.end();
    mouseDownPos = e.position;
    dragMoved = false;
    pickArmed = false;

    const int band = bandAt(e.position);
    const bool left = e.mods.isLeftButtonDown();

    // In pick mode a left press on empty space near a peak mark adds a band there; any other press
    // leaves pick mode and then goes on as an ordinary press.
    if (pickActive)
    {
        if (band < 0 && left)
            for (const auto peak : peaks)
                if (juce::Point<float>(frequencyToX(peak.frequency), levelToY(peak.level))
                        .getDistanceFrom(e.position) <= markRadius)
                {
                    addPeakBand(*this, peak);
                    return;
                }
        setPeakPickActive(false);
    }

    // A right-click on an unselected band makes it the only selection first, so the menu acts on
    // it; a right-click on a band already selected keeps the whole group.
    if (e.mods.isRightButtonDown())
    {
        if (band >= 0)
        {
            if (!selection.contains(band))
                selectBand(band, false);
            showBandMenu(band);
        }
        else
        {
            showBackgroundMenu();
        }
        return;
    }

    if (!left)
        return;

    // On empty space: draw mode starts a stroke inside the plot, the scale strip starts a zoom and
    // pan, and anywhere else starts a rubber band, whose drag rebuilds the selection from scratch,
    // so Command or Shift keep the old selection only when no drag follows.
    if (band < 0)
    {
        if (drawMode && plotArea.contains(e.position))
        {
            dragMode = DragMode::drawing;
            drawnPoints.clear();
            drawnPoints.push_back(e.position);
        }
        else if (scaleArea.contains(e.position))
        {
            dragMode = DragMode::scaleStrip;
            // The frequency under the press and the view at that moment; every scale-strip drag
            // step is computed from these, not from the previous step.
            scaleDragAnchor = xToFrequency(e.position.x);
            scaleDragMin = viewMin;
            scaleDragMax = viewMax;
        }
        else
        {
            if (!e.mods.isCommandDown() && !e.mods.isShiftDown())
                selectBand(-1, false);
            dragMode = DragMode::rubberBand;
            rubberBand = {};
        }
        return;
    }

    clickBand = band;
    clickAction = ClickAction::none;
    // With Alt on an unselected band, dragMode is bandPoints but no gesture is open yet; mouseDrag
    // selects the band and opens them once movement passes the threshold, and a release without
    // movement toggles "on".
    if (e.mods.isAltDown())
    {
        // The selection is left alone by an Alt-click; an unselected band joins it only once the drag moves.
        clickAction = ClickAction::switchOn;
        dragMode = DragMode::bandPoints;
        if (selection.contains(band))
            startBandDrag(*this);
        return;
    }

    // Command on a selected band only marks it to be deselected on release, so a Command-drag can
    // still move the group; Command on an unselected band adds it.
    if (e.mods.isCommandDown())
    {
        if (selection.contains(band))
            clickAction = ClickAction::deselect;
        else
            selectBand(band, true);
    }
    else if (selection.contains(band))
    {
        focusedBand = band;
        if (onSelectionChanged)
            onSelectionChanged();
        repaint();
    }
    else
    {
        selectBand(band, false);
    }

    // The drag starts for the whole selection whenever the pressed band is in it, including a
    // Command-press on a selected band whose deselection is still pending.
    if (selection.contains(band))
        startBandDrag(*this);
}

void EqDisplay::mouseDrag(const juce::MouseEvent& e)
{
    // dragMoved latches for the rest of the press; only mouseDown clears it.
    if (e.position.getDistanceFrom(mouseDownPos) > moveThreshold)
        dragMoved = true;

    switch (dragMode)
    {
    case DragMode::scaleStrip:
    {
        // Each 60 px upward halves the log span of the view (10 to 30000 Hz becomes about 10 to
        // 548 Hz with no pan), clamped between a ratio of 4 and 3000.
        const double span0 = std::log(scaleDragMax / scaleDragMin);
        const double span =
            std::clamp(span0 / std::pow(2.0, (mouseDownPos.y - e.position.y) / 60.0), std::log(4.0), std::log(3000.0));
        const double pan = plotArea.getWidth() > 0.0f
                               ? double(e.position.x - mouseDownPos.x) / double(plotArea.getWidth()) * span
                               : 0.0;
        // The anchor keeps its relative place in the view as the span changes; the horizontal pan,
        // as a fraction of plot width times the span, shifts the view, and the clamp keeps it
        // inside 10 to 30000 Hz.
        const double low =
            std::clamp(std::log(scaleDragAnchor) - std::log(scaleDragAnchor / scaleDragMin) / span0 * span - pan,
                       std::log(10.0), std::log(30000.0) - span);
        // Settings are not saved here on each step; mouseUp saves them once.
        viewMin = std::exp(low);
        viewMax = std::exp(low + span);
        computeBandCurves();
        repaint();
        break;
    }
    case DragMode::drawing:
    {
        const auto point = plotArea.getConstrainedPoint(e.position);
        // A point is added only when its x is at least a pixel from the last point's, which keeps
        // the stroke from piling up points while the pointer moves vertically.
        if (drawnPoints.empty() || std::abs(point.x - drawnPoints.back().x) >= 1.0f)
            drawnPoints.push_back(point);
        repaint();
        break;
    }
    case DragMode::rubberBand:
    {
        // The selection is rebuilt on every drag event from the used handles inside the rectangle;
        // the focus goes to the first band in it, or -1 when it is empty.
        rubberBand = juce::Rectangle<float>(mouseDownPos, e.position);
        selection.clearQuick();
        for (int band = 0; band < numBands; ++band)
            if (snapshot.bands[size_t(band)].used && rubberBand.contains(handlePosition(band)))
                selection.add(band);
        focusedBand = selection.isEmpty() ? -1 : selection.getFirst();
        if (onSelectionChanged)
            onSelectionChanged();
        repaint();
        break;
    }
    case DragMode::bandPoints:
        // Nothing is written until movement passes the threshold, so the small wobble of a click
        // leaves the band values unchanged.
        if (!dragMoved)
            break;
        // A pending Alt-press on an unselected band becomes a drag: the band becomes the sole
        // selection and its gestures open now; clearing clickAction stops the release from
        // toggling it.
        if (clickAction == ClickAction::switchOn && !selection.contains(clickBand))
        {
            selectBand(clickBand, false);
            startBandDrag(*this);
        }
        clickAction = ClickAction::none;
        dragBands(*this, e);
        break;
    default:
        break;
    }
}

void EqDisplay::mouseUp(const juce::MouseEvent&)
{
    pickArmed = false;
    // The mode is read before it is reset, so the release is handled by the mode the press began.
    const auto mode = dragMode;
    dragMode = DragMode::none;
    rubberBand = {};

    if (mode == DragMode::scaleStrip)
    {
        saveSettings();
        return;
    }
    if (mode == DragMode::drawing)
        commitDrawing();
    const auto action = std::exchange(clickAction, ClickAction::none);
    if (mode == DragMode::bandPoints)
    {
        // Gestures are closed before the toggle below, because setBandValue opens a gesture of its
        // own that would otherwise nest inside them.
        endDragGestures();
        if (dragMoved)
        {
            bandsChanged();
        }
        else if (action == ClickAction::switchOn)
        {
            setBandValue(clickBand, "on", snapshot.bands[size_t(clickBand)].on ? 0.0f : 1.0f);
            bandsChanged();
        }
        else if (action == ClickAction::deselect)
        {
            // With add set, selectBand takes an already-selected band out of the selection.
            selectBand(clickBand, true);
        }
    }
    repaint();
}

void EqDisplay::mouseDoubleClick(const juce::MouseEvent& e)
{
    syncFromProcessor();

    if (scaleArea.contains(e.position))
    {
        viewMin = 10.0;
        viewMax = 30000.0;
        saveSettings();
        computeBandCurves();
        repaint();
        return;
    }

    // The first click of the double-click has already opened drag gestures on the band; they are
    // closed before the editor opens.
    if (const int band = bandAt(e.position); band >= 0)
    {
        dragMode = DragMode::none;
        clickAction = ClickAction::none;
        endDragGestures();
        openEditor(band, fieldFrequency);
        return;
    }

    if (plotArea.contains(e.position))
    {
        double frequency = xToFrequency(e.position.x);
        if (keyboard)
            frequency = snapToNote(frequency);
        // The new band takes the pointer's frequency and gain; Alt also gives it a range of -6 dB.
        addBand(frequency, yToGain(e.position.y), e.mods.isAltDown() ? -6.0 : 0.0);
    }
}

void EqDisplay::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The dragged bands' gestures are open; a wheel edit on them would nest another gesture inside.
    if (dragMode == DragMode::bandPoints)
        return;

    commitEditor(true);
    pickArmed = false;
    setPeakPickActive(false);
    syncFromProcessor();

    // A Ctrl notch moves the point off the pointer; the gesture's next notches still belong to that band.
    const int band = wheelTarget.pick(e.position, e.eventTime, bandAt(e.position),
                                      [this](int held) { return snapshot.bands[size_t(held)].used; });
    // v and h are the vertical and horizontal wheel steps; mainly horizontal wheel movement over
    // empty space scrolls the view by 8 % of its span per step.
    const double v = wheelStepsY(wheel);
    const double h = wheelStepsX(wheel);
    const auto& mods = e.mods;

    if (band < 0 && std::abs(h) > std::abs(v))
    {
        scrollView(h * 0.08);
        return;
    }

    // Over the scale strip, or over empty space with Command or Shift and no Alt, the wheel
    // changes the view: Shift scrolls, otherwise it zooms about the pointer's frequency, the span
    // multiplied by 0.82 per step.
    const bool viewChange = scaleArea.contains(e.position) ||
                            (band < 0 && (mods.isCommandDown() || mods.isShiftDown()) && !mods.isAltDown());
    if (viewChange)
    {
        if (mods.isShiftDown())
            scrollView(-0.08 * v);
        else
            zoomView(xToFrequency(e.position.x), std::pow(0.82, v));
        return;
    }

    // Otherwise the wheel edits the band under the pointer, or the focused band when none is under
    // it.
    const int target = band >= 0 ? band : focusedBand;
    if (target < 0 || std::abs(v) < 0.0001)
        return;

    const auto& params = snapshot.bands[size_t(target)];
    const bool fine = mods.isShiftDown();
    if (mods.isAltDown())
    {
        // Shapes without gain ignore Alt and Command wheel moves instead of falling back to Q.
        if (!shapeHasGain(params.shape))
            return;
        setBandValue(target, "range", float(std::clamp(params.range + v * (fine ? 0.25 : 1.0), -30.0, 30.0)));
    }
    else if (mods.isCommandDown())
    {
        if (!shapeHasGain(params.shape))
            return;
        setBandValue(target, "gain", float(std::clamp(params.gain + v * (fine ? 0.1 : 0.5), -30.0, 30.0)));
    }
    else if (!isCut(params.shape))
    {
        // One step multiplies Q by 1.15, or by 1.03 with Shift, clamped to 0.025 to 40.
        setBandValue(target, "q", float(std::clamp(params.q * std::pow(fine ? 1.03 : 1.15, v), 0.025, 40.0)));
    }
    else
    {
        // Cut slopes change in whole steps: three notches of 0.4 reach 1.2 on the third, making
        // one step and keeping 0.2; int truncates toward zero, so downward steps work the same
        // way.
        wheelAccumulator += v;
        const int steps = int(wheelAccumulator);
        if (steps == 0)
            return;
        wheelAccumulator -= steps;
        double slope = params.slope;
        for (int i = 0; i < std::abs(steps); ++i)
            slope = stepSlope(slope, steps > 0, fine);
        setBandValue(target, "slope", float(slope));
    }
    bandsChanged();
}

void EqDisplay::mouseMove(const juce::MouseEvent& e)
{
    wheelTarget.pointerMoved(e.position);
    // Movements of 3 px or less leave lastMousePos and the timers as they are.
    if (e.position.getDistanceFrom(lastMousePos) > 3.0f)
    {
        lastMousePos = e.position;
        restTime = 0.0;
        pickTime = 0.0;
        pickArmed = true;
    }

    // Pick mode ends once the pointer goes more than 80 px from pickAnchor.
    if (pickActive && e.position.getDistanceFrom(pickAnchor) > 80.0f)
        setPeakPickActive(false);

    const int band = bandAt(e.position);
    // A repaint happens only when the hovered band changes.
    if (band != hoverBand)
    {
        hoverBand = band;
        repaint();
    }

    // Draw mode keeps its crosshair over the plot wherever no point can be taken instead.
    if (scaleArea.contains(e.position))
        setMouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor);
    else if (band >= 0)
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    else if (drawMode && plotArea.contains(e.position))
        setMouseCursor(juce::MouseCursor::CrosshairCursor);
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

void EqDisplay::mouseExit(const juce::MouseEvent&)
{
    wheelTarget.end();
    setPeakPickActive(false);
    if (hoverBand >= 0)
    {
        hoverBand = -1;
        repaint();
    }
}

// Returns the nearest used handle strictly within hitRadius, the lower index on a tie, or -1 when
// none is in reach.
int EqDisplay::bandAt(juce::Point<float> position) const
{
    int found = -1;
    float nearest = hitRadius;
    for (int band = 0; band < numBands; ++band)
    {
        if (!snapshot.bands[size_t(band)].used)
            continue;
        const float distance = handlePosition(band).getDistanceFrom(position);
        if (distance < nearest)
        {
            nearest = distance;
            found = band;
        }
    }
    return found;
}

juce::Point<float> EqDisplay::handlePosition(int band) const
{
    const auto& params = snapshot.bands[size_t(band)];
    const double height = plotArea.getHeight();
    // The lift scales gain by depth and weight onto 0.45 of the plot height: gain 6, depth 100,
    // weight 1, shownRange 12 and height 400 give 90 px above the middle; the result stays 2 px
    // inside the plot.
    const double lift = params.gain * snapshot.depth / 100.0 * handleWeight(band) / shownRange * 0.45 * height;
    const auto y = float(plotArea.getY() + height / 2.0 - lift);
    return {frequencyToX(params.freq), std::max(plotArea.getY() + 2.0f, std::min(y, plotArea.getBottom() - 2.0f))};
}

double EqDisplay::handleWeight(int band) const
{
    return zolt::handleWeight(snapshot.bands[size_t(band)].shape);
}

void EqDisplay::addBand(double frequency, double gain, double range)
{
    const int slot = placeNewBand(*this, frequency, gain, range);
    if (slot < 0)
        return;
    controller.takeSnapshot(snapshot);
    selectBand(slot, false);
    bandsChanged();
}

void EqDisplay::resetBand(int band)
{
    // Each band parameter goes back to its default, each in its own gesture.
    for (const auto* suffix : ParameterCache::bandSuffixes)
        if (auto* parameter = bandParameter(band, suffix))
            setNormalisedInGesture(*parameter, parameter->getDefaultValue());
}

// With add false the band replaces the selection, and -1 clears it; with add true the band is
// toggled. The focus is the band if it ended up selected, else the last remaining band, or -1.
void EqDisplay::selectBand(int band, bool add)
{
    if (!add)
        selection.clearQuick();
    if (band >= 0)
    {
        if (add && selection.contains(band))
            selection.removeFirstMatchingValue(band);
        else
            selection.addIfNotAlreadyThere(band);
    }

    if (band >= 0 && selection.contains(band))
        focusedBand = band;
    else
        focusedBand = selection.isEmpty() ? -1 : selection.getLast();

    controller.setSelectedBand(focusedBand);
    if (onSelectionChanged)
        onSelectionChanged();
    repaint();
}

void EqDisplay::bandsChanged()
{
    controller.takeSnapshot(snapshot);
    computeBandCurves();
    repaint();
    if (onChanged)
        onChanged();
}

juce::RangedAudioParameter* EqDisplay::bandParameter(int band, const char* suffix) const
{
    return controller.parameters().getParameter(bandParameterId(band, suffix));
}

void EqDisplay::setBandValue(int band, const char* suffix, float value)
{
    // Non-finite values are dropped; value is in plain units and is converted to the parameter's
    // normalised range.
    if (auto* parameter = bandParameter(band, suffix); parameter != nullptr && std::isfinite(value))
        setNormalisedInGesture(*parameter, toNormalised(*parameter, value));
}

// This opens no gesture, so it is meant only between beginDragGestures and endDragGestures.
void EqDisplay::setBandValueInGesture(int band, const char* suffix, float value)
{
    if (auto* parameter = bandParameter(band, suffix); parameter != nullptr && std::isfinite(value))
        parameter->setValueNotifyingHost(toNormalised(*parameter, value));
}

void EqDisplay::setValueForBands(const juce::Array<int>& bands, const char* suffix, float value)
{
    for (const auto band : bands)
        setBandValue(band, suffix, value);
}

void EqDisplay::beginDragGestures(const juce::Array<int>& bands, std::initializer_list<const char*> suffixes)
{
    endDragGestures();
    for (const auto band : bands)
        for (const auto* suffix : suffixes)
            if (auto* parameter = bandParameter(band, suffix))
            {
                parameter->beginChangeGesture();
                gestureParameters.add(parameter);
            }
}

void EqDisplay::endDragGestures()
{
    for (auto* parameter : gestureParameters)
        parameter->endChangeGesture();
    gestureParameters.clear();
    // Clearing draggedBands too means a later dragBands call changes nothing until a new drag
    // starts.
    draggedBands.clear();
}

double EqDisplay::snapToNote(double hz) const
{
    // Rounds to the nearest equal-tempered semitone with 440 Hz as note 69: 450 Hz is 0.39
    // semitones above it and snaps back to 440 Hz; hz must be positive.
    const double note = std::round(12.0 * std::log2(hz / 440.0) + 69.0);
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

void EqDisplay::zoomView(double anchorHz, double factor)
{
    const double oldSpan = std::log(viewMax / viewMin);
    const double span = std::clamp(oldSpan * factor, std::log(4.0), std::log(3000.0));
    // The anchor keeps its relative place: in a 10 to 1000 Hz view an anchor at 100 Hz sits at r =
    // 0.5, and after the new span is set it is still at the middle.
    const double r = std::clamp(std::log(anchorHz / viewMin) / oldSpan, 0.0, 1.0);
    const double low = std::clamp(std::log(anchorHz) - r * span, std::log(10.0), std::log(30000.0) - span);
    setView(*this, low, span);
}

void EqDisplay::scrollView(double fraction)
{
    const double span = std::log(viewMax / viewMin);
    // fraction is a share of the current span, where positive moves toward higher frequencies; the
    // span is unchanged and the clamp stops the view at 10 and 30000 Hz.
    const double low = std::clamp(std::log(viewMin) + span * fraction, std::log(10.0), std::log(30000.0) - span);
    setView(*this, low, span);
}

} // namespace zolt
