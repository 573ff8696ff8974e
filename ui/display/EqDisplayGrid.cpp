// The grid layer: frequency and gain lines with their labels, the level labels of the spectra and the keyboard
// strip. Drawn into the cached grid image only when its key changes. Message thread.
#include "ui/display/EqDisplay.h"

#include "ui/display/AxisLabels.h"
#include "ui/display/DisplayHelpers.h"
#include "ui/widgets/Easing.h"
#include "ui/widgets/Fonts.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

void EqDisplay::renderGridLayer(juce::Graphics& g)
{
    const float left = plotArea.getX();
    const float top = plotArea.getY();
    const float height = plotArea.getHeight();

    g.setFont(ui::makeFont(9.0f, 2, 0.03f));
    // Lines at 1, 2 and 5 times each decade from 10 Hz to 50 kHz. Only those within the view are
    // drawn, with 0.1% tolerance at the edges.
    for (const int decade : {10, 100, 1000, 10000})
        for (const int multiple : {1, 2, 5})
        {
            const int f = multiple * decade;
            if (static_cast<double>(f) < viewMin * 0.999 || static_cast<double>(f) > viewMax * 1.001)
                continue;
            const auto x = static_cast<float>(juce::roundToInt(frequencyToX(f)));
            // Decade lines are drawn brighter than the 2 and 5 lines.
            g.setColour(juce::Colour(multiple == 1 ? 0x17FFFFFFu : 0x0DFFFFFFu));
            g.fillRect(x, top, 1.0f, height);
            // Frequency labels share the scale area with the keyboard strip, so they appear only
            // when the keyboard is off.
            if (!keyboard)
            {
                g.setColour(juce::Colour(0x9EFFFFFFu));
                g.drawText(frequencyGridLabel(f),
                           juce::Rectangle<float>{x - 22.0f, scaleArea.getY() + 3.0f, 44.0f, 14.0f},
                           juce::Justification::centred, false);
            }
        }

    // The gain grid and level labels are omitted while the session map is open.
    if (sessionMap == nullptr)
    {
        // During a range animation the old and new grids crossfade, using the same easing as the
        // range itself.
        if (rangeProgress < 1.0)
        {
            const auto e = static_cast<float>(easeInOutCubic(rangeProgress));
            drawGainGrid(g, rangeFrom, 1.0f - e);
            drawGainGrid(g, targetRange, e);
        }
        else
        {
            drawGainGrid(g, targetRange, 1.0f);
        }

        // The label count is bounded so that a stored range of absurd size cannot stall painting.
        g.setColour(juce::Colour(0x80FFFFFFu));
        // Labels every 30 dB from 0 down to the analyzer floor. With analyzerRange 90 the limit is
        // -89, so 0, -30 and -60 are drawn.
        for (int i = 0, level = 0; i < 64 && static_cast<double>(level) >= 1.0 - analyzerRange; ++i, level -= 30)
            g.drawText(juce::String(level), juce::Rectangle<float>{2.0f, levelToY(level) - 7.0f, 28.0f, 14.0f},
                       juce::Justification::centredRight, false);
    }

    if (!keyboard)
        return;

    const float y0 = scaleArea.getY() + 3.0f;
    const float keyHeight = std::max(scaleArea.getHeight() - 6.0f, 0.0f);
    const float right = plotArea.getRight();
    // MIDI note numbers, with note 69 at 440 Hz. Floor and ceil widen the span so that keys cut by
    // the view edges are included.
    const int firstNote = static_cast<int>(std::floor(12.0 * std::log2(viewMin / 440.0) + 69.0));
    const int lastNote = static_cast<int>(std::ceil(12.0 * std::log2(viewMax / 440.0) + 69.0));
    const auto labelFont = ui::makeFont(8.0f, 3, 0.0f);

    // White keys are drawn in a first pass and black keys in a second, so black keys paint over
    // the white ones.
    for (const bool black : {false, true})
        for (int n = firstNote; n <= lastNote; ++n)
        {
            if (isBlackKey(n) != black)
                continue;
            // Each key spans half a semitone either side of its note and is clipped to the plot.
            // Keys fully outside the plot are skipped.
            const float x1 = std::max(frequencyToX(noteToFrequency(n - 0.5)), left);
            const float x2 = std::min(frequencyToX(noteToFrequency(n + 0.5)), right);
            if (x1 >= x2)
                continue;
            const float w = x2 - x1;
            if (black)
            {
                g.setColour(juce::Colours::black);
                g.fillRect(juce::Rectangle<float>{x1, y0, w, keyHeight * 0.62f});
                continue;
            }
            g.setColour(juce::Colour(0xC7FFFFFFu));
            g.fillRect(juce::Rectangle<float>{x1 + 0.25f, y0, std::max(w - 0.5f, 0.0f), keyHeight});
            // Only C keys are labelled, with octave n / 12 - 1, so note 60 reads C4.
            if (n % 12 == 0 && w > 0.5f)
            {
                g.setColour(juce::Colour(0x99000000u));
                g.setFont(labelFont);
                g.drawText("C" + juce::String(n / 12 - 1),
                           juce::Rectangle<float>{x1 - 6.0f, y0 + keyHeight - 9.0f, w + 12.0f, 9.0f},
                           juce::Justification::centred, false);
            }
        }
}

void EqDisplay::drawGainGrid(juce::Graphics& g, double range, float opacity) const
{
    // Skips a grid that has almost faded out during a crossfade.
    if (opacity <= 0.01f)
        return;
    const float top = plotArea.getY();
    const float bottom = plotArea.getBottom();
    // Five lines at -range, -range/2, 0, +range/2 and +range; a range of 12 gives -12, -6, 0, 6
    // and 12.
    for (int k = -2; k <= 2; ++k)
    {
        const double gain = k * range / 2.0;
        const float y = gainToY(gain);
        // Lines that fall outside the plot, allowing 1 px, are skipped. The 0.45 scale normally
        // keeps all five inside.
        if (y < top - 1.0f || y > bottom + 1.0f)
            continue;
        g.setColour(juce::Colours::white.withAlpha((k == 0 ? 0.2f : 0.06f) * opacity));
        g.fillRect(plotArea.getX(), static_cast<float>(juce::roundToInt(y)), plotArea.getWidth(), 1.0f);

        g.setColour(juce::Colours::white.withAlpha(0.62f * opacity));
        g.drawText(gainGridLabel(gain, range),
                   juce::Rectangle<float>{plotArea.getRight() + 5.0f, y - 7.0f, 32.0f, 14.0f},
                   juce::Justification::centredLeft, false);
    }
}

} // namespace zolt
