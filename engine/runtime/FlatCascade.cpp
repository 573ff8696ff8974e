#include "engine/runtime/FlatCascade.h"

#include "engine/WideVectors.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

namespace zolt
{

namespace
{

inline std::size_t at(int i) noexcept
{
    return static_cast<std::size_t>(i);
}

inline __m128d loadPair(const double* p) noexcept
{
    return _mm_load_pd(p);
}

// The sections of a group each run their own recurrence; a group of four keeps four of them in flight while its
// coefficients stay close to the registers.
constexpr std::size_t groupSize = 4;

struct Coefficients
{
    __m128d b0, b1, b2, a1, a2;
};

template <typename Section> inline Coefficients coefficientsOf(const Section& s) noexcept
{
    return {s.b0, s.b1, s.b2, s.a1, s.a2};
}

// One transposed direct form II step, in the order of RampedCascade::filter.
inline __m128d step(const Coefficients& c, __m128d& s1, __m128d& s2, __m128d x) noexcept
{
    const __m128d y = _mm_add_pd(_mm_mul_pd(c.b0, x), s1);
    s1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(c.b1, x), _mm_mul_pd(c.a1, y)), s2);
    s2 = _mm_sub_pd(_mm_mul_pd(c.b2, x), _mm_mul_pd(c.a2, y));
    return y;
}

template <std::size_t G, typename Section> void runSettled(Section* sections, auto* x, int count) noexcept
{
    Coefficients c[G];
    __m128d s1[G], s2[G];
    for (std::size_t g = 0; g < G; ++g)
    {
        c[g] = coefficientsOf(sections[g]);
        s1[g] = sections[g].s1;
        s2[g] = sections[g].s2;
    }
    for (int t = 0; t < count; ++t)
    {
        __m128d v = x[t].v;
        for (std::size_t g = 0; g < G; ++g)
            v = step(c[g], s1[g], s2[g], v);
        x[t].v = v;
    }
    for (std::size_t g = 0; g < G; ++g)
    {
        sections[g].s1 = s1[g];
        sections[g].s2 = s2[g];
    }
}

// As runSettled, with each section's coefficients ticking before each sample as RampedCascade does: a step per
// sample, the target exactly on the last one, and on a curve the step changing as it goes. The coefficients reached
// are left in the sections, a curve's steps in its ramps.
template <std::size_t G, bool Curve, typename Section, typename Ramp>
void runRamped(Section* sections, Ramp* ramps, auto* x, int count) noexcept
{
    Coefficients c[G], d[G];
    __m128d s1[G], s2[G];
    int left[G];
    for (std::size_t g = 0; g < G; ++g)
    {
        c[g] = coefficientsOf(sections[g]);
        d[g] = coefficientsOf(ramps[g]);
        s1[g] = sections[g].s1;
        s2[g] = sections[g].s2;
        left[g] = ramps[g].left;
    }
    for (int t = 0; t < count; ++t)
    {
        __m128d v = x[t].v;
        for (std::size_t g = 0; g < G; ++g)
        {
            if (left[g] > 0)
            {
                const Ramp& r = ramps[g];
                if (--left[g] == 0)
                {
                    c[g] = {r.t0, r.t1, r.t2, r.t3, r.t4};
                }
                else
                {
                    c[g].b0 = _mm_add_pd(c[g].b0, d[g].b0);
                    c[g].b1 = _mm_add_pd(c[g].b1, d[g].b1);
                    c[g].b2 = _mm_add_pd(c[g].b2, d[g].b2);
                    c[g].a1 = _mm_add_pd(c[g].a1, d[g].a1);
                    c[g].a2 = _mm_add_pd(c[g].a2, d[g].a2);
                    if constexpr (Curve)
                    {
                        d[g].b0 = _mm_add_pd(d[g].b0, r.d0);
                        d[g].b1 = _mm_add_pd(d[g].b1, r.d1);
                        d[g].b2 = _mm_add_pd(d[g].b2, r.d2);
                        d[g].a1 = _mm_add_pd(d[g].a1, r.d3);
                        d[g].a2 = _mm_add_pd(d[g].a2, r.d4);
                    }
                }
            }
            v = step(c[g], s1[g], s2[g], v);
        }
        x[t].v = v;
    }
    for (std::size_t g = 0; g < G; ++g)
    {
        sections[g].b0 = c[g].b0;
        sections[g].b1 = c[g].b1;
        sections[g].b2 = c[g].b2;
        sections[g].a1 = c[g].a1;
        sections[g].a2 = c[g].a2;
        sections[g].s1 = s1[g];
        sections[g].s2 = s2[g];
        if constexpr (Curve)
        {
            ramps[g].b0 = d[g].b0;
            ramps[g].b1 = d[g].b1;
            ramps[g].b2 = d[g].b2;
            ramps[g].a1 = d[g].a1;
            ramps[g].a2 = d[g].a2;
        }
    }
}

