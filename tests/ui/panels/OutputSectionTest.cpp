// The output section: meter ballistics and clip mark, the AUTO GAIN and PHASE toggles, layout and texts.
#include "ui/panels/OutputSection.h"
#include "support/ProcessorInternals.h"

#include "core/ZOLTAudioProcessor.h"
#include "support/PanelTestSupport.h"
#include "support/RepaintLog.h"
#include "ui/widgets/Fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{

// Fixture: a real processor and its output section, with meter ticks driven by hand.
struct OutputSectionTest : ::testing::Test
{
    OutputSectionTest()
    {
        section.stopTimer(); // ticks are driven by hand
        // 360 by 96 is the design width that the layout and paint tests measure against.
        section.setBounds(0, 0, 360, 96);
    }

    // One meter tick with these peaks waiting on channels 0 and 1.
    void tick(float peak0, float peak1)
    {
        ProcessorInternals::outputPeak(processor)[0].store(peak0);
        ProcessorInternals::outputPeak(processor)[1].store(peak1);
        section.timerCallback();
    }

    // Held for the fixture's life as the editor holds it, so that every text measure does not load the faces again.
    const std::shared_ptr<TavrinFonts::FontSet> fonts = TavrinFonts::getFontSet();
    ZOLTAudioProcessor processor;
    zolt::OutputSection section{processor.controller()};
};

} // namespace

TEST_F(OutputSectionTest, SilenceFromTheStartFallsFromZeroWithTheHoldNeverBelowTheBar)
{
    // 250 ticks is enough for both meters to reach the -120 floor from 0 dB. The meter takes 100
    // ticks and the hold takes 200.
    for (int t = 1; t <= 250; ++t)
    {
        tick(0.0f, 0.0f);
        if (t <= 3)
        {
            // The meter falls 1.2 dB a tick and the hold 0.6 dB a tick. After three ticks that is
            // -3.6 and -1.8.
            EXPECT_NEAR(section.getMeterLevel(0), -1.2f * static_cast<float>(t), 1e-4f);
            EXPECT_NEAR(section.getHoldLevel(1), -0.6f * static_cast<float>(t), 1e-4f);
        }
        // On every tick, on both channels, the held peak must stay at or above the bar.
        for (int c = 0; c < 2; ++c)
            EXPECT_GE(section.getHoldLevel(c), section.getMeterLevel(c));
    }
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_FLOAT_EQ(section.getMeterLevel(c), -120.0f);
        EXPECT_FLOAT_EQ(section.getHoldLevel(c), -120.0f);
    }
    EXPECT_FALSE(section.isClipped());
}

TEST_F(OutputSectionTest, LevelsBelowTheScaleRepaintNothingSoTheMetersCanRest)
{
    // The RepaintLog is installed as the cached component image, which is told of each repaint. An
    // empty log means the tick asked for none.
    auto owned = std::make_unique<zolt::test::RepaintLog>();
    auto* log = owned.get();
    section.setCachedComponentImage(owned.release());
    // Made visible so repaint requests reach the cached image instead of being skipped.
    section.setVisible(true);

    const auto step = [&](float peak)
    {
        log->clear();
        ProcessorInternals::outputPeak(processor)[0].store(peak);
        ProcessorInternals::outputPeak(processor)[1].store(peak);
        return section.refreshMeters();
    };
    int lastMove = 0;
    for (int t = 1; t <= 250; ++t)
    {
        const bool moved = step(0.0f);
        EXPECT_EQ(moved, !log->empty()) << "tick " << t;
        if (moved)
            lastMove = t;
    }
    // The hold crosses -60 dB after about 100 ticks at 0.6 dB each. After that, levels keep
    // falling but nothing more is repainted.
    EXPECT_NEAR(lastMove, 100, 1) << "the held peaks fall 0.6 dB a tick from 0 dB to the -60 dB floor of the scale";
    EXPECT_FLOAT_EQ(section.getHoldLevel(0), -120.0f) << "the levels still fall below what is drawn";

    // A -70 dB peak stays below the drawn scale, while -50 dB lands inside it and must repaint.
    EXPECT_FALSE(step(std::pow(10.0f, -70.0f / 20.0f))) << "a peak below the scale draws nothing";
    EXPECT_TRUE(step(std::pow(10.0f, -50.0f / 20.0f)));
    EXPECT_FALSE(log->empty());
}

