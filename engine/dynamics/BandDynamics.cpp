/*
 * Follows the level of a filter band's detector signal and turns it into a gain change in dB for
 * dynamic processing. prepare and reset set the timing. design installs the detector's biquad
 * coefficients, gliding them over one control interval when the section count is unchanged.
 * detect, or detectTogether for many units fed by the same block, filters each block and runs a
 * one-pole power follower whose peak is kept until computeGain reads it. computeGain runs once per
 * control interval: it designs the detector or fetches it from the worker, turns the peak into dB,
 * keeps an automatic threshold mean, applies a 3:1 soft-knee curve limited by the range, and
 * glides toward the result. The SIMD forms run several units side by side in the scalar path's
 * order of operations.
 */
#include "engine/dynamics/BandDynamics.h"

#include "core/ParameterChoices.h"
#include "engine/WideVectors.h"
#include "engine/design/Digitise.h"
#include "engine/design/FilterSpec.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace zolt
{
namespace
{
// Level reported when the peak power is at or below 1e-24, so that silence still yields a finite
// dB value.
constexpr double silentLevelDb = -240.0;
// The automatic mean only moves while the level is above this, so quiet passages do not drag the
// automatic threshold down.
constexpr double autoMeanFloorDb = -70.0;
// Time constant in seconds of the automatic mean, turned into a per-interval coefficient in
// prepare.
constexpr double autoMeanSeconds = 3.0;
// The automatic threshold sits this far above the running mean level.
constexpr double autoThresholdOffsetDb = 4.0;
// Threshold used before any automatic mean exists; the level minus 1000 dB is far below -3, so
// gainComputer asks for no change.
constexpr double noThresholdDb = 1000.0;

// Converts an int index to std::size_t for indexing the std::array members.
std::size_t at(int i) noexcept
{
    return static_cast<std::size_t>(i);
}

double square(double x) noexcept
{
    return x * x;
}

// Builds a detector filter spec from shape, frequency and Q; every other field keeps FilterSpec's
// defaults.
FilterSpec detectorSpec(int shape, double frequency, double q) noexcept
{
    FilterSpec spec;
    spec.shape = shape;
    spec.frequency = frequency;
    spec.q = q;
    return spec; // gain 0, slope 12, proportional Q off
}

// 3:1 above the threshold with a 6 dB soft knee: the gain change in dB asked for `over` dB above the threshold.
double gainComputer(double over) noexcept
{
    // Below the knee the gain change is zero.
    if (over <= -3.0)
        return 0.0;
    // Quadratic knee from -3 to +3 dB that meets both neighbours: at over = 0 it gives 9 / 12 *
    // 2/3 = 0.5 dB, and at over = 3 it gives 36 / 12 * 2/3 = 2 dB, equal to the linear part.
    if (over < 3.0)
        return (over + 3.0) * (over + 3.0) / 12.0 * (2.0 / 3.0);
    // Above the knee each dB over yields 2/3 dB of change, leaving 1/3 dB out per dB in, which is
    // a 3:1 ratio.
    return over * (2.0 / 3.0);
}
} // namespace

void BandDynamics::prepare(double newSampleRate, int intervalSamples, BandDesignWorker* designWorker, int band) noexcept
{
    worker = designWorker;
    bandIndex = std::clamp(band, 0, numBands - 1);
    // A non-positive rate falls back to 48 kHz so that every later division by sampleRate stays
    // finite.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // Control interval in seconds, at least one sample: 480 samples at 48 kHz give 0.01 s.
    interval = std::max(intervalSamples, 1) / sampleRate;
    // One-pole coefficient per control interval; with 0.01 s it is 1 - exp(-0.01 / 3), about
    // 0.0033.
    autoMeanCoefficient = 1.0 - std::exp(-interval / autoMeanSeconds);
    reset();
}

void BandDynamics::reset() noexcept
{
    // current, target and step are the live, final and per-sample increment coefficients of the
    // detector cascade.
    current = {};
    target = {};
    step = {};
    clearFilterState();
    sectionCount = 0;
    rampCount = 0;
    power = 0.0;
    peakPower = 0.0;
    // Level and mean start at -200 dB, below autoMeanFloorDb, so neither feeds the automatic
    // threshold until a real measurement arrives.
    levelDb = -200.0;
    autoMeanDb = -200.0;
    thresholdDb = 0.0;
    gainDb = 0.0;
    autoMeanValid = running = sideChain = measured = designed = lagging = false;
    fromWorker.setInUse();
    // A zeroed glide key makes the next updateGlide recompute its coefficients, unless every key
    // happens to match the zeroed values.
    glide = {};
}

int BandDynamics::detectorSpecs(const BandParams& band,
                                std::array<FilterSpec, BandDesignWorker::detectorParts>& specs) noexcept
{
    // A custom trigger range is detected through a low cut at the lower limit followed by a high
    // cut at the higher one, so the limits may be given in either order.
    if (band.trig == triggerCustomRange)
    {
        specs[0] = detectorSpec(shapeLowCut, std::min(band.triglo, band.trighi), 1.0);
        specs[1] = detectorSpec(shapeHighCut, std::max(band.triglo, band.trighi), 1.0);
        return 2;
    }
    switch (band.shape)
    {
    // A bell listens through a band-pass at its own frequency and Q.
    case shapeBell:
        specs[0] = detectorSpec(shapeBandPass, band.freq, band.q);
        return 1;
    // A low shelf listens below its frequency through a high cut; high and tilt shelves listen
    // above it through a low cut.
    case shapeLowShelf:
        specs[0] = detectorSpec(shapeHighCut, band.freq, 1.0);
        return 1;
    case shapeHighShelf:
    case shapeTiltShelf:
        specs[0] = detectorSpec(shapeLowCut, band.freq, 1.0);
        return 1;
    default:
        // With zero parts the cascade has no sections, and filter then returns its input
        // unchanged.
        return 0; // the full signal
    }
}

// Designs the full detector cascade on the calling thread by appending the sections of every part
// in order.
BiquadCascade BandDynamics::designDetector(const BandParams& band, double sampleRate) noexcept
{
    std::array<FilterSpec, BandDesignWorker::detectorParts> specs;
    const int parts = detectorSpecs(band, specs);
    BiquadCascade cascade;
    for (int p = 0; p < parts; ++p)
        appendSections(cascade, designDigital(specs[at(p)], sampleRate));
    return cascade;
}

// Asks the worker for this band's detector at the band's first detector slot; the handover result
// says whether cascade was filled and how complete it is.
WorkerParts::Handover BandDynamics::designedByWorker(const BandParams& band, BiquadCascade& cascade) noexcept
{
    WorkerParts::Specs specs;
    const int parts = detectorSpecs(band, specs);
    return fromWorker.fetch(*worker, BandDesignWorker::detectorSlot(bandIndex, 0), specs, parts, sampleRate, cascade);
}

void BandDynamics::designAhead(const BandParams& band) noexcept
{
    // Only bands with dynamics that do not use focus get a detector, which matches the active test
    // in computeGain.
    if (band.hasDynamics() && !band.usesFocus())
        design(band);
}

void BandDynamics::design(const BandParams& band, const BiquadCascade& cascade) noexcept
{
    const int count = std::clamp(cascade.sectionCount, 0, maxSections);
    // Ramp length in samples, which rounds back to the prepared interval in samples.
    const int rampLength = static_cast<int>(std::lround(interval * sampleRate));

    // A glide needs an existing design with the same section count, so the filter state still
    // fits; each coefficient then moves linearly, reaching the target after rampLength calls of
    // stepRamp.
    if (designed && count == sectionCount && rampLength > 0)
    {
        for (int i = 0; i < count; ++i)
        {
            const Biquad& from = current[at(i)];
            const Biquad& to = cascade.coefficients[at(i)];
            target[at(i)] = to;
            step[at(i)] = {(to.b0 - from.b0) / rampLength, (to.b1 - from.b1) / rampLength,
                           (to.b2 - from.b2) / rampLength, (to.a1 - from.a1) / rampLength,
                           (to.a2 - from.a2) / rampLength};
        }
        rampCount = rampLength;
    }
    else
    {
        // A new section layout, or no earlier design, invalidates the stored filter state; an
        // unchanged layout keeps it so the output does not jump.
        if (!designed || count != sectionCount)
            clearFilterState();
        // All maxSections entries are copied, including those past count, so the joined forms,
        // which load two sections, always read initialised coefficients.
        for (int i = 0; i < maxSections; ++i)
            current[at(i)] = target[at(i)] = cascade.coefficients[at(i)];
        step = {};
        rampCount = 0;
    }
    sectionCount = count;

    // The parameters this detector was designed for are recorded for later comparison.
    keyShape = band.shape;
    keyFreq = band.freq;
    keyQ = band.q;
    keyTriggerLow = band.triglo;
    keyTriggerHigh = band.trighi;
    keyTrigger = band.trig;
    designed = true;
    lagging = false;
    fromWorker.setInUse();

    // For a custom range the centre is the geometric mean of the limits, each floored at 10 Hz:
    // 100 and 1000 Hz give sqrt(100000), about 316 Hz.
    centre = band.trig == triggerCustomRange ? std::sqrt(std::max(band.triglo, 10.0) * std::max(band.trighi, 10.0))
                                             : band.freq;
    // Follower time constant of two periods of the centre, kept between 1 ms and 25 ms: 1 kHz
    // gives 2 ms, and 50 Hz would give 40 ms but is clamped to 25 ms.
    const double tau = std::clamp(2.0 / centre, 0.001, 0.025);
    // Per-sample one-pole coefficient: at 48 kHz and 2 ms it is 1 - exp(-1 / 96), about 0.0103.
    followerCoefficient = 1.0 - std::exp(-1.0 / (tau * sampleRate));
}

void BandDynamics::clearFilterState() noexcept
{
    for (auto& channel : state)
        channel = {};
}

void BandDynamics::stepRamp() noexcept
{
    // Nothing to do once the glide has finished.
    if (rampCount <= 0)
        return;
    // The last step snaps to target exactly, so rounding accumulated over the increments never
    // survives the glide.
    if (--rampCount == 0)
    {
        current = target;
        return;
    }
    for (int i = 0; i < sectionCount; ++i)
    {
        Biquad& c = current[at(i)];
        const Biquad& s = step[at(i)];
        c.b0 += s.b0;
        c.b1 += s.b1;
        c.b2 += s.b2;
        c.a1 += s.a1;
        c.a2 += s.a2;
    }
}

// Runs one sample through the current cascade in transposed direct form II with a0 taken as 1;
// channel selects the state set, 0 or 1.
double BandDynamics::filter(double x, int channel) noexcept
{
    auto& sections = state[at(channel)];
    for (int i = 0; i < sectionCount; ++i)
    {
        const Biquad& c = current[at(i)];
        SectionState& s = sections[at(i)];
        const double y = c.b0 * x + s.s1;
        s.s1 = c.b1 * x - c.a1 * y + s.s2;
        s.s2 = c.b2 * x - c.a2 * y;
        x = y;
    }
    return x;
}

// Uses channel 0's state, the same state that detect uses for the first input.
double BandDynamics::filterSample(double x) noexcept
{
    return filter(x, 0);
}

template <typename Filter0, typename Filter1>
void BandDynamics::hear(const double* first, const double* second, int count, int ramped, Filter0&& f0,
                        Filter1&& f1) noexcept
{
    // One-pole follower of the instantaneous power (p + (x - p) c, with one multiply on the recurrence) and its
    // peak since the last control update.
    const auto follow = [&](auto&& instantaneous)
    {
        // Power, peak and coefficients are copied into locals and written back once after the
        // loop.
        double p = power;
        double peak = peakPower;
        const double coefficient = followerCoefficient;
        const double keep = 1.0 - followerCoefficient;
        for (int i = 0; i < count; ++i)
        {
            // During the first `ramped` samples the coefficients advance one step before each
            // sample is filtered.
            if (i < ramped)
                stepRamp();
            p = p * keep + instantaneous(i) * coefficient;
            // peakPower holds the largest follower value since computeGain last consumed it.
            peak = std::max(peak, p);
        }
        power = p;
        peakPower = peak;
    };

    // With mono input the right channel reads the first input, so the right, mid and side
    // placements still work; side then gives zero.
    const double* right = second != nullptr ? second : first;
    switch (placement)
    {
    case placeStereo: // the louder channel
        // Stereo takes the larger of the two filtered squares per sample; mono input uses the
        // first channel alone.
        if (second != nullptr)
            follow([&](int i) { return std::max(square(f0(first[i])), square(f1(second[i]))); });
        else
            follow([&](int i) { return square(f0(first[i])); });
        break;
    case placeLeft:
        // Every placement other than stereo runs through filter 0 only, so channel 1's state is
        // left as it was.
        follow([&](int i) { return square(f0(first[i])); });
        break;
    case placeRight:
        follow([&](int i) { return square(f0(right[i])); });
        break;
    case placeMid:
        follow([&](int i) { return square(f0((first[i] + right[i]) * 0.5)); });
        break;
    case placeSide:
        follow([&](int i) { return square(f0((first[i] - right[i]) * 0.5)); });
        break;
    default:
        // An unknown placement feeds zero, and the follower decays toward silence.
        follow([](int) { return 0.0; });
        break;
    }
}

template <std::size_t Sections>
void BandDynamics::detectSettled(const double* first, const double* second, int count) noexcept
{
    // Coefficients and state in locals, so that the recurrences stay in registers.
    struct Local
    {
        // Each unit owns its coefficient and state copies, and both channels start from the same
        // coefficients.
        std::array<Biquad, Sections> c;
        std::array<SectionState, Sections> s;

        double operator()(double x) noexcept
        {
            for (std::size_t k = 0; k < Sections; ++k)
            {
                const double y = c[k].b0 * x + s[k].s1;
                s[k].s1 = c[k].b1 * x - c[k].a1 * y + s[k].s2;
                s[k].s2 = c[k].b2 * x - c[k].a2 * y;
                x = y;
            }
            return x;
        }
    };
    Local left, right;
    for (std::size_t k = 0; k < Sections; ++k)
    {
        // Locals start from the member coefficients and state of both channels.
        left.c[k] = right.c[k] = current[k];
        left.s[k] = state[0][k];
        right.s[k] = state[1][k];
    }
    // No ramp here: detect only calls this for the samples after any glide has finished.
    hear(first, second, count, 0, left, right);
    for (std::size_t k = 0; k < Sections; ++k)
    {
        // State goes back to the members so that the next block continues the recurrences.
        state[0][k] = left.s[k];
        state[1][k] = right.s[k];
    }
}

void BandDynamics::detect(const double* first, const double* second, int count) noexcept
{
    // A unit that is not running, or an empty block, leaves power, peak and the measured flag
    // untouched.
    if (!running || count <= 0)
        return;

    // While the coefficients glide, one sample at a time through the members.
    const int ramped = std::min(rampCount, count);
    if (ramped > 0)
        hear(
            first, second, ramped, ramped, [this](double x) { return filter(x, 0); },
            [this](double x) { return filter(x, 1); });

    // The rest with the settled filter: detectors have at most two sections unless a custom range needs more.
    const double* restFirst = first + ramped;
    // Both inputs are advanced past the ramped samples; a null second input stays null.
    const double* restSecond = second != nullptr ? second + ramped : nullptr;
    const int rest = count - ramped;
    switch (sectionCount)
    {
    case 0:
        // Zero sections leave the signal unfiltered; 0, 1 and 2 get unrolled copies with their
        // state held in locals.
        detectSettled<0>(restFirst, restSecond, rest);
        break;
    case 1:
        detectSettled<1>(restFirst, restSecond, rest);
        break;
    case 2:
        detectSettled<2>(restFirst, restSecond, rest);
        break;
    default:
        // More than two sections fall back to the member path, without stepping.
        hear(
            restFirst, restSecond, rest, 0, [this](double x) { return filter(x, 0); },
            [this](double x) { return filter(x, 1); });
        break;
    }

    // Tiny powers are flushed to zero, so the follower does not creep through subnormal values
    // during silence.
    if (power < 1e-30)
        power = 0.0;
    // Tells computeGain that peakPower holds a fresh measurement.
    measured = true;
}

template <int N>
void BandDynamics::detectJoined(BandDynamics* const* units, const double* first, const double* second,
                                int count) noexcept
{
    // detectSettled of N units at once: each unit's recurrences are independent of the others', so running them side
    // by side keeps several in flight. Both channels of a unit share one register. All N units have the same
    // number of sections, 1 or 2.
    constexpr auto n = static_cast<std::size_t>(N);
    // The caller groups units so that every one has the same count, 1 or 2, a stereo placement, no
    // glide in progress and a non-null second input.
    const int sections = units[0]->sectionCount;
    // Arrays hold two sections regardless; with one section the second entries are loaded but
    // never used or stored.
    __m128d b0[n][2], b1[n][2], b2[n][2], a1[n][2], a2[n][2], s1[n][2], s2[n][2];
    double p[n], peak[n], keep[n], coefficient[n];
    for (int u = 0; u < N; ++u)
    {
        const BandDynamics& d = *units[u];
        for (int k = 0; k < 2; ++k)
        {
            const Biquad& c = d.current[at(k)];
            b0[u][k] = _mm_set1_pd(c.b0);
            b1[u][k] = _mm_set1_pd(c.b1);
            b2[u][k] = _mm_set1_pd(c.b2);
            a1[u][k] = _mm_set1_pd(c.a1);
            a2[u][k] = _mm_set1_pd(c.a2);
            // The low lane is channel 0 (the first input) and the high lane is channel 1, matching
            // x below.
            s1[u][k] = _mm_set_pd(d.state[1][at(k)].s1, d.state[0][at(k)].s1);
            s2[u][k] = _mm_set_pd(d.state[1][at(k)].s2, d.state[0][at(k)].s2);
        }
        p[u] = d.power;
        peak[u] = d.peakPower;
        coefficient[u] = d.followerCoefficient;
        keep[u] = 1.0 - d.followerCoefficient;
    }
    const auto run = [&](auto sectionCount)
    {
        for (int i = 0; i < count; ++i)
        {
            // The same input pair feeds every unit.
            const __m128d x = _mm_set_pd(second[i], first[i]);
            for (int u = 0; u < N; ++u)
            {
                __m128d v = x;
                // The section count is a compile-time constant taken from the integral_constant
                // type, so the inner loop can be unrolled.
                for (int k = 0; k < decltype(sectionCount)::value; ++k)
                {
                    const __m128d y = _mm_add_pd(_mm_mul_pd(b0[u][k], v), s1[u][k]);
                    s1[u][k] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1[u][k], v), _mm_mul_pd(a1[u][k], y)), s2[u][k]);
                    s2[u][k] = _mm_sub_pd(_mm_mul_pd(b2[u][k], v), _mm_mul_pd(a2[u][k], y));
                    v = y;
                }
                const __m128d squared = _mm_mul_pd(v, v);
                // The larger of the two channels' squares, the same choice as placeStereo in hear.
                const double instantaneous =
                    std::max(_mm_cvtsd_f64(squared), _mm_cvtsd_f64(_mm_unpackhi_pd(squared, squared)));
                p[u] = p[u] * keep[u] + instantaneous * coefficient[u];
                peak[u] = std::max(peak[u], p[u]);
            }
        }
    };
    if (sections == 1)
        run(std::integral_constant<int, 1>{});
    else
        run(std::integral_constant<int, 2>{});
    for (int u = 0; u < N; ++u)
    {
        BandDynamics& d = *units[u];
        // Only the sections in use are written back.
        for (int k = 0; k < sections; ++k)
        {
            d.state[0][at(k)].s1 = _mm_cvtsd_f64(s1[u][k]);
            d.state[1][at(k)].s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s1[u][k], s1[u][k]));
            d.state[0][at(k)].s2 = _mm_cvtsd_f64(s2[u][k]);
            d.state[1][at(k)].s2 = _mm_cvtsd_f64(_mm_unpackhi_pd(s2[u][k], s2[u][k]));
        }
        // Same flush of tiny powers as in detect.
        d.power = p[u] < 1e-30 ? 0.0 : p[u];
        d.peakPower = peak[u];
        d.measured = true;
    }
}

