/*
 * Edits one band of the instance across three pages (EQ, dynamics, focus) that share one strip of
 * knobs, keys and selectors. bindTo points every control at the chosen band's parameters, where -1
 * means no band, and rebuilds the listeners that refresh the page when a band parameter changes.
 * Refreshes cascade: refreshBandPage calls refreshDynamicsPage, which calls refreshFocusPage, so
 * one call brings all three up to date. setPage stores the page in the controller's UI state under
 * its state lock and switches which children are visible. A frame pacer polls the band's level and
 * threshold for the dynamics meter, and the listen keys solo the band through the controller while
 * held.
 */
#include "ui/panels/BandStrip.h"

#include "core/InstanceController.h"
#include "core/ParameterIds.h"
#include "core/ValueTexts.h"
#include "engine/design/FilterSpec.h"
#include "engine/focus/FocusProcessor.h"
#include "ui/display/EqDisplay.h"
#include "ui/panels/ParameterEdits.h"

#include <cmath>

using zolt::ui::choiceIndex;
using zolt::ui::isOn;
using zolt::ui::plainValue;
using zolt::ui::setAsGesture;

namespace
{

using ValueText = std::function<juce::String(float)>;

// Adapts a formatter that takes a double and returns std::string to the float-to-juce::String form
// the knobs take. The function pointer is captured by value, so the lambda stays valid after this
// returns.
ValueText text(std::string (*format)(double))
{
    return [format](float v) { return juce::String(format(static_cast<double>(v))); };
}

// Repaints only when the state actually changes. The refreshes run on every parameter change and
// would otherwise repaint keys whose state is the same.
void setLit(zolt::ui::TextKey& key, bool lit)
{
    if (key.lit != lit)
    {
        key.lit = lit;
        key.repaint();
    }
}

} // namespace

