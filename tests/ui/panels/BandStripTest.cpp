// The band strip on a real processor: binding, pages and their "stripPage" memory, enable and visibility rules,
// key actions with their gestures, listening, the slope wheel, the dynamics meter, layout, painting and texts.
#include "ui/panels/BandStrip.h"
#include "support/ProcessorInternals.h"

#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/PanelTestSupport.h"
#include "ui/display/EqDisplay.h"
#include "ui/widgets/Fonts.h"

#include <gtest/gtest.h>

namespace
{

struct BandStripTest : ::testing::Test
{
    BandStripTest()
    {
        // Stopping the timer keeps the meter from updating on its own, so the shown level changes
        // only when a test calls timerCallback.
        strip->stopTimer(); // ticks are driven by hand
        // The layout, wheel and paint tests take their coordinates from this 608 by 96 size.
        strip->setBounds(0, 0, 608, 96);
        // Every call of the strip's onChange is counted, so a test can expect exactly one change
        // per action.
        strip->onChange = [this] { ++changes; };
    }

    // Returns a reference, so tests can compare its address with the parameter a control is bound
    // to.
    juce::RangedAudioParameter& bandParameter(int band, const char* suffix)
    {
        return *processor.controller().parameters().getParameter(zolt::bandParameterId(band, suffix));
    }

    // Maps the plain value into 0..1 and sets it as a host would, so listeners fire. That is how
    // these tests drive the strip's texts, lamps and enable states.
    void set(int band, const char* suffix, float plain)
    {
        auto& p = bandParameter(band, suffix);
        p.setValueNotifyingHost(p.convertTo0to1(plain));
    }

    // Reads the normalized value and maps it back to plain units. For example, the range reads 0
    // dB after CLEAR.
    float plain(int band, const char* suffix)
    {
        auto& p = bandParameter(band, suffix);
        return p.convertFrom0to1(p.getValue());
    }

    // Held for the fixture's life as the editor holds it, so that every text measure does not load the faces again.
    const std::shared_ptr<TavrinFonts::FontSet> fonts = TavrinFonts::getFontSet();
    // Declared before display and strip because both take its controller when they are built.
    // Members are constructed in declaration order.
    ZOLTAudioProcessor processor;
    zolt::EqDisplay display{processor.controller()};
    // Held by unique_ptr so the listen test can destroy the strip in the middle of a test with
    // reset().
    std::unique_ptr<zolt::BandStrip> strip = std::make_unique<zolt::BandStrip>(processor.controller(), display);
    int changes = 0;
};

} // namespace

// Each case stores a page, builds a fresh strip and expects the page clamped into 0..2. A stored 7
// gives 2, -3 gives 0, 1 stays 1, and no property gives 0. The clamped value must also be written
// back to uiState.
TEST_F(BandStripTest, StartsUnboundOnTheStoredPageClampedAndWritesItBack)
{
    struct Case
    {
        juce::var stored;
        int page;
    };
    for (const auto& c : {Case{7, 2}, Case{-3, 0}, Case{1, 1}, Case{juce::var(), 0}})
    {
        SCOPED_TRACE(c.stored.toString());
        // Removed first so that the void case starts with no property, not with the page the
        // previous case wrote back.
        processor.controller().uiState().removeProperty("stripPage", nullptr);
        if (!c.stored.isVoid())
            processor.controller().uiState().setProperty("stripPage", c.stored, nullptr);
        // A new strip is built for each case because the page is read when the strip is
        // constructed.
        zolt::BandStrip s(processor.controller(), display);
        EXPECT_EQ(s.getPage(), c.page);
        EXPECT_EQ(static_cast<int>(processor.controller().uiState().getProperty("stripPage")), c.page);
        EXPECT_EQ(s.getBand(), -1);
    }
}

