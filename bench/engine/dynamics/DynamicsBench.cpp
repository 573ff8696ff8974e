// Cost of band dynamics, Analog Phase oversampling and the character stage, each beside a plain reference of
// 24 cascaded transposed-direct-form-II biquads in double precision over the same stereo audio.
#include "core/ParameterSnapshot.h"
#include "engine/EqEngine.h"
#include "engine/dynamics/BandDynamics.h"
#include "engine/oversampling/CharacterStage.h"
#include "engine/oversampling/Oversampler.h"

#include "bench/BenchSignals.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{

using bench::blockSize;
using bench::countSamples;
using bench::noise;
using bench::sampleRate;
using bench::twentyFourBells;

// The reference: 24 peaking biquads (cookbook design), two channels, double state.
void PlainReference(benchmark::State& state)
{
    // One section's coefficients, already divided by a0 so that the loop below needs no division;
    // a1 and a2 are subtracted in the update.
    struct Section
    {
        double b0, b1, b2, a1, a2;
    };
    std::array<Section, 24> sections{};
    for (std::size_t i = 0; i < sections.size(); ++i)
    {
        // Log-spaced centres, matching bells() below: i = 0 gives 30 Hz and i = 23 gives 30 × 500
        // = 15 kHz, so the 24 bands cover that span evenly in octaves.
        const double f = 30.0 * std::pow(500.0, static_cast<double>(i) / 23.0);
        // Gains alternate +6 and −6 dB: a = 10^(±6/40). With alpha = sin(w)/2 the Q is 1, as in
        // the engine's bands.
        const double a = std::pow(10.0, (i % 2 == 0 ? 6.0 : -6.0) / 40.0);
        const double w = 2.0 * std::numbers::pi * f / sampleRate;
        const double alpha = std::sin(w) / 2.0;
        const double a0 = 1.0 + alpha / a;
        sections[i] = {(1.0 + alpha * a) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos(w) / a0,
                       (1.0 - alpha / a) / a0};
    }
    // Two state values per section for each channel (24 × 2 = 48). They persist across iterations,
    // so the cascade runs as one continuous filter, not restarted each block.
    std::array<std::array<double, 48>, 2> s{};
    auto left = noise(blockSize, 1), right = noise(blockSize, 2);
    float* channels[] = {left.data(), right.data()};
    // The block is widened to double and narrowed back per channel, so the reference pays the same
    // float conversion that the engine does.
    std::array<double, blockSize> work{};
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < blockSize; ++i)
                work[static_cast<std::size_t>(i)] = channels[c][i];
            // Section-major order: each section runs over the whole block with its state held in
            // locals, then stores the state back for the next block.
            for (std::size_t k = 0; k < sections.size(); ++k)
            {
                const auto& q = sections[k];
                double s1 = s[static_cast<std::size_t>(c)][2 * k], s2 = s[static_cast<std::size_t>(c)][2 * k + 1];
                for (auto& x : work)
                {
                    // Transposed direct form II: the output uses only the incoming sample and s1,
                    // then both states are updated from x and y.
                    const double y = q.b0 * x + s1;
                    s1 = q.b1 * x - q.a1 * y + s2;
                    s2 = q.b2 * x - q.a2 * y;
                    x = y;
                }
                s[static_cast<std::size_t>(c)][2 * k] = s1;
                s[static_cast<std::size_t>(c)][2 * k + 1] = s2;
            }
            for (int i = 0; i < blockSize; ++i)
                channels[c][i] = static_cast<float>(work[static_cast<std::size_t>(i)]);
        }
        // Keeps the writes to the channel buffers from being discarded as unused.
        benchmark::DoNotOptimize(left.data());
    }
    countSamples(state);
}
BENCHMARK(PlainReference);

// Builds 24 bands with the same frequencies and alternating ±6 dB gains as the reference, so the
// engine and the reference do comparable filtering work.
zolt::ParameterSnapshot bells(bool dynamic, int mode)
{
    zolt::ParameterSnapshot snapshot;
    snapshot.mode = mode;
    for (std::size_t i = 0; i < snapshot.bands.size(); ++i)
    {
        auto& b = snapshot.bands[i];
        b.used = true;
        b.shape = 0;
        b.freq = 30.0 * std::pow(500.0, static_cast<double>(i) / 23.0);
        b.gain = i % 2 == 0 ? 6.0 : -6.0;
        b.q = 1.0;
        b.dyn = dynamic;
        // A range only when dynamic; the static case keeps it at zero.
        b.range = dynamic ? -6.0 : 0.0;
        b.dauto = false;
        b.thresh = -40.0; // the noise crosses it in every band
    }
    return snapshot;
}

