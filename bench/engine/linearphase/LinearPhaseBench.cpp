// Linear Phase and focus costs. Each case reports "ratio": its time per audio sample divided by that of a plain
// reference (one stereo biquad per sample, the cheapest equalizer path), so figures compare across machines.
#include "engine/focus/FocusProcessor.h"
#include "engine/linearphase/LinearPhaseDesign.h"
#include "engine/linearphase/LinearPhaseDesigner.h"
#include "engine/linearphase/PartitionedConvolver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace zolt;

constexpr int blockSize = 256;

std::vector<double> noise(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, 0.1);
    std::vector<double> x(n);
    for (auto& v : x)
        v = dist(rng);
    return x;
}

// CPU time of this thread, so that a busy machine does not distort the reference.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Seconds per sample of the reference: a stereo direct-form biquad over 256-sample blocks.
double referenceSecondsPerSample()
{
    static const double seconds = []
    {
        auto x = noise(blockSize * 2, 1);
        double s1[2]{}, s2[2]{};
        const double b0 = 0.2, b1 = 0.4, b2 = 0.2, a1 = -0.5, a2 = 0.3;
        const int rounds = 20000;
        const double begin = threadSeconds();
        for (int r = 0; r < rounds; ++r)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    double& v = x[static_cast<std::size_t>(c * blockSize + i)];
                    const double y = b0 * v + s1[c];
                    s1[c] = b1 * v - a1 * y + s2[c];
                    s2[c] = b2 * v - a2 * y;
                    v = y;
                }
        benchmark::DoNotOptimize(x.data());
        return (threadSeconds() - begin) / (static_cast<double>(rounds) * blockSize);
    }();
    return seconds;
}