TEST_F(BandStripTest, UnboundStripShowsDashesAndDisablesTheBandKeys)
{
    // All 31 children exist before any band is bound. Only their visibility and enable state vary.
    EXPECT_EQ(strip->getNumChildComponents(), 31);
    EXPECT_FALSE(strip->onButton.isVisible());
    EXPECT_FALSE(strip->speakersKey.isVisible());
    EXPECT_EQ(strip->shapeKey.getText(), "-");
    EXPECT_EQ(strip->slopeKey.getText(), "-");
    for (auto* key : {&strip->shapeKey, &strip->slopeKey, &strip->listenKey, &strip->deleteKey})
        EXPECT_FALSE(key->isEnabled());
    for (auto* knob : {&strip->freqKnob, &strip->gainKnob, &strip->qKnob, &strip->widthKnob})
        EXPECT_EQ(knob->getParameter(), nullptr);
    EXPECT_EQ(strip->placementSelector.getParameter(), nullptr);
    // The resolution key drives the global "focusres" parameter, not a band parameter, so it stays
    // enabled with no band.
    EXPECT_TRUE(strip->resolutionKey.isEnabled());
    EXPECT_TRUE(strip->eqKey.lit);
    EXPECT_TRUE(strip->prevKey.isVisible());
}

TEST_F(BandStripTest, BindingConnectsEveryControlToTheBandAndRebindingMovesThem)
{
    // Band 3 first, then band 23. The second bind must move every attachment off band 3.
    for (const int band : {3, 23})
    {
        strip->bindTo(band);
        EXPECT_EQ(strip->freqKnob.getParameter(), &bandParameter(band, "freq"));
        EXPECT_EQ(strip->gainKnob.getParameter(), &bandParameter(band, "gain"));
        EXPECT_EQ(strip->qKnob.getParameter(), &bandParameter(band, "q"));
        EXPECT_EQ(strip->placementSelector.getParameter(), &bandParameter(band, "place"));
        EXPECT_EQ(strip->onButton.getParameter(), &bandParameter(band, "on"));
        EXPECT_EQ(strip->thresholdKnob.getParameter(), &bandParameter(band, "thresh"));
        EXPECT_EQ(strip->lowKnob.getParameter(), &bandParameter(band, "triglo"));
        EXPECT_EQ(strip->highKnob.getParameter(), &bandParameter(band, "trighi"));
        EXPECT_EQ(strip->triggerSelector.getParameter(), &bandParameter(band, "trig"));
        EXPECT_EQ(strip->widthKnob.getParameter(), &bandParameter(band, "fwidth"));
        EXPECT_TRUE(strip->onButton.isVisible());
        EXPECT_EQ(strip->shapeKey.getText(), "BELL");
        // A band's default values show as BELL and 12 DB/OCT.
        EXPECT_EQ(strip->slopeKey.getText(), "12 DB/OCT");
    }

    // The band attachments follow the new band only: a change of the old band's shape leaves the keys alone.
    set(3, "shape", 2.0f);
    // Shape 2 on the old band 3 must not reach the keys. The same value on band 23 reads LOW CUT.
    EXPECT_EQ(strip->shapeKey.getText(), "BELL");
    set(23, "shape", 2.0f);
    EXPECT_EQ(strip->shapeKey.getText(), "LOW CUT");
    set(23, "slope", 99.0f);
    // A slope of 99 is shown as BRICK WALL rather than a number. The wheel cases also treat 99 as
    // the step after 96.
    EXPECT_EQ(strip->slopeKey.getText(), "BRICK WALL");

    // Binding -1 unbinds: the knobs lose their parameters and the on button hides again.
    strip->bindTo(-1);
    EXPECT_EQ(strip->freqKnob.getParameter(), nullptr);
    EXPECT_FALSE(strip->onButton.isVisible());
}

