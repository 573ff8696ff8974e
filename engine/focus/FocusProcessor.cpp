/*
 * Applies a per-bin spectral dynamic EQ to one or two channels. process() writes the main, dry and
 * side-chain inputs into rings of the transform size, and at every hop (a quarter of the size)
 * processFrame() windows and transforms them. It then turns each focus band's detected level
 * against its threshold into smoothed per-bin dB gains, applies them to the main spectra and
 * overlap-adds the inverse back into a delayed output. update() keeps each band's per-bin weights,
 * times and neighbourhoods in step with the parameter snapshot. The call order is prepare(), which
 * allocates for the largest size, then configure(), which picks the active size and resets, then
 * update() and process(), all without allocating.
 */
#include "engine/focus/FocusProcessor.h"

#include "core/ParameterChoices.h"
#include "engine/design/AnalogDesign.h"
#include "engine/design/FilterSpec.h"
#include "engine/linearphase/LinearPhaseSizes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace zolt
{

int focusSize(int focusResolution, double sampleRate) noexcept
{
    // The three resolutions double in size, scaled by the rate multiplier; with a multiplier of 2,
    // resolution 1 gives 4096, and any out-of-range resolution is clamped to the nearest end.
    static constexpr int sizes[3] = {1024, 2048, 4096};
    return rateMultiplier(sampleRate) * sizes[std::clamp(focusResolution, 0, 2)];
}

double timeKnobFactor(double knob) noexcept
{
    // Maps a knob in 0..1 to a factor of ten to the power two times the offset from the centre: 0
    // gives 0.1, 0.5 gives 1 and 1 gives 10.
    return std::pow(10.0, (knob - 0.5) * 2.0);
}

FocusTimes focusTimes(const BandParams& band, double frequency) noexcept
{
    // p places the frequency on a log scale from 20 Hz (0) to 20 kHz (1), clamped outside that
    // span; at about 632 Hz, p is 0.5.
    const double p = std::clamp(std::log(std::max(frequency, 1.0) / 20.0) / std::log(1000.0), 0.0, 1.0);
    FocusTimes t;
    // Attack falls from 30 ms at 20 Hz to 1 ms at 20 kHz, and release falls from 300 ms to 50 ms.
    // At p = 0.5 this gives about 5.5 ms and 122 ms.
    t.attack = 0.03 * std::pow(1.0 / 30.0, p);
    t.release = 0.3 * std::pow(1.0 / 6.0, p);
    // With automatic timing the knobs are ignored; otherwise each knob scales its base time
    // between a tenth and ten times.
    if (!band.dauto)
    {
        t.attack *= timeKnobFactor(band.attack);
        t.release *= timeKnobFactor(band.release);
    }
    return t;
}

double focusGainReduction(double over) noexcept
{
    // Implements a 3:1 ratio (2/3 dB of change per dB over) with a 6 dB soft knee centred on the
    // threshold. The quadratic knee meets the line at over = 3, where both give 2 dB. At over = 0
    // it gives 0.5 dB.
    if (over <= -3.0)
        return 0.0;
    if (over < 3.0)
        return (over + 3.0) * (over + 3.0) / 12.0 * 2.0 / 3.0;
    return over * 2.0 / 3.0;
}

namespace
{
// |H(j omega)|^2 in real arithmetic, section by section so that high orders cannot overflow.
double powerResponse(const AnalogDesign& design, double omega) noexcept
{
    // Each factor is |jω − r|², computed as re² + (ω − im)², for every zero and pole r of a
    // section. Multiplying section ratios keeps each intermediate product bounded.
    double power = design.gain * design.gain;
    for (int i = 0; i < design.sectionCount; ++i)
    {
        const AnalogSection& section = design.sections[static_cast<std::size_t>(i)];
        double numerator = section.gain * section.gain, denominator = 1.0;
        for (int z = 0; z < section.zeroCount; ++z)
        {
            const double re = section.zeros[static_cast<std::size_t>(z)].real();
            const double im = omega - section.zeros[static_cast<std::size_t>(z)].imag();
            numerator *= re * re + im * im;
        }
        for (int q = 0; q < section.poleCount; ++q)
        {
            const double re = section.poles[static_cast<std::size_t>(q)].real();
            const double im = omega - section.poles[static_cast<std::size_t>(q)].imag();
            denominator *= re * re + im * im;
        }
        power *= numerator / denominator;
    }
    return power;
}

// Whether a band's parameters changed in a way that needs its per-bin weights or times recomputed.
bool needsHeavyUpdate(const FocusBandState& state, const BandParams& band, double depth) noexcept
{
    const BandParams& old = state.params;
    // Only settings that change the weights or the attack/release tables count as heavy; fwidth,
    // placement, side chain and threshold changes always go through updateBand at once.
    return !state.initialised || band.shape != old.shape || band.freq != old.freq || band.gain != old.gain ||
           band.q != old.q || band.slope != old.slope || band.propq != old.propq || band.range != old.range ||
           depth != state.depth || band.dauto != old.dauto || band.attack != old.attack || band.release != old.release;
}
} // namespace

FocusProcessor::FocusProcessor() = default;

void FocusProcessor::prepare(double rate)
{
    // A non-positive rate falls back to 48 kHz so that every size and frequency below stays
    // finite.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    const int m = rateMultiplier(sampleRate);
    fftSizes = {m * 1024, m * 2048, m * 4096};
    maxSize = fftSizes[2];
    // Every buffer is sized for the largest transform here, so configure() can switch between the
    // three sizes without allocating.
    for (std::size_t i = 0; i < ffts.size(); ++i)
        ffts[i].setup(fftSizes[i]);

    const auto n = static_cast<std::size_t>(maxSize);
    const auto maxBins = n / 2 + 1;
    window.assign(n, 0.0);
    scratch.assign(n, 0.0);
    for (std::size_t c = 0; c < 2; ++c)
    {
        mainRing[c].assign(n, 0.0);
        dryRing[c].assign(n, 0.0);
        sideChainRing[c].assign(n, 0.0);
        overlapAdd[c].assign(n, 0.0);
        // output holds one hop of finished samples at the largest size.
        output[c].assign(n / 4, 0.0);
        for (auto* v : {&mainRe[c], &mainIm[c], &detectRe[c], &detectIm[c], &sideChainRe[c], &sideChainIm[c]})
            v->assign(maxBins, 0.0);
    }
    // levelSum is a prefix sum over bins, so it needs one more slot than there are bins.
    levelSum.assign(maxBins + 1, 0.0);
    for (auto* v : {&gainLeft, &gainRight, &gainMid, &gainSide, &frequencyKHz})
        v->assign(maxBins, 0.0);
    for (auto& state : bandStates)
    {
        state = FocusBandState{};
        for (auto* v : {&state.weight, &state.attack, &state.release, &state.gain, &state.average})
            v->assign(maxBins, 0.0);
        state.lower.assign(maxBins, 0);
        state.upper.assign(maxBins, 0);
        state.warmUp.assign(maxBins, 0);
    }
    size = 0;
    hop = 0;
    bins = 0;
    ringPosition = 0;
    hopCounter = 0;
    sideChainUsed = false;
}

void FocusProcessor::configure(int fftSize) noexcept
{
    size = 0;
    // A size is accepted only if it is one of the three prepared sizes and its transform was set
    // up; anything else leaves size at 0, and process() then passes the audio through untouched.
    for (std::size_t i = 0; i < fftSizes.size(); ++i)
        if (fftSize == fftSizes[i] && ffts[i].getSize() == fftSize)
            size = fftSize;
    for (auto& state : bandStates)
    {
        // Changing the size invalidates every per-bin table, so each band is rebuilt in full at
        // the next update().
        state.initialised = false;
        state.meterGain = 0.0;
        state.meterLevel = -200.0;
        state.meterThreshold = 0.0;
    }
    if (size == 0)
    {
        hop = 0;
        bins = 0;
        sideChainUsed = false;
        return;
    }
    hop = size / 4;
    bins = size / 2 + 1;
    // A periodic Hann window (divided by size, not size − 1), as four-fold overlap-add needs.
    for (int i = 0; i < size; ++i)
        window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / size);
    for (int k = 0; k < bins; ++k)
        frequencyKHz[static_cast<std::size_t>(k)] = std::max(k * sampleRate / size / 1000.0, 0.001);
    reset();
}

