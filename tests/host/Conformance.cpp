/*
 * Drives a juce::AudioProcessor through host-like scenarios: many rates and block sizes, every
 * parameter value, random automation, bypass, state save and restore, latency against an impulse,
 * hard inputs, and offline against real time. Each scenario returns an empty string on success, or
 * a text naming the first failure. Every block goes through processBlock, which rejects non-finite
 * output. settle runs silent blocks between spells of the message loop, so that asynchronous work
 * finishes before anything is measured. The scenarios that take a Factory and a Setup build fresh
 * instances, so they compare processors that share no state.
 */
#include "Conformance.h"

#include <cmath>
#include <random>
#include <sstream>

namespace conformance
{

namespace
{

// Processing is in place on one buffer, so it must hold the larger of the input and output channel
// counts.
int bufferChannels(const juce::AudioProcessor& p)
{
    return std::max(p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
}

// Parameters that JUCE's VST3 client adds to carry MIDI controllers; they belong to the wrapper.
bool isOwnParameter(juce::AudioProcessorParameter& parameter)
{
    // Judged by the name alone: any parameter whose name starts with "MIDI CC " is skipped by the
    // scenarios that set values.
    return !parameter.getName(64).startsWith("MIDI CC ");
}

void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Processes one block in place; returns a description of the first non-finite output sample, if any.
std::string processBlock(juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // Only the main bus output channels are checked, and the first non-finite sample ends the
    // search.
    for (int c = 0; c < p.getMainBusNumOutputChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(c, i)))
            {
                std::ostringstream text;
                text << "non-finite output " << buffer.getSample(c, i) << " at channel " << c << " sample " << i;
                return text.str();
            }
    return {};
}

// Feeds a mono signal to every main input channel in blocks; returns the output of channel 0 (or an error).
std::string runSignal(juce::AudioProcessor& p, const std::vector<float>& signal, int blockSize,
                      std::vector<float>& output)
{
    // The last block may be shorter: 48000 samples in 512-sample blocks are 93 full blocks and one
    // of 384.
    output.assign(signal.size(), 0.0f);
    for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t>(blockSize))
    {
        const int n = static_cast<int>(std::min(signal.size() - start, static_cast<std::size_t>(blockSize)));
        juce::AudioBuffer<float> buffer(bufferChannels(p), n);
        buffer.clear();
        // Channels past the main inputs stay cleared.
        for (int c = 0; c < p.getMainBusNumInputChannels(); ++c)
            buffer.copyFrom(c, 0, signal.data() + start, n);
        if (auto error = processBlock(p, buffer); !error.empty())
            return error;
        // Only channel 0 is kept, so the comparisons that use runSignal look at that channel
        // alone.
        std::copy_n(buffer.getReadPointer(0), n, output.begin() + static_cast<long>(start));
    }
    return {};
}

std::vector<float> noiseSignal(std::size_t length, unsigned seed, float level)
{
    // A fixed seed gives the same sequence on every call with the same arguments.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-level, level);
    std::vector<float> signal(length);
    for (auto& s : signal)
        s = uniform(random);
    return signal;
}

// Lets asynchronous work settle: silence through the processor while the message loop runs.
std::string settle(juce::AudioProcessor& p, int milliseconds)
{
    // One block per 20 ms asked for, rounded up. A 300 ms settle is 15 silent 512-sample blocks,
    // each followed by 20 ms of the message loop.
    for (int elapsed = 0; elapsed < milliseconds; elapsed += 20)
    {
        juce::AudioBuffer<float> buffer(bufferChannels(p), 512);
        buffer.clear();
        if (auto error = processBlock(p, buffer); !error.empty())
            return error;
        pump(20);
    }
    return {};
}

juce::MemoryBlock stateOf(juce::AudioProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation(state);
    return state;
}

} // namespace

