// One band's dynamics: a detection filter, a power follower, a threshold (fixed or automatic) and a smoothed
// dynamic gain in dB with a 3:1 ratio and a 6 dB soft knee. Audio thread only; plain data, no heap.
#pragma once

#include "core/ParameterSnapshot.h"
#include "engine/design/BiquadCascade.h"
#include "engine/runtime/BandDesignWorker.h"
#include "engine/runtime/WorkerParts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace zolt
{

class BandDynamics
{
public:
    // Stores the rate and the control interval, then resets. With a worker (outliving the unit), the detector of the
    // band of that index is designed there while the audio runs in real time.
    void prepare(double sampleRate, int intervalSamples, BandDesignWorker* worker = nullptr, int band = 0) noexcept;
    // Idle, no detector, silent follower; level and automatic mean at -200 dB.
    void reset() noexcept;

    // The filter the dynamics listen through: by shape for the "Band" trigger, or the custom trigger range.
    static BiquadCascade designDetector(const BandParams& band, double sampleRate) noexcept;
    // The designs designDetector joins, in order: none, one, or the two of a custom range.
    static int detectorSpecs(const BandParams& band,
                             std::array<FilterSpec, BandDesignWorker::detectorParts>& specs) noexcept;

    // Detection over one chunk; second is null for one channel. Does nothing while idle.
    void detect(const double* first, const double* second, int count) noexcept;

    // Detection of several units over the same two channels, as detect on each would do it: the units whose settled
    // detector is one section and that hear a Stereo pair run side by side, the others one after another.
    static void detectTogether(BandDynamics* const* units, int unitCount, const double* first, const double* second,
                               int count) noexcept;

    // Before the first control update, off the audio thread: designs the detector of a band with dynamics, so that
    // the first update finds it made.
    void designAhead(const BandParams& band) noexcept;

    // The dynamic gain in dB for this control interval; instant makes the gain jump to its target. designHere: the
    // detector of a band that moved is designed at once (rendering offline, or without a worker); otherwise the worker
    // designs it, and the unit listens through the detector it has until the design comes (a unit not started yet
    // waits with no gain): design work whose time depends on the setting stays off the audio thread.
    double computeGain(const BandParams& band, double depthPercent, bool instant, bool designHere = true) noexcept;
    // Sections designed on the calling thread by the last computeGain.
    int getSectionsDesigned() const noexcept { return sectionsDesigned; }
    // The unit listens through a detector designed for other parameters than the band's, or none, until the worker's
    // design comes.
    bool isAwaitingDesign() const noexcept { return awaitingDesign; }

    // One sample through the detection sections with the first channel's state.
    double filterSample(double x) noexcept;

    // 10 log10(power) through the natural logarithm, which costs less than log10 and differs from it by a few units
    // in the last place.
    static double powerDb(double power) noexcept { return 4.342944819032518 * std::log(power); }

    bool isRunning() const noexcept { return running; }
    // The detector was designed for band's detection parameters.
    bool detectsFor(const BandParams& band) const noexcept
    {
        return designed && !lagging && keyShape == band.shape && keyFreq == band.freq && keyQ == band.q &&
               keyTriggerLow == band.triglo && keyTriggerHigh == band.trighi && keyTrigger == band.trig;
    }
    bool usesSideChain() const noexcept { return sideChain; }
    double getLevelDb() const noexcept { return levelDb; }
    double getThresholdDb() const noexcept { return thresholdDb; }
    double getGainDb() const noexcept { return gainDb; }

private:
    static constexpr int maxSections = BiquadCascade::maxSections;

    struct SectionState
    {
        double s1 = 0.0;
        double s2 = 0.0;
    };

    template <int N>
    static void detectJoined(BandDynamics* const* units, const double* first, const double* second, int count) noexcept;
    // N (even) lanes' worth of registers for unitCount (N - 1 or N) units.
    template <int N>
    static void detectJoinedWide(BandDynamics* const* units, const double* first, const double* second, int count,
                                 int unitCount) noexcept;
    // Q registers of four units each (512 bits) for unitCount (4Q - 3 to 4Q) units.
    template <int Q>
    static void detectJoinedWidest(BandDynamics* const* units, const double* first, const double* second, int count,
                                   int unitCount) noexcept;
    void design(const BandParams& band) noexcept { design(band, designDetector(band, sampleRate)); }
    void design(const BandParams& band, const BiquadCascade& cascade) noexcept;
    // Posts the detector of band to the worker and takes what came back, joined into cascade unless it waits.
    WorkerParts::Handover designedByWorker(const BandParams& band, BiquadCascade& cascade) noexcept;
    void updateGlide(const BandParams& band) noexcept;
    void clearFilterState() noexcept;
    void stepRamp() noexcept;
    double filter(double x, int channel) noexcept;

    // What the detector hears at each sample, by placement, through the two channel filters f0 and f1; the
    // first `ramped` samples also step the coefficient ramp.
    template <typename Filter0, typename Filter1>
    void hear(const double* first, const double* second, int count, int ramped, Filter0&& f0, Filter1&& f1) noexcept;
    // Detection with a settled filter of a known number of sections, its state held in locals.
    template <std::size_t Sections> void detectSettled(const double* first, const double* second, int count) noexcept;

    std::array<Biquad, maxSections> current{};
    std::array<Biquad, maxSections> target{};
    std::array<Biquad, maxSections> step{};
    std::array<std::array<SectionState, maxSections>, 2> state{};

    int sectionCount = 0;
    int rampCount = 0;
    int sectionsDesigned = 0;
    bool awaitingDesign = false;
    BandDesignWorker* worker = nullptr;
    int bandIndex = 0;
    // The detector's parts as the worker makes them in real time.
    WorkerParts fromWorker;
    bool lagging = false; // the detector in use was designed for an earlier setting than the keys say

    // What the detection filter was designed for.
    int keyShape = 0;
    double keyFreq = 0.0;
    double keyQ = 0.0;
    double keyTriggerLow = 0.0;
    double keyTriggerHigh = 0.0;
    int keyTrigger = triggerBand;
    // Follower and time-constant centre of the last design; kept so that a release still has it.
    double centre = 1000.0;

    int placement = placeStereo;

    double sampleRate = 48000.0;
    double interval = 32.0 / 48000.0;
    double autoMeanCoefficient = 0.0; // per control interval, for a 3-second mean

    double followerCoefficient = 0.0;
    double power = 0.0;
    double peakPower = 0.0;

    double levelDb = -200.0;
    double thresholdDb = 0.0;
    double gainDb = 0.0;
    double autoMeanDb = -200.0;

    // Per-interval glide coefficients of the attack and release, kept until the centre or a time setting changes.
    struct Glide
    {
        double centre = -1.0;
        bool automatic = false;
        double attackKnob = -1.0;
        double releaseKnob = -1.0;
        double attack = 0.0;
        double release = 0.0;
    };
    Glide glide;

    bool autoMeanValid = false;
    bool running = false;
    bool sideChain = false;
    bool measured = false;
    bool designed = false;
};

} // namespace zolt