namespace zolt
{

// The threshold text also passes whether the value is above zero to formatThreshold, which the
// shared text adapter cannot do.
BandStrip::BandStrip(InstanceController& instanceToEdit, EqDisplay& displayOfView)
    : controller(instanceToEdit), display(displayOfView), freqKnob("Freq", text(zolt::formatFrequency), false),
      gainKnob("Gain", text(zolt::formatGain), true), qKnob("Q", text(zolt::formatNumber), false),
      rangeKnob("Range", text(zolt::formatGain), true),
      thresholdKnob(
          "Threshold", [](float v) { return juce::String(zolt::formatThreshold(v, v > 0.0f)); }, false),
      attackKnob("Attack", text(zolt::formatTimeFactor), true),
      releaseKnob("Release", text(zolt::formatTimeFactor), true), lowKnob("Low", text(zolt::formatFrequency), false),
      highKnob("High", text(zolt::formatFrequency), false), widthKnob("Width", text(zolt::formatPercent), false)
{
    // The dynamics and focus knobs are switched to the compact look. Each is repainted so the
    // change shows.
    for (auto* knob : {&rangeKnob, &thresholdKnob, &attackKnob, &releaseKnob, &lowKnob, &highKnob, &widthKnob})
    {
        knob->compact = true;
        knob->repaint();
    }

    // Every child is added hidden; setPage alone decides which are visible. collectTexts walks the
    // same list of children.
    for (auto* child : std::initializer_list<juce::Component*>{
             &onButton,    &eqKey,     &dynKey,          &focusPageKey,  &prevKey,    &nextKey,
             &freqKnob,    &gainKnob,  &qKnob,           &shapeKey,      &slopeKey,   &placementSelector,
             &listenKey,   &deleteKey, &rangeKnob,       &thresholdKnob, &attackKnob, &releaseKnob,
             &lowKnob,     &highKnob,  &triggerSelector, &dynamicsKey,   &autoKey,    &sideChainKey,
             &auditionKey, &clearKey,  &widthKnob,       &focusKey,      &tiltKey,    &resolutionKey,
             &speakersKey})
        addChildComponent(child);

    // Each value control reports through changed, which forwards to onChange only when one is set.
    for (auto* knob : {&freqKnob, &gainKnob, &qKnob, &rangeKnob, &thresholdKnob, &attackKnob, &releaseKnob, &lowKnob,
                       &highKnob, &widthKnob})
        knob->onChange = [this] { changed(); };
    placementSelector.onChange = [this] { changed(); };
    triggerSelector.onChange = [this] { changed(); };
    onButton.onChange = [this] { changed(); };

    eqKey.setTooltip("Equalizer settings of this band");
    dynKey.setTooltip("Dynamics of this band");
    focusPageKey.setTooltip("Focus: the dynamics of this band, frequency by frequency");
    focusKey.setTooltip("Focus on or off: each frequency of the band reacts on its own");
    tiltKey.setTooltip("Hear the highs as loud as the lows: +3 dB per octave in the detection, around 1 kHz");
    widthKnob.setTooltip(
        "How many neighbouring frequencies are heard together, from a twenty-fourth of an octave to one octave");
    resolutionKey.setTooltip(
        "Focus resolution, for all bands: finer frequencies, or a faster reaction. Each adds its own latency.");
    shapeKey.setTooltip("Band shape");
    slopeKey.setTooltip(
        "Band slope. Cuts, band pass and notch take any whole dB/oct: turn the wheel over it, 1 dB/oct per step");
    listenKey.setTooltip("Hold to listen to what this band works on");
    deleteKey.setTooltip("Delete this band");
    speakersKey.setTooltip(
        "Speakers this band works on. Its placement (L, R, M, S) applies within each pair of speakers");
    prevKey.setTooltip("Previous band");
    nextKey.setTooltip("Next band");
    dynamicsKey.setTooltip("Dynamics on or off");
    autoKey.setTooltip("Automatic threshold, attack and release");
    sideChainKey.setTooltip("Trigger from the external side chain");
    auditionKey.setTooltip("Hold to listen to the trigger");
    clearKey.setTooltip("Remove the dynamics of this band");

    speakersKey.onClick = [this] { showSpeakersMenu(); };
    eqKey.onClick = [this] { setPage(eqPage); };
    dynKey.onClick = [this] { setPage(dynamicsPage); };
    focusPageKey.onClick = [this] { setPage(focusPage); };
    focusKey.onClick = [this] { toggle("focus"); };
    tiltKey.onClick = [this] { toggle("ftilt"); };
    resolutionKey.onClick = [this] { showFocusResolutionMenu(); };
    shapeKey.onClick = [this] { showShapeMenu(); };
    slopeKey.onClick = [this] { showSlopeMenu(); };
    listenKey.onMouseDown = [this] { startListening(false); };
    listenKey.onMouseUp = [this] { stopListening(); };
    auditionKey.onMouseDown = [this] { startListening(true); };
    auditionKey.onMouseUp = [this] { stopListening(); };
    // With no band bound there is nothing to delete.
    deleteKey.onClick = [this]
    {
        if (band >= 0)
            display.deleteBands(juce::Array<int>{band});
    };
    prevKey.onClick = [this] { display.selectAdjacentBand(-1); };
    nextKey.onClick = [this] { display.selectAdjacentBand(1); };
    dynamicsKey.onClick = [this] { toggle("dyn"); };
    autoKey.onClick = [this] { toggle("dauto"); };
    sideChainKey.onClick = [this] { toggle("sc"); };
    clearKey.onClick = [this] { clearDynamics(); };

    // Only when the global focus resolution parameter exists. The resolution key's text and width
    // depend on it, so a change of resolution refreshes the focus page.
    if (auto* focusResolution = globalParameter("focusres"))
        focusResolutionAttachment =
            std::make_unique<juce::ParameterAttachment>(*focusResolution, [this](float) { refreshFocusPage(); });

    {
        // The page shown last is restored from the UI state under the state lock. A missing
        // property falls back to eqPage, and a stored value is clamped to the range from eqPage to
        // focusPage.
        const juce::ScopedLock lock(controller.stateLock());
        page = juce::jlimit(int(eqPage), int(focusPage),
                            static_cast<int>(controller.uiState().getProperty("stripPage", eqPage)));
    }

    // Starts with no band bound. bindTo also applies the restored page. meterFrames does not exist
    // yet here, so the null checks in bindTo and setPage skip the wake.
    bindTo(-1);
    // The callback reports whether refreshMeter repainted anything.
    meterFrames = std::make_unique<ui::FramePacer>(*this, 50.0, [this] { return refreshMeter(); });
}

// The pacer goes first so refreshMeter cannot run during teardown. The attachments, whose
// callbacks capture this, are released before the members they touch.
BandStrip::~BandStrip()
{
    meterFrames.reset();
    stopTimer();
    // A key held while the view goes away must not leave the band soloed.
    controller.stopListening();
    attachments.clear();
    focusResolutionAttachment.reset();
}

// With band -1, bandParameter returns nullptr, so every control is bound to nothing.
void BandStrip::bindTo(int newBand)
{
    band = newBand;
    // The meter may have to show at once, not at the next rest poll.
    if (meterFrames != nullptr)
        meterFrames->wake();

    freqKnob.bind(bandParameter("freq"));
    gainKnob.bind(bandParameter("gain"));
    qKnob.bind(bandParameter("q"));
    placementSelector.bind(bandParameter("place"));
    onButton.bind(bandParameter("on"), "Band on or off");
    rangeKnob.bind(bandParameter("range"));
    thresholdKnob.bind(bandParameter("thresh"));
    attackKnob.bind(bandParameter("attack"));
    releaseKnob.bind(bandParameter("release"));
    lowKnob.bind(bandParameter("triglo"));
    highKnob.bind(bandParameter("trighi"));
    triggerSelector.bind(bandParameter("trig"));
    widthKnob.bind(bandParameter("fwidth"));

    // The old band's listeners are dropped before new ones are made. "range" and "trig" are
    // listened to here besides their own controls because they change which controls are enabled.
    attachments.clear();
    for (const char* suffix : {"shape", "slope", "dyn", "dauto", "sc", "trig", "range", "focus", "ftilt", "spk"})
        if (auto* p = bandParameter(suffix))
            attachments.push_back(
                std::make_unique<juce::ParameterAttachment>(*p, [this](float) { refreshBandPage(); }));

    // Keys that act on a band are disabled while none is bound.
    for (auto* key : {&shapeKey, &slopeKey, &listenKey, &deleteKey})
        key->setEnabled(band >= 0);

    // setPage runs after the refresh so visibility reflects the new bound state.
    refreshBandPage();
    setPage(page);
}

// The page is clamped before use. The meter is woken because only the dynamics page polls it.
void BandStrip::setPage(int newPage)
{
    page = juce::jlimit(int(eqPage), int(focusPage), newPage);
    if (meterFrames != nullptr)
        meterFrames->wake();
    {
        const juce::ScopedLock lock(controller.stateLock());
        controller.uiState().setProperty("stripPage", page, nullptr);
    }

    setLit(eqKey, page == eqPage);
    setLit(dynKey, page == dynamicsPage);
    setLit(focusPageKey, page == focusPage);

    // The page and navigation keys always show. The on button needs a bound band. The speakers key
    // also needs group mode and the EQ page.
    const bool bound = band >= 0;
    for (auto* c : std::initializer_list<juce::Component*>{&eqKey, &dynKey, &focusPageKey, &prevKey, &nextKey})
        c->setVisible(true);
    onButton.setVisible(bound);
    for (auto* c : std::initializer_list<juce::Component*>{&freqKnob, &gainKnob, &qKnob, &shapeKey, &slopeKey,
                                                           &placementSelector, &listenKey, &deleteKey})
        c->setVisible(page == eqPage);
    speakersKey.setVisible(page == eqPage && bound && controller.groupMode());
    for (auto* c : std::initializer_list<juce::Component*>{&rangeKnob, &thresholdKnob, &attackKnob, &releaseKnob,
                                                           &lowKnob, &highKnob, &triggerSelector, &dynamicsKey,
                                                           &autoKey, &sideChainKey, &auditionKey, &clearKey})
        c->setVisible(page == dynamicsPage);
    for (auto* c : std::initializer_list<juce::Component*>{&widthKnob, &focusKey, &tiltKey, &resolutionKey})
        c->setVisible(page == focusPage);

    // This also refreshes the focus page, through the cascade.
    refreshDynamicsPage();
    repaint();
}

void BandStrip::refreshBandPage()
{
    const auto* shape = bandParameter("shape");
    const auto* slope = bandParameter("slope");
    // With no band or a missing parameter, both keys show "-". The speakers caption and the
    // enabled states keep their last values.
    if (band < 0 || shape == nullptr || slope == nullptr)
    {
        shapeKey.setText("-");
        slopeKey.setText("-");
    }
    else
    {
        const int s = choiceIndex(shape);
        shapeKey.setText(zolt::shapeChoices()[s].toUpperCase());
        speakersKey.setText(speakersCaption());
        // The tilt shape has no slope. It shows "-" and disables both the slope key and Q.
        if (s == zolt::shapeTilt)
        {
            slopeKey.setText("-");
        }
        else
        {
            // The stored slope is shown through effectiveSlope for this shape. Values of 97 and
            // above pass true to formatSlope; stepSlope keeps cut slopes either at or below 96, or
            // at 99.
            const double e = zolt::effectiveSlope(s, static_cast<double>(plainValue(*slope)));
            slopeKey.setText(juce::String(zolt::formatSlope(e, e >= 97.0)).toUpperCase());
        }
        slopeKey.setEnabled(s != zolt::shapeTilt);
        qKnob.setEnabled(s != zolt::shapeTilt);
        gainKnob.setEnabled(zolt::shapeHasGain(s));
    }

    refreshDynamicsPage();
    // The layout is redone because the key texts may have changed width.
    resized();
    repaint();
}

// Dynamics controls are enabled only for shapes with gain; with no band, shape is null and all are
// disabled. Threshold, attack and release are also disabled under automatic mode. Low and high
// apply only to the custom range trigger.
void BandStrip::refreshDynamicsPage()
{
    const auto* shape = bandParameter("shape");
    const bool g = shape != nullptr && zolt::shapeHasGain(choiceIndex(shape));
    const bool automatic = isOn(bandParameter("dauto"));

    setLit(dynamicsKey, isOn(bandParameter("dyn")));
    setLit(autoKey, automatic);
    setLit(sideChainKey, isOn(bandParameter("sc")));

    for (auto* c : std::initializer_list<juce::Component*>{&rangeKnob, &triggerSelector, &dynamicsKey, &autoKey,
                                                           &sideChainKey, &auditionKey, &clearKey})
        c->setEnabled(g);
    for (auto* c : std::initializer_list<juce::Component*>{&thresholdKnob, &attackKnob, &releaseKnob})
        c->setEnabled(g && !automatic);
    const bool customRange = choiceIndex(bandParameter("trig")) == triggerCustomRange;
    lowKnob.setEnabled(g && customRange);
    highKnob.setEnabled(g && customRange);

    refreshFocusPage();
}

// Focus needs a shape that supports it. Tilt and width further need focus switched on.
void BandStrip::refreshFocusPage()
{
    const auto* shape = bandParameter("shape");
    const bool f = shape != nullptr && zolt::shapeSupportsFocus(choiceIndex(shape));
    const bool focusOn = isOn(bandParameter("focus"));

    setLit(focusKey, focusOn);
    setLit(tiltKey, isOn(bandParameter("ftilt")));
    focusKey.setEnabled(f);
    tiltKey.setEnabled(f && focusOn);
    widthKnob.setEnabled(f && focusOn);

    if (auto* focusResolution = dynamic_cast<juce::AudioParameterChoice*>(globalParameter("focusres")))
    {
        const auto& choices = zolt::focusResolutionChoices();
        // The index is clamped into the choice list, and the key keeps its position but takes its
        // preferred width at a height of 16.
        resolutionKey.setText(choices[juce::jlimit(0, choices.size() - 1, focusResolution->getIndex())].toUpperCase());
        resolutionKey.setBounds(resolutionKey.getX(), resolutionKey.getY(), resolutionKey.getPreferredWidth(), 16);
    }

    repaint();
}

juce::RangedAudioParameter* BandStrip::bandParameter(const char* suffix) const
{
    return band < 0 ? nullptr : controller.parameters().getParameter(zolt::bandParameterId(band, suffix));
}

juce::RangedAudioParameter* BandStrip::globalParameter(const char* id) const
{
    return controller.parameters().getParameter(id);
}

void BandStrip::changed()
{
    if (onChange)
        onChange();
}

// Nothing happens, and nothing is reported, when the band or the parameter is missing.
void BandStrip::toggle(const char* suffix)
{
    if (auto* p = bandParameter(suffix))
    {
        zolt::ui::toggleAsGesture(*p);
        changed();
    }
}

// Clearing sets the range to 0 as one gesture; the dynamics switch itself is left as it is.
void BandStrip::clearDynamics()
{
    if (auto* range = bandParameter("range"))
    {
        setAsGesture(*range, 0.0f);
        changed();
    }
}

// Does nothing without a bound band. Only the pressed key lights.
void BandStrip::startListening(bool trigger)
{
    if (band < 0)
        return;
    // The mode goes first so that the audio thread never hears the new band in the old mode.
    controller.listenTo(band, trigger);
    setLit(trigger ? auditionKey : listenKey, true);
    display.repaint(); // it rings the band that is heard
}

// Both keys are unlit, whichever one was held.
void BandStrip::stopListening()
{
    controller.stopListening();
    setLit(listenKey, false);
    setLit(auditionKey, false);
    display.repaint();
}

// Only a vertical wheel movement over the enabled slope key steps the slope, one step per event
// whatever its size. Anything else gets the default Component handling.
void BandStrip::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (event.originalComponent == &slopeKey && slopeKey.isEnabled() && wheel.deltaY != 0.0f)
        stepSlope(wheel.deltaY > 0.0f ? 1 : -1);
    else
        juce::Component::mouseWheelMove(event, wheel);
}

