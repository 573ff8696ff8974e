// One instance in the Session Map: its name, status and keys, a small live view of its output spectrum, curve and
// band points, and in-place editing of that instance's bands. Message thread only.
#pragma once

#include "core/ParameterSnapshot.h"
#include "ui/display/SpectrumAnalyzer.h"
#include "ui/display/WheelTarget.h"
#include "ui/panels/SessionMap.h"
#include "ui/widgets/TextKey.h"
#include "ui/widgets/TextSource.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace zolt
{

class SessionMap::Row : public juce::Component, public zolt::ui::TextSource, public juce::SettableTooltipClient
{
public:
    Row(SessionMap& map, int instanceId);
    ~Row() override;

    // Names, texts and key states from the instance; false when the instance has gone.
    bool refresh();
    // One display frame while the row is visible: curve, range animation and spectrum.
    void tick(double seconds);
    // Recomputes the curve when the instance's values, dynamic gains, rate, width or view changed.
    void syncFromInstance(InstanceController& instance);
    void updateRange();
    void setRange(double dB, bool immediate);
    float frequencyToX(double hz) const;
    double xToFrequency(float x) const;
    float gainToY(double dB) const;
    // Where a band's point is drawn.
    juce::Point<float> bandPoint(int band) const;

    // Editing of the instance shown.
    int bandAt(juce::Point<float> position) const;
    void setHoverBand(int band);
    void updateReadout();
    void commitEdit(InstanceController& instance);
    void endGestures();
    void startRename();
    void finishRename(bool commit);
    void applyRename(const juce::String& name);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    void collectTexts(juce::StringArray& out) override;

    // The instance, looked up in the hub at every use; null once it has gone.
    InstanceController* findInstance() const;

    SessionMap& map;
    int instanceId = 0;
    zolt::ui::TextKey nameKey;
    zolt::ui::TextKey editKey;
    zolt::ui::TextKey overlapKey;
    zolt::ui::TextKey referenceKey;
    juce::String infoText;
    juce::String statusText;
    juce::String readoutText;
    std::unique_ptr<juce::TextEditor> renameEditor;
    juce::Rectangle<float> area;
    juce::Rectangle<float> plot;
    int keysLeft = 0;
    ParameterSnapshot snapshot;
    bool hasSnapshot = false;
    float dynamicGains[24]{};
    std::vector<float> curve;
    std::vector<float> rightCurve;
    bool hasSplit = false;
    bool mouseOver = false;
    double slopeSteps = 0.0;
    WheelTarget wheelTarget;
    double curveRate = 0.0;
    double curveViewMin = 0.0;
    double curveViewMax = 0.0;
    double rangeTarget = 12.0;
    double range = 12.0;
    double rangeFrom = 12.0;
    double rangeProgress = 1.0;
    double pendingRange = 0.0;
    double pendingTime = 0.0;
    double peakGain = 0.0;
    bool rangeSet = false;
    float curveWidth = 0.0f;
    SpectrumAnalyzer analyzer;
    std::vector<float> columns;
    juce::Image layer;
    int viewVersion = 1;
    int paintedVersion = 0;
    int hoverBand = -1;
    int dragBand = -1;
    bool dragMoved = false;
    bool switchOnClick = false; // an Alt press: switches the band when released without moving
    juce::Point<float> dragStart;
    double dragStartFreq = 1000.0;
    double dragStartGain = 0.0;
    juce::Array<juce::RangedAudioParameter*> openGestures;

    // Sets one band parameter of the instance, in its own units, as one complete gesture; a missing one is skipped.
    void setBandParameter(InstanceController& instance, int band, const char* suffix, double value);
    // Every parameter of the band back to its default, each as one complete gesture: the band becomes unused.
    void resetBand(InstanceController& instance, int band);

private:
    void connectKeys();
    void paintLayer(juce::Graphics& g);
    // Sets a parameter inside an already open gesture.
    static void setParameterValue(juce::RangedAudioParameter& parameter, double value);
    // Whether the map is on screen (a row not showing jumps to its range).
    bool showing() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Row)
};

} // namespace zolt