// Settled sections in pairs, one pair to a 256-bit register: section 2p in the low half, 2p + 1 in the high half,
// each with both channels. The second section of a pair needs the first one's output of the same sample, so the
// sections are skewed: at step t section k works on sample t - k, its input the output of section k - 1 at the step
// before. Steps at the ends, where some sections have no sample, keep those sections' states as they were. Each
// section does the arithmetic of step in the same order and without fused multiply-adds, so the output is the same
// bit for bit.
struct Avx
{
    __m256d b0, b1, b2, a1, a2;
};

__attribute__((target("avx"))) inline __m256d joinAvx(__m128d low, __m128d high) noexcept
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}

// Two sections' (or their ramps') coefficients, one to each half of the registers, and back.
template <typename Lanes> __attribute__((target("avx"))) inline Avx joinedAvx(const Lanes& lo, const Lanes& hi) noexcept
{
    return {joinAvx(lo.b0, hi.b0), joinAvx(lo.b1, hi.b1), joinAvx(lo.b2, hi.b2), joinAvx(lo.a1, hi.a1),
            joinAvx(lo.a2, hi.a2)};
}

template <typename Lanes>
__attribute__((target("avx"))) inline void splitAvx(const Avx& v, Lanes& lo, Lanes& hi) noexcept
{
    lo.b0 = _mm256_castpd256_pd128(v.b0);
    lo.b1 = _mm256_castpd256_pd128(v.b1);
    lo.b2 = _mm256_castpd256_pd128(v.b2);
    lo.a1 = _mm256_castpd256_pd128(v.a1);
    lo.a2 = _mm256_castpd256_pd128(v.a2);
    hi.b0 = _mm256_extractf128_pd(v.b0, 1);
    hi.b1 = _mm256_extractf128_pd(v.b1, 1);
    hi.b2 = _mm256_extractf128_pd(v.b2, 1);
    hi.a1 = _mm256_extractf128_pd(v.a1, 1);
    hi.a2 = _mm256_extractf128_pd(v.a2, 1);
}

__attribute__((target("avx"))) inline __m256d stepAvx(const Avx& c, __m256d& s1, __m256d& s2, __m256d x) noexcept
{
    const __m256d y = _mm256_add_pd(_mm256_mul_pd(c.b0, x), s1);
    s1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(c.b1, x), _mm256_mul_pd(c.a1, y)), s2);
    s2 = _mm256_sub_pd(_mm256_mul_pd(c.b2, x), _mm256_mul_pd(c.a2, y));
    return y;
}

template <std::size_t P, typename Section, typename Frame>
__attribute__((target("avx"))) void runSettledAvx(Section* sections, Frame* x, int count) noexcept
{
    constexpr int pairs = static_cast<int>(P);
    Avx c[P];
    __m256d s1[P], s2[P], y[P], first[P];
    for (int p = 0; p < pairs; ++p)
    {
        const Section& lo = sections[2 * p];
        const Section& hi = sections[2 * p + 1];
        c[p] = joinedAvx(lo, hi);
        s1[p] = joinAvx(lo.s1, hi.s1);
        s2[p] = joinAvx(lo.s2, hi.s2);
        y[p] = _mm256_setzero_pd();
        first[p] = _mm256_set_pd(2 * p + 1, 2 * p + 1, 2 * p, 2 * p); // the section of each lane
    }
    constexpr int lag = 2 * pairs - 1; // steps from a sample entering to it leaving
    const int steps = count + lag;
    const auto inputs = [&](int t, __m256d* in) __attribute__((target("avx")))
    {
        const __m128d fresh = t < count ? x[t].v : _mm_setzero_pd();
        in[0] = _mm256_permute2f128_pd(_mm256_castpd128_pd256(fresh), y[0], 0x20);
        for (int p = 1; p < pairs; ++p)
            in[p] = _mm256_permute2f128_pd(y[p - 1], y[p], 0x21);
    };
    const auto output = [&](int t) __attribute__((target("avx")))
    {
        if (t >= lag)
            x[t - lag].v = _mm256_extractf128_pd(y[pairs - 1], 1);
    };
    // A step where some sections have no sample: they keep their states.
    const auto edgeStep = [&](int t) __attribute__((target("avx")))
    {
        __m256d in[P];
        inputs(t, in);
        const __m256d now = _mm256_set1_pd(t);
        const __m256d end = _mm256_set1_pd(count);
        for (int p = 0; p < pairs; ++p)
        {
            const __m256d sample = _mm256_sub_pd(now, first[p]);
            const __m256d active = _mm256_and_pd(_mm256_cmp_pd(sample, _mm256_setzero_pd(), _CMP_GE_OQ),
                                                 _mm256_cmp_pd(sample, end, _CMP_LT_OQ));
            __m256d n1 = s1[p], n2 = s2[p];
            y[p] = stepAvx(c[p], n1, n2, in[p]);
            s1[p] = _mm256_blendv_pd(s1[p], n1, active);
            s2[p] = _mm256_blendv_pd(s2[p], n2, active);
        }
        output(t);
    };
    const int bodyEnd = std::max(lag, count);
    int t = 0;
    for (; t < std::min(lag, steps); ++t)
        edgeStep(t);
    for (; t < bodyEnd; ++t)
    {
        __m256d in[P];
        inputs(t, in);
        for (int p = 0; p < pairs; ++p)
            y[p] = stepAvx(c[p], s1[p], s2[p], in[p]);
        output(t);
    }
    for (; t < steps; ++t)
        edgeStep(t);
    for (int p = 0; p < pairs; ++p)
    {
        sections[2 * p].s1 = _mm256_castpd256_pd128(s1[p]);
        sections[2 * p].s2 = _mm256_castpd256_pd128(s2[p]);
        sections[2 * p + 1].s1 = _mm256_extractf128_pd(s1[p], 1);
        sections[2 * p + 1].s2 = _mm256_extractf128_pd(s2[p], 1);
    }
}

