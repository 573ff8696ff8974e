// The audio block through the processor: capture rings, output peaks, side chain, MIDI, meters and allocation.
#include "core/ZOLTAudioProcessor.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorInternals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

using juce::AudioChannelSet;

// Declares main input, side-chain input and a main output only; the result is whether the
// processor accepts that layout, so each caller asserts it before preparing.
bool setLayout(ZOLTAudioProcessor& p, const AudioChannelSet& main, const AudioChannelSet& sideChain)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(main);
    l.inputBuses.add(sideChain);
    l.outputBuses.add(main);
    return p.setBusesLayout(l);
}

// A buffer as the host hands it over: main channels first, then the side chain's.
juce::AudioBuffer<float> block(int channels, int samples, unsigned seed)
{
    // A fixed seed makes every run see the same samples, each in [-0.5, 0.5) because the uniform
    // value from [-1, 1) is halved.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    juce::AudioBuffer<float> b(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, uniform(random) * 0.5f);
    return b;
}

std::vector<float> lastSamples(const zolt::CaptureFifo& ring, int count)
{
    std::vector<float> out(static_cast<std::size_t>(count));
    // Starts at the write count minus count, so it returns the newest count samples oldest first;
    // count must not exceed getWritten(), since the start is an unsigned difference.
    ring.copy(ring.getWritten() - static_cast<std::uint64_t>(count), out.data(), count);
    return out;
}

} // namespace

TEST(AudioBlock, StereoRingsAndPeaks)
{
    ZOLTAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    auto buffer = block(4, 256, 1); // the disabled side chain still gets its channels from the host
    // Only the two samples set below stay non-zero in the main channels, so every expected ring
    // value and peak can be worked out by hand.
    buffer.clear(0, 0, 256);
    buffer.clear(1, 0, 256);
    buffer.setSample(0, 10, 0.5f);
    buffer.setSample(1, 20, -0.25f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 64), 3);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 4);

    p.processBlock(buffer, midi);
    EXPECT_TRUE(midi.isEmpty()) << "the processor produces no MIDI";
    EXPECT_EQ(p.controller().inputRing().getWritten(), 256u);
    EXPECT_EQ(p.controller().outputRing().getWritten(), 256u);
    EXPECT_EQ(p.controller().sideChainRing().getWritten(), 0u) << "side chain disabled";
    const auto input = lastSamples(p.controller().inputRing(), 256);
    // The input ring holds the mean of the two main channels: (0.5 + 0) / 2 = 0.25 at sample 10
    // and (0 - 0.25) / 2 = -0.125 at sample 20.
    EXPECT_EQ(input[10], 0.25f);
    EXPECT_EQ(input[20], -0.125f);
    // With default parameters the output ring carries the same mixed samples as the input ring.
    EXPECT_EQ(lastSamples(p.controller().outputRing(), 256), input);
    // Peaks are per main channel and taken as magnitudes, so channel 1's -0.25 reads as 0.25.
    EXPECT_EQ(p.takeOutputPeak(0), 0.5f);
    EXPECT_EQ(p.takeOutputPeak(1), 0.25f);
}

TEST(AudioBlock, MonoRingsAndPeaks)
{
    ZOLTAudioProcessor p;
    // With a mono main bus the ring takes channel 0 unmixed, and peak 1 has no channel feeding it,
    // so it stays at 0.
    ASSERT_TRUE(setLayout(p, AudioChannelSet::mono(), AudioChannelSet::disabled()));
    p.prepareToPlay(48000.0, 128);
    auto buffer = block(2, 128, 2);
    const juce::AudioBuffer<float> original(buffer);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);

    const auto input = lastSamples(p.controller().inputRing(), 128);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(input[static_cast<std::size_t>(i)], original.getSample(0, i));
    EXPECT_EQ(p.takeOutputPeak(0), original.getMagnitude(0, 0, 128));
    EXPECT_EQ(p.takeOutputPeak(1), 0.0f);
}

