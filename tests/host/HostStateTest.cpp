// The plug-in state through the VST3 interface: saved from one instance, restored into a fresh one.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>

namespace
{

std::unique_ptr<juce::AudioPluginInstance> loadZolt()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, ZOLT_VST3_PATH);
    if (types.isEmpty())
        return nullptr;

    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    juce::String error;
    // Created at 48 kHz with 256-sample blocks, the same settings the test prepares with.
    return manager.createPluginInstance(*types[0], 48000.0, 256, error);
}

std::vector<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& plugin)
{
    // Order is kept, so index i names the same parameter in both instances. Names starting "MIDI
    // CC " are left out.
    std::vector<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin.getParameters())
        if (!parameter->getName(64).startsWith("MIDI CC "))
            own.push_back(parameter);
    return own;
}

void processOneBlock(juce::AudioPluginInstance& plugin)
{
    // A single buffer carries both input and output, so it is sized for the wider side. It is
    // cleared, so the block is silent.
    juce::AudioBuffer<float> buffer(std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                    256);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock(buffer, midi);
}

// The plug-in reads its per-user files at construction: a temporary home keeps the user's own out of the test.
class HostStateTest : public ::testing::Test
{
protected:
    HostStateTest()
    {
        home.createDirectory();
        if (const auto* previous = std::getenv("HOME"))
            savedHome = previous;
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~HostStateTest() override
    {
        if (savedHome.isNotEmpty())
            ::setenv("HOME", savedHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::File home =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zolt-host-home-", "");
    juce::String savedHome;
};

} // namespace

TEST_F(HostStateTest, StateOfAChangedInstanceRestoresEveryParameterInAFreshOne)
{
    auto source = loadZolt();
    ASSERT_NE(source, nullptr);
    source->prepareToPlay(48000.0, 256);
    auto sourceParameters = ownParameters(*source);
    // The exact count guards the index-by-index comparison below: a mismatch would pair the wrong
    // parameters.
    ASSERT_EQ(sourceParameters.size(), 563u);
    for (size_t i = 0; i < sourceParameters.size(); ++i)
    {
        // Stepped parameters get one of their own steps, which is what the instance keeps.
        auto value = std::fmod(0.37f + 0.1234f * static_cast<float>(i), 1.0f);
        const auto steps = sourceParameters[i]->getNumSteps();
        // For example, with 5 steps, 0.37 × 4 = 1.48 rounds to 1, giving 0.25. Parameters
        // reporting 0x10000 or more steps are treated as continuous.
        if (steps > 1 && steps < 0x10000)
            value = std::round(value * static_cast<float>(steps - 1)) / static_cast<float>(steps - 1);
        sourceParameters[i]->setValueNotifyingHost(value);
    }
    // A block is processed after the changes and again after restore, so both instances are
    // compared only once they have run.
    processOneBlock(*source);

    juce::MemoryBlock state;
    source->getStateInformation(state);
    ASSERT_GT(state.getSize(), 8u);

    auto restored = loadZolt();
    ASSERT_NE(restored, nullptr);
    restored->prepareToPlay(48000.0, 256);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    processOneBlock(*restored);

    const auto restoredParameters = ownParameters(*restored);
    ASSERT_EQ(restoredParameters.size(), sourceParameters.size());
    int differing = 0;
    for (size_t i = 0; i < sourceParameters.size(); ++i)
    {
        const auto expected = sourceParameters[i]->getValue();
        // A tolerance of 1e-5 allows for float rounding on the way through the state.
        if (std::abs(restoredParameters[i]->getValue() - expected) > 1e-5f)
            ADD_FAILURE() << sourceParameters[i]->getName(64) << ": " << restoredParameters[i]->getValue()
                          << " instead of " << expected;
        // This counts the values that really left their defaults. Requiring more than 400 of the
        // 563 shows the round trip is not just comparing defaults.
        if (std::abs(expected - sourceParameters[i]->getDefaultValue()) > 1e-5f)
            ++differing;
    }
    EXPECT_GT(differing, 400); // the source really differed from a fresh instance

    source->releaseResources();
    restored->releaseResources();
}