TEST_F(BandStripTest, PageKeysSwitchVisibilityAndRememberThePage)
{
    strip->bindTo(0);
    const std::vector<juce::Component*> eq{&strip->freqKnob,  &strip->gainKnob, &strip->qKnob,
                                           &strip->shapeKey,  &strip->slopeKey, &strip->placementSelector,
                                           &strip->listenKey, &strip->deleteKey};
    const std::vector<juce::Component*> dyn{&strip->rangeKnob,       &strip->thresholdKnob, &strip->attackKnob,
                                            &strip->releaseKnob,     &strip->lowKnob,       &strip->highKnob,
                                            &strip->triggerSelector, &strip->dynamicsKey,   &strip->autoKey,
                                            &strip->sideChainKey,    &strip->auditionKey,   &strip->clearKey};
    const std::vector<juce::Component*> focus{&strip->widthKnob, &strip->focusKey, &strip->tiltKey,
                                              &strip->resolutionKey};
    // Indexed by page number, so pageKeys[page] is the key that selects that page.
    zolt::ui::TextKey* pageKeys[] = {&strip->eqKey, &strip->dynKey, &strip->focusPageKey};

    // The order 1, 2, 0 ends on page 0. The new strip built after the loop then shows the stored
    // page, which is the same value as the default.
    for (const int page : {1, 2, 0})
    {
        SCOPED_TRACE(page);
        pageKeys[page]->onClick();
        EXPECT_EQ(strip->getPage(), page);
        EXPECT_EQ(static_cast<int>(processor.controller().uiState().getProperty("stripPage")), page);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(pageKeys[k]->lit, k == page);
        for (auto* c : eq)
            EXPECT_EQ(c->isVisible(), page == 0);
        for (auto* c : dyn)
            EXPECT_EQ(c->isVisible(), page == 1);
        for (auto* c : focus)
            EXPECT_EQ(c->isVisible(), page == 2);
        EXPECT_TRUE(strip->onButton.isVisible());
        // The speakers key stays hidden on every page while the layout is stereo.
        EXPECT_FALSE(strip->speakersKey.isVisible()) << "stereo layout";
    }

    // A second strip on the same controller takes its page from the "stripPage" property.
    zolt::BandStrip another(processor.controller(), display);
    EXPECT_EQ(another.getPage(), 0);
}

TEST_F(BandStripTest, EnableRulesFollowShapeAutomaticModeTriggerAndFocus)
{
    strip->bindTo(5);

    set(5, "shape", 8.0f); // Tilt
    EXPECT_EQ(strip->slopeKey.getText(), "-");
    EXPECT_FALSE(strip->slopeKey.isEnabled());
    EXPECT_FALSE(strip->qKnob.isEnabled());
    EXPECT_TRUE(strip->gainKnob.isEnabled());
    EXPECT_FALSE(strip->focusKey.isEnabled()) << "Tilt has no focus";

    set(5, "shape", 2.0f); // Low Cut
    EXPECT_TRUE(strip->slopeKey.isEnabled());
    EXPECT_TRUE(strip->qKnob.isEnabled());
    // Low Cut has no gain. Every DYN and focus control is disabled with it, and only the global
    // resolution key stays enabled.
    EXPECT_FALSE(strip->gainKnob.isEnabled());
    for (auto* c : std::initializer_list<juce::Component*>{
             &strip->rangeKnob, &strip->thresholdKnob, &strip->attackKnob, &strip->releaseKnob, &strip->lowKnob,
             &strip->highKnob, &strip->triggerSelector, &strip->dynamicsKey, &strip->autoKey, &strip->sideChainKey,
             &strip->auditionKey, &strip->clearKey, &strip->focusKey, &strip->tiltKey, &strip->widthKnob})
        EXPECT_FALSE(c->isEnabled());
    EXPECT_TRUE(strip->resolutionKey.isEnabled());

    set(5, "shape", 0.0f); // Bell
    set(5, "dauto", 0.0f);
    EXPECT_FALSE(strip->autoKey.lit);
    EXPECT_TRUE(strip->thresholdKnob.isEnabled());
    EXPECT_FALSE(strip->lowKnob.isEnabled());
    EXPECT_FALSE(strip->tiltKey.isEnabled()) << "focus off";

    set(5, "dauto", 1.0f);
    EXPECT_TRUE(strip->autoKey.lit);
    for (auto* c : {&strip->thresholdKnob, &strip->attackKnob, &strip->releaseKnob})
        EXPECT_FALSE(c->isEnabled());
    EXPECT_TRUE(strip->rangeKnob.isEnabled());

    set(5, "trig", 1.0f); // Custom Range
    EXPECT_TRUE(strip->lowKnob.isEnabled());
    EXPECT_TRUE(strip->highKnob.isEnabled());

    set(5, "focus", 1.0f);
    EXPECT_TRUE(strip->focusKey.lit);
    EXPECT_TRUE(strip->tiltKey.isEnabled());
    EXPECT_TRUE(strip->widthKnob.isEnabled());
}