TEST_F(OutputSectionTest, APeakIsHeldFor44TicksAndFallsAtThe45th)
{
    // Forty silent ticks bring the hold down to -24 dB, below the -6 dB peak that follows.
    for (int t = 0; t < 40; ++t)
        tick(0.0f, 0.0f); // hold well below -6 dB
    // -6 dB as a linear amplitude, about 0.501.
    const float peak = std::pow(10.0f, -6.0f / 20.0f);
    tick(peak, 0.0f);
    EXPECT_NEAR(section.getMeterLevel(0), -6.0f, 1e-4f);
    // The peak is held through ticks 1 to 44. The 45th tick drops it one 0.6 dB step, to -6.6.
    for (int t = 1; t <= 44; ++t)
    {
        tick(0.0f, 0.0f);
        ASSERT_NEAR(section.getHoldLevel(0), -6.0f, 1e-4f) << "tick " << t;
    }
    tick(0.0f, 0.0f);
    EXPECT_NEAR(section.getHoldLevel(0), -6.6f, 1e-4f);
}

TEST_F(OutputSectionTest, ClipMarkAboveZeroDecibelsClearedOnlyByAClickOnTheMeter)
{
    tick(1.0f, 1.0f);
    EXPECT_NEAR(section.getMeterLevel(0), 0.0f, 1e-5f);
    EXPECT_FALSE(section.isClipped()) << "exactly full scale is no clip";

    tick(1.0001f, 0.0f);
    EXPECT_TRUE(section.isClipped());

    // The meter spans x 326..350 and y 8..74, with the right and bottom edges excluded. So (350,
    // 74) misses, and so does x 325.5.
    section.mouseDown(zolt::test::mouseEventAt(section, {350.0f, 74.0f})); // right and bottom edges excluded
    EXPECT_TRUE(section.isClipped());
    section.mouseDown(zolt::test::mouseEventAt(section, {325.5f, 40.0f}));
    EXPECT_TRUE(section.isClipped());
    const float heldBefore = section.getHoldLevel(0);
    // The top-left corner (326, 8) is inside the meter, so the click clears the mark.
    section.mouseDown(zolt::test::mouseEventAt(section, {326.0f, 8.0f}));
    EXPECT_FALSE(section.isClipped());
    EXPECT_FLOAT_EQ(section.getHoldLevel(0), heldBefore) << "a click leaves the held peaks alone";
}

