// Bands dragged at every block, high up where their designs bend with Nyquist, timed block by block on the thread
// that processes: the thread CPU time of each block (p50, p99, max) against the block's real-time budget, the CPU
// seconds per second of audio, the CPU that every other thread of the process (the designers) took meanwhile, as
// a share of one core over the wall time, and that of the bands' design worker alone (its own thread CPU clock); and
// the first block after preparation. Zero Latency, stereo. With --paced the dragging cases play their blocks at the
// pace of real time, as a host does, so that the designers' shares are taken over seconds rather than over the few
// milliseconds an unpaced case lasts (where one design more or less moves them by tenths). A case's name gives its
// bands, where they sit, how they move, the rate and the block size; run a part with --benchmark_filter.
//
// A thread's CPU time is not all its own on a loaded virtual machine: time the host takes the virtual core away is
// charged to whichever thread ran (no steal time is reported), and a thread switched out mid-block refills its caches
// after. Blocks of a few hundred microseconds then read a millisecond or more now and then, wherever the switch falls
// and whatever the block does. So the dragging cases also count the blocks during which the thread was switched out
// and report the worst block that ran through; and with --reference_loop each block is followed by a loop of register
// arithmetic lasting about as long, measured the same way, whose worst reading shows what the machine alone added in
// the same run.
#include "core/ParameterSnapshot.h"
#include "engine/EqEngine.h"

#include "bench/BenchSignals.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr double audioSecondsPerCase = 2.0;
constexpr std::array<const char*, 10> shapeNames{"Bell",  "LowShelf", "LowCut",    "HighShelf", "HighCut",
                                                 "Notch", "BandPass", "TiltShelf", "Tilt",      "AllPass"};

enum class Motion
{
    sine,     // +-0.1 octave around the band's place, one cycle a second
    jumps,    // a new place at random between 15 and 21 kHz at every block
    dynamics, // the bands stay where they are and their dynamics move them (manual threshold well below the signal)
    dynamicsDragged, // dynamic bands dragged as by sine: their detectors move with them
    modeSwitch,      // the bands stay and the processing mode toggles between Zero Latency and Analog Phase
    rest,            // dragged as by sine for a quarter of a second, then left where they are for as long, in turn
};

struct Case
{
    std::vector<int> shapes; // one band per entry
    double slope = 96.0;
    double centre = 16000.0; // the single band's place
    Motion motion = Motion::sine;
    double rate = 48000.0;
    int block = 64;
    // Where 24 bands spread.
    double lowest = 15000.0;
    double highest = 21000.0;
};

double threadSeconds() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double processSeconds() noexcept
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval& v) { return static_cast<double>(v.tv_sec) + 1e-6 * v.tv_usec; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

double wallSeconds() noexcept
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void setBand(zolt::BandParams& b, int shape, double slope, double frequency, int index)
{
    b.used = true;
    b.on = true;
    b.shape = shape;
    b.slope = slope;
    b.freq = frequency;
    b.dyn = false;
    // Bells sharp (Q 10 to 20), the other shapes at their usual Q; gains alternate.
    b.q = shape == zolt::shapeBell ? 10.0 + 10.0 * static_cast<double>(index % 24) / 23.0 : 0.71;
    b.gain = index % 2 == 0 ? 9.0 : -9.0;
}

double spreadPlace(const Case& c, std::size_t index, std::size_t count)
{
    return count == 1 ? c.centre
                      : c.lowest * std::pow(c.highest / c.lowest, static_cast<double>(index) / (count - 1.0));
}

// Modes switch this often, in blocks: often enough for a few dozen switches per case.
constexpr std::int64_t blocksPerMode = 16;
// Resting bands are dragged and left this long, in seconds, in turn: long enough for their glides to end.
constexpr double restPeriod = 0.25;

void setMotion(zolt::ParameterSnapshot& snapshot, const Case& c, std::size_t count)
{
    if (c.motion != Motion::dynamics && c.motion != Motion::dynamicsDragged)
        return;
    for (std::size_t i = 0; i < count; ++i)
    {
        auto& b = snapshot.bands[i];
        b.dyn = true;
        b.dauto = false;
        b.thresh = -40.0;
        b.range = i % 2 == 0 ? -12.0 : 12.0;
        b.attack = 0.5;
        b.release = 5.0;
    }
}

// Per-block thread CPU time against the block's budget: p50, p99, max, and CPU seconds per second of audio.
void reportBlocks(benchmark::State& state, std::vector<double>& perBlock, double budget);

// Context switches of the calling thread so far, voluntary or not.
long threadSwitches() noexcept
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

bool referenceLoop = false; // --reference_loop
bool paced = false;         // --paced

// The reference: passes of dependent multiply-adds on registers, no memory, a fixed amount of work per pass.
double referencePasses(std::int64_t passes) noexcept
{
    double a = 1.0, b = 0.5;
    for (std::int64_t i = 0; i < passes; ++i)
    {
        a = a * 0.999999 + b;
        b = b * 0.999998 + 1e-9;
    }
    return a + b;
}

// Thread CPU seconds one reference pass takes: the least of a few timings, the machine's undisturbed speed.
double secondsPerReferencePass()
{
    constexpr std::int64_t passes = 20000;
    double least = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 20; ++i)
    {
        const double start = threadSeconds();
        benchmark::DoNotOptimize(referencePasses(passes));
        least = std::min(least, threadSeconds() - start);
    }
    return least / static_cast<double>(passes);
}

