// Resident memory of instances in one process, as a host holds them: eight stereo instances at 48 kHz with
// 512-sample blocks, prepared and playing noise, none with a band in use; then every instance with bands in use,
// each band dragged over a full octave and swept through its gain so that it reaches its moving designs. Reports
// the resident size each further instance adds and what each band in use adds, from /proc/self/statm. The
// reference is the same process's growth for a plain block of the same size, written in full, in the same run:
// resident pages are what they measure, whatever allocator is beneath.
#include "core/DataFolder.h"
#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int instances = 8;
constexpr int bandsInUse = 4; // per instance
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double megabyte = 1024.0 * 1024.0;

double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void setValue(ZOLTAudioProcessor& p, int band, const char* suffix, float plainValue)
{
    auto* parameter = p.controller().parameters().getParameter(zolt::bandParameterId(band, suffix));
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

struct Playing
{
    juce::AudioBuffer<float> buffer{4, block};
    juce::MidiBuffer midi;
    std::mt19937 random{1};

    void play(ZOLTAudioProcessor& p, int blocks)
    {
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample(c, i, uniform(random));
            p.processBlock(buffer, midi);
        }
    }
};

void InstancesWithoutBands(benchmark::State& state)
{
    for (auto _ : state)
    {
        Playing playing;
        std::vector<std::unique_ptr<ZOLTAudioProcessor>> held;
        std::vector<double> resident{residentBytes()};
        for (int i = 0; i < instances; ++i)
        {
            held.push_back(std::make_unique<ZOLTAudioProcessor>());
            held.back()->prepareToPlay(rate, block);
            playing.play(*held.back(), 20);
            held.back()->timerCallback();
            resident.push_back(residentBytes());
        }
        state.counters["first_MB"] = (resident[1] - resident[0]) / megabyte;
        state.counters["further_MB"] = (resident[instances] - resident[1]) / (instances - 1) / megabyte;

        // Bands in use: on, given a steep shape, and moved every block (drags that the tables follow).
        const double before = residentBytes();
        for (auto& p : held)
        {
            for (int band = 0; band < bandsInUse; ++band)
            {
                setValue(*p, band, "used", 1.0f);
                setValue(*p, band, "on", 1.0f);
                setValue(*p, band, "freq", 300.0f * static_cast<float>(band + 1));
                setValue(*p, band, "gain", 6.0f);
                setValue(*p, band, "q", 2.0f);
            }
            for (int step = 0; step < 40; ++step)
            {
                p->timerCallback(); // makes the tables that the bands in use asked for
                for (int band = 0; band < bandsInUse; ++band)
                {
                    setValue(*p, band, "freq", 300.0f * static_cast<float>(band + 1) * std::exp2(step / 40.0f));
                    setValue(*p, band, "gain", 6.0f - 0.3f * static_cast<float>(step));
                }
                playing.play(*p, 2);
            }
        }
        state.counters["per_used_band_MB"] = (residentBytes() - before) / (instances * bandsInUse) / megabyte;
        held.clear();
    }
}
BENCHMARK(InstancesWithoutBands)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reference: a plain block of one instance's further size, written in full.
void PlainBlockOf8MB(benchmark::State& state)
{
    for (auto _ : state)
    {
        const double before = residentBytes();
        std::vector<char> plain(8 * 1024 * 1024, 1);
        benchmark::DoNotOptimize(plain.data());
        state.counters["resident_MB"] = (residentBytes() - before) / megabyte;
    }
}
BENCHMARK(PlainBlockOf8MB)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // The instances keep their settings in a folder of their own, not the user's.
    const juce::TemporaryFile dataFolder;
    zolt::dataFolderOverride() = dataFolder.getFile().getFullPathName();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dataFolder.getFile().deleteRecursively();
    return 0;
}
