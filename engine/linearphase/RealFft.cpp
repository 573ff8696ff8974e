/*
 * Computes the forward and inverse real transform of size N through one complex transform of N / 2
 * points. Even samples become real parts and odd samples imaginary parts, and a split step with
 * the factors e^(-2πik/N) separates the two halves' spectra into bins 0 ... N / 2. setup allocates
 * all tables and work arrays; forward and inverse allocate nothing but share those work arrays, so
 * one instance serves one caller at a time.
 */
#include "engine/linearphase/RealFft.h"

#include "engine/WideVectors.h"

#include <immintrin.h>

#include <cmath>
#include <numbers>
#include <utility>

namespace zolt
{

namespace
{

// The radix-2 butterflies of one group: a += w b, b = a - w b, over h points.
void butterflies(double* aRe, double* aIm, double* bRe, double* bIm, const double* wc, const double* ws, int h) noexcept
{
    for (int m = 0; m < h; ++m)
    {
        const double tr = wc[m] * bRe[m] - ws[m] * bIm[m];
        const double ti = wc[m] * bIm[m] + ws[m] * bRe[m];
        bRe[m] = aRe[m] - tr;
        bIm[m] = aIm[m] - ti;
        aRe[m] += tr;
        aIm[m] += ti;
    }
}

// The same, four points at a time with the same operations in the same order (no fused multiply-adds); h is a
// multiple of four.
__attribute__((target("avx"))) void butterfliesWide(double* aRe, double* aIm, double* bRe, double* bIm,
                                                    const double* wc, const double* ws, int h) noexcept
{
    for (int m = 0; m < h; m += 4)
    {
        const __m256d c = _mm256_loadu_pd(wc + m), s = _mm256_loadu_pd(ws + m);
        const __m256d br = _mm256_loadu_pd(bRe + m), bi = _mm256_loadu_pd(bIm + m);
        const __m256d ar = _mm256_loadu_pd(aRe + m), ai = _mm256_loadu_pd(aIm + m);
        const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(c, br), _mm256_mul_pd(s, bi));
        const __m256d ti = _mm256_add_pd(_mm256_mul_pd(c, bi), _mm256_mul_pd(s, br));
        _mm256_storeu_pd(bRe + m, _mm256_sub_pd(ar, tr));
        _mm256_storeu_pd(bIm + m, _mm256_sub_pd(ai, ti));
        _mm256_storeu_pd(aRe + m, _mm256_add_pd(ar, tr));
        _mm256_storeu_pd(aIm + m, _mm256_add_pd(ai, ti));
    }
}

} // namespace

void RealFft::setup(int newSize)
{
    // Sizes below 2 become 2; stages is log2 of half rounded up, so 1024 gives half = 512 and 9
    // stages.
    size = newSize < 2 ? 2 : newSize;
    half = size / 2;
    stages = 0;
    while ((1 << stages) < half)
        ++stages;

    const auto n = static_cast<std::size_t>(half);
    bitReverse.assign(n, 0);
    // bitReverse[i] mirrors the low stages bits of i: with 8 points, 1 (001) maps to 4 (100) and 3
    // (011) maps to 6 (110).
    for (int i = 0; i < half; ++i)
    {
        int reversed = 0;
        for (int b = 0; b < stages; ++b)
            if ((i >> b) & 1)
                reversed |= 1 << (stages - 1 - b);
        bitReverse[static_cast<std::size_t>(i)] = reversed;
    }

    stageOffsets.assign(static_cast<std::size_t>(stages + 1), 0);
    twiddleCos.clear();
    twiddleSin.clear();
    twiddleCos.reserve(n);
    twiddleSin.reserve(n);
    int stage = 0;
    // The stage with half-span h stores h factors e^(-πij/h) from its stageOffsets entry; spans 1
    // and 2 are stored, but transform works them out without factors.
    for (int h = 1; h < half; h *= 2, ++stage)
    {
        stageOffsets[static_cast<std::size_t>(stage)] = static_cast<int>(twiddleCos.size());
        for (int j = 0; j < h; ++j)
        {
            const double angle = -2.0 * std::numbers::pi * j / (2.0 * h);
            twiddleCos.push_back(std::cos(angle));
            twiddleSin.push_back(std::sin(angle));
        }
    }
    stageOffsets[static_cast<std::size_t>(stages)] = static_cast<int>(twiddleCos.size());

    splitCos.assign(n + 1, 0.0);
    splitSin.assign(n + 1, 0.0);
    // Split factors e^(-2πik/N) for k = 0 ... N / 2, shared by forward and inverse.
    for (int i = 0; i <= half; ++i)
    {
        const double angle = -2.0 * std::numbers::pi * i / size;
        splitCos[static_cast<std::size_t>(i)] = std::cos(angle);
        splitSin[static_cast<std::size_t>(i)] = std::sin(angle);
    }
    workRe.assign(n, 0.0);
    workIm.assign(n, 0.0);
}

