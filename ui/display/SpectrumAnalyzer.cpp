#include "ui/display/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace zolt
{
namespace
{
constexpr int minOrder = 10;
constexpr int maxOrder = 13;

// The writer stores a whole block before it raises the count, so up to one block beyond the count may already
// be overwriting the oldest slots; a copy counts as whole only when it stayed this far clear of the writer.
constexpr std::uint64_t writerBlockMargin = 8192;
} // namespace

void SpectrumAnalyzer::prepare()
{
    order = std::clamp(order, minOrder, maxOrder);
    size = 1 << order;
    fft = std::make_unique<RealFft>();
    fft->setup(size);

    const auto n = static_cast<std::size_t>(size);
    const auto bins = n / 2 + 1;
    window.assign(n, 0.0f);
    fftData.assign(n, 0.0f);
    windowed.assign(n, 0.0);
    binRe.assign(bins, 0.0);
    binIm.assign(bins, 0.0);
    binOffsetDb.assign(bins, 0.0f);
    offsetRate = 0.0;
    rawDb.assign(bins, floorDb);
    smoothedDb.assign(bins, floorDb);
    heldDb.assign(bins, floorDb);
    peaks.clear();
    peaks.reserve(n / 2);

    // Periodic four-term Blackman-Harris: sidelobes near -92 dB keep quiet bins clear of a loud tone's leakage.
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j)
    {
        const double p = juce::MathConstants<double>::twoPi * static_cast<double>(j) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2.0 * p) - 0.01168 * std::cos(3.0 * p);
        window[j] = static_cast<float>(w);
        sum += w;
    }
    windowGain = 2.0 / sum;

    hasData = false;
    lastWriteCount = 0;
    secondsWithoutData = 0.0;
    secondsSettling = 0.0;
    atRest = false;
}

void SpectrumAnalyzer::setSettings(const Settings& s)
{
    const bool needsPrepare = s.order != order || fft == nullptr;
    const bool holdChanged = s.peakHold != peakHold;
    order = s.order;
    tilt = s.tilt;
    fallTime = s.fallTime;
    peakHold = s.peakHold;
    if (needsPrepare)
        prepare();
    if (holdChanged)
        std::fill(heldDb.begin(), heldDb.end(), floorDb);
    atRest = false;
}

bool SpectrumAnalyzer::copyNewestFrame(const CaptureFifo& ring)
{
    const auto n = static_cast<std::uint64_t>(size);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const auto written = ring.getWritten();
        if (written < n)
            return false;
        const auto start = written - n;
        ring.copy(start, fftData.data(), size);
        if (ring.getWritten() - start <= static_cast<std::uint64_t>(CaptureFifo::size) - writerBlockMargin)
            return true;
    }
    return false;
}

void SpectrumAnalyzer::updateBinOffsets()
{
    if (offsetRate == sampleRate && offsetTilt == tilt)
        return;
    const double binHz = sampleRate / static_cast<double>(size);
    binOffsetDb[0] = 0.0f;
    for (std::size_t k = 1; k < binOffsetDb.size(); ++k)
        binOffsetDb[k] = static_cast<float>(tilt * std::log2(static_cast<double>(k) * binHz / 1000.0));
    offsetRate = sampleRate;
    offsetTilt = tilt;
}

bool SpectrumAnalyzer::analyseFrame()
{
    const auto n = static_cast<std::size_t>(size);
    // Silence (a host feeding zeros, a stopped transport) has the floor as its spectrum: no transform for it.
    if (std::all_of(fftData.begin(), fftData.begin() + static_cast<std::ptrdiff_t>(n),
                    [](float x) { return x == 0.0f; }))
    {
        updateBinOffsets();
        bool changed = !hasData;
        for (std::size_t k = 0; k <= n / 2; ++k)
        {
            const float level = std::max(floorDb + binOffsetDb[k], floorDb);
            changed = changed || rawDb[k] != level;
            rawDb[k] = level;
        }
        changed = changed || secondsWithoutData > 0.0;
        secondsWithoutData = 0.0;
        if (!hasData)
        {
            smoothedDb = rawDb;
            hasData = true;
        }
        return changed;
    }
    ++transforms;
    for (std::size_t i = 0; i < n; ++i)
        windowed[i] = static_cast<double>(fftData[i] * window[i]);
    fft->forward(windowed.data(), binRe.data(), binIm.data());
    updateBinOffsets();

    // Levels from the power: 10 log10 of it is 20 log10 of the magnitude without the root.
    const auto gainDb = static_cast<float>(20.0 * std::log10(windowGain));
    const auto quietest = static_cast<float>(1e-18 / (windowGain * windowGain));
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        const auto power = static_cast<float>(binRe[k] * binRe[k] + binIm[k] * binIm[k]);
        const float d = power > quietest ? 10.0f * std::log10(power) + gainDb : floorDb;
        rawDb[k] = std::max(d + binOffsetDb[k], floorDb);
    }

    secondsWithoutData = 0.0;
    if (!hasData)
    {
        smoothedDb = rawDb;
        hasData = true;
    }
    return true;
}

void SpectrumAnalyzer::smooth(double dt)
{
    const auto fdt = static_cast<float>(dt);
    const float rise = 1.0f - std::exp(-fdt / 0.012f);
    const float fall = 1.0f - std::exp(-fdt / static_cast<float>(std::max(fallTime, 0.02)));
    if (rise == 0.0f && fall == 0.0f)
        return;

    // A ring that stopped advancing (transport halted, instance bypassed by the host) lets the spectrum sink away.
    if (secondsWithoutData > stopWait)
    {
        for (auto& v : smoothedDb)
            v += (floorDb - v) * (v < floorDb ? rise : fall);
        return;
    }
    for (std::size_t k = 0; k < smoothedDb.size(); ++k)
    {
        const float raw = rawDb[k];
        float& v = smoothedDb[k];
        v += (raw - v) * (raw > v ? rise : fall);
    }
}

