// The signal processing of one speaker group: one or two channels in place, the optional side chain,
// one parameter snapshot per block. prepare/setInitialParameters/reset on the message thread while audio
// is stopped; process on the audio thread; latencySamples, meters and latencyForMode readable from any thread.
#pragma once

#include "core/ParameterSnapshot.h"
#include "engine/design/Digitise.h"
#include "engine/dynamics/BandDynamics.h"
#include "engine/focus/FocusProcessor.h"
#include "engine/linearphase/LinearPhaseDesigner.h"
#include "engine/oversampling/CharacterStage.h"
#include "engine/oversampling/Oversampler.h"
#include "engine/runtime/AutoGain.h"
#include "engine/runtime/BandFilter.h"
#include "engine/runtime/DelayLine.h"
#include "engine/runtime/DesignTimeBudget.h"
#include "engine/runtime/FlatCascade.h"
#include "engine/runtime/ListenStage.h"
#include "engine/runtime/MovingTableSupply.h"
#include "engine/runtime/OutputStage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zolt
{

// Per-band meters written at every control update on the audio thread and read on the message thread
// (relaxed atomics: a value one control update old is fine for every reader).
struct BandMeters
{
    std::array<std::atomic<float>, numBands> gainDb;      // dynamic gain in dB
    std::array<std::atomic<float>, numBands> levelDb;     // detector level in dB (-200 when silent / unused)
    std::array<std::atomic<float>, numBands> thresholdDb; // threshold in dB
    // A bit per band whose dynamics reach the output. The detector runs for every dynamic band, but a mode may
    // leave a band static (Linear Phase carries dynamics in a few kernels, and only up to High resolution).
    std::atomic<std::uint32_t> dynamicsInEffect;

    BandMeters() noexcept { reset(); }
    void reset() noexcept;
};

// A processing configuration: a ProcessingMode, linear-phase resolution (0 unless Linear Phase) and focus transform
// size (0 when focus is off).
struct ModeConfig
{
    int mode = modeZeroLatency;
    int resolution = resolutionLow;
    int focusSize = 0;

    bool operator==(const ModeConfig&) const = default;
};

class EqEngine
{
public:
    EqEngine();
    ~EqEngine();
    EqEngine(const EqEngine&) = delete;
    EqEngine& operator=(const EqEngine&) = delete;

    // Message thread, audio stopped. A rate of 0 or less is taken as 48000, a block size below 1 as 1,
    // the channel count is clamped to 0..2. Starts the linear-phase designer thread and resets.
    void prepare(double sampleRate, int maxBlockSize, int numChannels, int mode, int lpResolution);

    // Message thread, right after prepare: applies the snapshot's whole mode configuration (designing
    // linear-phase kernels on the calling thread when needed) so that latencySamples is final, and makes the
    // moving-band tables of the bands in use.
    void setInitialParameters(const ParameterSnapshot& snapshot);

    // Message thread, also while playing: makes the moving-band tables of bands that came into use since.
    void provideMovingTables() { movingTables.provideAsked(); }
    int getMovingTableCount() const noexcept { return movingTables.count(); }
    // The designer of refined moving-band designs (tests and benchmarks slow it down).
    BandDesignWorker& getBandDesignWorker() noexcept { return bandDesigns; }

    // Audio thread: processes the block in place. sideChain may be null (or have 0 channels): silence.
    // Does nothing before prepare.
    void process(float* const* channels, int numChannels, int numSamples, float* const* sideChain,
                 int sideChainChannels, const ParameterSnapshot& snapshot) noexcept;

    // Message thread (release-resources) and from prepare: clears all signal state, re-applies the mode.
    void reset();

    // Latency that a mode would have at the current rate (path latency only, focus not included).
    int latencyForMode(int mode, int resolution) const noexcept;

    // Written by the processor on the audio thread before every process call (its non-realtime flag):
    // in offline rendering a switch to Linear Phase waits for its kernels, and bands moving near Nyquist play their
    // refined designs at every control update.
    void setWaitForDesign(bool wait) noexcept;

    // Read-only views for the processor, the panels and tests.
    int getLatencySamples() const noexcept { return latencySamples.load(std::memory_order_relaxed); }
    bool hasAnyDynamics() const noexcept { return anyDynamics.load(std::memory_order_relaxed); }
    bool hasSideChainDynamics() const noexcept { return anySideChainDynamics.load(std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    int getControlInterval() const noexcept { return controlInterval; }
    // Mode-switch fade: out of the mode in force, silent until the new one is ready, silent while it settles (its
    // latency and one control interval), and in again.
    enum class ModeFade
    {
        none,
        fadingOut,
        silent,
        settling,
        fadingIn
    };
    int getFadeLength() const noexcept { return fadeLength; }
    int getFadeLength20ms() const noexcept { return fadeLength20ms; }
    int getRingLength() const noexcept { return ringLength; }
    int getMode() const noexcept { return mode; }
    int getOversampling() const noexcept { return oversampling; }
    int getFocusSize() const noexcept { return focusSizeInForce; }
    ModeFade getFadeState() const noexcept { return fadeState; }
    double getFadeGain() const noexcept { return fadeGain; }
    int getSamplesToControl() const noexcept { return samplesToControl; }
    std::int64_t getSampleCount() const noexcept { return sampleCount; }
    std::int64_t getControlCount() const noexcept { return controlCount; }

    // Biquad sections that gliding bands may design in one control update. Designs that do not refine near Nyquist
    // run on the audio thread; this bounds their share of one control interval when many bands move at once. Bands
    // that find the budget spent design in the following updates, the first of them claiming the budget first.
    static constexpr int designSectionsPerUpdate = 12;
    const BandFilter& getBand(int band) const noexcept { return bands[static_cast<std::size_t>(band)]; }
    const BandDynamics& getDynamics(int band) const noexcept { return dynamics[static_cast<std::size_t>(band)]; }
    const ListenStage& getListenStage() const noexcept { return listen; }
    const OutputStage& getOutputStage() const noexcept { return output; }
    double getAutoGainDb() const noexcept { return autoGain.getGainDb(); }
    ModeConfig modeConfig(const ParameterSnapshot& snapshot) const noexcept;
    // The linear-phase designer, for its display curves (message thread; it locks its own state).
    LinearPhaseDesigner& getDesigner() noexcept { return designer; }

    // The latency to report to the host: that of the last complete configuration, never of one that prepare has
    // begun and setInitialParameters (or the first control update) not yet completed. Written on the thread that
    // completes a configuration, read on any.
    std::atomic<int> latencySamples{0};
    // Per-band meters (audio thread writes, message thread reads).
    BandMeters meters;
    // Off: every band runs its own general path and every chunk ends at a control point, as a reference for the
    // flat cascades and the steady spans (same output bit for bit).
    void setFlatCascades(bool on) noexcept
    {
        flatCascades = on;
        steady = false;
    }

    // Listening: band 0..23 or -1 for none, and a ListenMode. Audio thread.
    int listenBand = -1;
    int listenMode = listenToBand;

private:
    using Pair = std::array<std::vector<double>, 2>;

    ModeConfig configInForce() const noexcept;
    void applyMode(const ModeConfig& target) noexcept;
    void completeConfiguration() noexcept;
    bool trySwitchMode(const ModeConfig& target) noexcept;
    void updateModeSwitch(const ParameterSnapshot& snapshot) noexcept;
    void updateControl(const ParameterSnapshot& snapshot) noexcept;
    bool settledAfterUpdate(const ParameterSnapshot& snapshot) const noexcept;
    void updateOutput(const ParameterSnapshot& snapshot) noexcept;
    void updateSolo(const ParameterSnapshot& snapshot) noexcept;
    void processChunk(float* const* host, int channels, int offset, int count, float* const* sideChainIn,
                      int sideChainChannels) noexcept;
    void detectDynamics(const double* first, const double* second, int sideChainChannels, int count) noexcept;
    // Runs one shape group over the buffers; kinds are the slot kinds active at the chunk's start.
    void runBands(double* const* buffers, int channels, int count, bool gainShapes, unsigned kinds) noexcept;
    void runBandsAndCharacter(double* const* buffers, int channels, int count, bool gainBands, bool otherBands,
                              bool characterOn, unsigned kinds) noexcept;
    void processLinearPhase(int channels, int count, unsigned kinds) noexcept;
    void processPathMix(int channels, int count, bool runBandsNow) noexcept;
    void processFade(int channels, int count, bool kernelsInUse) noexcept;
    BandContext bandContext() noexcept;

    // Rates and intervals.
    double sampleRate = 48000.0;
    int maxBlockSize = 0; // 0 until prepared: process is then a no-op
    int numChannels = 0;
    int chunkCapacity = 0; // largest chunk: min(controlInterval, maxBlockSize)
    int spanCapacity = 0;  // largest steady span: at least chunkCapacity, at most maxBlockSize
    int controlInterval = 32;
    int samplesToControl = 0;
    int fadeLength20ms = 960;
    double glideCoefficient = 0.1;
    double outputCoefficient = 0.1;
    bool firstUpdate = true;
    bool modeChanged = false;
    // False from the start of prepare until the configuration it begins is complete: until then the latency of the
    // configuration before stays published.
    bool configurationComplete = false;

    std::array<BandFilter, numBands> bands{};
    MovingTableSupply movingTables;
    // What the last block was given, and the bands whose parameters changed since their last update (a bit per
    // band): a quiet band whose inputs are the same skips its update.
    ParameterSnapshot snapshotSeen{};
    std::array<double, numBands> updatedGainDb{};
    double updatedDepth = -1.0;
    std::uint32_t bandsChanged = ~0u;
    std::uint32_t dynamicsWanted = 0; // bands whose dynamics the block's snapshot switches on
    int designCursor = 0;             // the band that claims the design budget first in the next control update
    DesignTimeBudget designTime;      // in real time, besides the sections
    // What one design of each band took last, in real time; 0 before its first.
    std::array<double, numBands> designSeconds{};
    // The last control update left the engine where another with the same snapshot would change nothing and no
    // stage moves within a chunk: until the snapshot (or the listened band) changes, the following control points
    // only count, and chunks run on across them.
    bool steady = false;
    bool snapshotChanged = true;                                // since the last control update
    DigitiseGrids digitiseGrids;                                // for the rate the bands run at
    DesignWorkspacePtr designWorkspace = makeDesignWorkspace(); // the bands' own full designs' scratch (audio thread)
    FlatCascade flat;
    bool flatCascades = true;
    Pair wet, dry;

    // Mode in force.
    int mode = modeZeroLatency;
    int oversampling = 1;
    double runSampleRate = 48000.0;
    int runControlInterval = 32;
    int runFadeLength = 960;
    int oversamplerLatency = 0;
    int pathLatency = 0;
    int focusSizeInForce = 0;
    Oversampler oversampler;
    DelayLine dryDelay;
    Pair upsampled, characterDry;
    std::vector<double> bandScratch;

    ModeFade fadeState = ModeFade::none; // mode-switch fade
    double fadeGain = 1.0;
    double fadeStep = 0.0;
    int fadeCount = 0;
    int fadeLength = 240;

    // Analog Phase: mix between the oversampled path (1) and the delayed dry signal (0).
    double pathMix = 0.0;
    double pathMixStep = 0.0;
    double pathMixTarget = 0.0;
    int pathMixCount = 0;
    bool pathMixJump = true;

    CharacterStage character;
    bool characterRan = false;

    // Refined Zero Latency and Analog Phase designs of bands that move near Nyquist, made off the audio thread.
    BandDesignWorker bandDesigns;
    bool waitForDesign = false; // audio thread: rendering offline

    // Linear Phase.
    LinearPhaseDesigner designer;
    int lpResolution = resolutionMedium;
    std::array<std::vector<double>, numBands> gainRings;
    std::array<std::vector<double>, numBands> gainSignals;
    std::array<std::int64_t, numBands> lastNonZeroGain{}; // control count of the last non-zero ring entry, or -1
    int ringLength = 1;
    std::int64_t controlCount = 0;
    std::int64_t sampleCount = 0;
    Pair characterOut;

    FocusProcessor focus;
    DelayLine sideChainDelay;
    Pair sideChainDelayed;

    OutputStage output;
    AutoGain autoGain;
    ListenStage listen;

    std::array<BandDynamics, numBands> dynamics{};
    std::array<double, numBands> dynamicGainDb{};
    Pair sideChain, detectorInput;
    std::atomic<bool> anyDynamics{false};
    std::atomic<bool> anySideChainDynamics{false};
};

} // namespace zolt
