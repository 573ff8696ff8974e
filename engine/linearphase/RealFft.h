// The system's own FFT: radix-2, double precision, for real signals of a power-of-two length.
// Forward is the unnormalised DFT, inverse its exact inverse. setup allocates; forward, inverse and
// transform do not, but share work buffers, so one object serves one thread at a time.
#pragma once

#include <vector>

namespace zolt
{

class RealFft
{
public:
    // Fills every table for a transform of size points (a power of two, at least 2). Allocates.
    void setup(int size);

    int getSize() const noexcept { return size; }

    // size samples in, size/2 + 1 bins out; the imaginary parts of bins 0 and size/2 are 0.
    void forward(const double* input, double* re, double* im) noexcept;

    // size/2 + 1 bins in (imaginary parts of bins 0 and size/2 taken as 0), size samples out.
    void inverse(const double* re, const double* im, double* output) noexcept;

    // In-place forward complex transform of size/2 points on separate real and imaginary arrays.
    void transform(double* re, double* im) noexcept;

private:
    int size = 0;
    int half = 0;
    int stages = 0;
    std::vector<int> bitReverse;
    std::vector<int> stageOffsets;
    std::vector<double> twiddleCos, twiddleSin;
    std::vector<double> splitCos, splitSin;
    std::vector<double> workRe, workIm;
};

} // namespace zolt
