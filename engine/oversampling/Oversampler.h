// Raises the sample rate by 1, 2 or 4 for the Analog Phase path and brings it back down, with cascaded Kaiser
// half-band FIR stages whose combined delay is a whole number of base-rate samples.
// prepare allocates (message thread); upsample, downsample and reset run on the audio thread.
#pragma once

#include "engine/oversampling/HalfbandFir.h"

#include <array>
#include <vector>

namespace zolt
{

class Oversampler
{
public:
    static constexpr int maxChannels = 2;

    // Designs the stages for the base rate and sizes the buffers for chunks of up to maxBlock samples.
    // A rate of 0 or less is taken as 48000.
    void prepare(double sampleRate, int maxBlock);
    void reset() noexcept;

    // count base-rate samples in, count * factor out.
    void upsample(int channel, const double* in, double* out, int count) noexcept;
    // count * factor samples in, count base-rate samples out.
    void downsample(int channel, const double* in, double* out, int count) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getFactor() const noexcept { return factor; }
    // Delay of upsample followed by downsample, in base-rate samples.
    int getLatency() const noexcept { return latency; }
    const HalfbandFir& getStage1() const noexcept { return stage1; }
    const HalfbandFir& getStage2() const noexcept { return stage2; }

private:
    struct Channel
    {
        HalfbandInterpolator up1, up2;
        HalfbandDecimator down1, down2;
        std::vector<double> scratch; // the 2x-rate signal between the stages (factor 4)
        double delay = 0.0;          // one 2x-rate sample on the way down (factor 4)
    };

    double sampleRate = 48000.0;
    int factor = 1;
    int latency = 0;
    HalfbandFir stage1; // base rate <-> 2x
    HalfbandFir stage2; // 2x <-> 4x (factor 4 only)
    std::array<Channel, maxChannels> channels;
    int blockCapacity = 1; // base-rate samples the scratch buffers hold
};

} // namespace zolt
