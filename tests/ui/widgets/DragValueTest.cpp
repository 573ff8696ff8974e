// The drag value: rounding and limits of setValue, the callbacks of drags, wheel and double-click,
// and its texts.
#include "ui/widgets/DragValue.h"
#include "ui/widgets/Fonts.h"

#include "tests/ui/widgets/WidgetEvents.h"

#include <gtest/gtest.h>

using zolt::test::mouseAt;
using zolt::test::wheel;
using zolt::ui::DragValue;

namespace
{
// Each test starts from a fresh control sized 80 by 16, whose onChange appends every value it is
// given to calls, so a test can check both which values were reported and how many times.
struct DragValueFixture : ::testing::Test
{
    DragValueFixture()
    {
        control.setBounds(0, 0, 80, 16);
        control.onChange = [this](double v) { calls.push_back(v); };
    }

    // Presses at (10, 8) and drags to each y offset in turn, measured from the press point.
    // Negative offsets are upward and raise the value.
    void drag(std::initializer_list<float> ys, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const juce::Point<float> start{10.0f, 8.0f};
        control.mouseDown(mouseAt(control, start, mods, start));
        for (const auto y : ys)
            control.mouseDrag(mouseAt(control, {10.0f, 8.0f + y}, mods, start));
    }

    // The tests below bear out a range of 0 to 2.0. A drag of 75 pixels covers 1.0, which is 2.0 /
    // 150 per pixel.
    DragValue control{"AMOUNT", 1.0, 2.0};
    std::vector<double> calls;
};
} // namespace

TEST_F(DragValueFixture, SetValueRoundsToHundredthsAndClamps)
{
    struct Case
    {
        double in, stored;
    };
    // Values round half up to hundredths and then clamp: 0.125 gives 0.13, -0.004 rounds to 0 and
    // stays there, and 1.999 gives 2.0.
    const Case cases[] = {
        {0.123, 0.12}, {0.125, 0.13}, {-1.0, 0.0}, {3.0, 2.0}, {0.5, 0.5}, {1.999, 2.0}, {-0.004, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        // Resetting to 0.77 without notifying means every case below is a change, so each one must
        // give exactly one callback.
        control.setValue(0.77, false);
        calls.clear();
        control.setValue(c.in, true);
        EXPECT_DOUBLE_EQ(control.getValue(), c.stored);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_DOUBLE_EQ(calls[0], c.stored);
    }

    calls.clear();
    control.setValue(0.5, true);
    // 0.501 rounds to the 0.5 already stored, so nothing changes and onChange is not called.
    control.setValue(0.501, true);
    control.setValue(0.9, false);
    EXPECT_EQ(calls, std::vector<double>({0.5})) << "an unchanged value and notify = false call nothing";
    EXPECT_DOUBLE_EQ(control.getValue(), 0.9);
}

TEST_F(DragValueFixture, DisplayTextAndPreferredWidth)
{
    control.setValue(0.5, false);
    EXPECT_EQ(control.getDisplayText(), "AMOUNT 50 %");
    control.setValue(2.0, false);
    EXPECT_EQ(control.getDisplayText(), "AMOUNT 200 %");

    // The preferred width is the measured "AMOUNT 100 %" text in this font plus 6 pixels, rounded.
    const auto width = zolt::ui::textWidth(zolt::ui::makeFont(8.5f, 3, 0.15f), "AMOUNT 100 %");
    EXPECT_EQ(control.getPreferredWidth(), juce::roundToInt(width + 6.0f));

    control.setTooltip("Strength");
    juce::StringArray texts;
    control.collectTexts(texts);
    EXPECT_EQ(texts, juce::StringArray({"AMOUNT 200 %", "Strength"}));
}

TEST_F(DragValueFixture, DragsMoveByMaximumOver150PerPixel)
{
    control.setValue(0.0, false);
    drag({-75.0f});
    EXPECT_DOUBLE_EQ(control.getValue(), 1.0);

    control.setValue(0.0, false);
    drag({-150.0f}, zolt::test::shift);
    EXPECT_DOUBLE_EQ(control.getValue(), 0.5) << "Shift drags four times finer";

    control.setValue(0.4, false);
    calls.clear();
    // From 0.4, 30 pixels up adds 30 × 2 / 150 = 0.4 and gives 0.8. Returning to offset 0 gives
    // back the value at the press.
    drag({-30.0f, 0.0f});
    EXPECT_DOUBLE_EQ(control.getValue(), 0.4) << "back at the start is the value at the press";
    EXPECT_EQ(calls, std::vector<double>({0.8, 0.4}));

    calls.clear();
    // From 0.4, 500 pixels up would reach about 7.07, which clamps to 2.0. The later drags stay at
    // 2.0, so only one callback is made.
    drag({-500.0f, -600.0f, -700.0f});
    EXPECT_EQ(calls, std::vector<double>({2.0})) << "beyond the limit the callback is not repeated";
}

TEST_F(DragValueFixture, WheelStepsAndDoubleClick)
{
    DragValue detail{"DETAIL", 0.5, 1.0};
    std::vector<double> detailCalls;
    detail.onChange = [&detailCalls](double v) { detailCalls.push_back(v); };

    detail.setValue(0.98, false);
    // Starting from 0.98 under a maximum of 1.0, these four wheel events together report only 1.0.
    detail.mouseWheelMove(mouseAt(detail, {}), wheel(0.01f));
    detail.mouseWheelMove(mouseAt(detail, {}), wheel(3.0f));
    detail.mouseWheelMove(mouseAt(detail, {}), wheel(0.00001f));
    detail.mouseWheelMove(mouseAt(detail, {}), wheel(0.0f, false, 1.0f));
    EXPECT_EQ(detailCalls, std::vector<double>({1.0}));

    detail.mouseWheelMove(mouseAt(detail, {}), wheel(-0.5f, true));
    EXPECT_DOUBLE_EQ(detail.getValue(), 0.95) << "the reversed flag is not consulted";

    // A double-click returns the value to 0.5, the second constructor argument, and reports it.
    detail.mouseDoubleClick(mouseAt(detail, {}));
    EXPECT_DOUBLE_EQ(detail.getValue(), 0.5);
    EXPECT_EQ(detailCalls.back(), 0.5);
}
