/*
 * Runs one band's level detector and dynamic gain. design builds a biquad detector cascade from
 * the band's shape or custom trigger range and glides to new coefficients over one interval.
 * detect filters a chunk, chooses the signal by placement and passes squared samples to follow.
 * computeGain, called once per interval, turns the peak power into a level, tracks an automatic
 * threshold and smooths a 3:1 soft-knee gain toward the band's range. prepare comes first;
 * computeGain redesigns when the band's key values change, and it stops the detector once an
 * inactive band's gain is back at zero.
 */
#include "engine/BandDynamics.h"

#include "engine/Digitise.h"
#include "engine/FilterSpec.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zolt
{
namespace
{
// The level reported when a chunk's peak power is at or below 1e-24.
constexpr double silentLevelDb = -240.0;
constexpr double autoMeanFloorDb = -70.0;
// The time constant, in seconds, of the automatic mean level.
constexpr double autoMeanSeconds = 3.0;
constexpr double autoThresholdOffsetDb = 4.0;
// The threshold used before any automatic mean exists; it lies far above any level, so the
// computed gain stays 0.
constexpr double noThresholdDb = 1000.0;
// The trig value that makes the triglo..trighi range the detector instead of the band's shape.
constexpr int customRangeTrigger = 1;

std::size_t at(int i) noexcept
{
    return static_cast<std::size_t>(i);
}

double square(double x) noexcept
{
    return x * x;
}

// Sections beyond maxSections are dropped.
void append(BiquadCascade& cascade, const BiquadCascade& more) noexcept
{
    for (int i = 0; i < more.sectionCount && cascade.sectionCount < BiquadCascade::maxSections; ++i)
        cascade.coefficients[at(cascade.sectionCount++)] = more.coefficients[at(i)];
}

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
    // E.g. over 0 gives 9/12 * 2/3 = 0.5 dB; at over 3 the knee and the line both give 2 dB, so
    // the curve is continuous; over 9 gives 6 dB.
    if (over <= -3.0)
        return 0.0;
    if (over < 3.0)
        return (over + 3.0) * (over + 3.0) / 12.0 * (2.0 / 3.0);
    return over * (2.0 / 3.0);
}
} // namespace

void BandDynamics::prepare(double newSampleRate, int intervalSamples) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    interval = std::max(intervalSamples, 1) / sampleRate;
    reset();
}

// Forgets the design and all measured levels, so the next active computeGain designs afresh and
// starts from silence.
void BandDynamics::reset() noexcept
{
    current = {};
    target = {};
    step = {};
    clearFilterState();
    sectionCount = 0;
    rampCount = 0;
    power = 0.0;
    peakPower = 0.0;
    levelDb = -200.0;
    autoMeanDb = -200.0;
    thresholdDb = 0.0;
    gainDb = 0.0;
    autoMeanValid = running = sideChain = measured = designed = false;
}

// A custom range gives a low cut at its lower edge plus a high cut at its upper edge, in whichever
// order triglo and trighi come. Otherwise a bell gets a band-pass at its centre, a low shelf a
// high cut, high and tilt shelves a low cut, and other shapes no sections.
BiquadCascade BandDynamics::designDetector(const BandParams& band, double sampleRate) noexcept
{
    BiquadCascade cascade;
    if (band.trig == customRangeTrigger)
    {
        const double low = std::min(band.triglo, band.trighi);
        const double high = std::max(band.triglo, band.trighi);
        append(cascade, designDigital(detectorSpec(shapeLowCut, low, 1.0), sampleRate));
        append(cascade, designDigital(detectorSpec(shapeHighCut, high, 1.0), sampleRate));
        return cascade;
    }
    switch (band.shape)
    {
    case shapeBell:
        return designDigital(detectorSpec(shapeBandPass, band.freq, band.q), sampleRate);
    case shapeLowShelf:
        return designDigital(detectorSpec(shapeHighCut, band.freq, 1.0), sampleRate);
    case shapeHighShelf:
    case shapeTiltShelf:
        return designDigital(detectorSpec(shapeLowCut, band.freq, 1.0), sampleRate);
    default:
        return cascade; // the full signal
    }
}

// With a design in place and the same section count, each coefficient glides linearly over one
// interval; e.g. b0 from 1.0 to 0.8 over 480 samples steps by about -0.000417. A first design or a
// changed count jumps at once and clears the state, which belongs to the old sections.
void BandDynamics::design(const BandParams& band) noexcept
{
    const BiquadCascade cascade = designDetector(band, sampleRate);
    const int count = std::clamp(cascade.sectionCount, 0, maxSections);
    const int rampLength = static_cast<int>(std::lround(interval * sampleRate));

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
        if (!designed || count != sectionCount)
            clearFilterState();
        for (int i = 0; i < maxSections; ++i)
            current[at(i)] = target[at(i)] = cascade.coefficients[at(i)];
        step = {};
        rampCount = 0;
    }
    sectionCount = count;

    keyShape = band.shape;
    keyFreq = band.freq;
    keyQ = band.q;
    keyTriggerLow = band.triglo;
    keyTriggerHigh = band.trighi;
    keyTrigger = band.trig;
    designed = true;

    // The detector's centre is the geometric mean of the range edges, each at least 10 Hz (100 and
    // 1000 Hz give about 316 Hz), or else the band frequency.
    centre = band.trig == customRangeTrigger ? std::sqrt(std::max(band.triglo, 10.0) * std::max(band.trighi, 10.0))
                                             : band.freq;
    // The envelope's time constant is two periods of the centre, held within 1 to 25 ms; e.g. 1
    // kHz gives 2 ms, and the one-pole coefficient follows from it at this rate.
    const double tau = std::clamp(2.0 / centre, 0.001, 0.025);
    followerCoefficient = 1.0 - std::exp(-1.0 / (tau * sampleRate));
}

