// The audio processor of one instance: buses, parameters, engines, capture rings, history, presets, MIDI learn,
// Tone Match and names. Constructed and destroyed on the message thread; processBlock runs on the audio thread.
#pragma once

#include "core/CaptureFifo.h"
#include "core/InstanceController.h"
#include "core/InstanceHub.h"
#include "core/MidiLearn.h"
#include "core/ParameterCache.h"
#include "core/ParameterSnapshot.h"
#include "core/PresetManager.h"
#include "core/ProcessorToneMatchHost.h"
#include "core/SettingsHistory.h"
#include "core/SpeakerGroups.h"
#include "engine/EqEngine.h"
#include "tonematch/ToneMatcher.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ZOLTAudioProcessor : public juce::AudioProcessor, public juce::Timer, public juce::AsyncUpdater
{
public:
    ZOLTAudioProcessor();
    ~ZOLTAudioProcessor() override;

    // Framework overrides, in the framework's declaration order.
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void updateTrackProperties(const TrackProperties& properties) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The timer (message thread): latency, moving-band tables, MIDI learn, Tone Match. Every busyTimerMs while
    // blocks are processed or Tone Match works; with neither it has nothing to carry and looks only every idleTimerMs.
    void timerCallback() override;
    static constexpr int busyTimerMs = 50, idleTimerMs = 1000;
    // Back to the busy rate, for work that does not come through processBlock: at once on the message thread, soon
    // from any other thread but the audio thread.
    void keepTimerBusy();
    // Tells the hub's listeners, on the message thread, that names changed.
    void handleAsyncUpdate() override;

    static BusesProperties makeBusesProperties();

    // The "ZOLT" state tree as getStateInformation stores it.
    juce::ValueTree createStateTree();
    // Applies a "ZOLT" tree or a bare "ZOLTParameters" tree; true when parameters were restored.
    bool applyStateTree(const juce::ValueTree& tree);
    // A complete, valid "ZOLTParameters" tree (one PARAM per parameter, in order) from a stored one.
    juce::ValueTree convertParameterTree(const juce::ValueTree& stored) const;
    // The live parameter tree with its PARAM children in layout order.
    juce::ValueTree parameterStateInLayoutOrder();

    // Names; any thread (each access holds nameLock briefly).
    juce::String getInstanceName() const;
    juce::String getTrackName() const;
    juce::String getWindowName() const;
    void setInstanceName(const juce::String& name);
    void setWindowName(const juce::String& name);
    bool hasName() const;
    juce::String getDisplayName() const;

    // MIDI learn commands (message thread, from the timer).
    void applyMidi();
    void stepBand(int direction);
    void deleteSelectedBand();

    // The largest output magnitude of channel 0 or 1 since the previous call; 0 for any other channel.
    float takeOutputPeak(int channel) noexcept;

    // Meters of all engines combined (message thread; they never wait).
    float getBandThreshold(int band) const;
    float getBandLevel(int band) const;
    float getBandDynamicGain(int band) const;
    // A bit per band whose dynamics some engine applies to the audio.
    std::uint32_t getDynamicsInEffect() const;
    // Bit mask of the speaker slots of the main output layout.
    int getSpeakerMask() const;

    static bool anyBandUsesFocus(const zolt::ParameterSnapshot& snapshot) noexcept;
    static void makeGroupSnapshot(zolt::ParameterSnapshot& out, const zolt::ParameterSnapshot& in,
                                  const zolt::SpeakerGroup& group, bool usesFocus) noexcept;
    // Appends the mean of all the buffer's channels, in chunks of mixBuffer.
    void pushToRing(zolt::CaptureFifo& ring, const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // What the editor's views may see and do of this instance; they hold this, never the processor.
    zolt::InstanceController& controller() noexcept { return viewController; }
    const zolt::InstanceController& controller() const noexcept { return viewController; }

private:
    friend class zolt::InstanceController;
    // Parts of the instance that share its lock, parameters and history.
    friend class zolt::SettingsHistory;
    friend class zolt::PresetManager;
    friend class zolt::ProcessorToneMatchHost;
    // Tests only: the engines and the audio-thread hand-over state that no view reaches.
    friend struct ProcessorInternals;

    // Members, in construction order.
    std::shared_ptr<zolt::InstanceHub> hub;
    int instanceId = 0;
    juce::AudioProcessorValueTreeState parameters;
    zolt::ParameterCache parameterCache;
    zolt::EqEngine engine;
    zolt::ParameterSnapshot snapshot; // the current block's values (audio thread)
    juce::RangedAudioParameter* bypassParameter = nullptr;
    // Written only by processBlock on the audio thread; read by position anywhere.
    zolt::CaptureFifo inputRing, outputRing, sideChainRing;
    // Rebuilt only by prepareToPlay; the audio thread reads them without a lock (no block runs during
    // preparation), the meter accessors under a single try of groupLock.
    std::vector<zolt::GroupEngine> speakerGroups;
    zolt::SpeakerGroup mainGroup;
    zolt::ParameterSnapshot mainGroupSnapshot;
    // True while the main output bus has 3 or more channels; written by prepareToPlay, read by the editor.
    std::atomic<bool> groupMode{false};
    int channelMeter[16]{};
    std::vector<float> mixBuffer;
    juce::SpinLock groupLock;
    // Raised by the audio thread (load, compare, store); taken by the message thread with exchange.
    std::atomic<float> outputPeak[2]{{0.0f}, {0.0f}};
    // Written by the editor's panels, read by the audio thread once per block.
    std::atomic<int> listenBand{-1};
    std::atomic<bool> listenMode{false};
    // Separates the host's state calls from the message thread: held by get/setStateInformation and by every
    // message-thread user of what they read or write (history, A/B slots, MIDI map, current preset, Tone Match,
    // the "UI" tree). Never taken on the audio thread.
    juce::CriticalSection stateLock;
    // Restores of the state, one at a time: each sets its names, preset and parameters whole before the next
    // begins. Held across the parameters' host notifications, so only restores ever wait for it.
    std::mutex restoreLock;
    zolt::SettingsHistory history;
    juce::ValueTree uiState;
    zolt::PresetManager presets;
    zolt::MidiLearn midiLearn;
    int selectedBand = -1; // message thread only
    // A band selection asked for by MIDI learn: -2 nothing pending, -1 deselect, 0..23 that band.
    std::atomic<int> selectionRequest{-2};
    zolt::ProcessorToneMatchHost toneMatchHost{*this};
    zolt::ToneMatcher toneMatcher;
    juce::String instanceName, trackName, windowName; // guarded by nameLock
    juce::SpinLock nameLock;
    // The host thread (prepareToPlay) and the message thread (timer) both report the latency: one at a time, and
    // a report asked for while another runs is made by that one before it ends.
    std::atomic<bool> latencyReportPending{false}, latencyReporting{false};
    zolt::InstanceController viewController{*this};

    // Runs one group's engine on its channels of the main bus.
    void runGroup(zolt::EqEngine& groupEngine, const zolt::SpeakerGroup& group, zolt::ParameterSnapshot& groupSnapshot,
                  juce::AudioBuffer<float>& main, int count, float* const* sideChain, int sideChainChannels,
                  bool usesFocus) noexcept;
    void copyListenState(zolt::EqEngine& target) noexcept;
    // Makes the moving-band tables that bands of the engines asked for since they came into use.
    void provideMovingTables();
    // Tells the host the engine's latency. A thread that finds another telling it waits up to patienceMs, then
    // leaves its report to the one telling.
    void reportLatency(int patienceMs = 0);
    // Counted by processBlock so the timer sees that blocks run; it wraps harmlessly.
    std::atomic<std::uint32_t> blocksProcessed{0};
    std::uint32_t blocksSeen = 0;
    // What the asynchronous update has to do on the message thread: speed up the timer, tell the hub.
    std::atomic<bool> busyTimerWanted{false}, hubNotifyWanted{false};
    // notifyChanged on the message thread; from any other thread through the asynchronous update.
    void notifyHub();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZOLTAudioProcessor)
};