namespace
{

// The low value in the first two lanes, the high one in the last two.
__attribute__((target("avx"))) inline __m256d both(double high, double low) noexcept
{
    // Both channels of a unit share the same coefficient, so each value fills two neighbouring
    // lanes.
    return _mm256_set_pd(high, high, low, low);
}

} // namespace

template <int N>
__attribute__((target("avx"))) void BandDynamics::detectJoinedWide(BandDynamics* const* units, const double* first,
                                                                   const double* second, int count,
                                                                   int unitCount) noexcept
{
    // detectJoined with two units to a 256-bit register (the first unit's channels low, the second's high) and every
    // operation of each lane in the same order, so the result is the same bit for bit. An odd unit out shares its
    // register with a copy of itself. The filters run first over a stretch of samples, leaving the louder channel's
    // power of each unit; the followers then run over the stretch four units to a register, so that the filter
    // states stay in registers and no lane follows a channel whose power is never read.
    constexpr int P = N / 2;
    constexpr auto pairs = static_cast<std::size_t>(P);
    // N counts units rounded up to even, so P = N / 2 registers each hold two units; for example N
    // = 6 gives P = 3 and F = 2.
    constexpr int F = (P + 1) / 2; // follower registers: lanes hold units 4f, 4f + 2, 4f + 1 and 4f + 3
    constexpr auto followers = static_cast<std::size_t>(F);
    const int sections = units[0]->sectionCount;
    __m256d b0[pairs][2], b1[pairs][2], b2[pairs][2], a1[pairs][2], a2[pairs][2], s1[pairs][2], s2[pairs][2];
    for (int q = 0; q < P; ++q)
    {
        const BandDynamics& lo = *units[2 * q];
        // The high half of the last register repeats the last unit when unitCount is odd.
        const BandDynamics& hi = *units[std::min(2 * q + 1, unitCount - 1)];
        for (int k = 0; k < 2; ++k)
        {
            const Biquad& l = lo.current[at(k)];
            const Biquad& h = hi.current[at(k)];
            b0[q][k] = both(h.b0, l.b0);
            b1[q][k] = both(h.b1, l.b1);
            b2[q][k] = both(h.b2, l.b2);
            a1[q][k] = both(h.a1, l.a1);
            a2[q][k] = both(h.a2, l.a2);
            // Lane order, low to high, is low unit channel 0, low unit channel 1, high unit
            // channel 0, high unit channel 1.
            s1[q][k] = _mm256_set_pd(hi.state[1][at(k)].s1, hi.state[0][at(k)].s1, lo.state[1][at(k)].s1,
                                     lo.state[0][at(k)].s1);
            s2[q][k] = _mm256_set_pd(hi.state[1][at(k)].s2, hi.state[0][at(k)].s2, lo.state[1][at(k)].s2,
                                     lo.state[0][at(k)].s2);
        }
    }
    // The unit in each lane of a follower register; lanes past the last unit follow a copy of it.
    constexpr int laneUnit[4] = {0, 2, 1, 3};
    const auto unitIn = [&](int f, int lane) -> const BandDynamics&
    { return *units[std::min(4 * f + laneUnit[lane], unitCount - 1)]; };
    __m256d p[followers], peak[followers], keep[followers], coefficient[followers];
    for (int f = 0; f < F; ++f)
    {
        const BandDynamics* u[4] = {&unitIn(f, 0), &unitIn(f, 1), &unitIn(f, 2), &unitIn(f, 3)};
        p[f] = _mm256_set_pd(u[3]->power, u[2]->power, u[1]->power, u[0]->power);
        peak[f] = _mm256_set_pd(u[3]->peakPower, u[2]->peakPower, u[1]->peakPower, u[0]->peakPower);
        coefficient[f] = _mm256_set_pd(u[3]->followerCoefficient, u[2]->followerCoefficient, u[1]->followerCoefficient,
                                       u[0]->followerCoefficient);
        keep[f] = _mm256_set_pd(1.0 - u[3]->followerCoefficient, 1.0 - u[2]->followerCoefficient,
                                1.0 - u[1]->followerCoefficient, 1.0 - u[0]->followerCoefficient);
    }
    constexpr int stretch = 64;
    // Holds the instantaneous power of every follower lane for up to 64 samples between the filter
    // pass and the follower pass.
    __m256d instantaneous[stretch][followers];
    const auto filterStretch = [&](auto sectionCount, int from, int n) __attribute__((target("avx")))
    {
        for (int i = 0; i < n; ++i)
        {
            const __m128d pair = _mm_set_pd(second[from + i], first[from + i]);
            // The input pair is placed in both 128-bit halves, so each unit sees channel 0 and
            // channel 1 in its own lane pair.
            const __m256d x = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair), pair, 1);
            __m256d squared[pairs];
            for (int q = 0; q < P; ++q)
            {
                __m256d v = x;
                for (int k = 0; k < decltype(sectionCount)::value; ++k)
                {
                    const __m256d y = _mm256_add_pd(_mm256_mul_pd(b0[q][k], v), s1[q][k]);
                    s1[q][k] =
                        _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(b1[q][k], v), _mm256_mul_pd(a1[q][k], y)), s2[q][k]);
                    s2[q][k] = _mm256_sub_pd(_mm256_mul_pd(b2[q][k], v), _mm256_mul_pd(a2[q][k], y));
                    v = y;
                }
                squared[q] = _mm256_mul_pd(v, v);
            }
            for (int f = 0; f < F; ++f)
            {
                const __m256d a = squared[2 * f];
                // With P odd the last follower register pairs the last filter register with
                // itself; those duplicate lanes are never read back.
                const __m256d b = squared[std::min(2 * f + 1, P - 1)];
                // right > left ? right : left, which is std::max(left, right), for each unit.
                instantaneous[i][f] = _mm256_max_pd(_mm256_unpackhi_pd(a, b), _mm256_unpacklo_pd(a, b));
            }
        }
    };
    // Each stretch of up to 64 samples is filtered for all units before their followers advance
    // over it.
    for (int from = 0; from < count; from += stretch)
    {
        const int n = std::min(stretch, count - from);
        if (sections == 1)
            filterStretch(std::integral_constant<int, 1>{}, from, n);
        else
            filterStretch(std::integral_constant<int, 2>{}, from, n);
        for (int i = 0; i < n; ++i)
        {
            for (int f = 0; f < F; ++f)
            {
                // Same form as hear's recurrence, p * keep + instantaneous * coefficient, with
                // separate multiply and add.
                p[f] = _mm256_add_pd(_mm256_mul_pd(p[f], keep[f]), _mm256_mul_pd(instantaneous[i][f], coefficient[f]));
                // p > peak ? p : peak, which is std::max(peak, p).
                peak[f] = _mm256_max_pd(p[f], peak[f]);
            }
        }
    }
    alignas(32) double powers[followers][4], peaks[followers][4];
    for (int f = 0; f < F; ++f)
    {
        _mm256_store_pd(powers[f], p[f]);
        _mm256_store_pd(peaks[f], peak[f]);
    }
    for (int u = 0; u < unitCount; ++u)
    {
        BandDynamics& d = *units[u];
        // Unit u lives in filter register u / 2, in the upper half when u is odd.
        const int q = u / 2;
        const bool upper = (u & 1) != 0;
        const auto lanes = [&](const __m256d& v) __attribute__((target("avx")))
        {
            return upper ? _mm256_extractf128_pd(v, 1) : _mm256_castpd256_pd128(v);
        };
        for (int k = 0; k < sections; ++k)
        {
            const __m128d t1 = lanes(s1[q][k]);
            const __m128d t2 = lanes(s2[q][k]);
            d.state[0][at(k)].s1 = _mm_cvtsd_f64(t1);
            d.state[1][at(k)].s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(t1, t1));
            d.state[0][at(k)].s2 = _mm_cvtsd_f64(t2);
            d.state[1][at(k)].s2 = _mm_cvtsd_f64(_mm_unpackhi_pd(t2, t2));
        }
        const auto f = at(u / 4);
        // laneUnit is its own inverse, so it also maps a unit's position to its lane: unit 5 is
        // read from follower 1, lane 2, which laneUnit gives as unit 4 + 1.
        const auto lane = at(laneUnit[u % 4]);
        const double power = powers[f][lane];
        d.power = power < 1e-30 ? 0.0 : power;
        d.peakPower = peaks[f][lane];
        d.measured = true;
    }
}

