// The knob's edits of a real parameter (drag, wheel, double-click) with their host gestures and
// onChange calls, its texts, its arc, and the face cache's re-rendering.
#include "ui/widgets/Knob.h"
#include "ui/widgets/Palette.h"

#include "support/LayoutProcessor.h"
#include "tests/ui/widgets/WidgetEvents.h"

#include <gtest/gtest.h>

using zolt::test::GestureRecorder;
using zolt::test::mouseAt;
using zolt::test::wheel;
using zolt::ui::Knob;

namespace
{
// juce::String(v, 1) rounds to one decimal place, so 1.2f gives "1.2 dB" and 0.0f gives "0.0 dB";
// the wheel cases compare knob.value through this text rather than as raw floats.
juce::String dB(float v)
{
    return juce::String(v, 1) + " dB";
}

// Each test gets a fresh processor and a 40 × 62 knob whose onChange only counts calls, so changes
// tells how many edits the knob reported.
struct KnobFixture : ::testing::Test
{
    KnobFixture()
    {
        knob.setBounds(0, 0, 40, 62);
        knob.onChange = [this] { ++changes; };
    }

    // Presses at x = 20, the knob's horizontal centre, and remembers y so that later drags and the
    // release report the same press position, as a real mouse would.
    void press(float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        downY = y;
        knob.mouseDown(mouseAt(knob, {20.0f, y}, mods, {20.0f, y}));
    }
    // Every drag event carries downY as its press position; the vertical distance from it is what
    // the knob turns into travel.
    void dragTo(float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        knob.mouseDrag(mouseAt(knob, {20.0f, y}, mods, {20.0f, downY}));
    }
    void release(float y) { knob.mouseUp(mouseAt(knob, {20.0f, y}, juce::ModifierKeys(), {20.0f, downY})); }

    // getValue is the normalised 0..1 value, which is the unit the drag expectations are written
    // in.
    float normalised(juce::RangedAudioParameter& p) const { return p.getValue(); }

    zolt::test::LayoutProcessor processor;
    // These references point into processor, which is declared first, so it is built before them
    // and outlives them.
    juce::RangedAudioParameter& gain = processor.parameter("b01_gain");
    juce::RangedAudioParameter& depth = processor.parameter("depth");
    // The third argument true gives the bipolar form, the one the arc test expects to draw no arc
    // at its centre; the unipolar knob there passes false.
    Knob knob{"Gain", &dB, true};
    int changes = 0;
    float downY = 0.0f;
};
} // namespace