// The step is taken from the shape's effective slope. Cuts step by 1 up to 96, then jump to 99: 96
// + 1 gives 99, and from 99, -1 gives 96 while +1 stays at 99. Notch and band pass step by 1, bell
// by 12, and the other shapes by 6. The target is clamped to 0..99 and passed through
// effectiveSlope again, so the stored value is one the shape allows.
void BandStrip::stepSlope(int step)
{
    auto* slope = bandParameter("slope");
    const auto* shape = bandParameter("shape");
    if (slope == nullptr || shape == nullptr)
        return;

    const int s = choiceIndex(shape);
    const double e = zolt::effectiveSlope(s, static_cast<double>(plainValue(*slope)));
    double t = 0.0;
    switch (s)
    {
    case zolt::shapeLowCut:
    case zolt::shapeHighCut:
        if (e >= 97.0)
            t = step < 0 ? 96.0 : 99.0;
        else
            t = e + step > 96.0 ? 99.0 : e + step;
        break;
    case zolt::shapeNotch:
    case zolt::shapeBandPass:
        t = e + step;
        break;
    case zolt::shapeBell:
        t = e + 12.0 * step;
        break;
    default:
        t = e + 6.0 * step;
        break;
    }

    setAsGesture(*slope, static_cast<float>(zolt::effectiveSlope(s, juce::jlimit(0.0, 99.0, t))));
    refreshBandPage();
    changed();
}