// The form of detectJoinedWide with four units to a 512-bit register. Its multiplies and adds must stay apart, as in
// the other forms: the target allows fused multiply-adds, which would round differently. (The compiler's own 512-bit
// intrinsics start from undefined registers, which it warns of.)
#define ZOLT_WIDEST __attribute__((target("avx512f"), optimize("fp-contract=off")))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace
{

ZOLT_WIDEST inline __m512d fourUnits(const double* v) noexcept
{
    // Unit j of the four fills lanes 2j and 2j + 1, one for each channel.
    return _mm512_set_pd(v[3], v[3], v[2], v[2], v[1], v[1], v[0], v[0]);
}

} // namespace

template <int Q>
ZOLT_WIDEST void BandDynamics::detectJoinedWidest(BandDynamics* const* units, const double* first, const double* second,
                                                  int count, int unitCount) noexcept
{
    // Register q holds units 4q .. 4q + 3, each with its two channels side by side; units past the last are copies
    // of it. The followers hold eight units to a register: units 4f .. 4f + 3 in the even lanes and 4f + 4 .. 4f + 7
    // in the odd ones (register pairs 2f and 2f + 1).
    constexpr auto regs = static_cast<std::size_t>(Q);
    // Two filter registers feed each follower register, so Q = 3 needs F = 2.
    constexpr int F = (Q + 1) / 2;
    constexpr auto followers = static_cast<std::size_t>(F);
    const int sections = units[0]->sectionCount;
    // Positions past unitCount read the last unit, so padding lanes repeat real values.
    const auto unit = [&](int u) -> const BandDynamics& { return *units[std::min(u, unitCount - 1)]; };
    __m512d b0[regs][2], b1[regs][2], b2[regs][2], a1[regs][2], a2[regs][2], s1[regs][2], s2[regs][2];
    for (int q = 0; q < Q; ++q)
    {
        for (int k = 0; k < 2; ++k)
        {
            double v[5][4];
            alignas(64) double t1[8], t2[8];
            for (int j = 0; j < 4; ++j)
            {
                const BandDynamics& d = unit(4 * q + j);
                const Biquad& c = d.current[at(k)];
                v[0][j] = c.b0;
                v[1][j] = c.b1;
                v[2][j] = c.b2;
                v[3][j] = c.a1;
                v[4][j] = c.a2;
                // Even lanes hold channel 0 and odd lanes channel 1 of the same unit.
                t1[2 * j] = d.state[0][at(k)].s1;
                t1[2 * j + 1] = d.state[1][at(k)].s1;
                t2[2 * j] = d.state[0][at(k)].s2;
                t2[2 * j + 1] = d.state[1][at(k)].s2;
            }
            b0[q][k] = fourUnits(v[0]);
            b1[q][k] = fourUnits(v[1]);
            b2[q][k] = fourUnits(v[2]);
            a1[q][k] = fourUnits(v[3]);
            a2[q][k] = fourUnits(v[4]);
            s1[q][k] = _mm512_load_pd(t1);
            s2[q][k] = _mm512_load_pd(t2);
        }
    }
    // Lane l of follower f holds unit 8f + 4(l & 1) + l / 2, which is the order unpacklo and
    // unpackhi produce from registers 2f and 2f + 1.
    const auto laneUnit = [](int f, int lane) { return 8 * f + (lane & 1) * 4 + lane / 2; };
    __m512d p[followers], peak[followers], keep[followers], coefficient[followers];
    for (int f = 0; f < F; ++f)
    {
        alignas(64) double vp[8], vk[8], vc[8], vq[8];
        for (int lane = 0; lane < 8; ++lane)
        {
            const BandDynamics& d = unit(laneUnit(f, lane));
            vp[lane] = d.power;
            vq[lane] = d.peakPower;
            vc[lane] = d.followerCoefficient;
            vk[lane] = 1.0 - d.followerCoefficient;
        }
        p[f] = _mm512_load_pd(vp);
        peak[f] = _mm512_load_pd(vq);
        coefficient[f] = _mm512_load_pd(vc);
        keep[f] = _mm512_load_pd(vk);
    }
    constexpr int stretch = 64;
    __m512d instantaneous[stretch][followers];
    const auto filterStretch = [&](auto sectionCount, int from, int n) ZOLT_WIDEST
    {
        for (int i = 0; i < n; ++i)
        {
            const __m128d pair = _mm_set_pd(second[from + i], first[from + i]);
            // The pair is broadcast into all four 128-bit lanes; the float cast only changes the
            // type, not the bits.
            const __m512d x = _mm512_castps_pd(_mm512_broadcast_f32x4(_mm_castpd_ps(pair)));
            __m512d squared[regs];
            for (int q = 0; q < Q; ++q)
            {
                __m512d v = x;
                for (int k = 0; k < decltype(sectionCount)::value; ++k)
                {
                    const __m512d y = _mm512_add_pd(_mm512_mul_pd(b0[q][k], v), s1[q][k]);
                    s1[q][k] =
                        _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(b1[q][k], v), _mm512_mul_pd(a1[q][k], y)), s2[q][k]);
                    s2[q][k] = _mm512_sub_pd(_mm512_mul_pd(b2[q][k], v), _mm512_mul_pd(a2[q][k], y));
                    v = y;
                }
                squared[q] = _mm512_mul_pd(v, v);
            }
            for (int f = 0; f < F; ++f)
            {
                const __m512d a = squared[2 * f];
                // With Q odd the last follower register reads the last filter register twice;
                // those lanes are never stored back to a unit.
                const __m512d b = squared[std::min(2 * f + 1, Q - 1)];
                // right > left ? right : left, which is std::max(left, right), for each unit.
                instantaneous[i][f] = _mm512_max_pd(_mm512_unpackhi_pd(a, b), _mm512_unpacklo_pd(a, b));
            }
        }
    };
    // As in detectJoinedWide, filter a stretch first and then run the followers over it.
    for (int from = 0; from < count; from += stretch)
    {
        const int n = std::min(stretch, count - from);
        if (sections == 1)
            filterStretch(std::integral_constant<int, 1>{}, from, n);
        else
            filterStretch(std::integral_constant<int, 2>{}, from, n);
        for (int i = 0; i < n; ++i)
        {
            for (int f = 0; f < F; ++f)
            {
                p[f] = _mm512_add_pd(_mm512_mul_pd(p[f], keep[f]), _mm512_mul_pd(instantaneous[i][f], coefficient[f]));
                // p > peak ? p : peak, which is std::max(peak, p).
                peak[f] = _mm512_max_pd(p[f], peak[f]);
            }
        }
    }
    // Registers are stored to aligned arrays, and each unit's lanes are picked out afterwards.
    alignas(64) double states[regs][2][2][8];
    alignas(64) double powers[followers][8], peaks[followers][8];
    for (int q = 0; q < Q; ++q)
    {
        for (int k = 0; k < sections; ++k)
        {
            _mm512_store_pd(states[q][k][0], s1[q][k]);
            _mm512_store_pd(states[q][k][1], s2[q][k]);
        }
    }
    for (int f = 0; f < F; ++f)
    {
        _mm512_store_pd(powers[f], p[f]);
        _mm512_store_pd(peaks[f], peak[f]);
    }
    for (int u = 0; u < unitCount; ++u)
    {
        BandDynamics& d = *units[u];
        const auto q = at(u / 4);
        const auto j = at(u % 4);
        for (int k = 0; k < sections; ++k)
        {
            d.state[0][at(k)].s1 = states[q][at(k)][0][2 * j];
            d.state[1][at(k)].s1 = states[q][at(k)][0][2 * j + 1];
            d.state[0][at(k)].s2 = states[q][at(k)][1][2 * j];
            d.state[1][at(k)].s2 = states[q][at(k)][1][2 * j + 1];
        }
        const auto f = at(u / 8);
        // Inverse of laneUnit: unit 13 gives follower 1 and lane (5 / 4) + 2 * 1 = 3, and
        // laneUnit(1, 3) = 8 + 4 + 1 = 13.
        const auto lane = at(((u % 8) / 4) + 2 * (u % 4));
        const double power = powers[f][lane];
        d.power = power < 1e-30 ? 0.0 : power;
        d.peakPower = peaks[f][lane];
        d.measured = true;
    }
}