void FocusProcessor::reset() noexcept
{
    // Only the active prefix of each buffer is cleared; the rest is never read at this size.
    const auto n = static_cast<std::ptrdiff_t>(std::max(size, 0));
    for (std::size_t c = 0; c < 2; ++c)
    {
        for (auto* v : {&mainRing[c], &dryRing[c], &sideChainRing[c], &overlapAdd[c]})
            std::fill(v->begin(), v->begin() + n, 0.0);
        std::fill(output[c].begin(), output[c].begin() + n / 4, 0.0);
    }
    for (auto& state : bandStates)
    {
        std::fill(state.gain.begin(), state.gain.begin() + std::max(bins, 0), 0.0);
        std::fill(state.warmUp.begin(), state.warmUp.begin() + std::max(bins, 0), std::uint16_t{0});
        state.meterGain = 0.0;
        state.meterLevel = -200.0;
    }
    ringPosition = 0;
    hopCounter = 0;
}

void FocusProcessor::update(const ParameterSnapshot& snapshot) noexcept
{
    // Recomputed on every update, so process() writes the side-chain ring only while some focus
    // band listens to it.
    sideChainUsed = false;
    if (size == 0)
        return;
    const double depth = std::clamp(snapshot.depth, 0.0, 200.0);
    // At most one band recomputes its per-bin tables per control update, so that a drag or a depth change
    // touching several focus bands cannot overrun the interval; the others follow at the next updates.
    // The scan starts after the band served last, so that a band changing at every update cannot starve the rest.
    bool heavyDone = false;
    const int start = nextHeavyBand;
    for (int i = 0; i < numBands; ++i)
    {
        // The modulo wraps the scan, so each band is visited once per update.
        const auto b = static_cast<std::size_t>((start + i) % numBands);
        const BandParams& band = snapshot.bands[b];
        FocusBandState& state = bandStates[b];
        if (band.usesFocus())
        {
            // A band whose only changes are light is updated at once. A heavy band that loses its
            // turn keeps its old state and params, so the mismatch is seen again at the next
            // update.
            if (!state.initialised || !(band == state.params) || depth != state.depth)
            {
                const bool heavy = needsHeavyUpdate(state, band, depth);
                if (!heavy || !heavyDone)
                    updateBand(state, band, depth);
                if (heavy && !heavyDone)
                {
                    heavyDone = true;
                    nextHeavyBand = (static_cast<int>(b) + 1) % numBands;
                }
            }
            sideChainUsed = sideChainUsed || band.sc;
        }
        else if (state.initialised)
        {
            // A band that stops using focus drops out of processFrame, and its gains are zeroed so
            // it restarts from no reduction if it returns.
            state.initialised = false;
            state.meterGain = 0.0;
            std::fill(state.gain.begin(), state.gain.begin() + bins, 0.0);
        }
    }
}

