// The audio side of the processor: bus layouts, preparation of the speaker groups, the audio block and the
// meter accessors.
#include "core/ZOLTAudioProcessor.h"

#include <algorithm>
#include <cmath>

using namespace zolt;

namespace
{

// Raises the stored peak to value only when value is larger, so between two reads by the message
// thread it holds the largest of all blocks; e.g. blocks peaking at 0.4, 0.9 and 0.6 leave 0.9.
void raisePeak(std::atomic<float>& peak, float value) noexcept
{
    // Only the message thread lowers a peak (by exchange), so a plain load and store are enough here.
    if (value > peak.load(std::memory_order_relaxed))
        peak.store(value, std::memory_order_relaxed);
}

// A buffer flagged as cleared is silent, so its peak is 0 without scanning the count samples.
float channelPeak(const juce::AudioBuffer<float>& buffer, int channel, int count) noexcept
{
    return buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude(channel, 0, count);
}

} // namespace

// Accepts a layout only when the main input and output sets are equal, that set is mono, stereo or
// one isLayoutSupported accepts, and a second input bus, the side chain, is disabled, mono or
// stereo; buses after the second are not checked.
bool ZOLTAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& main = layouts.getMainOutputChannelSet();
    if (layouts.getMainInputChannelSet() != main)
        return false;
    if (!isMonoOrStereo(main) && !isLayoutSupported(main))
        return false;
    if (layouts.inputBuses.size() > 1)
    {
        const auto& sideChain = layouts.inputBuses.getReference(1);
        if (!sideChain.isDisabled() && !isMonoOrStereo(sideChain))
            return false;
    }
    return true;
}

// Builds the new groups, engines and meter map in locals, prepares them there, and only then swaps
// them in under groupLock, so the meter accessors never see a half-built set.
void ZOLTAudioProcessor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    keepTimerBusy();
    // The snapshot comes first because its mode and lpres choose how every engine is prepared, and
    // every engine starts from these values.
    parameterCache.takeSnapshot(snapshot);

    // n is the main output's channel count, 0 with no output bus; e.g. 6 channels turn on group
    // mode, 2 do not.
    const int n = getBusCount(false) > 0 ? getChannelCountOfBus(false, 0) : 0;
    const bool newGroupMode = n > 2;

    SpeakerGroup newMainGroup;
    std::vector<GroupEngine> newGroups;
    int newChannelMeter[16]{};
    if (newGroupMode)
    {
        // The first group goes to the main engine; each later group gets its own engine and its
        // own snapshot.
        const auto groups = makeSpeakerGroups(getBus(false, 0)->getCurrentLayout());
        newMainGroup = groups.front();
        for (std::size_t g = 1; g < groups.size(); ++g)
            newGroups.push_back({std::make_unique<EqEngine>(), groups[g], ParameterSnapshot{}});
        // The first speaker of each group feeds peak 0, its partner peak 1.
        for (const auto& g : groups)
        {
            // Channels outside 0..15 get no meter entry; entries start at 0, so a channel no group
            // names feeds peak 0.
            if (g.channelA >= 0 && g.channelA < 16)
                newChannelMeter[g.channelA] = 0;
            if (g.channelB >= 0 && g.channelB < 16)
                newChannelMeter[g.channelB] = 1;
        }
    }

    // In group mode the main engine carries only the first group, one or two channels.
    engine.prepare(sampleRate, maximumBlockSize, newGroupMode ? newMainGroup.kind : n, snapshot.mode, snapshot.lpres);
    for (auto& g : newGroups)
        g.engine->prepare(sampleRate, maximumBlockSize, g.group.kind, snapshot.mode, snapshot.lpres);

    if (!newGroupMode)
    {
        // Outside group mode the whole snapshot applies; in group mode each engine starts from a
        // snapshot narrowed to its group's speakers, with focus looked up once over all bands.
        engine.setInitialParameters(snapshot);
    }
    else
    {
        const bool usesFocus = anyBandUsesFocus(snapshot);
        makeGroupSnapshot(mainGroupSnapshot, snapshot, newMainGroup, usesFocus);
        engine.setInitialParameters(mainGroupSnapshot);
        for (auto& g : newGroups)
        {
            makeGroupSnapshot(g.snapshot, snapshot, g.group, usesFocus);
            g.engine->setInitialParameters(g.snapshot);
        }
    }

    // At least 64 samples, so pushToRing always has a chunk even for a tiny reported block size;
    // longer blocks are averaged in several chunks.
    mixBuffer.resize(static_cast<std::size_t>(std::max(maximumBlockSize, 64)), 0.0f);

    {
        // The meter accessors read the groups on the message thread; they give up while this is held.
        const juce::SpinLock::ScopedLockType sl(groupLock);
        speakerGroups.swap(newGroups);
        mainGroup = newMainGroup;
        std::copy(std::begin(newChannelMeter), std::end(newChannelMeter), std::begin(channelMeter));
        groupMode.store(newGroupMode, std::memory_order_relaxed);
    }

    // The linear-phase kernels were designed above, so the latency is final before playback starts (unless the
    // timer's report is stuck in a host call, which then reports this latency).
    reportLatency(250);
    // newGroups now holds the previous engines; they stop their designer threads here, outside the lock.
}

