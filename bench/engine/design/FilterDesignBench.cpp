// Cost of band filter design and digitisation, which the engine runs on the audio thread at control rate.
// Each case reports its CPU time per design as a ratio to one plain cookbook peaking biquad design, and the share of
// one control interval (32 samples at 48 kHz = 0.667 ms, the same time at every rate) that 24 bands changing at
// once would take.
#include "engine/EqEngine.h"
#include "engine/design/Digitise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace zolt;

namespace
{

constexpr double controlIntervalSeconds = 32.0 / 48000.0;

Biquad cookbookPeaking(double fs, double hz, double gainDb, double q)
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * hz / fs;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double c = std::cos(w0);
    const double a0 = 1.0 + alpha / a;
    return {(1.0 + alpha * a) / a0, -2.0 * c / a0, (1.0 - alpha * a) / a0, -2.0 * c / a0, (1.0 - alpha / a) / a0};
}

// CPU time of this thread: the machine may be busy with other work, which wall time would count.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <typename F> double secondsPerCall(F&& f, int calls)
{
    const double start = threadSeconds();
    for (int i = 0; i < calls; ++i)
        f(i);
    return (threadSeconds() - start) / calls;
}

double referenceSeconds()
{
    static const double seconds = []
    {
        double best = 1e9;
        for (int round = 0; round < 5; ++round)
            best = std::min(
                best, secondsPerCall(
                          [](int i) { benchmark::DoNotOptimize(cookbookPeaking(48000.0, 1000.0 + (i & 7), 6.0, 1.0)); },
                          200000));
        return best;
    }();
    return seconds;
}

// What a case measured. Every case reports every counter, NaN where it measured nothing of the kind: a CSV report
// has one header for the whole run and stops at a counter that its first case lacked.
struct Measured
{
    static constexpr double none = std::numeric_limits<double>::quiet_NaN();
    double secondsPerDesign = none;
    // Shares of a control interval that one interval of the engine took, with 24 bands moving.
    double meanShare = none, p99Share = none, maxShare = none;
    double firstSweepSeconds = none, laterSweepSeconds = none;
};

void report(benchmark::State& state, const Measured& m)
{
    state.counters["ns_per_design"] = m.secondsPerDesign * 1e9;
    state.counters["ratio_to_cookbook"] = m.secondsPerDesign / referenceSeconds();
    state.counters["share_of_interval_24_bands"] = 24.0 * m.secondsPerDesign / controlIntervalSeconds;
    state.counters["mean_share_of_interval"] = m.meanShare;
    state.counters["p99_share_of_interval"] = m.p99Share;
    state.counters["max_share_of_interval"] = m.maxShare;
    state.counters["first_sweep_us"] = m.firstSweepSeconds * 1e6;
    state.counters["later_sweep_us"] = m.laterSweepSeconds * 1e6;
}

// Frequencies vary a little from call to call so that nothing is folded away.
template <typename Design> void run(benchmark::State& state, Design design)
{
    int i = 0;
    const double start = threadSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(design(1.0 + 0.001 * (i++ & 15)));
    report(state, {.secondsPerDesign = (threadSeconds() - start) / static_cast<double>(state.iterations())});
}

void cookbookReference(benchmark::State& state)
{
    run(state, [](double k) { return cookbookPeaking(48000.0, 1000.0 * k, 6.0, 1.0); });
}

struct Case
{
    const char* name;
    FilterSpec spec;
};