void FocusProcessor::updateBand(FocusBandState& state, const BandParams& band, double depth) noexcept
{
    const bool fresh = !state.initialised;
    const BandParams& old = state.params;
    // a is the band's dB reach, scaled by depth as a percentage; a range of 12 at depth 50 gives 6
    // dB.
    const double a = depth * band.range / 100.0;
    const double binHz = sampleRate / size;
    const auto count = static_cast<std::size_t>(bins);

    if (fresh || band.shape != old.shape || band.freq != old.freq || band.gain != old.gain || band.q != old.q ||
        band.slope != old.slope || band.propq != old.propq || band.range != old.range || depth != state.depth)
    {
        state.firstBin = bins;
        state.lastBin = -1;
        // With a near-zero reach no weights are built, and firstBin > lastBin makes processFrame
        // skip the band.
        if (std::abs(a) > 1e-9)
        {
            const FilterSpec s1 = filterSpecFor(band, depth);
            // s2 is the same filter with its gain moved by the full reach. The dB difference
            // between s2 and s1, divided by a, is the share of the reach each bin receives: about
            // 1 at a peak's centre and 0 far from it.
            FilterSpec s2 = s1;
            s2.gain += a;
            const AnalogDesign d1 = designAnalog(s1, sampleRate);
            const AnalogDesign d2 = designAnalog(s2, sampleRate);
            for (std::size_t k = 0; k < count; ++k)
            {
                // Bin 0 is evaluated at 1 Hz rather than DC.
                const double omega = 2.0 * std::numbers::pi * std::max(static_cast<double>(k) * binHz, 1.0);
                // (L2 - L1) in dB from one log of the power ratio.
                const double p1 = std::max(powerResponse(d1, omega), 1e-30);
                const double p2 = std::max(powerResponse(d2, omega), 1e-30);
                const double w = 10.0 * std::log10(p2 / p1) / a;
                state.weight[k] = std::clamp(w, 0.0, 1.0);
                // firstBin..lastBin bounds the bins with a noticeable weight, and processFrame
                // loops over only those.
                if (state.weight[k] > 1e-4)
                {
                    state.firstBin = std::min(state.firstBin, static_cast<int>(k));
                    state.lastBin = static_cast<int>(k);
                }
            }
        }
        else
        {
            std::fill(state.weight.begin(), state.weight.begin() + bins, 0.0);
        }
    }

    if (fresh || band.dauto != old.dauto || band.attack != old.attack || band.release != old.release)
    {
        const double frame = hop / sampleRate;
        const double ln10 = std::log(10.0);
        for (std::size_t k = 0; k < count; ++k)
        {
            const FocusTimes t = focusTimes(band, std::max(static_cast<double>(k) * binHz, 20.0));
            // 1 − exp(−ln10·frame/t) makes the gap to the target shrink to a tenth after t
            // seconds. Bin 0 is timed as 20 Hz, and times are floored at 0.1 ms.
            state.attack[k] = 1.0 - std::exp(-ln10 * frame / std::max(t.attack, 1e-4));
            state.release[k] = 1.0 - std::exp(-ln10 * frame / std::max(t.release, 1e-4));
        }
    }

    if (fresh || band.fwidth != old.fwidth)
    {
        // u runs from 1 to 24, so each bin listens over a span of u/24 octave: 1/24 octave at
        // fwidth 0 and a full octave at 100.
        const double u = std::pow(24.0, std::clamp(band.fwidth, 0.0, 100.0) / 100.0);
        const double lo = std::pow(2.0, -u / 48.0);
        const double hi = std::pow(2.0, u / 48.0);
        for (int k = 0; k < bins; ++k)
        {
            const auto kk = static_cast<std::size_t>(k);
            // Each bin reaches at least one neighbour on each side. At k = 100 and fwidth 100 the
            // span is bins 70..142; at fwidth 0 it is 98..102. Both bounds never decrease with k,
            // which processFrame's prefix sum relies on.
            state.lower[kk] = std::max(0, std::min(k - 1, static_cast<int>(std::floor(k * lo))));
            state.upper[kk] = std::min(bins - 1, std::max(k + 1, static_cast<int>(std::ceil(k * hi))));
        }
    }

    // A new detection source makes the old gains and automatic averages meaningless, so both
    // restart.
    if (fresh || band.place != old.place || band.sc != old.sc)
    {
        std::fill(state.gain.begin(), state.gain.begin() + bins, 0.0);
        std::fill(state.warmUp.begin(), state.warmUp.begin() + bins, std::uint16_t{0});
    }

    state.params = band;
    state.depth = depth;
    state.initialised = true;
}