// Clears every engine's running state; the groups and their engines stay until the next
// prepareToPlay.
void ZOLTAudioProcessor::releaseResources()
{
    engine.reset();
    for (auto& g : speakerGroups)
        g.engine->reset();
}

// Copies the editor's listen band and mode into an engine before each of its blocks, so all
// engines of one block use the same choice; the engine is also told whether the host renders
// offline.
void ZOLTAudioProcessor::copyListenState(EqEngine& target) noexcept
{
    target.listenBand = listenBand.load(std::memory_order_relaxed);
    target.listenMode = listenMode.load(std::memory_order_relaxed) ? listenToTrigger : listenToBand;
    target.setWaitForDesign(isNonRealtime());
}

// Counts the block for the timer, takes one snapshot for all engines, records the side chain and
// input in their rings, runs the main engine or every group engine in place, then records the
// output and peaks and hands controllers to MIDI learn.
void ZOLTAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    blocksProcessed.fetch_add(1, std::memory_order_relaxed);
    parameterCache.takeSnapshot(snapshot);

    const int count = buffer.getNumSamples();
    // Output channels with no matching input are zeroed before any engine or meter reads them.
    for (int c = getTotalNumInputChannels(); c < getTotalNumOutputChannels(); ++c)
        buffer.clear(c, 0, count);

    auto main = getBusBuffer(buffer, false, 0);
    const int d = main.getNumChannels();

    // The side chain is read, never written. Its pointers are copied out: the bus buffer is a temporary view.
    float* sideChainPointers[2]{};
    float* const* sideChain = nullptr;
    int k = 0;
    // The side chain is used only when a second input bus exists and has channels; at most its
    // first two channels are passed on.
    if (getBusCount(true) > 1 && getChannelCountOfBus(true, 1) > 0)
    {
        auto sc = getBusBuffer(buffer, true, 1);
        k = std::min(sc.getNumChannels(), 2);
        for (int c = 0; c < k; ++c)
            sideChainPointers[c] = sc.getWritePointer(c);
        if (k > 0)
        {
            sideChain = sideChainPointers;
            sideChainRing.writeMean(sideChain[0], k >= 2 ? sideChain[1] : nullptr, count);
        }
    }

    // Without groups the main engine takes all d channels, while the rings get the mean of
    // channels 0 and 1 only.
    if (!groupMode.load(std::memory_order_relaxed))
    {
        if (d > 0)
            inputRing.writeMean(main.getReadPointer(0), d >= 2 ? main.getReadPointer(1) : nullptr, count);

        copyListenState(engine);
        engine.process(main.getArrayOfWritePointers(), d, count, sideChain, k, snapshot);

        if (d > 0)
        {
            outputRing.writeMean(main.getReadPointer(0), d >= 2 ? main.getReadPointer(1) : nullptr, count);
            for (int c = 0; c < std::min(d, 2); ++c)
                raisePeak(outputPeak[c], channelPeak(main, c, count));
        }
    }
    else
    {
        // In group mode the bus has more than two channels, so pushToRing averages all of them
        // instead of the first two.
        pushToRing(inputRing, main, count);
        const bool usesFocus = anyBandUsesFocus(snapshot);
        // Each engine works in place on its own channels of main, and runGroup skips a group whose
        // channels are not all in the buffer.
        runGroup(engine, mainGroup, mainGroupSnapshot, main, count, sideChain, k, usesFocus);
        for (auto& g : speakerGroups)
            runGroup(*g.engine, g.group, g.snapshot, main, count, sideChain, k, usesFocus);
        pushToRing(outputRing, main, count);

        float peaks[2]{};
        // channelMeter sends each channel's peak to meter 0 or 1; e.g. with a pair on channels 2
        // and 3, channel 2 feeds 0 and channel 3 feeds 1. Channels past 15 are not metered.
        for (int c = 0; c < std::min(d, 16); ++c)
        {
            auto& p = peaks[channelMeter[c]];
            p = std::max(p, channelPeak(main, c, count));
        }
        raisePeak(outputPeak[0], peaks[0]);
        raisePeak(outputPeak[1], peaks[1]);
    }

    // Controllers go to MIDI learn first; clearing the buffer afterwards means no MIDI leaves the
    // processor.
    midiLearn.pushControllers(midi);
    midi.clear();
}

