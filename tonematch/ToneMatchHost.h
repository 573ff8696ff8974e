// What Tone Match needs of the instance it serves: the lock it shares with the plug-in state, the captured audio
// and its rate, other instances' output, and its band parameters. Message thread, except stateLock (any thread).
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zolt
{

class CaptureFifo;

class ToneMatchHost
{
public:
    virtual ~ToneMatchHost() = default;

    // Held by every read or change of the matcher's state; the host's state calls hold it as well.
    virtual juce::CriticalSection& stateLock() = 0;
    // 0 before the instance was prepared.
    virtual double sampleRate() const = 0;
    virtual int blockSize() const = 0;

    // The instance's own input, its side chain, and the output of another open instance (nullptr when that is
    // gone or is this instance).
    virtual const CaptureFifo& inputCapture() const = 0;
    virtual const CaptureFifo& sideChainCapture() const = 0;
    virtual const CaptureFifo* instanceOutput(int instanceId) const = 0;
    // Another instance's display name; empty when it is gone.
    virtual juce::String instanceName(int instanceId) const = 0;

    // Band parameters in their own units, each write one host gesture.
    virtual bool isBandUsed(int band) const = 0;
    // The global depth, in percent: where a band's point sits depends on it.
    virtual double depthPercent() const = 0;
    virtual void setBandValue(int band, const char* suffix, float value) = 0;
    virtual void resetBand(int band) = 0;
    // Closes the edits so far as one undo step.
    virtual void commitUndoStep() = 0;
    // Work that the host's timer carries has started (learning, a file being read): the timer takes it up at once
    // instead of at its slow idle rate.
    virtual void workStarted() = 0;
};

} // namespace zolt
