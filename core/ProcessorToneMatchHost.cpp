/*
 * Forwards each call of the Tone Match host interface to the owning processor: its lock, sample
 * rate and block size, its input and side-chain capture rings, other instances reached through its
 * hub, and its band and depth parameters. Band writes and resets go through the shared band-edit
 * helpers, and commitUndoStep records the result as a step of the processor's settings history.
 */
#include "core/ProcessorToneMatchHost.h"

#include "core/BandParameterEdits.h"
#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"

namespace zolt
{

juce::CriticalSection& ProcessorToneMatchHost::stateLock()
{
    return processor.stateLock;
}

double ProcessorToneMatchHost::sampleRate() const
{
    return processor.getSampleRate();
}

int ProcessorToneMatchHost::blockSize() const
{
    return processor.getBlockSize();
}

const CaptureFifo& ProcessorToneMatchHost::inputCapture() const
{
    return processor.inputRing;
}

const CaptureFifo& ProcessorToneMatchHost::sideChainCapture() const
{
    return processor.sideChainRing;
}

const CaptureFifo* ProcessorToneMatchHost::instanceOutput(int instanceId) const
{
    // Only another instance the hub knows gives a ring; no hub, an unknown id or the processor's
    // own id give nullptr.
    if (processor.hub != nullptr)
        if (auto* other = processor.hub->find(instanceId); other != nullptr && other != &processor)
            return &other->outputRing;
    return nullptr;
}

juce::String ProcessorToneMatchHost::instanceName(int instanceId) const
{
    // Unlike instanceOutput, the processor's own id also yields a name here.
    if (processor.hub != nullptr)
        if (const auto* other = processor.hub->find(instanceId))
            return other->getDisplayName();
    return {};
}

bool ProcessorToneMatchHost::isBandUsed(int band) const
{
    const auto* used = processor.parameters.getParameter(bandParameterId(band, "used"));
    return used != nullptr && used->getValue() > 0.5f;
}

double ProcessorToneMatchHost::depthPercent() const
{
    const auto* depth = processor.parameters.getParameter("depth");
    // A missing "depth" parameter reads as 100.
    return depth != nullptr ? depth->convertFrom0to1(depth->getValue()) : 100.0;
}

void ProcessorToneMatchHost::setBandValue(int band, const char* suffix, float value)
{
    zolt::setBandValue(processor.parameters, band, suffix, value);
}

void ProcessorToneMatchHost::resetBand(int band)
{
    resetBandParameters(processor.parameters, band);
}

void ProcessorToneMatchHost::commitUndoStep()
{
    processor.history.commit();
}

void ProcessorToneMatchHost::workStarted()
{
    processor.keepTimerBusy();
}

} // namespace zolt