// Narrows the block's snapshot to the group again on every block, so parameter changes reach every
// group; a channelB below 0 marks a one-speaker group and gives the engine a null second pointer.
void ZOLTAudioProcessor::runGroup(EqEngine& groupEngine, const SpeakerGroup& group, ParameterSnapshot& groupSnapshot,
                                  juce::AudioBuffer<float>& main, int count, float* const* sideChain,
                                  int sideChainChannels, bool usesFocus) noexcept
{
    const int d = main.getNumChannels();
    // A group naming a channel the buffer lacks is skipped, and its channels pass through
    // unprocessed.
    if (group.channelA < 0 || group.channelA >= d || group.channelB >= d)
        return;

    makeGroupSnapshot(groupSnapshot, snapshot, group, usesFocus);
    float* const channels[2]{main.getWritePointer(group.channelA),
                             group.channelB >= 0 ? main.getWritePointer(group.channelB) : nullptr};
    copyListenState(groupEngine);
    groupEngine.process(channels, group.kind, count, sideChain, sideChainChannels, groupSnapshot);
}

// Averages all channels chunk by chunk; e.g. 4 channels, 1000 samples and a 512-sample mixBuffer
// give chunks of 512 and 488, each sample the sum of the four times 0.25.
void ZOLTAudioProcessor::pushToRing(CaptureFifo& ring, const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int channels = buffer.getNumChannels();
    // Nothing to average, or prepareToPlay has not sized mixBuffer yet.
    if (channels == 0 || mixBuffer.empty())
        return;

    const auto scale = 1.0f / static_cast<float>(channels);
    const int chunkLength = static_cast<int>(mixBuffer.size());
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int length = std::min(chunkLength, numSamples - start);
        std::fill_n(mixBuffer.begin(), length, 0.0f);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::addWithMultiply(mixBuffer.data(), buffer.getReadPointer(c, start), scale,
                                                         length);
        ring.write(mixBuffer.data(), length);
    }
}

// Scans every band of the snapshot; processBlock computes it once per block and passes it to each
// group's snapshot.
bool ZOLTAudioProcessor::anyBandUsesFocus(const ParameterSnapshot& s) noexcept
{
    return std::any_of(s.bands.begin(), s.bands.end(), [](const BandParams& b) { return b.usesFocus(); });
}

// Copies the whole snapshot, then for each used band keeps, re-places or disables it according to
// whether its spk mask selects the group's speaker slots, so each engine sees only the bands meant
// for its speakers.
void ZOLTAudioProcessor::makeGroupSnapshot(ParameterSnapshot& out, const ParameterSnapshot& in,
                                           const SpeakerGroup& group, bool usesFocus) noexcept
{
    // The band place values as this function reads them: 0 stereo, 1 left, 2 right, 3 mid, 4 side.
    enum Place
    {
        stereo,
        left,
        right,
        mid,
        side
    };

    out = in;
    for (auto& band : out.bands)
    {
        if (!band.used)
            continue;

        // Slots outside 0..30 never match, so the shift always stays in range.
        const auto hasSlot = [&band](int slot) { return slot >= 0 && slot < 31 && (band.spk >> slot) & 1; };
        const bool a = hasSlot(group.slotA);

        // For a pair with only slotB in the mask, a stereo or mid band becomes right, a left band
        // is disabled and a side band is disabled; with both slots set the band stays as it is.
        if (group.kind == 2)
        {
            const bool b = hasSlot(group.slotB);
            if (!a && !b)
                band.used = false;
            else if (a != b)
            {
                // Only one speaker of the pair is in the mask: the band acts on that speaker alone.
                if (band.place == stereo || band.place == mid)
                    band.place = a ? left : right;
                else if (band.place == left)
                    band.used = a;
                else if (band.place == right)
                    band.used = b;
                else
                    band.used = false;
            }
        }
        else
        {
            // A single speaker keeps only stereo or mid bands whose mask selects it, and plays
            // them as stereo; left, right and side bands are dropped.
            if (a && (band.place == stereo || band.place == mid))
                band.place = stereo;
            else
                band.used = false;
        }
    }
    out.focusInAnyGroup = usesFocus;
}