// As runSettledAvx for sections some or all of which ramp: each lane ticks its section's coefficients before each of
// its own samples as runRamped does (a step per sample, the target exactly on the last, a curve's step changing). The
// steps fall into phases between the steps where some section starts its samples, takes its last tick, stops ticking or
// ends: within a phase every lane does the same thing at each step, so a phase runs one loop that ticks every lane,
// some lanes (keeping the others' coefficients) or none, and keeps the states of lanes without a sample only where
// there are such lanes.
enum class Ticks
{
    none,
    all,
    some,
    last // one step, on which some lanes land on their targets
};

template <std::size_t P, bool Curve, typename Section, typename Ramp, typename Frame>
__attribute__((target("avx"))) void runRampedAvx(Section* sections, Ramp* ramps, Frame* x, int count) noexcept
{
    constexpr int pairs = static_cast<int>(P);
    constexpr int lanes = 2 * pairs; // sections, each in two lanes
    Avx c[P], step[P], target[P], change[P];
    __m256d s1[P], s2[P], y[P];
    int left[2 * P];
    for (int p = 0; p < pairs; ++p)
    {
        const Section& lo = sections[2 * p];
        const Section& hi = sections[2 * p + 1];
        const Ramp& rl = ramps[2 * p];
        const Ramp& rh = ramps[2 * p + 1];
        c[p] = joinedAvx(lo, hi);
        step[p] = joinedAvx(rl, rh);
        target[p] = {joinAvx(rl.t0, rh.t0), joinAvx(rl.t1, rh.t1), joinAvx(rl.t2, rh.t2), joinAvx(rl.t3, rh.t3),
                     joinAvx(rl.t4, rh.t4)};
        if constexpr (Curve)
            change[p] = {joinAvx(rl.d0, rh.d0), joinAvx(rl.d1, rh.d1), joinAvx(rl.d2, rh.d2), joinAvx(rl.d3, rh.d3),
                         joinAvx(rl.d4, rh.d4)};
        s1[p] = joinAvx(lo.s1, hi.s1);
        s2[p] = joinAvx(lo.s2, hi.s2);
        y[p] = _mm256_setzero_pd();
        left[2 * p] = rl.left;
        left[2 * p + 1] = rh.left;
    }
    constexpr int lag = lanes - 1; // steps from a sample entering to it leaving
    const int steps = count + lag;

    // Section k works on sample t - k at step t and has left[k] ticks to go before its first sample.
    int bounds[4 * 2 * P + 1]; // in order
    int boundCount = 0;
    const auto bound = [&](int t)
    {
        if (t <= 0 || t >= steps)
            return;
        int i = boundCount++;
        for (; i > 0 && bounds[i - 1] > t; --i)
            bounds[i] = bounds[i - 1];
        bounds[i] = t;
    };
    for (int k = 0; k < lanes; ++k)
    {
        bound(k);
        bound(k + count);
        if (left[k] >= 1 && left[k] <= count)
        {
            bound(k + left[k] - 1);
            bound(k + left[k]);
        }
    }
    bounds[boundCount++] = steps;

    const auto phase = [&]<Ticks T, bool Idle>(int from, int to, const __m256d* ticking, const __m256d* landing,
                                               const __m256d* active) __attribute__((target("avx")))
    {
        for (int t = from; t < to; ++t)
        {
            __m256d in[P];
            const __m128d fresh = t < count ? x[t].v : _mm_setzero_pd();
            in[0] = _mm256_permute2f128_pd(_mm256_castpd128_pd256(fresh), y[0], 0x20);
            for (int p = 1; p < pairs; ++p)
                in[p] = _mm256_permute2f128_pd(y[p - 1], y[p], 0x21);
            for (int p = 0; p < pairs; ++p)
            {
                const auto tick = [&](__m256d & v, const __m256d& d, const __m256d& goal) __attribute__((target("avx")))
                {
                    if constexpr (T == Ticks::all)
                        v = _mm256_add_pd(v, d);
                    else if constexpr (T == Ticks::some)
                        v = _mm256_blendv_pd(v, _mm256_add_pd(v, d), ticking[p]);
                    else if constexpr (T == Ticks::last)
                        v = _mm256_blendv_pd(v, _mm256_blendv_pd(_mm256_add_pd(v, d), goal, landing[p]), ticking[p]);
                };
                if constexpr (T != Ticks::none)
                {
                    tick(c[p].b0, step[p].b0, target[p].b0);
                    tick(c[p].b1, step[p].b1, target[p].b1);
                    tick(c[p].b2, step[p].b2, target[p].b2);
                    tick(c[p].a1, step[p].a1, target[p].a1);
                    tick(c[p].a2, step[p].a2, target[p].a2);
                }
                if constexpr (Curve && T != Ticks::none)
                {
                    // The step of a lane that lands is not read again.
                    const auto grow = [&](__m256d & v, const __m256d& d) __attribute__((target("avx")))
                    {
                        if constexpr (T == Ticks::all)
                            v = _mm256_add_pd(v, d);
                        else
                            v = _mm256_blendv_pd(v, _mm256_add_pd(v, d), ticking[p]);
                    };
                    grow(step[p].b0, change[p].b0);
                    grow(step[p].b1, change[p].b1);
                    grow(step[p].b2, change[p].b2);
                    grow(step[p].a1, change[p].a1);
                    grow(step[p].a2, change[p].a2);
                }
                if constexpr (Idle)
                {
                    __m256d n1 = s1[p], n2 = s2[p];
                    y[p] = stepAvx(c[p], n1, n2, in[p]);
                    s1[p] = _mm256_blendv_pd(s1[p], n1, active[p]);
                    s2[p] = _mm256_blendv_pd(s2[p], n2, active[p]);
                }
                else
                {
                    y[p] = stepAvx(c[p], s1[p], s2[p], in[p]);
                }
            }
            if (t >= lag)
                x[t - lag].v = _mm256_extractf128_pd(y[pairs - 1], 1);
        }
    };

    const __m256d none = _mm256_setzero_pd();
    const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (int b = 0, from = 0; b < boundCount; ++b)
    {
        const int to = bounds[b];
        if (to <= from)
            continue;
        __m256d ticking[P], landing[P], active[P];
        bool anyTick = false, allTick = true, anyLast = false, anyIdle = false;
        for (int p = 0; p < pairs; ++p)
        {
            bool t[2], l[2], a[2];
            for (int h = 0; h < 2; ++h)
            {
                const int k = 2 * p + h;
                const int sample = from - k;
                a[h] = sample >= 0 && sample < count;
                t[h] = a[h] && sample < left[k];
                l[h] = t[h] && sample == left[k] - 1;
                anyTick = anyTick || t[h];
                allTick = allTick && t[h];
                anyLast = anyLast || l[h];
                anyIdle = anyIdle || !a[h];
            }
            const auto mask = [&](const bool* m) __attribute__((target("avx")))
            {
                return _mm256_blend_pd(m[0] ? every : none, m[1] ? every : none, 0b1100);
            };
            ticking[p] = mask(t);
            landing[p] = mask(l);
            active[p] = mask(a);
        }
        const auto run = [&]<Ticks T>() __attribute__((target("avx")))
        {
            if (anyIdle)
                phase.template operator()<T, true>(from, to, ticking, landing, active);
            else
                phase.template operator()<T, false>(from, to, ticking, landing, active);
        };
        if (anyLast)
            run.template operator()<Ticks::last>();
        else if (allTick)
            run.template operator()<Ticks::all>();
        else if (anyTick)
            run.template operator()<Ticks::some>();
        else
            run.template operator()<Ticks::none>();
        from = to;
    }
    for (int p = 0; p < pairs; ++p)
    {
        Section& lo = sections[2 * p];
        Section& hi = sections[2 * p + 1];
        splitAvx(c[p], lo, hi);
        lo.s1 = _mm256_castpd256_pd128(s1[p]);
        lo.s2 = _mm256_castpd256_pd128(s2[p]);
        hi.s1 = _mm256_extractf128_pd(s1[p], 1);
        hi.s2 = _mm256_extractf128_pd(s2[p], 1);
        if constexpr (Curve)
        {
            splitAvx(step[p], ramps[2 * p], ramps[2 * p + 1]);
        }
    }
}

