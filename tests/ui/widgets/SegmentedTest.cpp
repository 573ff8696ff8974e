// The segmented control and the power button: segment hit-testing, clicks on bound and unbound
// controls with their gestures, texts and the drawn states.
#include "ui/widgets/Segmented.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/PowerButton.h"

#include "support/LayoutProcessor.h"
#include "tests/ui/widgets/WidgetEvents.h"

#include <gtest/gtest.h>

using zolt::test::GestureRecorder;
using zolt::test::mouseAt;

namespace
{
// Filling palette[9] first means the areas the component leaves transparent read as that backdrop,
// so pixel checks against ink are exact.
juce::Image snapshot(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(zolt::ui::palette[9]);
    c.paintEntireComponent(g, false);
    return image;
}
} // namespace

TEST(Segmented, PositionsMapToSegments)
{
    zolt::ui::Segmented control({"ST", "L", "R", "M", "S"});
    control.setBounds(0, 0, 104, 22);
    struct Case
    {
        float x;
        int segment;
    };
    // The cases fit segment n covering [2 + 20n, 22 + 20n). So 21.9 is still in 0, 22.0 starts 1,
    // 61 is in 2 and 101.9 is in 4. 102 would start a sixth segment and gives -1. The index is
    // truncated: (1 - 2)/20 = -0.05 and (-17.9 - 2)/20 = -0.995 both give 0, while (-18.1 - 2)/20
    // = -1.005 gives -1.
    const Case cases[] = {
        {2.0f, 0},
        {21.9f, 0},
        {22.0f, 1},
        {61.0f, 2},
        {101.9f, 4},
        {102.0f, -1},
        {130.0f, -1},
        {1.0f, 0},
        {-17.9f, 0}, // truncation toward zero keeps a position just left of the
                     // first segment on it
        {-18.1f, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(control.segmentAt(c.x), c.segment) << c.x;

    zolt::ui::Segmented empty({});
    empty.setBounds(0, 0, 104, 22);
    // With no segments, every position maps to -1.
    EXPECT_EQ(empty.segmentAt(10.0f), -1);
}

TEST(Segmented, ClickSelectsTheChoiceAsOneGesture)
{
    zolt::test::LayoutProcessor processor;
    auto& placement = processor.parameter("b01_place");
    zolt::ui::Segmented control({"ST", "L", "R", "M", "S"});
    control.setBounds(0, 0, 104, 22);
    int changes = 0;
    control.onChange = [&changes] { ++changes; };

    {
        SCOPED_TRACE("unbound: ignored");
        GestureRecorder recorder(placement);
        // Unbound, the control is disabled and its press opens no gesture.
        control.mouseDown(mouseAt(control, {50.0f, 10.0f}));
        EXPECT_EQ(recorder.begins + changes, 0);
        EXPECT_FALSE(control.isEnabled());
    }

    control.bind(&placement);
    EXPECT_TRUE(control.isEnabled());
    {
        SCOPED_TRACE("a new segment");
        GestureRecorder recorder(placement);
        // A right-button press also selects: x = 50 gives (50 - 2)/20 = 2.4, so segment 2, in one
        // begin/end pair.
        control.mouseDown(mouseAt(control, {50.0f, 10.0f}, zolt::test::rightButton));
        // convertFrom0to1 turns the normalised value back into choice index 2.
        EXPECT_EQ(placement.convertFrom0to1(placement.getValue()), 2.0f);
        EXPECT_EQ(recorder.begins, 1);
        EXPECT_EQ(recorder.ends, 1);
        EXPECT_EQ(changes, 1);
    }
    {
        SCOPED_TRACE("the selected segment: onChange, but nothing recorded");
        GestureRecorder recorder(placement);
        // Pressing the segment already selected writes nothing to the host but still calls
        // onChange, so changes reaches 2.
        control.mouseDown(mouseAt(control, {50.0f, 10.0f}));
        EXPECT_EQ(recorder.begins + recorder.changes, 0);
        EXPECT_EQ(changes, 2);
    }
    {
        SCOPED_TRACE("outside every segment");
        // x = 103 lies beyond the last segment, so the press does nothing.
        control.mouseDown(mouseAt(control, {103.0f, 10.0f}));
        EXPECT_EQ(changes, 2);
    }
    {
        SCOPED_TRACE("bound but disabled by its owner: unavailable");
        control.setEnabled(false);
        GestureRecorder recorder(placement);
        control.mouseDown(mouseAt(control, {10.0f, 10.0f}));
        EXPECT_EQ(recorder.begins + recorder.changes, 0);
        EXPECT_EQ(changes, 2);
        // Re-enabled so the text check below sees the bound control.
        control.setEnabled(true);
    }

    juce::StringArray texts;
    control.collectTexts(texts);
    // The labels come in order, followed by the bound parameter's name as the tooltip.
    EXPECT_EQ(texts, juce::StringArray({"ST", "L", "R", "M", "S", "Band 1 Placement"}));
}

TEST(Segmented, SelectedSegmentIsInk)
{
    zolt::test::LayoutProcessor processor;
    zolt::ui::Segmented control({"ST", "L", "R", "M", "S"});
    control.setBounds(0, 0, 104, 22);
    // (5, 11) lies in segment 0; unbound, no segment is filled with ink.
    EXPECT_NE(snapshot(control).getPixelAt(5, 11), zolt::ui::ink) << "an unbound control shows no selection";

    control.bind(&processor.parameter("b01_place"));
    const auto image = snapshot(control);
    // Bound, the starting choice, segment 0, is filled with ink, while (25, 16) lies in segment 1
    // (x from 22) and is not.
    EXPECT_EQ(image.getPixelAt(5, 11), zolt::ui::ink);
    EXPECT_NE(image.getPixelAt(25, 16), zolt::ui::ink);
}

TEST(PowerButton, ClickFlipsTheShownState)
{
    struct Case
    {
        const char* why;
        const char* id;
        bool inverted;
        float before;
        bool onBefore;
        float after;
    };
    // An inverted button shows on when its parameter is 0. Either way, one click flips both the
    // stored value and isOn.
    const Case cases[] = {
        {"plain: on switches off", "b01_on", false, 1.0f, true, 0.0f},
        {"plain: off switches on", "b01_on", false, 0.0f, false, 1.0f},
        {"inverted: a bypass at 0 is lit, a click bypasses", "bypass", true, 0.0f, true, 1.0f},
        {"inverted: a bypass at 1 is dark, a click resumes", "bypass", true, 1.0f, false, 0.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // A new processor for each case, so the parameter holds only the value this case sets.
        zolt::test::LayoutProcessor processor;
        auto& parameter = processor.parameter(c.id);
        parameter.setValueNotifyingHost(c.before);
        zolt::ui::PowerButton button(c.inverted);
        button.setBounds(0, 0, 30, 30);
        int changes = 0;
        button.onChange = [&changes] { ++changes; };

        button.bind(&parameter, "Tip");
        EXPECT_EQ(button.isOn(), c.onBefore);
        // A second bind to the same parameter must leave the shown state as it was.
        button.bind(&parameter, "Tip");
        EXPECT_EQ(button.isOn(), c.onBefore) << "binding again shows the same";

        GestureRecorder recorder(parameter);
        // mouseDown alone flips the state, with no release needed, as one complete gesture.
        button.mouseDown(mouseAt(button, {15.0f, 15.0f}));
        EXPECT_EQ(parameter.getValue(), c.after);
        EXPECT_EQ(button.isOn(), !c.onBefore);
        EXPECT_EQ(recorder.begins, 1);
        EXPECT_EQ(recorder.ends, 1);
        EXPECT_EQ(changes, 1);
    }
}

TEST(PowerButton, UnboundIgnoresClicksAndDrawsFaintly)
{
    zolt::test::LayoutProcessor processor;
    auto& bypass = processor.parameter("bypass");
    zolt::ui::PowerButton button(true);
    button.setBounds(0, 0, 30, 30);
    int changes = 0;
    button.onChange = [&changes] { ++changes; };

    // bind(nullptr) disables the button, yet its tooltip text is still collected.
    button.bind(nullptr, "Bypass");
    EXPECT_FALSE(button.isEnabled());
    GestureRecorder recorder(bypass);
    button.mouseDown(mouseAt(button, {15.0f, 15.0f}));
    EXPECT_EQ(recorder.begins + changes, 0);

    juce::StringArray texts;
    button.collectTexts(texts);
    EXPECT_EQ(texts, juce::StringArray({"Bypass"}));

    // A pixel fully under the ring's upper side, away from the face's shadows.
    const auto ringPixel = [&] { return snapshot(button).getPixelAt(15, 1); };
    const auto faint = ringPixel();
    // The faint ring is ink at alpha 0x1F laid over the backdrop, compared on red within 3.
    const auto expectedFaint = zolt::ui::palette[9].overlaidWith(zolt::ui::ink.withAlpha(juce::uint8(0x1F)));
    EXPECT_NEAR(faint.getRed(), expectedFaint.getRed(), 3);

    button.bind(&bypass, "Bypass");
    button.setEnabled(false);
    button.mouseDown(mouseAt(button, {15.0f, 15.0f}));
    EXPECT_EQ(recorder.begins + changes, 0) << "bound but disabled by its owner: unavailable";
    button.setEnabled(true);
    // Re-enabled and bound, the inverted button is lit, and its ring pixel turns to dark ink.
    EXPECT_LT(ringPixel().getBrightness(), 0.15f) << "lit: the ring is ink";

    // The symbol's stroke scales with its 24-unit box: a thin ring of about 1 px around a dark centre,
    // not a white disc.
    const auto image = snapshot(button);
    // (15, 16) is the dark centre, and (15, 18) lies just past the thin ring.
    EXPECT_LT(image.getPixelAt(15, 16).getBrightness(), 0.5f);
    EXPECT_GT(image.getPixelAt(15, 18).getBrightness(), 0.6f);
}
