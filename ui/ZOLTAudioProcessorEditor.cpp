#include "ui/ZOLTAudioProcessorEditor.h"

#include "core/ZOLTAudioProcessor.h"
#include "platform/HostWindow.h"

#include <cmath>

ZOLTAudioProcessorEditor::ZOLTAudioProcessorEditor(ZOLTAudioProcessor& p)
    : juce::AudioProcessorEditor(p), audioProcessor(p)
{
    const auto size = static_cast<std::size_t>(storedSize(p.uiState));
    const auto scale = storedScale(p.uiState);

    addAndMakeVisible(mainView);
    setSize(juce::roundToInt(baseWidths[size] * scale), juce::roundToInt(baseHeights[size] * scale));

    p.hub->addListener(this);
    startTimer(1000);
}

ZOLTAudioProcessorEditor::~ZOLTAudioProcessorEditor()
{
    stopTimer();
    audioProcessor.hub->removeListener(this);
}

void ZOLTAudioProcessorEditor::resized()
{
    mainView.setBounds(getLocalBounds());
}

int ZOLTAudioProcessorEditor::storedSize(const juce::ValueTree& uiState)
{
    const double size = uiState.getProperty("size", 1);
    if (!std::isfinite(size))
        return 1;
    return static_cast<int>(juce::jlimit(0.0, 2.0, std::trunc(size)));
}

double ZOLTAudioProcessorEditor::storedScale(const juce::ValueTree& uiState)
{
    // A stored scale that is not a number counts as absent; jlimit would pass it through.
    const double scale = uiState.getProperty("scale", 1.0);
    return std::isfinite(scale) ? juce::jlimit(0.85, 2.0, scale) : 1.0;
}

juce::String ZOLTAudioProcessorEditor::windowNameFromTitle(const juce::String& title)
{
    if (!title.startsWith("ZOLT/"))
        return {};
    return title.substring(5).trim().substring(0, 40).trim();
}

void ZOLTAudioProcessorEditor::timerCallback()
{
    // An empty name keeps the last one: hosts retitle their windows while switching views.
    const auto name = windowNameFromTitle(zolt::platform::hostWindowTitle(*this));
    if (name.isNotEmpty())
        audioProcessor.setWindowName(name);
}
