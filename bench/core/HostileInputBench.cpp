// Cost of crafted XML on every path that reads it from outside: the host's state blob, the settings and band
// clipboard texts, a user preset, the default preset and the settings file. Each input starts with a comment of
// half a megabyte, so that fixed costs such as opening a file do not decide the figures, and each case reports its time
// per megabyte of input ("ms_per_MB") and its ratio to a plain pass over the same bytes that counts the '<' characters
// ("ratio_to_scan"), the least any reader of the text must do, measured in the same run.
#include "core/ZOLTAudioProcessor.h"
#include "tests/support/HostileXml.h"
#include "tests/support/TempDataFolder.h"
#include "ui/display/BandClipboardText.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace
{

using Clock = std::chrono::steady_clock;

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    zolt::test::TempDataFolder data;
    ZOLTAudioProcessor processor;
};

Fixture* shared = nullptr; // made by main, for the whole run

double plainScanSeconds(const std::string& text)
{
    int rounds = 0;
    std::ptrdiff_t count = 0;
    const auto start = Clock::now();
    do
    {
        count += std::count(text.begin(), text.end(), '<');
        benchmark::DoNotOptimize(count);
        ++rounds;
    } while (Clock::now() - start < std::chrono::milliseconds(50));
    return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

// One path: where the text is put before the run (a file), and the read itself, given the text as bytes and as the
// clipboard text that holds it.
struct Path
{
    const char* name;
    std::string open, close;
    std::function<void(Fixture&, const std::string&)> prepare;
    std::function<void(Fixture&, const std::string&, const juce::String&)> read;
    const char* clipboardHeader = nullptr;
};

juce::MemoryBlock blob; // the state blob of the current case

bool writeFile(const juce::File& file, const std::string& text)
{
    return file.getParentDirectory().createDirectory().wasOk() && file.replaceWithData(text.data(), text.size());
}

std::vector<Path> paths()
{
    const auto noPreparation = [](Fixture&, const std::string&) {};
    return {
        {"StateBlob", R"(<ZOLT instanceName="Read"><ZOLTParameters><PARAM id="b01_gain" value="5"/></ZOLTParameters>)",
         "</ZOLT>",
         [](Fixture&, const std::string& text)
         {
             juce::MemoryOutputStream out;
             out.writeInt(0x21324356);
             out.writeInt(static_cast<int>(text.size()));
             out.write(text.data(), text.size());
             out.writeByte(0);
             blob = out.getMemoryBlock();
         },
         [](Fixture& f, const std::string&, const juce::String&)
         { f.processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize())); }},
        {"SettingsPaste", R"(<PARAMS><PARAM id="b01_gain" value="5"/>)", "</PARAMS>", noPreparation,
         [](Fixture& f, const std::string&, const juce::String& clipboard)
         { benchmark::DoNotOptimize(f.processor.controller().history().pasteSettings(clipboard)); },
         "ZOLT-STATE 1\n"},
        {"BandClipboard", R"(<BANDS><BAND index="0" freq="100"/>)", "</BANDS>", noPreparation,
         [](Fixture&, const std::string&, const juce::String& clipboard)
         { benchmark::DoNotOptimize(zolt::readBandClipboardText(clipboard)); },
         "ZOLT-BANDS 1\n"},
        {"UserPreset",
         R"(<ZOLTPRESET name="Hostile"><ZOLTParameters><PARAM id="b01_gain" value="5"/></ZOLTParameters>)",
         "</ZOLTPRESET>",
         [](Fixture& f, const std::string& text)
         { writeFile(f.processor.controller().presets().fileFor("Hostile"), text); },
         [](Fixture& f, const std::string&, const juce::String&) {
             benchmark::DoNotOptimize(f.processor.controller().presets().load({"Hostile", true}));
         }},
        {"DefaultPreset",
         R"(<ZOLTPRESET name="Default"><ZOLTParameters><PARAM id="b01_gain" value="5"/></ZOLTParameters>)",
         "</ZOLTPRESET>",
         [](Fixture& f, const std::string& text)
         { writeFile(f.processor.controller().presets().defaultPresetFile(), text); },
         [](Fixture& f, const std::string&, const juce::String&)
         { benchmark::DoNotOptimize(f.processor.controller().presets().loadDefaultPreset()); }},
        {"SettingsFile", R"(<ZOLTSettings><MIDI><CC number="7" kind="parameter" id="out"/></MIDI>)", "</ZOLTSettings>",
         [](Fixture& f, const std::string& text)
         { writeFile(f.processor.controller().midiLearn().settingsFile(), text); },
         [](Fixture& f, const std::string&, const juce::String&)
         { benchmark::DoNotOptimize(f.processor.controller().midiLearn().loadDefaults()); }},
    };
}

void registerCases()
{
    for (const auto& path : paths())
    {
        for (const auto& row : zolt::test::hostileXml(path.open, path.close))
        {
            const auto name = std::string(path.name) + "/" + row.name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [path, row](benchmark::State& state)
                                         {
                                             auto& f = *shared;
                                             const auto text = "<!--" + std::string(1u << 19, 'x') + "-->" + row.text();
                                             path.prepare(f, text);
                                             const auto clipboard =
                                                 path.clipboardHeader != nullptr
                                                     ? juce::String(path.clipboardHeader) + juce::String(text)
                                                     : juce::String();
                                             const auto scan = plainScanSeconds(text);
                                             double seconds = 0.0;
                                             for (auto _ : state)
                                             {
                                                 const auto start = Clock::now();
                                                 path.read(f, text, clipboard);
                                                 seconds += std::chrono::duration<double>(Clock::now() - start).count();
                                             }
                                             const auto perRead = seconds / static_cast<double>(state.iterations());
                                             const auto megabytes = static_cast<double>(text.size()) / (1 << 20);
                                             state.counters["MB"] = megabytes;
                                             state.counters["ms_per_MB"] = perRead * 1000.0 / megabytes;
                                             state.counters["ratio_to_scan"] = perRead / scan;
                                         })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Fixture f;
    shared = &f;
    registerCases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
