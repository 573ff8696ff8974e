// Test-only access to what no view of an instance may reach: its engines, the state the audio thread hands over
// (meters' sources, peaks, listening, the selection MIDI learn asks for) and the capture rings' writing side, so
// that tests can stand in for the audio thread and look inside it. Everything else goes through the controller.
#pragma once

#include "core/ZOLTAudioProcessor.h"

struct ProcessorInternals
{
    static zolt::EqEngine& engine(ZOLTAudioProcessor& p) noexcept { return p.engine; }
    static std::vector<zolt::GroupEngine>& speakerGroups(ZOLTAudioProcessor& p) noexcept { return p.speakerGroups; }
    static zolt::ParameterSnapshot& snapshot(ZOLTAudioProcessor& p) noexcept { return p.snapshot; }
    static zolt::ParameterCache& parameterCache(ZOLTAudioProcessor& p) noexcept { return p.parameterCache; }
    static std::atomic<float> (&outputPeak(ZOLTAudioProcessor& p) noexcept)[2] { return p.outputPeak; }
    static std::atomic<int>& selectionRequest(ZOLTAudioProcessor& p) noexcept { return p.selectionRequest; }
    static std::atomic<bool>& groupMode(ZOLTAudioProcessor& p) noexcept { return p.groupMode; }
    static std::atomic<int>& listenBand(ZOLTAudioProcessor& p) noexcept { return p.listenBand; }
    static std::atomic<bool>& listenMode(ZOLTAudioProcessor& p) noexcept { return p.listenMode; }
    static std::mutex& restoreLock(ZOLTAudioProcessor& p) noexcept { return p.restoreLock; }
    static zolt::CaptureFifo& inputRing(ZOLTAudioProcessor& p) noexcept { return p.inputRing; }
    static zolt::CaptureFifo& outputRing(ZOLTAudioProcessor& p) noexcept { return p.outputRing; }
    static zolt::CaptureFifo& sideChainRing(ZOLTAudioProcessor& p) noexcept { return p.sideChainRing; }
};
