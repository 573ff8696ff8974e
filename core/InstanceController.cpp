/*
 * Forwards every view request to the owning processor. Each member reads or writes one processor
 * field, engine, lock or capture ring, so the controller keeps no state beyond that reference.
 * Other instances are reached through the processor's shared hub, and each processor found there
 * is handed back as its own controller. Listening goes through relaxed atomics that the audio
 * thread reads later.
 */
#include "core/InstanceController.h"

#include "core/ZOLTAudioProcessor.h"

namespace zolt
{

InstanceController::InstanceController(ZOLTAudioProcessor& owner) noexcept : processor(owner) {}

int InstanceController::instanceId() const noexcept
{
    return processor.instanceId;
}

InstanceHub* InstanceController::hub() const noexcept
{
    return processor.hub.get();
}

InstanceController* InstanceController::find(int id) const
{
    // With no hub, nothing is found, not even this instance under its own id.
    if (processor.hub != nullptr)
        if (auto* other = processor.hub->find(id))
            return &other->controller();
    return nullptr;
}

std::vector<InstanceController*> InstanceController::instances() const
{
    std::vector<InstanceController*> all;
    // Null entries in the hub's list are skipped, so the result can be shorter than the hub's own
    // list.
    if (processor.hub != nullptr)
        for (auto* other : processor.hub->getInstances())
            if (other != nullptr)
                all.push_back(&other->controller());
    return all;
}

juce::AudioProcessorValueTreeState& InstanceController::parameters() noexcept
{
    return processor.parameters;
}

const juce::Array<juce::AudioProcessorParameter*>& InstanceController::parameterList() const noexcept
{
    return processor.getParameters();
}

void InstanceController::takeSnapshot(ParameterSnapshot& out) const noexcept
{
    processor.parameterCache.takeSnapshot(out);
}

double InstanceController::sampleRate() const noexcept
{
    return processor.getSampleRate();
}

SettingsHistory& InstanceController::history() noexcept
{
    return processor.history;
}

PresetManager& InstanceController::presets() noexcept
{
    return processor.presets;
}

MidiLearn& InstanceController::midiLearn() noexcept
{
    return processor.midiLearn;
}

ToneMatcher& InstanceController::toneMatcher() noexcept
{
    return processor.toneMatcher;
}

ToneMatchHost& InstanceController::toneMatchHost() noexcept
{
    return processor.toneMatchHost;
}

juce::CriticalSection& InstanceController::stateLock() noexcept
{
    return processor.stateLock;
}

juce::ValueTree& InstanceController::uiState() noexcept
{
    return processor.uiState;
}

const CaptureFifo& InstanceController::inputRing() const noexcept
{
    return processor.inputRing;
}

const CaptureFifo& InstanceController::outputRing() const noexcept
{
    return processor.outputRing;
}

const CaptureFifo& InstanceController::sideChainRing() const noexcept
{
    return processor.sideChainRing;
}

float InstanceController::bandThreshold(int band) const
{
    return processor.getBandThreshold(band);
}

float InstanceController::bandLevel(int band) const
{
    return processor.getBandLevel(band);
}

float InstanceController::bandDynamicGain(int band) const
{
    return processor.getBandDynamicGain(band);
}

std::uint32_t InstanceController::dynamicsInEffect() const
{
    return processor.getDynamicsInEffect();
}

int InstanceController::speakerMask() const
{
    return processor.getSpeakerMask();
}

float InstanceController::takeOutputPeak(int channel) noexcept
{
    return processor.takeOutputPeak(channel);
}

bool InstanceController::groupMode() const noexcept
{
    // A relaxed load, because only the flag itself is read and no other data is ordered behind it.
    return processor.groupMode.load(std::memory_order_relaxed);
}

int InstanceController::latencyForMode(int mode, int resolution) const noexcept
{
    return processor.engine.latencyForMode(mode, resolution);
}

bool InstanceController::copyLinearPhaseCurves(std::vector<float>& left, std::vector<float>& right, int& version)
{
    // Passes the caller's version straight to the engine's designer, which uses it to decide
    // whether left and right receive new curves.
    return processor.engine.getDesigner().copyDisplayCurves(left, right, version);
}

void InstanceController::listenTo(int band, bool trigger) noexcept
{
    processor.listenMode.store(trigger, std::memory_order_relaxed);
    processor.listenBand.store(band, std::memory_order_relaxed);
}

void InstanceController::stopListening() noexcept
{
    // -1 marks that no band is listened to; listenBand returns it until the next listenTo.
    processor.listenBand.store(-1, std::memory_order_relaxed);
    processor.listenMode.store(false, std::memory_order_relaxed);
}

int InstanceController::listenBand() const noexcept
{
    return processor.listenBand.load(std::memory_order_relaxed);
}

bool InstanceController::listensToTrigger() const noexcept
{
    return processor.listenMode.load(std::memory_order_relaxed);
}

int InstanceController::selectedBand() const noexcept
{
    return processor.selectedBand;
}

void InstanceController::setSelectedBand(int band) noexcept
{
    // A plain field write, unlike the atomics used for listening, so reads and writes of the
    // selection stay on the message thread.
    processor.selectedBand = band;
}

int InstanceController::takeSelectionRequest() noexcept
{
    // Exchanging with -2 hands over a pending request exactly once and resets it to nothing. A
    // pending 3 comes back on this call, and the next call returns -2 until MIDI learn asks again.
    return processor.selectionRequest.exchange(-2);
}

juce::String InstanceController::displayName() const
{
    return processor.getDisplayName();
}

juce::String InstanceController::instanceName() const
{
    return processor.getInstanceName();
}

bool InstanceController::hasName() const
{
    return processor.hasName();
}

void InstanceController::setInstanceName(const juce::String& name)
{
    processor.setInstanceName(name);
}

void InstanceController::setWindowName(const juce::String& name)
{
    processor.setWindowName(name);
}

} // namespace zolt
