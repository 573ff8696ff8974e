// Finds a small set of bells and shelves whose summed analog responses follow a target curve:
// greedy placement plus damped least-squares refinement. Pure; called on the message thread.
#pragma once

#include "core/ParameterChoices.h"
#include "tonematch/MatchCurve.h"

#include <optional>
#include <vector>

namespace zolt
{

struct FittedBand
{
    double freq = 1000.0; // Hz
    double gain = 0.0;    // dB
    double q = 1.0;
    int shape = shapeBell; // Bell, Low Shelf or High Shelf
};

// Tone Match entry: the number of bands follows DETAIL (6 at 0, 16 at 1); shelves allowed.
std::vector<FittedBand> fitMatchBands(const MatchCurve& curve, double sampleRate, double detail);

// At most maxBands bands, sorted by ascending frequency; empty unless the vectors are of equal
// length with at least 3 points and every target is finite. Frequencies must ascend.
std::vector<FittedBand> fitBands(const std::vector<double>& freqs, const std::vector<double>& gainsDb,
                                 double sampleRate, int maxBands, bool allowShelves);

// Response of one band's analog prototype (slope 12, no proportional Q) in dB at each frequency.
void bandResponseDb(const FittedBand& band, double sampleRate, const std::vector<double>& freqs,
                    std::vector<double>& outDb);

// A shelf to try at one end of the residual (low side when lowSide), or none when the end's
// first half octave averages below 0.3 dB.
std::optional<FittedBand> shelfCandidate(const std::vector<double>& residual, const std::vector<double>& freqs,
                                         bool lowSide);

// Gaussian elimination with partial pivoting of an n x n row-major matrix, in place; the solution
// is left in rhs. False when a pivot is below 1e-300 in magnitude.
bool solveLinear(double* matrix, double* rhs, int n) noexcept;

} // namespace zolt
