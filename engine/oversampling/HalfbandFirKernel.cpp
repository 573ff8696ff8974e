/*
 * Computes the symmetric-pair sums of the half-band filters. Each output adds, for every
 * coefficient, the two window samples that lie the same distance from the two ends of its span.
 * halfbandSums takes the AVX path when wideVectorsEnabled reports it and the SSE2 path otherwise.
 * The AVX path passes its leftover outputs to SSE2, and SSE2 passes its single leftover to sumOne.
 * All three give tap i to the same one of four partial sums, multiply and add as separate steps,
 * and combine as (s0 + s1) + (s2 + s3), so every lane rounds exactly like the scalar form.
 */
#include "engine/oversampling/HalfbandFirKernel.h"

#include "engine/WideVectors.h"

#include <immintrin.h>

namespace zolt
{
namespace
{

// One output, as each lane of the vector forms computes it.
inline double sumOne(const double* g, int halfLength, const double* w) noexcept
{
    // x is the newest sample of this output's span of 2L samples and w[0] its oldest. Pair i is
    // x[-i] + w[i]. For L = 2 the span is w[0..3], giving g[0] * (w[3] + w[0]) + g[1] * (w[2] +
    // w[1]).
    const double* x = w + 2 * halfLength - 1;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    // Taps go to the four sums by i mod 4. Taps left over past the last multiple of four go into
    // s0, matching the vector paths.
    for (; i + 4 <= halfLength; i += 4)
    {
        s0 += g[i] * (x[-i] + w[i]);
        s1 += g[i + 1] * (x[-i - 1] + w[i + 1]);
        s2 += g[i + 2] * (x[-i - 2] + w[i + 2]);
        s3 += g[i + 3] * (x[-i - 3] + w[i + 3]);
    }
    for (; i < halfLength; ++i)
        s0 += g[i] * (x[-i] + w[i]);
    return (s0 + s1) + (s2 + s3);
}

// Two consecutive outputs per register.
void sumsSse2(const double* g, int halfLength, const double* w, int count, double* out) noexcept
{
    // last is the offset of the newest sample in the span of output 0. For output j the span
    // starts at w + j.
    const int last = 2 * halfLength - 1;
    int j = 0;
    for (; j + 2 <= count; j += 2)
    {
        // Unaligned loads of two neighbouring samples give lane 0 the pair for output j and lane 1
        // the pair for output j + 1.
        const double* x = w + j + last;
        const double* m = w + j;
        __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        int i = 0;
        for (; i + 4 <= halfLength; i += 4)
        {
            // A separate multiply and add, rather than a fused one, keep the rounding the same as
            // sumOne.
            s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_set1_pd(g[i]), _mm_add_pd(_mm_loadu_pd(x - i), _mm_loadu_pd(m + i))));
            s1 = _mm_add_pd(
                s1, _mm_mul_pd(_mm_set1_pd(g[i + 1]), _mm_add_pd(_mm_loadu_pd(x - i - 1), _mm_loadu_pd(m + i + 1))));
            s2 = _mm_add_pd(
                s2, _mm_mul_pd(_mm_set1_pd(g[i + 2]), _mm_add_pd(_mm_loadu_pd(x - i - 2), _mm_loadu_pd(m + i + 2))));
            s3 = _mm_add_pd(
                s3, _mm_mul_pd(_mm_set1_pd(g[i + 3]), _mm_add_pd(_mm_loadu_pd(x - i - 3), _mm_loadu_pd(m + i + 3))));
        }
        for (; i < halfLength; ++i)
            s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_set1_pd(g[i]), _mm_add_pd(_mm_loadu_pd(x - i), _mm_loadu_pd(m + i))));
        _mm_storeu_pd(out + j, _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3)));
    }
    // When count is odd, the last output goes through the scalar form.
    for (; j < count; ++j)
        out[j] = sumOne(g, halfLength, w + j);
}

// Four consecutive outputs per register. AVX without FMA: a fused multiply-add would round differently.
__attribute__((target("avx"))) void sumsAvx(const double* g, int halfLength, const double* w, int count,
                                            double* out) noexcept
{
    const int last = 2 * halfLength - 1;
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        // Each iteration fills four consecutive outputs, one per lane, with the same per-lane
        // arithmetic as the SSE2 path.
        const double* x = w + j + last;
        const double* m = w + j;
        __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        int i = 0;
        for (; i + 4 <= halfLength; i += 4)
        {
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_broadcast_sd(g + i),
                                                 _mm256_add_pd(_mm256_loadu_pd(x - i), _mm256_loadu_pd(m + i))));
            s1 =
                _mm256_add_pd(s1, _mm256_mul_pd(_mm256_broadcast_sd(g + i + 1),
                                                _mm256_add_pd(_mm256_loadu_pd(x - i - 1), _mm256_loadu_pd(m + i + 1))));
            s2 =
                _mm256_add_pd(s2, _mm256_mul_pd(_mm256_broadcast_sd(g + i + 2),
                                                _mm256_add_pd(_mm256_loadu_pd(x - i - 2), _mm256_loadu_pd(m + i + 2))));
            s3 =
                _mm256_add_pd(s3, _mm256_mul_pd(_mm256_broadcast_sd(g + i + 3),
                                                _mm256_add_pd(_mm256_loadu_pd(x - i - 3), _mm256_loadu_pd(m + i + 3))));
        }
        for (; i < halfLength; ++i)
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_broadcast_sd(g + i),
                                                 _mm256_add_pd(_mm256_loadu_pd(x - i), _mm256_loadu_pd(m + i))));
        _mm256_storeu_pd(out + j, _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)));
    }
    // Up to three leftover outputs go to SSE2 with w and out moved on by j, so its indexing starts
    // again at 0. With count 7, AVX does outputs 0..3, SSE2 does 4 and 5, and sumOne does 6.
    if (j < count)
        sumsSse2(g, halfLength, w + j, count - j, out + j);
}

} // namespace

void halfbandSums(const double* g, int halfLength, const double* w, int count, double* out) noexcept
{
    // The same sums come out of either path, so the choice changes only the speed.
    if (wideVectorsEnabled())
        sumsAvx(g, halfLength, w, count, out);
    else
        sumsSse2(g, halfLength, w, count, out);
}

} // namespace zolt
