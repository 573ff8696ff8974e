// The display's refresh: pacing by the vertical blank and the fallback timer, the fades, and what a tick feeds
// or freezes.
#include "DisplayTestSupport.h"
#include "support/ProcessorInternals.h"

#include "ui/panels/SessionMap.h"

#include "support/RepaintLog.h"

#include <utility>
#include <vector>

namespace
{
using zolt::EqDisplay;
using zolt::displaytest::DisplayFixture;

// Replaces the display's clock with now, which each test moves by hand, and sets the last refresh
// to it so the first tick's step is measured from 100.
struct EqDisplayRefresh : DisplayFixture
{
    double now = 100.0;

    void SetUp() override
    {
        display->clock = [this] { return now; };
        display->lastRefreshTime = now;
    }

    // Each tick adds its step to the rest time while no Session Map is shown.
    double tickedBy(const std::function<void()>& action)
    {
        const auto before = display->restTime;
        const auto refreshBefore = display->lastRefreshTime;
        action();
        // A result of -1 means no tick ran. Both times are compared because an accepted tick can
        // have a zero step, and then only lastRefreshTime moves.
        if (display->lastRefreshTime == refreshBefore && display->restTime == before)
            return -1.0;
        return display->restTime - before;
    }

    void fillRing(zolt::CaptureFifo& ring, int count)
    {
        // Writes count samples of a sine that steps 0.3 radians per sample.
        std::vector<float> samples(static_cast<size_t>(count));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(std::sin(double(i) * 0.3));
        ring.write(samples.data(), count);
    }
};

// Blanks are paced by their own stamps. One 10 ms after the last accepted stamp is dropped, one 20
// ms after is taken with a 20 ms step, and a gap of 5 s is cut to a 0.25 s step. A stamp earlier
// than the last gives a step of 0 but still becomes the stamp that later ones are paced from, so
// 5.010 is dropped.
TEST_F(EqDisplayRefresh, VerticalBlanksArePacedAndTheirStepsLimited)
{
    struct Case
    {
        const char* why;
        double stamp, step; // step -1: no tick
    };
    const Case cases[] = {
        {"first frame", 1.000, 1.0 / 60.0},
        {"10 ms later: ignored", 1.010, -1.0},
        {"20 ms after the last accepted one", 1.020, 0.020},
        {"5 s late: the largest step", 6.000, 0.25},
        {"a clock that went back: a zero step, accepted", 5.000, 0.0},
        {"paced from the new stamp", 5.010, -1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // The clock moves a whole second each case, so the steps of 20 ms and 0 show the step
        // comes from the stamps, while lastVBlankTime records the clock.
        now += 1.0;
        const auto step = tickedBy([&] { display->vblankCallback(c.stamp); });
        EXPECT_NEAR(step, c.step, 1e-12);
        if (c.step >= 0.0)
        {
            EXPECT_EQ(display->lastVBlankStamp, c.stamp);
            EXPECT_EQ(display->lastVBlankTime, now);
        }
    }
}

// The timer only ticks when no blank has come lately. Before any blank it ticks with the clock's
// 0.05 s. At 0.10 s after a blank it does nothing, and at 0.20 s it ticks with the full 0.20 s
// since the blank's own tick. A further 3 s is cut to 0.25 s.
TEST_F(EqDisplayRefresh, TimerTicksOnlyWhileNoBlankArrives)
{
    EXPECT_EQ(display->lastVBlankTime, 0.0);
    now += 0.05;
    EXPECT_NEAR(tickedBy([&] { display->timerCallback(); }), 0.05, 1e-12) << "no blank yet: the timer drives";

    display->vblankCallback(1.0);
    now += 0.10;
    EXPECT_EQ(tickedBy([&] { display->timerCallback(); }), -1.0);
    now += 0.10;
    EXPECT_NEAR(tickedBy([&] { display->timerCallback(); }), 0.20, 1e-9);
    now += 3.0;
    EXPECT_NEAR(tickedBy([&] { display->timerCallback(); }), 0.25, 1e-9);
}

// A 0.08 s tick halves the alpha, so the fade lasts about 0.16 s. Once it reaches 0 the component
// is deleted.
TEST_F(EqDisplayRefresh, FadingOverlayFadesOutAndIsDeleted)
{
    display->fadingOverlay = std::make_unique<juce::Component>();
    display->fadingOverlay->setAlpha(1.0f);
    display->tick(0.08);
    ASSERT_NE(display->fadingOverlay, nullptr);
    EXPECT_NEAR(display->fadingOverlay->getAlpha(), 0.5f, 0.005f);
    // A component keeps its alpha in steps of 1/255, so the last step may leave a trace for one more tick.
    display->tick(0.08);
    display->tick(0.08);
    EXPECT_EQ(display->fadingOverlay, nullptr);
}

// showSessionMap sets full alpha off screen, so overlayAlpha is set back to 0 by hand to start a
// fade; 0.08 s brings it to 0.5.
TEST_F(EqDisplayRefresh, FadeInEasesTheShownOverlayAndEndsWhenItIsGone)
{
    layOut();
    display->showSessionMap(true);
    display->overlayAlpha = 0.0f;
    display->tick(0.08);
    EXPECT_NEAR(display->overlayAlpha, 0.5f, 1e-6f);
    EXPECT_NEAR(display->sessionMap->getAlpha(), 0.5f, 0.005f);

    // Closed during its fade-in: the fade ends without an overlay to set.
    display->showSessionMap(false);
    // At the rate above, 0.2 plus a 0.01 s tick would only give about 0.26. Reaching 1 shows the
    // fade ended because no overlay is shown.
    display->overlayAlpha = 0.2f;
    display->tick(0.01);
    EXPECT_EQ(display->overlayAlpha, 1.0f);
}

// The input ring holds 8192 samples throughout. The spectra stay without data while the map is
// shown, or while a pick with a peak is active, and they update once neither holds.
TEST_F(EqDisplayRefresh, SpectraFreezeUnderTheSessionMapAndWhilePeakPickIsShown)
{
    layOut();
    fillRing(ProcessorInternals::inputRing(processor), 8192);
    display->showSessionMap(true);
    display->tick(0.02);
    EXPECT_FALSE(display->inputAnalyzer.hasData) << "the map covers the display";
    display->showSessionMap(false);

    display->pickActive = true;
    display->peaks.push_back({});
    display->tick(0.02);
    EXPECT_FALSE(display->inputAnalyzer.hasData) << "peak pick holds the spectra";
    display->pickActive = false;

    display->tick(0.02);
    EXPECT_TRUE(display->inputAnalyzer.hasData);
    EXPECT_FALSE(display->outputAnalyzer.hasData) << "the output ring holds too few samples";
}

// A tick feeds the overlap analyser from the other instance's output ring. The stored ui state
// keeps -1 but records 0 for an instance id. Once that instance is destroyed, the next tick sets
// the source back to 0.
TEST_F(EqDisplayRefresh, OverlapSourceThatLeavesTheHubIsSwitchedOff)
{
    auto other = std::make_unique<ZOLTAudioProcessor>();
    display->setOverlapSource(other->controller().instanceId());
    fillRing(ProcessorInternals::outputRing(*other), 8192);
    display->tick(0.02);
    EXPECT_EQ(display->overlapSource, other->controller().instanceId());
    EXPECT_TRUE(display->overlapAnalyzer.hasData);

    display->setOverlapSource(-1);
    EXPECT_EQ(processor.controller().uiState()["overlap"], juce::var(-1));
    display->setOverlapSource(other->controller().instanceId());
    EXPECT_EQ(processor.controller().uiState()["overlap"], juce::var(0)) << "an instance id is never stored";

    other.reset();
    display->tick(0.02);
    EXPECT_EQ(display->overlapSource, 0);
    EXPECT_EQ(processor.controller().uiState()["overlap"], juce::var(0));
}

// 23 ticks of 0.25 s make 5.75 s with the pick still active; the 24th tick reaches 6 s and ends
// it.
TEST_F(EqDisplayRefresh, PeakPickEndsAfterItsLife)
{
    display->pickActive = true;
    display->peaks.push_back({});
    display->pickTime = 0.0;
    for (int i = 0; i < 23; ++i)
        display->tick(0.25);
    EXPECT_TRUE(display->pickActive);
    EXPECT_EQ(display->pickTime, 5.75);
    display->tick(0.25);
    EXPECT_FALSE(display->pickActive);
}

using zolt::test::RepaintLog;

// Counts repaints through a RepaintLog set as the cached component image. With tilt at 0 and the
// output spectrum off, only the input spectrum can move.
struct EqDisplayRepaints : EqDisplayRefresh
{
    RepaintLog* log = nullptr;

    void SetUp() override
    {
        EqDisplayRefresh::SetUp();
        layOut();
        display->analyzerSettings.tilt = 0.0; // the sidelobes of a tone stay below the plot
        display->applyAnalyzerSettings();
        display->analyzerOut = false;
        auto owned = std::make_unique<RepaintLog>();
        log = owned.get();
        display->setCachedComponentImage(owned.release());
        display->setVisible(true);
    }

    void writeTone(double hz, float amplitude, int count)
    {
        std::vector<float> x(static_cast<std::size_t>(count));
        // Each call continues the sine from the ring's written count at 48 kHz, so successive
        // writes join without a jump in phase.
        const auto start = static_cast<double>(processor.controller().inputRing().getWritten());
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * float(std::sin(2.0 * juce::MathConstants<double>::pi * hz *
                                              (start + static_cast<double>(i)) / 48000.0));
        ProcessorInternals::inputRing(processor).write(x.data(), count);
    }
};

TEST_F(EqDisplayRepaints, NothingIsRepaintedWhileNoSpectrumMoves)
{
    display->tick(0.02); // the settings and the first snapshot may repaint once
    log->clear();
    display->tick(0.02);
    display->tick(0.25);
    EXPECT_TRUE(log->empty()) << "no audio: the spectra have nothing to show";

    writeTone(1000.0, 0.5f, 8192);
    display->tick(0.02);
    ASSERT_FALSE(log->empty()) << "the first frame appears";
    // The repaints of a new frame must fall inside the plot, allowing 2 pixels around it, and
    // never cover the whole component.
    const auto plot = display->plotArea.toNearestInt().expanded(2);
    for (const auto& r : log->areas)
        EXPECT_TRUE(plot.contains(r)) << r.toString();
    EXPECT_FALSE(log->whole);

    log->clear();
    display->tick(0.02);
    display->tick(0.02);
    EXPECT_TRUE(log->empty()) << "no new frame and the levels at rest: the same picture";

    // 20 ticks of 0.25 s give 5 s without new audio, time for the levels to fall out of the plot.
    for (int i = 0; i < 20; ++i)
        display->tick(0.25);
    log->clear();
    display->tick(0.25);
    EXPECT_TRUE(log->empty()) << "a stopped ring falls below the plot and rests there";
}

TEST_F(EqDisplayRepaints, OnlyTheColumnsThatMoveAreRepainted)
{
    writeTone(1000.0, 0.5f, 8192);
    display->tick(0.02);
    display->tick(0.02);
    log->clear();

    writeTone(1000.0, 0.125f, 8192); // 12 dB down: only the tone's own columns change
    display->tick(0.02);
    ASSERT_FALSE(log->empty());
    EXPECT_FALSE(log->whole);
    // The strips holding the tone's lobe, of the width the repaint is made of, and their margins.
    const int left = int(display->plotArea.getX());
    const int strip = int(EqDisplay::spectrumStripWidth(display->inputColumns.size()));
    // lowX rounds the x of 900 Hz down to a strip boundary counted from the plot's left edge, less
    // a 3 pixel margin. highX rounds the x of 1100 Hz up to the next boundary, plus 4.
    const int lowX = left + (int(display->frequencyToX(900.0)) - left) / strip * strip - 3;
    const int highX = left + ((int(display->frequencyToX(1100.0)) - left) / strip + 1) * strip + 4;
    EXPECT_LT(highX - lowX, int(display->plotArea.getWidth()) / 4) << "a small part of the plot";
    for (const auto& r : log->areas)
    {
        EXPECT_GE(r.getX(), lowX) << r.toString();
        EXPECT_LE(r.getRight(), highX) << r.toString();
    }
    // The tone's peak fell by 12 dB of the 90 shown: the rows between its old and new height, not the whole fill.
    const auto peakY = [&](float level) { return display->levelToY(double(level)); };
    // The top of the repaint must lie within 6 pixels above the -6 dB row, where the earlier tone
    // of amplitude 0.5, about -6 dB, peaked.
    const auto bounds = log->areas.getBounds();
    EXPECT_LE(bounds.getY(), int(peakY(-6.0f)));
    EXPECT_GE(bounds.getY(), int(peakY(-6.0f)) - 6);

    log->clear();
    display->toggleSetting(display->analyzerIn, display->inKey);
    display->tick(0.02);
    EXPECT_FALSE(log->empty()) << "a spectrum switched off is taken away";
}

// shown is painted whole once, and after each frame only inside the areas the display asked to
// repaint. A full paint into a new image must then match it in every pixel.
TEST_F(EqDisplayRepaints, APartialRepaintGivesTheSamePictureAsAWholeOne)
{
    // Opaque, as in the editor, so that a repaint replaces what was there.
    display->drawBackdrop = [](juce::Graphics& g, float) { g.fillAll(juce::Colour(0xFF101418u)); };
    display->analyzerOut = true;
    const auto paintInto = [this](juce::Image& image)
    {
        juce::Graphics g(image);
        display->paint(g);
    };
    const auto differing = [](const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
        return count;
    };

    writeTone(1000.0, 0.5f, 8192);
    display->tick(0.02);
    juce::Image shown(juce::Image::ARGB, display->getWidth(), display->getHeight(), true);
    paintInto(shown);

    // Frames that move the tone, let it fall and bring a second one, each painted only where the display asked.
    for (const auto& [hz, amplitude] : {std::pair{1000.0, 0.2f}, {3000.0, 0.4f}, {3000.0, 0.0f}, {200.0, 0.9f}})
    {
        SCOPED_TRACE(hz);
        writeTone(hz, amplitude, 4096);
        log->clear();
        display->tick(0.02);
        ASSERT_FALSE(log->whole);
        EXPECT_FALSE(log->areas.isEmpty()) << "the spectra moved";
        {
            juce::Graphics g(shown);
            g.reduceClipRegion(log->areas);
            display->paint(g);
        }
        juce::Image whole(juce::Image::ARGB, display->getWidth(), display->getHeight(), true);
        paintInto(whole);
        EXPECT_EQ(differing(shown, whole), 0);
    }
}

// A 20 kHz bell at 48 kHz makes the curve stop short of 24 kHz, half the rate. At 96 kHz the curve
// runs its full curvePoints, its layer key changes, and each point above 24 kHz takes a new value.
TEST_F(EqDisplayRefresh, CurvesFollowTheSampleRate)
{
    layOut();
    zolt::displaytest::addBell(processor, 0, 20000.0f, 12.0f);
    display->tick(0.02);
    ASSERT_EQ(display->curveRate, 48000.0);
    const auto before = display->bandCurves[0];
    const auto keyBefore = display->curveLayerKey();
    ASSERT_LT(display->curvePointCount(), EqDisplay::curvePoints) << "cut at 24 kHz";

    processor.setRateAndBufferSizeDetails(96000.0, 512);
    display->tick(0.02);
    EXPECT_EQ(display->curveRate, 96000.0);
    EXPECT_EQ(display->curvePointCount(), EqDisplay::curvePoints) << "30 kHz lies below the new half rate";
    EXPECT_NE(display->curveLayerKey(), keyBefore);
    int above = 0; // points between the old and the new half rate, which the old curve held at its limit
    for (int i = 0; i < EqDisplay::curvePoints; ++i)
        if (display->curveFrequency(i) > 24000.0)
        {
            ++above;
            EXPECT_NE(display->bandCurves[0][std::size_t(i)], before[std::size_t(i)]) << display->curveFrequency(i);
        }
    EXPECT_GT(above, 5);
}

} // namespace

// With the clock moving 0.066 s a tick and nothing changing, the display goes idle within 20 ticks
// (1.32 s). It then stops its timer, drops the vertical blank and joins the shared RestPoll, which
// ticks it from then on. wakeRefresh takes it out of the poll and restarts its timer. A paused
// display leaves the poll as well, and the pause is lifted at the end.
TEST_F(EqDisplayRefresh, AtRestItLeavesItsTimerForTheSharedPollAndComesBackOnAChange)
{
    juce::SharedResourcePointer<zolt::ui::RestPoll> poll;
    for (int i = 0; i < 20 && !display->idle; ++i)
    {
        now += 0.066;
        display->timerCallback();
    }
    ASSERT_TRUE(display->idle) << "half a second without movement";
    EXPECT_FALSE(display->isTimerRunning()) << "idle, no timer of its own";
    EXPECT_EQ(display->vblank, nullptr);
    ASSERT_TRUE(poll->contains(display->idlePoll));

    const auto ticks = display->tickCount;
    now += 0.25;
    poll->pollNow();
    EXPECT_EQ(display->tickCount, ticks + 1) << "the shared poll ticks it";
    EXPECT_TRUE(display->idle);

    display->wakeRefresh();
    EXPECT_FALSE(display->idle);
    EXPECT_FALSE(poll->contains(display->idlePoll));
    EXPECT_TRUE(display->isTimerRunning());

    for (int i = 0; i < 20 && !display->idle; ++i)
    {
        now += 0.066;
        display->timerCallback();
    }
    ASSERT_TRUE(display->idle);
    display->setRefreshPaused(true);
    EXPECT_FALSE(poll->contains(display->idlePoll)) << "paused, not even the poll";
    display->setRefreshPaused(false);
}
