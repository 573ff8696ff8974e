// The engine's processing modes in one run (24 Bells, stereo, 48 kHz, 512-sample blocks), ending with a table of
// samples per second and the ratio to a plain reference measured in the same run: 24 cascaded transposed-direct-form-II
// biquads in double precision, sample by sample with both channels in one SSE2 register. Every case starts each block
// from the same fresh input, so the levels stay steady and the copy costs every case alike. With repetitions the table
// takes the medians: run it as EngineTable --benchmark_repetitions=7 on a busy machine.
#include "core/ParameterSnapshot.h"
#include "engine/EqEngine.h"
#include "engine/design/Digitise.h"

#include "bench/BenchSignals.h"

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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
constexpr const char* referenceName = "PlainStereoCascade24";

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

// The reference: the same 24 Bells as single biquads (the engine's own designs) in transposed direct form II, double
// precision, sample by sample through all 24 sections with the left and right channels packed in one SSE2 register.
void PlainStereoCascade24(benchmark::State& state)
{
    constexpr std::size_t sectionCount = 24;
    const auto snapshot = twentyFourBells();
    __m128d b0[sectionCount], b1[sectionCount], b2[sectionCount], a1[sectionCount], a2[sectionCount];
    __m128d s1[sectionCount], s2[sectionCount];
    for (std::size_t i = 0; i < sectionCount; ++i)
    {
        const auto q = zolt::designDigital(zolt::filterSpecFor(snapshot.bands[i], 100.0), sampleRate).coefficients[0];
        b0[i] = _mm_set1_pd(q.b0);
        b1[i] = _mm_set1_pd(q.b1);
        b2[i] = _mm_set1_pd(q.b2);
        a1[i] = _mm_set1_pd(q.a1);
        a2[i] = _mm_set1_pd(q.a2);
        s1[i] = s2[i] = _mm_setzero_pd();
    }
    StereoBlock io;
    for (auto _ : state)
    {
        io.refill();
        float* left = io.left.data();
        float* right = io.right.data();
        for (std::size_t n = 0; n < static_cast<std::size_t>(blockSize); ++n)
        {
            __m128d x = _mm_set_pd(static_cast<double>(right[n]), static_cast<double>(left[n]));
            for (std::size_t k = 0; k < sectionCount; ++k)
            {
                const __m128d y = _mm_add_pd(_mm_mul_pd(b0[k], x), s1[k]);
                s1[k] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1[k], x), _mm_mul_pd(a1[k], y)), s2[k]);
                s2[k] = _mm_sub_pd(_mm_mul_pd(b2[k], x), _mm_mul_pd(a2[k], y));
                x = y;
            }
            left[n] = static_cast<float>(_mm_cvtsd_f64(x));
            right[n] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(x, x)));
        }
        benchmark::DoNotOptimize(io.left.data());
        benchmark::DoNotOptimize(io.right.data());
    }
    countSamples(state);
}

// The engine prepared and given its parameters before the run, so only audio work is timed.
void runEngine(benchmark::State& state, const zolt::ParameterSnapshot& snapshot, double rate = sampleRate)
{
    auto engine = std::make_unique<zolt::EqEngine>();
    engine->prepare(rate, blockSize, 2, snapshot.mode, snapshot.lpres);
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
        bench::makeDynamic(b);
    runEngine(state, snapshot);
}

// Zero Latency with four of the Bells acting through focus at High focus resolution.
void ZeroLatencyFocus4Bands(benchmark::State& state)
{
    runEngine(state, bench::fourFocusBands());
}

// Zero Latency with every band being dragged: each block moves every frequency a little further along a slow sweep
// of half an octave either way, so the bands glide the whole time. Argument: the sample rate.
void ZeroLatency24DraggedBands(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const auto start = twentyFourBells();
    auto snapshot = start;
    auto engine = std::make_unique<zolt::EqEngine>();
    engine->prepare(rate, blockSize, 2, 0, 1);
    engine->setInitialParameters(snapshot);
    StereoBlock io;
    constexpr double pi = 3.14159265358979323846;
    const double blocksPerSweep = rate / blockSize;
    std::int64_t block = 0;
    for (auto _ : state)
    {
        const double octaves = 0.5 * std::sin(2.0 * pi * static_cast<double>(block++) / blocksPerSweep);
        const double factor = std::exp2(octaves);
        for (std::size_t i = 0; i < snapshot.bands.size(); ++i)
            snapshot.bands[i].freq = start.bands[i].freq * factor;
        io.refill();
        engine->process(io.channels, 2, blockSize, nullptr, 0, snapshot);
        benchmark::DoNotOptimize(io.left.data());
        benchmark::DoNotOptimize(io.right.data());
    }
    countSamples(state);
}

BENCHMARK(PlainStereoCascade24)->MinTime(minTime);
BENCHMARK(ZeroLatency24Bells)->MinTime(minTime);
BENCHMARK(AnalogPhase24Bells)->MinTime(minTime);
BENCHMARK(LinearPhase24Bells)->DenseRange(0, 4)->MinTime(minTime);
BENCHMARK(ZeroLatency24DynamicBells)->MinTime(minTime);
BENCHMARK(ZeroLatencyFocus4Bands)->MinTime(minTime);
BENCHMARK(ZeroLatency24DraggedBands)->Arg(48000)->Arg(192000)->MinTime(minTime);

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
            // One row per case: the median when the run is repeated, else the single run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred)
                continue;
            const auto rate = run.counters.find("items_per_second");
            if (rate == run.counters.end())
                continue;
            // The case without the run options (such as min_time) that the full benchmark name carries.
            auto name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == name; });
            if (row == rows.end())
                rows.emplace_back(name, rate->second.value);
            else if (median)
                row->second = rate->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto reference =
            std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.first == referenceName; });
        const double referenceRate = reference != rows.end() ? reference->second : 0.0;
        auto& out = GetOutputStream();
        out << "\nSamples per second count stereo frames; the ratio is CPU time over the reference's, above 1 "
               "slower.\n";
        out << "\n| case | samples per second | time / " << referenceName << " |\n|---|---:|---:|\n";
        for (const auto& [name, rate] : rows)
        {
            char line[160];
            if (referenceRate > 0.0 && rate > 0.0)
                std::snprintf(line, sizeof line, "| %s | %.0f | %.3f |\n", name.c_str(), rate, referenceRate / rate);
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
