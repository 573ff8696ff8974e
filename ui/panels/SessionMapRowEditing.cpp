// How a Session Map row edits the instance it shows: points, wheel, keys and renaming. Every finished edit is one
// undo step in that instance's own history.
#include "ui/panels/SessionMapRow.h"

#include "core/BandParameterEdits.h"
#include "core/BandSpots.h"
#include "core/InstanceController.h"
#include "core/ParameterIds.h"
#include "core/SettingsHistory.h"
#include "core/ValueTexts.h"
#include "engine/design/FilterSpec.h"
#include "tonematch/ToneMatcher.h"
#include "ui/display/DisplayHelpers.h"
#include "ui/widgets/Fonts.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zolt
{

namespace
{

// Pixels the pointer must travel from the press before a drag counts. Inside this circle the press
// is still a click, so an Alt press can still switch the band on release.
constexpr float dragThreshold = 2.0f;
// A band point is hit only within this many pixels; bandAt keeps the nearest used point inside it.
constexpr float hitRadius = 11.0f;

// Cut shapes have no gain axis: a double click creates them at 0 dB, and the wheel steps their
// slope instead of their Q.
bool isCut(int shape)
{
    return shape == shapeLowCut || shape == shapeHighCut;
}

} // namespace

// The overlap and reference keys toggle. A lit key gives the role back (overlap source 0,
// tone-match source back to the side chain), and an unlit one hands it to this instance. refresh
// then relights the keys from the new state.
void SessionMap::Row::connectKeys()
{
    nameKey.onClick = [this] { startRename(); };
    editKey.onClick = [this]
    {
        if (map.onEditInstance)
            map.onEditInstance(instanceId);
    };
    overlapKey.onClick = [this]
    {
        if (map.onSetOverlapSource)
            map.onSetOverlapSource(overlapKey.lit ? 0 : instanceId);
        refresh();
    };
    referenceKey.onClick = [this]
    {
        if (referenceKey.lit)
            map.controller.toneMatcher().setSource(ToneMatcher::sideChain, 0);
        else
            map.controller.toneMatcher().setSource(ToneMatcher::otherInstance, instanceId);
        refresh();
    };
}

// Snaps to a legal value in the parameter's own units, then normalises. The caller must already
// have a gesture open, as mouseDrag does with the ones mouseDown opened.
void SessionMap::Row::setParameterValue(juce::RangedAudioParameter& parameter, double value)
{
    const auto& range = parameter.getNormalisableRange();
    parameter.setValueNotifyingHost(range.convertTo0to1(range.snapToLegalValue(static_cast<float>(value))));
}

void SessionMap::Row::setBandParameter(InstanceController& instance, int band, const char* suffix, double value)
{
    auto* parameter = instance.parameters().getParameter(bandParameterId(band, suffix));
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    setParameterValue(*parameter, value);
    parameter->endChangeGesture();
}

void SessionMap::Row::resetBand(InstanceController& instance, int band)
{
    resetBandParameters(instance.parameters(), band);
}

// Returns the nearest used band inside hitRadius, or -1. Only a strictly smaller distance replaces
// the best, so on a tie the lower band wins. Unused bands are never hit, and without a snapshot
// nothing is.
int SessionMap::Row::bandAt(juce::Point<float> position) const
{
    if (!hasSnapshot)
        return -1;
    int nearest = -1;
    float nearestDistance = hitRadius;
    for (int b = 0; b < numBands; ++b)
    {
        if (!snapshot.bands[static_cast<std::size_t>(b)].used)
            continue;
        const float distance = bandPoint(b).getDistanceFrom(position);
        if (distance < nearestDistance)
        {
            nearest = b;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void SessionMap::Row::setHoverBand(int band)
{
    // Only a real change of hover costs anything: cursor, readout, a new view version and a
    // repaint.
    if (band == hoverBand)
        return;
    hoverBand = band;
    setMouseCursor(band >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    updateReadout();
    ++viewVersion;
    repaint();
}

// A dragged band outranks a hovered one. Tilt drops Q, a gainless shape drops its gain, and a band
// that is off adds OFF. The parts are joined by three spaces, and the view version moves only when
// the text actually changes.
void SessionMap::Row::updateReadout()
{
    const int band = dragBand >= 0 ? dragBand : hoverBand;
    juce::String text;
    if (band >= 0 && band < numBands && hasSnapshot && snapshot.bands[static_cast<std::size_t>(band)].used)
    {
        const auto& b = snapshot.bands[static_cast<std::size_t>(band)];
        juce::StringArray parts;
        parts.add("BAND " + juce::String(band + 1));
        parts.add(shapeChoices()[b.shape].toUpperCase());
        parts.add(juce::String(formatFrequency(b.freq)));
        if (shapeHasGain(b.shape))
            parts.add(juce::String(formatGain(b.gain)));
        if (b.shape != shapeTilt)
            parts.add("Q " + juce::String(formatNumber(b.q)));
        if (!b.on)
            parts.add("OFF");
        text = parts.joinIntoString("   ");
    }
    if (text != readoutText)
    {
        readoutText = text;
        ++viewVersion;
    }
}

// Closes one undo step in the instance's own history and marks this instance as the map's last
// edited one. It then reloads the curve from the values just written.
void SessionMap::Row::commitEdit(InstanceController& instance)
{
    instance.history().commit();
    map.lastEditedId = instanceId;
    syncFromInstance(instance);
    repaint();
}

// Ends every gesture that mouseDown opened. It runs before a new press and on release, so no
// parameter is left inside an open gesture.
void SessionMap::Row::endGestures()
{
    for (auto* parameter : openGestures)
        parameter->endChangeGesture();
    openGestures.clear();
}

void SessionMap::Row::mouseMove(const juce::MouseEvent& event)
{
    wheelTarget.pointerMoved(event.position);
    setHoverBand(bandAt(event.position));
}

void SessionMap::Row::mouseExit(const juce::MouseEvent&)
{
    // Leaving the row ends any wheel gesture. Hover is kept during a drag so that the readout
    // stays on the dragged band.
    wheelTarget.end();
    if (dragBand < 0)
        setHoverBand(-1);
}

void SessionMap::Row::mouseDown(const juce::MouseEvent& event)
{
    wheelTarget.end();
    map.grabKeyboardFocus();
    auto* instance = findInstance();
    // Right clicks and instances that have gone do nothing here.
    if (instance == nullptr || event.mods.isRightButtonDown())
        return;

    // Fresh values first, so the hit test and the drag's start values match what the instance
    // holds now.
    syncFromInstance(*instance);
    const int band = bandAt(event.position);
    if (band < 0)
        return;
    const auto& values = snapshot.bands[static_cast<std::size_t>(band)];

    endGestures();
    // Alt both switches the band on a click and keeps a drag to one axis: which one is known at release.
    switchOnClick = event.mods.isAltDown();
    // A range animation still running is finished now, so the gain scale that mouseDrag derives
    // from range stays fixed through the drag.
    if (rangeProgress < 1.0)
    {
        rangeProgress = 1.0;
        range = rangeTarget;
    }
    dragBand = band;
    dragMoved = false;
    dragStart = event.position;
    // The drag always works from these start values and the total travel since the press, not from
    // step to step.
    dragStartFreq = values.freq;
    dragStartGain = values.gain;
    // Gestures for freq and gain open at the press and stay open until mouseUp, so the host sees
    // one gesture per drag. Parameters the instance lacks are skipped.
    for (const char* suffix : {"freq", "gain"})
        if (auto* parameter = instance->parameters().getParameter(bandParameterId(band, suffix)))
        {
            parameter->beginChangeGesture();
            openGestures.add(parameter);
        }
    hoverBand = band;
    updateReadout();
    ++viewVersion;
    repaint();
}

void SessionMap::Row::mouseDrag(const juce::MouseEvent& event)
{
    if (dragBand < 0)
        return;
    auto* instance = findInstance();
    if (instance == nullptr)
        return;

    // Until the pointer leaves the threshold circle nothing is written, so a click does not nudge
    // the band.
    if (!dragMoved)
    {
        if (event.position.getDistanceFrom(dragStart) <= dragThreshold)
            return;
        dragMoved = true;
    }

    // Shift quarters the travel for fine moves. Alt keeps only the larger axis of the total
    // travel, so the point slides along one axis.
    const double fine = event.mods.isShiftDown() ? 0.25 : 1.0;
    double dx = (event.position.x - dragStart.x) * fine;
    double dy = (event.position.y - dragStart.y) * fine;
    if (event.mods.isAltDown())
    {
        if (std::abs(dx) > std::abs(dy))
            dy = 0.0;
        else
            dx = 0.0;
    }

    const auto& values = snapshot.bands[static_cast<std::size_t>(dragBand)];
    // Frequency is exponential in x: a drag across the full width multiplies it by
    // viewMax/viewMin. With a view of 20 Hz to 20 kHz (about 10 octaves), a tenth of the width
    // from 1 kHz gives about 2 kHz. The result is clamped to 10 Hz–30 kHz.
    const double freq = std::clamp(
        dragStartFreq * std::pow(2.0, dx / area.getWidth() * std::log2(map.viewMax / map.viewMin)), 10.0, 30000.0);
    if (auto* parameter = instance->parameters().getParameter(bandParameterId(dragBand, "freq")))
        setParameterValue(*parameter, freq);

    if (shapeHasGain(values.shape))
    {
        // The plot's 0.9 height spans 2·range dB, divided by the handle weight (at least 0.25) and
        // the depth as a fraction (at least 1 %). With range 12, a 100-px plot, weight 1 and depth
        // 100, that is 24/90 ≈ 0.27 dB per pixel, so 30 px up adds 8 dB.
        const double weight = std::max(handleWeight(values.shape), 0.25);
        const double depth = std::max(snapshot.depth, 1.0) / 100.0;
        const double gain =
            std::clamp(dragStartGain - 2.0 * range / (0.9 * plot.getHeight()) * dy / weight / depth, -30.0, 30.0);
        if (auto* parameter = instance->parameters().getParameter(bandParameterId(dragBand, "gain")))
            setParameterValue(*parameter, gain);
    }

    syncFromInstance(*instance);
    repaint();
}

void SessionMap::Row::mouseUp(const juce::MouseEvent&)
{
    if (dragBand < 0)
        return;
    endGestures();
    // switchOn holds only for an Alt press released inside the threshold. A moved drag commits the
    // drag, an Alt click commits the switch, and a plain click commits nothing; the drag state is
    // cleared in every case.
    const int band = std::exchange(dragBand, -1);
    const bool switchOn = std::exchange(switchOnClick, false) && !dragMoved;
    if (auto* instance = findInstance(); instance != nullptr && (dragMoved || switchOn))
    {
        if (switchOn)
        {
            // Reloads first, so that the toggle flips the band's current on state.
            syncFromInstance(*instance);
            setBandParameter(*instance, band, "on", snapshot.bands[static_cast<std::size_t>(band)].on ? 0.0 : 1.0);
        }
        commitEdit(*instance);
    }
    updateRange();
    updateReadout();
    ++viewVersion;
    repaint();
}

// On a point, a double click opens that instance for editing unless it is the map's own
// controller, and cancels the press the first click began. On the plot below the top 20 pixels, it
// adds a band in the first unused slot.
void SessionMap::Row::mouseDoubleClick(const juce::MouseEvent& event)
{
    auto* instance = findInstance();
    if (instance == nullptr)
        return;
    syncFromInstance(*instance);

    if (bandAt(event.position) >= 0)
    {
        endGestures();
        dragBand = -1;
        switchOnClick = false;
        if (instance != &map.controller && map.onEditInstance)
            map.onEditInstance(instanceId);
        return;
    }

    if (!area.contains(event.position) || event.position.y < area.getY() + 20.0f)
        return;

    // First unused slot in band order; when all are used, nothing is added.
    int slot = -1;
    for (int b = 0; b < numBands && slot < 0; ++b)
        if (!snapshot.bands[static_cast<std::size_t>(b)].used)
            slot = b;
    if (slot < 0)
        return;

    const double freq = xToFrequency(event.position.x);
    // Below 22 Hz the new band is a low cut and above 17 kHz a high cut; otherwise it is a bell.
    // The centre is 0 dB and 0.45 plot height above it is +range, so 20 px above the centre of a
    // 100-px plot at range 12 gives about 5.3 dB.
    const int shape = freq < 22.0 ? shapeLowCut : (freq > 17000.0 ? shapeHighCut : shapeBell);
    const double gain =
        isCut(shape)
            ? 0.0
            : std::clamp((plot.getCentreY() - event.position.y) / (0.45 * plot.getHeight()) * range, -30.0, 30.0);

    // Resets first so the slot carries none of its earlier values, and marks it used last. Each
    // set is its own gesture, and commitEdit makes them all one undo step.
    resetBand(*instance, slot);
    setBandParameter(*instance, slot, "shape", shape);
    setBandParameter(*instance, slot, "freq", freq);
    setBandParameter(*instance, slot, "gain", gain);
    setBandParameter(*instance, slot, "used", 1.0);
    commitEdit(*instance);
}

void SessionMap::Row::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const double v = wheelStepsY(wheel);
    const double h = wheelStepsX(wheel);
    const bool shift = event.mods.isShiftDown();
    const bool ctrl = event.mods.isCommandDown();

    auto* instance = findInstance();
    int band = -1;
    if (instance != nullptr)
    {
        syncFromInstance(*instance);
        // A Ctrl notch moves the point off the pointer; the gesture's next notches still belong to that band.
        band = wheelTarget.pick(event.position, event.eventTime, bandAt(event.position),
                                [this](int held) { return snapshot.bands[static_cast<std::size_t>(held)].used; });
    }

    // Away from a band: a mostly horizontal wheel, or Shift, scrolls by 0.08 per notch. Ctrl zooms
    // around the pointer's frequency by 0.82 per notch. Anything else goes up to the viewport.
    if (band < 0)
    {
        if (std::abs(v) < std::abs(h) && map.onScroll)
            map.onScroll(0.08 * h);
        else if (shift && map.onScroll)
            map.onScroll(-0.08 * v);
        else if (ctrl && map.onZoom)
            map.onZoom(xToFrequency(event.position.x), std::pow(0.82, v));
        else
            juce::Component::mouseWheelMove(event, wheel); // the viewport scrolls the rows
        return;
    }

    if (std::abs(v) < 1e-4)
        return;

    const auto& values = snapshot.bands[static_cast<std::size_t>(band)];
    // Only a written value is an edit: a wheel that changes nothing must not redirect the map's undo.
    if (ctrl)
    {
        // Ctrl sets gain at 0.5 dB per notch (0.1 with Shift); gainless shapes ignore it.
        if (!shapeHasGain(values.shape))
            return;
        setBandParameter(*instance, band, "gain", std::clamp(values.gain + v * (shift ? 0.1 : 0.5), -30.0, 30.0));
    }
    else if (isCut(values.shape))
    {
        // Partial notches add up, and only whole ones step the slope. trunc keeps the sign and the
        // fraction carries over, so 0.4 then 0.7 makes 1.1: one step up, with 0.1 kept.
        slopeSteps += v;
        const auto steps = static_cast<int>(std::trunc(slopeSteps));
        slopeSteps -= steps;
        if (steps == 0)
            return;
        double slope = values.slope;
        for (int i = 0; i < std::abs(steps); ++i)
            slope = stepSlope(slope, steps > 0, shift);
        setBandParameter(*instance, band, "slope", slope);
    }
    else
    {
        // Q scales by 1.15 per notch (1.03 with Shift), so equal notches give equal ratios. It is
        // clamped to 0.025–40.
        setBandParameter(*instance, band, "q", std::clamp(values.q * std::pow(shift ? 1.03 : 1.15, v), 0.025, 40.0));
    }
    // Each wheel event that wrote a value becomes its own undo step.
    commitEdit(*instance);
}

void SessionMap::Row::startRename()
{
    auto* instance = findInstance();
    if (instance == nullptr)
        return;

    // The editor opens on the instance's own name, or its display name when it has none, with all
    // the text selected. Return and focus loss commit; Escape discards.
    auto editor = std::make_unique<juce::TextEditor>();
    const auto font = zolt::ui::makeFont(10.0f, 2, 0.0f);
    editor->setFont(font);
    editor->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff000000));
    editor->setColour(juce::TextEditor::textColourId, juce::Colours::white);
    editor->setColour(juce::TextEditor::outlineColourId,
                      juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x80)));
    editor->setColour(juce::TextEditor::focusedOutlineColourId,
                      juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xCC)));
    const juce::String own = instance->instanceName();
    editor->setText(own.isNotEmpty() ? own : instance->displayName(), false);
    editor->applyFontToAllText(font);
    editor->selectAll();
    editor->onReturnKey = [this] { finishRename(true); };
    editor->onFocusLost = [this] { finishRename(true); };
    editor->onEscapeKey = [this] { finishRename(false); };

    renameEditor = std::move(editor);
    addAndMakeVisible(*renameEditor);
    resized();
    renameEditor->grabKeyboardFocus();
}

void SessionMap::Row::finishRename(bool commit)
{
    if (renameEditor == nullptr)
        return;

    const juce::String text = renameEditor->getText();
    // The editor is inside its own callback now; it goes on the next message, and only if it is still ours.
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<Row>(this), editor = renameEditor.get()]
        {
            if (safe != nullptr && safe->renameEditor.get() == editor)
                safe->renameEditor.reset();
        });
    // Unhooked so that the editor losing focus on its way out does not finish the rename a second
    // time.
    renameEditor->onFocusLost = nullptr;
    if (commit)
        applyRename(text);
}

void SessionMap::Row::applyRename(const juce::String& name)
{
    if (auto* instance = findInstance())
        instance->setInstanceName(name);
}

} // namespace zolt
