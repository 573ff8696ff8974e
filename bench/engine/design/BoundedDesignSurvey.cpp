// The thread CPU time of the design a band makes itself while it moves (designDigitalBounded), over the fractional
// Band Pass and Notch slopes far below Nyquist, where the band designs at every control update. Each iteration
// designs every setting of the family once; the counters give each setting's fastest time over the iterations (the
// machine may be busy) as p50, p99 and max, against the share of one control update that designs may take on average
// (DesignTimeBudget::intervalShare of 32 samples), the yardstick such a design has to fit.
#include "core/ParameterChoices.h"
#include "engine/design/Digitise.h"
#include "engine/design/FilterSpec.h"
#include "engine/runtime/DesignTimeBudget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

using namespace zolt;

namespace
{

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// Every fractional slope from 7 to 47 dB/oct, ten Qs from 0.1 to 40, every 1/6 octave from 100 Hz to 8 kHz.
std::vector<FilterSpec> family(int shape)
{
    std::vector<FilterSpec> specs;
    for (int s = 7; s <= 47; ++s)
    {
        if (slopeOrder(shape, s).key == 0)
            continue;
        for (const double q : {0.1, 0.2, 0.35, 0.5, 0.71, 1.0, 2.0, 5.0, 10.0, 40.0})
            for (int step = 0; 100.0 * std::pow(2.0, step / 6.0) <= 8000.0 * 1.0001; ++step)
            {
                FilterSpec spec;
                spec.shape = shape;
                spec.slope = s;
                spec.q = q;
                spec.frequency = 100.0 * std::pow(2.0, step / 6.0);
                spec.gain = 0.0;
                specs.push_back(spec);
            }
    }
    return specs;
}

void BM_BoundedDesignFarBelowNyquist(benchmark::State& state)
{
    const int shape = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const std::vector<FilterSpec> specs = family(shape);
    DigitiseGrids grids;
    grids.prepare(rate);
    std::vector<double> fastest(specs.size(), 1.0e9);
    for (auto _ : state)
        for (std::size_t i = 0; i < specs.size(); ++i)
        {
            const double start = threadSeconds();
            benchmark::DoNotOptimize(designDigitalBounded(specs[i], rate, grids));
            fastest[i] = std::min(fastest[i], threadSeconds() - start);
        }
    const double share = DesignTimeBudget::intervalShare * 32.0 / rate;
    state.counters["settings"] = static_cast<double>(specs.size());
    state.counters["update_share_us"] = share * 1e6;
    state.counters["p50_us"] = percentile(fastest, 0.5) * 1e6;
    state.counters["p99_us"] = percentile(fastest, 0.99) * 1e6;
    state.counters["max_us"] = percentile(fastest, 1.0) * 1e6;
    state.counters["p99_of_share"] = percentile(fastest, 0.99) / share;
}

BENCHMARK(BM_BoundedDesignFarBelowNyquist)
    ->ArgNames({"shape", "rate"})
    ->ArgsProduct({{shapeBandPass, shapeNotch}, {44100, 48000}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
