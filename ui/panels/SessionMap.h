// The Session Map overlay: one row per plug-in instance of the host process, listed from the shared hub, through
// which other instances are renamed, compared and edited in place. Message thread only.
#pragma once

#include "core/InstanceHub.h"
#include "ui/display/DisplayOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zolt
{

class InstanceController;

class SessionMap : public DisplayOverlay, public InstanceHub::Listener, public juce::Timer
{
public:
    class Row;

    // processor: the instance the hosting view shows; windowInstanceId: the instance whose editor window holds it.
    SessionMap(InstanceController& controller, int windowInstanceId);
    ~SessionMap() override;

    void rebuildRows();
    // Follows the display's frequency view and analyser range; rows redraw only when one of them changed.
    void setViewRange(double minHz, double maxHz, double analyzerRangeDb);
    // The display's per-frame step; only rows inside the visible part of the list are updated.
    void tickRows(double seconds);
    // Both of the above.
    void displayFrame(double viewMin, double viewMax, double analyzerRange, double seconds) override;

    void timerCallback() override;
    void instancesChanged() override;
    void instanceRemoved(int id) override;

    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    void collectTexts(juce::StringArray& out) override;

    // Whether the map is on screen: rows animate their range only then, and jump to it otherwise.
    virtual bool isOnScreen() const { return isShowing(); }

    // The help text every row shows as its tooltip.
    static const juce::String& rowHelpText();

    std::function<void(int)> onEditInstance;
    std::function<void(int)> onSetOverlapSource;
    std::function<int()> getOverlapSource;
    std::function<void()> onClose;
    std::function<void(double, double)> onZoom;
    std::function<void(double)> onScroll;
    InstanceController& controller;
    InstanceHub* hub = nullptr;
    int windowInstanceId = 0;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<Row>> rows;
    double viewMin = 10.0;
    double viewMax = 30000.0;
    double analyzerRange = 90.0;
    int lastEditedId = 0;
    bool rowsDirty = true; // set by hub notifications; only the timer rebuilds

private:
    void layoutRows();
    // The first row with a band under the mouse, or null.
    Row* hoveredRow() const;
    void nudgeHoveredGain(double stepDb);
    void deleteHoveredBand();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SessionMap)
};

} // namespace zolt
