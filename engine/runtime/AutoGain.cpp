/*
 * Turns the equalizer's bands into one loudness compensation in dB. Each active band with gain
 * gets an analog design. Its power gains at 64 log-spaced frequencies are multiplied per channel
 * placement and weighted by kWeightingPower. The result is the negative of the weighted mean power
 * in dB. AutoGain::update rebuilds the band list at each call and recomputes only when the bands
 * differ from those last computed.
 */
#include "engine/runtime/AutoGain.h"

#include "core/ParameterChoices.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace zolt
{

double kWeightingPower(double f) noexcept
{
    // Shelf stage in its standard form, poles at f0: (Vh s^2 + (Vb/Q) s + 1) / (s^2 + s/Q + 1), s = j f/f0.
    constexpr double shelfF0 = 1681.974450955533;
    constexpr double shelfQ = 0.7071752369554196;
    const double a = std::pow(10.0, 0.099996);
    const double vh = a * a;
    const double vb = std::pow(vh, 0.4996667741545416);
    const std::complex<double> s{0.0, f / shelfF0};
    const std::complex<double> shelf = (vh * s * s + (vb / shelfQ) * s + 1.0) / (s * s + s / shelfQ + 1.0);

    constexpr double highF0 = 38.13547087602444;
    constexpr double highQ = 0.5003270373238773;
    const double u = f / highF0;
    // The high-pass stage s^2 / (s^2 + s/Q + 1) with s = j u, written out because s^2 = -u^2.
    const std::complex<double> high = -u * u / std::complex<double>(1.0 - u * u, u / highQ);
    return std::norm(shelf * high);
}

double computeAutoGain(const AutoGainBands& bands, double sampleRate, AutoGainDesigns& designs) noexcept
{
    int included[numBands]{};
    int count = 0;
    for (int b = 0; b < numBands; ++b)
    {
        const AutoGainBand& band = bands[static_cast<std::size_t>(b)];
        // Skipped bands leave their entries in designs untouched and are never read below.
        if (!band.active || !shapeHasGain(band.spec.shape) || band.spec.isFlat())
            continue;
        designs[static_cast<std::size_t>(b)] = designAnalog(band.spec, sampleRate);
        included[count++] = b;
    }
    if (count == 0)
        return 0.0;

    double sum = 0.0, norm = 0.0;
    for (int i = 0; i < 64; ++i)
    {
        // Runs from 20 Hz (i = 0) to 20000 Hz (i = 63), each step a factor of 1000^(1/63).
        const double f = 20.0 * std::pow(1000.0, i / 63.0);
        const double omega = 2.0 * std::numbers::pi * f;
        double left = 1.0, right = 1.0, mid = 1.0, side = 1.0;
        for (int k = 0; k < count; ++k)
        {
            const auto b = static_cast<std::size_t>(included[k]);
            const double p = std::norm(designs[b].response(omega));
            switch (bands[b].placement)
            {
            case placeStereo:
                left *= p;
                right *= p;
                break;
            case placeLeft:
                left *= p;
                break;
            case placeRight:
                right *= p;
                break;
            case placeMid:
                mid *= p;
                break;
            case placeSide:
                side *= p;
                break;
            default:
                break;
            }
        }
        // A stereo band of power gain 4 alone gives w = 4. A Side band of power gain p alone gives
        // w = 0.8 + 0.2 p.
        const double w = 0.5 * (left + right) * (0.8 * mid + 0.2 * side);
        const double k = kWeightingPower(f);
        sum += w * k;
        norm += k;
    }
    // A weighted mean power of 2 gives about -3.01 dB. The floor caps the boost at +120 dB.
    return -10.0 * std::log10(std::max(sum / norm, 1e-12));
}

void AutoGain::reset() noexcept
{
    autoGainBands.fill(AutoGainBand{});
    autoGainPrevious.fill(AutoGainBand{});
    autoGainDb = 0.0;
    // An invalid state makes the next update compute whatever its countdown.
    autoGainValid = false;
    autoGainCountdown = 0;
}

void AutoGain::update(const ParameterSnapshot& snapshot, double sampleRate) noexcept
{
    const double depth = std::clamp(snapshot.depth, 0.0, 200.0);
    for (std::size_t b = 0; b < autoGainBands.size(); ++b)
    {
        const BandParams& p = snapshot.bands[b];
        autoGainBands[b] = {filterSpecFor(p, depth), p.place, p.used && p.on};
    }
    // Counts down on every update, even unchanged ones, so a change after a long rest computes at
    // once.
    if (autoGainCountdown > 0)
        --autoGainCountdown;
    if (autoGainValid && autoGainBands == autoGainPrevious)
        return;
    // A change caught early leaves autoGainPrevious stale, so the following updates retry until
    // the countdown allows it.
    if (autoGainCountdown == 0)
    {
        autoGainDb = computeAutoGain(autoGainBands, sampleRate, autoGainDesigns);
        autoGainPrevious = autoGainBands;
        autoGainValid = true;
        autoGainCountdown = 4;
    }
}

} // namespace zolt