void SpectrumAnalyzer::findPeaks()
{
    const auto& shown = shownDb();
    const double binHz = sampleRate / static_cast<double>(size);
    peaks.clear();
    const auto half = static_cast<std::size_t>(size / 2);
    for (std::size_t l = 1; l < half; ++l)
    {
        const float c = shown[l];
        const float left = shown[l - 1];
        const float right = shown[l + 1];
        if (!(c > -140.0f && c > left && c >= right))
            continue;
        const double den = static_cast<double>(left) - 2.0 * static_cast<double>(c) + static_cast<double>(right);
        const double e =
            std::abs(den) > 1e-12 ? std::clamp(0.5 * static_cast<double>(left - right) / den, -0.5, 0.5) : 0.0;
        peaks.push_back({(static_cast<double>(l) + e) * binHz,
                         static_cast<float>(static_cast<double>(c) - 0.25 * static_cast<double>(left - right) * e)});
    }
}

void SpectrumAnalyzer::update(const CaptureFifo& ring, double rate, double seconds)
{
    if (fft == nullptr)
        prepare();
    sampleRate = rate > 0.0 ? rate : 48000.0;
    const double dt = std::max(seconds, 0.0);

    const auto count = ring.getWritten();
    const auto previous = lastWriteCount;
    lastWriteCount = count;

    bool moved = false;
    if (count != previous && size >= 1 && size <= 16384 && copyNewestFrame(ring))
        moved = analyseFrame();
    else
    {
        secondsWithoutData += dt;
        moved = secondsWithoutData > stopWait && secondsWithoutData - dt <= stopWait; // the levels start to sink
    }
    if (moved)
    {
        atRest = false;
        secondsSettling = 0.0;
    }
    else if (atRest)
        return;

    smooth(dt);
    // After twenty fall times every level is within a millionth of a dB of where it goes: it is put there, and
    // nothing moves until the input changes.
    secondsSettling += dt;
    if (secondsSettling > stopWait + 20.0 * std::max(fallTime, 0.02))
    {
        if (secondsWithoutData > stopWait)
            std::fill(smoothedDb.begin(), smoothedDb.end(), floorDb);
        else
            smoothedDb = rawDb;
        atRest = true;
    }

    if (peakHold)
        for (std::size_t k = 0; k < heldDb.size(); ++k)
            heldDb[k] = std::max(heldDb[k], smoothedDb[k]);

    findPeaks();
}

float SpectrumAnalyzer::levelAt(double lowHz, double highHz) const
{
    auto nextPeak =
        std::lower_bound(peaks.begin(), peaks.end(), lowHz, [](const Peak& p, double hz) { return p.frequency < hz; });
    return levelWithin(lowHz, highHz, nextPeak);
}

void SpectrumAnalyzer::levelsAt(const double* lowHz, const double* highHz, std::size_t count, float* out) const
{
    auto nextPeak = peaks.begin();
    double previousLow = -1.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double low = lowHz[i];
        // The first peak at or above the band's low edge, found onward from the last band's while the edges rise.
        if (low >= previousLow)
            while (nextPeak != peaks.end() && nextPeak->frequency < low)
                ++nextPeak;
        else
            nextPeak = std::lower_bound(peaks.begin(), peaks.end(), low,
                                        [](const Peak& p, double hz) { return p.frequency < hz; });
        previousLow = low;
        out[i] = levelWithin(low, highHz[i], nextPeak);
    }
}

float SpectrumAnalyzer::levelWithin(double lowHz, double highHz, std::vector<Peak>::const_iterator nextPeak) const
{
    if (!hasData || size == 0 || lowHz >= sampleRate * 0.5)
        return floorDb;

    const auto& shown = shownDb();
    const int half = size / 2;
    const double binHz = sampleRate / static_cast<double>(size);
    const double bHi = std::min(highHz / binHz, static_cast<double>(half));
    const double bLo = std::max(lowHz / binHz, 0.0);
    const double span = bHi - bLo;

    float level = floorDb;
    if (span < 1.0)
    {
        const double centre = 0.5 * (bLo + bHi);
        const int k = std::clamp(static_cast<int>(std::floor(centre)), 0, half - 1);
        const double t = std::clamp(centre - static_cast<double>(k), 0.0, 1.0);
        const auto ku = static_cast<std::size_t>(k);
        level = static_cast<float>(static_cast<double>(shown[ku]) * (1.0 - t) + static_cast<double>(shown[ku + 1]) * t);
    }
    else
    {
        // The loudest bin, not an average: the window spreads a tone over several bins, so any mean of a column
        // that holds the tone's lobe reads below the tone, and more so the more bins the column spans.
        const auto first = static_cast<std::size_t>(std::ceil(bLo));
        const auto last = static_cast<std::size_t>(std::floor(bHi));
        for (auto k = first; k <= last; ++k)
            level = std::max(level, shown[k]);
    }

    // A bin's level falls short of a tone between two bins (scalloping); the refined peak does not.
    for (auto it = nextPeak; it != peaks.end() && it->frequency < highHz; ++it)
        level = std::max(level, it->level);
    return level;
}

} // namespace zolt
