/*
 * Measures a signal's average spectrum on 1/24-octave bands starting at 20 Hz. prepare picks an
 * FFT size, a Hann window and each band's fractional bin weights. push fills a ring buffer and
 * analyses a frame every quarter FFT. Each non-silent frame's band powers join a running sum,
 * which spectrum divides by the frame count. The free functions give band centres, per-band
 * K-weighting from a shared 48 kHz table, and a Gaussian-smoothed dB spectrum relative to the
 * K-weighted total. prepare must come before push, which returns at once while fftSize is 0.
 */
#include "tonematch/ToneAnalyzer.h"

#include "engine/linearphase/RealFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace zolt
{

namespace
{
constexpr double pi = std::numbers::pi;

// A frame quieter than this mean square (-80 dB full scale) is not analysed.
constexpr double silenceMeanSquare = 1e-8;

struct Biquad
{
    double b0, b1, b2, a1, a2;

    // |H(e^jω)|² of the biquad at ω radians per sample.
    double powerAt(double omega) const
    {
        const std::complex<double> z1 = std::polar(1.0, -omega);
        const std::complex<double> z2 = z1 * z1;
        return std::norm((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
    }
};

// The two K-weighting filters, designed for 48 kHz from their analog parameters.
Biquad kShelf()
{
    const double k = std::tan(pi * 1681.974450955533 / 48000.0);
    const double q = 0.7071752369554196;
    const double vh = std::pow(10.0, 3.9998438539733474 / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    // Every coefficient is divided by a0, so the denominator's leading term is 1.
    const double a0 = 1.0 + k / q + k * k;
    return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

Biquad kHighPass()
{
    const double k = std::tan(pi * 38.13547087602444 / 48000.0);
    const double q = 0.5003270373238773;
    const double a0 = 1.0 + k / q + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

const std::array<double, toneBandCount>& sharedKWeighting()
{
    // Built once, on first use, as a function-local static. Each weight is the product of both
    // filters' power responses at the band centre, evaluated for 48 kHz whatever rate the analyser
    // runs at.
    static const std::array<double, toneBandCount> table = []
    {
        std::array<double, toneBandCount> weights{};
        const Biquad shelf = kShelf();
        const Biquad highPass = kHighPass();
        for (int i = 0; i < toneBandCount; ++i)
        {
            const double omega = 2.0 * pi * bandCentre(i) / 48000.0;
            weights[static_cast<std::size_t>(i)] = shelf.powerAt(omega) * highPass.powerAt(omega);
        }
        return weights;
    }();
    return table;
}
} // namespace

ToneAnalyzer::ToneAnalyzer() = default;
ToneAnalyzer::~ToneAnalyzer() = default;

void ToneAnalyzer::prepare(double newSampleRate)
{
    // Rates at or below 1000 Hz fall back to 48 kHz.
    sampleRate = newSampleRate > 1000.0 ? newSampleRate : 48000.0;

    // The smallest power of two from 4096 to 131072 whose bin spacing is at most 1.5 Hz.
    int k = 12;
    // Example at 48 kHz: 48000/16384 = 2.93 Hz is too wide and 48000/32768 = 1.46 Hz is not, so
    // fftSize is 32768. Above 196608 Hz the size stops at 131072.
    while (k < 17 && sampleRate / std::ldexp(1.0, k) > 1.5)
        ++k;
    fftSize = 1 << k;
    // A quarter-size hop gives 75% overlap between frames.
    hop = fftSize / 4;

    if (fft == nullptr)
        fft = std::make_unique<RealFft>();
    fft->setup(fftSize);

    const auto n = static_cast<std::size_t>(fftSize);
    window.resize(n);
    // A periodic Hann window: the divisor is fftSize, not fftSize − 1.
    for (std::size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(fftSize));
    ring.assign(n, 0.0f);
    frame.assign(n, 0.0);
    re.assign(n / 2 + 1, 0.0);
    im.assign(n / 2 + 1, 0.0);

    // Each band takes the part of every bin interval [j - 0.5, j + 0.5] that overlaps its edges.
    const double binsPerHz = static_cast<double>(fftSize) / sampleRate;
    const int nyquistBin = fftSize / 2;
    for (int i = 0; i < toneBandCount; ++i)
    {
        auto& bins = bandBins[static_cast<std::size_t>(i)];
        bins.clear();
        // lo and hi are the band's edges in bins. Example at 48 kHz and 32768 points (0.6827 bins
        // per Hz): band 0 spans 20 to 20.58 Hz, or bins 13.65 to 14.05, all inside bin 14, which
        // gets weight 0.40. Bin 0 is never used, and no bin goes past Nyquist.
        const double lo = binsPerHz * 20.0 * std::exp2(i / 24.0);
        const double hi = binsPerHz * 20.0 * std::exp2((i + 1) / 24.0);
        const int first = std::max(1, static_cast<int>(std::floor(lo + 0.5)));
        const int last = static_cast<int>(std::min(std::ceil(hi + 0.5), static_cast<double>(nyquistBin)));
        for (int j = first; j <= last; ++j)
        {
            const double weight = std::min(j + 0.5, hi) - std::max(j - 0.5, lo);
            if (weight > 0.0)
                bins.push_back({j, weight});
        }
    }

    // reset clears the ring and the accumulated power, since both belong to the old size.
    reset();
}

void ToneAnalyzer::push(const float* samples, int count)
{
    if (fftSize == 0)
        return;

    // Copies run up to the next sample at which a frame can be due: the hop has passed and the ring is full.
    while (count > 0)
    {
        // untilDue is at least 1, so every pass copies something; each copy also stops at the
        // ring's end, so it never wraps.
        const int untilDue = std::max({hop - sinceFrame, fftSize - filled, 1});
        const int n = std::min({count, untilDue, fftSize - writePos});
        std::copy(samples, samples + n, ring.begin() + writePos);
        samples += n;
        count -= n;
        writePos = (writePos + n) % fftSize;
        filled = std::min(fftSize, filled + n);
        sinceFrame += n;

        // The first frame needs a full ring; after that, one frame follows each hop.
        if (sinceFrame >= hop && filled >= fftSize)
        {
            sinceFrame = 0;
            analyseFrame();
        }
    }
}

void ToneAnalyzer::analyseFrame()
{
    double sumSquares = 0.0;
    for (const float sample : ring)
        sumSquares += static_cast<double>(sample) * static_cast<double>(sample);
    // Silent frames leave bandPower and frames unchanged, so they count neither in the average nor
    // in secondsAnalysed.
    if (sumSquares / fftSize < silenceMeanSquare)
        return;

    // Oldest sample first: the ring's oldest is at writePos.
    const auto n = static_cast<std::size_t>(fftSize);
    const auto start = static_cast<std::size_t>(writePos);
    for (std::size_t j = 0; j < n - start; ++j)
        frame[j] = static_cast<double>(ring[start + j]) * window[j];
    for (std::size_t j = n - start; j < n; ++j)
        frame[j] = static_cast<double>(ring[j - (n - start)]) * window[j];

    fft->forward(frame.data(), re.data(), im.data());

    for (std::size_t band = 0; band < bandBins.size(); ++band)
    {
        double power = 0.0;
        for (const auto& [bin, weight] : bandBins[band])
        {
            const auto b = static_cast<std::size_t>(bin);
            power += weight * (re[b] * re[b] + im[b] * im[b]);
        }
        bandPower[band] += power;
    }
    ++frames;
}

double* ToneAnalyzer::spectrum(double* power240) const
{
    // With no analysed frames, every band reads 0.
    for (std::size_t i = 0; i < bandPower.size(); ++i)
        power240[i] = frames > 0 ? bandPower[i] / frames : 0.0;
    return power240;
}

void ToneAnalyzer::reset()
{
    flushInput();
    bandPower.fill(0.0);
    frames = 0;
}

// Clears only the input, so the next frame again waits for a full ring of new samples while
// earlier frames' power stays in the sum.
void ToneAnalyzer::flushInput()
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    writePos = 0;
    sinceFrame = 0;
    filled = 0;
}

double ToneAnalyzer::secondsAnalysed() const noexcept
{
    // Example: 100 frames at hop 8192 and 48 kHz give 17.07 s.
    return sampleRate > 0.0 ? frames * static_cast<double>(hop) / sampleRate : 0.0;
}

double bandCentre(int i) noexcept
{
    return 20.0 * std::exp2((i + 0.5) / 24.0);
}

void kWeighting(double* weight240) noexcept
{
    const auto& table = sharedKWeighting();
    std::copy(table.begin(), table.end(), weight240);
}

double kWeightedPower(const double* power240) noexcept
{
    const auto& table = sharedKWeighting();
    double sum = 0.0;
    for (std::size_t i = 0; i < table.size(); ++i)
        sum += table[i] * power240[i];
    return sum;
}

double* smoothSpectrum(double* outDb240, const double* power240, double widthOctaves, double topHz)
{
    const double total = kWeightedPower(power240);
    // A total at or below 1e-30, or NaN, gives −200 dB in every band.
    if (!(total > 1e-30))
    {
        std::fill(outDb240, outDb240 + toneBandCount, -200.0);
        return outDb240;
    }

    // The width is a full width at half maximum; sigma is in bands. The negated test also catches NaN.
    double sigma = widthOctaves * 24.0 / 2.3548;
    if (!(sigma >= 0.25))
        sigma = 0.25;
    // Example: a one-octave width gives sigma 10.19 bands and radius 31. The radius never exceeds
    // toneBandCount, which the kernel array is sized for.
    const int radius = static_cast<int>(std::min(std::ceil(3.0 * sigma), static_cast<double>(toneBandCount)));

    std::array<double, 2 * toneBandCount + 1> kernel{};
    for (int k = -radius; k <= radius; ++k)
        kernel[static_cast<std::size_t>(k + radius)] = std::exp(-0.5 * (k / sigma) * (k / sigma));

    std::array<bool, toneBandCount> belowTop{};
    for (int i = 0; i < toneBandCount; ++i)
        belowTop[static_cast<std::size_t>(i)] = bandCentre(i) < topHz;

    for (int i = 0; i < toneBandCount; ++i)
    {
        double weighted = 0.0;
        double weights = 0.0;
        for (int k = -radius; k <= radius; ++k)
        {
            const int j = i + k;
            // Neighbours above topHz are left out, but band i itself always counts, so weights is
            // never 0.
            if (j < 0 || j >= toneBandCount || (j != i && !belowTop[static_cast<std::size_t>(j)]))
                continue;
            const double g = kernel[static_cast<std::size_t>(k + radius)];
            weighted += g * power240[j];
            weights += g;
        }
        // Each level is relative to the K-weighted total and floored 200 dB below it.
        outDb240[i] = 10.0 * std::log10(std::max(total * 1e-20, weighted / weights) / total);
    }
    return outDb240;
}

double smoothingWidth(double detail) noexcept
{
    // detail 0 gives one octave, 1 gives 1/12 octave, and 0.5 about 0.29 octave.
    return std::exp2(-std::clamp(detail, 0.0, 1.0) * std::log2(12.0));
}

} // namespace zolt
