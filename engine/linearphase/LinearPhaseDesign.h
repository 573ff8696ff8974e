// The linear-phase kernel design: the settings that matter for it, each band's target magnitude, the
// left/right and mid/side kernel matrices, the windowed zero-phase kernels and the display curves.
// Pure functions; they allocate and run on the designer thread (or at preparation), never on the audio thread.
#pragma once

#include "core/ParameterChoices.h"
#include "core/ParameterSnapshot.h"
#include "engine/linearphase/KernelSet.h"
#include "engine/linearphase/LinearPhaseSizes.h"

#include <array>
#include <vector>

namespace zolt
{

class RealFft;
struct FilterSpec;

// The part of the parameters that the kernels depend on; edits outside it leave the record equal.
struct LinearPhaseSettings
{
    LinearPhaseSettings() noexcept;

    std::array<BandParams, numBands> bands;
    double depth = 100.0;
    int character = characterClean;
    int lpres = resolutionMedium;
    int channels = 2;

    static LinearPhaseSettings fromSnapshot(const ParameterSnapshot& snapshot, int channels) noexcept;

    bool operator==(const LinearPhaseSettings&) const = default;
};

// One band that takes part in a design.
struct BandTarget
{
    int band = 0;
    int placement = placeStereo;
    bool hasGain = false;
    bool dynamic = false;
    std::vector<double> response;        // firLength/2 + 1 magnitudes
    std::vector<double> dynamicResponse; // the same at gain + dynamic range (dynamic bands only)
    double dynamicScale = 0.0;           // 10^(r/20) - 1 (dynamic bands only)
};

struct ChannelResponses
{
    std::vector<double> left, right, mid, side;
    bool hasMidSide = false;
};

using ResponseMatrix = std::array<std::vector<double>, 4>;

inline constexpr int maxDynamicKernels = 8;
inline constexpr int displayCurvePoints = 512;

// |analog response| of the band's design on the kernel's frequency grid (bin k at k * rate / N), no warping.
std::vector<double> bandMagnitude(const FilterSpec& spec, const LinearPhaseSizes& sizes);

// Every used, enabled band that is not All Pass, in band order, with its responses.
std::vector<BandTarget> targetResponses(const LinearPhaseSettings& settings, const LinearPhaseSizes& sizes);

ChannelResponses channelResponses(const std::vector<BandTarget>& targets, int channels, int bins, bool gainOnly);
ResponseMatrix responseMatrix(const ChannelResponses& m, int channels);
ResponseMatrix dynamicMatrix(const BandTarget& target, const ChannelResponses& m, const ResponseMatrix& matrix,
                             int channels);

// Zero-phase magnitude -> kernel of fftN's size centred on sample N/2, windowed flat over the middle half.
std::vector<double> linearPhaseKernel(const std::vector<double>& magnitude, RealFft& fftN);

// 512 dB values of the kernel's magnitude at 5 Hz ... 40 kHz (held at half the rate), floored at -240 dB.
std::vector<float> displayCurve(const std::vector<double>& kernel, const LinearPhaseSizes& sizes, RealFft& fftN);

// The whole design: a new set with its entries and display curves. Allocates.
KernelSet* designKernelSet(const LinearPhaseSettings& settings, const LinearPhaseSizes& sizes);

} // namespace zolt