TEST(AudioBlock, SideChainRingFollowsTheEnabledSideChain)
{
    ZOLTAudioProcessor p;
    ASSERT_TRUE(setLayout(p, AudioChannelSet::stereo(), AudioChannelSet::stereo()));
    p.prepareToPlay(48000.0, 64);
    // Four channels: 0 and 1 are the stereo main bus, 2 and 3 the enabled side chain.
    auto buffer = block(4, 64, 3);
    const juce::AudioBuffer<float> original(buffer);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);

    EXPECT_EQ(p.controller().sideChainRing().getWritten(), 64u);
    const auto sideChain = lastSamples(p.controller().sideChainRing(), 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(sideChain[static_cast<std::size_t>(i)], (original.getSample(2, i) + original.getSample(3, i)) * 0.5f);
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(buffer.getSample(c, i), original.getSample(c, i)) << "the side chain is never written";
}

TEST(AudioBlock, SurroundRingsPeaksAndLongBlocks)
{
    ZOLTAudioProcessor p;
    ASSERT_TRUE(setLayout(p, AudioChannelSet::create5point1(), AudioChannelSet::disabled()));
    p.prepareToPlay(48000.0, 32); // the mix scratch holds 64 samples
    // A 5.1 main bus switches the processor into group mode with three speaker groups.
    EXPECT_TRUE(ProcessorInternals::groupMode(p).load());
    EXPECT_EQ(ProcessorInternals::speakerGroups(p).size(), 3u);

    // Eight channels are six main plus the disabled side chain's two; 200 samples exceed the
    // 64-sample scratch and go in as 64 + 64 + 64 + 8.
    auto buffer = block(8, 200, 4);
    const juce::AudioBuffer<float> original(buffer);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);

    EXPECT_EQ(p.controller().inputRing().getWritten(), 200u)
        << "a block longer than the scratch goes in several chunks";
    EXPECT_EQ(p.controller().outputRing().getWritten(), 200u);
    const auto input = lastSamples(p.controller().inputRing(), 200);
    for (int i = 0; i < 200; ++i)
    {
        float mean = 0.0f;
        for (int c = 0; c < 6; ++c)
            mean += original.getSample(c, i) * (1.0f / 6.0f);
        // The ring sample is the mean of the six main channels; the tolerance allows for a
        // different order of summing.
        ASSERT_NEAR(input[static_cast<std::size_t>(i)], mean, 1e-6f);
    }

    // The first speaker of each group feeds peak 0, its partner peak 1.
    struct Case
    {
        int channel;
        int peak;
    };
    for (const auto c : {Case{0, 0}, Case{1, 1}, Case{2, 0}, Case{3, 0}, Case{4, 0}, Case{5, 1}})
    {
        juce::AudioBuffer<float> single(8, 32);
        single.clear();
        single.setSample(c.channel, 5, -0.7f);
        // Taking both peaks first clears what earlier blocks left, so only this block's single
        // sample can show.
        p.takeOutputPeak(0);
        p.takeOutputPeak(1);
        p.processBlock(single, midi);
        EXPECT_EQ(p.takeOutputPeak(c.peak), 0.7f) << "channel " << c.channel;
        EXPECT_EQ(p.takeOutputPeak(1 - c.peak), 0.0f) << "channel " << c.channel;
    }
}

TEST(AudioBlock, RepreparationSwitchesBetweenPlainAndGroupMode)
{
    ZOLTAudioProcessor p;
    ASSERT_TRUE(setLayout(p, AudioChannelSet::create7point1point4(), AudioChannelSet::disabled()));
    p.prepareToPlay(44100.0, 512);
    EXPECT_TRUE(ProcessorInternals::groupMode(p).load());
    EXPECT_EQ(ProcessorInternals::speakerGroups(p).size(), 6u) << "L/R, then C, LFE, Ls/Rs, Lrs/Rrs, Ltf/Rtf, Ltr/Rtr";
    EXPECT_EQ(p.getSpeakerMask(), 0xCCFF);

    // Preparing again with a stereo layout must leave group mode and drop every speaker group.
    ASSERT_TRUE(setLayout(p, AudioChannelSet::stereo(), AudioChannelSet::disabled()));
    p.prepareToPlay(44100.0, 512);
    EXPECT_FALSE(ProcessorInternals::groupMode(p).load());
    EXPECT_TRUE(ProcessorInternals::speakerGroups(p).empty());
    p.releaseResources();
}