// As runRampedAvx for a group of four sections (two pairs), without its phases: a section's coefficients depend only
// on its own sample, so they are worked out sample by sample ahead of the steps, each coefficient of the four sections
// in one register (the two channels' lanes of a section hold the same ones; in the order 0, 2, 1, 3, so that doubling
// its even or odd lanes gives pair 0's or pair 1's): the same additions, half as many. A step then takes each pair's
// lanes from the samples they work on, and keeps the states of lanes without a sample only at the ends.
template <bool Curve, typename Section, typename Ramp, typename Frame>
__attribute__((target("avx"))) void runRampedFourAvx(Section* sections, Ramp* ramps, Frame* x, int count) noexcept
{
    const auto join = [&](auto field) __attribute__((target("avx")))
    {
        // Sections 0, 2, 1, 3.
        return _mm256_set_m128d(_mm_unpacklo_pd(field(1), field(3)), _mm_unpacklo_pd(field(0), field(2)));
    };
    Avx c{}, st{}, ch{}, goal{};
    // The coefficients of section k before sample n, n = -1 .. count - 1 (from room on), doubled in the pairs' order.
    constexpr int room = 4;
    constexpr int span = 32;
    alignas(32) double even[span + 2 * room][5][4], odd[span + 2 * room][5][4];
    c = {join([&](int k) { return sections[k].b0; }), join([&](int k) { return sections[k].b1; }),
         join([&](int k) { return sections[k].b2; }), join([&](int k) { return sections[k].a1; }),
         join([&](int k) { return sections[k].a2; })};
    st = {join([&](int k) { return ramps[k].b0; }), join([&](int k) { return ramps[k].b1; }),
          join([&](int k) { return ramps[k].b2; }), join([&](int k) { return ramps[k].a1; }),
          join([&](int k) { return ramps[k].a2; })};
    goal = {join([&](int k) { return ramps[k].t0; }), join([&](int k) { return ramps[k].t1; }),
            join([&](int k) { return ramps[k].t2; }), join([&](int k) { return ramps[k].t3; }),
            join([&](int k) { return ramps[k].t4; })};
    if constexpr (Curve)
        ch = {join([&](int k) { return ramps[k].d0; }), join([&](int k) { return ramps[k].d1; }),
              join([&](int k) { return ramps[k].d2; }), join([&](int k) { return ramps[k].d3; }),
              join([&](int k) { return ramps[k].d4; })};
    const int order[4] = {0, 2, 1, 3};
    const __m256d left =
        _mm256_set_pd(ramps[order[3]].left, ramps[order[2]].left, ramps[order[1]].left, ramps[order[0]].left);
    int plain = count; // samples before which every section ticks on, not landing
    for (int k = 0; k < 4; ++k)
        plain = std::min(plain, std::max(ramps[k].left - 1, 0));
    const auto keep = [&](int at, const Avx& v) __attribute__((target("avx")))
    {
        const __m256d* f = &v.b0;
        for (int i = 0; i < 5; ++i)
        {
            _mm256_store_pd(even[at][i], _mm256_unpacklo_pd(f[i], f[i]));
            _mm256_store_pd(odd[at][i], _mm256_unpackhi_pd(f[i], f[i]));
        }
    };
    // Before the first sample, and as filler where a lane has no sample (its state is kept, its output not read).
    for (int at = 0; at < room; ++at)
        keep(at, c);
    __m256d s1[2], s2[2], y[2];
    for (int p = 0; p < 2; ++p)
    {
        s1[p] = joinAvx(sections[2 * p].s1, sections[2 * p + 1].s1);
        s2[p] = joinAvx(sections[2 * p].s2, sections[2 * p + 1].s2);
        y[p] = _mm256_setzero_pd();
    }
    constexpr int lag = 3;
    const int steps = count + lag;
    const __m256d first[2] = {_mm256_set_pd(1, 1, 0, 0), _mm256_set_pd(3, 3, 2, 2)};
    const __m256d end = _mm256_set1_pd(count);
    for (int from = 0; from < steps; from += span)
    {
        const int to = std::min(from + span, steps);
        // The coefficients of samples from .. to - 1 (at room + n - from).
        for (int n = from; n < std::min(to, count); ++n)
        {
            if (n < plain)
            {
                c.b0 = _mm256_add_pd(c.b0, st.b0);
                c.b1 = _mm256_add_pd(c.b1, st.b1);
                c.b2 = _mm256_add_pd(c.b2, st.b2);
                c.a1 = _mm256_add_pd(c.a1, st.a1);
                c.a2 = _mm256_add_pd(c.a2, st.a2);
                if constexpr (Curve)
                {
                    st.b0 = _mm256_add_pd(st.b0, ch.b0);
                    st.b1 = _mm256_add_pd(st.b1, ch.b1);
                    st.b2 = _mm256_add_pd(st.b2, ch.b2);
                    st.a1 = _mm256_add_pd(st.a1, ch.a1);
                    st.a2 = _mm256_add_pd(st.a2, ch.a2);
                }
            }
            else
            {
                const __m256d now = _mm256_set1_pd(n);
                const __m256d ticking = _mm256_cmp_pd(now, left, _CMP_LT_OQ);
                const __m256d landing = _mm256_cmp_pd(_mm256_add_pd(now, _mm256_set1_pd(1.0)), left, _CMP_EQ_OQ);
                const auto tick = [&](__m256d & v, __m256d d, __m256d g) __attribute__((target("avx")))
                {
                    v = _mm256_blendv_pd(v, _mm256_blendv_pd(_mm256_add_pd(v, d), g, landing), ticking);
                };
                tick(c.b0, st.b0, goal.b0);
                tick(c.b1, st.b1, goal.b1);
                tick(c.b2, st.b2, goal.b2);
                tick(c.a1, st.a1, goal.a1);
                tick(c.a2, st.a2, goal.a2);
                if constexpr (Curve)
                {
                    // The step of a lane that lands is not read again.
                    st.b0 = _mm256_blendv_pd(st.b0, _mm256_add_pd(st.b0, ch.b0), ticking);
                    st.b1 = _mm256_blendv_pd(st.b1, _mm256_add_pd(st.b1, ch.b1), ticking);
                    st.b2 = _mm256_blendv_pd(st.b2, _mm256_add_pd(st.b2, ch.b2), ticking);
                    st.a1 = _mm256_blendv_pd(st.a1, _mm256_add_pd(st.a1, ch.a1), ticking);
                    st.a2 = _mm256_blendv_pd(st.a2, _mm256_add_pd(st.a2, ch.a2), ticking);
                }
            }
            keep(room + n - from, c);
        }
        for (int n = std::max(from, count); n < to; ++n)
            keep(room + n - from, c);
        const auto coefficients = [&](int t, int p) __attribute__((target("avx")))
        {
            // Pair p's low lanes work on sample t - 2p, its high lanes on t - 2p - 1.
            double(*table)[5][4] = p == 0 ? even : odd;
            const int at = room + t - from - 2 * p;
            Avx v;
            __m256d* f = &v.b0;
            for (int i = 0; i < 5; ++i)
                f[i] = _mm256_blend_pd(_mm256_load_pd(table[at][i]), _mm256_load_pd(table[at - 1][i]), 0b1100);
            return v;
        };
        for (int t = from; t < to; ++t)
        {
            const __m128d fresh = t < count ? x[t].v : _mm_setzero_pd();
            const __m256d in[2] = {_mm256_permute2f128_pd(_mm256_castpd128_pd256(fresh), y[0], 0x20),
                                   _mm256_permute2f128_pd(y[0], y[1], 0x21)};
            if (t >= lag && t < count)
            {
                for (int p = 0; p < 2; ++p)
                    y[p] = stepAvx(coefficients(t, p), s1[p], s2[p], in[p]);
            }
            else
            {
                const __m256d now = _mm256_set1_pd(t);
                for (int p = 0; p < 2; ++p)
                {
                    const __m256d sample = _mm256_sub_pd(now, first[p]);
                    const __m256d active = _mm256_and_pd(_mm256_cmp_pd(sample, _mm256_setzero_pd(), _CMP_GE_OQ),
                                                         _mm256_cmp_pd(sample, end, _CMP_LT_OQ));
                    __m256d n1 = s1[p], n2 = s2[p];
                    y[p] = stepAvx(coefficients(t, p), n1, n2, in[p]);
                    s1[p] = _mm256_blendv_pd(s1[p], n1, active);
                    s2[p] = _mm256_blendv_pd(s2[p], n2, active);
                }
            }
            if (t >= lag)
                x[t - lag].v = _mm256_extractf128_pd(y[1], 1);
        }
        // The last samples' coefficients, before the next span's.
        for (int at = 0; at < room; ++at)
            for (int i = 0; i < 5; ++i)
            {
                _mm256_store_pd(even[at][i], _mm256_load_pd(even[to - from + at][i]));
                _mm256_store_pd(odd[at][i], _mm256_load_pd(odd[to - from + at][i]));
            }
    }
    const __m256d* fc = &c.b0;
    const __m256d* fs = &st.b0;
    for (int p = 0; p < 2; ++p)
    {
        const auto spread = [&](__m256d v) __attribute__((target("avx")))
        {
            return p == 0 ? _mm256_unpacklo_pd(v, v) : _mm256_unpackhi_pd(v, v);
        };
        // Five coefficients (or their steps) of one pair of lanes into the low and the high section's registers.
        const auto unpack = [&](const __m256d* from, auto& lo, auto& hi) __attribute__((target("avx")))
        {
            __m128d* los[5] = {&lo.b0, &lo.b1, &lo.b2, &lo.a1, &lo.a2};
            __m128d* his[5] = {&hi.b0, &hi.b1, &hi.b2, &hi.a1, &hi.a2};
            for (int i = 0; i < 5; ++i)
            {
                const __m256d v = spread(from[i]);
                *los[i] = _mm256_castpd256_pd128(v);
                *his[i] = _mm256_extractf128_pd(v, 1);
            }
        };
        Section& lo = sections[2 * p];
        Section& hi = sections[2 * p + 1];
        unpack(fc, lo, hi);
        lo.s1 = _mm256_castpd256_pd128(s1[p]);
        lo.s2 = _mm256_castpd256_pd128(s2[p]);
        hi.s1 = _mm256_extractf128_pd(s1[p], 1);
        hi.s2 = _mm256_extractf128_pd(s2[p], 1);
        if constexpr (Curve)
            unpack(fs, ramps[2 * p], ramps[2 * p + 1]);
    }
}