void RealFft::transform(double* re, double* im) noexcept
{
    const int n = half;
    const int* rev = bitReverse.data();
    // Swapping only when j > i exchanges each pair once; a second swap would undo it.
    for (int i = 0; i < n; ++i)
    {
        const int j = rev[i];
        if (j > i)
        {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }

    if (n >= 2)
    {
        for (int i = 0; i < n; i += 2)
        {
            const double r0 = re[i], i0 = im[i], r1 = re[i + 1], i1 = im[i + 1];
            re[i] = r0 + r1;
            im[i] = i0 + i1;
            re[i + 1] = r0 - r1;
            im[i + 1] = i0 - i1;
        }
    }

    // Span-2 stage: the factors are 1 and -j, so the second butterfly needs no multiply.
    if (n >= 4)
    {
        for (int i = 0; i < n; i += 4)
        {
            const double r0 = re[i], i0 = im[i];
            const double r1 = re[i + 1], i1 = im[i + 1];
            const double r2 = re[i + 2], i2 = im[i + 2];
            const double r3 = re[i + 3], i3 = im[i + 3];
            re[i] = r0 + r2;
            im[i] = i0 + i2;
            re[i + 2] = r0 - r2;
            im[i + 2] = i0 - i2;
            // t = -j * x3
            const double tr = i3, ti = -r3;
            re[i + 1] = r1 + tr;
            im[i + 1] = i1 + ti;
            re[i + 3] = r1 - tr;
            im[i + 3] = i1 - ti;
        }
    }

    const bool wide = wideVectorsEnabled();
    int stage = 2;
    // The remaining stages start at span 4, so every span is a multiple of four, as
    // butterfliesWide requires.
    for (int h = 4; h < n; h *= 2, ++stage)
    {
        const double* wc = twiddleCos.data() + stageOffsets[static_cast<std::size_t>(stage)];
        const double* ws = twiddleSin.data() + stageOffsets[static_cast<std::size_t>(stage)];
        for (int c = 0; c < n; c += 2 * h)
        {
            if (wide)
                butterfliesWide(re + c, im + c, re + c + h, im + c + h, wc, ws, h);
            else
                butterflies(re + c, im + c, re + c + h, im + c + h, wc, ws, h);
        }
    }
}

// Reads 2 * half samples and writes half + 1 bins into re and im.
void RealFft::forward(const double* input, double* re, double* im) noexcept
{
    const int n = half;
    double* zr = workRe.data();
    double* zi = workIm.data();
    for (int t = 0; t < n; ++t)
    {
        zr[t] = input[2 * t];
        zi[t] = input[2 * t + 1];
    }
    transform(zr, zi);

    const double z0r = zr[0], z0i = zi[0];
    for (int k = 1; k < n; ++k)
    {
        const double ar = zr[k], ai = zi[k];
        const double br = zr[n - k], bi = -zi[n - k]; // Y = conj(Z[n-k])
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
        // O = (Z - Y) / (2j) = (im, -re) / 2 of the difference
        const double dr = ar - br, di = ai - bi;
        const double orr = 0.5 * di, oi = -0.5 * dr;
        const double wr = splitCos[static_cast<std::size_t>(k)], wi = splitSin[static_cast<std::size_t>(k)];
        // X[k] = E[k] + W^k O[k], where E and O are the spectra of the even and odd samples.
        re[k] = er + wr * orr - wi * oi;
        im[k] = ei + wr * oi + wi * orr;
    }
    // At k = 0 both E and O are real: bin 0 is their sum and bin half their difference, and
    // neither has an imaginary part.
    re[0] = z0r + z0i;
    im[0] = 0.0;
    re[n] = z0r - z0i;
    im[n] = 0.0;
}

// Reverses forward: rebuilds Z from bins 0 ... half, then an unnormalised inverse of half points,
// scaled by 1 / half, gives 2 * half samples.
void RealFft::inverse(const double* re, const double* im, double* output) noexcept
{
    const int n = half;
    double* zr = workRe.data();
    double* zi = workIm.data();
    for (int k = 0; k < n; ++k)
    {
        // The imaginary parts of bins 0 and half are ignored, since a real signal's spectrum has
        // none there.
        const double xr = re[k], xi = k == 0 ? 0.0 : im[k];
        const double yr = re[n - k], yi = k == 0 ? 0.0 : -im[n - k]; // conj(bin n-k)
        const double er = 0.5 * (xr + yr), ei = 0.5 * (xi + yi);
        const double dr = 0.5 * (xr - yr), di = 0.5 * (xi - yi);
        // O = D * conj(W)
        const double wr = splitCos[static_cast<std::size_t>(k)], wi = -splitSin[static_cast<std::size_t>(k)];
        const double orr = dr * wr - di * wi, oi = dr * wi + di * wr;
        // z = E + j O
        zr[k] = er - oi;
        zi[k] = ei + orr;
    }
    // Exchanging the real and imaginary arrays turns the forward transform into the unnormalised inverse.
    transform(zi, zr);
    // The transform wrote its real part into zi and its imaginary part into zr, so reading zr as
    // real and zi as imaginary undoes the exchange; 1 / half is the normalisation.
    const double scale = 1.0 / n;
    for (int t = 0; t < n; ++t)
    {
        output[2 * t] = zr[t] * scale;
        output[2 * t + 1] = zi[t] * scale;
    }
}

} // namespace zolt
