// The runtime of one equalizer band: two ramped filter slots that glide with the band's parameters and
// cross-fade on structural changes, plus the mid/side helpers of the band passes. Audio thread only.
#pragma once

#include "core/ParameterSnapshot.h"
#include "engine/design/DesignAllowance.h"
#include "engine/design/FilterSpec.h"
#include "engine/design/MovingDesignTable.h"
#include "engine/runtime/BandDesignWorker.h"
#include "engine/runtime/RampedCascade.h"

namespace zolt
{

struct DigitiseGrids;

// What a band update needs of its engine: the running rate and ramp lengths and the update flags.
struct BandContext
{
    double runSampleRate = 48000.0;
    int runControlInterval = 32;   // coefficient ramp length, running samples
    int runFadeLength = 960;       // on/off and structure cross-fade length, running samples
    double glideCoefficient = 0.1; // per-update smoothing of frequency, Q and gain
    bool firstUpdate = true;       // jump to targets
    bool modeChanged = false;      // jump to targets, slots recreated without fades
    // Biquad sections this band may still design for a glide in this update. A glide that finds the budget
    // spent keeps smoothing and designs in a later update, ramping over the intervals it waited.
    int designBudget = 1 << 30;
    // In real time, the moment after which the band starts no design in this update (DesignTimeBudget): it keeps
    // playing what it has and designs in a later update, as when the sections are spent.
    DesignAllowance::Clock::time_point designUntil = DesignAllowance::unbounded;
    // The band's own design, or the first of its table's cells, may start whatever the time: the first band to design
    // in an update, so that a band moving alone designs at every update and its glide's ramps stay even.
    bool designTimeFree = false;
    // Matching and fitting grids prepared for runSampleRate, or null.
    const DigitiseGrids* grids = nullptr;
    // The scratch of the full designs the band makes itself (offline, on a first update), for the audio thread's stack
    // may be small; null: the designs keep it on the stack. Only with grids.
    DesignWorkspace* workspace = nullptr;
    // Where the designs that refine near Nyquist are made while the audio runs in real time, and this band's place
    // there; null: the band designs them itself.
    BandDesignWorker* worker = nullptr;
    int bandIndex = 0;
    // Rendering offline: every design the band plays is its refined one, made at once.
    bool waitForDesign = false;
};

// The small fields come first and the cascade last, so that the control update touches few cache lines.
struct BandSlot
{
    int placement = placeStereo;
    SlopeOrder structure{};
    double structureSlope = 12.0; // the slope the structure was derived from (a cheap same-structure test)
    bool hasGain = false;         // zolt::shapeHasGain of the structure's shape
    double mix = 0.0;             // share of the filtered signal, 0..1
    double mixTarget = 0.0;
    double mixStep = 0.0;
    int mixCount = 0; // samples left in the mix ramp
    bool active = false;
    FilterSpec designedFor{}; // the design spec of what the cascade plays or ramps to
    RampedCascade cascade;

    bool mixIdle() const noexcept { return mixCount <= 0; }
    void switchOff() noexcept;
    void startFadeOut(int length) noexcept;
};

class BandFilter
{
public:
    // Once per control update: smooths, redesigns and fades the band towards its parameters. Returns the number
    // of biquad sections designed.
    int update(const BandContext& context, const BandParams& band, double depth, double dynamicGainDb) noexcept;
    // The last glide found the design budget spent and still has to design.
    bool isDesignPending() const noexcept { return designPending; }
    // The last update left nothing to do: another with the same band parameters, depth and dynamic gain (and no
    // first update or mode change) would change nothing, whatever process does in between.
    bool isQuiet() const noexcept { return quiet; }
    // Biquad sections designed in the last update (what update returned): the update's share of the design budget.
    int getSectionsDesigned() const noexcept { return sectionsDesigned; }
    // Designs the band made in full in its updates, refinements and all, since it was made. In real time it makes
    // none: the worker does.
    std::uint64_t getFullDesignsMade() const noexcept { return fullDesignsMade; }

    // Runs the slots of one shape group (with or without gain) that belong to the pass (0: Stereo, Left,
    // Right; 1: Mid and Side between encoding and decoding) over count samples. scratch holds count samples.
    void process(double* const* buffers, int pass, bool gainShapes, int channels, int count, double* scratch) noexcept;