// Polls only on the dynamics page with a band bound. It repaints just the meter area, grown by 3
// and rounded outward, and only when level or threshold moved by more than 0.2. It returns whether
// it repainted.
bool BandStrip::refreshMeter()
{
    if (page != dynamicsPage || band < 0)
        return false;

    const float level = controller.bandLevel(band);
    const float threshold = controller.bandThreshold(band);
    if (std::abs(level - shownLevel) > 0.2f || std::abs(threshold - shownThreshold) > 0.2f)
    {
        shownLevel = level;
        shownThreshold = threshold;
        repaint(meterBounds.expanded(3.0f).getSmallestIntegerContainer());
        return true;
    }
    return false;
}

// Gathers every string the strip or its children can show. This includes the current latency text,
// all focus resolution choices, the speaker menu captions and the speaker names.
void BandStrip::collectTexts(juce::StringArray& out)
{
    out.addArray({"SHAPE", "SLOPE", "PLACEMENT", "TRIGGER", "RESOLUTION", "BAND", "NO BAND", "Select or add a band",
                  "Each frequency of the band reacts on its own:", "only what crosses the threshold moves."});
    out.add(latencyText());
    out.addArray(zolt::focusResolutionChoices());

    for (auto* source : std::initializer_list<zolt::ui::TextSource*>{
             &onButton,    &eqKey,     &dynKey,          &focusPageKey,  &prevKey,    &nextKey,
             &freqKnob,    &gainKnob,  &qKnob,           &shapeKey,      &slopeKey,   &placementSelector,
             &listenKey,   &deleteKey, &rangeKnob,       &thresholdKnob, &attackKnob, &releaseKnob,
             &lowKnob,     &highKnob,  &triggerSelector, &dynamicsKey,   &autoKey,    &sideChainKey,
             &auditionKey, &clearKey,  &widthKnob,       &focusKey,      &tiltKey,    &resolutionKey,
             &speakersKey})
        source->collectTexts(out);

    out.addArray({"ALL SPEAKERS", "NO SPEAKER", "FRONT", "SURROUNDS", "HEIGHTS", "SPEAKERS", "All Speakers", "Front",
                  "Surrounds", "Heights"});
    out.addArray(speakerNames());
}

// Falls back to 48000 Hz while no sample rate is known and to choice 1 without the parameter. The
// size is turned into milliseconds and rounded: a size of 2048 at 48000 Hz gives 42.67, shown as
// 43 ms.
juce::String BandStrip::latencyText() const
{
    const double rate = controller.sampleRate();
    const double fs = rate > 0.0 ? rate : 48000.0;
    const auto* focusResolution = dynamic_cast<juce::AudioParameterChoice*>(globalParameter("focusres"));
    const int index = focusResolution != nullptr ? focusResolution->getIndex() : 1;
    const int ms = juce::roundToInt(zolt::focusSize(index, fs) * 1000.0 / fs);
    return "Adds " + juce::String(ms) + " ms of latency.";
}

} // namespace zolt
