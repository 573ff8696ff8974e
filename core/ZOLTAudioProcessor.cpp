#include "core/ZOLTAudioProcessor.h"

#include "core/ParameterIds.h"
#include "core/ParameterLayout.h"
#include "ui/ZOLTAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

using namespace zolt;

namespace
{

constexpr int maxNameLength = 40;

juce::String cutName(const juce::String& name)
{
    return name.trim().substring(0, maxNameLength);
}

} // namespace

ZOLTAudioProcessor::BusesProperties ZOLTAudioProcessor::makeBusesProperties()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true)
        .withInput("Side Chain", juce::AudioChannelSet::stereo(), false);
}

ZOLTAudioProcessor::ZOLTAudioProcessor()
    : juce::AudioProcessor(makeBusesProperties()), hub(InstanceHub::getShared()),
      parameters(*this, nullptr, "ZOLTParameters", createParameterLayout()), parameterCache(parameters), history(*this),
      uiState("UI"), presets(*this), midiLearn(*this), toneMatcher(toneMatchHost)
{
    bypassParameter = parameters.getParameter("bypass");

    // Every new instance starts from the user's defaults; a host restoring a stored state replaces them later.
    midiLearn.loadDefaults();
    presets.loadDefaultPreset();
    history.reset();

    parameterCache.takeSnapshot(snapshot);
    startTimer(busyTimerMs);

    // Registration comes last, so that other instances never find a half-built processor.
    instanceId = hub->nextId();
    hub->add(instanceId, this);
}

ZOLTAudioProcessor::~ZOLTAudioProcessor()
{
    hub->remove(this);
    cancelPendingUpdate();
    stopTimer();
}

const juce::String ZOLTAudioProcessor::getName() const
{
    return "ZOLT";
}

double ZOLTAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool ZOLTAudioProcessor::acceptsMidi() const
{
    return true;
}

bool ZOLTAudioProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorParameter* ZOLTAudioProcessor::getBypassParameter() const
{
    return bypassParameter;
}

juce::AudioProcessorEditor* ZOLTAudioProcessor::createEditor()
{
    return new ZOLTAudioProcessorEditor(*this);
}

bool ZOLTAudioProcessor::hasEditor() const
{
    return true;
}

int ZOLTAudioProcessor::getNumPrograms()
{
    return 1;
}

int ZOLTAudioProcessor::getCurrentProgram()
{
    return 0;
}

void ZOLTAudioProcessor::setCurrentProgram(int) {}

// VST3 hosts list the single program as a program list, and the format's validator rejects one without a name.
const juce::String ZOLTAudioProcessor::getProgramName(int)
{
    return "Default";
}

void ZOLTAudioProcessor::changeProgramName(int, const juce::String&) {}

void ZOLTAudioProcessor::updateTrackProperties(const TrackProperties& properties)
{
    {
        const juce::SpinLock::ScopedLockType sl(nameLock);
        trackName = properties.name.trim();
    }
    // Hosts call this on any thread; the listeners hear it on the message thread.
    hubNotifyWanted.store(true);
    triggerAsyncUpdate();
}

void ZOLTAudioProcessor::handleAsyncUpdate()
{
    if (busyTimerWanted.exchange(false))
        keepTimerBusy();
    if (hubNotifyWanted.exchange(false))
        hub->notifyChanged();
}

void ZOLTAudioProcessor::notifyHub()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        hub->notifyChanged();
    else
    {
        hubNotifyWanted.store(true);
        triggerAsyncUpdate();
    }
}

// ---- Names ----

juce::String ZOLTAudioProcessor::getInstanceName() const
{
    const juce::SpinLock::ScopedLockType sl(nameLock);
    return instanceName;
}

juce::String ZOLTAudioProcessor::getTrackName() const
{
    const juce::SpinLock::ScopedLockType sl(nameLock);
    return trackName;
}

juce::String ZOLTAudioProcessor::getWindowName() const
{
    const juce::SpinLock::ScopedLockType sl(nameLock);
    return windowName;
}

void ZOLTAudioProcessor::setInstanceName(const juce::String& name)
{
    const auto cut = cutName(name);
    {
        const juce::SpinLock::ScopedLockType sl(nameLock);
        instanceName = cut;
    }
    notifyHub();
}

void ZOLTAudioProcessor::setWindowName(const juce::String& name)
{
    const auto cut = cutName(name);
    {
        const juce::SpinLock::ScopedLockType sl(nameLock);
        if (cut == windowName)
            return;
        windowName = cut;
    }
    notifyHub();
}

bool ZOLTAudioProcessor::hasName() const
{
    const juce::SpinLock::ScopedLockType sl(nameLock);
    return instanceName.isNotEmpty() || trackName.isNotEmpty() || windowName.isNotEmpty();
}

