// The display's band curves and their sums, evaluated with the engine's own design functions so that what is
// drawn is what the engine runs. Message thread.
#include "ui/display/EqDisplay.h"

#include "core/InstanceController.h"
#include "engine/design/AnalogDesign.h"
#include "engine/design/Digitise.h"

#include <algorithm>
#include <cmath>

namespace zolt
{
namespace
{
constexpr int tableSize = 512;

// |H|^2 in dB with a floor; a non-finite response (a pole met exactly on the axis) counts as the floor too,
// since a NaN would pass every later clamp.
float powerDb(std::complex<double> h)
{
    const double p = std::norm(h);
    return static_cast<float>(10.0 * std::log10(p > 1e-30 && std::isfinite(p) ? p : 1e-30));
}

void addInto(std::vector<float>& sum, const std::vector<float>& curve)
{
    for (std::size_t i = 0; i < sum.size() && i < curve.size(); ++i)
        sum[i] += curve[i];
}

FilterSpec withExtraGain(FilterSpec spec, double extraDb)
{
    spec.gain += extraDb;
    return spec;
}
} // namespace

void EqDisplay::computeBandCurves()
{
    if (plotArea.getWidth() <= 0.0f || plotArea.getHeight() <= 0.0f)
        return;

    const double fs = sampleRateOrDefault();
    curveRate = fs;
    const double depth = snapshot.depth;
    for (std::size_t b = 0; b < numBands; ++b)
    {
        const auto& band = snapshot.bands[b];
        bandHasDynamics[b] = band.hasDynamics();
        if (!bandHasDynamics[b])
            lastDynamicGain[b] = 0.0f;

        if (!band.used)
        {
            bandCurves[b].assign(curvePoints, 0.0f);
            continue;
        }

        const FilterSpec spec = filterSpecFor(band, depth);
        computeBandCurve(bandCurves[b], spec, fs);
        if (!bandHasDynamics[b])
            continue;

        computeBandCurve(rangeCurves[b], withExtraGain(spec, depth * band.range / 100.0), fs);
        if (lastDynamicGain[b] != 0.0f)
            computeBandCurve(dynamicCurves[b], withExtraGain(spec, static_cast<double>(lastDynamicGain[b])), fs);
        else
            dynamicCurves[b] = bandCurves[b];
    }

    updateSumCurves();
    updateDisplayRange();
    layoutKeys();
    ++curveVersion;
}

void EqDisplay::computeBandCurve(std::vector<float>& curve, const FilterSpec& spec, double sampleRate) const
{
    curve.resize(curvePoints);
    const double nyquist = 0.4999 * sampleRate;
    const double twoPi = juce::MathConstants<double>::twoPi;

    if (snapshot.mode == modeLinearPhase)
    {
        // Linear Phase runs kernels sampled from the analog response at the base rate.
        const AnalogDesign design = designAnalog(spec, sampleRate);
        for (int i = 0; i < curvePoints; ++i)
        {
            const double f = std::min(nyquist, curveFrequency(i));
            curve[static_cast<std::size_t>(i)] = powerDb(design.response(twoPi * f));
        }
        return;
    }

    const double runRate = oversamplingFactor(snapshot.mode, sampleRate) * sampleRate;
    const BiquadCascade cascade = designDigital(spec, runRate);
    for (int i = 0; i < curvePoints; ++i)
    {
        const double f = std::min(nyquist, curveFrequency(i));
        curve[static_cast<std::size_t>(i)] = powerDb(cascade.response(twoPi * f / runRate));
    }
}

void EqDisplay::updateSumCurves()
{
    auto& a = sumCurves.a;
    auto& b = sumCurves.b;
    a.assign(curvePoints, 0.0f);
    b.assign(curvePoints, 0.0f);
    sumCurves.split = false;

    for (std::size_t k = 0; k < numBands; ++k)
    {
        const auto& band = snapshot.bands[k];
        if (!band.used || !band.on)
            continue;
        const auto& curve = bandHasDynamics[k] ? dynamicCurves[k] : bandCurves[k];
        if (band.place == placeLeft)
        {
            addInto(a, curve);
            sumCurves.split = true;
        }
        else if (band.place == placeRight)
        {
            addInto(b, curve);
            sumCurves.split = true;
        }
        else
        {
            addInto(a, curve);
            addInto(b, curve);
        }
    }

    // In Linear Phase the sums are what the designer measured on its kernels; the live dynamic gains, which
    // the kernels do not hold, ride on top of them.
    const auto& first = linearPhaseCurves.first;
    const auto& second = linearPhaseCurves.second;
    if (snapshot.mode == modeLinearPhase && first.size() == tableSize && second.size() == tableSize)
    {
        const double nyquist = 0.4999 * sampleRateOrDefault();
        for (int i = 0; i < curvePoints; ++i)
        {
            const auto idx = static_cast<std::size_t>(i);
            const double f = std::min(nyquist, curveFrequency(i));
            a[idx] = displayTableValue(first, f);
            b[idx] = displayTableValue(second, f);
        }
        for (std::size_t k = 0; k < numBands; ++k)
        {
            if (!bandHasDynamics[k])
                continue;
            const int place = snapshot.bands[k].place;
            for (std::size_t i = 0; i < a.size(); ++i)
            {
                const float d = dynamicCurves[k][i] - bandCurves[k][i];
                if (place != placeRight)
                    a[i] += d;
                if (place != placeLeft)
                    b[i] += d;
            }
        }
    }

    ++curveVersion;
}

bool EqDisplay::updateDynamicCurves()
{
    const double fs = sampleRateOrDefault();
    bool changed = false;
    const auto inEffect = controller.dynamicsInEffect();
    for (std::size_t b = 0; b < numBands; ++b)
        if (bandHasDynamics[b] && ((inEffect ^ dynamicsInEffect) >> b & 1u) != 0)
            changed = true; // the band's mark changes
    dynamicsInEffect = inEffect;
    for (std::size_t b = 0; b < numBands; ++b)
    {
        if (!bandHasDynamics[b])
            continue;
        // The detector runs for every dynamic band; a band the engine leaves static is drawn static.
        const float g = dynamicsHeard(b) ? controller.bandDynamicGain(static_cast<int>(b)) : 0.0f;
        const float stored = lastDynamicGain[b];
        // Small movements are not worth a redesign, but a return to rest must land exactly on the static curve.
        const bool backToRest = g == 0.0f && stored != 0.0f;
        if (std::abs(g - stored) < 0.05f && !backToRest)
            continue;

        lastDynamicGain[b] = g;
        if (g == 0.0f)
            dynamicCurves[b] = bandCurves[b];
        else
            computeBandCurve(dynamicCurves[b],
                             withExtraGain(filterSpecFor(snapshot.bands[b], snapshot.depth), static_cast<double>(g)),
                             fs);
        changed = true;
    }
    if (changed)
        updateSumCurves();
    return changed;
}

juce::String EqDisplay::getTooltip()
{
    if (hoverBand < 0 || hoverBand >= numBands)
        return {};
    const auto b = static_cast<std::size_t>(hoverBand);
    if (!dynamicsMarkedOff(b))
        return {};
    if (snapshot.lpres > 2)
        return "Dynamics off: Linear Phase runs dynamics up to High resolution.";
    return "Dynamics off: Linear Phase runs the dynamics of the first 8 dynamic bands.";
}

float EqDisplay::displayTableValue(const std::vector<float>& table, double hz) const
{
    if (table.size() < tableSize)
        return 0.0f;
    double p = hz > 0.0 ? std::log(hz / 5.0) / std::log(8000.0) : 0.0;
    p = std::clamp(p, 0.0, 1.0) * (tableSize - 1);
    const int k = std::min(static_cast<int>(p), tableSize - 2);
    const double t = p - k;
    const auto ku = static_cast<std::size_t>(k);
    return static_cast<float>(static_cast<double>(table[ku]) * (1.0 - t) + static_cast<double>(table[ku + 1]) * t);
}

} // namespace zolt