void runCase(benchmark::State& state, const Case& c)
{
    zolt::ParameterSnapshot snapshot;
    const std::size_t count = c.shapes.size();
    std::vector<double> places(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        places[i] = spreadPlace(c, i, count);
        setBand(snapshot.bands[i], c.shapes[i], c.slope, places[i], static_cast<int>(i));
    }
    setMotion(snapshot, c, count);
    auto engine = std::make_unique<zolt::EqEngine>();
    engine->prepare(c.rate, c.block, 2, 0, 1);
    engine->setInitialParameters(snapshot);

    std::vector<float> left = bench::noise(static_cast<std::size_t>(c.block), 1);
    std::vector<float> right = bench::noise(static_cast<std::size_t>(c.block), 2);
    const std::vector<float> sourceL = left, sourceR = right;
    float* channels[2] = {left.data(), right.data()};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jump(std::log(15000.0), std::log(21000.0));

    const auto blocks = static_cast<std::size_t>(state.max_iterations);
    std::vector<double> perBlock;
    perBlock.reserve(blocks);
    std::int64_t block = 0;
    double worstUnswitched = 0.0, worstReference = 0.0;
    std::int64_t switchedBlocks = 0;
    const double perPass = referenceLoop ? secondsPerReferencePass() : 0.0;
    zolt::BandDesignWorker& designer = engine->getBandDesignWorker();
    const double process0 = processSeconds(), thread0 = threadSeconds(), wall0 = wallSeconds();
    const double designer0 = designer.cpuSeconds();
    auto due = std::chrono::steady_clock::now();
    const auto blockDuration = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(c.block / c.rate));
    for (auto _ : state)
    {
        // The first block plays the parameters the engine was prepared with, as a host's first block does.
        const double t = static_cast<double>(block++) * c.block / c.rate;
        const bool resting = c.motion == Motion::rest && static_cast<std::int64_t>(t / restPeriod) % 2 == 1;
        const bool dragged = c.motion == Motion::sine || c.motion == Motion::jumps ||
                             c.motion == Motion::dynamicsDragged || (c.motion == Motion::rest && !resting);
        for (std::size_t i = 0; i < count && block > 1 && dragged; ++i)
            snapshot.bands[i].freq = c.motion == Motion::jumps ? std::exp(jump(random))
                                                               : places[i] * std::exp2(0.1 * std::sin(2.0 * pi * t));
        if (c.motion == Motion::modeSwitch)
            snapshot.mode = (block / blocksPerMode) % 2 == 0 ? zolt::modeZeroLatency : zolt::modeAnalogPhase;
        std::copy(sourceL.begin(), sourceL.end(), left.begin());
        std::copy(sourceR.begin(), sourceR.end(), right.begin());
        const long switches = threadSwitches();
        const double start = threadSeconds();
        engine->process(channels, 2, c.block, nullptr, 0, snapshot);
        const double took = threadSeconds() - start;
        perBlock.push_back(took);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        if (threadSwitches() != switches)
            ++switchedBlocks;
        else
            worstUnswitched = std::max(worstUnswitched, took);
        if (perPass > 0.0)
        {
            const double referenceStart = threadSeconds();
            // As long as the block, but no longer than the worst block that ran through: a block the machine
            // inflated would lend its inflation to the reference.
            const double length = std::min(took, worstUnswitched);
            benchmark::DoNotOptimize(referencePasses(static_cast<std::int64_t>(length / perPass)));
            worstReference = std::max(worstReference, threadSeconds() - referenceStart);
        }
        if (paced)
            std::this_thread::sleep_until(due += blockDuration);
    }
    const double threadUsed = threadSeconds() - thread0;
    const double othersUsed = processSeconds() - process0 - threadUsed;
    const double designerUsed = designer.cpuSeconds() - designer0;
    const double wall = wallSeconds() - wall0;

    const double budget = c.block / c.rate;
    reportBlocks(state, perBlock, budget);
    state.counters["others_core_share"] = wall > 0.0 ? std::max(othersUsed, 0.0) / wall : 0.0;
    state.counters["switched_blocks"] = static_cast<double>(switchedBlocks);
    state.counters["max_unswitched_of_budget_pct"] = 100.0 * worstUnswitched / budget;
    if (referenceLoop)
        state.counters["reference_max_of_budget_pct"] = 100.0 * worstReference / budget;
    state.counters["designer_core_share"] = wall > 0.0 ? std::max(designerUsed, 0.0) / wall : 0.0;
}

