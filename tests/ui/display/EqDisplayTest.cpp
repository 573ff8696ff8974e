// The equalizer display as a whole: construction, geometry from its size, header keys, text list, sync with
// the processor, the selection request, deletion and stepping through the bands.
#include "DisplayTestSupport.h"
#include "support/ProcessorInternals.h"

#include "core/ParameterCache.h"
#include "ui/panels/SessionMap.h"
#include "ui/panels/ToneMatchPanel.h"

namespace
{
using zolt::EqDisplay;
using zolt::displaytest::addBell;
using zolt::displaytest::DisplayFixture;
using zolt::displaytest::setBandPlain;

using EqDisplayWhole = DisplayFixture;

// The plot starts at x 34, y 28 and is 898 by 386, with the 22 px scale strip directly below it at
// y 414. The keys are 16 px tall at y 6 and are laid out from the right, so the first key in the
// list is the rightmost.
TEST_F(EqDisplayWhole, ResizeSetsPlotAndStripAndLaysOutTheKeysRightToLeft)
{
    layOut();
    EXPECT_EQ(display->plotArea, juce::Rectangle<float>(34.0f, 28.0f, 898.0f, 386.0f));
    EXPECT_EQ(display->scaleArea, juce::Rectangle<float>(34.0f, 414.0f, 898.0f, 22.0f));

    // Right to left from width - 14, 12 px apart, each as wide as its caption asks.
    int right = 968 - 14;
    for (auto* key : {&display->helpKey, &display->autoKey, &display->keyboardKey, &display->sessionKey,
                      &display->matchKey, &display->drawKey, &display->analyzerKey, &display->outKey, &display->inKey})
    {
        SCOPED_TRACE(key->getText().toStdString());
        EXPECT_EQ(key->getBounds(),
                  juce::Rectangle<int>(right - key->getPreferredWidth(), 6, key->getPreferredWidth(), 16));
        // The next key must end 12 px left of this one's left edge.
        right = key->getX() - 12;
    }

    // A size smaller than the margins leaves the plot empty at the same origin rather than giving
    // it a negative width or height.
    display->setSize(10, 10);
    EXPECT_EQ(display->plotArea, juce::Rectangle<float>(34.0f, 28.0f, 0.0f, 0.0f));
}

// A fresh display has IN and OUT lit and keyboard, draw, match and session unlit, and every listed
// key is drawn on a dark background. Building the display stores nothing in the tree. Keyboard and
// draw toggle both their state and their lamp.
TEST_F(EqDisplayWhole, FreshKeysShowTheDefaultSettingsAndHelpDoesNothing)
{
    EXPECT_TRUE(display->inKey.lit);
    EXPECT_TRUE(display->outKey.lit);
    for (auto* key : {&display->keyboardKey, &display->drawKey, &display->matchKey, &display->sessionKey})
        EXPECT_FALSE(key->lit) << key->getText();
    for (auto* key :
         {&display->inKey, &display->outKey, &display->analyzerKey, &display->keyboardKey, &display->autoKey,
          &display->drawKey, &display->helpKey, &display->matchKey, &display->sessionKey})
        EXPECT_TRUE(key->onDark) << key->getText();

    EXPECT_EQ(display->helpKey.onClick, nullptr);
    EXPECT_EQ(processor.controller().uiState().getNumProperties(), 0) << "building a display writes no setting";

    display->keyboardKey.onClick();
    EXPECT_TRUE(display->keyboard);
    EXPECT_TRUE(display->keyboardKey.lit);
    display->drawKey.onClick();
    EXPECT_TRUE(display->drawMode);
    EXPECT_TRUE(display->drawKey.lit);
}

TEST_F(EqDisplayWhole, CollectsKeyAndFixedTextsThenThoseOfTheShownOverlay)
{
    // Without layout and without an overlay there are 26 texts. The first is the IN caption and
    // the second its description.
    juce::StringArray texts;
    display->collectTexts(texts);
    ASSERT_EQ(texts.size(), 26);
    EXPECT_EQ(texts[0], "IN");
    EXPECT_EQ(texts[1], "Show the input spectrum");
    EXPECT_EQ(texts[8], "AUTO");
    EXPECT_EQ(texts[12], "?");
    EXPECT_EQ(texts[13], EqDisplay::helpText);
    EXPECT_EQ(texts[18], "Overlap");
    EXPECT_EQ(texts[25], "PEAK PICK   DRAG A PEAK TO ADD A BAND   MOVE THE MOUSE AWAY TO RESUME");

    layOut();
    texts.clear();
    display->collectTexts(texts);
    // The AUTO caption gains its range only once the display is laid out; with no band in use it
    // shows the smallest automatic range.
    EXPECT_EQ(texts[8], "AUTO 3 DB") << "no band used: the smallest automatic range";

    for (const bool map : {true, false})
    {
        SCOPED_TRACE(map ? "Session Map" : "Tone Match");
        if (map)
            display->showSessionMap(true);
        else
            display->showToneMatch(true);
        // The overlay's own texts, gathered separately, must follow the 26 fixed texts in the same
        // order.
        juce::StringArray overlayTexts;
        if (map)
            display->sessionMap->collectTexts(overlayTexts);
        else
            display->toneMatchPanel->collectTexts(overlayTexts);
        texts.clear();
        display->collectTexts(texts);
        ASSERT_EQ(texts.size(), 26 + overlayTexts.size());
        for (int i = 0; i < overlayTexts.size(); ++i)
            EXPECT_EQ(texts[26 + i], overlayTexts[i]);
        if (map)
            EXPECT_EQ(texts[26], "SESSION MAP");
    }
}

// A sync with unchanged parameters leaves curveVersion alone and does not call onSelectionChanged.
// A band that becomes unused is dropped from the selection, and the focus moves to a remaining
// selected band. The callback runs once per sync that changes the selection.
TEST_F(EqDisplayWhole, SyncCopiesChangedParametersOnlyAndDropsBandsNoLongerUsed)
{
    layOut();
    addBell(processor, 2, 500.0f, 3.0f);
    addBell(processor, 5, 2000.0f, -3.0f);
    display->syncFromProcessor();
    EXPECT_TRUE(display->snapshot.bands[2].used);
    EXPECT_NEAR(display->snapshot.bands[5].freq, 2000.0, 0.01);

    // Selection and focus are set on the display directly; the processor holds neither.
    display->selection = {2, 5};
    display->focusedBand = 5;
    int selectionCalls = 0;
    display->onSelectionChanged = [&] { ++selectionCalls; };

    const auto version = display->curveVersion;
    display->syncFromProcessor();
    EXPECT_EQ(display->curveVersion, version) << "identical parameters: no recomputation";
    EXPECT_EQ(selectionCalls, 0);

    // A preset load that leaves the focused band unused.
    setBandPlain(processor, 5, "used", 0.0f);
    display->syncFromProcessor();
    EXPECT_EQ(display->selection, juce::Array<int>({2}));
    EXPECT_EQ(display->focusedBand, 2);
    EXPECT_EQ(selectionCalls, 1);
    EXPECT_GT(display->curveVersion, version);

    setBandPlain(processor, 2, "used", 0.0f);
    display->syncFromProcessor();
    EXPECT_TRUE(display->selection.isEmpty());
    EXPECT_EQ(display->focusedBand, -1);
    EXPECT_EQ(selectionCalls, 2);
}

// The processor passes a pending band request, where -2 means nothing is pending. Each tick
// consumes the request and sets it back to -2, whatever its value was.
TEST_F(EqDisplayWhole, SelectionRequestFromMidiLearn)
{
    struct Case
    {
        const char* why;
        int request;
        juce::Array<int> selection;
        int focus;
    };
    const Case cases[] = {
        {"a used band becomes the only selection", 4, {4}, 4},
        {"an unused band deselects", 7, {}, -1},
        {"-1 deselects", -1, {}, -1},
        {"nothing pending leaves the selection", -2, {1}, 1},
    };

    // Only band 4 is in use, so the request for 7 names an unused band.
    addBell(processor, 4, 1000.0f, 0.0f);
    display->syncFromProcessor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        display->selection = {1};
        display->focusedBand = 1;
        ProcessorInternals::selectionRequest(processor) = c.request;
        // A zero time step is enough for the request to be read.
        display->tick(0.0);
        EXPECT_EQ(display->selection, c.selection);
        EXPECT_EQ(display->focusedBand, c.focus);
        EXPECT_EQ(ProcessorInternals::selectionRequest(processor).load(), -2);
    }
}