void BandDynamics::clearFilterState() noexcept
{
    for (auto& channel : state)
        channel = {};
}

// The last step copies the target exactly, so rounding in the increments never builds up.
void BandDynamics::stepRamp() noexcept
{
    if (rampCount <= 0)
        return;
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

// Transposed direct form II per section, with separate state per channel so channels 0 and 1 never
// mix.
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

double BandDynamics::filterSample(double x) noexcept
{
    return filter(x, 0);
}

void BandDynamics::detect(const double* first, const double* second, int count) noexcept
{
    if (!running)
        return;

    // The placement is fixed for the chunk: choose what the detector hears once, outside the sample loop.
    switch (placement)
    {
    case 0: // Stereo: the louder channel
        if (second != nullptr)
            follow(count, [&](int i) { return std::max(square(filter(first[i], 0)), square(filter(second[i], 1))); });
        else
            follow(count, [&](int i) { return square(filter(first[i], 0)); });
        break;
    case 1:
        follow(count, [&](int i) { return square(filter(first[i], 0)); });
        break;
    case 2:
    {
        // With mono input, right, mid and side all use the one channel, so side is always 0 and
        // the detector hears silence.
        const double* right = second != nullptr ? second : first;
        follow(count, [&](int i) { return square(filter(right[i], 0)); });
        break;
    }
    case 3:
    {
        const double* right = second != nullptr ? second : first;
        follow(count, [&](int i) { return square(filter((first[i] + right[i]) * 0.5, 0)); });
        break;
    }
    case 4:
    {
        const double* right = second != nullptr ? second : first;
        follow(count, [&](int i) { return square(filter((first[i] - right[i]) * 0.5, 0)); });
        break;
    }
    default:
        follow(count, [](int) { return 0.0; });
        break;
    }
    // A vanishing power is set to 0 so it cannot decay into denormals.
    if (power < 1e-30)
        power = 0.0;
    measured = true;
}

double BandDynamics::computeGain(const BandParams& band, double depthPercent, bool instant) noexcept
{
    // Active only with dynamics and no focus; an inactive band that is still running keeps being
    // smoothed back to 0.
    const bool active = band.hasDynamics() && !band.usesFocus();
    if (!active && !running)
        return 0.0;

    if (active)
    {
        if (!designed || keyShape != band.shape || keyFreq != band.freq || keyQ != band.q ||
            keyTriggerLow != band.triglo || keyTriggerHigh != band.trighi || keyTrigger != band.trig)
            design(band);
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
        // E.g. a peak power of 0.01 gives -20 dB; when no chunk was measured since the last call,
        // the previous level stays.
        levelDb = peakPower > 1e-24 ? 10.0 * std::log10(peakPower) : silentLevelDb;
        peakPower = 0.0;
        measured = false;
    }

    // Only levels above -70 dB feed the automatic mean, so silence does not drag the threshold
    // down; the first such level seeds it.
    if (levelDb > autoMeanFloorDb)
    {
        if (!autoMeanValid)
        {
            autoMeanDb = levelDb;
            autoMeanValid = true;
        }
        autoMeanDb += (1.0 - std::exp(-interval / autoMeanSeconds)) * (levelDb - autoMeanDb);
    }

    // A manual threshold is used only when auto is off and thresh is at most 0 dB; otherwise the
    // mean plus 4 dB, or 1000 dB before any mean exists.
    const bool manualThreshold = !band.dauto && band.thresh <= 0.0;
    thresholdDb = manualThreshold ? band.thresh : autoMeanValid ? autoMeanDb + autoThresholdOffsetDb : noThresholdDb;

    double targetDb = 0.0;
    if (active)
    {
        // Depth scales the range; its sign chooses cut or boost and its size caps the computed
        // gain; e.g. range -12 at 50 % with the level 9 dB over the threshold gives min(6, 6) with
        // sign, so -6 dB.
        const double range = band.range * depthPercent / 100.0;
        targetDb = std::copysign(std::min(std::abs(range), gainComputer(levelDb - thresholdDb)), range);
    }

    if (instant)
    {
        gainDb = targetDb;
    }
    else
    {
        // Times shorten with frequency: p runs from 0 at 20 Hz to 1 at 20 kHz.
        const double p = std::clamp(std::log(std::max(centre, 1.0) / 20.0) / std::log(1000.0), 0.0, 1.0);
        // E.g. at 20 Hz the attack is 30 ms and the release 300 ms, at 20 kHz 1 ms and 50 ms; a
        // manual setting of 0.5 keeps these, 0 divides them by 10 and 1 multiplies them by 10.
        double attack = 0.03 * std::pow(1.0 / 30.0, p);
        double release = 0.3 * std::pow(1.0 / 6.0, p);
        if (!band.dauto)
        {
            attack *= std::pow(10.0, (band.attack - 0.5) * 2.0);
            release *= std::pow(10.0, (band.release - 0.5) * 2.0);
        }
        // Attack while the gain moves away from 0, release while it returns.
        const double time = std::abs(targetDb) > std::abs(gainDb) ? attack : release;
        // time is the time to cover 90 % of the distance.
        gainDb += (1.0 - std::pow(10.0, -interval / std::max(time, 1e-4))) * (targetDb - gainDb);
        // The last thousandth of a dB snaps to 0 so that an inactive band can stop.
        if (targetDb == 0.0 && std::abs(gainDb) < 0.001)
            gainDb = 0.0;
    }

    // An inactive band whose gain is back at 0 stops its detector and drops its design; detect
    // then returns at once until the band is active again.
    if (!active && gainDb == 0.0)
    {
        running = false;
        clearFilterState();
        designed = false;
    }
    return gainDb;
}

} // namespace zolt