void FocusProcessor::process(double* const* main, double* const* dry, const double* const* sideChain, int channels,
                             int sideChainChannels, int numSamples) noexcept
{
    if (size == 0)
        return;
    const int channelCount = std::clamp(channels, 1, 2);
    const bool hasSideChain = sideChain != nullptr && sideChainChannels > 0;
    // Output lags input by exactly size samples: a sample written now sits at offset 0 of the
    // frame taken size samples later.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto rp = static_cast<std::size_t>(ringPosition);
        const auto hc = static_cast<std::size_t>(hopCounter);
        for (int c = 0; c < channelCount; ++c)
        {
            const auto ch = static_cast<std::size_t>(c);
            mainRing[ch][rp] = main[c][i];
            // The swap returns the dry sample from size samples ago into the caller's buffer,
            // delaying the dry path by the same latency as the processed one.
            std::swap(dry[c][i], dryRing[ch][rp]);
            main[c][i] = output[ch][hc];
        }
        if (sideChainUsed)
            for (int k = 0; k < 2; ++k)
                sideChainRing[static_cast<std::size_t>(k)][rp] =
                    hasSideChain ? sideChain[std::min(sideChainChannels - 1, k)][i] : 0.0;

        if (++ringPosition == size)
            ringPosition = 0;
        if (++hopCounter == hop)
        {
            // With no side chain input, processFrame is told zero channels and zero-fills the
            // side-chain spectra.
            processFrame(channelCount, sideChainUsed && hasSideChain ? sideChainChannels : 0);
            hopCounter = 0;
        }
    }
}