// Records the change gestures of the processor's parameters, in order.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    // Listens to every parameter from construction and deregisters in the destructor, so no
    // parameter keeps a pointer to a log that has gone.
    explicit GestureLog(ZOLTAudioProcessor& p) : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }
    ~GestureLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }
    // Value changes are ignored; only the begin and end of gestures are recorded.
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int index, bool starting) override
    {
        // The index is the parameter's position in getParameters, which the log maps back to a
        // parameter ID.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
        (starting ? begins : ends).add(ranged->getParameterID());
    }

    ZOLTAudioProcessor& processor;
    juce::StringArray begins, ends;
};

// Deleting band 3 gives each of its 23 parameters one begin and one end, in this order, and sets
// every band parameter back to its default. The selection keeps band 8, which also takes the
// focus. Both callbacks run once, and onChanged runs only after the snapshot is read again. An
// empty list still calls both callbacks and leaves band 8 in use.
TEST_F(EqDisplayWhole, DeleteBandsResetsEveryParameterInOneGestureEachThenCallsBack)
{
    layOut();
    addBell(processor, 3, 250.0f, 6.0f);
    // q is moved off its default so that its reset can be seen.
    setBandPlain(processor, 3, "q", 4.0f);
    addBell(processor, 8, 4000.0f, -2.0f);
    display->syncFromProcessor();
    display->selection = {8, 3};
    display->focusedBand = 3;
    processor.controller().setSelectedBand(3);

    int selectionCalls = 0, changeCalls = 0;
    display->onSelectionChanged = [&] { ++selectionCalls; };
    display->onChanged = [&]
    {
        ++changeCalls;
        EXPECT_FALSE(display->snapshot.bands[3].used) << "the snapshot is read again before the change is reported";
    };

    // Created after the setup, so only the gestures of the deletion are logged.
    GestureLog log(processor);
    display->deleteBands({3});

    juce::StringArray expected;
    for (const auto* suffix : {"used",  "on",     "freq",   "gain",  "q",      "shape",  "slope",   "place",
                               "propq", "dyn",    "range",  "dauto", "thresh", "attack", "release", "sc",
                               "trig",  "triglo", "trighi", "focus", "fwidth", "ftilt",  "spk"})
        expected.add(zolt::bandParameterId(3, suffix));
    EXPECT_EQ(log.begins, expected);
    EXPECT_EQ(log.ends, expected);
    // Checks each suffix the parameter cache lists, independently of the 23 listed above.
    for (const auto* suffix : zolt::ParameterCache::bandSuffixes)
    {
        auto* parameter = processor.controller().parameters().getParameter(zolt::bandParameterId(3, suffix));
        EXPECT_EQ(parameter->getValue(), parameter->getDefaultValue()) << suffix;
    }
    EXPECT_EQ(display->selection, juce::Array<int>({8}));
    EXPECT_EQ(display->focusedBand, 8);
    // The display's new focus is not passed to the processor by the deletion.
    EXPECT_EQ(processor.controller().selectedBand(), 3) << "the processor's selected band waits for the next selection";
    EXPECT_EQ(selectionCalls, 1);
    EXPECT_EQ(changeCalls, 1);

    display->deleteBands({});
    EXPECT_EQ(selectionCalls, 2);
    EXPECT_EQ(changeCalls, 2);
    EXPECT_TRUE(display->snapshot.bands[8].used);
}

