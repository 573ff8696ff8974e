// The display's coordinate mappings, the displayed EQ range with its automatic choice and animation, and the
// layout of the header keys. Message thread only.
#include "ui/display/EqDisplay.h"

#include "core/InstanceController.h"
#include "engine/design/FilterSpec.h"
#include "ui/widgets/Easing.h"

#include <cmath>

namespace zolt
{

namespace
{
// Candidate auto ranges in dB. Auto picks the smallest step that covers the largest band gain.
constexpr double rangeSteps[]{3.0, 6.0, 12.0, 30.0};
// Seconds a smaller pending range must stay wanted before the display shrinks to it.
constexpr double shrinkWait = 0.6;
// Seconds a range change takes to animate from rangeFrom to targetRange.
constexpr double rangeAnimation = 0.35;
} // namespace

double EqDisplay::sampleRateOrDefault() const
{
    const auto rate = controller.sampleRate();
    // A rate of zero or less is replaced by 48 kHz, so the Nyquist and fitting maths get a usable
    // rate.
    return rate > 0.0 ? rate : 48000.0;
}

float EqDisplay::frequencyToX(double hz) const
{
    // Clamped so the logarithm never sees zero or a negative frequency.
    const auto f = juce::jlimit(5.0, 60000.0, hz);
    const auto proportion = float(std::log(f / viewMin) / std::log(viewMax / viewMin));
    return plotArea.getX() + plotArea.getWidth() * proportion;
}

double EqDisplay::xToFrequency(float x) const
{
    const auto exponent = (x - plotArea.getX()) / plotArea.getWidth();
    return juce::jlimit(10.0, 30000.0, viewMin * std::pow(viewMax / viewMin, double(exponent)));
}

float EqDisplay::gainToY(double dB) const
{
    const auto h = double(plotArea.getHeight());
    // 0 dB sits at the plot centre and ±shownRange at 0.45 of the height from it. For example,
    // with a height of 200 and a range of 12, +12 dB lies 90 px above the centre.
    return float(double(plotArea.getY()) + h / 2.0 - dB / shownRange * 0.45 * h);
}

double EqDisplay::yToGain(float y) const
{
    const auto h = double(plotArea.getHeight());
    return (double(plotArea.getY()) + h / 2.0 - double(y)) / (h * 0.45) * shownRange;
}

float EqDisplay::levelToY(double dB) const
{
    // Analyzer levels use their own scale: 0 dB at the plot top, and -analyzerRange one full plot
    // height below.
    return float(double(plotArea.getY()) - dB / analyzerRange * double(plotArea.getHeight()));
}

double EqDisplay::curveFrequency(int i) const
{
    return viewMin * std::pow(viewMax / viewMin, double(i) / double(curvePoints - 1));
}

int EqDisplay::curvePointCount() const
{
    // Curve points are trimmed just below Nyquist when the view reaches past it.
    const auto nyquist = 0.4999 * sampleRateOrDefault();
    if (viewMax <= nyquist)
        return curvePoints;
    // Index of the last curve point below Nyquist. Plus one more point, which curvePointX pins to
    // the Nyquist x, and plus one to turn the index into a count.
    const auto position =
        std::floor(double(curvePoints - 1) * std::log(nyquist / viewMin) / std::log(viewMax / viewMin));
    if (position < 0.0)
        return 2;
    return int(std::min(position + 2.0, double(curvePoints)));
}

float EqDisplay::curvePointX(int i) const
{
    const auto x = plotArea.getX() + float(i) * plotArea.getWidth() / float(curvePoints - 1);
    // The last point kept by curvePointCount can lie beyond Nyquist, so its x is pulled back onto
    // the Nyquist line.
    return std::min(x, frequencyToX(0.4999 * sampleRateOrDefault()));
}

void EqDisplay::setDisplayRange(double dB, bool immediate)
{
    rangeSet = true;
    // Jumps without animation when asked to, or when the display is hidden and nobody would see
    // the motion.
    if (immediate || !isShowing())
    {
        rangeProgress = 1.0;
        shownRange = rangeFrom = dB;
    }
    else
    {
        // Asking again for the range already targeted leaves a running animation untouched.
        if (dB == targetRange)
            return;
        rangeFrom = shownRange;
        rangeProgress = 0.0;
    }
    targetRange = dB;
    repaint();
}

void EqDisplay::finishRangeAnimation()
{
    if (rangeProgress >= 1.0)
        return;
    rangeProgress = 1.0;
    shownRange = targetRange;
    repaint();
}

juce::String EqDisplay::rangeCaption() const
{
    const auto n = juce::String(juce::roundToInt(targetRange));
    return eqRange >= 1 ? n + " DB" : "AUTO " + n + " DB";
}

void EqDisplay::updateDisplayRange()
{
    if (eqRange >= 1)
    {
        pendingRange = 0.0;
        // A fixed range animates to its new value, except the first time a range is set.
        setDisplayRange(double(eqRange), !rangeSet);
        autoKey.setText(rangeCaption());
        return;
    }

    // Need is the largest absolute gain scaled by depth (a percentage). For dynamic bands it also
    // includes gain plus range. For example, a gain of 8 at depth 50 gives 4.
    double need = 0.0;
    const auto depth = snapshot.depth / 100.0;
    for (const auto& band : snapshot.bands)
    {
        if (!band.used || !shapeHasGain(band.shape))
            continue;
        need = std::max(need, std::abs(band.gain * depth));
        if (band.hasDynamics())
            need = std::max(need, std::abs((band.gain + band.range) * depth));
    }
    const auto wanted = std::min(30.0, need);
    double fit = 30.0;
    // First step that covers the need; a need of 7 dB picks 12. The 1e-9 keeps exact values such
    // as 6 from spilling to the next step.
    for (const auto step : rangeSteps)
        if (step + 1e-9 >= wanted)
        {
            fit = step;
            break;
        }

    if (!rangeSet)
    {
        pendingRange = 0.0;
        shownRange = rangeFrom = targetRange = fit;
        rangeSet = true;
        rangeProgress = 1.0;
        repaint();
    }
    else if (dragMode == DragMode::bandPoints)
    {
        pendingRange = 0.0;
    }
    else if (fit > targetRange)
    {
        pendingRange = 0.0;
        if (isShowing())
        {
            rangeFrom = shownRange;
            targetRange = fit;
            rangeProgress = 0.0;
        }
        else
        {
            shownRange = rangeFrom = targetRange = fit;
            rangeProgress = 1.0;
        }
        repaint();
    }
    else
    {
        // Shrinks only to a step with 15% headroom. From 12 with a need of 5: 3 * 0.85 = 2.55 is
        // too small, 6 * 0.85 = 5.1 is enough, so 6 is chosen.
        double smaller = targetRange;
        for (const auto step : rangeSteps)
            if (step < targetRange && step * 0.85 >= wanted)
            {
                smaller = step;
                break;
            }

        if (smaller >= targetRange)
            pendingRange = 0.0;
        else if (isShowing())
        {
            // The wait restarts only when the pending value changes, so repeated calls with the
            // same value keep counting down.
            if (pendingRange != smaller)
            {
                pendingRange = smaller;
                pendingRangeWait = 0.0;
            }
        }
        else
        {
            shownRange = rangeFrom = targetRange = smaller;
            rangeProgress = 1.0;
            repaint();
        }
    }

    autoKey.setText(rangeCaption());
}

void EqDisplay::advanceDisplayRange(double seconds)
{
    // A pending shrink applies after shrinkWait seconds and is held while band points are dragged.
    if (pendingRange > 0.0 && dragMode != DragMode::bandPoints)
    {
        pendingRangeWait += seconds;
        if (pendingRangeWait >= shrinkWait)
        {
            const auto value = pendingRange;
            pendingRange = 0.0;
            setDisplayRange(value, false);
            autoKey.setText(rangeCaption());
            layoutKeys();
        }
    }

    if (rangeProgress < 1.0)
    {
        rangeProgress = std::min(1.0, rangeProgress + seconds / rangeAnimation);
        if (rangeProgress >= 1.0)
            shownRange = targetRange;
        else
        {
            const auto e = easeInOutCubic(rangeProgress);
            // Interpolates in log space, so the midpoint between 3 and 12 is 6 rather than 7.5.
            shownRange = std::exp(e * (std::log(targetRange) - std::log(rangeFrom)) + std::log(rangeFrom));
        }
        repaint();
    }
}

void EqDisplay::layoutKeys()
{
    // Keys are placed right to left, starting 14 px from the right edge with 12 px gaps. The list
    // order is therefore the visual order read from the right.
    auto right = float(getWidth()) - 14.0f;
    for (auto* key :
         {&helpKey, &autoKey, &keyboardKey, &sessionKey, &matchKey, &drawKey, &analyzerKey, &outKey, &inKey})
    {
        const auto w = key->getPreferredWidth();
        key->setBounds(juce::roundToInt(right) - w, 6, w, 16);
        right -= float(w) + 12.0f;
    }
}

} // namespace zolt