template <std::size_t G, typename Section, typename Ramp>
void runGroup(Section* sections, Ramp* ramps, bool ramped, bool curved, auto* x, int count) noexcept
{
    if (curved)
        runRamped<G, true>(sections, ramps, x, count);
    else if (ramped)
        runRamped<G, false>(sections, ramps, x, count);
    else
        runSettled<G>(sections, x, count);
}

} // namespace

void FlatCascade::prepare(int maxCount)
{
    sections.assign(at(maxCascades * RampedCascade::maxSections), Section{});
    ramps.assign(at(maxCascades * RampedCascade::maxSections), Ramp{});
    packed.assign(at(std::max(maxCount, 1)), Frame{_mm_setzero_pd()});
    cascadeCount = 0;
}

void FlatCascade::append(RampedCascade& cascade) noexcept
{
    // There is room for every slot of every band: at most one slot per band joins a shape group's runs.
    if (cascade.sectionCount > 0 && cascadeCount < maxCascades)
        cascades[at(cascadeCount++)] = &cascade;
}

void FlatCascade::run(double* const* buffers, int channels, int count) noexcept
{
    const int cascadesInRun = cascadeCount;
    cascadeCount = 0;
    if (cascadesInRun == 0 || count <= 0 || count > static_cast<int>(packed.size()))
        return;

    if (cascadeCursor + cascadesInRun > maxCascades)
    {
        // More runs in a chunk than places: start again at the front, keeping nothing.
        ++epoch;
        cascadeCursor = 0;
        sectionCursor = 0;
    }
    // Where a curve's segment lands within the chunk and another follows it, the chunk runs in pieces, the next
    // segment taken up between them as a tick would.
    int sectionEnd = sectionCursor;
    for (int done = 0; done < count;)
    {
        int piece = count - done;
        for (int k = 0; k < cascadesInRun; ++k)
        {
            const RampedCascade& c = *cascades[at(k)];
            if (c.tailCount > 0 && c.rampCount > 0 && c.rampCount < piece)
                piece = c.rampCount;
        }
        double* const shifted[2] = {buffers[0] + done, channels > 1 ? buffers[1] + done : nullptr};
        sectionEnd = runPiece(shifted, channels, piece, cascadesInRun);
        done += piece;
    }
    cascadeCursor += cascadesInRun;
    sectionCursor = sectionEnd;
}

