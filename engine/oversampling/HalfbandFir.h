// Linear-phase half-band FIR filters designed with a Kaiser window, and their polyphase 2x interpolator and
// decimator. Design on any thread (it allocates); the interpolator and decimator run on the audio thread.
#pragma once

#include <vector>

namespace zolt
{

// A half-band filter of 4L - 1 taps: centre tap 0.5 at index 2L - 1, non-zero taps only at odd distances from
// the centre (symmetric), zeros at even distances.
struct HalfbandFir
{
    std::vector<double> taps;
    int halfLength = 0; // L
};

// The shortest Kaiser half-band (L < 512) whose pass-band error and stop-band level stay within
// 10^(-attenuationDb/20); passbandEdge is relative to the higher of the filter's two rates.
HalfbandFir kaiserHalfband(double passbandEdge, double attenuationDb);

// The 4L - 1 Kaiser-windowed taps, scaled so that the odd-distance taps sum to exactly 0.5.
std::vector<double> kaiserHalfbandTaps(int halfLength, double beta);

// The modified Bessel function of the first kind, order 0.
double besselI0(double x) noexcept;

// One channel of a 2x up stage: each input sample gives two outputs, the filtered one first, then the centre path.
class HalfbandInterpolator
{
public:
    void prepare(const HalfbandFir& fir);
    void reset() noexcept;

    // count samples in, 2 * count out.
    void process(const double* in, double* out, int count) noexcept;

private:
    std::vector<double> coefficients; // L taps (twice the filter's), one per symmetric pair
    std::vector<double> window;       // the last 2L - 1 inputs, oldest first, then a piece of new ones
    std::vector<double> sums;         // the filtered outputs of a piece
    int halfLength = 0;
};

// One channel of a 2x down stage: each input pair gives one output.
class HalfbandDecimator
{
public:
    void prepare(const HalfbandFir& fir);
    void reset() noexcept;

    // 2 * count samples in, count out.
    void process(const double* in, double* out, int count) noexcept;

private:
    std::vector<double> coefficients; // L taps, one per symmetric pair
    std::vector<double> window;       // first samples of the last 2L - 1 pairs, oldest first, then a piece of new ones
    std::vector<double> centre;       // second samples of the last L pairs, oldest first, then a piece of new ones
    std::vector<double> sums;
    int halfLength = 0;
};

} // namespace zolt
