// The conformance run against ZOLT.vst3, and each check shown to catch a deliberately broken processor.
#include "Conformance.h"
#include "HostSupport.h"

namespace
{

// A small delaying processor with one gain parameter and a bypass, each fault switched on by itself.
enum class Fault
{
    // Fault::none is the reference processor that must pass every check; FaultyProcessorsAreCaught
    // pairs each other value with the one check it must trip.
    none,
    nanOnSilence,
    noOpRestore,
    latencyOffByOne,
    parameterDrift,
    bypassIgnored,
    offlineDiffers
};

class FaultyProcessor : public juce::AudioProcessor
{
public:
    // Stereo in and out buses. addParameter hands ownership to the AudioProcessor, so the raw
    // pointers kept here stay valid for the processor's lifetime. The gain is added first, which
    // makes it parameter index 0; changeGain in the tests depends on that.
    explicit FaultyProcessor(Fault f)
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
          fault(f)
    {
        addParameter(gain = new DriftingParameter(fault == Fault::parameterDrift));
        addParameter(bypassParameter = new juce::AudioParameterBool({"bypass", 1}, "Bypass", false));
    }

    const juce::String getName() const override { return "Faulty"; }
    void prepareToPlay(double, int) override
    {
        // The history holds delay stereo frames and acts as a ring buffer. Clearing it and
        // resetting position on every prepare means preparing again restarts from silence. Until
        // the first prepare the history is empty, so processBlock needs a prepare before it.
        history.assign(delay, {0.0f, 0.0f});
        position = 0;
        // With latencyOffByOne the processor reports 4 samples while the real delay stays 3.
        setLatencySamples(fault == Fault::latencyOffByOne ? delay + 1 : delay);
    }
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // When bypassed the gain is exactly 1, so the output is the input delayed by 3 samples.
        // Otherwise the gain is 0.25 plus the parameter: 0.75 at the default of 0.5, or 1.05 after
        // changeGain sets 0.8. That difference is what lets bypass() notice when bypassIgnored
        // keeps the gain on.
        const bool bypassed = bypassParameter->get() && fault != Fault::bypassIgnored;
        const float g = bypassed ? 1.0f : 0.25f + gain->getValue();
        const float offlineScale = isNonRealtime() && fault == Fault::offlineDiffers ? 0.5f : 1.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                const float in = buffer.getSample(c, i);
                // The slot is read before it is overwritten, so a sample returns three frames
                // later. For example, an impulse at sample 0 is written to slot 0 and comes out at
                // sample 3, when position has wrapped back to 0.
                const float out = history[position][static_cast<std::size_t>(c)];
                history[position][static_cast<std::size_t>(c)] = in;
                // nanOnSilence turns every zero input sample into NaN, so both silent input and
                // the zero gaps around an impulse expose it.
                const bool silent = in == 0.0f && fault == Fault::nanOnSilence;
                buffer.setSample(c, i, silent ? std::nanf("") : out * g * offlineScale);
            }
            position = (position + 1) % history.size();
        }
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    void getStateInformation(juce::MemoryBlock& destination) override
    {
        // The state is only the gain's 4-byte float. Bypass is not saved.
        juce::MemoryOutputStream(destination, false).writeFloat(gain->getValue());
    }
    void setStateInformation(const void* data, int size) override
    {
        // The size guard keeps readFloat within the data. noOpRestore ignores the data, so a fresh
        // instance keeps 0.5 while the source saved 0.8, and the saved bytes then differ.
        if (fault != Fault::noOpRestore && size >= 4)
            gain->setValue(juce::MemoryInputStream(data, static_cast<size_t>(size), false).readFloat());
    }