TEST_F(BandStripTest, TogglesAndClearAreOneGestureAndOneChangeEach)
{
    strip->bindTo(2);
    struct Case
    {
        zolt::ui::TextKey& key;
        const char* suffix;
    };
    for (const Case& c :
         {Case{strip->dynamicsKey, "dyn"}, Case{strip->autoKey, "dauto"}, Case{strip->sideChainKey, "sc"},
          Case{strip->focusKey, "focus"}, Case{strip->tiltKey, "ftilt"}})
    {
        SCOPED_TRACE(c.suffix);
        auto& p = bandParameter(2, c.suffix);
        // Each toggle is read as a boolean at the 0.5 midpoint, so the check works whatever its
        // default is.
        const bool before = p.getValue() > 0.5f;
        // ParameterGestures counts the begin and end gesture calls on p. One click must give one
        // begin/end pair and exactly one onChange.
        zolt::test::ParameterGestures gestures(p);
        changes = 0;
        c.key.onClick();
        EXPECT_NE(p.getValue() > 0.5f, before);
        EXPECT_EQ(gestures.begins, 1);
        EXPECT_EQ(gestures.ends, 1);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(c.key.lit, !before) << "the lamp follows through the band's attachments";
    }

    set(2, "range", -9.0f);
    // The range is first set to -9, so CLEAR has a value to reset to 0.
    zolt::test::ParameterGestures gestures(bandParameter(2, "range"));
    changes = 0;
    strip->clearKey.onClick();
    EXPECT_FLOAT_EQ(plain(2, "range"), 0.0f);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    EXPECT_EQ(changes, 1);

    // With no band bound, neither a toggle nor CLEAR may call onChange.
    strip->bindTo(-1);
    changes = 0;
    strip->dynamicsKey.onClick();
    strip->clearKey.onClick();
    EXPECT_EQ(changes, 0) << "nothing to toggle without a band";
}

TEST_F(BandStripTest, DeleteGoesThroughTheDisplayAndOnlyWithABand)
{
    int selectionChanges = 0;
    // Counts the display's selection callbacks, which shows that the delete went through the
    // display.
    display.onSelectionChanged = [&] { ++selectionChanges; };
    set(3, "used", 1.0f);
    set(3, "gain", 6.0f);

    // Unbound, the click changes nothing. Band 3's gain of 6 dB stays and no selection change
    // fires.
    strip->deleteKey.onClick();
    EXPECT_EQ(selectionChanges, 0) << "no band bound";
    EXPECT_FLOAT_EQ(plain(3, "gain"), 6.0f);

    strip->bindTo(3);
    // Bound to band 3, the delete fires one selection change and resets band 3's used flag and
    // gain to 0.
    strip->deleteKey.onClick();
    EXPECT_EQ(selectionChanges, 1);
    EXPECT_FLOAT_EQ(plain(3, "used"), 0.0f);
    EXPECT_FLOAT_EQ(plain(3, "gain"), 0.0f);
}

TEST_F(BandStripTest, ListenAndAuditionLastWhileHeldAndEndWithTheStrip)
{
    // Without a band, pressing the key must not start listening.
    strip->listenKey.onMouseDown();
    EXPECT_EQ(processor.controller().listenBand(), -1) << "no band, no listening";
    strip->listenKey.onMouseUp();
    EXPECT_EQ(processor.controller().listenBand(), -1);

    strip->bindTo(3);
    // Holding listen solos band 3 without the trigger path and lights the key. Releasing the key
    // ends both.
    strip->listenKey.onMouseDown();
    EXPECT_EQ(processor.controller().listenBand(), 3);
    EXPECT_FALSE(processor.controller().listensToTrigger());
    EXPECT_TRUE(strip->listenKey.lit);
    strip->listenKey.onMouseUp();
    EXPECT_EQ(processor.controller().listenBand(), -1);
    EXPECT_FALSE(strip->listenKey.lit);

    // Audition listens to the same band through the trigger path. Releasing the key clears both
    // the band and the trigger flag.
    strip->auditionKey.onMouseDown();
    EXPECT_EQ(processor.controller().listenBand(), 3);
    EXPECT_TRUE(processor.controller().listensToTrigger());
    EXPECT_TRUE(strip->auditionKey.lit);
    strip->auditionKey.onMouseUp();
    EXPECT_EQ(processor.controller().listenBand(), -1);
    EXPECT_FALSE(processor.controller().listensToTrigger());

    strip->auditionKey.onMouseDown();
    ASSERT_EQ(processor.controller().listenBand(), 3) << "auditioning while the strip goes";
    // Destroying the strip during an audition must end the listening, so a held key cannot outlive
    // its strip.
    strip.reset();
    EXPECT_EQ(processor.controller().listenBand(), -1);
    EXPECT_FALSE(processor.controller().listensToTrigger());
}

