// Adds low-order harmonics ("Clean", "Satin", "Tube") to the signal it is fed: low-frequency emphasis, a
// level-normalised Chebyshev shaper at twice the rate below 150 kHz, and a DC blocker.
// Audio thread only; nothing here allocates.
#pragma once

#include "engine/oversampling/AllpassHalfband.h"

#include <array>

namespace zolt
{

class CharacterStage
{
public:
    static constexpr int maxChannels = 2;

    // Sets the rate-dependent coefficients and clears both channels; the weights keep their values.
    // A rate of 0 or less is taken as 48000.
    void prepare(double sampleRate) noexcept;
    // 0 "Clean", 1 "Satin", 2 "Tube" (any other value as "Clean"); a change glides over max(rampSamples, 1).
    void setType(int character, int rampSamples) noexcept;
    // Clears both channels and jumps to the targets.
    void reset() noexcept;
    void clearChannels() noexcept;

    // io += harmonics of (io - reference), per channel.
    void processAdd(const double* const* reference, double* const* io, int channels, int count) noexcept;
    // out = harmonics of in, per channel.
    void processReplace(const double* const* in, double* const* out, int channels, int count) noexcept;

    // One sample of one channel, without a ramp step.
    double processSample(int channel, double x) noexcept;

    // The stage makes a sound: some weight is not 0 or a glide is running.
    bool isActive() const noexcept;
    bool isOversampled() const noexcept { return oversampled; }
    int getAllpassCount() const noexcept { return allpassCount; }
    double getWeight2() const noexcept { return weight2; }
    double getWeight3() const noexcept { return weight3; }
    double getLowEmphasis() const noexcept { return lowEmphasis; }
    int getRampCount() const noexcept { return rampCount; }

private:
    struct ChannelState
    {
        double low = 0.0;         // low-frequency emphasis (one-pole low-pass)
        double meanSquare = 0.0;  // shaper's level follower
        double dcIn = 0.0;        // DC blocker's previous input
        double dcOut = 0.0;       // DC blocker's previous output
        AllpassHalfband halfband; // 2x oversampling around the shaper
    };

    double shape(ChannelState& state, double x) const noexcept;
    void stepRamp() noexcept;

    std::array<ChannelState, maxChannels> channelStates{};

    double weight2 = 0.0, weight3 = 0.0, lowEmphasis = 0.0;
    double target2 = 0.0, target3 = 0.0, targetLow = 0.0;
    double step2 = 0.0, step3 = 0.0, stepLow = 0.0;
    int rampCount = 0;

    bool oversampled = true;
    int allpassCount = 0;
    double lowCoefficient = 0.0;
    double rmsCoefficient = 0.0;
    double dcCoefficient = 1.0;
};

} // namespace zolt