void reportRatio(benchmark::State& state, double samplesPerIteration)
{
    state.counters["ratio"] =
        benchmark::Counter(samplesPerIteration * static_cast<double>(state.iterations()) * referenceSecondsPerSample(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Reference(benchmark::State& state)
{
    auto x = noise(blockSize * 2, 1);
    double s1[2]{}, s2[2]{};
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                double& v = x[static_cast<std::size_t>(c * blockSize + i)];
                const double y = 0.2 * v + s1[c];
                s1[c] = 0.4 * v + 0.5 * y + s2[c];
                s2[c] = 0.2 * v - 0.3 * y;
                v = y;
            }
        benchmark::DoNotOptimize(x.data());
    }
    reportRatio(state, blockSize);
}
BENCHMARK(Reference);

ParameterSnapshot bells(int count, int lpres, bool dynamic)
{
    ParameterSnapshot s;
    s.mode = 2;
    s.lpres = lpres;
    for (int b = 0; b < count; ++b)
    {
        auto& band = s.bands[static_cast<std::size_t>(b)];
        band.used = true;
        band.freq = 30.0 * std::pow(1.3, b);
        band.gain = (b % 2 == 0 ? 3.0 : -3.0);
        band.dyn = dynamic;
        band.range = dynamic ? -6.0 : 0.0;
    }
    return s;
}

// The convolver at one resolution with a stereo set of 24 Bells (static only, or with 8 dynamic entries).
void Convolver(benchmark::State& state)
{
    const int resolution = static_cast<int>(state.range(0));
    const bool dynamic = state.range(1) != 0;
    const auto sizes = linearPhaseSizes(resolution, 48000.0);
    const auto settings = LinearPhaseSettings::fromSnapshot(bells(24, resolution, dynamic), 2);
    KernelMailbox mailbox;
    PartitionedConvolver conv(sizes);
    conv.adoptInitialSet(designKernelSet(settings, sizes));
    auto l = noise(blockSize, 2), r = noise(blockSize, 3);
    std::vector<double> outL(blockSize), outR(blockSize), dryL(blockSize), dryR(blockSize), factors(blockSize, 0.3);
    const double* in[2] = {l.data(), r.data()};
    double* out[2] = {outL.data(), outR.data()};
    double* dry[2] = {dryL.data(), dryR.data()};
    const double* factorPtrs[24];
    for (auto& p : factorPtrs)
        p = factors.data();
    for (auto _ : state)
    {
        conv.process(in, 2, blockSize, out, dry, nullptr, factorPtrs, mailbox);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetLabel(std::to_string(conv.getCurrentSet()->entries.size()) + " entries");
    reportRatio(state, blockSize);
    conv.retireSets(mailbox);
    while (KernelSet* s = mailbox.retiredSets.pop())
        delete s;
}
BENCHMARK(Convolver)->ArgsProduct({{0, 1, 2, 3, 4}, {0}})->Args({2, 1})->Unit(benchmark::kMicrosecond);

// The designer thread's work for one new design (not on the audio thread; reported in milliseconds).
void Design(benchmark::State& state)
{
    const int resolution = static_cast<int>(state.range(0));
    const auto sizes = linearPhaseSizes(resolution, 48000.0);
    const auto settings = LinearPhaseSettings::fromSnapshot(bells(24, resolution, resolution <= 2), 2);
    for (auto _ : state)
    {
        std::unique_ptr<KernelSet> set(designKernelSet(settings, sizes));
        benchmark::DoNotOptimize(set.get());
    }
}
BENCHMARK(Design)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

ParameterSnapshot focusBands(int count, double rateOfChange)
{
    ParameterSnapshot s;
    s.focusres = 2;
    for (int b = 0; b < count; ++b)
    {
        auto& band = s.bands[static_cast<std::size_t>(b)];
        band.used = true;
        band.freq = 150.0 * std::pow(3.0, b) + rateOfChange;
        band.gain = 2.0;
        band.dyn = true;
        band.range = -6.0;
        band.dauto = false;
        band.thresh = -30.0;
        band.focus = true;
        band.place = b % 2 == 0 ? 0 : 3;
    }
    return s;
}

// Four focus bands at High focus resolution, stereo, with a control update every 32 samples.
void Focus(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    FocusProcessor focus;
    focus.prepare(rate);
    focus.configure(focusSize(2, rate));
    const auto snapshot = focusBands(4, 0.0);
    focus.update(snapshot);
    auto l = noise(blockSize, 2), r = noise(blockSize, 3);
    std::vector<double> dl(blockSize), dr(blockSize);
    for (auto _ : state)
    {
        std::copy(l.begin(), l.end(), dl.begin());
        std::copy(r.begin(), r.end(), dr.begin());
        double* main[2] = {l.data(), r.data()};
        double* dry[2] = {dl.data(), dr.data()};
        for (int i = 0; i < blockSize; i += 32)
        {
            focus.update(snapshot);
            focus.process(main, dry, nullptr, 2, 0, 32);
            main[0] += 32;
            main[1] += 32;
            dry[0] += 32;
            dry[1] += 32;
        }
        benchmark::DoNotOptimize(l.data());
    }
    reportRatio(state, blockSize);
}
BENCHMARK(Focus)->Arg(48000)->Arg(192000)->Unit(benchmark::kMicrosecond);

// Control updates while focus bands change at every update: one band dragged (its frequency moves), or a depth
// automation that moves all four. Reported against the control interval it has to fit in (32 samples at 48 kHz,
// 128 at 192 kHz: 0.67 ms of real time each).
void FocusUpdateBand(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const bool allBands = state.range(1) != 0;
    FocusProcessor focus;
    focus.prepare(rate);
    focus.configure(focusSize(2, rate));
    auto snapshot = focusBands(4, 0.0);
    for (int i = 0; i < 8; ++i)
        focus.update(snapshot);
    int step = 0;
    for (auto _ : state)
    {
        ++step;
        if (allBands)
            snapshot.depth = 100.0 + (step % 50);
        else
            snapshot.bands[0].freq = 150.0 + (step % 50);
        focus.update(snapshot);
    }
    const double interval = rate * 32.0 / 48000.0;
    // Share of one control interval's real time that the update takes (above 1 would overrun it).
    state.counters["intervalShare"] = benchmark::Counter(static_cast<double>(state.iterations()) * interval / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    reportRatio(state, interval);
}
BENCHMARK(FocusUpdateBand)->ArgsProduct({{48000, 192000}, {0, 1}})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