TEST_F(OutputSectionTest, NonFinitePeaksMarkAClipAndTheMeterStillFallsAfterwards)
{
    for (const float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    {
        // A click inside the meter clears any mark left by the previous case, so each case sees
        // only its own clip.
        section.mouseDown(zolt::test::mouseEventAt(section, {330.0f, 20.0f}));
        tick(bad, 0.0f);
        EXPECT_TRUE(section.isClipped());
        EXPECT_TRUE(std::isfinite(section.getMeterLevel(0)));
        // 300 ticks is more than the 200 the hold needs to fall from 0 dB to -120 at 0.6 dB a
        // tick.
        for (int t = 0; t < 300; ++t)
            tick(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(section.getMeterLevel(0), -120.0f);
        EXPECT_FLOAT_EQ(section.getHoldLevel(0), -120.0f);
    }
}

TEST_F(OutputSectionTest, ToggleKeysAreOneGestureEachAndTheirLampsFollowTheParameter)
{
    int changes = 0;
    section.onChange = [&] { ++changes; };

    struct Case
    {
        const char* id;
        zolt::ui::TextKey& key;
    };
    for (const Case& c : {Case{"autogain", section.autoGainKey}, Case{"phase", section.phaseKey}})
    {
        SCOPED_TRACE(c.id);
        auto& p = *processor.controller().parameters().getParameter(c.id);
        zolt::test::ParameterGestures gestures(p);
        changes = 0;

        c.key.onClick();
        // The normalized value flips between 1 and 0, and the lamp follows it.
        EXPECT_EQ(p.getValue(), 1.0f);
        EXPECT_TRUE(c.key.lit);
        c.key.onClick();
        EXPECT_EQ(p.getValue(), 0.0f);
        EXPECT_FALSE(c.key.lit);
        EXPECT_EQ(gestures.begins, 2);
        EXPECT_EQ(gestures.ends, 2);
        EXPECT_EQ(changes, 2);

        // Changes made outside the section reach the lamp through its attachment, without a click.
        p.setValueNotifyingHost(1.0f); // the host
        EXPECT_TRUE(c.key.lit);
        p.setValueNotifyingHost(0.0f);
        EXPECT_FALSE(c.key.lit);
    }
}

TEST_F(OutputSectionTest, LayoutAtTheDesignWidth)
{
    EXPECT_EQ(section.bypassButton.getBounds(), juce::Rectangle<int>(12, 18, 34, 34));
    EXPECT_EQ(section.depthKnob.getBounds(), juce::Rectangle<int>(54, 10, 58, 62));
    EXPECT_EQ(section.outputKnob.getBounds(), juce::Rectangle<int>(114, 10, 58, 62));
    EXPECT_EQ(section.panKnob.getBounds(), juce::Rectangle<int>(174, 10, 58, 62));
    EXPECT_EQ(section.autoGainKey.getBounds(),
              juce::Rectangle<int>(246, 22, section.autoGainKey.getPreferredWidth(), 16));
    EXPECT_EQ(section.phaseKey.getBounds(), juce::Rectangle<int>(246, 50, section.phaseKey.getPreferredWidth(), 16));
    EXPECT_EQ(section.getMeterBounds(), juce::Rectangle<float>(326.0f, 8.0f, 24.0f, 66.0f));
}

TEST_F(OutputSectionTest, BindsTheGlobalsAndCollectsItsTexts)
{
    EXPECT_EQ(section.depthKnob.getParameter(), processor.controller().parameters().getParameter("depth"));
    EXPECT_EQ(section.outputKnob.getParameter(), processor.controller().parameters().getParameter("out"));
    EXPECT_EQ(section.panKnob.getParameter(), processor.controller().parameters().getParameter("pan"));
    EXPECT_EQ(section.bypassButton.getParameter(), processor.controller().parameters().getParameter("bypass"));
    EXPECT_TRUE(section.bypassButton.isOn()) << "shown on while bypass is off";

    juce::StringArray texts;
    section.collectTexts(texts);
    // The order is the section title, then each knob's label, parameter name and value text, then
    // each key with its tooltip, and the bypass last.
    const juce::StringArray expected{"OUT",        "Depth",
                                     "Depth",      "100 %",
                                     "Output",     "Output Gain",
                                     "0.0 dB",     "Pan",
                                     "Output Pan", "0 %",
                                     "AUTO GAIN",  "Keep the loudness steady while you equalize",
                                     "PHASE",      "Invert the output polarity",
                                     "Bypass"};
    EXPECT_EQ(texts, expected) << texts.joinIntoString(" | ");
}

TEST_F(OutputSectionTest, PaintsTheMeterWellAndTheClipMark)
{
    // 120 silent ticks pull the meter to its floor and the hold below the scale. A peak just above
    // full scale then sets the clip mark.
    for (int t = 0; t < 120; ++t)
        tick(0.0f, 0.0f);
    tick(1.0001f, 0.0f);
    juce::Image image(juce::Image::ARGB, 360, 96, true);
    {
        juce::Graphics g(image);
        section.paintEntireComponent(g, false);
    }
    // x 327 is inside the meter bounds but left of the bars, where only the well is painted.
    EXPECT_EQ(image.getPixelAt(327, 40).getARGB(), 0xFF0A0B0Du) << "the well left of the bars";
    EXPECT_EQ(image.getPixelAt(336, 10).getARGB(), 0xFFFFFFFFu) << "the clip mark";
}
