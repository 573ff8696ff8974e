// How long a band that stops moving takes to reach its refined design in real time: bands are dragged, then left
// where they are, in turn, with blocks paced as a host's audio thread paces them (the designers run meanwhile). For
// each rest, the time from the end of a band's glide (its smoothed parameters reach the band's) to the first block
// after which the band is quiet (the refined design made, taken and faded in), the longest over the bands; reported
// as the least, median and longest rest. Zero Latency, stereo. Run a part with --benchmark_filter.
#include "core/ParameterSnapshot.h"
#include "engine/EqEngine.h"
#include "engine/design/FilterSpec.h"

#include "bench/BenchSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr int rests = 6;
constexpr double dragSeconds = 0.25;
constexpr double restSeconds = 0.4; // longest wait for a rest: a band not quiet by then counts as this long

struct Case
{
    std::vector<int> shapes;
    double slope = 12.0;
    double lowest = 500.0;
    double highest = 8000.0;
    double rate = 48000.0;
    int block = 64;
};

void runCase(benchmark::State& state, const Case& c)
{
    using Clock = std::chrono::steady_clock;
    zolt::ParameterSnapshot snapshot;
    const std::size_t count = c.shapes.size();
    std::vector<double> places(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        places[i] =
            count == 1 ? c.lowest : c.lowest * std::pow(c.highest / c.lowest, static_cast<double>(i) / (count - 1.0));
        auto& b = snapshot.bands[i];
        b.used = true;
        b.on = true;
        b.shape = c.shapes[i];
        b.slope = c.slope;
        b.freq = places[i];
        b.q = b.shape == zolt::shapeBell ? 10.0 : 0.71;
        b.gain = i % 2 == 0 ? 9.0 : -9.0;
    }
    auto engine = std::make_unique<zolt::EqEngine>();
    engine->prepare(c.rate, c.block, 2, 0, 1);
    engine->setInitialParameters(snapshot);
    std::vector<float> left = bench::noise(static_cast<std::size_t>(c.block), 1);
    std::vector<float> right = bench::noise(static_cast<std::size_t>(c.block), 2);
    const std::vector<float> sourceL = left, sourceR = right;
    float* channels[2] = {left.data(), right.data()};
    const double blockSeconds = c.block / c.rate;
    const auto blockDuration = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(blockSeconds));

    std::vector<double> restMs;
    for (auto _ : state)
    {
        restMs.clear();
        auto due = Clock::now();
        std::int64_t block = 0;
        const auto play = [&]
        {
            std::copy(sourceL.begin(), sourceL.end(), left.begin());
            std::copy(sourceR.begin(), sourceR.end(), right.begin());
            engine->process(channels, 2, c.block, nullptr, 0, snapshot);
            ++block;
            due += blockDuration;
            std::this_thread::sleep_until(due);
        };
        for (int r = 0; r < rests; ++r)
        {
            for (int k = 0; k * blockSeconds < dragSeconds; ++k)
            {
                const double t = static_cast<double>(block) * blockSeconds;
                for (std::size_t i = 0; i < count; ++i)
                    snapshot.bands[i].freq = places[i] * std::exp2(0.1 * std::sin(2.0 * pi * (t + 0.1 * r)));
                play();
            }
            std::vector<std::int64_t> glideEnd(count, -1), quietFrom(count, -1);
            const std::int64_t restStart = block;
            for (int k = 0; k * blockSeconds < restSeconds; ++k)
            {
                play();
                bool allQuiet = true;
                for (std::size_t i = 0; i < count; ++i)
                {
                    const auto& band = engine->getBand(static_cast<int>(i));
                    if (glideEnd[i] < 0 && band.getSmoothed() == zolt::filterSpecFor(snapshot.bands[i], 100.0))
                        glideEnd[i] = block;
                    if (glideEnd[i] >= 0 && quietFrom[i] < 0 && band.isQuiet())
                        quietFrom[i] = block;
                    allQuiet = allQuiet && quietFrom[i] >= 0;
                }
                if (allQuiet)
                    break;
            }
            double longest = 0.0;
            for (std::size_t i = 0; i < count; ++i)
            {
                const std::int64_t from = glideEnd[i] >= 0 ? glideEnd[i] : restStart;
                const std::int64_t to = quietFrom[i] >= 0 ? quietFrom[i] : block;
                longest = std::max(longest, static_cast<double>(to - from) * blockSeconds * 1e3);
            }
            restMs.push_back(longest);
        }
    }
    std::sort(restMs.begin(), restMs.end());
    state.counters["rest_ms_least"] = restMs.front();
    state.counters["rest_ms_median"] = restMs[restMs.size() / 2];
    state.counters["rest_ms_longest"] = restMs.back();
}

std::string rateName(double rate)
{
    return rate == 44100.0 ? "44k1" : "48k";
}

void registerCases()
{
    std::vector<int> mixed(24);
    for (std::size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = static_cast<int>(i % 10);
    for (const double rate : {44100.0, 48000.0})
        for (const int block : {64, 512})
        {
            const std::string tail = "/fs:" + rateName(rate) + "/block:" + std::to_string(block);
            const auto add = [&](const std::string& name, Case c)
            {
                c.rate = rate;
                c.block = block;
                benchmark::RegisterBenchmark((name + tail).c_str(), [c](benchmark::State& state) { runCase(state, c); })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            };
            add("OneHighCut12", {{zolt::shapeHighCut}, 12.0, 2000.0, 2000.0});
            add("TwentyFourMixed12Mid", {mixed, 12.0, 500.0, 8000.0});
            add("TwentyFourMixed96Mid", {mixed, 96.0, 1000.0, 8000.0});
        }
}

} // namespace

int main(int argc, char** argv)
{
    registerCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
