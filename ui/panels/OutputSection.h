// The panel right of the band strip: depth, output gain and pan, AUTO GAIN, PHASE, bypass and the two-bar
// output peak meter with held peaks and a clip mark. Message thread only.
#pragma once

#include "ui/widgets/FramePacer.h"
#include "ui/widgets/Knob.h"
#include "ui/widgets/PowerButton.h"
#include "ui/widgets/TextKey.h"
#include "ui/widgets/TextSource.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zolt
{

class InstanceController;

class OutputSection : public juce::Component, public ui::TextSource, public juce::Timer
{
public:
    explicit OutputSection(InstanceController& controller);
    ~OutputSection() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void collectTexts(juce::StringArray& out) override;
    void timerCallback() override { refreshMeters(); }
    // Whether the meters moved on screen or still hold a peak there.
    bool refreshMeters();
    // Stops (and resumes) the meters while the section is covered by another view of the same instance.
    void setRefreshPaused(bool paused) { meterFrames->setPaused(paused); }

    float getMeterLevel(int channel) const noexcept { return meterLevel[channel]; }
    float getHoldLevel(int channel) const noexcept { return holdLevel[channel]; }
    bool isClipped() const noexcept { return clipped; }
    juce::Rectangle<float> getMeterBounds() const noexcept { return meterBounds; }

    std::function<void()> onChange;

private:
    InstanceController& controller;

public:
    // Public so that the owner's tests can reach them.
    ui::Knob depthKnob, outputKnob, panKnob;
    ui::TextKey autoGainKey{"AUTO GAIN", 1};
    ui::TextKey phaseKey{"PHASE", 1};
    ui::PowerButton bypassButton{true};

private:
    std::unique_ptr<juce::ParameterAttachment> autoGainAttachment;
    std::unique_ptr<juce::ParameterAttachment> phaseAttachment;
    float meterLevel[2]{};
    float holdLevel[2]{};
    int holdTicks[2]{};
    bool clipped = false;
    juce::Rectangle<float> meterBounds;
    // The meters step 30 times a second on the screen's frames.
    std::unique_ptr<ui::FramePacer> meterFrames;

    void toggle(const char* parameterId);
    void changed();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OutputSection)
};

} // namespace zolt
