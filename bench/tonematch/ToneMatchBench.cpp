// Cost of Tone Match: the analyser against its irreducible part (one transform of N points per hop), and the
// match curve and band fitting as APPLY runs them on the message thread.
#include "engine/linearphase/RealFft.h"
#include "tonematch/BandFitting.h"
#include "tonematch/MatchCurve.h"
#include "tonematch/ToneAnalyzer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;

std::vector<float> noise(std::size_t length)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> d(-0.25f, 0.25f);
    std::vector<float> x(length);
    for (auto& v : x)
        v = d(random);
    return x;
}

// The reference: one forward transform of the analyser's size, which every hop needs at least.
void PlainReference(benchmark::State& state)
{
    zolt::ToneAnalyzer sizes;
    sizes.prepare(sampleRate);
    const auto n = static_cast<std::size_t>(sizes.fftSize);
    zolt::RealFft fft;
    fft.setup(sizes.fftSize);
    const auto input = noise(n);
    std::vector<double> frame(input.begin(), input.end()), re(n / 2 + 1), im(n / 2 + 1);
    for (auto _ : state)
    {
        fft.forward(frame.data(), re.data(), im.data());
        benchmark::DoNotOptimize(re.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * sizes.hop);
}
BENCHMARK(PlainReference);

// One hop of samples pushed into a primed analyser: exactly one frame per iteration.
void AnalyserHop(benchmark::State& state)
{
    zolt::ToneAnalyzer analyzer;
    analyzer.prepare(sampleRate);
    const auto input = noise(static_cast<std::size_t>(analyzer.fftSize));
    analyzer.push(input.data(), analyzer.fftSize);
    for (auto _ : state)
        analyzer.push(input.data(), analyzer.hop);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * analyzer.hop);
}
BENCHMARK(AnalyserHop);

// A spectrum of twenty seconds of noise against the same spectrum with a tilt and a bump.
struct Spectra
{
    std::vector<double> input = std::vector<double>(zolt::toneBandCount);
    std::vector<double> reference = std::vector<double>(zolt::toneBandCount);

    Spectra()
    {
        zolt::ToneAnalyzer analyzer;
        analyzer.prepare(sampleRate);
        const auto signal = noise(static_cast<std::size_t>(sampleRate * 20));
        analyzer.push(signal.data(), static_cast<int>(signal.size()));
        analyzer.spectrum(input.data());
        for (int i = 0; i < zolt::toneBandCount; ++i)
        {
            const double octaves = std::log2(zolt::bandCentre(i) / 1000.0);
            const double db = 1.5 * octaves + 5.0 * std::exp(-octaves * octaves * 4.0);
            reference[static_cast<std::size_t>(i)] = input[static_cast<std::size_t>(i)] * std::pow(10.0, db / 10.0);
        }
    }
};

void MatchCurve(benchmark::State& state)
{
    const Spectra spectra;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            zolt::matchCurve(spectra.reference.data(), 21600, spectra.input.data(), 21600, 0.5, 1.0));
}
BENCHMARK(MatchCurve);

// APPLY at DETAIL 0, 0.5 and 1 (at most 6, 11 and 16 bands).
void FitMatchBands(benchmark::State& state)
{
    const Spectra spectra;
    const double detail = static_cast<double>(state.range(0)) / 2.0;
    const auto curve = zolt::matchCurve(spectra.reference.data(), 21600, spectra.input.data(), 21600, detail, 1.0);
    std::size_t bands = 0;
    for (auto _ : state)
        bands = zolt::fitMatchBands(curve, sampleRate, detail).size();
    state.counters["bands"] = static_cast<double>(bands);
}
BENCHMARK(FitMatchBands)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
