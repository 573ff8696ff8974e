// A window at rest stops its frames; a repaint or a frame listener that comes later must start them again, or the
// window would freeze.
#include "support/DispatchMessages.h"
#include "ui/OnScreen.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{

struct CountingWindow : juce::Component
{
    int paints = 0;
    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(juce::Colours::black);
    }
};

// Long enough after the last paint for the window's frames to stop.
constexpr int restMs = 500;

} // namespace

TEST(IdleWindowFrames, ARestingWindowStillPaintsAndGivesFramesToANewListener)
{
    if (!zolt::test::openDisplay())
        GTEST_SKIP() << "no X display";

    CountingWindow window;
    window.setBounds(40, 40, 200, 120);
    window.addToDesktop(0);
    window.setVisible(true);
    zolt::test::dispatchMessages(restMs);

    const auto painted = window.paints;
    window.repaint();
    zolt::test::dispatchMessages(300);
    EXPECT_GT(window.paints, painted) << "a repaint of a resting window is painted";

    zolt::test::dispatchMessages(restMs);
    int frames = 0;
    {
        const juce::VBlankAttachment attachment(&window, [&frames] { ++frames; });
        zolt::test::dispatchMessages(300);
    }
    EXPECT_GT(frames, 5) << "a frame listener of a resting window gets frames";
    window.removeFromDesktop();
}