std::string ratesAndBlockSizes(juce::AudioProcessor& p)
{
    // Seeds only the varying block lengths, so each run sees the same lengths.
    std::mt19937 random(1);
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        for (const int blockSize : {1, 64, 512, 1024, 0}) // 0: varying from call to call
        {
            const int maxBlock = blockSize > 0 ? blockSize : 1024;
            p.prepareToPlay(rate, maxBlock);
            std::uniform_int_distribution<int> length(1, maxBlock);
            // At least 4096 samples per scheme. A varying block may overshoot, and the sine's
            // phase runs on across blocks because it counts from done.
            for (int done = 0; done < 4096;)
            {
                const int n = blockSize > 0 ? blockSize : length(random);
                auto buffer = juce::AudioBuffer<float>(bufferChannels(p), n);
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample(c, i, std::sin(0.05f * static_cast<float>(done + i)) * 0.5f);
                if (auto error = processBlock(p, buffer); !error.empty())
                    return error + " at " + std::to_string(rate) + " Hz, block " + std::to_string(n);
                done += n;
            }
        }
        // Prepared again without a release, then released and prepared at another rate by the next round.
        p.prepareToPlay(rate, 300);
        auto buffer = juce::AudioBuffer<float>(bufferChannels(p), 300);
        buffer.clear();
        if (auto error = processBlock(p, buffer); !error.empty())
            return error + " after preparing again";
        p.releaseResources();
    }
    return {};
}

std::string parameterValues(juce::AudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        if (!isOwnParameter(*parameter))
            continue;
        const auto name = parameter->getName(64).toStdString();
        const int steps = parameter->getNumSteps();
        // Only step counts from 2 to 99999 get the half-step tolerance. A three-step parameter may
        // read back anywhere within 0.25 of the value set, so snapping to 0, 0.5 or 1 passes.
        const bool stepped = steps > 1 && steps < 100000;
        const float tolerance = stepped ? 0.5f / static_cast<float>(steps - 1) + 1e-6f : 1e-6f;
        const float original = parameter->getValue();
        for (const float v : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
        {
            parameter->setValue(v);
            const float readBack = parameter->getValue();
            // Written negated so that a NaN read-back fails as well.
            if (!(std::abs(readBack - v) <= tolerance))
                return name + ": set " + std::to_string(v) + ", read back " + std::to_string(readBack);
            if (parameter->getText(readBack, 64).isEmpty())
                return name + ": no text for " + std::to_string(readBack);
        }
        // Puts the value back so that later scenarios start from the same settings.
        parameter->setValue(original);
    }
    return {};
}

std::string randomAutomation(juce::AudioProcessor& p, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    p.prepareToPlay(48000.0, 512);
    // 40 blocks of noise at ±0.5. Before each block, every own automatable parameter is set to a
    // new random value. The message loop runs before blocks 0, 8, 16, 24 and 32.
    for (int block = 0; block < 40; ++block)
    {
        for (auto* parameter : p.getParameters())
            if (isOwnParameter(*parameter) && parameter->isAutomatable())
                parameter->setValue(uniform(random));
        juce::AudioBuffer<float> buffer(bufferChannels(p), 512);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, uniform(random) - 0.5f);
        if (auto error = processBlock(p, buffer); !error.empty())
            return error + " in block " + std::to_string(block);
        if (block % 8 == 0)
            pump(10);
    }
    p.releaseResources();
    return {};
}

std::string bypass(juce::AudioProcessor& p)
{
    auto* bypassParameter = p.getBypassParameter();
    if (bypassParameter == nullptr)
        return "no bypass parameter";
    p.prepareToPlay(48000.0, 512);
    bypassParameter->setValue(1.0f);
    // Bypass is set before the settle so that any fade into bypass is over before the comparison.
    if (auto error = settle(p, 300); !error.empty())
        return error;

    const int latency = p.getLatencySamples();
    const auto input = noiseSignal(48000, 2, 0.5f);
    std::vector<float> output;
    if (auto error = runSignal(p, input, 512, output); !error.empty())
        return error;
    // The first latency samples are not compared, since they hold nothing delayed from the input
    // yet.
    for (std::size_t n = static_cast<std::size_t>(latency); n < input.size(); ++n)
        if (std::abs(output[n] - input[n - static_cast<std::size_t>(latency)]) > 1e-6f)
            return "bypassed output differs from the input delayed by " + std::to_string(latency) + " at sample " +
                   std::to_string(n);

    // Rounds 0 and 2 switch processing on and rounds 1 and 3 switch it off, each over 4096 samples
    // of full-scale noise. Only finite output is required here.
    for (int round = 0; round < 4; ++round)
    {
        bypassParameter->setValue(round % 2 == 0 ? 0.0f : 1.0f);
        if (auto error = runSignal(p, noiseSignal(4096, 3u + static_cast<unsigned>(round), 1.0f), 256, output);
            !error.empty())
            return error + " while switching bypass";
    }
    bypassParameter->setValue(0.0f);
    p.releaseResources();
    return {};
}