private:
    struct DriftingParameter : juce::AudioProcessorParameter
    {
        explicit DriftingParameter(bool drifts) : drift(drifts) {}
        float getValue() const override { return value; }
        // With drift on, every stored value is scaled by 0.9, so 0.8 reads back as 0.72. This
        // breaks the set-and-read-back check, and the same scaling also applies to a restored
        // state.
        void setValue(float v) override { value = drift ? v * 0.9f : v; }
        float getDefaultValue() const override { return 0.5f; }
        juce::String getName(int) const override { return "Gain"; }
        juce::String getLabel() const override { return {}; }
        float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }
        // Three decimals in the text, which getValueForText parses back as a plain float.
        juce::String getText(float v, int) const override { return juce::String(v, 3); }
        bool drift;
        float value = 0.5f;
    };

    static constexpr int delay = 3;
    Fault fault;
    DriftingParameter* gain = nullptr;
    juce::AudioParameterBool* bypassParameter = nullptr;
    std::vector<std::array<float, 2>> history;
    std::size_t position = 0;
};

// Members are built in order, so HOME already points at the temporary folder when JUCE starts, and
// it is restored only after JUCE shuts down.
class Conformance : public ::testing::Test
{
protected:
    host::TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInit;
};

std::unique_ptr<juce::AudioProcessor> makeZolt()
{
    // Returns null when no VST3 type is found in the file, which is why each test asserts on the
    // result first.
    return host::loadPlugin(48000.0, 512);
}

void setPlain(juce::AudioProcessor& p, const juce::String& id, float normalised)
{
    auto* parameter = host::findParameter(p, id);
    // An ASSERT in a void helper returns only from setPlain, so the calling test goes on without
    // that parameter being set. setValue changes the value without notifying a host.
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValue(normalised);
}

} // namespace

TEST_F(Conformance, FaultyProcessorsAreCaught)
{
    const auto makeWith = [](Fault fault)
    {
        // Each call of the returned Factory builds a fresh instance with the same fault, which is
        // what the two-instance checks need.
        return [fault]() -> std::unique_ptr<juce::AudioProcessor> { return std::make_unique<FaultyProcessor>(fault); };
    };
    // 0.8 moves the gain away from its default of 0.5, so a saved state differs from a fresh
    // instance's.
    const auto changeGain = [](juce::AudioProcessor& p) { p.getParameters()[0]->setValue(0.8f); };

    FaultyProcessor sound(Fault::none);
    EXPECT_EQ(conformance::ratesAndBlockSizes(sound), "");
    EXPECT_EQ(conformance::parameterValues(sound), "");
    EXPECT_EQ(conformance::randomAutomation(sound, 1), "");
    EXPECT_EQ(conformance::bypass(sound), "");
    EXPECT_EQ(conformance::latencyMatchesImpulseDelay(sound), "");
    EXPECT_EQ(conformance::hardInputs(sound), "");
    EXPECT_EQ(conformance::stateRoundTrip(makeWith(Fault::none), changeGain), "");
    EXPECT_EQ(conformance::offlineMatchesRealtime(makeWith(Fault::none), changeGain), "");

    // Each faulty instance goes only to the check its fault targets. The other checks could pass
    // it or fail it, so they are not run.
    FaultyProcessor nan(Fault::nanOnSilence), drift(Fault::parameterDrift), lateByOne(Fault::latencyOffByOne),
        ignoresBypass(Fault::bypassIgnored);
    EXPECT_NE(conformance::ratesAndBlockSizes(nan), "");
    EXPECT_NE(conformance::hardInputs(nan), "");
    EXPECT_NE(conformance::parameterValues(drift), "");
    EXPECT_NE(conformance::latencyMatchesImpulseDelay(lateByOne), "");
    EXPECT_NE(conformance::bypass(ignoresBypass), "");
    EXPECT_NE(conformance::stateRoundTrip(makeWith(Fault::noOpRestore), changeGain), "");
    EXPECT_NE(conformance::offlineMatchesRealtime(makeWith(Fault::offlineDiffers), changeGain), "");
}

TEST_F(Conformance, RatesBlockSizesAndHardInputs)
{
    auto plugin = makeZolt();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(conformance::ratesAndBlockSizes(*plugin), "");
    EXPECT_EQ(conformance::hardInputs(*plugin), "");
}

