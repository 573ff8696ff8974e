// Draw mode (strokes replaced by fitted bands) and peak pick (the search on a real spectrum, showing and hiding).
#include "DisplayEditingFixture.h"
#include "support/ProcessorInternals.h"
#include "ui/display/DisplayHelpers.h"

#include <cmath>

namespace zolt::test::editing
{
namespace
{

using EqDisplayDraw = DisplayEditing;

// One wheel step as a float, so the peak pick test scrolls by exactly one step.
constexpr float wheelStep = static_cast<float>(zolt::wheelDeltaPerStep);

// A stroke over the plot through (Hz, dB) points, drawn in the given order.
void drawStroke(DisplayEditing& t, EqDisplay& display, const std::vector<std::pair<double, double>>& points)
{
    // Each (Hz, dB) pair goes through the display's own mappings, so the stroke lands on the
    // pixels where those values are drawn, whatever the layout.
    std::vector<juce::Point<float>> path;
    for (const auto& [hz, dB] : points)
        path.push_back({display.frequencyToX(hz), display.gainToY(dB)});
    // The first point is the press and every later point is a drag, with the release at the last
    // one. A two-point stroke is therefore one press, one drag and a release.
    t.press(path.front());
    for (std::size_t i = 1; i < path.size(); ++i)
        t.dragTo(path[i]);
    t.release(path.back());
}

// A bump of 41 points from 30 Hz to 30 × 500 = 15 kHz, evenly spaced in log frequency. Each step
// multiplies the frequency by 500^(1/40).
std::vector<std::pair<double, double>> bumpStroke()
{
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i <= 40; ++i)
    {
        const double hz = 30.0 * std::pow(500.0, i / 40.0);
        // The gain is a Gaussian in octaves around 1 kHz. At 1000 Hz it is 8 dB, and one octave
        // away it is 8·e⁻¹ ≈ 2.9 dB.
        points.emplace_back(hz, 8.0 * std::exp(-std::pow(std::log2(hz / 1000.0), 2.0)));
    }
    return points;
}

TEST_F(EqDisplayDraw, AStrokeOfTwoPointsChangesNothing)
{
    makeBand(0, 0, 1000.0f, 3.0f);
    display.setDrawMode(true);
    drawStroke(*this, display, {{100.0, 3.0}, {200.0, 3.0}});
    // A stroke this short is ignored. It opens no gesture and leaves no undo entry, but draw mode
    // stays on.
    EXPECT_EQ(gestures.begins, 0);
    EXPECT_EQ(newUndoEntries(), 0);
    EXPECT_TRUE(display.drawnPoints.empty());
    EXPECT_TRUE(display.drawMode) << "draw mode stays on";
}

TEST_F(EqDisplayDraw, AStrokeReplacesEveryBandWithFittedOnes)
{
    // The bands sit at 100, 1500 and 2100 Hz. Band 14 is then selected, to check that the stroke
    // clears the selection and the controller's selected band.
    for (const int band : {0, 14, 20})
        makeBand(band, 0, 100.0f * float(band + 1), -3.0f);
    display.selectBand(14, false);
    settle();
    display.setDrawMode(true);
    drawStroke(*this, display, bumpStroke());

    EXPECT_EQ(value(0, "used"), 1.0f);
    // Only slots from 12 up must be unused. The fitted bands may fill any of the first twelve, and
    // band 0 must be one of them.
    for (int band = 12; band < numBands; ++band)
        EXPECT_EQ(value(band, "used"), 0.0f) << band;
    EXPECT_TRUE(display.selection.isEmpty());
    EXPECT_EQ(display.focusedBand, -1);
    EXPECT_EQ(processor.controller().selectedBand(), -1);
    // However many gestures the fit opens, it leaves exactly one undo entry, and every begin has a
    // matching end.
    EXPECT_EQ(newUndoEntries(), 1);
    EXPECT_GT(gestures.begins, 0);
    EXPECT_EQ(gestures.begins, gestures.ends);
}

TEST_F(EqDisplayDraw, AFlatStrokeRemovesEveryBand)
{
    makeBand(0, 0, 1000.0f, 3.0f);
    makeBand(5, 0, 3000.0f, -3.0f);
    display.setDrawMode(true);
    // A stroke along 0 dB fits no band at all, yet still counts as one undoable edit.
    drawStroke(*this, display, {{100.0, 0.0}, {300.0, 0.0}, {1000.0, 0.0}, {5000.0, 0.0}});
    for (int band = 0; band < numBands; ++band)
        EXPECT_EQ(value(band, "used"), 0.0f) << band;
    EXPECT_EQ(newUndoEntries(), 1);
}

TEST_F(EqDisplayDraw, AStrokeDrawnBackwardsGivesTheSameBands)
{
    display.setDrawMode(true);
    const auto stroke = bumpStroke();
    drawStroke(*this, display, stroke);
    std::vector<float> forward;
    // The forward result is recorded over the same first twelve slots that a fit can use.
    for (int band = 0; band < 12; ++band)
        for (const auto* suffix : ParameterCache::bandSuffixes)
            forward.push_back(value(band, suffix));
    ASSERT_EQ(value(0, "used"), 1.0f) << "the stroke made bands";

    // Back to the defaults, so that a backward stroke that changed nothing would show.
    for (int band = 0; band < numBands; ++band)
        for (const auto* suffix : ParameterCache::bandSuffixes)
            if (auto* parameter = processor.controller().parameters().getParameter(bandParameterId(band, suffix)))
                parameter->setValueNotifyingHost(parameter->getDefaultValue());
    // Lets the display pick up the defaults before the second stroke.
    settle();
    // The same points in reverse order via reverse iterators, drawn from high to low frequency.
    drawStroke(*this, display, {stroke.rbegin(), stroke.rend()});
    std::size_t i = 0;
    for (int band = 0; band < 12; ++band)
        for (const auto* suffix : ParameterCache::bandSuffixes)
            EXPECT_EQ(value(band, suffix), forward[i++]) << band << " " << suffix;
}

TEST_F(EqDisplayDraw, PeakPickFindsTheToneOfTheOutputSpectrum)
{
    std::vector<float> tone(8192);
    // 8192 samples of a 1 kHz sine at 48 kHz with amplitude 0.5. It is written four times, and the
    // analyzer is updated after each write.
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = 0.5f * float(std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * double(n) / 48000.0));
    for (int block = 0; block < 4; ++block)
    {
        ProcessorInternals::outputRing(processor).write(tone.data(), int(tone.size()));
        display.outputAnalyzer.update(processor.controller().outputRing(), 48000.0, 0.1);
    }
    ASSERT_TRUE(display.outputAnalyzer.hasData);

