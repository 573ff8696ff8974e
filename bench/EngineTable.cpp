// The engine's processing modes in one run (24 Bells, stereo, 48 kHz, 512-sample blocks), ending with a table of
// samples per second and the ratio to a plain reference of 24 cascaded transposed-direct-form-II biquads in double
// precision measured in the same run. Every case starts each block from the same fresh input, so the levels stay
// steady and the copy costs every case alike.
#include "core/ParameterSnapshot.h"
#include "engine/Digitise.h"
#include "engine/EqEngine.h"

#include "bench/BenchSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

using bench::blockSize;
using bench::countSamples;
using bench::noise;
using bench::sampleRate;
using bench::twentyFourBells;
constexpr double minTime = 0.2;
constexpr const char* referenceName = "PlainBiquads24";

// Stereo input that is restored before every block.
struct StereoBlock
{
    std::vector<float> sourceL = noise(blockSize, 1), sourceR = noise(blockSize, 2);
    std::vector<float> left = sourceL, right = sourceR;
    float* channels[2] = {left.data(), right.data()};

    void refill()
    {
        std::copy(sourceL.begin(), sourceL.end(), left.begin());
        std::copy(sourceR.begin(), sourceR.end(), right.begin());
    }
};

// The reference: the same 24 Bells as single biquads (the engine's own designs), two channels, double state.
void PlainBiquads24(benchmark::State& state)
{
    const auto snapshot = twentyFourBells();
    std::array<zolt::Biquad, 24> sections{};
    for (std::size_t i = 0; i < sections.size(); ++i)
        sections[i] = zolt::designDigital(zolt::filterSpecFor(snapshot.bands[i], 100.0), sampleRate).coefficients[0];
    std::array<std::array<double, 48>, 2> s{};
    StereoBlock io;
    std::array<double, blockSize> work{};
    for (auto _ : state)
    {
        io.refill();
        for (std::size_t c = 0; c < 2; ++c)
        {
            std::copy(io.channels[c], io.channels[c] + blockSize, work.begin());
            for (std::size_t k = 0; k < sections.size(); ++k)
            {
                const auto& q = sections[k];
                double s1 = s[c][2 * k], s2 = s[c][2 * k + 1];
                for (auto& x : work)
                {
                    const double y = q.b0 * x + s1;
                    s1 = q.b1 * x - q.a1 * y + s2;
                    s2 = q.b2 * x - q.a2 * y;
                    x = y;
                }
                s[c][2 * k] = s1;
                s[c][2 * k + 1] = s2;
            }
            std::transform(work.begin(), work.end(), io.channels[c], [](double x) { return static_cast<float>(x); });
        }
        benchmark::DoNotOptimize(io.left.data());
        benchmark::DoNotOptimize(io.right.data());
    }
    countSamples(state);
}

// The engine prepared and given its parameters before the run, so only audio work is timed.
void runEngine(benchmark::State& state, const zolt::ParameterSnapshot& snapshot)
{
    auto engine = std::make_unique<zolt::EqEngine>();
    engine->prepare(sampleRate, blockSize, 2, snapshot.mode, snapshot.lpres);
    engine->setInitialParameters(snapshot);
    StereoBlock io;
    for (auto _ : state)
    {
        io.refill();
        engine->process(io.channels, 2, blockSize, nullptr, 0, snapshot);
        benchmark::DoNotOptimize(io.left.data());
        benchmark::DoNotOptimize(io.right.data());
    }
    countSamples(state);
}

void ZeroLatency24Bells(benchmark::State& state)
{
    runEngine(state, twentyFourBells());
}

void AnalogPhase24Bells(benchmark::State& state)
{
    auto snapshot = twentyFourBells();
    snapshot.mode = 1;
    runEngine(state, snapshot);
}

// Argument: the linear-phase resolution, 0 Low ... 4 Maximum.
void LinearPhase24Bells(benchmark::State& state)
{
    auto snapshot = twentyFourBells();
    snapshot.mode = 2;
    snapshot.lpres = static_cast<int>(state.range(0));
    runEngine(state, snapshot);
}

// Zero Latency with every Bell dynamic and a threshold the noise crosses in every band.
void ZeroLatency24DynamicBells(benchmark::State& state)
{
    auto snapshot = twentyFourBells();
    for (auto& b : snapshot.bands)
    {
        b.dyn = true;
        b.range = -6.0;
        b.dauto = false;
        b.thresh = -40.0;
    }
    runEngine(state, snapshot);
}

// Zero Latency with four of the Bells acting through focus at High focus resolution.
void ZeroLatencyFocus4Bands(benchmark::State& state)
{
    auto snapshot = twentyFourBells();
    snapshot.focusres = 2;
    for (std::size_t i : {4u, 9u, 14u, 19u})
    {
        auto& b = snapshot.bands[i];
        b.dyn = true;
        b.range = -6.0;
        b.dauto = false;
        b.thresh = -30.0;
        b.focus = true;
    }
    runEngine(state, snapshot);
}

BENCHMARK(PlainBiquads24)->MinTime(minTime);
BENCHMARK(ZeroLatency24Bells)->MinTime(minTime);
BENCHMARK(AnalogPhase24Bells)->MinTime(minTime);
BENCHMARK(LinearPhase24Bells)->DenseRange(0, 4)->MinTime(minTime);
BENCHMARK(ZeroLatency24DynamicBells)->MinTime(minTime);
BENCHMARK(ZeroLatencyFocus4Bands)->MinTime(minTime);

// Prints what the console reporter prints, then the table in the order the cases ran.
class TableReporter : public benchmark::ConsoleReporter
{
public:
    // Plain text, so the table can be pasted as it stands.
    TableReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const auto rate = run.counters.find("items_per_second");
            if (rate == run.counters.end())
                continue;
            // The case without the run options (such as min_time) that the full benchmark name carries.
            auto name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            rows.emplace_back(name, rate->second.value);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto reference = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.first == referenceName; });
        const double referenceRate = reference != rows.end() ? reference->second : 0.0;
        auto& out = GetOutputStream();
        out << "\nSamples per second count stereo frames; a ratio below 1 is slower than the reference.\n";
        out << "\n| case | samples per second | ratio to " << referenceName << " |\n|---|---:|---:|\n";
        for (const auto& [name, rate] : rows)
        {
            char line[160];
            if (referenceRate > 0.0)
                std::snprintf(line, sizeof line, "| %s | %.0f | %.3f |\n", name.c_str(), rate, rate / referenceRate);
            else
                std::snprintf(line, sizeof line, "| %s | %.0f | - |\n", name.c_str(), rate);
            out << line;
        }
        out.flush();
    }

private:
    std::vector<std::pair<std::string, double>> rows;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