const Case cases[] = {
    {"Bell 12", {shapeBell, 1000.0, 6.0, 1.0, 12.0, false}},
    {"Bell 96", {shapeBell, 1000.0, 6.0, 1.0, 96.0, false}},
    {"Bell 96 near Nyquist", {shapeBell, 15000.0, -12.0, 1.0, 96.0, false}},
    {"High Shelf 96", {shapeHighShelf, 3000.0, 9.0, 1.0, 96.0, false}},
    {"Low Cut 95 (fractional)", {shapeLowCut, 200.0, 0.0, 1.0, 95.0, false}},
    {"High Cut Brick Wall", {shapeHighCut, 8000.0, 0.0, 1.0, 99.0, false}},
    {"Notch 94 (fractional)", {shapeNotch, 2000.0, 0.0, 4.0, 94.0, false}},
    {"Band Pass 47 (fractional)", {shapeBandPass, 2000.0, 0.0, 2.0, 47.0, false}},
    {"Tilt", {shapeTilt, 1000.0, 8.0, 1.0, 0.0, false}},
    {"All Pass 96", {shapeAllPass, 1000.0, 0.0, 1.0, 96.0, false}},
    // Narrow and steep bands near Nyquist: the sections whose digitisation is checked most.
    {"Bell 12 Q 10 near Nyquist", {shapeBell, 15900.0, 15.0, 10.0, 12.0, false}},
    {"Bell 96 Q 4 near Nyquist", {shapeBell, 10000.0, 15.0, 4.0, 96.0, false}},
    {"Band Pass 96 Q 8 near Nyquist", {shapeBandPass, 14000.0, 0.0, 8.0, 96.0, false}},
    // Two sections mid-band, whose zeros are fitted together; narrow, where the refit still comes in.
    {"Band Pass 12 Q 4.3 mid-band", {shapeBandPass, 6000.0, 0.0, 4.3, 12.0, false}},
    {"Band Pass 12 Q 10 mid-band", {shapeBandPass, 5500.0, 0.0, 10.0, 12.0, false}},
    {"High Shelf 48 near Nyquist", {shapeHighShelf, 12000.0, -15.0, 2.0, 48.0, false}},
    // One-section bands that only a refit of the whole section brings near their analog shape.
    {"High Shelf 12 Q 20 near Nyquist", {shapeHighShelf, 19027.0, -6.0, 20.0, 12.0, false}},
    {"Low Cut 12 Q 20 near Nyquist", {shapeLowCut, 20000.0, 0.0, 20.0, 12.0, false}},
    // A steep one whose cascade is refitted as a whole and then fitted exactly in its power.
    {"Low Cut 24 Q 40 near Nyquist", {shapeLowCut, 22000.0, 0.0, 40.0, 24.0, false}},
    {"Notch 12 Q 2.3 near Nyquist", {shapeNotch, 19585.0, 0.0, 2.33, 12.0, false}},
    // A one-section band below the range where Nyquist bends it, still off the target near Nyquist: refitted too.
    {"High Cut 12 Q 0.7 at 1 kHz", {shapeHighCut, 1000.0, 0.0, 0.7071, 12.0, false}},
};

// The engine's control update with all 24 bands of one case gliding at once (their targets swap every 40
// updates), together with the filtering of that interval: the time one control interval of audio costs,
// as a share of its duration (mean, 99th percentile and maximum over the run).
void movingBands(benchmark::State& state, const FilterSpec& spec, double fs)
{
    auto setting = [&spec](double factor)
    {
        ParameterSnapshot s;
        for (std::size_t b = 0; b < s.bands.size(); ++b)
        {
            BandParams& band = s.bands[b];
            band.used = true;
            band.on = true;
            band.shape = spec.shape;
            band.freq = std::min(spec.frequency * factor * (1.0 + 0.01 * static_cast<double>(b)), 30000.0);
            band.gain = spec.gain;
            band.q = spec.q;
            band.slope = spec.slope;
        }
        return s;
    };
    const ParameterSnapshot settings[2]{setting(1.0), setting(0.7)};
    EqEngine engine;
    engine.prepare(fs, 512, 2, 0, 1);
    engine.setInitialParameters(settings[0]);
    const int interval = engine.getControlInterval();
    std::vector<float> left(static_cast<std::size_t>(interval), 0.1f), right = left;
    float* channels[2]{left.data(), right.data()};
    const double intervalSeconds = interval / fs;
    std::vector<double> times;
    times.reserve(1 << 16);
    std::int64_t updates = 0;
    // The first updates design every band at once to start from; only the gliding afterwards is measured.
    for (; updates < 40; ++updates)
        engine.process(channels, 2, interval, nullptr, 0, settings[0]);
    for (auto _ : state)
    {
        const double start = threadSeconds();
        engine.process(channels, 2, interval, nullptr, 0, settings[(updates / 40) & 1]);
        times.push_back(threadSeconds() - start);
        ++updates;
    }
    if (times.empty())
        return;
    double total = 0.0;
    for (double t : times)
        total += t;
    std::sort(times.begin(), times.end());
    // The 99th percentile rather than the maximum: a busy machine stretches single intervals at random.
    const double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    report(state, {.meanShare = total / static_cast<double>(times.size()) / intervalSeconds,
                   .p99Share = p99 / intervalSeconds,
                   .maxShare = times.back() / intervalSeconds});
}