TEST(AudioBlock, MetersCombineEveryEngine)
{
    ZOLTAudioProcessor p;
    ASSERT_TRUE(setLayout(p, AudioChannelSet::createLCR(), AudioChannelSet::disabled()));
    p.prepareToPlay(48000.0, 64);
    // An LCR layout yields exactly one speaker group, so the meters combine the main engine and
    // that one group engine.
    ASSERT_EQ(ProcessorInternals::speakerGroups(p).size(), 1u);
    auto& mainMeters = ProcessorInternals::engine(p).meters;
    auto& groupMeters = ProcessorInternals::speakerGroups(p)[0].engine->meters;

    struct Case
    {
        const char* why;
        float mainLevel, groupLevel, mainThreshold, groupThreshold, mainGain, groupGain;
        float threshold, level, gain;
    };
    // Each getter reports the engine with the higher level, and a tie keeps the main engine: in
    // the first row the group's -12 beats the main -20, giving threshold -18, level -12 and gain
    // 6.
    const Case cases[] = {
        {"the louder engine's threshold", -20, -12, -30, -18, -4, 6, -18, -12, 6},
        {"equal levels keep the main engine's threshold", -15, -15, -30, -18, -6, 6, -30, -15, -6},
        {"the main engine louder", -3, -40, -10, -50, 2, -1, -10, -3, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        mainMeters.levelDb[3] = c.mainLevel;
        groupMeters.levelDb[3] = c.groupLevel;
        mainMeters.thresholdDb[3] = c.mainThreshold;
        groupMeters.thresholdDb[3] = c.groupThreshold;
        mainMeters.gainDb[3] = c.mainGain;
        groupMeters.gainDb[3] = c.groupGain;
        EXPECT_EQ(p.getBandThreshold(3), c.threshold);
        EXPECT_EQ(p.getBandLevel(3), c.level);
        EXPECT_EQ(p.getBandDynamicGain(3), c.gain);
    }

    // Bands outside the valid range read as a -200 dB level with zero threshold and gain; 24 is
    // already outside.
    for (int band : {-1, 24, 30})
    {
        EXPECT_EQ(p.getBandLevel(band), -200.0f);
        EXPECT_EQ(p.getBandThreshold(band), 0.0f);
        EXPECT_EQ(p.getBandDynamicGain(band), 0.0f);
    }
}

TEST(AudioBlock, ProcessingNeverAllocatesLocksOrWaits)
{
    for (const auto& main : {AudioChannelSet::stereo(), AudioChannelSet::create5point1()})
    {
        SCOPED_TRACE(main.getDescription().toStdString());
        ZOLTAudioProcessor p;
        ASSERT_TRUE(setLayout(p, main, AudioChannelSet::stereo()));
        constexpr int maxBlock = 512;
        p.prepareToPlay(48000.0, maxBlock);
        auto buffer = block(p.getTotalNumInputChannels(), maxBlock, 5);
        juce::MidiBuffer midi;
        // Reserving MIDI space here lets the addEvent in the loop run without growing the buffer,
        // which the allocation count would catch.
        midi.ensureSize(1024);
        std::mt19937 random(6);
        // Random block lengths from 1 to the prepared maximum exercise every split of the block
        // into scratch chunks.
        std::uniform_int_distribution<int> length(1, maxBlock);

        const auto before = zolt::test::realtimeCounts();
        const zolt::test::ScopedAllocationCount allocations;
        for (int i = 0; i < 300; ++i)
        {
            // The view refers to the buffer's existing channel pointers with a shorter length, so
            // building it copies no samples and allocates nothing.
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), length(random));
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, i % 128), 0);
            // The section wraps only processBlock, so the MIDI event added just before it lies
            // outside the audio-thread span.
            const zolt::test::RealtimeSection audioThread;
            p.processBlock(view, midi);
        }
        EXPECT_EQ(allocations.allocations(), 0u);
        const auto after = zolt::test::realtimeCounts();
        EXPECT_EQ(after.heapCalls, before.heapCalls);
        EXPECT_EQ(after.locks, before.locks);
        EXPECT_EQ(after.sleeps, before.sleeps);
    }
}
