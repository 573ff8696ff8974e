// A display at the editor's medium size on a real processor, driven by synthetic mouse and key events, with a
// count of change gestures (and of gestures begun while one was open) and of undo entries. Test helper.
#pragma once

#include "core/BandParameterEdits.h"
#include "core/ParameterIds.h"
#include "core/StoredValues.h"
#include "core/ZOLTAudioProcessor.h"
#include "ui/display/EqDisplay.h"
#include "ui/panels/DisplayOverlays.h"

#include <gtest/gtest.h>

#include <map>

namespace juce
{
// The message loop's own step (JUCE's Linux messaging); the unit tests run without modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace zolt::test::editing
{

// Delivers posted messages (callAsync, command messages) for a while.
inline void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// Counts gesture begins and ends over every parameter, and begins on a parameter whose gesture is still open.
class ParameterGestureCounter : public juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterGestureCounter(juce::AudioProcessor& p) : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }

    ~ParameterGestureCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }

    void parameterValueChanged(int, float) override { ++changes; }

    void parameterGestureChanged(int index, bool starting) override
    {
        auto& open = openGestures[index];
        if (starting)
        {
            ++begins;
            if (open > 0)
                ++nested;
            ++open;
        }
        else
        {
            ++ends;
            --open;
        }
    }

    int openNow() const
    {
        int count = 0;
        for (const auto& [index, open] : openGestures)
            count += open;
        return count;
    }

    void reset() { begins = ends = nested = changes = 0; }

    int begins = 0, ends = 0, nested = 0, changes = 0;

private:
    juce::AudioProcessor& processor;
    std::map<int, int> openGestures;
};

class DisplayEditing : public ::testing::Test
{
public:
    DisplayEditing()
    {
        provideOverlays(display);
        display.setSize(1068, 498);
        // A fixed range of 12 dB, so that gains map to fixed heights.
        display.eqRange = 12;
        display.computeBandCurves();
        display.onChanged = [this]
        {
            ++changedCalls;
            processor.controller().history().commit();
        };
        display.onSelectionChanged = [this] { ++selectionCalls; };
        display.readClipboardText = [this] { return clipboard; };
        display.writeClipboardText = [this](const juce::String& text) { clipboard = text; };
        settle();
    }

    // Band values in their own units.
    float value(int band, const char* suffix)
    {
        auto* parameter = processor.controller().parameters().getParameter(bandParameterId(band, suffix));
        return toPlain(*parameter, parameter->getValue());
    }

    void set(int band, const char* suffix, float plain)
    {
        setBandValue(processor.controller().parameters(), band, suffix, plain);
    }

    // A used band, with the display and the history brought up to date, and the counters cleared.
    void makeBand(int band, int shape, float freq, float gain = 0.0f, float q = 1.0f)
    {
        set(band, "shape", float(shape));
        set(band, "freq", freq);
        set(band, "gain", gain);
        set(band, "q", q);
        set(band, "used", 1.0f);
        settle();
    }

    void settle()
    {
        display.syncFromProcessor();
        processor.controller().history().commit();
        undoBase = processor.controller().history().numEntries();
        gestures.reset();
        changedCalls = 0;
        selectionCalls = 0;
    }

    int newUndoEntries() { return processor.controller().history().numEntries() - undoBase; }

    juce::MouseEvent mouse(juce::Point<float> position, juce::ModifierKeys mods, int clicks = 1,
                           juce::Time now = juce::Time::getCurrentTime()) const
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                const_cast<EqDisplay*>(&display), const_cast<EqDisplay*>(&display), now, pressPosition,
                                now, clicks, false);
    }

    static juce::ModifierKeys leftWith(int modifiers = 0)
    {
        return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | modifiers);
    }

    void press(juce::Point<float> at, juce::ModifierKeys mods = leftWith())
    {
        pressPosition = at;
        display.mouseDown(mouse(at, mods));
    }

    void dragTo(juce::Point<float> at, juce::ModifierKeys mods = leftWith()) { display.mouseDrag(mouse(at, mods)); }

    void release(juce::Point<float> at, juce::ModifierKeys mods = leftWith())
    {
        display.mouseUp(
            mouse(at, juce::ModifierKeys(mods.getRawFlags() & ~juce::ModifierKeys::allMouseButtonModifiers)));
    }

    // A press, a drag in steps and a release, as JUCE delivers them.
    void dragBy(juce::Point<float> from, juce::Point<float> by, juce::ModifierKeys mods = leftWith())
    {
        press(from, mods);
        for (int step = 1; step <= 4; ++step)
            dragTo(from + by * (float(step) / 4.0f), mods);
        release(from + by, mods);
    }

    void doubleClick(juce::Point<float> at, int modifiers = 0)
    {
        press(at, leftWith(modifiers));
        release(at, leftWith(modifiers));
        press(at, leftWith(modifiers));
        release(at, leftWith(modifiers));
        display.mouseDoubleClick(mouse(at, juce::ModifierKeys(modifiers), 2));
    }

    void wheel(juce::Point<float> at, float deltaY, int modifiers = 0, juce::Time when = juce::Time::getCurrentTime())
    {
        juce::MouseWheelDetails details{};
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        display.mouseWheelMove(mouse(at, juce::ModifierKeys(modifiers), 1, when), details);
    }

    bool key(int code, int modifiers = 0)
    {
        return display.keyPressed(juce::KeyPress(code, juce::ModifierKeys(modifiers), 0));
    }

    juce::Point<float> pointOf(int band) const { return display.handlePosition(band); }

    // The Medium editor's display: plot (34, 28, 998, 446), scale strip below it.
    static constexpr float plotLeft = 34.0f, plotTop = 28.0f, plotWidth = 998.0f, plotHeight = 446.0f;
    static constexpr float centreY = plotTop + plotHeight / 2.0f;

    ZOLTAudioProcessor processor;
    EqDisplay display{processor.controller()};
    ParameterGestureCounter gestures{processor};
    juce::String clipboard;
    juce::Point<float> pressPosition;
    int undoBase = 0;
    int changedCalls = 0;
    int selectionCalls = 0;
};

} // namespace zolt::test::editing
