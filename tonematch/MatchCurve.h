// The Tone Match correction curve: the gain at each band centre that gives the input the
// reference's tonal balance. Pure; called on the message thread.
#pragma once

#include <vector>

namespace zolt
{

struct MatchCurve
{
    std::vector<double> freqs;   // Hz, ascending band centres
    std::vector<double> gainsDb; // correction at each frequency
    bool empty() const noexcept { return freqs.empty(); }
};

// Both spectra are linear band powers on the 1/24-octave grid; each top is the highest frequency
// at which that spectrum is trusted. An empty curve means no match is possible.
MatchCurve matchCurve(const double* reference240, double referenceTop, const double* input240, double inputTop,
                      double detail, double amount);

} // namespace zolt