#pragma GCC diagnostic pop
#undef ZOLT_WIDEST

void BandDynamics::detectTogether(BandDynamics* const* units, int unitCount, const double* first, const double* second,
                                  int count) noexcept
{
    // Wide and widest choose AVX and AVX-512 forms; widest is only considered when wide is
    // enabled.
    const bool wide = wideVectorsEnabled();
    const bool widest = wide && widestVectorsEnabled();
    // Units of one and of two sections wait in separate groups of up to four, eight in 256-bit registers or twelve in
    // 512-bit ones (enough recurrences in flight to keep the multipliers busy).
    const int groupSize = widest ? 12 : wide ? 8 : 4;
    // Row 0 collects units with one section and row 1 those with two; twelve slots fit the largest
    // group size.
    BandDynamics* joined[2][12];
    int waiting[2] = {0, 0};
    const auto flush = [&](int group)
    {
        BandDynamics* const* list = joined[group];
        if (widest)
        {
            // Groups are rounded up to whole registers of four units: 1 to 4 units use one
            // register, 5 to 8 use two, 9 to 12 use three; an empty group does nothing.
            switch ((waiting[group] + 3) / 4)
            {
            case 1:
                detectJoinedWidest<1>(list, first, second, count, waiting[group]);
                break;
            case 2:
                detectJoinedWidest<2>(list, first, second, count, waiting[group]);
                break;
            case 3:
                detectJoinedWidest<3>(list, first, second, count, waiting[group]);
                break;

            default:
                break;
            }
        }
        else if (wide)
        {
            // The AVX form takes an even unit count, so odd groups round up and the last unit
            // fills the spare half.
            switch (waiting[group])
            {
            case 1:
            case 2:
                detectJoinedWide<2>(list, first, second, count, waiting[group]);
                break;
            case 3:
            case 4:
                detectJoinedWide<4>(list, first, second, count, waiting[group]);
                break;
            case 5:
            case 6:
                detectJoinedWide<6>(list, first, second, count, waiting[group]);
                break;
            case 7:
            case 8:
                detectJoinedWide<8>(list, first, second, count, waiting[group]);
                break;
            default:
                break;
            }
        }
        else
        {
            // The SSE form takes exactly as many units as are waiting.
            switch (waiting[group])
            {
            case 1:
                detectJoined<1>(list, first, second, count);
                break;
            case 2:
                detectJoined<2>(list, first, second, count);
                break;
            case 3:
                detectJoined<3>(list, first, second, count);
                break;
            case 4:
                detectJoined<4>(list, first, second, count);
                break;
            default:
                break;
            }
        }
        // The group is emptied so that it can collect the next units.
        waiting[group] = 0;
    };
    for (int k = 0; k < unitCount; ++k)
    {
        BandDynamics& unit = *units[k];
        // Same early exit as detect.
        if (!unit.running || count <= 0)
            continue;
        // Mono input, a coefficient glide, zero or more than two sections, or a non-stereo
        // placement go through the unit's own detect at once; every unit has its own state, so the
        // order across units does not matter.
        if (second == nullptr || unit.rampCount > 0 || unit.sectionCount < 1 || unit.sectionCount > 2 ||
            unit.placement != placeStereo)
        {
            unit.detect(first, second, count);
            continue;
        }
        // Section count 1 or 2 selects group 0 or 1.
        const int group = unit.sectionCount - 1;
        joined[group][waiting[group]++] = &unit;
        // A full group runs straight away so that the fixed-size list never overflows.
        if (waiting[group] == groupSize)
            flush(group);
    }
    // Whatever is left in both groups runs after the loop.
    flush(0);
    flush(1);
}