// The first block after prepare and the initial parameters, for an engine made afresh at each iteration.
void runFirstBlock(benchmark::State& state, const Case& c)
{
    zolt::ParameterSnapshot snapshot;
    for (std::size_t i = 0; i < c.shapes.size(); ++i)
        setBand(snapshot.bands[i], c.shapes[i], c.slope, spreadPlace(c, i, c.shapes.size()), static_cast<int>(i));
    std::vector<float> left = bench::noise(static_cast<std::size_t>(c.block), 1);
    std::vector<float> right = bench::noise(static_cast<std::size_t>(c.block), 2);
    float* channels[2] = {left.data(), right.data()};
    std::vector<double> perBlock;
    for (auto _ : state)
    {
        auto engine = std::make_unique<zolt::EqEngine>();
        engine->prepare(c.rate, c.block, 2, 0, 1);
        engine->setInitialParameters(snapshot);
        const double start = threadSeconds();
        engine->process(channels, 2, c.block, nullptr, 0, snapshot);
        perBlock.push_back(threadSeconds() - start);
        benchmark::DoNotOptimize(left.data());
    }
    reportBlocks(state, perBlock, c.block / c.rate);
}

// The first block whose parameters differ from the initial ones (every band a little higher and louder), for an
// engine made afresh at each iteration.
void runFirstChange(benchmark::State& state, const Case& c)
{
    zolt::ParameterSnapshot snapshot;
    const std::size_t count = c.shapes.size();
    for (std::size_t i = 0; i < count; ++i)
        setBand(snapshot.bands[i], c.shapes[i], c.slope, spreadPlace(c, i, count), static_cast<int>(i));
    zolt::ParameterSnapshot changed = snapshot;
    for (std::size_t i = 0; i < count; ++i)
    {
        changed.bands[i].freq *= std::exp2(1.0 / 24.0);
        changed.bands[i].gain += 0.5;
    }
    std::vector<float> left = bench::noise(static_cast<std::size_t>(c.block), 1);
    std::vector<float> right = bench::noise(static_cast<std::size_t>(c.block), 2);
    float* channels[2] = {left.data(), right.data()};
    std::vector<double> perBlock;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = std::make_unique<zolt::EqEngine>();
        engine->prepare(c.rate, c.block, 2, 0, 1);
        engine->setInitialParameters(snapshot);
        engine->process(channels, 2, c.block, nullptr, 0, snapshot);
        state.ResumeTiming();
        const double start = threadSeconds();
        engine->process(channels, 2, c.block, nullptr, 0, changed);
        perBlock.push_back(threadSeconds() - start);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    reportBlocks(state, perBlock, c.block / c.rate);
}

void reportBlocks(benchmark::State& state, std::vector<double>& perBlock, double budget)
{
    std::sort(perBlock.begin(), perBlock.end());
    const auto at = [&](double share)
    { return perBlock[std::min(perBlock.size() - 1, static_cast<std::size_t>(share * (perBlock.size() - 1) + 0.5))]; };
    double total = 0.0;
    for (double v : perBlock)
        total += v;
    state.counters["budget_us"] = budget * 1e6;
    state.counters["p50_us"] = at(0.5) * 1e6;
    state.counters["p99_us"] = at(0.99) * 1e6;
    state.counters["max_us"] = perBlock.back() * 1e6;
    state.counters["max_of_budget_pct"] = 100.0 * perBlock.back() / budget;
    state.counters["cpu_s_per_audio_s"] = total / (budget * static_cast<double>(perBlock.size()));
    // Measured by the dragging cases alone; every case reports it, as a CSV report stops at a counter its first case
    // lacked.
    state.counters["others_core_share"] = std::numeric_limits<double>::quiet_NaN();
    state.counters["switched_blocks"] = std::numeric_limits<double>::quiet_NaN();
    state.counters["max_unswitched_of_budget_pct"] = std::numeric_limits<double>::quiet_NaN();
    state.counters["reference_max_of_budget_pct"] = std::numeric_limits<double>::quiet_NaN();
    state.counters["designer_core_share"] = std::numeric_limits<double>::quiet_NaN();
}

std::string rateName(double rate)
{
    return rate == 44100.0 ? "44k1" : "48k";
}

void registerCase(const std::string& name, const Case& c)
{
    const auto blocks = static_cast<benchmark::IterationCount>(std::ceil(audioSecondsPerCase * c.rate / c.block));
    benchmark::RegisterBenchmark(name.c_str(), [c](benchmark::State& state) { runCase(state, c); })
        ->Iterations(blocks)
        ->Unit(benchmark::kMillisecond);
}

