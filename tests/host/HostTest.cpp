// Loads the built ZOLT.vst3 through JUCE's VST3 hosting and drives it as a host would.
#include "HostSupport.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include <dlfcn.h>

namespace
{

using host::hostParameterId;
using host::loadPlugin;
using host::noise;

class HostTest : public ::testing::Test
{
protected:
    // Declared before juceInit, so the temporary home is set up before JUCE starts and removed
    // only after JUCE shuts down, since members are built in declaration order and destroyed in
    // reverse.
    host::TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInit;
};

// Tests that open windows skip when this is false; an unset DISPLAY and an empty one both count as
// no display.
bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0;
}

// A console host must make Xlib thread-safe and survive the X errors that a bare X server without a window
// manager reports (JUCE does both only inside its own application class).
void prepareX11()
{
    // The lambda runs only on the first call in the process, so the editor tests can each call
    // prepareX11 while Xlib is set up just once.
    static const bool done = []
    {
        // libX11 is opened at run time rather than linked; if it cannot be opened, nothing is
        // configured and done is still true.
        if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        {
            using InitThreads = int (*)();
            using ErrorHandler = int (*)(void*, void*);
            using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
            // Called here, before either editor test opens a window, because Xlib only becomes
            // thread-safe if this comes ahead of its other calls.
            if (auto init = reinterpret_cast<InitThreads>(dlsym(x11, "XInitThreads")))
                init();
            // The handler returns 0 for every error, so X errors are ignored instead of reaching
            // Xlib's default handler, which ends the process.
            if (auto setHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler")))
                setHandler([](void*, void*) { return 0; });
        }
        return true;
    }();
    (void)done;
}

// The plug-in's own state XML inside the state that JUCE's VST3 hosting stores.
std::unique_ptr<juce::XmlElement> pluginStateXml(juce::AudioPluginInstance& plugin)
{
    // Two layers are decoded: JUCE's hosting state is binary XML whose IComponent child holds the
    // component state as base64, and that state is itself binary XML. If any layer fails, the
    // result is null.
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    const auto hostXml =
        juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (hostXml == nullptr || hostXml->getChildByName("IComponent") == nullptr)
        return nullptr;
    juce::MemoryBlock component;
    if (!component.fromBase64Encoding(hostXml->getChildByName("IComponent")->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(component.getData(), static_cast<int>(component.getSize()));
}

// Sets a parameter through the host interface, by its normalised value.
void setNormalised(juce::AudioProcessor& plugin, const juce::String& id, float normalised)
{
    // ASSERT_NE inside a void helper returns only from this helper on failure; the calling test
    // keeps running and the failure is still recorded.
    auto* parameter = host::findParameter(plugin, id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(normalised);
}

// Maps a value onto 0..1 on a log scale from start to end, e.g. 1000 Hz over 10..30000 Hz gives
// ln(100) / ln(3000) = 4.605 / 8.006 ≈ 0.575.
float logNormalised(double value, double start, double end)
{
    return static_cast<float>(std::log(value / start) / std::log(end / start));
}

// The level in dB of the plug-in's response to one band, at each of the given frequencies: the band is set, the
// plug-in settles for a second, and the response to a unit impulse is transformed at each frequency.
std::vector<double> bandResponseDb(const juce::String& mode, double fs, int shape, double hz, double gain, double q,
                                   double slope, const std::vector<double>& frequencies)
{
    // Stays empty if the plug-in fails to load, and the caller's size assertions report that.
    std::vector<double> levels;
    auto plugin = host::loadPlugin(fs, 512);
    if (plugin == nullptr)
        return levels;
    // The mode gets 1 for "Linear Phase" and 0 for any other string.
    setNormalised(*plugin, "mode", mode == "Linear Phase" ? 1.0f : 0.0f);
    setNormalised(*plugin, "b01_used", 1.0f);
    setNormalised(*plugin, "b01_on", 1.0f);
    setNormalised(*plugin, "b01_shape", static_cast<float>(shape) / 9.0f); // of ten shapes, Bell first
    setNormalised(*plugin, "b01_freq", logNormalised(hz, 10.0, 30000.0));
    // Gain maps linearly from -30..+30 dB, so 15 dB becomes 45 / 60 = 0.75.
    setNormalised(*plugin, "b01_gain", static_cast<float>((gain + 30.0) / 60.0));
    setNormalised(*plugin, "b01_q", logNormalised(q, 0.025, 40.0));
    // Slope maps linearly over 0..99, so 12 dB/oct becomes about 0.121.
    setNormalised(*plugin, "b01_slope", static_cast<float>(slope / 99.0));
    // Every parameter is set before prepareToPlay, so the band is already in place when processing
    // begins.
    plugin->prepareToPlay(fs, 512);
    juce::MidiBuffer midi;
    const int channels = plugin->getTotalNumInputChannels();
    juce::AudioBuffer<float> buffer(channels, 512);
    // Silent blocks run for at least one second of audio so the plug-in settles; at 48 kHz that is
    // 94 blocks, 48128 samples.
    for (int block = 0; block * 512 < static_cast<int>(fs); ++block)
    {
        buffer.clear();
        plugin->processBlock(buffer, midi);
    }
    // 32768 samples, i.e. 64 blocks of 512, make up the impulse response window.
    constexpr int length = 1 << 15;
    std::vector<double> response;
    for (int block = 0; block * 512 < length; ++block)
    {
        buffer.clear();
        // A unit impulse goes on every channel at sample 0 of the first block only; all later
        // blocks are silent.
        if (block == 0)
            for (int c = 0; c < channels; ++c)
                buffer.setSample(c, 0, 1.0f);
        plugin->processBlock(buffer, midi);
        // Only channel 0 is recorded, so the response describes the first channel alone.
        for (int i = 0; i < 512; ++i)
            response.push_back(buffer.getSample(0, i));
    }
    plugin->releaseResources();
    for (double f : frequencies)
    {
        std::complex<double> sum{};
        // The DFT at f is computed directly: each sample is weighted by e^(-j2πfn/fs), and the
        // rotation advances by multiplying with step rather than by evaluating polar for every n.
        const std::complex<double> step = std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * f / fs);
        std::complex<double> rotation{1.0, 0.0};
        for (double v : response)
        {
            sum += v * rotation;
            rotation *= step;
        }
        // norm gives the squared magnitude, so 10·log10 yields the level in dB; the 1e-30 clamp
        // puts a floor of -300 dB in place of log10(0).
        levels.push_back(10.0 * std::log10(std::max(std::norm(sum), 1e-30)));
    }
    return levels;
}
} // namespace

TEST_F(HostTest, BusesAndBypass)
{
    auto plugin = loadPlugin(48000.0, 512);
    ASSERT_NE(plugin, nullptr);

    // Two input buses, main and side chain, and one output bus.
    ASSERT_EQ(plugin->getBusCount(true), 2);
    ASSERT_EQ(plugin->getBusCount(false), 1);
    EXPECT_EQ(plugin->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(plugin->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(plugin->getBus(true, 1)->getName(), "Side Chain");
    EXPECT_EQ(plugin->getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(plugin->getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE(plugin->getBus(true, 1)->isEnabled()) << "the side chain starts disabled";
    EXPECT_EQ(plugin->getBus(true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    // The bypass must be a hosted parameter whose ID equals hostParameterId("bypass").
    auto* bypass = dynamic_cast<juce::HostedAudioProcessorParameter*>(plugin->getBypassParameter());
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getParameterID(), hostParameterId("bypass"));
}

TEST_F(HostTest, PassesAudioUnchangedWithAllBandsOff)
{
    auto plugin = loadPlugin(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);

    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        // The block number goes to noise, so each block receives different input.
        auto buffer = noise(plugin->getTotalNumInputChannels(), 512, static_cast<unsigned>(block));
        const juce::AudioBuffer<float> input(buffer);
        plugin->processBlock(buffer, midi);
        // Samples must match exactly, so any gain change or delay of even one sample fails. Only
        // the main output channels are compared, though the buffer also holds the side chain
        // inputs.
        for (int c = 0; c < plugin->getMainBusNumOutputChannels(); ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ(buffer.getSample(c, i), input.getSample(c, i)) << "block " << block << " channel " << c;
    }
    plugin->releaseResources();
}

TEST_F(HostTest, ProcessesMonoAndSurroundLayouts)
{
    struct Case
    {
        const char* name;
        juce::AudioChannelSet main;
        juce::AudioChannelSet sideChain;
    };
    // Each layout lists both input buses, with the side chain disabled in the first two cases and
    // mono in the third.
    const Case cases[] = {
        {"mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled()},
        {"5.1", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::disabled()},
        {"7.1.4 with a mono side chain", juce::AudioChannelSet::create7point1point4(), juce::AudioChannelSet::mono()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh plug-in is loaded for each case, so no layout carries over from the previous
        // one.
        auto plugin = loadPlugin(48000.0, 256);
        ASSERT_NE(plugin, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.main);
        layout.inputBuses.add(c.sideChain);
        layout.outputBuses.add(c.main);
        // Output is set to the same layout as the main input, so the main bus count equals
        // c.main.size().
        ASSERT_TRUE(plugin->setBusesLayout(layout));
        EXPECT_EQ(plugin->getMainBusNumOutputChannels(), c.main.size());

        plugin->prepareToPlay(48000.0, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 4; ++block)
        {
            // Seeds 10 to 13 keep this input apart from the stereo test's blocks.
            auto buffer = noise(plugin->getTotalNumInputChannels(), 256, static_cast<unsigned>(block + 10));
            const juce::AudioBuffer<float> input(buffer);
            plugin->processBlock(buffer, midi);
            for (int ch = 0; ch < c.main.size(); ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ(buffer.getSample(ch, i), input.getSample(ch, i)) << "channel " << ch;
        }
        plugin->releaseResources();
    }

    // A separate instance checks refusal; checkBusesLayoutSupported only asks and leaves the
    // layout as it is.
    auto plugin = loadPlugin(48000.0, 256);
    ASSERT_NE(plugin, nullptr);
    juce::AudioProcessor::BusesLayout refused;
    refused.inputBuses.add(juce::AudioChannelSet::stereo());
    refused.inputBuses.add(juce::AudioChannelSet::disabled());
    refused.outputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(refused)) << "stereo in, mono out";
}

TEST_F(HostTest, EditorOpensAndCloses)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display";
    prepareX11();

    auto plugin = loadPlugin(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->hasEditor());

    // Three rounds confirm that an editor can be created again after the previous one was
    // destroyed.
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        // The message loop runs for 300 ms so the window is shown and laid out before its size is
        // read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
        EXPECT_EQ(editor->getWidth(), 1100);
        EXPECT_EQ(editor->getHeight(), 660);
        // The editor is destroyed while the plug-in lives, then messages are pumped so that
        // anything queued by the teardown runs before the next round.
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }
}

TEST_F(HostTest, EditorTakesTheWindowNameFromTheHostWindowTitle)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display";
    prepareX11();

    auto plugin = loadPlugin(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        // The expected name "Bus 3" is the part of this title after the slash, with its spaces
        // trimmed.
        juce::DocumentWindow window("ZOLT/  Bus 3 ", juce::Colours::black, 0);
        // Non-owned content: the window never deletes the editor, and clearContentComponent
        // detaches it before the unique_ptr destroys it at the end of the block.
        window.setContentNonOwned(editor.get(), true);
        window.setVisible(true);
        // 1.5 s covers one full once-a-second check plus some margin.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1500); // the editor looks once a second
        window.clearContentComponent();
    }

    // The name is read back from saved state after the editor has closed, so it must have been
    // stored in the plug-in's state.
    const auto state = pluginStateXml(*plugin);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getStringAttribute("windowName"), "Bus 3");
}

// Bands near the top at 44.1 and 48 kHz, the worst settings found for each shape: Zero Latency draws and sounds like
// Linear Phase, which follows the analog shape. Above -40 dB, where the linear-phase kernel's own floor does not
// show, it never rises more than 0.5 dB above it and stays within 1 dB of it up to 0.45 fs; a narrow Bell peaks at
// its set gain, not in a whistle above it.
TEST_F(HostTest, ZeroLatencyBandsNearNyquistMatchLinearPhase)
{
    // The values are positions in the shape list, which bandResponseDb divides by 9, so notch 5
    // becomes 5/9 ≈ 0.556.
    enum Shape
    {
        bell = 0,
        lowCut = 2,
        notch = 5,
        bandPass = 6
    };
    struct Case
    {
        double fs;
        int shape;
        double hz;
        double gain;
        double q;
        double slope;
    };
    const Case cases[] = {
        {44100.0, bell, 15900.0, 15.0, 10.0, 12.0},       {48000.0, bell, 15900.0, 15.0, 10.0, 12.0},
        {44100.0, bell, 10000.0, 15.0, 4.0, 96.0},        {44100.0, bell, 18000.0, 15.0, 20.0, 24.0},
        {44100.0, bandPass, 15000.0, 0.0, 0.5, 48.0},     {44100.0, notch, 12000.0, 0.0, 0.5, 12.0},
        {44100.0, bandPass, 5993.228, 0.0, 4.3004, 12.0},
    };
    for (const Case& c : cases)
    {
        std::vector<double> frequencies;
        // Points are spaced 96 per octave from 1 kHz up to just below Nyquist; at 44.1 kHz that
        // spans log2(22.05) ≈ 4.46 octaves, or 429 points.
        for (double f = 1000.0; f < 0.4999 * c.fs; f *= std::exp2(1.0 / 96.0))
            frequencies.push_back(f);
        // Points are added 2 Hz apart within ±3% of the band, capped below Nyquist; for 15900 Hz
        // this runs from 15423 to 16377 Hz, about 477 more points.
        for (double f = c.hz * 0.97; f < std::min(c.hz * 1.03, 0.4999 * c.fs); f += 2.0)
            frequencies.push_back(f);
        // Each call loads its own plug-in, so the two modes never share state.
        const auto zero = bandResponseDb("Zero Latency", c.fs, c.shape, c.hz, c.gain, c.q, c.slope, frequencies);
        const auto linear = bandResponseDb("Linear Phase", c.fs, c.shape, c.hz, c.gain, c.q, c.slope, frequencies);
        ASSERT_EQ(zero.size(), frequencies.size());
        ASSERT_EQ(linear.size(), frequencies.size());
        const std::string band = "shape " + std::to_string(c.shape) + ", " + std::to_string(c.hz) + " Hz Q " +
                                 std::to_string(c.q) + ", " + std::to_string(c.slope) + " dB/oct at " +
                                 std::to_string(c.fs);
        if (c.shape == bell)
        {
            // The peaks are maxima over every measured frequency, including the dense points near
            // the band; they must agree with each other and with the set gain to 0.5 dB.
            const double zeroPeak = *std::max_element(zero.begin(), zero.end());
            const double linearPeak = *std::max_element(linear.begin(), linear.end());
            EXPECT_NEAR(zeroPeak, linearPeak, 0.5) << band;
            EXPECT_NEAR(zeroPeak, c.gain, 0.5) << band;
        }
        for (std::size_t i = 0; i < frequencies.size(); ++i)
        {
            // Both levels are clamped at -40 dB, and the check is one-sided: Zero Latency may sit
            // below Linear Phase but never more than 0.5 dB above it. For example, -50 against -45
            // clamps to 0 and passes.
            EXPECT_LE(std::max(zero[i], -40.0) - std::max(linear[i], -40.0), 0.5) << frequencies[i] << " Hz, " << band;
            // The two-sided 1 dB check applies only up to 0.45 fs, which is 19845 Hz at 44.1 kHz,
            // and only where Linear Phase is above -40 dB.
            if (frequencies[i] <= 0.45 * c.fs && linear[i] > -40.0)
                EXPECT_NEAR(zero[i], linear[i], 1.0) << frequencies[i] << " Hz, " << band;
        }
    }
}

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

TEST_F(HostTest, ListsOwnParametersInOrder)
{
    auto plugin = loadPlugin(48000.0, 512);
    ASSERT_NE(plugin, nullptr);

    // The VST3 client adds parameters of its own for MIDI controllers; they come after ours.
    std::vector<juce::HostedAudioProcessorParameter*> own;
    for (auto* parameter : plugin->getParameters())
        if (!parameter->getName(64).startsWith("MIDI CC "))
            own.push_back(dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter));

    // 563 own parameters, indices 0 to 562; a failed dynamic_cast would leave a null entry, but
    // only the first and last entries are checked for it.
    ASSERT_EQ(own.size(), 563u);
    ASSERT_NE(own.front(), nullptr);
    ASSERT_NE(own.back(), nullptr);
    EXPECT_EQ(own.front()->getParameterIndex(), 0);
    EXPECT_EQ(own.front()->getParameterID(), hostParameterId("mode"));
    EXPECT_EQ(own.front()->getName(64), "Processing Mode");
    EXPECT_EQ(own.back()->getParameterIndex(), 562);
    EXPECT_EQ(own.back()->getParameterID(), hostParameterId("b24_spk"));
    EXPECT_EQ(own.back()->getName(64), "Band 24 Speakers");
}

TEST_F(HostTest, ControllerMovesTheMappedParameter)
{
    // The plug-in reads its default MIDI map from the user's data folder; a temporary home stands in for it.
    const juce::TemporaryFile home;
    // The settings file maps controller 7 to the parameter with id "out".
    const auto settings = home.getFile().getChildFile(".config/PX7 Audio/ZOLT/Settings.xml");
    ASSERT_TRUE(settings.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(settings.replaceWithText(
        R"(<ZOLTSettings><MIDI><CC number="7" kind="parameter" id="out"/></MIDI></ZOLTSettings>)"));
    const juce::String previousHome = std::getenv("HOME");
    // HOME is swapped only around loadPlugin and restored right after, so the plug-in must read
    // its settings during loading.
    setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    auto plugin = loadPlugin(48000.0, 512);
    setenv("HOME", previousHome.toRawUTF8(), 1);
    // The folder is deleted once loading has finished, which works only if the map has already
    // been read by then.
    home.getFile().deleteRecursively();
    ASSERT_NE(plugin, nullptr);

    juce::AudioProcessorParameter* out = nullptr;
    for (auto* parameter : plugin->getParameters())
        if (parameter->getName(64) == "Output Gain")
            out = parameter;
    ASSERT_NE(out, nullptr);

    plugin->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(plugin->getTotalNumInputChannels(), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // Channel 16, controller 7, value 90 at sample 0; the expected normalised value is 90 / 127 ≈
    // 0.709.
    midi.addEvent(juce::MidiMessage::controllerEvent(16, 7, 90), 0);
    plugin->processBlock(buffer, midi);

    // The plug-in's 50 ms timer applies the controller on its own message thread.
    for (int i = 0; i < 200 && std::abs(out->getValue() - 90.0f / 127.0f) > 1e-6f; ++i)
        juce::Thread::sleep(10);
    EXPECT_NEAR(out->getValue(), 90.0f / 127.0f, 1e-6f);
    plugin->releaseResources();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