void BandDynamics::updateGlide(const BandParams& band) noexcept
{
    // The coefficients depend only on these four values and the interval, so an unchanged key
    // reuses them.
    if (glide.centre == centre && glide.automatic == band.dauto && glide.attackKnob == band.attack &&
        glide.releaseKnob == band.release)
        return;
    glide.centre = centre;
    glide.automatic = band.dauto;
    glide.attackKnob = band.attack;
    glide.releaseKnob = band.release;

    // Times shorten with frequency: p runs from 0 at 20 Hz to 1 at 20 kHz.
    const double p = std::clamp(std::log(std::max(centre, 1.0) / 20.0) / std::log(1000.0), 0.0, 1.0);
    // Attack runs from 30 ms at p = 0 to 1 ms at p = 1, and release from 300 ms to 50 ms; at about
    // 632 Hz, p = 0.5 gives roughly 5.5 ms and 122 ms.
    double attack = 0.03 * std::pow(1.0 / 30.0, p);
    double release = 0.3 * std::pow(1.0 / 6.0, p);
    if (!band.dauto)
    {
        // Manual knobs scale each time by a power of ten: a knob at 0 gives a tenth, 0.5 leaves it
        // unchanged, and 1 gives ten times.
        attack *= std::pow(10.0, (band.attack - 0.5) * 2.0);
        release *= std::pow(10.0, (band.release - 0.5) * 2.0);
    }
    // A time is the time to cover 90 % of the distance.
    glide.attack = 1.0 - std::pow(10.0, -interval / std::max(attack, 1e-4));
    glide.release = 1.0 - std::pow(10.0, -interval / std::max(release, 1e-4));
}

