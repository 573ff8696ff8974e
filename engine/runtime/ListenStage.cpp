/*
 * Builds and plays the path a listened band is heard through. listenSpecFor maps a band's shape to
 * the filter that passes the region the band acts on. update runs once per control update: it
 * decides whether the listen filter needs a new design, has it made here or fetched from the
 * worker, and sets the mix target. process filters the dry or side-chain input and cross-fades it
 * into the wet signal. Both share listenFilter, the mix ramp and the flags listenDesigned,
 * listenFilterHeld and listenFollows; prepare must run before process so each channel's input
 * buffer holds a whole chunk.
 */
#include "engine/runtime/ListenStage.h"

#include "engine/design/Digitise.h"
#include "engine/dynamics/BandDynamics.h"

#include <algorithm>
#include <limits>

namespace zolt
{

// Peaking shapes are heard through a band-pass at the band's frequency and Q. Shelves and cuts are
// heard through the opposite cut, so what is heard is the side the band changes or removes. A
// band-pass is heard through a notch, and tilts through a wide band-pass.
FilterSpec listenSpecFor(const BandParams& band) noexcept
{
    FilterSpec spec;
    spec.frequency = band.freq;
    spec.gain = 0.0;
    spec.proportionalQ = false;
    spec.q = band.q;
    spec.slope = 12.0;
    switch (band.shape)
    {
    case shapeBell:
    case shapeNotch:
    case shapeAllPass:
        spec.shape = shapeBandPass;
        break;
    // A shelf has no slope of its own, so it is heard through the default 12 slope at Q 1, on the
    // side the shelf raises or lowers.
    case shapeLowShelf:
        spec.shape = shapeHighCut;
        spec.q = 1.0;
        break;
    case shapeHighShelf:
        spec.shape = shapeLowCut;
        spec.q = 1.0;
        break;
    // A cut is heard through the opposite cut at its own slope, which passes exactly what it
    // removes.
    case shapeLowCut:
        spec.shape = shapeHighCut;
        spec.slope = band.slope;
        break;
    case shapeHighCut:
        spec.shape = shapeLowCut;
        spec.slope = band.slope;
        break;
    case shapeBandPass:
        spec.shape = shapeNotch;
        spec.slope = band.slope;
        break;
    case shapeTiltShelf:
    case shapeTilt:
    default:
        spec.shape = shapeBandPass;
        spec.q = 0.4;
        break;
    }
    return spec;
}

void ListenStage::prepare(int chunkCapacity)
{
    // There are two buffers, one per channel. Each holds at least one sample, even when
    // chunkCapacity is 0.
    for (auto& v : listenInput)
        v.assign(static_cast<std::size_t>(std::max(chunkCapacity, 1)), 0.0);
}

void ListenStage::reset() noexcept
{
    listenTriggerDesigned = false;
    listenUsesSideChain = false;
    listenFilter.clear();
    listenSpec = FilterSpec{};
    resetBands(&listenTriggerParams, 1);
    listenDesigned = false;
    listenFilterHeld = false;
    listenFollows = false;
    followedBand = followedMode = -1;
    // Designs still in flight are dropped, so none can land after the reset.
    fromWorker.handOver();
    listenMix = listenMixStep = listenMixTarget = 0.0;
    listenMixCount = 0;
}

void ListenStage::takeDesign(const BiquadCascade& design, bool mayRamp, int controlInterval) noexcept
{
    // A ramp needs the same section count. Otherwise, for example going from a two-section trigger
    // design to a one-section band design, the state is cleared and the coefficients jump.
    if (mayRamp && design.sectionCount == listenFilter.getSectionCount())
    {
        listenFilter.rampTo(design, controlInterval);
    }
    else
    {
        listenFilter.clear();
        listenFilter.setCoefficients(design);
    }
    listenFilterHeld = true;
    fromWorker.setInUse();
}

WorkerParts::Handover ListenStage::designFor(const WorkerParts::Specs& specs, int parts, double sampleRate,
                                             BandDesignWorker* worker, bool designHere, BiquadCascade& design,
                                             const DigitiseGrids* grids, DesignWorkspace* workspace) noexcept
{
    // With a worker, fetch reports waits when no design has come yet. It reports follows when the
    // design it gives was made for an earlier setting.
    if (worker != nullptr && !designHere)
        return fromWorker.fetch(*worker, BandDesignWorker::listenSlot(0), specs, parts, sampleRate, design);
    // Made here: each part's sections are appended into one cascade. The grids and workspace are
    // used only when both are given.
    design = BiquadCascade{};
    for (int p = 0; p < parts; ++p)
    {
        const FilterSpec& spec = specs[static_cast<std::size_t>(p)];
        appendSections(design, grids != nullptr && workspace != nullptr
                                   ? designDigital(spec, sampleRate, *grids, *workspace)
                                   : designDigital(spec, sampleRate));
    }
    return WorkerParts::Handover::complete;
}

void ListenStage::update(const ParameterSnapshot& snapshot, int listenBand, int listenMode, double sampleRate,
                         int controlInterval, int fadeLength20ms, BandDesignWorker* worker, bool designHere,
                         const DigitiseGrids* grids, DesignWorkspace* workspace) noexcept
{
    double target = 0.0;
    // An out-of-range or unused band leaves the target at 0, so listening fades out.
    if (listenBand >= 0 && listenBand < numBands && snapshot.bands[static_cast<std::size_t>(listenBand)].used)
    {
        const BandParams& band = snapshot.bands[static_cast<std::size_t>(listenBand)];
        if (listenBand != followedBand || listenMode != followedMode)
        {
            // Designs still on their way were asked for another band or mode. Listening that starts afresh waits for
            // its own filter rather than play another band's; a switch while listening passes on from the one playing.
            fromWorker.handOver();
            followedBand = listenBand;
            followedMode = listenMode;
            if (listenMixTarget == 0.0)
                listenFilterHeld = false;
        }
        if (listenMode == listenToTrigger)
        {
            const BandParams& last = listenTriggerParams;
            // A trigger design is redone when any compared field changed. It is also redone while
            // the one in use follows an earlier setting, until an exact design arrives.
            const bool same = listenDesigned && listenTriggerDesigned && band.shape == last.shape &&
                              band.freq == last.freq && band.q == last.q && band.trig == last.trig &&
                              band.triglo == last.triglo && band.trighi == last.trighi && !listenFollows;
            WorkerParts::Specs specs;
            BiquadCascade design;
            const WorkerParts::Handover handover =
                same ? WorkerParts::Handover::waits
                     : designFor(specs, BandDynamics::detectorSpecs(band, specs), sampleRate, worker, designHere,
                                 design, grids, workspace);
            if (handover != WorkerParts::Handover::waits)
            {
                takeDesign(design, listenDesigned && listenTriggerDesigned, controlInterval);
                listenFollows = handover == WorkerParts::Handover::follows;
                listenTriggerParams = band;
                listenSpec = FilterSpec{}; // a later band listen designs anew
                listenDesigned = true;
                listenTriggerDesigned = true;
            }
            listenUsesSideChain = band.sc;
        }
        else
        {
            // Leaving trigger mode clears listenDesigned. The band design below is then made
            // afresh and taken without a ramp.
            if (listenTriggerDesigned)
                listenDesigned = listenTriggerDesigned = false;
            listenUsesSideChain = false;
            const FilterSpec spec = listenSpecFor(band);
            BiquadCascade design;
            const WorkerParts::Handover handover =
                listenDesigned && spec == listenSpec && !listenFollows
                    ? WorkerParts::Handover::waits
                    : designFor({spec}, 1, sampleRate, worker, designHere, design, grids, workspace);
            if (handover != WorkerParts::Handover::waits)
            {
                takeDesign(design, listenDesigned, controlInterval);
                listenFollows = handover == WorkerParts::Handover::follows;
                // When following, the recorded spec is the one the worker's design was made for.
                // The next update then sees it differ and asks again.
                listenSpec = listenFollows ? fromWorker.taken(0).target.spec : spec;
                listenDesigned = true;
            }
        }
        // Until the first design comes there is nothing of this band to listen through.
        target = listenFilterHeld ? 1.0 : 0.0;
    }
    if (target != listenMixTarget)
    {
        // Example: a fadeLength20ms of 960 (20 ms at 48 kHz) going from mix 0 to target 1 gives a
        // step of 1/960. A new target during a fade starts from the current listenMix, not from
        // the old target.
        const int n = std::max(fadeLength20ms, 1);
        listenMixTarget = target;
        listenMixCount = n;
        listenMixStep = (target - listenMix) / static_cast<double>(n);
    }
}

void ListenStage::process(double* const* wet, const double* const* dry, const double* const* sideChain, int channels,
                          int count, double* scratch) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        // The side chain is read only when the trigger band uses it.
        const double* source = listenUsesSideChain ? sideChain[c] : dry[c];
        double* in = listenInput[c].data();
        std::copy_n(source, count, in);
        // The filter runs over the whole chunk with its coefficient ramp, then the mix ramp per sample;
        // both give the values per-sample ticks would give.
        listenFilter.filter(c, in, scratch, count);
        // Each channel starts from the stored mix, so both channels follow the same ramp. The
        // stored values advance once, after the channel loop.
        double mix = listenMix;
        int mixCount = listenMixCount;
        double* w = wet[c];
        for (int n = 0; n < count; ++n)
        {
            if (mixCount > 0)
            {
                if (--mixCount == 0)
                    mix = listenMixTarget;
                else
                    mix += listenMixStep;
            }
            // A mix of 0 leaves the wet signal as it is, and 1 replaces it with the filtered
            // signal.
            w[n] = w[n] + (scratch[n] - w[n]) * mix;
        }
    }
    // The coefficients advance only after every channel has filtered, so all channels run through
    // the same ramp.
    listenFilter.advance(count);
    for (int n = 0; n < count && listenMixCount > 0; ++n)
    {
        if (--listenMixCount == 0)
            listenMix = listenMixTarget;
        else
            listenMix += listenMixStep;
    }
    // Once the fade-out ends, the design is dropped and the filter state cleared, so the next
    // listen designs anew.
    if (listenMixCount == 0 && listenMixTarget == 0.0)
    {
        listenMix = 0.0;
        listenDesigned = false;
        listenFilter.clear();
    }
}

} // namespace zolt
