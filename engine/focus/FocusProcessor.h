// Focus: band dynamics acting frequency by frequency inside each focus band, in a short-time Fourier
// transform (Hann, four-fold overlap) of the equalized signal; delays its signals by exactly the FFT size.
// prepare at preparation (audio stopped, allocates); everything else on the audio thread, allocation-free.
#pragma once

#include "core/ParameterSnapshot.h"
#include "engine/linearphase/RealFft.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zolt
{

// m * {1024, 2048, 4096}[focusResolution clamped to 0 ... 2] with the linear-phase rate multiplier m.
int focusSize(int focusResolution, double sampleRate) noexcept;

struct FocusTimes
{
    double attack = 0.0;  // seconds
    double release = 0.0; // seconds
};

// The band dynamics' time rule evaluated at one frequency.
FocusTimes focusTimes(const BandParams& band, double frequency) noexcept;

// 10^((knob - 0.5) * 2): 0.1 at 0, 1 at 0.5, 10 at 1.
double timeKnobFactor(double knob) noexcept;

// dB of gain change for a level over the threshold: 3:1 with a 6 dB soft knee.
double focusGainReduction(double over) noexcept;

struct FocusBandState
{
    bool initialised = false;
    BandParams params;
    double depth = 100.0;
    int firstBin = 0;
    int lastBin = -1;
    std::vector<double> weight;
    std::vector<double> attack, release;
    std::vector<int> lower, upper;
    std::vector<double> gain;
    std::vector<double> average;
    std::vector<std::uint16_t> warmUp;
    double meterGain = 0.0;
    double meterLevel = -200.0;
    double meterThreshold = 0.0;
};

class FocusProcessor
{
public:
    FocusProcessor();

    void prepare(double sampleRate);
    void configure(int fftSize) noexcept;
    void reset() noexcept;
    void update(const ParameterSnapshot& snapshot) noexcept;
    void process(double* const* main, double* const* dry, const double* const* sideChain, int channels,
                 int sideChainChannels, int numSamples) noexcept;

    double bandGain(int band) const noexcept;
    double bandLevel(int band) const noexcept;
    double bandThreshold(int band) const noexcept;

    int getSize() const noexcept { return size; }
    bool isSideChainUsed() const noexcept { return sideChainUsed; }
    const FocusBandState& getBandState(int band) const noexcept { return bandStates[static_cast<std::size_t>(band)]; }

private:
    void updateBand(FocusBandState& state, const BandParams& band, double depth) noexcept;
    void processFrame(int channels, int sideChainChannels) noexcept;
    void analyse(const std::vector<double>& ring, double* re, double* im) noexcept;
    RealFft* fftForSize() noexcept;

    double sampleRate = 48000.0;
    int maxSize = 4096;
    int size = 0;
    int hop = 0;
    int bins = 0;
    int ringPosition = 0;
    int hopCounter = 0;
    std::array<RealFft, 3> ffts;
    std::array<int, 3> fftSizes{1024, 2048, 4096};
    std::vector<double> window;
    std::vector<double> scratch;
    std::array<std::vector<double>, 2> mainRing, dryRing, sideChainRing;
    std::array<std::vector<double>, 2> overlapAdd;
    std::array<std::vector<double>, 2> output;
    std::array<std::vector<double>, 2> mainRe, mainIm;
    std::array<std::vector<double>, 2> detectRe, detectIm;
    std::array<std::vector<double>, 2> sideChainRe, sideChainIm;
    std::vector<double> levelSum;
    std::vector<double> gainLeft, gainRight, gainMid, gainSide;
    std::vector<double> frequencyKHz;
    std::array<FocusBandState, numBands> bandStates;
    bool sideChainUsed = false;
    int nextHeavyBand = 0; // where the next control update starts looking for a band to prepare
};

} // namespace zolt