double BandDynamics::computeGain(const BandParams& band, double depthPercent, bool instant, bool designHere) noexcept
{
    // Both reports describe only this call, so they are cleared first.
    sectionsDesigned = 0;
    awaitingDesign = false;
    const bool active = band.hasDynamics() && !band.usesFocus();
    // An idle band that has already released its gain costs nothing and returns no change.
    if (!active && !running)
        return 0.0;

    if (active)
    {
        // A detector is sought only when detectsFor rejects the current one for this band.
        if (!detectsFor(band))
        {
            BiquadCascade cascade;
            // With no worker, or when asked to, the design runs here, and sectionsDesigned reports
            // the resulting section count.
            if (designHere || worker == nullptr)
            {
                design(band);
                sectionsDesigned = sectionCount;
            }
            else if (const auto handover = designedByWorker(band, cascade); handover == WorkerParts::Handover::complete)
            {
                design(band, cascade);
            }
            else
            {
                awaitingDesign = true;
                if (!designed)
                    return 0.0; // not started: it starts with its own detector
                // A follows handover still installs the cascade it delivered, but marks it as
                // lagging behind the band; any other result keeps the old detector.
                if (handover == WorkerParts::Handover::follows)
                {
                    design(band, cascade);
                    lagging = true;
                }
            }
        }
        // Another signal feeds the detector: its level restarts from silence.
        if (!running || placement != band.place || sideChain != band.sc)
        {
            power = peakPower = 0.0;
            clearFilterState();
        }
        placement = band.place;
        sideChain = band.sc;
        running = true;
    }

    if (measured)
    {
        // Consuming the peak resets it, so each interval reports its own peak; without a new
        // measurement the previous levelDb is kept.
        levelDb = peakPower > 1e-24 ? powerDb(peakPower) : silentLevelDb;
        peakPower = 0.0;
        measured = false;
    }

    if (levelDb > autoMeanFloorDb)
    {
        // The first level above the floor seeds the mean directly instead of rising slowly from
        // -200 dB.
        if (!autoMeanValid)
        {
            autoMeanDb = levelDb;
            autoMeanValid = true;
        }
        // With a coefficient near 0.0033 per interval, a level 10 dB above the mean moves it by
        // about 0.033 dB.
        autoMeanDb += autoMeanCoefficient * (levelDb - autoMeanDb);
    }

    // A manual threshold applies only with automatic mode off and a threshold at or below 0 dB;
    // otherwise the automatic threshold is used, or noThresholdDb until a mean exists.
    const bool manualThreshold = !band.dauto && band.thresh <= 0.0;
    thresholdDb = manualThreshold ? band.thresh : autoMeanValid ? autoMeanDb + autoThresholdOffsetDb : noThresholdDb;

    double targetDb = 0.0;
    if (active)
    {
        const double range = band.range * depthPercent / 100.0;
        // The curve's size is capped by the scaled range, and its sign follows the range: a range
        // of -12 dB at 50 % depth with the level 10 dB over gives min(6, 6.67) = 6, so -6 dB.
        targetDb = std::copysign(std::min(std::abs(range), gainComputer(levelDb - thresholdDb)), range);
    }

    if (instant)
    {
        // An instant update skips the glide entirely.
        gainDb = targetDb;
    }
    else
    {
        updateGlide(band);
        // Attack applies while the gain grows in size, release while it shrinks toward the target.
        const double coefficient = std::abs(targetDb) > std::abs(gainDb) ? glide.attack : glide.release;
        gainDb += coefficient * (targetDb - gainDb);
        // When releasing toward zero, a remainder below 0.001 dB is snapped to zero so that the
        // band can stop.
        if (targetDb == 0.0 && std::abs(gainDb) < 0.001)
            gainDb = 0.0;
    }

    // Once an inactive band's gain has reached zero it stops running and drops its design, so the
    // next activation designs afresh instead of gliding from stale coefficients.
    if (!active && gainDb == 0.0)
    {
        running = false;
        clearFilterState();
        designed = false;
    }
    return gainDb;
}

} // namespace zolt
