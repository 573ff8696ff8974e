// The processor's side of Tone Match: its lock, capture rings, rate, hub and band parameters behind the matcher's
// narrow interface. Lives inside the processor; message thread, except stateLock.
#pragma once

#include "tonematch/ToneMatchHost.h"

class ZOLTAudioProcessor;

namespace zolt
{

class ProcessorToneMatchHost final : public ToneMatchHost
{
public:
    explicit ProcessorToneMatchHost(ZOLTAudioProcessor& owner) : processor(owner) {}

    juce::CriticalSection& stateLock() override;
    double sampleRate() const override;
    int blockSize() const override;
    const CaptureFifo& inputCapture() const override;
    const CaptureFifo& sideChainCapture() const override;
    const CaptureFifo* instanceOutput(int instanceId) const override;
    juce::String instanceName(int instanceId) const override;
    bool isBandUsed(int band) const override;
    double depthPercent() const override;
    void setBandValue(int band, const char* suffix, float value) override;
    void resetBand(int band) override;
    void commitUndoStep() override;
    void workStarted() override;

private:
    ZOLTAudioProcessor& processor;
};

} // namespace zolt