TEST_F(KnobFixture, DragCoversTheRangeIn220PixelsOr900WithShift)
{
    struct Case
    {
        const char* why;
        juce::ModifierKeys mods;
        std::vector<float> path;
        float expected;
    };
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    // Each path starts with a press at y = 200 from 0. Going to -20 is 220 px up, so 1.0. Going to
    // 90 is 110 px, so 0.5. With Shift, 220 px give 220/900 ≈ 0.244. Going to -400 overshoots and
    // clamps at 1.0, and the 22 px back down to -378 give 1.0 - 22/220 = 0.9 at once, so the
    // overshoot is not stored. Going to 500 clamps at 0.
    const Case cases[] = {
        {"220 px up from the minimum reaches the maximum", left, {200.0f, -20.0f}, 1.0f},
        {"110 px up reaches the middle", left, {200.0f, 90.0f}, 0.5f},
        {"with Shift 220 px cover 220/900", zolt::test::shift, {200.0f, -20.0f}, 220.0f / 900.0f},
        {"beyond the top clamps, then reverses at once", left, {200.0f, -400.0f, -378.0f}, 0.9f},
        {"below the bottom clamps at the minimum", left, {200.0f, 500.0f}, 0.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Resets gain to 0 while the knob is unbound, then rebinds it, so each case starts from
        // the minimum.
        knob.bind(nullptr);
        gain.setValueNotifyingHost(0.0f);
        knob.bind(&gain);
        changes = 0;
        // Built after the reset, so only this case's drag reaches it.
        GestureRecorder recorder(gain);

        press(c.path.front(), c.mods);
        for (size_t i = 1; i < c.path.size(); ++i)
            dragTo(c.path[i], c.mods);
        // Checked before the release: one gesture stays open across all the drag events.
        EXPECT_EQ(recorder.open, 1);
        release(c.path.back());

        EXPECT_NEAR(normalised(gain), c.expected, 1e-4f);
        EXPECT_EQ(recorder.begins, 1);
        EXPECT_EQ(recorder.ends, 1);
        // onChange comes once per drag, at the release, and not once per drag event.
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(KnobFixture, WheelMovesOneStepPerEventAsACompleteGesture)
{
    struct Case
    {
        const char* why;
        juce::ModifierKeys mods;
        juce::MouseWheelDetails details;
        juce::String expected;
        int gestures;
    };
    const auto none = juce::ModifierKeys();
    // Every case starts at 0.5, which dB shows as "0.0 dB". A coarse step reads ±1.2 dB and a
    // Shift step reads 0.2 dB. A delta of 5.0 moves exactly as far as 0.1. A delta of 0.00005, or
    // a purely horizontal event, moves nothing and opens no gesture.
    const Case cases[] = {
        {"one notch up", none, wheel(0.1f), "1.2 dB", 1},
        {"a large delta is still one step", none, wheel(5.0f), "1.2 dB", 1},
        {"down", none, wheel(-0.1f), "-1.2 dB", 1},
        {"reversed wheel inverts", none, wheel(0.1f, true), "-1.2 dB", 1},
        {"Shift makes the step fine", juce::ModifierKeys(juce::ModifierKeys::shiftModifier), wheel(0.1f), "0.2 dB", 1},
        {"a tiny delta is ignored", none, wheel(0.00005f), "0.0 dB", 0},
        {"horizontal only is ignored", none, wheel(0.0f, false, 1.0f), "0.0 dB", 0},
    };

    // Bound once for all cases; each case resets the value to 0.5 and uses a fresh recorder.
    knob.bind(&gain);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        gain.setValueNotifyingHost(0.5f);
        changes = 0;
        GestureRecorder recorder(gain);
        knob.mouseWheelMove(mouseAt(knob, {20.0f, 20.0f}, c.mods), c.details);
        EXPECT_EQ(dB(knob.value), c.expected);
        EXPECT_EQ(recorder.begins, c.gestures);
        EXPECT_EQ(recorder.ends, c.gestures);
        EXPECT_EQ(changes, c.gestures);
    }

    // The wheel is ignored while a drag is open.
    gain.setValueNotifyingHost(0.5f);
    press(20.0f);
    knob.mouseWheelMove(mouseAt(knob, {20.0f, 20.0f}), wheel(1.0f));
    // knob.value is in the parameter's own units, so 0.0 is the 0 dB that 0.5 stands for: the
    // wheel left the value unchanged while the press was open.
    EXPECT_FLOAT_EQ(knob.value, 0.0f);
    release(20.0f);
}

TEST_F(KnobFixture, DoubleClickRestoresTheDefault)
{
    // The Gain-labelled knob is bound to depth here; knob.value 100 is depth's default, given in
    // depth's own units.
    knob.bind(&depth);
    depth.setValueNotifyingHost(0.9f);
    {
        SCOPED_TRACE("idle: one complete gesture and one onChange");
        GestureRecorder recorder(depth);
        knob.mouseDoubleClick(mouseAt(knob, {20.0f, 20.0f}));
        EXPECT_FLOAT_EQ(knob.value, 100.0f);
        EXPECT_EQ(recorder.begins, 1);
        EXPECT_EQ(recorder.ends, 1);
        EXPECT_EQ(changes, 1);
    }
    depth.setValueNotifyingHost(0.9f);
    changes = 0;
    {
        SCOPED_TRACE("inside a drag: the default joins the open gesture, onChange comes at release");
        GestureRecorder recorder(depth);
        press(20.0f);
        dragTo(0.0f);
        // The trailing 2 is the click count; the press position stays at y = 20, inside the drag
        // that is already open.
        knob.mouseDoubleClick(mouseAt(knob, {20.0f, 0.0f}, juce::ModifierKeys::leftButtonModifier, {20.0f, 20.0f}, 2));
        EXPECT_FLOAT_EQ(knob.value, 100.0f);
        // Inside a drag, onChange is held back until the release.
        EXPECT_EQ(changes, 0);
        dragTo(-11.0f); // the drag carries on from the default
        release(-11.0f);
        // 0.55 is the default's normalised value plus 11/220 = 0.05, which means the travel is
        // counted from the double-click at y = 0 and not from the press at y = 20.
        EXPECT_NEAR(normalised(depth), 0.55f, 1e-4f);
        // The press, the double-click and the further drag together make a single begin/end pair
        // on the host.
        EXPECT_EQ(recorder.begins, 1);
        EXPECT_EQ(recorder.ends, 1);
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(KnobFixture, GesturesCloseWhenRebindingOrDestroyedMidDrag)
{
    auto& other = processor.parameter("b02_gain");
    knob.bind(&gain);
    {
        GestureRecorder recorder(gain);
        press(20.0f);
        dragTo(10.0f);
        // Rebinding during a drag closes gain's gesture and reports the drag through onChange. The
        // later release adds nothing, and the tooltip now follows the new parameter.
        knob.bind(&other);
        EXPECT_EQ(recorder.open, 0);
        EXPECT_EQ(changes, 1);
        release(10.0f);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(knob.getTooltip(), "Band 2 Gain");
    }
    {
        GestureRecorder recorder(gain);
        // A separate knob, so destroying it leaves the fixture's knob alone; a press with no drag
        // already opens a gesture.
        auto doomed = std::make_unique<Knob>("Gain", &dB, true);
        doomed->bind(&gain);
        doomed->mouseDown(mouseAt(*doomed, {20.0f, 20.0f}));
        EXPECT_EQ(recorder.open, 1);
        // Only the destructor runs here, and it alone must close the open gesture.
        doomed.reset();
        EXPECT_EQ(recorder.open, 0) << "the host must not be left inside a gesture";
    }
}

TEST_F(KnobFixture, IgnoredInputBeginsNoGesture)
{
    {
        SCOPED_TRACE("a right press");
        knob.bind(&gain);
        GestureRecorder recorder(gain);
        // A right-button press and drag must neither open a gesture nor change the value.
        press(20.0f, zolt::test::rightButton);
        dragTo(-100.0f, zolt::test::rightButton);
        release(-100.0f);
        EXPECT_EQ(recorder.begins + recorder.changes + changes, 0);
    }
    {
        SCOPED_TRACE("a bound knob its owner disabled");
        // Disabled by its owner while still bound: press, drag, wheel and double-click are all
        // ignored.
        knob.setEnabled(false);
        GestureRecorder recorder(gain);
        press(20.0f);
        dragTo(-100.0f);
        release(-100.0f);
        knob.mouseWheelMove(mouseAt(knob, {20.0f, 20.0f}), wheel(1.0f));
        knob.mouseDoubleClick(mouseAt(knob, {20.0f, 20.0f}));
        EXPECT_EQ(recorder.begins + recorder.changes + changes, 0);
    }
    {
        SCOPED_TRACE("an unbound knob");
        // bind(nullptr) disables the knob by itself, as the next check shows.
        knob.bind(nullptr);
        EXPECT_FALSE(knob.isEnabled());
        GestureRecorder recorder(gain);
        press(20.0f);
        dragTo(-100.0f);
        release(-100.0f);
        knob.mouseWheelMove(mouseAt(knob, {20.0f, 20.0f}), wheel(1.0f));
        knob.mouseDoubleClick(mouseAt(knob, {20.0f, 20.0f}));
        EXPECT_EQ(recorder.begins + recorder.changes + changes, 0);
    }
}

TEST_F(KnobFixture, CollectsNameTooltipAndValueText)
{
    juce::StringArray texts;
    // Before any bind, the texts are the name plus an empty tooltip, and there is no value text.
    knob.collectTexts(texts);
    EXPECT_EQ(texts, juce::StringArray({"Gain", ""}));

    knob.bind(&gain);
    texts.clear();
    knob.collectTexts(texts);
    // Once bound, the tooltip is the parameter's name and the value text is gain's starting value
    // formatted through dB.
    EXPECT_EQ(texts, juce::StringArray({"Gain", "Band 1 Gain", "0.0 dB"}));

    knob.bind(nullptr);
    texts.clear();
    knob.collectTexts(texts);
    EXPECT_EQ(texts, juce::StringArray({"Gain", "Band 1 Gain"})) << "unbinding keeps the last tooltip";
}

TEST_F(KnobFixture, ValueArcRunsFromTheOrigin)
{
    // A pixel on the arc at three o'clock (centre (20, 18), radius 14.5).
    const auto arcPixel = [this]
    {
        // Painting over a palette[9] backdrop means brightness measures only what the knob draws
        // on top of it.
        juce::Image image(juce::Image::ARGB, 40, 62, true);
        juce::Graphics g(image);
        g.fillAll(zolt::ui::palette[9]);
        knob.paintEntireComponent(g, false);
        // (34, 17) lies about 14 px right of the centre (20, 18), on the 14.5 px radius at three
        // o'clock.
        return image.getPixelAt(34, 17);
    };

    knob.bind(&gain);
    gain.setValueNotifyingHost(0.5f);
    // At 0.5 the bipolar value sits on its origin, so no arc covers the pixel and it keeps the
    // bright backdrop.
    EXPECT_GT(arcPixel().getBrightness(), 0.6f) << "a bipolar knob at its centre draws no value arc";
    gain.setValueNotifyingHost(1.0f);
    EXPECT_LT(arcPixel().getBrightness(), 0.25f) << "at its maximum the arc passes three o'clock";

    Knob unipolar{"Depth", nullptr, false};
    unipolar.setBounds(0, 0, 40, 62);
    unipolar.bind(&depth);
    depth.setValueNotifyingHost(0.0f);
    juce::Image image(juce::Image::ARGB, 40, 62, true);
    juce::Graphics g(image);
    g.fillAll(zolt::ui::palette[9]);
    unipolar.paintEntireComponent(g, false);
    // The left end of the track, at -145 degrees: only the faint track there.
    const auto end = juce::Point<float>(20.0f, 18.0f).getPointOnCircumference(14.5f, -2.5307274f + 0.2f);
    // At 0 a unipolar knob draws no value arc, so only the faint track lies there and the pixel
    // stays above 0.6.
    EXPECT_GT(image.getPixelAt(int(end.x), int(end.y)).getBrightness(), 0.6f);
}

TEST(FaceCache, RendersOncePerPixelScale)
{
    // The image side is (size + 16) × scale: 22 + 16 = 38, 19 + 16 = 35, and (20 + 16) × 1.5 = 54.
    EXPECT_EQ(zolt::ui::FaceCache::render(22.0f, 1.0f).getWidth(), 38);
    EXPECT_EQ(zolt::ui::FaceCache::render(19.0f, 1.0f).getWidth(), 35);
    EXPECT_EQ(zolt::ui::FaceCache::render(20.0f, 1.5f).getHeight(), 54);

    zolt::ui::FaceCache face(22.0f);
    juce::Image target(juce::Image::ARGB, 80, 80, true);
    // The transform sets the pixel scale that draw sees, and that scale decides whether the cached
    // image is rendered again.
    const auto drawAt = [&](float scale)
    {
        juce::Graphics g(target);
        g.addTransform(juce::AffineTransform::scale(scale));
        face.draw(g, {20.0f, 20.0f});
    };

    drawAt(1.0f);
    const auto first = face.getImage();
    EXPECT_EQ(first.getWidth(), 38);
    // 1.005 differs from 1.0 by 0.005, within the 0.01 the message allows, so the same image is
    // kept.
    drawAt(1.005f);
    EXPECT_TRUE(face.getImage() == first) << "a change of 0.01 or less keeps the image";
    drawAt(1.5f);
    EXPECT_FALSE(face.getImage() == first);
    // 38 × 1.5 = 57: a new render at the new scale.
    EXPECT_EQ(face.getImage().getWidth(), 57);
    EXPECT_FLOAT_EQ(face.getScale(), 1.5f);

    // The face itself is dark and (up to the seams of its wedges) opaque inside its rim.
    const auto inside = face.getImage().getPixelAt(28, 20);
    EXPECT_GT(inside.getAlpha(), 240);
    EXPECT_LT(inside.getBrightness(), 0.5f);
}