void runEngine(benchmark::State& state, bool dynamic, int mode)
{
    const auto snapshot = bells(dynamic, mode);
    zolt::EqEngine engine;
    // The same mode is given to prepare and to the snapshot, so both the engine's setup and its
    // parameters agree on the path measured.
    engine.prepare(sampleRate, blockSize, 2, mode, 0);
    engine.setInitialParameters(snapshot);
    auto left = noise(blockSize, 1), right = noise(blockSize, 2);
    // Untouched copies of the noise, restored before every block.
    const auto sourceL = left, sourceR = right;
    float* channels[] = {left.data(), right.data()};
    for (auto _ : state)
    {
        // Fresh input every block so the levels do not decay through repeated equalisation.
        state.PauseTiming();
        left = sourceL;
        right = sourceR;
        state.ResumeTiming();
        engine.process(channels, 2, blockSize, nullptr, 0, snapshot);
        benchmark::DoNotOptimize(left.data());
    }
    countSamples(state);
}

void Engine24Bells(benchmark::State& state)
{
    runEngine(state, false, 0);
}
void Engine24DynamicBells(benchmark::State& state)
{
    runEngine(state, true, 0);
}
void EngineAnalogPhase24Bells(benchmark::State& state)
{
    runEngine(state, false, 1);
}
BENCHMARK(Engine24Bells);
BENCHMARK(Engine24DynamicBells);
BENCHMARK(EngineAnalogPhase24Bells);

// Detection alone: 24 running Bell detectors over stereo audio, one gain update per 32 samples.
void Detect24Bells(benchmark::State& state)
{
    const auto snapshot = bells(true, 0);
    // Each detector is prepared for 32-sample updates, matching the 32-sample step of the loop
    // below.
    std::array<zolt::BandDynamics, 24> units;
    for (auto& u : units)
        u.prepare(sampleRate, 32);
    std::vector<double> left(blockSize), right(blockSize);
    const auto l = noise(blockSize, 1), r = noise(blockSize, 2);
    std::copy(l.begin(), l.end(), left.begin());
    std::copy(r.begin(), r.end(), right.begin());
    for (auto _ : state)
    {
        // For each 32-sample chunk, every band asks for its gain from the state so far, then
        // detects that chunk. This is one gain update per 32 samples, as in the engine.
        for (int offset = 0; offset < blockSize; offset += 32)
            for (std::size_t b = 0; b < units.size(); ++b)
            {
                benchmark::DoNotOptimize(units[b].computeGain(snapshot.bands[b], 100.0, false));
                units[b].detect(left.data() + offset, right.data() + offset, 32);
            }
    }
    countSamples(state);
}
BENCHMARK(Detect24Bells);

// Up and down through the oversampler, both channels, at the rate given (Hz).
void OversamplerRoundTrip(benchmark::State& state)
{
    zolt::Oversampler o;
    o.prepare(static_cast<double>(state.range(0)), 32);
    // up holds four times the block. Because writes start at f × offset and run for f × 32
    // samples, the oversampling factor must be at most 4.
    std::vector<double> x(blockSize), up(4 * blockSize);
    const auto n = noise(blockSize, 3);
    std::copy(n.begin(), n.end(), x.begin());
    const int f = o.getFactor();
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int offset = 0; offset < blockSize; offset += 32)
            {
                o.upsample(c, x.data() + offset, up.data() + f * offset, 32);
                // The downsampled result overwrites x, so each round trip filters the output of
                // the previous one.
                o.downsample(c, up.data() + f * offset, x.data() + offset, 32);
            }
        benchmark::DoNotOptimize(x.data());
    }
    countSamples(state);
}
// The argument is the sample rate given to prepare, which sets the factor.
BENCHMARK(OversamplerRoundTrip)->Arg(44100)->Arg(48000)->Arg(96000);

// The character stage adding "Tube" harmonics to stereo audio at the rate given (Hz).
void CharacterTube(benchmark::State& state)
{
    zolt::CharacterStage stage;
    stage.prepare(static_cast<double>(state.range(0)));
    stage.setType(2, 1);
    stage.reset();
    std::vector<double> l(blockSize), r(blockSize), refL(blockSize, 0.0), refR(blockSize, 0.0);
    const auto n = noise(blockSize, 4);
    std::copy(n.begin(), n.end(), l.begin());
    // Both channels start from the same noise.
    std::copy(n.begin(), n.end(), r.begin());
    double* io[] = {l.data(), r.data()};
    const double* ref[] = {refL.data(), refR.data()};
    for (auto _ : state)
    {
        stage.processAdd(ref, io, 2, blockSize);
        benchmark::DoNotOptimize(l.data());
    }
    countSamples(state);
}
BENCHMARK(CharacterTube)->Arg(48000)->Arg(192000);

} // namespace

// Supplies main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
