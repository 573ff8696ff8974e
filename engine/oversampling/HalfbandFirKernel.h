// The inner sums of the half-band interpolator and decimator over a run of outputs, with the vector width the CPU
// offers (chosen once at run time; the build itself targets baseline x86-64). Every width adds in the same order,
// so the result does not depend on the CPU or on how the signal is chunked.
#pragma once

namespace zolt
{

// For j < count: out[j] = sum over i < halfLength of g[i] * (w[j + 2 halfLength - 1 - i] + w[j + i]), taps i, i + 1,
// i + 2, i + 3 in four partial sums (the taps past the last multiple of four in the first), added as
// (s0 + s1) + (s2 + s3). w holds count + 2 halfLength - 1 samples, oldest first.
void halfbandSums(const double* g, int halfLength, const double* w, int count, double* out) noexcept;

} // namespace zolt
