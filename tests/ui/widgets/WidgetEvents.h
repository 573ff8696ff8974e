// Synthetic mouse events and a gesture recorder for driving widgets headless in tests.
// Message thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace zolt::test
{

// A mouse event on the component at a local position, pressed at mouseDownAt.
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> position,
                                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                juce::Point<float> mouseDownAt = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, mouseDownAt,
                            now, clicks, position != mouseDownAt);
}

inline juce::MouseWheelDetails wheel(float deltaY, bool reversed = false, float deltaX = 0.0f)
{
    juce::MouseWheelDetails details{};
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = reversed;
    details.isSmooth = false;
    details.isInertial = false;
    return details;
}

const auto shift = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const auto rightButton = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);

// Counts the change gestures and value changes a parameter reports to the host side.
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    explicit GestureRecorder(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureRecorder() override { parameter.removeListener(this); }

    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override
    {
        if (starting)
            ++begins;
        else
            ++ends;
        open += starting ? 1 : -1;
    }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, changes = 0, open = 0;
};

} // namespace zolt::test
