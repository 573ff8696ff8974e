// Listening to one band: the listen filter (the region a band acts on, or what its dynamics listen to) and
// the 20 ms cross-fade between the normal output and the listened signal. Audio thread only.
#pragma once

#include "core/ParameterSnapshot.h"
#include "engine/design/FilterSpec.h"
#include "engine/runtime/BandDesignWorker.h"
#include "engine/runtime/RampedCascade.h"
#include "engine/runtime/WorkerParts.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zolt
{

// What a listened band lets through: its own filter, or the range its dynamics are triggered by.
enum ListenMode : int
{
    listenToBand = 0,
    listenToTrigger = 1
};

// The filter spec a band is heard through when listened to (gain 0, proportional Q off).
FilterSpec listenSpecFor(const BandParams& band) noexcept;

class ListenStage
{
public:
    void prepare(int chunkCapacity);
    void reset() noexcept;

    // Once per control update: designs the listen filter for the band (or none) and sets the mix target. designHere:
    // the filter is designed at once (rendering offline, or without a worker); otherwise the worker designs it while
    // the stage listens through the filter it has, and listening starts when the first one comes. grids (used where
    // prepared for sampleRate) and workspace, where given, serve the designs made here: on the audio thread, whose
    // stack may be small, the workspace holds their scratch (DesignWorkspace.h).
    void update(const ParameterSnapshot& snapshot, int listenBand, int listenMode, double sampleRate,
                int controlInterval, int fadeLength20ms, BandDesignWorker* worker = nullptr, bool designHere = true,
                const DigitiseGrids* grids = nullptr, DesignWorkspace* workspace = nullptr) noexcept;

    // The listen mix ramps or is above 0.
    bool isActive() const noexcept { return listenMixCount > 0 || listenMix > 0.0; }
    bool usesSideChain() const noexcept { return listenUsesSideChain; }

    // Replaces wet by the listened signal (dry, or the side chain) in proportion to the listen mix.
    void process(double* const* wet, const double* const* dry, const double* const* sideChain, int channels, int count,
                 double* scratch) noexcept;

    double getMix() const noexcept { return listenMix; }
    double getMixTarget() const noexcept { return listenMixTarget; }
    const FilterSpec& getSpec() const noexcept { return listenSpec; }
    bool isTriggerDesigned() const noexcept { return listenTriggerDesigned; }
    const RampedCascade& getFilter() const noexcept { return listenFilter; }

private:
    void takeDesign(const BiquadCascade& design, bool mayRamp, int controlInterval) noexcept;
    // The listen filter for parts designs joined, unless it waits: made here, or by the worker.
    WorkerParts::Handover designFor(const WorkerParts::Specs& specs, int parts, double sampleRate,
                                    BandDesignWorker* worker, bool designHere, BiquadCascade& design,
                                    const DigitiseGrids* grids, DesignWorkspace* workspace) noexcept;

    bool listenTriggerDesigned = false;
    bool listenUsesSideChain = false;
    RampedCascade listenFilter;
    FilterSpec listenSpec{};
    BandParams listenTriggerParams{};
    bool listenDesigned = false;
    double listenMix = 0.0;
    double listenMixStep = 0.0;
    double listenMixTarget = 0.0;
    int listenMixCount = 0;
    bool listenFilterHeld = false; // the listen filter holds some design since the last reset
    // The listen filter's parts as the worker makes them in real time; its slots serve every band and both modes.
    WorkerParts fromWorker;
    bool listenFollows = false; // the filter in use was designed for an earlier setting of the band
    int followedBand = -1;
    int followedMode = -1;
    std::vector<double> listenInput[2];
};

} // namespace zolt