TEST_F(BandStripTest, OneWheelStepOverTheSlopeKeyMovesToTheNextRealisableSlope)
{
    struct Case
    {
        const char* why;
        float shape, slope, delta, expected;
    };
    // The step depends on shape. Notch and band pass move by 1. Bell moves by 12, from 12 to 24.
    // Low shelf moves by 6, from 12 to 18. Low cut goes from 96 to 99, back down to 96, and stays
    // at 99 going up. High cut goes from 12 down to 11. A delta of 0.1 still counts as one step.
    const Case cases[] = {
        {"notch up by one", 5, 24, 1, 25},
        {"notch down by one", 5, 24, -1, 23},
        {"band pass up by one", 6, 30, 0.1f, 31},
        {"bell by twelve", 0, 12, 1, 24},
        {"low shelf by six", 1, 12, 1, 18},
        {"low cut from 96 up to brick wall", 2, 96, 1, 99},
        {"low cut from brick wall down to 96", 2, 99, -1, 96},
        {"low cut stays at brick wall going up", 2, 99, 1, 99},
        {"high cut 12 down to 11", 4, 12, -1, 11},
    };
    strip->bindTo(7);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        set(7, "shape", c.shape);
        set(7, "slope", c.slope);
        // Observes the slope parameter for this case only, so the counts start from zero.
        zolt::test::ParameterGestures gestures(bandParameter(7, "slope"));
        changes = 0;
        // The point (340, 60) lies inside the slope key's layout bounds, which start at x 330 and
        // y 56 with a height of 16.
        strip->mouseWheelMove(zolt::test::mouseEventAt(*strip, {340.0f, 60.0f}, &strip->slopeKey),
                              zolt::test::wheelOf(c.delta));
        EXPECT_FLOAT_EQ(plain(7, "slope"), c.expected);
        EXPECT_EQ(gestures.begins, 1);
        // One wheel step is one gesture and one onChange.
        EXPECT_EQ(changes, 1);
    }

    set(7, "shape", 8.0f); // Tilt: the key is disabled
    set(7, "slope", 12.0f);
    // Tilt disables the slope key, so the wheel step leaves the slope at 12.
    strip->mouseWheelMove(zolt::test::mouseEventAt(*strip, {340.0f, 60.0f}, &strip->slopeKey), zolt::test::wheelOf(1));
    EXPECT_FLOAT_EQ(plain(7, "slope"), 12.0f);
    set(7, "shape", 0.0f);
    // The point (340, 30) lies inside the shape key, which is 16 high starting at y 22. The slope
    // must not move.
    strip->mouseWheelMove(zolt::test::mouseEventAt(*strip, {340.0f, 30.0f}, &strip->shapeKey), zolt::test::wheelOf(1));
    EXPECT_FLOAT_EQ(plain(7, "slope"), 12.0f) << "a wheel over another key changes nothing";
}

TEST_F(BandStripTest, DynamicsMeterFollowsOnlyMovesAboveAFifthOfADecibel)
{
    strip->bindTo(4);
    // Band 4's level and threshold are written straight into the engine's meter slots.
    ProcessorInternals::engine(processor).meters.levelDb[4].store(-30.0f);
    ProcessorInternals::engine(processor).meters.thresholdDb[4].store(-20.0f);
    strip->timerCallback();
    // After a tick on the EQ page the shown level is still -200, so the meter is read only on the
    // DYN page.
    EXPECT_FLOAT_EQ(strip->getShownLevel(), -200.0f) << "only on the DYN page";

    strip->dynKey.onClick();
    strip->timerCallback();
    EXPECT_FLOAT_EQ(strip->getShownLevel(), -30.0f);
    EXPECT_FLOAT_EQ(strip->getShownThreshold(), -20.0f);

    // -30.1 is 0.1 dB from the shown -30, inside the fifth of a decibel, so it is ignored. -30.3
    // is 0.3 dB away, so it is taken.
    ProcessorInternals::engine(processor).meters.levelDb[4].store(-30.1f);
    strip->timerCallback();
    EXPECT_FLOAT_EQ(strip->getShownLevel(), -30.0f);
    ProcessorInternals::engine(processor).meters.levelDb[4].store(-30.3f);
    strip->timerCallback();
    EXPECT_FLOAT_EQ(strip->getShownLevel(), -30.3f);
}