TEST_F(Conformance, ParametersAndAutomation)
{
    auto plugin = makeZolt();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(conformance::parameterValues(*plugin), "");
    EXPECT_EQ(conformance::randomAutomation(*plugin, 7), "");
}

TEST_F(Conformance, Bypass)
{
    auto plugin = makeZolt();
    ASSERT_NE(plugin, nullptr);
    // A loud band, so that a bypass that does nothing would show.
    setPlain(*plugin, "b01_used", 1.0f);
    // Full normalised gain makes the band loud, so the output clearly differs from the input
    // unless the bypass works.
    setPlain(*plugin, "b01_gain", 1.0f);
    EXPECT_EQ(conformance::bypass(*plugin), "");
}

// Known to fail for now, for two reasons: a fresh instance writes its parameters in the order of their IDs while
// a restored one writes them in parameter order, and values on logarithmic ranges move by a few units in the
// last place when they pass through their normalised form on restore. Enable once the state writer is canonical.
TEST_F(Conformance, StateRoundTripIsByteIdentical)
{
    const auto setup = [](juce::AudioProcessor& p)
    {
        // i counts only the parameters that get a value. It gives 0.31, 0.447, 0.584, and so on;
        // at i = 6 the value is 1.132, which wraps to 0.132.
        int i = 0;
        for (auto* parameter : p.getParameters())
            if (!parameter->getName(64).startsWith("MIDI CC "))
                parameter->setValue(std::fmod(0.31f + 0.137f * static_cast<float>(i++), 1.0f));
    };
    EXPECT_EQ(conformance::stateRoundTrip(makeZolt, setup), "");
}

TEST_F(Conformance, LatencyMatchesTheImpulseDelayInEveryMode)
{
    struct Case
    {
        const char* name;
        float mode, resolution;
        bool focusBand;
    };
    // Values are normalised. mode takes 0, 0.5 and 1, and lpres moves in quarters from 0 to 1
    // within Linear Phase.
    const Case cases[] = {
        {"Zero Latency", 0.0f, 0.0f, false},
        {"Analog Phase", 0.5f, 0.0f, false},
        {"Linear Phase Low", 1.0f, 0.0f, false},
        {"Linear Phase Medium", 1.0f, 0.25f, false},
        {"Linear Phase High", 1.0f, 0.5f, false},
        {"Linear Phase Very High", 1.0f, 0.75f, false},
        {"Linear Phase Maximum", 1.0f, 1.0f, false},
        {"Zero Latency with a focus band", 0.0f, 0.0f, true},
        {"Linear Phase Medium with a focus band", 1.0f, 0.25f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh instance per case keeps one case's settings out of the next. SCOPED_TRACE names
        // the case in any failure.
        auto plugin = makeZolt();
        ASSERT_NE(plugin, nullptr);
        setPlain(*plugin, "mode", c.mode);
        setPlain(*plugin, "lpres", c.resolution);
        if (c.focusBand)
        {
            // A dynamic bell with focus, far below the impulse's level so that it leaves the impulse alone.
            setPlain(*plugin, "b01_used", 1.0f);
            setPlain(*plugin, "b01_range", 0.6f);
            setPlain(*plugin, "b01_focus", 1.0f);
        }
        EXPECT_EQ(conformance::latencyMatchesImpulseDelay(*plugin), "");
    }
}

TEST_F(Conformance, OfflineRenderingMatchesRealtime)
{
    const auto setup = [](juce::AudioProcessor& p)
    {
        // mode 1 is the Linear Phase setting of the latency cases, and one band is switched on
        // with a gain, so the two renders have real processing to compare.
        setPlain(p, "mode", 1.0f);
        setPlain(p, "b01_used", 1.0f);
        setPlain(p, "b01_gain", 0.7f);
    };
    EXPECT_EQ(conformance::offlineMatchesRealtime(makeZolt, setup), "");
}