juce::String ZOLTAudioProcessor::getDisplayName() const
{
    {
        const juce::SpinLock::ScopedLockType sl(nameLock);
        for (const auto* name : {&instanceName, &trackName, &windowName})
            if (name->isNotEmpty())
                return *name;
    }
    return "ZOLT " + juce::String(instanceId);
}

// ---- Timer and MIDI learn ----

void ZOLTAudioProcessor::timerCallback()
{
    reportLatency();
    provideMovingTables();
    applyMidi();
    toneMatcher.update();

    // Latency, moving-band tables and MIDI matter only with blocks: without them, and without Tone Match's work, a tick
    // would only wake the program. A block run since the last tick brings the busy rate back.
    const auto blocks = blocksProcessed.load(std::memory_order_relaxed);
    const bool toneMatchWorks = [this]
    {
        const juce::ScopedLock lock(stateLock);
        return toneMatcher.learning || toneMatcher.fileJob != nullptr;
    }();
    const bool busy = blocks != blocksSeen || toneMatchWorks;
    blocksSeen = blocks;
    // The timer's rate is the message thread's to set: a call from elsewhere (a test standing in for the timer)
    // leaves it alone.
    const int interval = busy ? busyTimerMs : idleTimerMs;
    if (juce::MessageManager::existsAndIsCurrentThread() && getTimerInterval() != interval)
        startTimer(interval);
}

void ZOLTAudioProcessor::keepTimerBusy()
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        busyTimerWanted.store(true);
        triggerAsyncUpdate();
    }
    else if (getTimerInterval() != busyTimerMs)
        startTimer(busyTimerMs);
}

void ZOLTAudioProcessor::provideMovingTables()
{
    engine.provideMovingTables();
    // prepareToPlay rebuilds the groups under the lock; while it holds it, the next tick makes their tables.
    const juce::SpinLock::ScopedTryLockType sl(groupLock);
    if (sl.isLocked())
        for (auto& g : speakerGroups)
            g.engine->provideMovingTables();
}

void ZOLTAudioProcessor::reportLatency(int patienceMs)
{
    // The one reporting may be inside a host call that waits for the thread asking now: so never wait long, and
    // leave the report to it, which reads the latency again before it lets go. Otherwise an older value read
    // before could reach the host after the newer one.
    latencyReportPending.store(true);
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + patienceMs;
    while (latencyReportPending.load())
    {
        bool idle = false;
        if (!latencyReporting.compare_exchange_strong(idle, true))
        {
            if (juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
                return;
            juce::Thread::sleep(1);
            continue;
        }
        latencyReportPending.store(false);
        // Only the main engine counts: every speaker group reserves the same latency.
        const auto latency = engine.latencySamples.load(std::memory_order_acquire);
        if (latency != getLatencySamples())
            setLatencySamples(latency);
        latencyReporting.store(false);
    }
}

void ZOLTAudioProcessor::applyMidi()
{
    MidiLearn::Callbacks callbacks;
    callbacks.selectedBand = [this] { return selectedBand; };
    callbacks.stepBand = [this](int direction) { stepBand(direction); };
    callbacks.deleteSelectedBand = [this] { deleteSelectedBand(); };
    midiLearn.process(callbacks);
}

void ZOLTAudioProcessor::stepBand(int direction)
{
    // The live parameter values, not the audio thread's copy.
    ParameterSnapshot current;
    parameterCache.takeSnapshot(current);

    const int d = direction > 0 ? 1 : -1;
    // With nothing selected, next searches from band 0 and previous from the last band.
    const int start = selectedBand >= 0 ? selectedBand : (d > 0 ? -1 : 0);
    for (int i = 1; i <= numBands; ++i)
    {
        const int candidate = (start + 2 * numBands + i * d) % numBands;
        if (current.bands[static_cast<std::size_t>(candidate)].used)
        {
            selectedBand = candidate;
            selectionRequest.exchange(candidate);
            return;
        }
    }
}

void ZOLTAudioProcessor::deleteSelectedBand()
{
    if (selectedBand < 0)
        return;

    if (auto* used = parameters.getParameter(bandParameterId(selectedBand, "used")))
    {
        used->beginChangeGesture();
        used->setValueNotifyingHost(0.0f);
        used->endChangeGesture();
        history.commit();
    }
    selectedBand = -1;
    selectionRequest.exchange(-1);
}

float ZOLTAudioProcessor::takeOutputPeak(int channel) noexcept
{
    if (channel < 0 || channel > 1)
        return 0.0f;
    return outputPeak[channel].exchange(0.0f);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZOLTAudioProcessor();
}