    // How the band takes part in pass 0 of a shape group: not at all, through one slot that filters every channel at
    // full mix (flat: process would only run that slot's cascade, which the caller may run together with the
    // cascades of neighbouring bands), or otherwise (general: only process does it right).
    enum class PassRole
    {
        none,
        flat,
        general
    };
    PassRole passRole(bool gainShapes, int channels, RampedCascade*& flat) noexcept;

    // The table of designs this band moves through from now on (audio thread; it outlives the band's use of it).
    void setMovingTable(MovingDesignTable* table) noexcept { movingDesigns = table; }
    bool hasMovingTable() const noexcept { return movingDesigns != nullptr; }

    // Every slot off, active slot 0, not neutral: the state right after a mode is applied. The band keeps its refined
    // design of the mode it leaves, and takes back the one it kept when it last changed mode.
    void clearSlots() noexcept;
    // Forgets the refined designs, also the one kept of the mode before: after a prepare the band starts from the
    // designs made ahead alone, whatever it played before, so that offline renders repeat.
    void forgetRefined() noexcept;
    // Message thread, before the first update: designs the band's first design in full, so that the first update
    // finds it made.
    void designAhead(const BandContext& context, const BandParams& band, double depth) noexcept;
    // A target was posted to the worker and its design has not come back yet.
    bool isAwaitingRefined() const noexcept { return awaitingRefined; }
    // The two slots play in parallel, one fading out as the other fades in.
    bool isCrossFading() const noexcept { return crossFading; }

    // Which kinds of slot are active (for the engine's pass and path decisions): a bit mask of kindGain,
    // kindOther (shapes without gain) and their Mid/Side pass variants (only with two channels).
    enum : unsigned
    {
        kindGain = 1u,
        kindOther = 2u,
        kindGainMidSide = 4u,
        kindOtherMidSide = 8u
    };
    unsigned activeKinds(int channels) const noexcept
    {
        unsigned kinds = 0;
        for (const auto& s : slots)
        {
            if (!s.active)
                continue;
            const bool midSide = channels > 1 && (s.placement == placeMid || s.placement == placeSide);
            kinds |= s.hasGain ? (midSide ? kindGain | kindGainMidSide : kindGain)
                               : (midSide ? kindOther | kindOtherMidSide : kindOther);
        }
        return kinds;
    }
    bool hasActiveSlot() const noexcept { return slots[0].active || slots[1].active; }

    const BandSlot& slot(int index) const noexcept { return slots[index & 1]; }
    int getActiveSlot() const noexcept { return activeSlot; }
    bool isNeutralSkipped() const noexcept { return neutralSkipped; }
    const FilterSpec& getSmoothed() const noexcept { return smoothed; }
    const FilterSpec& getDesigned() const noexcept { return designed; }

    // The design gain rule: smoothed gain plus dynamic gain, kept away from flat for gain shapes so that a
    // running slot never collapses to an empty design.
    static FilterSpec designSpecFor(const FilterSpec& spec, double dynamicGainDb) noexcept;

    // The logarithm of a glide's target, kept while the target stays (a dragged band's target moves once a block,
    // its glide steps at every control update), or of where the glide is, taken once for the table's place of a
    // design and the glide's next step.
    struct LogOf
    {
        double value = 0.0;
        double log = 0.0;
        double operator()(double v) noexcept;
    };

private:
    static constexpr int maxRampIntervals = 8;
    // A glide that waited for design time ramps over the intervals it waited, up to about a fade's length: in real
    // time a band may wait several updates for one design, and a ramp shorter than the wait would move the
    // coefficients faster than the glide and bend a tone passing through.
    static constexpr int maxWaitedIntervals = 32;
    // Updates over which a glide from rest comes up to its full speed.
    static constexpr int glideRampInUpdates = 4;

