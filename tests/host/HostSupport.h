// What the host test programs share: loading ZOLT.vst3, a temporary home folder, parameter lookup by ID, noise.
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <random>

namespace host
{

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin(double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, ZOLT_VST3_PATH);
    if (types.isEmpty())
        return nullptr;

    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    juce::String error;
    return manager.createPluginInstance(*types[0], sampleRate, blockSize, error);
}

// The plug-in reads its per-user files and the editor writes toolkit caches under the home folder: a temporary
// home keeps the user's own out of the test.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        home.createDirectory();
        if (const auto* previous = std::getenv("HOME"))
            savedHome = previous;
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        if (savedHome.isNotEmpty())
            ::setenv("HOME", savedHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

private:
    juce::File home =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zolt-host-home-", "");
    juce::String savedHome;
};

// The host numbers each parameter by a hash of its text ID (the VST3 client's scheme without legacy IDs).
inline juce::String hostParameterId(const juce::String& id)
{
    return juce::String(static_cast<juce::uint32>(id.hashCode()) & 0x7fffffffu);
}

inline juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& plugin, const juce::String& id)
{
    const auto hostId = hostParameterId(id);
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            if (hosted->getParameterID() == hostId)
                return parameter;
    return nullptr;
}

inline juce::AudioBuffer<float> noise(int channels, int samples, unsigned seed, float level = 1.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-level, level);
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, uniform(random));
    return buffer;
}

} // namespace host
