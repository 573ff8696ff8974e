// The panel under the equalizer display with the controls of the display's focused band, in three pages
// (EQ, DYN, FOCUS), with its drop-down menus and the dynamics meter. Message thread only.
#pragma once

#include "ui/widgets/FramePacer.h"
#include "ui/widgets/Knob.h"
#include "ui/widgets/MenuLook.h"
#include "ui/widgets/PowerButton.h"
#include "ui/widgets/Segmented.h"
#include "ui/widgets/TextKey.h"
#include "ui/widgets/TextSource.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zolt
{

class InstanceController;

class EqDisplay;

class BandStrip : public juce::Component, public ui::TextSource, public juce::Timer
{
public:
    BandStrip(InstanceController& controller, EqDisplay& display);
    ~BandStrip() override;

    // Binds every control to band 0..23, or unbinds them all with -1.
    void bindTo(int band);

    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void collectTexts(juce::StringArray& out) override;
    void timerCallback() override { refreshMeter(); }
    // Whether the meter moved.
    bool refreshMeter();
    // Stops (and resumes) the meters while the strip is covered by another view of the same instance.
    void setRefreshPaused(bool paused) { meterFrames->setPaused(paused); }

    // The text of the speakers key: "ALL SPEAKERS", "NO SPEAKER", a group, short names or a count.
    juce::String speakersCaption() const;

    // The mask values a speakers menu result works with, taken when the menu opens.
    struct SpeakerMenuState
    {
        int band = -1;
        int mask = 0, present = 0, front = 0, surrounds = 0, heights = 0;
    };

    // The four menus' contents and result handling, apart from showing them, so that they can be driven without
    // a screen. A menu is empty when its parameter is missing; a result of 0 does nothing.
    juce::PopupMenu makeShapeMenu() const;
    juce::PopupMenu makeSlopeMenu() const;
    juce::PopupMenu makeSpeakersMenu() const;
    juce::PopupMenu makeFocusResolutionMenu() const;
    SpeakerMenuState speakerMenuState() const;
    void applyShapeResult(juce::RangedAudioParameter& shape, int result);
    void applySlopeResult(juce::RangedAudioParameter& slope, int result);
    void applySpeakersResult(const SpeakerMenuState& state, int result);
    void applyFocusResolutionResult(juce::RangedAudioParameter& focusResolution, int result);

    // The FOCUS page's latency line for the current resolution and sample rate.
    juce::String latencyText() const;

    int getBand() const noexcept { return band; }
    enum Page : int
    {
        eqPage = 0,
        dynamicsPage = 1,
        focusPage = 2
    };
    int getPage() const noexcept { return page; }
    float getShownLevel() const noexcept { return shownLevel; }
    float getShownThreshold() const noexcept { return shownThreshold; }
    juce::Rectangle<float> getMeterBounds() const noexcept { return meterBounds; }

    std::function<void()> onChange;

private:
    InstanceController& controller;
    EqDisplay& display;
    int band = -1;
    int page = eqPage;

public:
    // The widgets, in child order where it matters; public so that the owner's tests can reach them.
    ui::PowerButton onButton{false};
    ui::TextKey eqKey{"EQ", 0}, dynKey{"DYN", 0}, focusPageKey{"FOCUS", 0};
    ui::TextKey prevKey{"PREV", 0}, nextKey{"NEXT", 0};
    ui::Knob freqKnob, gainKnob, qKnob;
    ui::TextKey shapeKey{"BELL", 2}, slopeKey{"12 DB/OCT", 2};
    ui::Segmented placementSelector{juce::StringArray{"ST", "L", "R", "M", "S"}};
    ui::TextKey listenKey{"LISTEN", 1};
    ui::TextKey deleteKey{"DELETE", 0};
    ui::TextKey speakersKey{"ALL SPEAKERS", 2};
    ui::Knob rangeKnob, thresholdKnob, attackKnob, releaseKnob, lowKnob, highKnob, widthKnob;
    ui::TextKey focusKey{"FOCUS", 1}, tiltKey{"TILT", 1};
    ui::TextKey resolutionKey{"MEDIUM", 2};

private:
    std::unique_ptr<juce::ParameterAttachment> focusResolutionAttachment;

public:
    ui::Segmented triggerSelector{juce::StringArray{"BAND", "CUSTOM"}};
    ui::TextKey dynamicsKey{"DYNAMICS", 1}, autoKey{"AUTO", 1}, sideChainKey{"SIDE CHAIN", 1},
        auditionKey{"AUDITION", 1};
    ui::TextKey clearKey{"CLEAR", 0};

private:
    juce::Rectangle<float> meterBounds;
    float shownLevel = -200.0f;
    float shownThreshold = 0.0f;
    // The dynamics meter steps 20 times a second on the screen's frames.
    std::unique_ptr<ui::FramePacer> meterFrames;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> attachments;
    ui::MenuLook menuLook;

    void setPage(int newPage);
    void refreshBandPage();
    void refreshDynamicsPage();
    void refreshFocusPage();
    juce::RangedAudioParameter* bandParameter(const char* suffix) const;
    juce::RangedAudioParameter* globalParameter(const char* id) const;

    // Key actions.
    void toggle(const char* suffix);
    void clearDynamics();
    void startListening(bool trigger);
    void stopListening();
    void stepSlope(int step);

    void showShapeMenu();
    void showSlopeMenu();
    void showSpeakersMenu();
    void showFocusResolutionMenu();
    // The menu names of the 16 speaker slots.
    static const juce::StringArray& speakerNames();
    void showMenu(juce::PopupMenu menu, juce::Component& target, std::function<void(int)> handler);

    void changed();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BandStrip)
};

} // namespace zolt