TEST_F(BandStripTest, LayoutOfTheThreePages)
{
    strip->bindTo(0);
    // Keys size to their text, so expected widths come from getPreferredWidth rather than fixed
    // numbers.
    const auto pw = [](const zolt::ui::TextKey& k) { return k.getPreferredWidth(); };
    EXPECT_EQ(strip->onButton.getBounds(), juce::Rectangle<int>(84, 18, 34, 34));
    EXPECT_EQ(strip->prevKey.getBounds(), juce::Rectangle<int>(16, 50, pw(strip->prevKey), 16));
    EXPECT_EQ(strip->eqKey.getBounds(), juce::Rectangle<int>(16, 72, pw(strip->eqKey), 16));
    // The page keys sit in one row with a 10 px gap.
    EXPECT_EQ(strip->dynKey.getX(), strip->eqKey.getRight() + 10);
    // The EQ knobs sit 62 px apart: 128, 190 and 252.
    EXPECT_EQ(strip->freqKnob.getBounds(), juce::Rectangle<int>(128, 10, 58, 62));
    EXPECT_EQ(strip->gainKnob.getX(), 190);
    EXPECT_EQ(strip->qKnob.getX(), 252);
    // The shape and slope keys are at least 96 wide and widen for longer text.
    EXPECT_EQ(strip->shapeKey.getBounds(), juce::Rectangle<int>(330, 22, std::max(96, pw(strip->shapeKey)), 16));
    EXPECT_EQ(strip->slopeKey.getBounds(), juce::Rectangle<int>(330, 56, std::max(96, pw(strip->slopeKey)), 16));
    EXPECT_EQ(strip->placementSelector.getBounds(), juce::Rectangle<int>(448, 18, 140, 22));
    EXPECT_EQ(strip->listenKey.getPosition(), juce::Point<int>(448, 56));
    EXPECT_EQ(strip->deleteKey.getRight(), 588);
    EXPECT_EQ(strip->speakersKey.getBounds(), juce::Rectangle<int>(448, 78, 140, 16));
    // DYN page: range and release knobs, then the meter well at x 304, then the trigger column
    // from x 332, and the toggle column at x 532.
    EXPECT_EQ(strip->rangeKnob.getBounds(), juce::Rectangle<int>(124, 12, 94, 32));
    EXPECT_EQ(strip->releaseKnob.getBounds(), juce::Rectangle<int>(220, 50, 78, 32));
    EXPECT_EQ(strip->getMeterBounds(), juce::Rectangle<float>(304.0f, 10.0f, 14.0f, 72.0f));
    EXPECT_EQ(strip->triggerSelector.getBounds(), juce::Rectangle<int>(332, 22, 100, 20));
    EXPECT_EQ(strip->auditionKey.getPosition(), juce::Point<int>(332, 70));
    EXPECT_EQ(strip->highKnob.getBounds(), juce::Rectangle<int>(446, 50, 80, 32));
    for (auto* k : {&strip->dynamicsKey, &strip->autoKey, &strip->clearKey})
        EXPECT_EQ(k->getX(), 532);
    // Focus page: the focus key, then the width knob and the resolution key at x 216.
    EXPECT_EQ(strip->focusKey.getPosition(), juce::Point<int>(124, 14));
    EXPECT_EQ(strip->widthKnob.getBounds(), juce::Rectangle<int>(216, 12, 86, 32));
    EXPECT_EQ(strip->resolutionKey.getBounds(), juce::Rectangle<int>(216, 66, pw(strip->resolutionKey), 16));

    set(0, "shape", 2.0f);
    set(0, "slope", 99.0f); // a longer text widens the key, never below 96
    // BRICK WALL is longer than 12 DB/OCT, so this checks that the key width follows the new text.
    EXPECT_EQ(strip->slopeKey.getWidth(), std::max(96, pw(strip->slopeKey)));
}

