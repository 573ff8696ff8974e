// Loads the built ZOLT.vst3 through JUCE's VST3 hosting and drives it as a host would.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, ZOLT_VST3_PATH);
    if (types.isEmpty())
        return nullptr;

    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    juce::String error;
    auto instance = manager.createPluginInstance(*types[0], sampleRate, blockSize, error);
    return instance;
}

class HostTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
};

} // namespace

TEST_F(HostTest, LoadsAndProcessesABlock)
{
    auto plugin = loadPlugin(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "ZOLT");

    plugin->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(plugin->getTotalNumInputChannels(), 512);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, std::sin(0.01f * static_cast<float>(i + c)));
    juce::MidiBuffer midi;
    plugin->processBlock(buffer, midi);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
    plugin->releaseResources();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