// One Bell dragged as the engine table's dragged case drags its bands (half an octave either way and back, once a
// second), in an engine of its own: the time its control updates, designs and filtering take for the first sweep,
// where the band designs its way into new ground, and for each sweep after it, over ground it has been.
void draggedBand(benchmark::State& state, double hz, double gainDb, double fs)
{
    constexpr int blockSize = 512;
    double first = 0.0, later = 0.0;
    std::int64_t laterSweeps = 0;
    for (auto _ : state)
    {
        ParameterSnapshot s;
        BandParams& band = s.bands[0];
        band.used = true;
        band.on = true;
        band.shape = shapeBell;
        band.freq = hz;
        band.gain = gainDb;
        band.q = 1.0;
        auto engine = std::make_unique<EqEngine>();
        engine->prepare(fs, blockSize, 2, 0, 1);
        engine->setInitialParameters(s);
        std::vector<float> left(static_cast<std::size_t>(blockSize), 0.1f), right = left;
        float* channels[2]{left.data(), right.data()};
        const double blocksPerSweep = fs / blockSize;
        std::int64_t block = 0;
        for (int sweep = 0; sweep < 3; ++sweep)
        {
            const double start = threadSeconds();
            for (; static_cast<double>(block) < (sweep + 1) * blocksPerSweep; ++block)
            {
                const double octaves =
                    0.5 * std::sin(2.0 * std::numbers::pi * static_cast<double>(block) / blocksPerSweep);
                s.bands[0].freq = hz * std::exp2(octaves);
                engine->process(channels, 2, blockSize, nullptr, 0, s);
            }
            const double seconds = threadSeconds() - start;
            if (sweep == 0)
                first += seconds;
            else
            {
                later += seconds;
                ++laterSweeps;
            }
        }
    }
    const auto runs = static_cast<double>(state.iterations());
    report(state, {.firstSweepSeconds = first / runs,
                   .laterSweepSeconds = later / static_cast<double>(std::max<std::int64_t>(laterSweeps, 1))});
}

void registerAll()
{
    benchmark::RegisterBenchmark("cookbook peaking biquad (reference)", cookbookReference);
    for (const auto& c : cases)
    {
        const FilterSpec spec = c.spec;
        benchmark::RegisterBenchmark((std::string("designAnalog ") + c.name).c_str(),
                                     [spec](benchmark::State& s)
                                     {
                                         run(s,
                                             [spec](double k)
                                             {
                                                 FilterSpec v = spec;
                                                 v.frequency *= k;
                                                 return designAnalog(v, 48000.0);
                                             });
                                     });
        for (double fs : {48000.0, 192000.0})
        {
            const std::string name = std::string("designDigital ") + c.name + (fs > 100000.0 ? " @192k" : " @48k");
            // On grids prepared once, as the engine designs.
            benchmark::RegisterBenchmark(name.c_str(),
                                         [spec, fs](benchmark::State& s)
                                         {
                                             DigitiseGrids grids;
                                             grids.prepare(fs);
                                             run(s,
                                                 [spec, fs, &grids](double k)
                                                 {
                                                     FilterSpec v = spec;
                                                     v.frequency *= k;
                                                     return designDigital(v, fs, grids);
                                                 });
                                         });
        }
    }
    for (const auto& c : cases)
        for (double fs : {48000.0, 192000.0})
        {
            const std::string name =
                std::string("engine interval, 24 moving ") + c.name + (fs > 100000.0 ? " @192k" : " @48k");
            const FilterSpec spec = c.spec;
            benchmark::RegisterBenchmark(name.c_str(), [spec, fs](benchmark::State& s) { movingBands(s, spec, fs); })
                ->Iterations(4000);
        }
    struct Drag
    {
        const char* name;
        double hz, gainDb, fs;
    };
    // Across the places where the full design changes its form: a cut Bell at 0.08 fs, where the refit near
    // Nyquist starts, and a boosted one from 12 kHz, where the refit starts to matter and then takes another start.
    for (const Drag d : {Drag{"dragged Bell 1 kHz @48k", 1000.0, 6.0, 48000.0},
                         Drag{"dragged Bell 3 kHz -6 dB @48k", 3000.0, -6.0, 48000.0},
                         Drag{"dragged Bell 12 kHz @48k", 12000.0, 6.0, 48000.0},
                         Drag{"dragged Bell 12 kHz @192k", 12000.0, 6.0, 192000.0}})
        benchmark::RegisterBenchmark(d.name, [d](benchmark::State& s) { draggedBand(s, d.hz, d.gainDb, d.fs); })
            ->Iterations(3);
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
