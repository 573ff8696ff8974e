// A pill-shaped row of equal segments, one per choice of a choice parameter; a click selects
// that choice. Message thread.
#pragma once

#include "ui/widgets/TextSource.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zolt::ui
{
class Segmented : public juce::Component, public juce::SettableTooltipClient, public TextSource
{
public:
    explicit Segmented(juce::StringArray labels);
    ~Segmented() override;

    // Called after a click on a segment of a bound control, also when that segment was already selected.
    std::function<void()> onChange;

    void bind(juce::RangedAudioParameter* newParameter);
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    // The segment under an x position in local coordinates, -1 for none.
    int segmentAt(float x) const;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void collectTexts(juce::StringArray& out) override;

private:
    juce::StringArray labels;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    int value = 0;
    int hover = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Segmented)
};
} // namespace zolt::ui
