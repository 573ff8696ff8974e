// The equalizer display: one processor's bands as points and curves over its spectra, edited with mouse, keys
// and menus, with the Tone Match panel or the Session Map as overlays. Message thread only.
#pragma once

#include "core/CaptureFifo.h"
#include "core/ParameterSnapshot.h"
#include "engine/design/FilterSpec.h"
#include "ui/display/DisplayOverlay.h"
#include "ui/display/SpectrumAnalyzer.h"
#include "ui/display/SpectrumFrame.h"
#include "ui/display/WheelTarget.h"
#include "ui/widgets/MenuLook.h"
#include "ui/widgets/RestPoll.h"
#include "ui/widgets/SettleTimer.h"
#include "ui/widgets/TextKey.h"
#include "ui/widgets/TextSource.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace zolt
{

class InstanceController;

// Members are public: the main view, the band strip, the overlays and the tests read the display's state
// directly, as the widgets' owners do.
class EqDisplay : public juce::Component, public juce::Timer, public juce::TooltipClient, public ui::TextSource
{
public:
    static constexpr int curvePoints = 400;

    // The small text box for typing a band's frequency, gain or Q over its point.
    class FieldEditor : public juce::TextEditor
    {
    public:
        FieldEditor();
        ~FieldEditor() override;

        bool keyPressed(const juce::KeyPress& key) override;

        std::function<void(bool forward)> onTab;
    };

    // A running 64-bit hash of the values a cached layer depends on.
    struct KeyHasher
    {
        std::uint64_t h = 0x14650fb0739d0383ull;

        void add(std::uint64_t v) noexcept { h = (h ^ v) * 0x100000001b3ull; }
        void add(bool v) noexcept { add(std::uint64_t(v ? 1 : 2)); }
        void add(int v) noexcept { add(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
        // Quantised: the value times the scale, rounded to the nearest integer.
        void add(double v, double scale = 4096.0) noexcept { add(std::uint64_t(std::llround(v * scale))); }
        void add(float v, double scale = 4096.0) noexcept { add(double(v), scale); }
    };

    // A spectral peak offered by peak pick.
    struct PickedPeak
    {
        double frequency = 1000.0;
        float level = -160.0f;
        double q = 1.0;
    };

    struct SumCurves
    {
        std::vector<float> a, b; // first and second channel side
        bool split = false;      // a used band that is on is placed Left or Right
    };

    struct LinearPhaseCurves
    {
        std::vector<float> first, second;
        int version = 0; // the designer's version copied last, 0 = none
    };

    struct BandStart
    {
        double freq = 1000.0, gain = 0.0, q = 1.0;
    };

    struct LayerImages
    {
        juce::Image grid, curve;
        // The grid with the curve layer over it, kept while neither changes; and the frame: that with the spectra
        // put in beneath the curves, pixel by pixel where a frame repaints, then copied to the screen in one go.
        juce::Image base, frame;
        std::uint64_t baseKey = 0;
        // What the frame was built on; anything else makes it start again from a copy of the base.
        struct FrameSource
        {
            bool withCurves = false;
            std::uint64_t renders = 0; // of the picture under the spectra
            juce::Rectangle<int> plot; // pixels
            float bottom = 0.0f;
            bool operator==(const FrameSource&) const = default;
        };
        FrameSource frameSource;
        SpectrumFrame spectra;
        std::uint64_t gridKey = 0, curveKey = 0;
        int gridRenders = 0, curveRenders = 0; // how often each layer was drawn again
    };

    explicit EqDisplay(InstanceController& controller);
    ~EqDisplay() override;

    // juce::Component (EqDisplayMouse.cpp, EqDisplayPaint.cpp, EqDisplayKeys.cpp, EqDisplay.cpp)
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

    // juce::Timer: the fallback refresh while no vertical blank arrives (EqDisplayRefresh.cpp).
    void timerCallback() override;

    // juce::TooltipClient: why a hovered band's dynamics are not heard (EqDisplayCurves.cpp)
    juce::String getTooltip() override;

    // ui::TextSource (EqDisplay.cpp)
    void collectTexts(juce::StringArray& out) override;

    // Synchronisation, deletion, stepping (EqDisplay.cpp)
    void syncFromProcessor();
    void takeSelectionRequest();
    void deleteBands(const juce::Array<int>& bands);
    void selectAdjacentBand(int step);
    void toggleSetting(bool& flag, ui::TextKey& key); // the IN, OUT and KEYBOARD keys

    // Refresh (EqDisplayRefresh.cpp)
    void vblankCallback(double timestamp);
    // Paused: neither frames nor the fallback timer tick the display (it is covered by another view).
    void setRefreshPaused(bool paused);
    // One step of everything that moves; at rest for a while, the display goes idle (see wakeRefresh).
    void tick(double dt);
    void advance(double dt);
    // Back from idle to the window's frames: something moved, or the pointer came.
    void wakeRefresh();
    void feedAnalyzers(double dt);
    // Repaints the columns whose spectra moved since the last call, and nothing when none did.
    void repaintChangedSpectra();
    // The spectra are repainted and drawn in about ten strips of this many columns.
    static std::size_t spectrumStripWidth(std::size_t columns) { return std::max<std::size_t>(8, (columns + 9) / 10); }

    // Settings in the "UI" tree (EqDisplaySettings.cpp)
    void loadSettings();
    void saveSettings();
    void applyAnalyzerSettings();

    // Overlays (EqDisplayOverlays.cpp)
    void showToneMatch(bool show);
    void showSessionMap(bool show);
    void setOverlapSource(int source);
    void layoutOverlays();
    juce::Component* currentOverlay() const;
    void startOverlayFade(juce::Component& overlay);
    void retireOverlay(std::unique_ptr<juce::Component> overlay);

    // Geometry and range (EqDisplayGeometry.cpp)
    float frequencyToX(double hz) const;
    double xToFrequency(float x) const;
    float gainToY(double dB) const;
    double yToGain(float y) const;
    float levelToY(double dB) const;
    int curvePointCount() const;
    float curvePointX(int i) const;
    double curveFrequency(int i) const;
    double sampleRateOrDefault() const;
    void setDisplayRange(double dB, bool immediate);
    void finishRangeAnimation();
    void updateDisplayRange();
    void advanceDisplayRange(double seconds);
    void layoutKeys();
    juce::String rangeCaption() const;

    // Band curves (EqDisplayCurves.cpp)
    void computeBandCurves();
    void computeBandCurve(std::vector<float>& curve, const FilterSpec& spec, double sampleRate) const;
    void updateSumCurves();
    bool updateDynamicCurves();
    // The band has dynamics set, and the engine applies them to the audio.
    bool dynamicsHeard(std::size_t band) const
    {
        return bandHasDynamics[band] && ((dynamicsInEffect >> band) & 1u) != 0;
    }
    // Marked as off, with the reason in the tooltip: Linear Phase left the band static. Elsewhere a band is not
    // heard only for a moment (a mode switch in progress) and is not marked.
    bool dynamicsMarkedOff(std::size_t band) const
    {
        return snapshot.mode == modeLinearPhase && bandHasDynamics[band] && !dynamicsHeard(band);
    }
    float displayTableValue(const std::vector<float>& table, double hz) const;

    // Painting (EqDisplayPaint.cpp)
    std::uint64_t gridLayerKey() const;
    std::uint64_t curveLayerKey() const;
    juce::Path makeSpectrumPath(const std::vector<float>& columnLevels) const;
    void paintWithPaths(juce::Graphics&, const std::vector<int>& edges, std::size_t firstStrip, std::size_t stripCount,
                        std::size_t strip, bool inputShown, bool outputShown, juce::Rectangle<float> whole) const;
    void paintComposed(juce::Graphics&, const std::vector<int>& edges, bool inputShown, bool outputShown,
                       bool withCurves);

    // Spectrum columns and overlap (EqDisplaySpectrum.cpp)
    void updateColumnLevels();
    void fillColumnLevels(const SpectrumAnalyzer& analyzer, std::vector<float>& levels) const;
    bool overlapAt(int column, float& y) const;
    void drawOverlap(juce::Graphics&) const;
    const CaptureFifo* overlapSourceRing() const;

    // Grid layer (EqDisplayGrid.cpp)
    void renderGridLayer(juce::Graphics&);
    void drawGainGrid(juce::Graphics&, double range, float opacity) const;

    // Curve layer (EqDisplayCurveLayer.cpp)
    void renderCurveLayer(juce::Graphics&);
    juce::Path makeCurvePath(const std::vector<float>& curve) const;
    void drawBandPoints(juce::Graphics&);
    void drawBandCaption(juce::Graphics&);

    // Band editing with the mouse (EqDisplayMouse.cpp)
    int bandAt(juce::Point<float> position) const;
    juce::Point<float> handlePosition(int band) const;
    double handleWeight(int band) const;
    void addBand(double frequency, double gain, double range);
    void resetBand(int band);
    void selectBand(int band, bool add);
    void bandsChanged();
    juce::RangedAudioParameter* bandParameter(int band, const char* suffix) const;
    void setBandValue(int band, const char* suffix, float value);
    void setBandValueInGesture(int band, const char* suffix, float value);
    void setValueForBands(const juce::Array<int>& bands, const char* suffix, float value);
    void beginDragGestures(const juce::Array<int>& bands, std::initializer_list<const char*> suffixes);
    void endDragGestures();
    double snapToNote(double hz) const;
    void zoomView(double anchorHz, double factor);
    void scrollView(double fraction);

    // Keyboard commands (EqDisplayKeys.cpp)
    void nudgeSelection(int axis, int direction, bool fine);
    void duplicateBands();

    // Field editor (EqDisplayFieldEditor.cpp)
    void openEditor(int band, int field);
    void commitEditor(bool apply);

    // Menus (EqDisplayMenus.cpp); the result handlers take the chosen item id.
    void showBandMenu(int band);
    void showBackgroundMenu();
    void showAnalyzerMenu();
    void showRangeMenu();
    juce::PopupMenu makeBandMenu(int band) const;
    juce::PopupMenu makeBackgroundMenu() const;
    // Lists the other instances' ids in the order of their items.
    juce::PopupMenu makeAnalyzerMenu(juce::Array<int>& instanceIds) const;
    juce::PopupMenu makeRangeMenu() const;
    void handleBandMenuResult(int band, int result);
    void handleBackgroundMenuResult(int result);
    void handleAnalyzerMenuResult(int result, const juce::Array<int>& instanceIds);
    void handleRangeMenuResult(int result);

    // Band clipboard and split (EqDisplayClipboard.cpp)
    void copyBands();
    void pasteBands();
    void splitBand(bool midSide);

    // Draw mode and peak pick (EqDisplayDraw.cpp)
    void setDrawMode(bool on);
    void commitDrawing();
    int pickPeak();
    void setPeakPickActive(bool on);
    void setPeakPickEnabled(bool on);

    // Callbacks set by the owner, each called only when set.
    std::function<void()> onSelectionChanged;
    std::function<void()> onChanged;
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    std::function<void()> onSave;
    std::function<void(int)> onEditInstance;

    InstanceController& controller;
    ParameterSnapshot snapshot;

    juce::Rectangle<float> plotArea;
    juce::Rectangle<float> scaleArea;
    double viewMin = 10.0, viewMax = 30000.0;
    double targetRange = 12.0, shownRange = 12.0, rangeFrom = 12.0;
    double rangeProgress = 1.0;
    double pendingRange = 0.0;
    double pendingRangeWait = 0.0;
    bool rangeSet = false;
    int eqRange = 0;
    bool keyboard = false;

    std::array<std::vector<float>, numBands> bandCurves;
    SumCurves sumCurves;
    std::array<std::vector<float>, numBands> dynamicCurves;
    std::array<std::vector<float>, numBands> rangeCurves;
    std::array<float, numBands> lastDynamicGain{};
    std::array<bool, numBands> bandHasDynamics{};
    // The engine's report of the bands whose dynamics reach the audio; the others are drawn static.
    std::uint32_t dynamicsInEffect = 0;
    LinearPhaseCurves linearPhaseCurves;

    SpectrumAnalyzer inputAnalyzer, outputAnalyzer;
    SpectrumAnalyzer::Settings analyzerSettings;
    bool analyzerIn = true, analyzerOut = true;
    double analyzerRange = 90.0;
    int analyzerSpeed = 1;

    double lastRefreshTime = 0.0;
    juce::Array<int> selection;
    int focusedBand = -1;
    int hoverBand = -1;
    // What the held mouse button drags.
    enum class DragMode
    {
        none,
        bandPoints,
        rubberBand,
        scaleStrip,
        drawing
    };
    DragMode dragMode = DragMode::none;

    juce::Point<float> mouseDownPos;
    juce::Rectangle<float> rubberBand;
    std::array<BandStart, numBands> dragStart{};
    juce::Array<juce::RangedAudioParameter*> gestureParameters;
    juce::Array<int> draggedBands; // the bands whose gestures the current band drag holds open
    bool dragMoved = false;
    // What a press on a band does when it is released without moving: Alt switches the band, Ctrl takes a
    // selected band out of the selection. Deferred so that the same press can start an Alt or Ctrl drag.
    enum class ClickAction
    {
        none,
        switchOn,
        deselect
    };
    ClickAction clickAction = ClickAction::none;
    int clickBand = -1;
    double wheelAccumulator = 0.0;
    WheelTarget wheelTarget;
    double scaleDragAnchor = 1000.0, scaleDragMin = 10.0, scaleDragMax = 30000.0;

    ui::TextKey inKey{"IN", ui::TextKey::led};
    ui::TextKey outKey{"OUT", ui::TextKey::led};
    ui::TextKey analyzerKey{"ANALYZER", ui::TextKey::dropDown};
    ui::TextKey keyboardKey{"KEYBOARD", ui::TextKey::led};
    ui::TextKey autoKey{"AUTO", ui::TextKey::dropDown};
    ui::TextKey drawKey{"DRAW", ui::TextKey::led};
    ui::TextKey helpKey{"?", ui::TextKey::plain};
    ui::TextKey matchKey{"MATCH", ui::TextKey::led};
    ui::TextKey sessionKey{"SESSION", ui::TextKey::led};

    // The overlays are made by the owner's makers, so that the display depends on nothing but their interface;
    // without a maker the overlay stays closed.
    std::function<std::unique_ptr<DisplayOverlay>()> makeToneMatchPanel;
    std::function<std::unique_ptr<DisplayOverlay>()> makeSessionMap;
    std::unique_ptr<DisplayOverlay> toneMatchPanel;
    std::unique_ptr<DisplayOverlay> sessionMap;
    std::unique_ptr<juce::Component> fadingOverlay;
    float overlayAlpha = 1.0f;
    int windowInstanceId = 0;

    SpectrumAnalyzer overlapAnalyzer;
    // The spectrum drawn against this one: none, the side chain, or another instance by its (positive) id.
    static constexpr int noOverlap = 0, sideChainOverlap = -1;
    int overlapSource = noOverlap;
    double overlapWithin = 6.0;

    std::vector<PickedPeak> peaks;
    bool pickActive = false, drawMode = false;
    juce::Point<float> lastMousePos, pickAnchor;
    double restTime = 0.0, pickTime = 0.0;
    float pickFade = 1.0f;
    bool pickArmed = false, peakPick = true;
    std::vector<juce::Point<float>> drawnPoints;

    LayerImages layerImages;
    std::uint64_t curveVersion = 0;
    std::uint64_t columnKey = 0;
    float layerScale = 0.0f;
    // A new pixel scale while the size is still being dragged: the layers are drawn stretched until it settles.
    ui::SettleTimer layerSettle;
    bool rescaleDue = false;
    // Draws what lies behind the display (the owner's background) into the grid layer, which makes the display
    // paint its whole area; the version changes whenever that picture does. Unset: the grid layer is transparent.
    std::function<void(juce::Graphics&, float scale)> drawBackdrop;
    int backdropVersion = 0;
    // The sample rate the band curves were computed at.
    double curveRate = 0.0;
    // Per spectrum (input, output, overlap source), the y of each column as last repainted; empty when not drawn.
    std::array<std::vector<float>, 3> paintedSpectra;
    // The x edges of the vertical strips a paint draws in, kept to spare an allocation per frame.
    std::vector<int> paintEdges;
    // The y of each column of the input and output spectra for the paint in hand, kept to spare allocations.
    std::array<std::vector<float>, 2> paintYs;
    std::vector<double> columnLow, columnHigh;
    std::vector<float> inputColumns, outputColumns, overlapColumns;

    static constexpr int fallbackPeriodMs = 66;
    std::unique_ptr<juce::VBlankAttachment> vblank;
    bool refreshPaused = false;
    bool idle = false;
    double stillSeconds = 0.0;
    // The pointer anywhere over the display or its keys ends the idle at once.
    struct PointerWake : juce::MouseListener
    {
        explicit PointerWake(EqDisplay& d) : display(d) {}
        void mouseEnter(const juce::MouseEvent&) override { display.wakeRefresh(); }
        void mouseMove(const juce::MouseEvent&) override { display.wakeRefresh(); }
        void mouseDown(const juce::MouseEvent&) override { display.wakeRefresh(); }
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { display.wakeRefresh(); }
        EqDisplay& display;
    };
    PointerWake pointerWake{*this};
    // Idle, the display looks for changes on the poll it shares with the other resting views.
    struct IdlePoll : ui::RestPoll::Client
    {
        explicit IdlePoll(EqDisplay& d) : display(d) {}
        void restPoll() override { display.idleTick(); }
        EqDisplay& display;
    };
    void idleTick();
    IdlePoll idlePoll{*this};
    juce::SharedResourcePointer<ui::RestPoll> restPoll;
    // Ticks and paints so far, for the measurements of what the display costs.
    std::uint64_t tickCount = 0, paintCount = 0;
    double lastVBlankStamp = 0.0, lastVBlankTime = 0.0;

    std::unique_ptr<FieldEditor> fieldEditor;
    int editorBand = -1;
    enum EditorField : int
    {
        fieldFrequency = 0,
        fieldGain = 1,
        fieldQ = 2
    };
    int editorField = fieldFrequency;

    ui::MenuLook menuLook;

    // The system clipboard, as the band clipboard reads and writes it; tests replace them.
    std::function<juce::String()> readClipboardText = [] { return juce::SystemClipboard::getTextFromClipboard(); };
    std::function<void(const juce::String&)> writeClipboardText = [](const juce::String& text)
    { juce::SystemClipboard::copyTextToClipboard(text); };

    // The clock of the refresh, in seconds; tests replace it.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };

    static const char* const helpText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqDisplay)
};

} // namespace zolt