int FlatCascade::runPiece(double* const* buffers, int channels, int count, int cascadesInRun) noexcept
{
    const int firstPlace = cascadeCursor;
    const int firstSection = sectionCursor;
    bool reuse = true;
    bool anyRamp = false;
    for (int k = 0, start = firstSection; k < cascadesInRun; ++k)
    {
        const RampedCascade& c = *cascades[at(k)];
        const Kept& kp = kept[at(firstPlace + k)];
        anyRamp = anyRamp || c.rampCount > 0;
        reuse = reuse && kp.epoch == epoch && kp.cascade == &c && kp.start == start;
        start += c.sectionCount;
    }
    reuse = reuse && !anyRamp;

    // The sections in order, with their coefficients in both lanes (unless kept from the last chunk) and the states
    // of both channels.
    int total = firstSection;
    for (int k = 0; k < cascadesInRun; ++k)
    {
        const RampedCascade& c = *cascades[at(k)];
        const bool ramping = c.rampCount > 0;
        const bool curving = ramping && c.curving;
        for (int i = 0; i < c.sectionCount; ++i, ++total)
        {
            Section& s = sections[at(total)];
            s.s1 = loadPair(c.state[i][0]);
            s.s2 = loadPair(c.state[i][1]);
            if (reuse)
                continue;
            const Biquad& q = c.current[at(i)];
            s.b0 = _mm_set1_pd(q.b0);
            s.b1 = _mm_set1_pd(q.b1);
            s.b2 = _mm_set1_pd(q.b2);
            s.a1 = _mm_set1_pd(q.a1);
            s.a2 = _mm_set1_pd(q.a2);
            Ramp& r = ramps[at(total)];
            r.left = ramping ? c.rampCount : 0;
            r.curve = curving;
            if (ramping)
            {
                const Biquad& st = c.step[at(i)];
                const Biquad& tg = c.target[at(i)];
                r.b0 = _mm_set1_pd(st.b0);
                r.b1 = _mm_set1_pd(st.b1);
                r.b2 = _mm_set1_pd(st.b2);
                r.a1 = _mm_set1_pd(st.a1);
                r.a2 = _mm_set1_pd(st.a2);
                r.t0 = _mm_set1_pd(tg.b0);
                r.t1 = _mm_set1_pd(tg.b1);
                r.t2 = _mm_set1_pd(tg.b2);
                r.t3 = _mm_set1_pd(tg.a1);
                r.t4 = _mm_set1_pd(tg.a2);
                const Biquad& ac = c.accel[at(i)];
                r.d0 = _mm_set1_pd(curving ? ac.b0 : 0.0);
                r.d1 = _mm_set1_pd(curving ? ac.b1 : 0.0);
                r.d2 = _mm_set1_pd(curving ? ac.b2 : 0.0);
                r.d3 = _mm_set1_pd(curving ? ac.a1 : 0.0);
                r.d4 = _mm_set1_pd(curving ? ac.a2 : 0.0);
            }
        }
    }
    const int sectionEnd = total;

    Frame* x = packed.data();
    const bool stereo = channels > 1;
    const double* left = buffers[0];
    const double* right = stereo ? buffers[1] : nullptr;
    for (int t = 0; t < count; ++t)
        x[t].v = _mm_set_pd(stereo ? right[t] : 0.0, left[t]);

    const bool avx = wideVectorsEnabled();
    for (int g = firstSection; g < sectionEnd;)
    {
        Section* s = &sections[at(g)];
        Ramp* r = &ramps[at(g)];
        if (avx)
        {
            // Up to eight settled sections, an even number, in flight together.
            int settled = 0;
            while (settled < 8 && g + settled < sectionEnd && (!anyRamp || r[settled].left <= 0))
                ++settled;
            settled &= ~1;
            if (settled >= 4)
            {
                if (settled == 8)
                    runSettledAvx<4>(s, x, count);
                else if (settled == 6)
                    runSettledAvx<3>(s, x, count);
                else
                    runSettledAvx<2>(s, x, count);
                g += settled;
                continue;
            }
            // Sections that ramp, settled ones among them, four to a group (two recurrences in flight); a pair at
            // the end.
            const int paired = std::min(4, sectionEnd - g) & ~1;
            bool curved = false;
            for (int k = 0; k < paired; ++k)
                curved = curved || (r[k].left > 0 && r[k].curve);
            if (paired == 4)
            {
                if (curved)
                    runRampedFourAvx<true>(s, r, x, count);
                else
                    runRampedFourAvx<false>(s, r, x, count);
                g += 4;
                continue;
            }
            if (paired == 2)
            {
                if (curved)
                    runRampedAvx<1, true>(s, r, x, count);
                else
                    runRampedAvx<1, false>(s, r, x, count);
                g += 2;
                continue;
            }
        }
        const int n = std::min(static_cast<int>(groupSize), sectionEnd - g);
        bool ramped = false, curved = false;
        if (anyRamp)
            for (int k = 0; k < n; ++k)
            {
                ramped = ramped || r[k].left > 0;
                curved = curved || (r[k].left > 0 && r[k].curve);
            }
        switch (n)
        {
        case 1:
            runGroup<1>(s, r, ramped, curved, x, count);
            break;
        case 2:
            runGroup<2>(s, r, ramped, curved, x, count);
            break;
        case 3:
            runGroup<3>(s, r, ramped, curved, x, count);
            break;
        default:
            runGroup<groupSize>(s, r, ramped, curved, x, count);
            break;
        }
        g += n;
    }

    double* outLeft = buffers[0];
    for (int t = 0; t < count; ++t)
        _mm_storel_pd(&outLeft[t], x[t].v);
    if (stereo)
    {
        double* outRight = buffers[1];
        for (int t = 0; t < count; ++t)
            _mm_storeh_pd(&outRight[t], x[t].v);
    }

    // Back into the cascades: the states of the channels filtered, and the coefficients and ramps reached.
    total = firstSection;
    for (int k = 0; k < cascadesInRun; ++k)
    {
        RampedCascade& c = *cascades[at(k)];
        const bool ramping = c.rampCount > 0;
        const bool curving = ramping && c.curving;
        // Settled coefficients stay valid for the next chunk; ramping ones are moving.
        kept[at(firstPlace + k)] = {anyRamp ? nullptr : &c, total, epoch};
        for (int i = 0; i < c.sectionCount; ++i, ++total)
        {
            const Section& s = sections[at(total)];
            if (stereo)
            {
                _mm_store_pd(c.state[i][0], s.s1);
                _mm_store_pd(c.state[i][1], s.s2);
            }
            else
            {
                _mm_storel_pd(&c.state[i][0][0], s.s1);
                _mm_storel_pd(&c.state[i][1][0], s.s2);
            }
            if (ramping)
            {
                Biquad& q = c.current[at(i)];
                _mm_storel_pd(&q.b0, s.b0);
                _mm_storel_pd(&q.b1, s.b1);
                _mm_storel_pd(&q.b2, s.b2);
                _mm_storel_pd(&q.a1, s.a1);
                _mm_storel_pd(&q.a2, s.a2);
            }
            if (curving)
            {
                const Ramp& r = ramps[at(total)];
                Biquad& st = c.step[at(i)];
                _mm_storel_pd(&st.b0, r.b0);
                _mm_storel_pd(&st.b1, r.b1);
                _mm_storel_pd(&st.b2, r.b2);
                _mm_storel_pd(&st.a1, r.a1);
                _mm_storel_pd(&st.a2, r.a2);
            }
        }
        if (ramping)
        {
            c.rampCount = std::max(c.rampCount - count, 0);
            c.startTail();
        }
    }
    return sectionEnd;
}

} // namespace zolt