    ASSERT_EQ(display.pickPeak(), 1);
    // Within 1/24 octave (a quarter tone) of 1 kHz.
    EXPECT_NEAR(std::log2(display.peaks[0].frequency / 1000.0), 0.0, 1.0 / 24.0);
    EXPECT_GE(display.peaks[0].q, 0.3);
    EXPECT_LE(display.peaks[0].q, 20.0);
}

TEST_F(EqDisplayDraw, PeakPickShowsOnlyWithPeaksAndEndsOnEachWayOut)
{
    display.setPeakPickActive(true);
    // With no peaks found, activation is refused.
    EXPECT_FALSE(display.pickActive) << "nothing to show";

    const auto show = [this]
    {
        display.peaks = {{1000.0, -30.0f, 2.0}};
        display.setPeakPickActive(true);
        EXPECT_TRUE(display.pickActive);
        // The display is not on screen, so the fade is already full when shown.
        EXPECT_EQ(display.pickFade, 1.0f) << "not on screen: no fade";
    };

    show();
    EXPECT_TRUE(key(juce::KeyPress::escapeKey));
    EXPECT_FALSE(display.pickActive) << "Escape";

    show();
    wheel({100.0f, 100.0f}, wheelStep);
    EXPECT_FALSE(display.pickActive) << "the wheel";

    show();
    display.setDrawMode(true);
    EXPECT_FALSE(display.pickActive) << "the DRAW key";
    display.setDrawMode(false);

    show();
    // The last mouse position is set first so the check below can see that switching off keeps it
    // as the pick anchor.
    display.lastMousePos = {200.0f, 200.0f};
    display.setPeakPickEnabled(false);
    EXPECT_FALSE(display.pickActive) << "peak pick switched off";
    EXPECT_EQ(display.pickAnchor, juce::Point<float>(200.0f, 200.0f));
    // The property's fallback is true, so a missing property would fail this check just as a
    // stored true would.
    EXPECT_FALSE(bool(processor.controller().uiState().getProperty("peakPick", true)));
}

} // namespace
} // namespace zolt::test::editing
