#include "engine/EqEngine.h"

#include "core/ParameterChoices.h"
#include "engine/WideVectors.h"
#include "engine/linearphase/LinearPhaseSizes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zolt
{

namespace
{

inline std::size_t idx(int i) noexcept
{
    return static_cast<std::size_t>(i);
}

void assignPair(std::array<std::vector<double>, 2>& pair, int size)
{
    for (auto& v : pair)
        v.assign(idx(std::max(size, 1)), 0.0);
}

} // namespace

void BandMeters::reset() noexcept
{
    for (std::size_t b = 0; b < idx(numBands); ++b)
    {
        gainDb[b].store(0.0f, std::memory_order_relaxed);
        levelDb[b].store(-200.0f, std::memory_order_relaxed);
        thresholdDb[b].store(0.0f, std::memory_order_relaxed);
    }
    dynamicsInEffect.store(0, std::memory_order_relaxed);
}

EqEngine::EqEngine() = default;
EqEngine::~EqEngine() = default;

// ---------------------------------------------------------------------------------------------------------------
// Preparation, reset and the mode configuration

void EqEngine::prepare(double newSampleRate, int newMaxBlockSize, int newNumChannels, int newMode, int newResolution)
{
    configurationComplete = false;
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maxBlockSize = std::max(newMaxBlockSize, 1);
    numChannels = std::clamp(newNumChannels, 0, 2);

    controlInterval = std::clamp(static_cast<int>(std::lround(sampleRate * 32.0 / 48000.0)), 8, 256);
    fadeLength20ms = std::max(static_cast<int>(std::lround(sampleRate * 0.02)), 1);
    fadeLength = std::max(static_cast<int>(std::lround(sampleRate * 0.005)), 1);
    glideCoefficient = 1.0 - std::exp(-controlInterval / (sampleRate * 0.015));
    outputCoefficient = 1.0 - std::exp(-controlInterval / (sampleRate * 0.01));

    // Chunks never cross a control point, so no chunk is longer than the control interval.
    chunkCapacity = std::min(controlInterval, maxBlockSize);
    // The kernels' register width is settled here, not on the audio thread's first call.
    wideVectorsEnabled();
    widestVectorsEnabled();
    // Steady spans cross control points; longer ones would gain little and take more cache.
    constexpr int longestSpan = 512;
    spanCapacity = std::max(chunkCapacity, std::min(maxBlockSize, longestSpan));
    // The buffers a steady span uses hold a span; the others (listening, focus, Linear Phase, side chain) only
    // ever see chunks.
    assignPair(wet, spanCapacity);
    assignPair(dry, spanCapacity);
    assignPair(sideChain, chunkCapacity);
    assignPair(detectorInput, chunkCapacity);
    listen.prepare(chunkCapacity);

    oversampler.prepare(sampleRate, spanCapacity);
    oversamplerLatency = oversampler.getLatency();
    dryDelay.prepareFixed(oversamplerLatency);
    assignPair(upsampled, 4 * spanCapacity);
    assignPair(characterDry, 4 * spanCapacity);
    bandScratch.assign(idx(4 * spanCapacity), 0.0);
    flat.prepare(4 * spanCapacity);

    for (int b = 0; b < numBands; ++b)
        dynamics[idx(b)].prepare(sampleRate, controlInterval, &bandDesigns, b);

    designer.start(sampleRate);
    bandDesigns.start();

    const int longestLinearLatency = linearPhaseSizes(4, sampleRate).latency;
    ringLength = longestLinearLatency / controlInterval + 4;
    for (auto& ring : gainRings)
        ring.assign(idx(ringLength), 0.0);
    for (auto& signal : gainSignals)
        signal.assign(idx(chunkCapacity), 0.0);
    assignPair(characterOut, chunkCapacity);

    focus.prepare(sampleRate);

    sideChainDelay.prepareVariable(std::max(oversamplerLatency, longestLinearLatency));
    assignPair(sideChainDelayed, chunkCapacity);

    // Linear Phase needs kernels first: it is entered by setInitialParameters or a later control update.
    mode =
        newMode == modeLinearPhase ? modeZeroLatency : std::clamp(newMode, int{modeZeroLatency}, int{modeLinearPhase});
    lpResolution = std::clamp(newResolution, int{resolutionLow}, int{resolutionMaximum});

    reset();
}

void EqEngine::reset()
{
    output.reset();
    autoGain.reset();
    listen.reset();
    for (auto& d : dynamics)
        d.reset();
    dynamicGainDb.fill(0.0);
    meters.reset();
    anyDynamics.store(false, std::memory_order_relaxed);
    anySideChainDynamics.store(false, std::memory_order_relaxed);
    fadeState = ModeFade::none;
    fadeGain = 1.0;
    fadeStep = 0.0;
    fadeCount = 0;
    samplesToControl = 0;
    firstUpdate = true;
    // The gain rings are addressed by both counters; restarting them together keeps writer and reader on the
    // same grid after a re-prepare at another rate or a reset in the middle of an interval.
    sampleCount = 0;
    controlCount = 0;
    designCursor = 0;
    designTime.prepare(controlInterval / sampleRate);
    designSeconds.fill(0.0);
    bandsChanged = ~0u;
    steady = false;
    snapshotChanged = true;
    for (auto& band : bands)
        band.forgetRefined();
    applyMode(configInForce());
}

void EqEngine::setInitialParameters(const ParameterSnapshot& snapshot)
{
    ModeConfig target = modeConfig(snapshot);
    if (target.mode == modeLinearPhase)
    {
        if (numChannels > 0)
            designer.designNow(snapshot, numChannels);
        if (!designer.hasConvolver())
        {
            // No kernels: stay in the mode in force; the first control update switches when they are ready.
            target.mode = mode;
            target.resolution = mode == modeLinearPhase ? lpResolution : 0;
        }
    }
    else if (mode == modeLinearPhase)
    {
        designer.releaseConvolver();
    }
    // The whole configuration, focus size included, so the latency the host reads now is final.
    applyMode(target);
    completeConfiguration();
    firstUpdate = true;
    // What the first control update will report, for readers that come before any audio.
    const std::uint32_t heardDetectors = mode == modeLinearPhase ? designer.dynamicKernelBands() : ~0u;
    std::uint32_t inEffect = 0;
    for (std::size_t b = 0; b < idx(numBands); ++b)
    {
        const BandParams& band = snapshot.bands[b];
        const bool heard = band.usesFocus() ? focusSizeInForce > 0 : band.hasDynamics() && ((heardDetectors >> b) & 1u);
        if (heard)
            inEffect |= 1u << b;
    }
    meters.dynamicsInEffect.store(inEffect, std::memory_order_relaxed);

    std::uint32_t inUse = 0;
    for (int b = 0; b < numBands; ++b)
        inUse |= snapshot.bands[idx(b)].used ? 1u << b : 0u;
    movingTables.provide(inUse);

    // The first update then finds every band's design made, and costs no more than any other.
    BandContext context = bandContext();
    const double depth = std::clamp(snapshot.depth, 0.0, 200.0);
    for (int b = 0; b < numBands; ++b)
    {
        bands[idx(b)].designAhead(context, snapshot.bands[idx(b)], depth);
        dynamics[idx(b)].designAhead(snapshot.bands[idx(b)]);
    }
}

void EqEngine::completeConfiguration() noexcept
{
    configurationComplete = true;
    latencySamples.store(pathLatency + focusSizeInForce, std::memory_order_release);
}

int EqEngine::latencyForMode(int forMode, int resolution) const noexcept
{
    if (forMode == modeAnalogPhase)
        return oversamplerLatency;
    if (forMode == modeLinearPhase)
        return linearPhaseSizes(resolution, sampleRate).latency;
    return 0;
}

void EqEngine::setWaitForDesign(bool wait) noexcept
{
    waitForDesign = wait;
    designer.setWaitForDesign(wait);
}

ModeConfig EqEngine::modeConfig(const ParameterSnapshot& snapshot) const noexcept
{
    ModeConfig c;
    c.mode = std::clamp(snapshot.mode, int(modeZeroLatency), int(modeLinearPhase));
    c.resolution =
        c.mode == modeLinearPhase ? std::clamp(snapshot.lpres, int(resolutionLow), int(resolutionMaximum)) : 0;
    bool usesFocus = snapshot.focusInAnyGroup;
    for (const auto& band : snapshot.bands)
        usesFocus = usesFocus || (band.focus && band.usesFocus()); // the field first: this runs at control rate
    c.focusSize = usesFocus ? focusSize(snapshot.focusres, sampleRate) : 0;
    return c;
}

ModeConfig EqEngine::configInForce() const noexcept
{
    return {mode, mode == modeLinearPhase ? lpResolution : 0, focusSizeInForce};
}

bool EqEngine::trySwitchMode(const ModeConfig& target) noexcept
{
    bool ready = true;
    if (target.mode == modeLinearPhase)
        ready = designer.acquireConvolver(target.resolution);
    else if (mode == modeLinearPhase)
        ready = designer.releaseConvolver();
    if (ready)
        applyMode(target);
    return ready;
}

void EqEngine::applyMode(const ModeConfig& target) noexcept
{
    mode = target.mode;
    if (mode == modeLinearPhase)
    {
        lpResolution = target.resolution;
        oversampling = 1;
    }
    else
    {
        oversampling = mode == modeAnalogPhase ? oversampler.getFactor() : 1;
    }
    runControlInterval = controlInterval * oversampling;
    runFadeLength = fadeLength20ms * oversampling;
    runSampleRate = sampleRate * oversampling;
    if (digitiseGrids.sampleRate != runSampleRate)
        digitiseGrids.prepare(runSampleRate);

    if (mode == modeAnalogPhase)
        pathLatency = oversampling > 1 ? oversamplerLatency : 0;
    else if (mode == modeLinearPhase)
        pathLatency = designer.currentLatency();
    else
        pathLatency = 0;
    if (mode == modeLinearPhase)
    {
        designer.resetConvolver();
        for (auto& ring : gainRings)
            std::fill(ring.begin(), ring.end(), 0.0);
        lastNonZeroGain.fill(-1);
    }
    sideChainDelay.setDelay(pathLatency);
    focus.configure(target.focusSize);
    focusSizeInForce = focus.getSize();
    if (configurationComplete)
        latencySamples.store(pathLatency + focusSizeInForce, std::memory_order_release);

    for (auto& band : bands)
        band.clearSlots();
    modeChanged = true;
    steady = false;

    oversampler.reset();
    dryDelay.clear();
    pathMix = pathMixStep = pathMixTarget = 0.0;
    pathMixCount = 0;
    pathMixJump = true;
    character.prepare(runSampleRate);
    character.reset();
    characterRan = false;
}

void EqEngine::updateModeSwitch(const ParameterSnapshot& snapshot) noexcept
{
    const ModeConfig target = modeConfig(snapshot);
    const bool differs = !(target == configInForce());

    if (firstUpdate)
    {
        // After prepare or reset nothing is playing yet: switch at once when the target is ready.
        const bool switched = !differs || trySwitchMode(target);
        // Prepared without initial parameters: the configuration is complete from the first update on.
        if (!configurationComplete)
            completeConfiguration();
        if (!switched)
        {
            fadeState = ModeFade::silent;
            fadeGain = 0.0;
            return;
        }
        fadeState = ModeFade::none;
        fadeGain = 1.0;
        fadeCount = 0;
        return;
    }

    switch (fadeState)
    {
    case ModeFade::none:
    case ModeFade::settling:
    case ModeFade::fadingIn:
        if (differs)
        {
            if (fadeGain <= 0.0)
            {
                fadeState = ModeFade::silent;
            }
            else
            {
                fadeState = ModeFade::fadingOut;
                fadeCount = fadeLength;
                fadeStep = -fadeGain / fadeLength;
            }
        }
        break;
    case ModeFade::fadingOut:
        if (!differs)
        {
            // Taken back during the fade-out: fade in again from the gain reached, without switching.
            fadeState = ModeFade::fadingIn;
            fadeCount = fadeLength;
            fadeStep = (1.0 - fadeGain) / fadeLength;
        }
        break;
    case ModeFade::silent:
        if (differs && !trySwitchMode(target))
            break; // not ready: stay silent and try again at the next update
        fadeState = ModeFade::settling;
        fadeGain = 0.0;
        fadeCount = getLatencySamples() + controlInterval;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The block loop and the control update

void EqEngine::process(float* const* channels, int givenChannels, int numSamples, float* const* sideChainIn,
                       int sideChainChannels, const ParameterSnapshot& snapshot) noexcept
{
    const int channelCount = std::min({givenChannels, numChannels, 2});
    // A side-chain pointer without channels counts as no side chain.
    const int sideCount = sideChainIn != nullptr && sideChainChannels > 0 ? std::min(sideChainChannels, 2) : 0;
    if (numSamples <= 0 || channelCount <= 0 || maxBlockSize < 1 || channels == nullptr)
        return;

    const juce::ScopedNoDenormals noDenormals;
    // The snapshot stays the same for the whole block: it is compared once per block.
    if (!(snapshot == snapshotSeen))
    {
        for (std::size_t b = 0; b < idx(numBands); ++b)
            if (!(snapshot.bands[b] == snapshotSeen.bands[b]))
                bandsChanged |= 1u << b;
        snapshotSeen = snapshot;
        snapshotChanged = true;
        dynamicsWanted = 0;
        for (std::size_t b = 0; b < idx(numBands); ++b)
            if (snapshot.bands[b].hasDynamics())
                dynamicsWanted |= 1u << b;
    }
    int offset = 0;
    while (offset < numSamples)
    {
        // The listened band is set between blocks, outside the snapshot.
        const bool quiet = steady && !snapshotChanged && listenBand < 0;
        if (samplesToControl <= 0)
        {
            if (quiet)
                ++controlCount; // an update would change nothing
            else
                updateControl(snapshot);
            samplesToControl = controlInterval;
        }
        int count = std::min({samplesToControl, numSamples - offset, maxBlockSize});
        if (steady && !snapshotChanged && listenBand < 0)
        {
            // The control points inside the span would change nothing either: they only count.
            count = std::min(numSamples - offset, spanCapacity);
            int next = samplesToControl;
            for (; next < count; next += controlInterval)
                ++controlCount;
            samplesToControl = next;
        }
        processChunk(channels, channelCount, offset, count, sideCount > 0 ? sideChainIn : nullptr, sideCount);
        samplesToControl -= count;
        offset += count;
    }
}

BandContext EqEngine::bandContext() noexcept
{
    BandContext c;
    c.runSampleRate = runSampleRate;
    c.grids = &digitiseGrids;
    c.workspace = designWorkspace.get();
    c.runControlInterval = runControlInterval;
    c.runFadeLength = runFadeLength;
    c.glideCoefficient = glideCoefficient;
    c.firstUpdate = firstUpdate;
    c.modeChanged = modeChanged;
    c.worker = &bandDesigns;
    c.waitForDesign = waitForDesign;
    return c;
}

void EqEngine::updateControl(const ParameterSnapshot& snapshot) noexcept
{
    if (snapshot.mode == modeLinearPhase)
        designer.post(snapshot, numChannels);
    updateModeSwitch(snapshot);
    if (focusSizeInForce > 0)
        focus.update(snapshot);

    const double depth = std::clamp(snapshot.depth, 0.0, 200.0);
    bool dynamicsRunning = false, sideChainRunning = false;
    // Linear Phase hears a band's detector only through that band's dynamic kernel.
    const std::uint32_t heardDetectors = mode == modeLinearPhase ? designer.dynamicKernelBands() : ~0u;
    std::uint32_t inEffect = 0;
    BandContext context = bandContext();
    const auto ringIndex = idx(static_cast<int>(controlCount % ringLength));
    int budget = designSectionsPerUpdate;
    // Offline every band designs what the sections allow, whatever it takes: renders stay the same.
    const bool timed = !waitForDesign;
    if (timed)
        designTime.open();
    int firstPending = -1;
    bool anyDesigned = false;
    bool bandsUpdated = false;
    for (int k = 0; k < numBands; ++k)
    {
        const int bandIndex = (designCursor + k) % numBands;
        const auto b = idx(bandIndex);
        const BandParams& band = snapshot.bands[b];
        BandDynamics& unit = dynamics[b];
        // A unit that is neither wanted nor still running has no gain.
        const std::uint32_t bit = 1u << b;
        const double gain = (dynamicsWanted & bit) != 0 || unit.isRunning()
                                ? unit.computeGain(band, depth, firstUpdate, waitForDesign)
                                : 0.0;
        dynamicGainDb[b] = gain;
        if (unit.isRunning())
        {
            dynamicsRunning = true;
            sideChainRunning = sideChainRunning || unit.usesSideChain();
            if ((heardDetectors & bit) != 0)
                inEffect |= bit;
        }
        if (focusSizeInForce > 0 && band.usesFocus())
        {
            inEffect |= bit;
            const int i = static_cast<int>(b);
            meters.gainDb[b].store(static_cast<float>(focus.bandGain(i)), std::memory_order_relaxed);
            meters.levelDb[b].store(static_cast<float>(focus.bandLevel(i)), std::memory_order_relaxed);
            meters.thresholdDb[b].store(static_cast<float>(focus.bandThreshold(i)), std::memory_order_relaxed);
        }
        else
        {
            meters.gainDb[b].store(static_cast<float>(gain), std::memory_order_relaxed);
            meters.levelDb[b].store(static_cast<float>(unit.getLevelDb()), std::memory_order_relaxed);
            meters.thresholdDb[b].store(static_cast<float>(unit.getThresholdDb()), std::memory_order_relaxed);
        }
        const bool sameInputs = !firstUpdate && !modeChanged && (bandsChanged & bit) == 0 && depth == updatedDepth &&
                                gain == updatedGainDb[b];
        if (!(sameInputs && bands[b].isQuiet()))
        {
            flat.invalidate();
            bandsUpdated = true;
            context.designBudget = budget;
            if (band.used && !bands[b].hasMovingTable())
                bands[b].setMovingTable(movingTables.take(bandIndex));
            context.bandIndex = bandIndex;
            const auto started = timed ? DesignTimeBudget::Clock::now() : DesignTimeBudget::Clock::time_point{};
            if (timed)
            {
                // A paced band whose own store lacks its design's time starts none, not even as the first of the
                // update.
                bool bandMay = true;
                if (designTime.isPaced(bandIndex))
                {
                    const FilterSpec smoothedDesign = BandFilter::designSpecFor(bands[b].getSmoothed(), gain);
                    const FilterSpec targetDesign = BandFilter::designSpecFor(filterSpecFor(band, depth), gain);
                    bandMay = designTime.bandMay(
                        bandIndex, designSeconds[b],
                        {bands[b].getDesigned(), smoothedDesign, targetDesign, context.glideCoefficient},
                        context.runSampleRate);
                }
                context.designUntil =
                    bandMay ? designTime.until(designSeconds[b]) : DesignTimeBudget::Clock::time_point::min();
                context.designTimeFree = !anyDesigned && bandMay;
            }
            const int designed = bands[b].update(context, band, depth, gain);
            budget -= designed;
            anyDesigned = anyDesigned || designed > 0;
            if (timed && designed > 0)
            {
                const auto taken = DesignTimeBudget::Clock::now() - started;
                designTime.pace(bandIndex, taken, bands[b].getDesigned(), context.runSampleRate);
                designTime.spend(taken, bandIndex);
                // Cells of a band's table have about as many sections as its design.
                const BandFilter& filter = bands[b];
                const int sections = std::max(filter.slot(filter.getActiveSlot()).cascade.getSectionCount(), 1);
                designSeconds[b] = std::chrono::duration<double>(taken).count() * std::min(sections, designed) /
                                   static_cast<double>(designed);
            }
            if (firstPending < 0 && bands[b].isDesignPending())
                firstPending = bandIndex;
            updatedGainDb[b] = gain;
            bandsChanged &= ~bit;
        }
        if (mode == modeLinearPhase)
        {
            // Only Linear Phase reads the rings.
            gainRings[b][ringIndex] = gain == 0.0 ? 0.0 : std::pow(10.0, gain / 20.0) - 1.0;
            if (gain != 0.0)
                lastNonZeroGain[b] = controlCount;
        }
    }
    updatedDepth = depth;
    if (firstPending >= 0)
        designCursor = firstPending;
    anyDynamics.store(dynamicsRunning, std::memory_order_relaxed);
    anySideChainDynamics.store(sideChainRunning, std::memory_order_relaxed);
    meters.dynamicsInEffect.store(inEffect, std::memory_order_relaxed);
    ++controlCount;

    character.setType(snapshot.character, runFadeLength);
    if (firstUpdate || modeChanged)
        character.reset();
    if (snapshot.autogain)
        autoGain.update(snapshot, sampleRate);
    updateSolo(snapshot);
    updateOutput(snapshot);
    firstUpdate = false;
    modeChanged = false;
    snapshotChanged = false;
    steady = flatCascades && !bandsUpdated && !dynamicsRunning && settledAfterUpdate(snapshot);
}

bool EqEngine::settledAfterUpdate(const ParameterSnapshot& snapshot) const noexcept
{
    // Stages whose control update does work of its own, or whose processing reads a per-chunk input.
    if (mode == modeLinearPhase || focusSizeInForce > 0 || fadeState != ModeFade::none || dynamicsWanted != 0 ||
        listenBand >= 0 || listen.isActive() || listen.getMixTarget() != 0.0 || character.isActive())
        return false;
    if (snapshot.autogain && !(autoGain.isValid() && autoGain.getCountdown() == 0))
        return false;
    // Output and bypass at rest on their targets, which the same snapshot would leave where they are.
    if (output.outputCount > 0 || output.bypassCount > 0)
        return false;
    for (int c = 0; c < 2; ++c)
        if (output.outputGain[c] != output.outputTarget[c] || output.outputTarget[c] != output.outputDesired[c])
            return false;
    if (oversampling > 1 && (pathMixJump || pathMixCount > 0))
        return false;
    // Every slot at rest: no coefficient or mix ramp, so the slots and kinds a chunk starts with stay.
    for (const auto& band : bands)
    {
        if (band.isDesignPending())
            return false;
        for (int i = 0; i < 2; ++i)
        {
            const BandSlot& slot = band.slot(i);
            if (slot.active && (!slot.mixIdle() || slot.cascade.getRampCount() > 0))
                return false;
        }
    }
    for (const auto& unit : dynamics)
        if (unit.isRunning())
            return false;
    return true;
}

void EqEngine::updateOutput(const ParameterSnapshot& snapshot) noexcept
{
    output.update(snapshot, autoGain.getGainDb(), firstUpdate, outputCoefficient, controlInterval, sampleRate);
}

void EqEngine::updateSolo(const ParameterSnapshot& snapshot) noexcept
{
    listen.update(snapshot, listenBand, listenMode, sampleRate, controlInterval, fadeLength20ms, &bandDesigns,
                  waitForDesign, &digitiseGrids, designWorkspace.get());
}

// ---------------------------------------------------------------------------------------------------------------
// One chunk

void EqEngine::processChunk(float* const* host, int channels, int offset, int count, float* const* sideChainIn,
                            int sideChainChannels) noexcept
{
    flat.beginChunk();
    const bool fullyBypassed = output.fullyBypassed();
    const bool linearPhaseActive = mode == modeLinearPhase && designer.hasConvolver();
    const bool hasLatency = oversampling > 1 || linearPhaseActive || focusSizeInForce > 0;
    const bool outputIdentity = output.isIdentity();
    const bool bypassActive = output.bypassActive();
    const bool listenActive = listen.isActive();
    unsigned kinds = 0;
    for (const auto& band : bands)
        kinds |= band.activeKinds(channels);
    const bool anyBand = kinds != 0;
    const bool runBandsNow = anyBand && !fullyBypassed;
    const bool gainBands = runBandsNow && (kinds & BandFilter::kindGain) != 0;
    const bool otherBands = runBandsNow && (kinds & BandFilter::kindOther) != 0;
    const bool characterOn = gainBands && character.isActive();
    const bool dynamicsRunning = anyDynamics.load(std::memory_order_relaxed);
    // Taken before the convolver runs: only then is every sample of this chunk the output of kernel sets.
    const bool kernelsInUse = mode != modeLinearPhase || designer.kernelsInUse();

    // Fully bypassed without latency: the host's audio stays as it is and nothing runs.
    if (fullyBypassed && fadeState == ModeFade::none && !hasLatency)
    {
        sampleCount += count;
        return;
    }

    // A character stage that ran and no longer does drops its state, so that it starts from silence when it
    // comes back.
    if (!linearPhaseActive && !characterOn && characterRan)
    {
        character.clearChannels();
        characterRan = false;
    }

    // The side chain, when someone listens to it; silence when there is none.
    const bool focusHearsSideChain = focusSizeInForce > 0 && focus.isSideChainUsed();
    if (anySideChainDynamics.load(std::memory_order_relaxed) || (listenActive && listen.usesSideChain()) ||
        focusHearsSideChain)
    {
        for (int c = 0; c < 2; ++c)
        {
            double* out = sideChain[idx(c)].data();
            if (sideChainChannels > 0)
            {
                const float* in = sideChainIn[std::min(c, sideChainChannels - 1)] + offset;
                for (int n = 0; n < count; ++n)
                    out[n] = static_cast<double>(in[n]);
            }
            else
            {
                std::fill_n(out, count, 0.0);
            }
        }
    }

    // Nothing to do to the audio: only the detectors run.
    if (!hasLatency && !anyBand && outputIdentity && !bypassActive && !listenActive && fadeState == ModeFade::none)
    {
        sampleCount += count;
        if (dynamicsRunning)
        {
            for (int c = 0; c < channels; ++c)
            {
                const float* in = host[c] + offset;
                double* out = detectorInput[idx(c)].data();
                for (int n = 0; n < count; ++n)
                    out[n] = static_cast<double>(in[n]);
            }
            detectDynamics(detectorInput[0].data(), channels > 1 ? detectorInput[1].data() : nullptr, sideChainChannels,
                           count);
        }
        return;
    }

    // The chunk in double precision, in which the path of the mode works in place.
    double* wetPtr[2] = {wet[0].data(), wet[1].data()};
    double* dryPtr[2] = {dry[0].data(), dry[1].data()};
    for (int c = 0; c < channels; ++c)
    {
        const float* in = host[c] + offset;
        for (int n = 0; n < count; ++n)
            wetPtr[c][n] = static_cast<double>(in[n]);
    }

    // The detectors hear the unprocessed input.
    if (dynamicsRunning)
        detectDynamics(wetPtr[0], channels > 1 ? wetPtr[1] : nullptr, sideChainChannels, count);

    // The path of the mode.
    if (oversampling > 1)
    {
        for (int c = 0; c < channels; ++c)
            dryDelay.processFixed(c, wetPtr[c], dryPtr[c], count);
        double* upPtr[2] = {upsampled[0].data(), upsampled[1].data()};
        for (int c = 0; c < channels; ++c)
            oversampler.upsample(c, wetPtr[c], upPtr[c], count);
        if (runBandsNow)
            runBandsAndCharacter(upPtr, channels, count * oversampling, gainBands, otherBands, characterOn, kinds);
        for (int c = 0; c < channels; ++c)
            oversampler.downsample(c, upPtr[c], wetPtr[c], count);
        processPathMix(channels, count, runBandsNow);
    }
    else if (linearPhaseActive)
    {
        processLinearPhase(channels, count, kinds);
    }
    else
    {
        if (bypassActive || listenActive || focusSizeInForce > 0)
            for (int c = 0; c < channels; ++c)
                std::copy_n(wetPtr[c], count, dryPtr[c]);
        if (runBandsNow)
            runBandsAndCharacter(wetPtr, channels, count, gainBands, otherBands, characterOn, kinds);
    }

    // Focus delays wet and dry alike.
    if (focusSizeInForce > 0)
    {
        double* delayed[2] = {sideChainDelayed[0].data(), sideChainDelayed[1].data()};
        if (focusHearsSideChain)
            for (int c = 0; c < 2; ++c)
                sideChainDelay.processVariable(c, sideChain[idx(c)].data(), delayed[c], count);
        focus.process(wetPtr, dryPtr, focusHearsSideChain ? delayed : nullptr, channels, focusHearsSideChain ? 2 : 0,
                      count);
    }

    // Counted only after the path: linear phase reads the position of the chunk's first sample.
    sampleCount += count;

    // After the path, in this order: solo and listen, the output stage, the bypass cross-fade with the dry signal,
    // and the fade around a mode switch.
    if (listenActive)
    {
        const double* sidePtr[2] = {sideChain[0].data(), sideChain[1].data()};
        listen.process(wetPtr, dryPtr, sidePtr, channels, count, bandScratch.data());
    }
    if (!outputIdentity)
        output.processOutput(wetPtr, channels, count);
    if (bypassActive)
        output.processBypass(wetPtr, dryPtr, channels, count);
    if (fadeState != ModeFade::none)
        processFade(channels, count, kernelsInUse);

    // Back to the host's buffer in single precision.
    for (int c = 0; c < channels; ++c)
    {
        float* out = host[c] + offset;
        for (int n = 0; n < count; ++n)
            out[n] = static_cast<float>(wetPtr[c][n]);
    }
}

void EqEngine::detectDynamics(const double* first, const double* second, int sideChainChannels, int count) noexcept
{
    BandDynamics* hearingInput[numBands];
    int hearing = 0;
    for (auto& unit : dynamics)
    {
        if (!unit.isRunning())
            continue;
        if (unit.usesSideChain())
            unit.detect(sideChain[0].data(), sideChainChannels >= 2 ? sideChain[1].data() : nullptr, count);
        else
            hearingInput[hearing++] = &unit;
    }
    BandDynamics::detectTogether(hearingInput, hearing, first, second, count);
}

void EqEngine::runBands(double* const* buffers, int channels, int count, bool gainShapes, unsigned kinds) noexcept
{
    double* scratch = bandScratch.data();
    // Runs of bands that only filter every channel go through the flat cascade together; the order of the bands
    // stays, so each channel sees the same operations.
    for (auto& band : bands)
    {
        RampedCascade* cascade = nullptr;
        const auto role = flatCascades ? band.passRole(gainShapes, channels, cascade) : BandFilter::PassRole::general;
        if (role == BandFilter::PassRole::flat)
        {
            flat.append(*cascade);
        }
        else if (role == BandFilter::PassRole::general)
        {
            flat.run(buffers, channels, count);
            band.process(buffers, 0, gainShapes, channels, count, scratch);
        }
    }
    flat.run(buffers, channels, count);
    // Encoded only when a Mid or Side slot of this shape group is active. Pass 0 switches off only its own
    // slots, so the kinds taken at the chunk's start still tell.
    const unsigned midSide = gainShapes ? BandFilter::kindGainMidSide : BandFilter::kindOtherMidSide;
    if (channels < 2 || (kinds & midSide) == 0)
        return;
    encodeMidSide(buffers[0], buffers[1], count);
    for (auto& band : bands)
        band.process(buffers, 1, gainShapes, channels, count, scratch);
    decodeMidSide(buffers[0], buffers[1], count);
}

void EqEngine::runBandsAndCharacter(double* const* buffers, int channels, int count, bool gainBands, bool otherBands,
                                    bool characterOn, unsigned kinds) noexcept
{
    double* reference[2] = {characterDry[0].data(), characterDry[1].data()};
    if (characterOn)
        for (int c = 0; c < channels; ++c)
            std::copy_n(buffers[c], count, reference[c]);
    if (gainBands)
        runBands(buffers, channels, count, true, kinds);
    if (characterOn)
    {
        // Harmonics of the change the gain bands made, added to the signal.
        character.processAdd(reference, buffers, channels, count);
        characterRan = true;
    }
    if (otherBands)
        runBands(buffers, channels, count, false, kinds);
}

void EqEngine::processLinearPhase(int channels, int count, unsigned kinds) noexcept
{
    // The dynamic gains of the control grid, interpolated per sample and delayed by the convolver's own
    // latency: focus runs after the convolver and delays its output and the dry signal itself.
    const std::int64_t delay = designer.currentLatency();
    const std::int64_t interval = controlInterval;
    const std::int64_t first = sampleCount - delay;
    // Bands whose ring holds only zeros wherever this chunk reads it add nothing: they get no signal.
    const std::int64_t firstEntry = first < 0 ? 0 : first / interval;
    const double* factors[numBands]{};
    double* signals[numBands];
    int active = 0;
    for (std::size_t b = 0; b < idx(numBands); ++b)
    {
        if (lastNonZeroGain[b] < firstEntry)
            continue;
        factors[b] = gainSignals[b].data();
        signals[active++] = gainSignals[b].data();
    }
    if (active > 0)
    {
        const double* rings[numBands];
        for (int a = 0, b = 0; b < numBands; ++b)
            if (factors[b] != nullptr)
                rings[a++] = gainRings[idx(b)].data();
        // Ring positions and the fraction are the same for every band: once per sample.
        for (int j = 0; j < count; ++j)
        {
            const std::int64_t t = first + j;
            if (t < 0)
            {
                for (int a = 0; a < active; ++a)
                    signals[a][j] = 0.0;
                continue;
            }
            const std::int64_t k = t / interval;
            const double f = static_cast<double>(t % interval) / static_cast<double>(interval);
            const auto i0 = idx(static_cast<int>(k % ringLength));
            const auto i1 = idx(static_cast<int>((k + 1) % ringLength));
            for (int a = 0; a < active; ++a)
            {
                const double g0 = rings[a][i0];
                const double g1 = rings[a][i1];
                signals[a][j] = g0 + f * (g1 - g0);
            }
        }
    }

    const bool characterWanted = character.isActive() && designer.hasConvolver() && designer.hasCharacterEntry();
    double* wetPtr[2] = {wet[0].data(), wet[1].data()};
    double* dryPtr[2] = {dry[0].data(), dry[1].data()};
    double* differencePtr[2] = {characterDry[0].data(), characterDry[1].data()};
    designer.process(wetPtr, channels, count, wetPtr, dryPtr, characterWanted ? differencePtr : nullptr, factors);

    if (characterWanted)
    {
        double* harmonics[2] = {characterOut[0].data(), characterOut[1].data()};
        character.processReplace(differencePtr, harmonics, channels, count);
        characterRan = true;
        if ((kinds & BandFilter::kindOther) != 0)
            runBands(harmonics, channels, count, false, kinds);
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < count; ++n)
                wetPtr[c][n] += harmonics[c][n];
    }
    else if (characterRan)
    {
        character.clearChannels();
        characterRan = false;
    }
}

void EqEngine::processPathMix(int channels, int count, bool runBandsNow) noexcept
{
    const double value = runBandsNow ? 1.0 : 0.0;
    if (pathMixJump || fadeState == ModeFade::settling)
    {
        pathMix = pathMixTarget = value;
        pathMixCount = 0;
        pathMixJump = false;
    }
    else if (value != pathMixTarget)
    {
        pathMixTarget = value;
        pathMixCount = fadeLength20ms;
        pathMixStep = (value - pathMix) / fadeLength20ms;
    }

    if (pathMixCount <= 0)
    {
        if (pathMix == 0.0)
            for (int c = 0; c < channels; ++c)
                std::copy_n(dry[idx(c)].data(), count, wet[idx(c)].data());
        return;
    }
    for (int n = 0; n < count; ++n)
    {
        if (pathMixCount > 0)
        {
            if (--pathMixCount == 0)
                pathMix = pathMixTarget;
            else
                pathMix += pathMixStep;
        }
        for (int c = 0; c < channels; ++c)
        {
            double& w = wet[idx(c)][idx(n)];
            const double d = dry[idx(c)][idx(n)];
            w = (w - d) * pathMix + d;
        }
    }
}

void EqEngine::processFade(int channels, int count, bool kernelsInUse) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        switch (fadeState)
        {
        case ModeFade::fadingOut:
            fadeGain += fadeStep;
            if (--fadeCount <= 0)
            {
                fadeGain = 0.0;
                fadeState = ModeFade::silent;
            }
            break;
        case ModeFade::silent:
            fadeGain = 0.0;
            break;
        case ModeFade::settling:
            // A convolver can come before kernels of the settings in force: until they play, it passes its
            // delayed input, which must not be heard.
            fadeGain = 0.0;
            if (--fadeCount <= 0 && !kernelsInUse)
                fadeCount = 0;
            else if (fadeCount <= 0)
            {
                fadeState = ModeFade::fadingIn;
                fadeCount = fadeLength;
                fadeStep = 1.0 / fadeLength;
            }
            break;
        case ModeFade::fadingIn:
            fadeGain += fadeStep;
            if (--fadeCount <= 0)
            {
                fadeGain = 1.0;
                fadeState = ModeFade::none;
            }
            break;
        default:
            break;
        }
        for (int c = 0; c < channels; ++c)
            wet[idx(c)][idx(n)] *= fadeGain;
    }
}

} // namespace zolt
