#include "ui/panels/ToneMatchPanel.h"

#include "core/ZOLTAudioProcessor.h"

namespace zolt
{

ToneMatchPanel::ToneMatchPanel(ZOLTAudioProcessor& processorToDrive, EqDisplay& hostDisplay)
    : processor(processorToDrive), display(hostDisplay), sourceKey("SIDE CHAIN", zolt::ui::TextKey::dropDown),
      learnKey("LEARN", zolt::ui::TextKey::led), captureKey("CAPTURE", zolt::ui::TextKey::plain),
      resetKey("RESET", zolt::ui::TextKey::plain), applyKey("APPLY", zolt::ui::TextKey::plain),
      detailValue("DETAIL", 0.5, 1.0), amountValue("AMOUNT", 1.0, 2.0)
{
}

ToneMatchPanel::~ToneMatchPanel() = default;

void ToneMatchPanel::showSourceMenu() {}
void ToneMatchPanel::chooseFile() {}
void ToneMatchPanel::timerCallback() {}
void ToneMatchPanel::paint(juce::Graphics&) {}
void ToneMatchPanel::resized() {}
bool ToneMatchPanel::hitTest(int x, int y)
{
    return cardBounds.contains(x, y);
}
void ToneMatchPanel::collectTexts(juce::StringArray&) {}
void ToneMatchPanel::handleSourceMenuResult(int, const std::vector<int>&) {}
void ToneMatchPanel::handleChosenFile(const juce::File&) {}

juce::String ToneMatchPanel::captionFor(const juce::String& referenceName)
{
    return referenceName.toUpperCase();
}

juce::String ToneMatchPanel::secondsText(double seconds)
{
    return juce::String(seconds);
}

} // namespace zolt