// The argument is the very array that deleteBands changes. Both bands must still be deleted, and
// the selection must end empty with no focus.
TEST_F(EqDisplayWhole, DeleteBandsAcceptsTheSelectionItself)
{
    addBell(processor, 0, 100.0f, 1.0f);
    addBell(processor, 1, 200.0f, 1.0f);
    display->syncFromProcessor();
    display->selection = {0, 1};
    display->focusedBand = 1;
    display->deleteBands(display->selection);
    EXPECT_TRUE(display->selection.isEmpty());
    EXPECT_EQ(display->focusedBand, -1);
    EXPECT_FALSE(display->snapshot.bands[0].used);
    EXPECT_FALSE(display->snapshot.bands[1].used);
}

// Steps follow frequency order 9, 2, 5 (100 Hz, 1 kHz, 10 kHz) and wrap at both ends. A focus that
// is not a used band starts again from the lowest.
TEST_F(EqDisplayWhole, SelectAdjacentBandStepsByFrequencyAndWraps)
{
    struct Case
    {
        const char* why;
        int focus, step, expected;
    };
    // Slots out of frequency order: 100 Hz in slot 9, 1 kHz in slot 2, 10 kHz in slot 5.
    const Case cases[] = {
        {"up from the highest wraps to the lowest", 5, +1, 9},
        {"down from the lowest wraps to the highest", 9, -1, 5},
        {"up by frequency, not by slot", 9, +1, 2},
        {"no focused band: the lowest", -1, +1, 9},
        {"a focus outside the used bands: the lowest", 11, -1, 9},
    };

    addBell(processor, 9, 100.0f, 0.0f);
    addBell(processor, 2, 1000.0f, 0.0f);
    addBell(processor, 5, 10000.0f, 0.0f);
    display->syncFromProcessor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // The selection also holds band 2, so the test shows that the step replaces the whole
        // selection with the one new band.
        display->selection = {c.focus, 2};
        display->focusedBand = c.focus;
        display->selectAdjacentBand(c.step);
        EXPECT_EQ(display->selection, juce::Array<int>({c.expected}));
        EXPECT_EQ(display->focusedBand, c.expected);
    }
}

// With no used band there is nothing to step to, so the selection, the focus and the callback
// count all stay as they were.
TEST_F(EqDisplayWhole, SelectAdjacentBandWithoutUsedBandsChangesNothing)
{
    display->selection = {3};
    display->focusedBand = 3;
    int calls = 0;
    display->onSelectionChanged = [&] { ++calls; };
    display->selectAdjacentBand(1);
    EXPECT_EQ(display->selection, juce::Array<int>({3}));
    EXPECT_EQ(display->focusedBand, 3);
    EXPECT_EQ(calls, 0);
}

} // namespace
