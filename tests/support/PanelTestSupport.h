// What the panel tests share: synthetic mouse events and a counter of a parameter's host gestures.
// Message thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace zolt::test
{

// A mouse event at a position in the event component's coordinates, as if it started over originator.
inline juce::MouseEvent mouseEventAt(juce::Component& eventComponent, juce::Point<float> position,
                                     juce::Component* originator = nullptr,
                                     juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &eventComponent,
                            originator != nullptr ? originator : &eventComponent, now, position, now, 1, false);
}

inline juce::MouseWheelDetails wheelOf(float deltaY)
{
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = deltaY;
    return wheel;
}

// Counts begin and end gestures and value changes of one parameter while it lives.
class ParameterGestures : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterGestures(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~ParameterGestures() override { parameter.removeListener(this); }

    int begins = 0, ends = 0, changes = 0;

private:
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
};

} // namespace zolt::test