// ---- Meters ----

float ZOLTAudioProcessor::getBandThreshold(int band) const
{
    // An out-of-range band never indexes the meters: it reads level -200 and threshold 0 for every
    // engine, so the result is 0.
    const bool inRange = band >= 0 && band < numBands;
    const auto b = static_cast<std::size_t>(band);
    float level = inRange ? engine.meters.levelDb[b].load(std::memory_order_relaxed) : -200.0f;
    float threshold = inRange ? engine.meters.thresholdDb[b].load(std::memory_order_relaxed) : 0.0f;

    // While prepareToPlay holds groupLock the main engine's value is returned at once instead of
    // waiting.
    const juce::SpinLock::ScopedTryLockType sl(groupLock);
    if (!sl.isLocked())
        return threshold;
    // The threshold of the engine that hears the band loudest; ties keep the earlier engine.
    for (const auto& g : speakerGroups)
    {
        const float l = inRange ? g.engine->meters.levelDb[b].load(std::memory_order_relaxed) : -200.0f;
        if (l > level)
        {
            level = l;
            threshold = inRange ? g.engine->meters.thresholdDb[b].load(std::memory_order_relaxed) : 0.0f;
        }
    }
    return threshold;
}

float ZOLTAudioProcessor::getBandLevel(int band) const
{
    const bool inRange = band >= 0 && band < numBands;
    const auto b = static_cast<std::size_t>(band);
    float level = inRange ? engine.meters.levelDb[b].load(std::memory_order_relaxed) : -200.0f;

    const juce::SpinLock::ScopedTryLockType sl(groupLock);
    if (!sl.isLocked())
        return level;
    // The loudest engine wins; e.g. main -30 dB and groups at -12 and -40 dB give -12.
    for (const auto& g : speakerGroups)
        level = std::max(level, inRange ? g.engine->meters.levelDb[b].load(std::memory_order_relaxed) : -200.0f);
    return level;
}

float ZOLTAudioProcessor::getBandDynamicGain(int band) const
{
    const bool inRange = band >= 0 && band < numBands;
    const auto b = static_cast<std::size_t>(band);
    float gain = inRange ? engine.meters.gainDb[b].load(std::memory_order_relaxed) : 0.0f;

    const juce::SpinLock::ScopedTryLockType sl(groupLock);
    if (!sl.isLocked())
        return gain;
    // Keeps the gain with the largest magnitude, sign included; e.g. +2 and -5 dB give -5, and
    // ties keep the earlier engine.
    for (const auto& g : speakerGroups)
    {
        const float v = inRange ? g.engine->meters.gainDb[b].load(std::memory_order_relaxed) : 0.0f;
        if (std::abs(v) > std::abs(gain))
            gain = v;
    }
    return gain;
}

std::uint32_t ZOLTAudioProcessor::getDynamicsInEffect() const
{
    std::uint32_t bands = engine.meters.dynamicsInEffect.load(std::memory_order_relaxed);
    const juce::SpinLock::ScopedTryLockType sl(groupLock);
    if (!sl.isLocked())
        return bands;
    // Bitwise or: a band counts when any engine applies its dynamics.
    for (const auto& g : speakerGroups)
        bands |= g.engine->meters.dynamicsInEffect.load(std::memory_order_relaxed);
    return bands;
}

int ZOLTAudioProcessor::getSpeakerMask() const
{
    if (getBusCount(false) == 0)
        return 0;
    return speakerMaskOf(getBus(false, 0)->getCurrentLayout());
}