RealFft* FocusProcessor::fftForSize() noexcept
{
    for (std::size_t i = 0; i < ffts.size(); ++i)
        if (fftSizes[i] == size)
            return &ffts[i];
    return &ffts[0];
}

void FocusProcessor::analyse(const std::vector<double>& ring, double* re, double* im) noexcept
{
    const auto n = static_cast<std::size_t>(size);
    // The write position holds the oldest sample, so the ring is unrolled from there to place the
    // frame in time order before windowing.
    const auto start = static_cast<std::size_t>(ringPosition);
    // Oldest sample first: the ring's write position.
    const std::size_t firstPart = n - start;
    for (std::size_t j = 0; j < firstPart; ++j)
        scratch[j] = ring[start + j] * window[j];
    for (std::size_t j = firstPart; j < n; ++j)
        scratch[j] = ring[j - firstPart] * window[j];
    fftForSize()->forward(scratch.data(), re, im);
}

void FocusProcessor::processFrame(int channels, int sideChainChannels) noexcept
{
    // Dry and side-chain spectra are transformed only if some initialised band detects from them.
    bool anyOwn = false, anySide = false;
    for (const auto& state : bandStates)
        if (state.initialised)
        {
            anyOwn = anyOwn || !state.params.sc;
            anySide = anySide || state.params.sc;
        }

    for (int c = 0; c < channels; ++c)
    {
        const auto ch = static_cast<std::size_t>(c);
        analyse(mainRing[ch], mainRe[ch].data(), mainIm[ch].data());
        if (anyOwn)
            analyse(dryRing[ch], detectRe[ch].data(), detectIm[ch].data());
        if (anySide)
        {
            if (sideChainChannels > 0)
                analyse(sideChainRing[ch], sideChainRe[ch].data(), sideChainIm[ch].data());
            else
            {
                std::fill(sideChainRe[ch].begin(), sideChainRe[ch].begin() + bins, 0.0);
                std::fill(sideChainIm[ch].begin(), sideChainIm[ch].begin() + bins, 0.0);
            }
        }
    }

    for (auto* v : {&gainLeft, &gainRight, &gainMid, &gainSide})
        std::fill(v->begin(), v->begin() + bins, 0.0);

    const double frame = hop / sampleRate;
    // fast is a 100 ms smoother used while a bin's automatic average warms up, and slow is a 3 s
    // one used afterwards.
    const double fast = 1.0 - std::exp(-frame / 0.1);
    const double slow = 1.0 - std::exp(-frame / 3.0);
    // warm counts the frames in about 0.3 s; at 48 kHz with a hop of 512 that is 28. It is clamped
    // so the 16-bit counter cannot overflow.
    const auto warm = static_cast<std::uint16_t>(std::clamp(std::lround(0.3 * sampleRate / hop), 2L, 65535L));
    // Turns a sum of |X|^2 over bins of the Hann-windowed transform into the mean square of the signal there.
    const double norm = 16.0 / (3.0 * static_cast<double>(size) * static_cast<double>(size));
    const bool mono = channels == 1;
    bool midSide = false;

    for (auto& state : bandStates)
    {
        if (!state.initialised || state.firstBin > state.lastBin)
            continue;
        const BandParams& band = state.params;
        // A mono signal is always measured from its one channel, and mid and side collapse to it
        // except for side, which is skipped because it would be silent.
        const int placement = mono ? 1 : std::clamp(band.place, 0, 4);
        if (mono && band.place == placeSide)
            continue;

        const auto& yRe = band.sc ? sideChainRe : detectRe;
        const auto& yIm = band.sc ? sideChainIm : detectIm;
        const double* y0r = yRe[0].data();
        const double* y0i = yIm[0].data();
        const double* y1r = mono ? y0r : yRe[1].data();
        const double* y1i = mono ? y0i : yIm[1].data();

        const int from = state.lower[static_cast<std::size_t>(state.firstBin)];
        const int to = state.upper[static_cast<std::size_t>(state.lastBin)];
        // Prefix sums start at the lower edge of the first bin's span. Because spans are monotone,
        // from..to covers every span read in the loop below.
        levelSum[static_cast<std::size_t>(from)] = 0.0;
        for (int k = from; k <= to; ++k)
        {
            const auto kk = static_cast<std::size_t>(k);
            double power = 0.0;
            switch (placement)
            {
            case placeStereo:
                power = std::max(y0r[kk] * y0r[kk] + y0i[kk] * y0i[kk], y1r[kk] * y1r[kk] + y1i[kk] * y1i[kk]);
                break;
            case placeLeft:
                power = y0r[kk] * y0r[kk] + y0i[kk] * y0i[kk];
                break;
            case placeRight:
                power = y1r[kk] * y1r[kk] + y1i[kk] * y1i[kk];
                break;
            case placeMid:
            {
                const double r = 0.5 * (y0r[kk] + y1r[kk]), im = 0.5 * (y0i[kk] + y1i[kk]);
                power = r * r + im * im;
                break;
            }
            default:
            {
                const double r = 0.5 * (y0r[kk] - y1r[kk]), im = 0.5 * (y0i[kk] - y1i[kk]);
                power = r * r + im * im;
                break;
            }
            }
            if (band.ftilt)
                power *= frequencyKHz[kk];
            levelSum[kk + 1] = levelSum[kk] + norm * power;
        }

        // A positive threshold setting also selects the automatic threshold.
        const bool automatic = band.dauto || band.thresh > 0.0;
        const double a = state.depth * band.range / 100.0;
        const double reach = std::abs(a);
        const double triggerLow = std::min(band.triglo, band.trighi);
        const double triggerHigh = std::max(band.triglo, band.trighi);
        const bool customRange = band.trig == triggerCustomRange;
        const double binHz = sampleRate / size;
        double* accumulator = placement == placeRight  ? gainRight.data()
                              : placement == placeMid  ? gainMid.data()
                              : placement == placeSide ? gainSide.data()
                                                       : gainLeft.data();
        midSide = midSide || placement >= placeMid;

        double meterGain = 0.0, meterLevel = -200.0, meterThreshold = automatic ? 0.0 : band.thresh;
        for (int k = state.firstBin; k <= state.lastBin; ++k)
        {
            const auto kk = static_cast<std::size_t>(k);
            const double sum = levelSum[static_cast<std::size_t>(state.upper[kk] + 1)] -
                               levelSum[static_cast<std::size_t>(state.lower[kk])];
            const double level = 10.0 * std::log10(std::max(sum, 1e-30));
            double threshold = band.thresh;
            if (automatic)
            {
                // Only frames above −70 dB move the average, so silence cannot pull the threshold
                // down. Until the first such frame the threshold sits at 1000 dB and no gain
                // change results.
                if (level > -70.0)
                {
                    if (state.warmUp[kk] == 0)
                        state.average[kk] = level;
                    else
                        state.average[kk] += (level - state.average[kk]) * (state.warmUp[kk] < warm ? fast : slow);
                    state.warmUp[kk] = std::min<std::uint16_t>(static_cast<std::uint16_t>(state.warmUp[kk] + 1), warm);
                }
                threshold = state.warmUp[kk] > 0 ? state.average[kk] + 4.0 : 1000.0;
            }
            // The knee and ratio set the amount, and the reach caps it.
            double e = std::min(reach, focusGainReduction(level - threshold));
            if (customRange)
            {
                const double f = k * binHz;
                if (f < triggerLow || f > triggerHigh)
                    e = 0.0;
            }
            double& gain = state.gain[kk];
            // The attack coefficient applies when the target rises, the release when it falls.
            // Tiny remainders snap to 0 so applyGain can skip the bin.
            gain += (e - gain) * (e > gain ? state.attack[kk] : state.release[kk]);
            if (e == 0.0 && gain < 1e-4)
                gain = 0.0;
            double g = gain * state.weight[kk];
            // g takes the sign of a, the same direction as the gain step s2 was built with.
            if (a < 0.0)
                g = -g;
            if (g != 0.0)
            {
                accumulator[kk] += g;
                // A stereo band's gain goes to both left and right accumulators.
                if (placement == placeStereo)
                    gainRight[kk] += g;
            }
            // The meters show the largest per-bin gain, and the level and threshold of the loudest
            // bin.
            if (std::abs(g) > std::abs(meterGain))
                meterGain = g;
            if (level > meterLevel)
            {
                meterLevel = level;
                meterThreshold = threshold;
            }
        }
        state.meterGain = meterGain;
        state.meterLevel = meterLevel;
        state.meterThreshold = meterThreshold;
    }

    const auto count = static_cast<std::size_t>(bins);
    auto applyGain = [count](const std::vector<double>& dB, std::vector<double>& re, std::vector<double>& im)
    {
        for (std::size_t k = 0; k < count; ++k)
            if (dB[k] != 0.0)
            {
                const double f = std::pow(10.0, dB[k] / 20.0);
                re[k] *= f;
                im[k] *= f;
            }
    };
    // Left and right gains are applied first, then mid and side on the result: the pair is rebuilt
    // as M and S, each is scaled, and L = M + S, R = M − S are restored.
    applyGain(gainLeft, mainRe[0], mainIm[0]);
    if (!mono)
    {
        applyGain(gainRight, mainRe[1], mainIm[1]);
        if (midSide)
            for (std::size_t k = 0; k < count; ++k)
            {
                if (gainMid[k] == 0.0 && gainSide[k] == 0.0)
                    continue;
                const double gm = std::pow(10.0, gainMid[k] / 20.0);
                const double gs = std::pow(10.0, gainSide[k] / 20.0);
                const double mr = 0.5 * (mainRe[0][k] + mainRe[1][k]) * gm,
                             mi = 0.5 * (mainIm[0][k] + mainIm[1][k]) * gm;
                const double sr = 0.5 * (mainRe[0][k] - mainRe[1][k]) * gs,
                             si = 0.5 * (mainIm[0][k] - mainIm[1][k]) * gs;
                mainRe[0][k] = mr + sr;
                mainIm[0][k] = mi + si;
                mainRe[1][k] = mr - sr;
                mainIm[1][k] = mi - si;
            }
    }

    const auto n = static_cast<std::size_t>(size);
    const auto h = static_cast<std::size_t>(hop);
    for (int c = 0; c < channels; ++c)
    {
        const auto ch = static_cast<std::size_t>(c);
        fftForSize()->inverse(mainRe[ch].data(), mainIm[ch].data(), scratch.data());
        double* sum = overlapAdd[ch].data();
        // Hann analysis and synthesis at four-fold overlap add up to 3/2.
        for (std::size_t j = 0; j < n; ++j)
            sum[j] += scratch[j] * window[j] * (2.0 / 3.0);
        // The first hop of the sum is finished and becomes the next output; the rest shifts down,
        // and the tail is cleared for the next frame.
        std::copy(sum, sum + h, output[ch].begin());
        std::copy(sum + h, sum + n, sum);
        std::fill(sum + (n - h), sum + n, 0.0);
    }
}

double FocusProcessor::bandGain(int band) const noexcept
{
    // Out-of-range or inactive bands report neutral values: no gain, a −200 dB level or a 0 dB
    // threshold.
    if (band < 0 || band >= numBands || !bandStates[static_cast<std::size_t>(band)].initialised)
        return 0.0;
    return bandStates[static_cast<std::size_t>(band)].meterGain;
}

double FocusProcessor::bandLevel(int band) const noexcept
{
    if (band < 0 || band >= numBands || !bandStates[static_cast<std::size_t>(band)].initialised)
        return -200.0;
    return bandStates[static_cast<std::size_t>(band)].meterLevel;
}

double FocusProcessor::bandThreshold(int band) const noexcept
{
    if (band < 0 || band >= numBands || !bandStates[static_cast<std::size_t>(band)].initialised)
        return 0.0;
    return bandStates[static_cast<std::size_t>(band)].meterThreshold;
}

} // namespace zolt
