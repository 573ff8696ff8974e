// The rotary control of the band strip and the output section, bound to one plug-in parameter;
// changed by vertical drag, wheel and double-click inside host change gestures. Message thread.
#pragma once

#include "ui/widgets/FaceCache.h"
#include "ui/widgets/TextSource.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zolt::ui
{
class Knob : public juce::Component, public juce::SettableTooltipClient, public TextSource
{
public:
    Knob(juce::String name, std::function<juce::String(float)> valueText, bool bipolar);
    ~Knob() override;

    // Called after every finished user edit, once its gesture has ended.
    std::function<void()> onChange;

    // Binds (or, with null, unbinds) the parameter; a drag in progress ends on the old parameter first.
    void bind(juce::RangedAudioParameter* newParameter);
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    void collectTexts(juce::StringArray& out) override;

private:
    void endGesture();
    float normalisedValue() const;
    float plainValueAt(float normalised) const;

    juce::String name;
    std::function<juce::String(float)> valueText;

public:
    // The value arc starts at the top centre instead of the left end.
    bool bipolar = false;

private:
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    FaceCache face{22.0f};
    FaceCache compactFace{19.0f};

public:
    // The parameter's plain value as last reported by the attachment.
    float value = 0.0f;

private:
    float dragPosition = 0.0f; // normalised, unsnapped, so slow drags still walk through stepped ranges
    float lastDragY = 0.0f;    // screen y
    bool dragging = false;

public:
    // Compact layout: face on the left, name and value beside it; set by the owner.
    bool compact = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Knob)
};
} // namespace zolt::ui