TEST_F(BandStripTest, PaintsEveryPageAndTheMeterWell)
{
    // Paints into a transparent ARGB image the size of the strip, so image pixels line up with
    // strip coordinates.
    const auto paintStrip = [this]
    {
        juce::Image image(juce::Image::ARGB, 608, 96, true);
        juce::Graphics g(image);
        strip->paintEntireComponent(g, false);
        return image;
    };
    // Every page is painted both unbound and bound, to run each paint path.
    for (const int band : {-1, 23})
    {
        strip->bindTo(band);
        // The order eq, focus, dyn leaves the DYN page showing for the pixel checks that follow.
        for (auto* key : {&strip->eqKey, &strip->focusPageKey, &strip->dynKey})
        {
            key->onClick();
            paintStrip();
        }
    }
    const auto image = paintStrip(); // DYN page, band bound, nothing heard
    // The point (311, 40) lies inside the meter bounds (304, 10, 14, 72). With nothing heard, only
    // the well colour is there.
    EXPECT_EQ(image.getPixelAt(311, 40).getARGB(), 0xFF0A0B0Du);
    // Row 87 is the bottom row of the page keys, which start at y 72 with a height of 16. That row
    // is where the lit page key is underlined.
    EXPECT_EQ(image.getPixelAt(17, 87).getAlpha(), 0) << "the EQ key is not underlined on the DYN page";
    EXPECT_GT(image.getPixelAt(strip->dynKey.getX() + 1, 87).getAlpha(), 200) << "the DYN key is";
}

TEST_F(BandStripTest, LatencyLineFollowsResolutionAndRate)
{
    struct Case
    {
        double rate;
        int resolution;
        const char* text;
    };
    // "focusres" is a global parameter, looked up once outside the loop.
    auto& resolution = *processor.controller().parameters().getParameter("focusres");
    // At 48000 Hz the figure doubles with each resolution step: 21, 43, then 85 ms. The same step
    // at 44100 Hz gives more milliseconds, 46. A rate of 0 still yields a finite 43 ms.
    for (const auto& c : {Case{0, 1, "Adds 43 ms of latency."}, Case{48000, 0, "Adds 21 ms of latency."},
                          Case{48000, 2, "Adds 85 ms of latency."}, Case{44100, 1, "Adds 46 ms of latency."}})
    {
        // The block size stays 512 in every case, so only rate and resolution vary.
        processor.setRateAndBufferSizeDetails(c.rate, 512);
        resolution.setValueNotifyingHost(resolution.convertTo0to1(static_cast<float>(c.resolution)));
        EXPECT_EQ(strip->latencyText(), c.text);
        // The key shows the chosen resolution's name in upper case.
        EXPECT_EQ(strip->resolutionKey.getText(), zolt::focusResolutionChoices()[c.resolution].toUpperCase());
    }
}

TEST_F(BandStripTest, CollectsItsTextsInOrder)
{
    juce::StringArray texts;
    strip->collectTexts(texts);
    // 106 texts with no band. Binding band 0 adds the value texts of ten bound knobs, giving 116.
    EXPECT_EQ(texts.size(), 106);
    EXPECT_EQ(texts[0], "SHAPE");
    EXPECT_EQ(texts[7], "Select or add a band");
    // Nothing in the fixture sets a rate, and the line matches the rate-0 case of the latency
    // test.
    EXPECT_EQ(texts[10], "Adds 43 ms of latency.");
    EXPECT_EQ(texts[13], "High");
    EXPECT_EQ(texts[14], "Band on or off");
    EXPECT_EQ(texts[15], "EQ");
    EXPECT_EQ(texts[16], "Equalizer settings of this band");
    EXPECT_EQ(texts[texts.size() - 1], "Top Rear Right");

    strip->bindTo(0);
    texts.clear();
    strip->collectTexts(texts);
    EXPECT_EQ(texts.size(), 116) << "ten value texts of bound knobs";
    EXPECT_TRUE(texts.contains("Band 1 Frequency"));
}