// The state saved by an instance after setup must equal, byte for byte, the state saved by a fresh
// instance restored from it. Both are prepared and settled first, so state that is filled in
// asynchronously is in place.
std::string stateRoundTrip(const Factory& make, const Setup& setup)
{
    auto original = make();
    setup(*original);
    original->prepareToPlay(48000.0, 512);
    if (auto error = settle(*original, 100); !error.empty())
        return error;
    const auto first = stateOf(*original);

    auto restored = make();
    restored->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    restored->prepareToPlay(48000.0, 512);
    if (auto error = settle(*restored, 100); !error.empty())
        return error;
    const auto second = stateOf(*restored);
    if (first != second)
    {
        // When the environment variable is set, its value is a path prefix: both states are
        // written beside it with the suffixes .saved and .restored.
        if (const char* dump = std::getenv("ZOLT_CONFORMANCE_DUMP"))
        {
            juce::File(juce::String(dump) + ".saved").replaceWithData(first.getData(), first.getSize());
            juce::File(juce::String(dump) + ".restored").replaceWithData(second.getData(), second.getSize());
        }
        return "restored state differs: " + std::to_string(first.getSize()) + " bytes saved, " +
               std::to_string(second.getSize()) + " bytes after restoring";
    }
    return {};
}

std::string latencyMatchesImpulseDelay(juce::AudioProcessor& p)
{
    p.prepareToPlay(48000.0, 512);
    // Parameter changes, a mode switch and the latency report all need blocks and the message loop.
    if (auto error = settle(p, 1000); !error.empty())
        return error;
    const int latency = p.getLatencySamples();

    // The signal is long enough to hold the delayed impulse plus 8192 samples of tail.
    std::vector<float> signal(static_cast<std::size_t>(latency + 8192), 0.0f);
    constexpr std::size_t impulseAt = 1000;
    signal[impulseAt] = 0.5f;
    std::vector<float> output;
    if (auto error = runSignal(p, signal, 512, output); !error.empty())
        return error;

    std::size_t peak = 0;
    // Strict comparison: of equal peaks the earliest wins. The search starts at 0, so with an
    // all-silent output the delay comes out as -1000.
    for (std::size_t n = 1; n < output.size(); ++n)
        if (std::abs(output[n]) > std::abs(output[peak]))
            peak = n;
    const auto delay = static_cast<long>(peak) - static_cast<long>(impulseAt);
    if (delay != latency)
        return "reported latency " + std::to_string(latency) + ", impulse delayed by " + std::to_string(delay);
    p.releaseResources();
    return {};
}

std::string hardInputs(juce::AudioProcessor& p)
{
    p.prepareToPlay(48000.0, 512);
    std::mt19937 random(4);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    struct Input
    {
        const char* name;
        std::function<float()> sample;
    };
    // Inputs in turn without preparing again between them, 40 blocks each on every channel. The
    // denormal values, at about 1e-40, lie below the smallest normal float.
    const Input inputs[] = {
        {"silence", [] { return 0.0f; }},
        {"full-scale noise", [&] { return uniform(random) < 0.0f ? -1.0f : 1.0f; }},
        {"denormals", [&] { return uniform(random) * 1e-40f; }},
        {"noise", [&] { return uniform(random); }},
    };
    for (const auto& input : inputs)
        for (int block = 0; block < 40; ++block)
        {
            juce::AudioBuffer<float> buffer(bufferChannels(p), 512);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(c, i, input.sample());
            if (auto error = processBlock(p, buffer); !error.empty())
                return error + " for " + input.name;
        }
    p.releaseResources();
    return {};
}

std::string offlineMatchesRealtime(const Factory& make, const Setup& setup)
{
    const auto input = noiseSignal(48000, 5, 0.5f);
    // Index 0 holds the real-time run and index 1 the non-realtime run. Both are fresh instances
    // with the same setup, the same settle and the same input, and they must agree to 1e-6 on
    // channel 0.
    std::vector<float> outputs[2];
    for (int offline = 0; offline < 2; ++offline)
    {
        auto p = make();
        setup(*p);
        p->setNonRealtime(offline == 1);
        p->prepareToPlay(48000.0, 512);
        if (auto error = settle(*p, 500); !error.empty())
            return error;
        if (auto error = runSignal(*p, input, 512, outputs[offline]); !error.empty())
            return error;
    }
    for (std::size_t n = 0; n < input.size(); ++n)
        if (std::abs(outputs[0][n] - outputs[1][n]) > 1e-6f)
            return "offline output differs at sample " + std::to_string(n) + ": " + std::to_string(outputs[1][n]) +
                   " instead of " + std::to_string(outputs[0][n]);
    return {};
}

} // namespace conformance
