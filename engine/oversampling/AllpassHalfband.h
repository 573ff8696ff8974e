// Polyphase IIR half-band filter of two allpass chains in z^2 (elliptic design), for cheap 2x oversampling.
// The design is pure and heap-free; one AllpassHalfband serves one channel on the audio thread.
#pragma once

#include <array>

namespace zolt
{

struct AllpassCoefficients
{
    static constexpr int maxCount = 16;

    std::array<double, maxCount> values{};
    int count = 0;
};

// transitionWidth relative to the higher rate (the pass band ends at 0.25 - transitionWidth / 2);
// attenuationDb is the stop-band rejection. The order is limited to 3..33.
AllpassCoefficients allpassHalfband(double transitionWidth, double attenuationDb) noexcept;

class AllpassHalfband
{
public:
    static constexpr int maxStages = 8;

    // Even-index coefficients go to chain A, odd-index ones to chain B, for both directions; clears the state.
    void load(const AllpassCoefficients& coefficients) noexcept;
    void clear() noexcept;

    // One sample in, two out (chain A's output first).
    void upsample(double x, double& first, double& second) noexcept;
    // Two samples in, one out.
    double downsample(double first, double second) noexcept;

private:
    struct Stage
    {
        double c = 0.0;
        double previousIn = 0.0;
        double previousOut = 0.0;
    };

    struct Chain
    {
        std::array<Stage, maxStages> stages{};
        int count = 0;

        double process(double x) noexcept;
        void clear() noexcept;
    };

    Chain upA, upB, downA, downB;
};

} // namespace zolt
