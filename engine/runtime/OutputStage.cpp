/*
 * Turns the snapshot's output settings into two channel gains and a bypass mix once per control
 * update, then applies them sample by sample. update smooths the desired gains into targets with
 * outputCoefficient and sets a linear ramp of controlInterval samples towards them. processOutput
 * walks that ramp while applying balance or mid/side pan. processBypass walks a separate 10 ms
 * ramp to the dry signal; with firstUpdate every value jumps.
 */
#include "engine/runtime/OutputStage.h"

#include "core/ParameterChoices.h"
#include "core/ParameterSnapshot.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

void OutputStage::reset() noexcept
{
    *this = OutputStage{};
}

void OutputStage::update(const ParameterSnapshot& snapshot, double autoGainDb, bool firstUpdate,
                         double outputCoefficient, int controlInterval, double sampleRate) noexcept
{
    // At -99.5 dB or below the output is silent. Otherwise dB become linear, for example -6 dB
    // gives about 0.501.
    const double g = snapshot.out <= -99.5 ? 0.0 : std::pow(10.0, snapshot.out / 20.0);
    const double a = snapshot.autogain ? std::pow(10.0, autoGainDb / 20.0) : 1.0;
    const double s = snapshot.phase ? -1.0 : 1.0;
    // Pan runs from -100 to 100. For example, pan 50 gives p 0.5, so the left gain is halved and
    // the right stays whole.
    const double p = std::clamp(snapshot.pan / 100.0, -1.0, 1.0);
    outputDesired[0] = a * g * s * (p > 0.0 ? 1.0 - p : 1.0);
    outputDesired[1] = a * g * s * (p < 0.0 ? 1.0 + p : 1.0);
    midSidePan = snapshot.panmode == panMidSide;

    if (firstUpdate)
    {
        for (int c = 0; c < 2; ++c)
            outputGain[c] = outputTarget[c] = outputDesired[c];
        outputCount = 0;
    }
    else
    {
        for (int c = 0; c < 2; ++c)
        {
            // A one-pole step of the target towards the desired value. It snaps within 1e-9 so the
            // ramp ends exactly and isIdentity can become true.
            const double t = (outputDesired[c] - outputTarget[c]) * outputCoefficient + outputTarget[c];
            outputTarget[c] = std::abs(outputDesired[c] - t) < 1e-9 ? outputDesired[c] : t;
        }
        // A new ramp starts only when a target differs from the gain now applied.
        if (outputTarget[0] != outputGain[0] || outputTarget[1] != outputGain[1])
        {
            const int n = std::max(controlInterval, 1);
            for (int c = 0; c < 2; ++c)
                outputStep[c] = (outputTarget[c] - outputGain[c]) / static_cast<double>(n);
            outputCount = n;
        }
    }

    const double v = snapshot.bypass ? 1.0 : 0.0;
    if (firstUpdate)
    {
        bypassTarget = bypassMix = v;
        bypassCount = 0;
        bypassStep = 0.0;
    }
    else if (v != bypassTarget)
    {
        bypassTarget = v;
        // 10 ms, for example 480 samples at 48 kHz, and never fewer than 1.
        bypassCount = std::max(static_cast<int>(std::lround(sampleRate * 0.01)), 1);
        bypassStep = (v - bypassMix) / static_cast<double>(bypassCount);
    }
}

void OutputStage::processOutput(double* const* wet, int channels, int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        if (outputCount > 0)
        {
            if (--outputCount == 0)
            {
                outputGain[0] = outputTarget[0];
                outputGain[1] = outputTarget[1];
            }
            else
            {
                outputGain[0] += outputStep[0];
                outputGain[1] += outputStep[1];
            }
        }
        if (channels < 2)
        {
            // Balance never attenuates a mono signal: the larger gain applies.
            const double g = std::abs(outputGain[1]) > std::abs(outputGain[0]) ? outputGain[1] : outputGain[0];
            wet[0][n] *= g;
        }
        else if (midSidePan && outputGain[0] != outputGain[1])
        {
            const double l = wet[0][n], r = wet[1][n];
            const double m = (l + r) * 0.5 * outputGain[0];
            const double s = (l - r) * 0.5 * outputGain[1];
            wet[0][n] = m + s;
            wet[1][n] = m - s;
        }
        else
        {
            wet[0][n] *= outputGain[0];
            wet[1][n] *= outputGain[1];
        }
    }
}

void OutputStage::processBypass(double* const* wet, const double* const* dry, int channels, int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        if (bypassCount > 0)
        {
            if (--bypassCount == 0)
                bypassMix = bypassTarget;
            else
                bypassMix += bypassStep;
        }
        for (int c = 0; c < channels; ++c)
            wet[c][n] = bypassMix * dry[c][n] + (1.0 - bypassMix) * wet[c][n];
    }
}

} // namespace zolt
