// What the editor's views may see and do of one instance: its parameters and band values, history, presets,
// MIDI learn, Tone Match, capture rings and meters, names, listening and band selection, and the other instances
// of the process. The views hold this and never the processor, whose engines and audio-thread state stay its own.
// Message thread, unless a member says otherwise.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

class ZOLTAudioProcessor;

namespace zolt
{

class CaptureFifo;
class InstanceHub;
class MidiLearn;
class PresetManager;
class SettingsHistory;
class ToneMatcher;
class ToneMatchHost;
struct ParameterSnapshot;

class InstanceController
{
public:
    explicit InstanceController(ZOLTAudioProcessor& processor) noexcept;

    // Identity, and the other instances of the process through the shared hub.
    int instanceId() const noexcept;
    InstanceHub* hub() const noexcept;
    // The live instance with this id (this one included), or null.
    InstanceController* find(int id) const;
    // Every live instance, in the order they registered.
    std::vector<InstanceController*> instances() const;

    // Parameters: the tree views bind to and edit, the processor's list in layout order, and a plain copy of
    // every value (any thread).
    juce::AudioProcessorValueTreeState& parameters() noexcept;
    const juce::Array<juce::AudioProcessorParameter*>& parameterList() const noexcept;
    void takeSnapshot(ParameterSnapshot& out) const noexcept;
    double sampleRate() const noexcept;

    // The parts that keep their own locking: history, presets, MIDI learn and Tone Match.
    SettingsHistory& history() noexcept;
    PresetManager& presets() noexcept;
    MidiLearn& midiLearn() noexcept;
    ToneMatcher& toneMatcher() noexcept;
    ToneMatchHost& toneMatchHost() noexcept;
    // The lock the host's state calls hold; view settings and Tone Match settings are read and written under it.
    juce::CriticalSection& stateLock() noexcept;
    // The "UI" tree of view settings, stored with the state; only under stateLock.
    juce::ValueTree& uiState() noexcept;

    // What the audio thread captured, for the analysers; read by position (any thread).
    const CaptureFifo& inputRing() const noexcept;
    const CaptureFifo& outputRing() const noexcept;
    const CaptureFifo& sideChainRing() const noexcept;

    // Meters of all engines combined; they never wait.
    float bandThreshold(int band) const;
    float bandLevel(int band) const;
    float bandDynamicGain(int band) const;
    std::uint32_t dynamicsInEffect() const;
    int speakerMask() const;
    // The largest output magnitude of channel 0 or 1 since the previous call.
    float takeOutputPeak(int channel) noexcept;
    // True while the main output has 3 or more channels (speaker groups).
    bool groupMode() const noexcept;
    // The latency a processing mode and resolution would have at the current rate.
    int latencyForMode(int mode, int resolution) const noexcept;
    // The latest Linear Phase curves when they changed since version; true then.
    bool copyLinearPhaseCurves(std::vector<float>& left, std::vector<float>& right, int& version);

    // Listening to one band (or its trigger range) alone; the audio thread picks it up at the next block.
    void listenTo(int band, bool trigger) noexcept;
    void stopListening() noexcept;
    int listenBand() const noexcept;
    bool listensToTrigger() const noexcept;

    // The band the views have selected, which MIDI learn steps from; and a selection MIDI learn asked for since
    // the last call (-2 nothing, -1 deselect, else that band).
    int selectedBand() const noexcept;
    void setSelectedBand(int band) noexcept;
    int takeSelectionRequest() noexcept;

    // Names.
    juce::String displayName() const;
    juce::String instanceName() const;
    bool hasName() const;
    void setInstanceName(const juce::String& name);
    void setWindowName(const juce::String& name);

private:
    ZOLTAudioProcessor& processor;
};

} // namespace zolt
