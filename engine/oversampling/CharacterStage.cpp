/*
 * Adds harmonics to each channel. processSample lifts the lows with a one-pole low-pass, then
 * shapes with a level-normalised Chebyshev polynomial, and finally removes DC with a one-pole
 * high-pass. The shaper runs once per sample, or twice when oversampled, through the channel's
 * AllpassHalfband. setType starts a linear glide of the three weights toward preset targets.
 * processAdd and processReplace advance that glide once per frame before the channel loop, so both
 * channels use the same weights in each frame. prepare must come before processing, since it sets
 * every coefficient and loads the half-band.
 */
#include "engine/oversampling/CharacterStage.h"

#include "core/ParameterChoices.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace zolt
{
namespace
{
constexpr double oversampleBelowRate = 150000.0;

struct CharacterTargets
{
    double weight2, weight3, lowEmphasis;
};

// Returns the weights of the 2nd and 3rd Chebyshev terms and the gain of the low emphasis.
CharacterTargets targetsFor(int character) noexcept
{
    switch (character)
    {
    case characterSatin:
        return {0.006, 0.028, 0.0}; // "Satin"
    case characterTube:
        return {0.05, 0.016, 1.0}; // "Tube"
    default:
        return {0.0, 0.0, 0.0}; // "Clean"
    }
}
} // namespace

void CharacterStage::prepare(double sampleRate) noexcept
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    oversampled = fs < oversampleBelowRate;
    // The level follower runs at the shaper's rate, because shape is called once per shaper
    // sample. The low-pass and the DC blocker run at the base rate.
    const double shaperRate = oversampled ? 2.0 * fs : fs;

    // At 48000 Hz this is 1 - exp(-2 pi * 150 / 48000), about 0.0194. The RMS follower has a 50 ms
    // time constant, and the DC blocker's pole sits for a 10 Hz corner.
    lowCoefficient = 1.0 - std::exp(-twoPi * 150.0 / fs);
    rmsCoefficient = 1.0 - std::exp(-1.0 / (shaperRate * 0.05));
    dcCoefficient = std::exp(-twoPi * 10.0 / fs);

    AllpassCoefficients coefficients;
    if (oversampled)
    {
        // At 48000 Hz the edge is min(21768, 20000) = 20000 Hz, so the transition width is 2 *
        // (0.25 - 20000/96000), about 0.0833. Without oversampling the coefficients stay empty, so
        // the chains are loaded with no stages and allpassCount is 0.
        const double passbandEdge = std::min(0.4535 * fs, 20000.0);
        coefficients = allpassHalfband(2.0 * (0.25 - passbandEdge / (2.0 * fs)), 100.0);
    }
    allpassCount = coefficients.count;
    for (auto& channel : channelStates)
        channel.halfband.load(coefficients);
    clearChannels();
}

void CharacterStage::setType(int character, int rampSamples) noexcept
{
    const auto t = targetsFor(character);
    // Asking again for the same targets does not restart a glide that is already running.
    if (t.weight2 == target2 && t.weight3 == target3 && t.lowEmphasis == targetLow)
        return;

    target2 = t.weight2;
    target3 = t.weight3;
    targetLow = t.lowEmphasis;
    // Steps start from the current weights, so a change made mid-glide continues smoothly. For
    // example, Clean to Tube over 100 samples gives step2 = 0.05 / 100 = 0.0005.
    rampCount = std::max(rampSamples, 1);
    step2 = (target2 - weight2) / rampCount;
    step3 = (target3 - weight3) / rampCount;
    stepLow = (targetLow - lowEmphasis) / rampCount;
}

void CharacterStage::reset() noexcept
{
    clearChannels();
    weight2 = target2;
    weight3 = target3;
    lowEmphasis = targetLow;
    step2 = step3 = stepLow = 0.0;
    rampCount = 0;
}

void CharacterStage::clearChannels() noexcept
{
    for (auto& channel : channelStates)
    {
        channel.low = channel.meanSquare = channel.dcIn = channel.dcOut = 0.0;
        channel.halfband.clear();
    }
}

bool CharacterStage::isActive() const noexcept
{
    return weight2 != 0.0 || weight3 != 0.0 || lowEmphasis != 0.0 || rampCount > 0;
}

void CharacterStage::stepRamp() noexcept
{
    if (rampCount <= 0)
        return;
    // The last step sets the targets exactly, so rounding from the repeated additions leaves
    // nothing behind.
    if (--rampCount == 0)
    {
        weight2 = target2;
        weight3 = target3;
        lowEmphasis = targetLow;
        return;
    }
    weight2 += step2;
    weight3 += step3;
    lowEmphasis += stepLow;
}

void CharacterStage::processAdd(const double* const* reference, double* const* io, int channels, int count) noexcept
{
    channels = std::clamp(channels, 0, maxChannels);
    for (int i = 0; i < count; ++i)
    {
        stepRamp();
        for (int c = 0; c < channels; ++c)
            io[c][i] += processSample(c, io[c][i] - reference[c][i]);
    }
}

void CharacterStage::processReplace(const double* const* in, double* const* out, int channels, int count) noexcept
{
    channels = std::clamp(channels, 0, maxChannels);
    for (int i = 0; i < count; ++i)
    {
        stepRamp();
        for (int c = 0; c < channels; ++c)
            out[c][i] = processSample(c, in[c][i]);
    }
}

double CharacterStage::processSample(int channel, double x) noexcept
{
    // An out-of-range channel falls back to the first or the last state.
    auto& state = channelStates[static_cast<std::size_t>(std::clamp(channel, 0, maxChannels - 1))];

    state.low += (x - state.low) * lowCoefficient;
    const double s = x + lowEmphasis * state.low;

    double v;
    if (oversampled)
    {
        double u0, u1;
        state.halfband.upsample(s, u0, u1);
        const double shaped0 = shape(state, u0);
        const double shaped1 = shape(state, u1);
        v = state.halfband.downsample(shaped0, shaped1);
    }
    else
    {
        v = shape(state, s);
    }

    // DC blocker: y[n] = R * y[n-1] + x[n] - x[n-1]. It also removes the DC offset that T2 can
    // produce.
    const double y = dcCoefficient * state.dcOut + (v - state.dcIn);
    state.dcIn = v;
    state.dcOut = y;
    return y;
}

double CharacterStage::shape(ChannelState& state, double x) const noexcept
{
    state.meanSquare += (x * x - state.meanSquare) * rmsCoefficient;
    // Near silence returns 0, so the level b used for the division below never gets tiny.
    if (state.meanSquare < 1e-24)
        return 0.0;

    // Normalise to the peak of a sine of this RMS, so that T2 and T3 turn a sine into its 2nd and 3rd harmonic.
    const double b = std::sqrt(2.0 * state.meanSquare);
    double u = x / b;
    // Above the sine peak, the magnitude bends softly toward at most 1.5. For example, u = 2 gives
    // 1 + 0.5 * tanh(2), about 1.48.
    if (std::abs(u) > 1.0)
        u = std::copysign(1.0 + 0.5 * std::tanh(2.0 * (std::abs(u) - 1.0)), u);

    const double u2 = u * u;
    // T2(u) = 2u^2 - 1 and T3(u) = 4u^3 - 3u. Multiplying by b restores the input's level.
    return b * (weight2 * (2.0 * u2 - 1.0) + weight3 * (4.0 * u2 - 3.0) * u);
}

} // namespace zolt
