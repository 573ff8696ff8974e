// A round on/off button with the knob face and a power symbol, toggling a boolean parameter,
// optionally shown inverted (a bypass reads as on while the parameter is off). Message thread.
#pragma once

#include "ui/widgets/FaceCache.h"
#include "ui/widgets/TextSource.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zolt::ui
{
class PowerButton : public juce::Component, public juce::SettableTooltipClient, public TextSource
{
public:
    explicit PowerButton(bool inverted);
    ~PowerButton() override;

    // Called after a click on a bound button.
    std::function<void()> onChange;

    // Always replaces the attachment, also for the parameter already bound; the tooltip is set either way.
    void bind(juce::RangedAudioParameter* newParameter, const juce::String& tooltip);
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }
    bool isOn() const noexcept { return on; }

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void collectTexts(juce::StringArray& out) override;

private:
    bool inverted;
    bool on = true;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    FaceCache face{20.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PowerButton)
};
} // namespace zolt::ui
