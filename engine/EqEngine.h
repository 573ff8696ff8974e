// The signal processing of one speaker group: one or two channels in place, the optional side chain,
// one parameter snapshot per block. prepare/setInitialParameters/reset on the message thread while audio
// is stopped; process on the audio thread; latencySamples, meters and latencyForMode readable from any thread.
#pragma once

#include "core/ParameterSnapshot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zolt
{

// Per-band meters written at every control update on the audio thread and read on the message thread
// (relaxed atomics: a value one control update old is fine for every reader).
struct BandMeters
{
    std::array<std::atomic<float>, numBands> gainDb;      // dynamic gain in dB
    std::array<std::atomic<float>, numBands> levelDb;     // detector level in dB (-200 when silent / unused)
    std::array<std::atomic<float>, numBands> thresholdDb; // threshold in dB

    BandMeters() noexcept { reset(); }
    void reset() noexcept;
};

// A processing configuration: mode (0 Zero Latency, 1 Analog Phase, 2 Linear Phase), linear-phase
// resolution (0 unless Linear Phase) and focus transform size (0 when focus is off).
struct ModeConfig
{
    int mode = 0;
    int resolution = 0;
    int focusSize = 0;

    bool operator==(const ModeConfig&) const = default;
};

class EqEngine
{
public:
    EqEngine();
    ~EqEngine();
    EqEngine(const EqEngine&) = delete;
    EqEngine& operator=(const EqEngine&) = delete;

    // Message thread, audio stopped. A rate of 0 or less is taken as 48000, a block size below 1 as 1,
    // the channel count is clamped to 0..2. Starts the linear-phase designer thread and resets.
    void prepare(double sampleRate, int maxBlockSize, int numChannels, int mode, int lpResolution);

    // Message thread, right after prepare: applies the snapshot's whole mode configuration (designing
    // linear-phase kernels on the calling thread when needed) so that latencySamples is final.
    void setInitialParameters(const ParameterSnapshot& snapshot);

    // Audio thread: processes the block in place. sideChain may be null (or have 0 channels): silence.
    // Does nothing before prepare.
    void process(float* const* channels, int numChannels, int numSamples, float* const* sideChain,
                 int sideChainChannels, const ParameterSnapshot& snapshot) noexcept;

    // Message thread (release-resources) and from prepare: clears all signal state, re-applies the mode.
    void reset();

    // Latency that a mode would have at the current rate (path latency only, focus not included).
    int latencyForMode(int mode, int resolution) const noexcept;

    // Written by the processor on the audio thread before every process call.
    void setWaitForDesign(bool wait) noexcept;

    // Read-only views for tests and the processor.
    int getLatencySamples() const noexcept { return latencySamples.load(std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getControlInterval() const noexcept { return controlInterval; }
    int getMode() const noexcept { return mode; }

    // The latency to report to the host (audio thread writes, message thread reads).
    std::atomic<int> latencySamples {0};
    // Per-band meters (audio thread writes, message thread reads).
    BandMeters meters;
    // Listening: band 0..23 or -1 for none; mode 0 the band, 1 its dynamics trigger. Audio thread.
    int listenBand = -1;
    int listenMode = 0;

private:
    double sampleRate = 48000.0;
    int maxBlockSize = 0;
    int numChannels = 0;
    int controlInterval = 32;
    int mode = 0;
};

} // namespace zolt
