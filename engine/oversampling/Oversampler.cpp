/*
 * Raises one channel's signal by 1, 2 or 4 times and brings it back down, with the factor chosen
 * from the sample rate in prepare. Factor 2 runs one Kaiser half-band interpolator and decimator.
 * Factor 4 chains a second, narrower stage through a per-channel scratch buffer and handles calls
 * longer than maxBlock in pieces. prepare allocates and must come before upsample, downsample or
 * reset. latency is the up-and-down delay counted in base-rate samples.
 */
#include "engine/oversampling/Oversampler.h"

#include <algorithm>
#include <cstddef>

namespace zolt
{
namespace
{
// factorOneRate is twice factorTwoRate. For example, 48000 Hz gives factor 4, 96000 Hz gives 2 and
// 192000 Hz gives 1.
constexpr double factorOneRate = 174636.0; // from here the band filters run at the base rate
constexpr double factorTwoRate = 87318.0;
constexpr double attenuationDb = 110.0;
} // namespace

void Oversampler::prepare(double newSampleRate, int maxBlock)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    factor = sampleRate >= factorOneRate ? 1 : sampleRate >= factorTwoRate ? 2 : 4;
    latency = 0;
    stage1 = {};
    stage2 = {};
    blockCapacity = std::max(maxBlock, 1);

    if (factor > 1)
    {
        const double passbandEdge = std::min(0.4535 * sampleRate, 20000.0);
        // Each stage's edge is relative to its higher rate. At 48000 Hz the edge is 20000 Hz,
        // giving 20000/96000, about 0.208, for stage 1 and 20000/192000, about 0.104, for stage 2.
        stage1 = kaiserHalfband(passbandEdge / (2.0 * sampleRate), attenuationDb);
        // Stage 1's 4L - 1 taps delay 2L - 1 samples at twice the rate, once going up and once
        // going down, which adds up to 2L - 1 base samples. Stage 2 adds 2 * (2L - 1) samples at
        // four times the rate, plus the one 2x-rate sample of the delay line below, which comes to
        // L base samples.
        latency = 2 * stage1.halfLength - 1;
        if (factor == 4)
        {
            stage2 = kaiserHalfband(passbandEdge / (4.0 * sampleRate), attenuationDb);
            latency += stage2.halfLength;
        }
    }

    for (auto& channel : channels)
    {
        // Replacing the channel wholesale drops the old filters and scratch before the new ones
        // are prepared.
        channel = {};
        if (factor > 1)
        {
            channel.up1.prepare(stage1);
            channel.down1.prepare(stage1);
        }
        if (factor == 4)
        {
            channel.up2.prepare(stage2);
            channel.down2.prepare(stage2);
            // One piece of n base samples needs 2n samples at twice the rate, hence 2 *
            // blockCapacity.
            channel.scratch.assign(static_cast<std::size_t>(2 * blockCapacity), 0.0);
        }
    }
    reset();
}

void Oversampler::reset() noexcept
{
    for (auto& channel : channels)
    {
        if (factor > 1)
        {
            channel.up1.reset();
            channel.down1.reset();
        }
        if (factor == 4)
        {
            channel.up2.reset();
            channel.down2.reset();
        }
        channel.delay = 0.0;
    }
}

void Oversampler::upsample(int channel, const double* in, double* out, int count) noexcept
{
    // A bad channel or an empty count writes nothing to out.
    if (channel < 0 || channel >= maxChannels || count <= 0)
        return;
    auto& c = channels[static_cast<std::size_t>(channel)];

    if (factor == 1)
    {
        std::copy(in, in + count, out);
        return;
    }
    if (factor == 2)
    {
        c.up1.process(in, out, count);
        return;
    }
    // Chunks longer than the scratch buffer go through in pieces.
    for (int done = 0; done < count;)
    {
        const int n = std::min(count - done, blockCapacity);
        c.up1.process(in + done, c.scratch.data(), n);
        // Stage 2 turns the 2n samples at twice the rate into 4n samples at out + 4 * done.
        c.up2.process(c.scratch.data(), out + 4 * done, 2 * n);
        done += n;
    }
}

void Oversampler::downsample(int channel, const double* in, double* out, int count) noexcept
{
    if (channel < 0 || channel >= maxChannels || count <= 0)
        return;
    auto& c = channels[static_cast<std::size_t>(channel)];

    if (factor == 1)
    {
        std::copy(in, in + count, out);
        return;
    }
    if (factor == 2)
    {
        c.down1.process(in, out, count);
        return;
    }
    for (int done = 0; done < count;)
    {
        const int n = std::min(count - done, blockCapacity);
        double* middle = c.scratch.data();
        // Stage 2 turns 4n samples into 2n samples at twice the rate, in scratch, before the delay
        // and stage 1.
        c.down2.process(in + 4 * done, middle, 2 * n);
        // One 2x-rate sample of delay makes the total delay a whole number of base-rate samples.
        for (int i = 0; i < 2 * n; ++i)
            std::swap(middle[i], c.delay);
        // Stage 1 brings the 2n delayed samples down to n base-rate outputs.
        c.down1.process(middle, out + done, n);
        done += n;
    }
}

} // namespace zolt
