// The Tone Match overlay over the display's plot: the learned spectra, the match curve and a control card along
// its bottom edge that drives the processor's ToneMatcher. Message thread only.
#pragma once

#include "tonematch/MatchCurve.h"
#include "ui/display/DisplayOverlay.h"
#include "ui/widgets/DragValue.h"
#include "ui/widgets/FileOpenDialog.h"
#include "ui/widgets/MenuLook.h"
#include "ui/widgets/TextKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace zolt
{

class InstanceController;

class EqDisplay;

class ToneMatchPanel : public DisplayOverlay, public juce::Timer
{
public:
    ToneMatchPanel(InstanceController& controller, EqDisplay& display);
    ~ToneMatchPanel() override;

    void showSourceMenu();
    void chooseFile();

    // The refresh: every 200 ms and at once after every control.
    void timerCallback() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    // Only the card takes the mouse; the display under the rest of the panel stays editable.
    bool hitTest(int x, int y) override;

    void collectTexts(juce::StringArray& out) override;

    // The source menu as it stands; instanceIds receives the ids of the "Another Instance" items, in menu order.
    juce::PopupMenu buildSourceMenu(std::vector<int>& instanceIds);
    // What a source-menu result does; instanceIds are the ids of the "Another Instance" items, in menu order.
    void handleSourceMenuResult(int result, const std::vector<int>& instanceIds);
    // What a reference-file chooser result does (an empty file: the chooser was cancelled).
    void handleChosenFile(const juce::File& file);

    // The source key's caption for a reference name: capitals, cut to 23 characters and "~" beyond 24.
    static juce::String captionFor(const juce::String& referenceName);
    // Seconds as the status line writes them: always one fixed decimal, so the line keeps its length as they count.
    static juce::String secondsText(double seconds);
    // What the status line reports, read from the matcher under its lock.
    struct StatusState
    {
        bool fileUnreadable = false;
        bool canMatch = false;
        bool learning = false;
        double inputSeconds = 0.0;
        double referenceSeconds = 0.0;
    };
    // The status line's forms, the whole text first, then ever shorter ones that keep every figure.
    static juce::StringArray statusForms(const StatusState& state);
    // The first form that fits a room of that many pixels; when none does, the last one cut before a "~".
    static juce::String fitStatus(const juce::StringArray& forms, float room);

    InstanceController& controller;
    EqDisplay& display;
    zolt::ui::TextKey sourceKey;
    zolt::ui::TextKey learnKey;
    zolt::ui::TextKey captureKey;
    zolt::ui::TextKey resetKey;
    zolt::ui::TextKey applyKey;
    zolt::ui::DragValue detailValue;
    zolt::ui::DragValue amountValue;
    juce::String statusText;
    juce::StringArray statusTexts; // statusText and its shorter forms
    juce::String statusShown;      // the form that fits before DETAIL
    MatchCurve matchCurve;
    double referenceDb[240]{};
    double inputDb[240]{};
    double referenceTop = 0.0;
    double inputTop = 0.0;
    bool hasReference = false;
    bool hasInput = false;
    juce::Rectangle<int> cardBounds;
    int statusX = 0;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<zolt::ui::FileOpenDialog> fileDialog; // in place of fileChooser where the system has none
    zolt::ui::MenuLook menuLook;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ToneMatchPanel)
};

} // namespace zolt
