// The mark around the control that MIDI Learn will assign the next controller to.
#include "ui/MainView.h"

#include "core/InstanceController.h"
#include "core/MidiLearn.h"
#include "core/ParameterIds.h"
#include "ui/widgets/Palette.h"

namespace zolt
{

namespace
{
// How far the mark stands off the control's edge, in design units.
constexpr int markMargin = 3;

// The control when it and every parent up to the view are visible (a page of the strip may hide it).
juce::Component* shownOrNull(juce::Component& control, const juce::Component& view)
{
    // Walks from the control up through its parents until it reaches the view. A null parent means
    // the control is not inside this view, and a hidden component anywhere on the way means it is
    // not shown; either case gives null.
    for (auto* c = &control; c != &view; c = c->getParentComponent())
        if (c == nullptr || !c->isVisible())
            return nullptr;
    return &control;
}
} // namespace

// Checks in a fixed order: a pending band command, then knobs, selectors and buttons matched by
// parameter pointer, then global keys matched by parameter ID, then the focused band's keys. The
// first match is returned if it is shown, and every miss ends in null.
juce::Component* MainView::armedControl()
{
    auto& learn = controller.midiLearn();
    if (!learn.isLearning())
        return nullptr;

    // A pending command is checked before the touched parameter, so while a command waits its key
    // gets the mark even if a parameter was touched.
    if (learn.isCommandPending())
    {
        switch (learn.pendingCommandKind())
        {
        case MidiLearn::Kind::previousBand:
            return shownOrNull(bandStrip.prevKey, *this);
        case MidiLearn::Kind::nextBand:
            return shownOrNull(bandStrip.nextKey, *this);
        case MidiLearn::Kind::deleteBand:
            return shownOrNull(bandStrip.deleteKey, *this);
        // Other command kinds have no key in this view, so no mark is drawn for them.
        default:
            return nullptr;
        }
    }

    const auto& parameters = controller.parameterList();
    const int touched = learn.touchedParameterIndex();
    // An index outside the list, including a negative one, gives null without indexing. A
    // parameter that is not a RangedAudioParameter also gives null.
    const auto* armed = juce::isPositiveAndBelow(touched, parameters.size())
                            ? dynamic_cast<const juce::RangedAudioParameter*>(parameters[touched])
                            : nullptr;
    if (armed == nullptr)
        return nullptr;

    // Controls bound to their parameter know it; the keys are named by the parameter they show.
    for (auto* knob :
         {&bandStrip.freqKnob, &bandStrip.gainKnob, &bandStrip.qKnob, &bandStrip.rangeKnob, &bandStrip.thresholdKnob,
          &bandStrip.attackKnob, &bandStrip.releaseKnob, &bandStrip.lowKnob, &bandStrip.highKnob, &bandStrip.widthKnob,
          &outputSection.depthKnob, &outputSection.outputKnob, &outputSection.panKnob})
        if (knob->getParameter() == armed)
            return shownOrNull(*knob, *this);
    for (auto* selector : {&bandStrip.placementSelector, &bandStrip.triggerSelector})
        if (selector->getParameter() == armed)
            return shownOrNull(*selector, *this);
    for (auto* button : {&bandStrip.onButton, &outputSection.bypassButton})
        if (button->getParameter() == armed)
            return shownOrNull(*button, *this);

    // Text keys hold no parameter, so they are matched by the armed parameter's ID string.
    const auto id = armed->getParameterID();
    const std::pair<const char*, ui::TextKey*> globalKeys[] = {{"mode", &modeKey},
                                                               {"lpres", &resolutionKey},
                                                               {"character", &characterKey},
                                                               {"focusres", &bandStrip.resolutionKey},
                                                               {"autogain", &outputSection.autoGainKey},
                                                               {"phase", &outputSection.phaseKey}};
    for (const auto& [parameterId, key] : globalKeys)
        if (id == parameterId)
            return shownOrNull(*key, *this);

    const int band = bandStrip.getBand();
    // With no bound band there are no band keys, so a band parameter cannot be marked.
    if (band < 0)
        return nullptr;
    const std::pair<const char*, ui::TextKey*> bandKeys[] = {
        {"shape", &bandStrip.shapeKey}, {"slope", &bandStrip.slopeKey},  {"dyn", &bandStrip.dynamicsKey},
        {"dauto", &bandStrip.autoKey},  {"sc", &bandStrip.sideChainKey}, {"focus", &bandStrip.focusKey},
        {"ftilt", &bandStrip.tiltKey},  {"spk", &bandStrip.speakersKey}};
    // The ID is built from the bound band, so only that band's parameters match. An armed
    // parameter of another band gets no mark.
    for (const auto& [suffix, key] : bandKeys)
        if (id == bandParameterId(band, suffix))
            return shownOrNull(*key, *this);
    return nullptr;
}

void MainView::refreshArmedMark()
{
    auto* control = armedControl();
    // The area is in view coordinates, grown by markMargin on each side. For example, a 40×20
    // control at (100, 50) gives a 46×26 area at (97, 47).
    const auto area = control != nullptr ? getLocalArea(control, control->getLocalBounds()).expanded(markMargin)
                                         : juce::Rectangle<int>();
    // An unchanged area triggers no repaint, so repeated refreshes cost nothing while the mark
    // stays put.
    if (area == armedMarkArea)
        return;
    // Repaints the old area and then the new one, each one unit wider, so no antialiased edge of
    // the old stroke is left behind.
    repaint(armedMarkArea.expanded(1));
    armedMarkArea = area;
    repaint(armedMarkArea.expanded(1));
}

void MainView::paintOverChildren(juce::Graphics& g)
{
    if (armedMarkArea.isEmpty())
        return;
    g.setColour(ui::ink);
    // Shrinking by 0.75, half the 1.5 stroke width, keeps the stroke inside armedMarkArea, which
    // the repaints cover.
    g.drawRoundedRectangle(armedMarkArea.toFloat().reduced(0.75f), 4.0f, 1.5f);
}

} // namespace zolt