    void updateSlots(const BandContext& context, const BandParams& band, double depth, double dynamicGainDb) noexcept;
    // Glides the active slot (which a cross-fade may change) towards spec.
    void glide(const BandContext& context, const FilterSpec& spec, double dynamicGainDb) noexcept;
    // False when the slot's design is being made by the worker: nothing changed, the caller tries again later.
    bool startSlot(const BandContext& context, BandSlot& target, const FilterSpec& spec, int placement, bool fadeIn,
                   double dynamicGainDb) noexcept;
    // Whether the full design of design refines near Nyquist (refinesNearNyquist).
    static bool refinesNear(const BandContext& context, const FilterSpec& design) noexcept;
    BiquadCascade designInFull(const BandContext& context, const FilterSpec& design) noexcept;
    void post(const BandContext& context, const FilterSpec& design) noexcept;
    // Posts even when the worker answered the same target before: the band played other designs since, and the answer
    // counts only from now on.
    void postAfresh(const BandContext& context, const FilterSpec& design) noexcept;
    // Takes what the worker published for the band, if anything, into refined.
    void takeRefined(const BandContext& context) noexcept;
    // Cross-fades to the refined design when it is one the slot can play and not played yet.
    void glideToRefined(const BandContext& context) noexcept;
    // Whether the active slot can hand over to the other one now: the other is free.
    bool canCrossFade() const noexcept { return !slots[1 - activeSlot].active; }
    // Starts design in the free slot, of the same structure and place as the active one, and fades the active slot
    // out as it fades in, in parallel: the band plays a weighted mean of two designs, never a filter in between.
    void crossFadeTo(const BiquadCascade& design, const FilterSpec& spec, int length, double sampleRate) noexcept;
    static int crossFadeLength(const BandContext& context, const FilterSpec& from, const FilterSpec& to) noexcept;
    // The shortest cross-fade from the design a band rests on to the first of its glide.
    static int leaveRestFadeLength(const BandContext& context) noexcept;
    // Offline: pairs next (designed for spec) with the design the active slot plays and ramps to it over the shortest
    // quiet length, or cross-fades to it where no ramp as long as a fade passes unheard.
    void handOver(const BandContext& context, BiquadCascade& next, const FilterSpec& spec) noexcept;

    int activeSlot = 0;
    FilterSpec smoothed{};
    FilterSpec designed{};
    bool neutralSkipped = false;
    int sectionsDesigned = 0; // in the current update
    int postponedUpdates = 0; // glides that waited for the design budget since the last design
    bool designPending = false;
    bool gliding = false; // the smoothed parameters have not reached the band's yet
    int glideUpdates = 0; // updates since the glide left rest, up to glideRampInUpdates
    bool quiet = false;
    bool designedAtRest = true; // the last design was a full one for a band at rest
    LogOf logOfFrequency;
    LogOf logOfQ;
    LogOf logOfGlidingFrequency;
    LogOf logOfGlidingQ;
    BandSlot slots[2];
    // The designs a moving band passes through (glides, dynamics); null until the band's table is made.
    MovingDesignTable* movingDesigns = nullptr;
    // The design a glide ramps to. Kept here rather than made afresh at each update, which would clear all its
    // sections every time; only the sections in use are read.
    BiquadCascade glideDesign{};
    // The newest refined design of the band: designed ahead, or the last one taken from the worker.
    BandDesignResult refined{};
    bool refinedPlayed = true; // a slot plays or ramps to refined already
    // The active slot plays a refined design (the worker's, or in real time one made ahead or in full): a bounded
    // design made here for it cross-fades rather than ramps, as the sections of the two may pair up differently, and a
    // ramp between a refitted section and its bounded form bends a tone passing far below both.
    bool playsRefined = false;
    bool aheadRefines = true; // the design made ahead has refinements its bounded form lacks
    // refined and aheadRefines as they were when the band last changed mode.
    BandDesignResult refinedOfModeBefore{};
    bool aheadRefinesOfModeBefore = true;
    // The two slots cross-fade in parallel rather than fading in series (set by crossFadeTo until one is off).
    bool crossFading = false;
    // The band left a design to the worker and plays on what it had: the next design may lie far from it.
    bool heldForWorker = false;
    // Offline: the band ramps or fades over more than an interval to its last design (handOver), and the update held
    // the next design until that ends.
    bool handingOver = false;
    bool playsHandedOver = false; // the active slot plays a design handOver paired with the one before
    bool handoverRuns = false;
    bool awaitingRefined = false;  // posted and not yet answered
    std::uint64_t lastPost = 0;    // the count of the band's newest post
    std::uint64_t startPost = 0;   // the post a waiting slot start asked for; its answer or a later one starts it
    std::uint64_t playedCount = 0; // the worker's count of the design the active slot plays or ramps to; 0 another
    int updatesSinceRefined = 0;   // control updates since the slot last took a refined design
    std::uint64_t freshFrom = 0;   // the first post whose design may still be played
    std::uint64_t fullDesignsMade = 0;
};

// mid = (L + R) / 2, side = (L - R) / 2, in place.
void encodeMidSide(double* left, double* right, int count) noexcept;
// L = mid + side, R = mid - side, in place.
void decodeMidSide(double* mid, double* side, int count) noexcept;

} // namespace zolt
