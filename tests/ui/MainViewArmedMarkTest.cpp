// The mark of the control that MIDI Learn will assign the next controller to.
#include "ui/MainView.h"

#include "core/BandParameterEdits.h"
#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/TempDataFolder.h"
#include "ui/widgets/Fonts.h"

#include <gtest/gtest.h>

namespace
{

// Members are built in declaration order and destroyed in reverse. The data folder and processor
// exist before the view, which keeps a reference to `processor.controller()`. The view is
// destroyed first.
struct MainViewArmedMark : ::testing::Test
{
    std::shared_ptr<TavrinFonts::FontSet> fonts = TavrinFonts::getFontSet();
    zolt::test::TempDataFolder dataFolder;
    ZOLTAudioProcessor processor;
    zolt::MainView view{processor.controller()};

    // Marks band 2 as used, selects it in the display and binds the strip to it. The band 2 ids in
    // the tests below therefore map to controls the strip actually shows.
    MainViewArmedMark()
    {
        view.setBounds(0, 0, 1100, 660);
        zolt::setBandValue(processor.controller().parameters(), 2, "used", 1.0f);
        view.display.selectBand(2, false);
        view.bandStrip.bindTo(2);
    }

    // A touch of the control, as its own gesture begins it.
    void touch(const juce::String& id)
    {
        auto* parameter = processor.controller().parameters().getParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        parameter->beginChangeGesture();
        parameter->endChangeGesture();
    }

    // Maps the control's own bounds into the view's coordinates, so they can be compared with
    // `armedMarkArea`.
    juce::Rectangle<int> areaOf(const juce::Component& control)
    {
        return view.getLocalArea(&control, control.getLocalBounds());
    }
};

TEST_F(MainViewArmedMark, TheTouchedControlIsMarkedWhileLearning)
{
    // Each pair links a parameter id to the control that should be armed once that parameter is
    // touched: four band 2 controls from the strip, two from the output section and one header
    // key.
    const std::pair<juce::String, juce::Component*> cases[] = {
        {zolt::bandParameterId(2, "freq"), &view.bandStrip.freqKnob},
        {zolt::bandParameterId(2, "shape"), &view.bandStrip.shapeKey},
        {zolt::bandParameterId(2, "place"), &view.bandStrip.placementSelector},
        {zolt::bandParameterId(2, "on"), &view.bandStrip.onButton},
        {"out", &view.outputSection.outputKnob},
        {"phase", &view.outputSection.phaseKey},
        {"character", &view.characterKey},
    };
    // Learning must be on before the touches, or no control is armed.
    processor.controller().midiLearn().setLearning(true);
    for (const auto& [id, control] : cases)
    {
        SCOPED_TRACE(id);
        touch(id);
        // The view picks up the learn state only in its timer tick, so the test calls it directly
        // rather than waiting for the timer.
        view.timerCallback();
        EXPECT_EQ(view.armedControl(), control);
        // `contains` requires the mark to cover the whole control, not just overlap it.
        EXPECT_TRUE(view.armedMarkArea.contains(areaOf(*control)));
    }

    // Turning learning off must clear both the armed control and the mark at the next tick.
    processor.controller().midiLearn().setLearning(false);
    view.timerCallback();
    EXPECT_EQ(view.armedControl(), nullptr);
    EXPECT_TRUE(view.armedMarkArea.isEmpty()) << "no mark once learning is off";
}

TEST_F(MainViewArmedMark, NothingIsMarkedUntilAControlIsTouchedOrWhenItIsNotShown)
{
    processor.controller().midiLearn().setLearning(true);
    view.timerCallback();
    EXPECT_TRUE(view.armedMarkArea.isEmpty()) << "armed, nothing touched yet";

    // A band 2 parameter whose control sits on a page the strip is not showing arms nothing.
    touch(zolt::bandParameterId(2, "range"));
    view.timerCallback();
    EXPECT_EQ(view.armedControl(), nullptr) << "the DYN page is not shown";
    EXPECT_TRUE(view.armedMarkArea.isEmpty());

    // Band 7 is not the band the strip is bound to, so touching its parameter arms nothing.
    touch(zolt::bandParameterId(7, "gain"));
    view.timerCallback();
    EXPECT_EQ(view.armedControl(), nullptr) << "a band the strip does not show";
}

TEST_F(MainViewArmedMark, ABandCommandMarksItsKey)
{
    const std::pair<zolt::MidiLearn::Kind, juce::Component*> cases[] = {
        {zolt::MidiLearn::Kind::previousBand, &view.bandStrip.prevKey},
        {zolt::MidiLearn::Kind::nextBand, &view.bandStrip.nextKey},
        {zolt::MidiLearn::Kind::deleteBand, &view.bandStrip.deleteKey},
    };
    for (const auto& [kind, control] : cases)
    {
        // `learnCommand` arms a band command without `setLearning`. Each command arms the key that
        // runs it.
        processor.controller().midiLearn().learnCommand(kind);
        view.timerCallback();
        EXPECT_EQ(view.armedControl(), control);
        EXPECT_TRUE(view.armedMarkArea.contains(areaOf(*control)));
    }
}

TEST_F(MainViewArmedMark, TheMarkIsDrawnAroundTheControl)
{
    processor.controller().midiLearn().setLearning(true);
    touch("out");
    view.timerCallback();
    const auto area = view.armedMarkArea;
    ASSERT_FALSE(area.isEmpty());

    // Drawn over the children: the mark's edge is ink where the plain view shows something lighter.
    juce::Image image(juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    {
        juce::Graphics g(image);
        view.paintEntireComponent(g, false);
    }
    // Samples the top edge of the mark, at its horizontal centre.
    const auto edge = image.getPixelAt(area.getCentreX(), area.getY());
    EXPECT_LT(edge.getBrightness(), 0.2f) << edge.toDisplayString(true);

    // Renders the same view again without the mark. The pixel must now be bright (above 0.5),
    // which shows the dark pixel above came from the mark and not from the control beneath it.
    processor.controller().midiLearn().setLearning(false);
    view.timerCallback();
    juce::Image plain(juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    {
        juce::Graphics g(plain);
        view.paintEntireComponent(g, false);
    }
    EXPECT_GT(plain.getPixelAt(area.getCentreX(), area.getY()).getBrightness(), 0.5f);
}

} // namespace