void registerCases()
{
    for (const double rate : {44100.0, 48000.0})
        for (const int block : {64, 128, 512})
        {
            const std::string tail = "/fs:" + rateName(rate) + "/block:" + std::to_string(block);
            for (int shape = 0; shape < static_cast<int>(shapeNames.size()); ++shape)
            {
                for (const double centre : {12000.0, 16000.0, 20000.0})
                    registerCase(std::string("One96/") + shapeNames[static_cast<std::size_t>(shape)] + "/sine" +
                                     std::to_string(static_cast<int>(centre / 1000.0)) + "k" + tail,
                                 {{shape}, 96.0, centre, Motion::sine, rate, block});
                registerCase(std::string("One96/") + shapeNames[static_cast<std::size_t>(shape)] + "/jumps" + tail,
                             {{shape}, 96.0, 16000.0, Motion::jumps, rate, block});
            }
            std::vector<int> mixed(24), bells(24, zolt::shapeBell);
            for (std::size_t i = 0; i < mixed.size(); ++i)
                mixed[i] = static_cast<int>(i % shapeNames.size());
            for (const Motion motion : {Motion::sine, Motion::jumps})
            {
                const std::string how = motion == Motion::sine ? "/sine" : "/jumps";
                registerCase("TwentyFour96" + how + tail, {mixed, 96.0, 0.0, motion, rate, block});
                registerCase("TwentyFourBells12" + how + tail, {bells, 12.0, 0.0, motion, rate, block});
            }
            // Work that stays on the audio thread: the first change from the initial parameters, mode switches, and
            // dynamic bands away from Nyquist.
            registerCase("ModeSwitch/TwentyFour96" + tail, {mixed, 96.0, 0.0, Motion::modeSwitch, rate, block});
            registerCase("ModeSwitch/TwentyFour96Mid" + tail,
                         {mixed, 96.0, 0.0, Motion::modeSwitch, rate, block, 1000.0, 8000.0});
            // Bands coming to rest away from Nyquist, where their designs at rest refine on the setting.
            registerCase("Rest/TwentyFour96Mid" + tail, {mixed, 96.0, 0.0, Motion::rest, rate, block, 1000.0, 8000.0});
            registerCase("Rest/TwentyFourMixed12Mid" + tail,
                         {mixed, 12.0, 0.0, Motion::rest, rate, block, 500.0, 8000.0});
            // The dearest designs a band makes itself while it moves: a Band Pass and a Notch of fractional slopes in
            // mid range, which refine nearly every section on its own.
            registerCase("Mid/BandPass9/sine500" + tail,
                         {{zolt::shapeBandPass}, 9.0, 500.0, Motion::sine, rate, block});
            registerCase("Mid/Notch14/sine2k" + tail, {{zolt::shapeNotch}, 14.0, 2000.0, Motion::sine, rate, block});
            registerCase("Dynamic/TwentyFourBells12Mid" + tail,
                         {bells, 12.0, 0.0, Motion::dynamics, rate, block, 1000.0, 8000.0});
            registerCase("Dynamic/TwentyFour96Mid" + tail,
                         {mixed, 96.0, 0.0, Motion::dynamics, rate, block, 1000.0, 8000.0});
            registerCase("Dynamic/TwentyFourBells12DraggedMid" + tail,
                         {bells, 12.0, 0.0, Motion::dynamicsDragged, rate, block, 1000.0, 8000.0});
            registerCase("Dynamic/TwentyFourBells12DraggedHigh" + tail,
                         {bells, 12.0, 0.0, Motion::dynamicsDragged, rate, block});
            for (const auto& [name, from, to] : {std::tuple{"High", 15000.0, 21000.0}, {"Mid", 1000.0, 8000.0}})
            {
                const Case changed{mixed, 96.0, 0.0, Motion::sine, rate, block, from, to};
                benchmark::RegisterBenchmark(("FirstChange/TwentyFour96" + std::string(name) + tail).c_str(),
                                             [changed](benchmark::State& state) { runFirstChange(state, changed); })
                    ->Iterations(20)
                    ->Unit(benchmark::kMillisecond);
            }
            const Case first{mixed, 96.0, 0.0, Motion::sine, rate, block};
            benchmark::RegisterBenchmark(("FirstBlock/TwentyFour96" + tail).c_str(),
                                         [first](benchmark::State& state) { runFirstBlock(state, first); })
                ->Iterations(20)
                ->Unit(benchmark::kMillisecond);
        }
}

} // namespace

int main(int argc, char** argv)
{
    // Our own flags, taken out before the library reads the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::string(argv[i]) == "--reference_loop")
            referenceLoop = true;
        else if (std::string(argv[i]) == "--paced")
            paced = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    registerCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
