// Cost of the whole engine in Zero Latency (24 Bells, stereo, 48 kHz, 512-sample blocks) beside a plain reference
// of 24 cascaded transposed-direct-form-II biquads in double precision over the same audio; the last line of the
// run gives their ratio (CPU time per block).
#include "core/ParameterSnapshot.h"
#include "engine/EqEngine.h"
#include "engine/design/Digitise.h"

#include "bench/BenchSignals.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using bench::blockSize;
using bench::countSamples;
using bench::noise;
using bench::sampleRate;
using bench::twentyFourBells;

// The reference: the same 24 Bells as single biquads (the engine's own designs), two channels, double state.
void PlainReference(benchmark::State& state)
{
    const auto snapshot = twentyFourBells();
    std::array<zolt::Biquad, 24> sections{};
    for (std::size_t i = 0; i < sections.size(); ++i)
    {
        const auto cascade = zolt::designDigital(zolt::filterSpecFor(snapshot.bands[i], 100.0), sampleRate);
        sections[i] = cascade.coefficients[0];
    }
    std::array<std::array<double, 48>, 2> s{};
    auto left = noise(blockSize, 1), right = noise(blockSize, 2);
    float* channels[] = {left.data(), right.data()};
    std::array<double, blockSize> work{};
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto ci = static_cast<std::size_t>(c);
            for (int i = 0; i < blockSize; ++i)
                work[static_cast<std::size_t>(i)] = channels[c][i];
            for (std::size_t k = 0; k < sections.size(); ++k)
            {
                const auto& q = sections[k];
                double s1 = s[ci][2 * k], s2 = s[ci][2 * k + 1];
                for (auto& x : work)
                {
                    const double y = q.b0 * x + s1;
                    s1 = q.b1 * x - q.a1 * y + s2;
                    s2 = q.b2 * x - q.a2 * y;
                    x = y;
                }
                s[ci][2 * k] = s1;
                s[ci][2 * k + 1] = s2;
            }
            for (int i = 0; i < blockSize; ++i)
                channels[c][i] = static_cast<float>(work[static_cast<std::size_t>(i)]);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    countSamples(state);
}
BENCHMARK(PlainReference);

// The engine run over the setting: kernels are designed before the run, so only audio work is timed.
void runEngine(benchmark::State& state, const zolt::ParameterSnapshot& snapshot)
{
    auto engine = std::make_unique<zolt::EqEngine>();
    engine->prepare(sampleRate, blockSize, 2, snapshot.mode, snapshot.lpres);
    engine->setInitialParameters(snapshot);
    auto left = noise(blockSize, 1), right = noise(blockSize, 2);
    float* channels[] = {left.data(), right.data()};
    for (auto _ : state)
    {
        engine->process(channels, 2, blockSize, nullptr, 0, snapshot);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        // Keep the level steady (24 alternating +-6 dB Bells roughly cancel, but not exactly).
        for (int i = 0; i < blockSize; ++i)
        {
            left[static_cast<std::size_t>(i)] *= 0.5f;
            right[static_cast<std::size_t>(i)] *= 0.5f;
        }
    }
    countSamples(state);
}

void EngineZeroLatency24Bells(benchmark::State& state)
{
    runEngine(state, twentyFourBells());
}
BENCHMARK(EngineZeroLatency24Bells);

// Linear Phase at Medium (1) and Maximum (4).
void EngineLinearPhase24Bells(benchmark::State& state)
{
    auto snapshot = twentyFourBells();
    snapshot.mode = 2;
    snapshot.lpres = static_cast<int>(state.range(0));
    runEngine(state, snapshot);
}
BENCHMARK(EngineLinearPhase24Bells)->Arg(1)->Arg(4);

// Zero Latency with four of the Bells acting through focus at High focus resolution.
void EngineFocus4Bands(benchmark::State& state)
{
    runEngine(state, bench::fourFocusBands());
}
BENCHMARK(EngineFocus4Bands);

// Prints what the console reporter prints, then the ratio of each engine case to the reference.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                perIteration[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto reference = perIteration.find("PlainReference");
        if (reference == perIteration.end() || reference->second <= 0.0)
            return;
        for (const auto& [name, time] : perIteration)
            if (name != "PlainReference")
                std::printf("%s / PlainReference = %.2f\n", name.c_str(), time / reference->second);
    }

private:
    std::map<std::string, double> perIteration;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
