#include "engine/runtime/BandFilter.h"

#include "engine/design/AnalogDesign.h"
#include "engine/design/DesignHandover.h"
#include "engine/design/Digitise.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zolt
{

namespace
{

constexpr double designGainFloor = 0.0002;

// The channels a slot of a placement acts on in a pass; count 0 when it has none.
struct SlotChannels
{
    int index[2]{0, 0};
    int count = 0;
};

bool inPass(int placement, int pass, int channels) noexcept
{
    if (channels < 2)
        return pass == 0;
    const bool midSide = placement == placeMid || placement == placeSide;
    return midSide == (pass == 1);
}

SlotChannels channelsFor(int placement, int channels) noexcept
{
    SlotChannels c;
    if (channels < 2)
    {
        if (placement != placeSide)
            c.count = 1;
        return c;
    }
    switch (placement)
    {
    case placeStereo:
        c.index[1] = 1;
        c.count = 2;
        break;
    case placeLeft:
    case placeMid:
        c.count = 1;
        break;
    case placeRight:
    case placeSide:
        c.index[0] = 1;
        c.count = 1;
        break;
    default:
        break;
    }
    return c;
}

double logOf(double v) noexcept
{
    return std::log(std::max(v, 1e-9));
}

} // namespace

double BandFilter::LogOf::operator()(double v) noexcept
{
    if (v != value)
    {
        value = v;
        log = logOf(v);
    }
    return log;
}

namespace
{

// One exponential glide step in the log domain, snapping to the target when close.
double glideLog(double from, double to, double c, BandFilter::LogOf& logOfTarget, BandFilter::LogOf& logOfFrom) noexcept
{
    if (from == to)
        return to; // what the step below gives, without the logarithms
    const double lt = logOfTarget(to);
    const double lf = logOfFrom(from);
    const double e = lf + (lt - lf) * c;
    return std::abs(lt - e) < 1e-6 ? to : std::exp(e);
}

// One mix tick: the ramp lands exactly on its target.
inline void mixTick(double& mix, int& count, double step, double target) noexcept
{
    if (count > 0)
    {
        if (--count == 0)
            mix = target;
        else
            mix += step;
    }
}

// A band leaving its refined design cross-fades to its first bounded one over at least this long: a tone far below the
// band, where the two differ by a good part of its level, bends with the fade's speed (a fade of two intervals bent a
// 50 Hz tone 5 to 40 times its own bend), while a fade much longer mixes the design at rest with ones far along the
// glide (20 ms bent a 200 Hz tone inside a Band Pass 9 dB/oct gliding 400 to 100 Hz 1.85 times, against 1.61).
constexpr double leaveRestFadeSeconds = 0.01;

// 3m^2 - 2m^3: from 0 to 1 as m goes, level at both ends, and s(1 - m) = 1 - s(m), so the shares of two slots that
// fade over the same samples keep adding up to one.
inline double sCurve(double m) noexcept
{
    return m * m * (3.0 - 2.0 * m);
}

} // namespace

void BandSlot::switchOff() noexcept
{
    active = false;
    mix = mixTarget = mixStep = 0.0;
    mixCount = 0;
    cascade.clear();
}

void BandSlot::startFadeOut(int length) noexcept
{
    length = std::max(length, 1);
    mixTarget = 0.0;
    mixCount = length;
    mixStep = -mix / static_cast<double>(length);
}

FilterSpec BandFilter::designSpecFor(const FilterSpec& spec, double dynamicGainDb) noexcept
{
    FilterSpec d = spec;
    d.gain = spec.gain + dynamicGainDb;
    if (shapeHasGain(spec.shape) && std::abs(d.gain) < designGainFloor)
        d.gain = d.gain < 0.0 ? -designGainFloor : designGainFloor;
    return d;
}

namespace
{

BiquadCascade designFor(const BandContext& context, const FilterSpec& spec) noexcept
{
    if (context.grids != nullptr && context.workspace != nullptr)
        return designDigital(spec, context.runSampleRate, *context.grids, *context.workspace);
    return context.grids != nullptr ? designDigital(spec, context.runSampleRate, *context.grids)
                                    : designDigital(spec, context.runSampleRate);
}

bool designTimeSpent(const BandContext& context) noexcept
{
    return DesignAllowance{context.designBudget, context.designUntil}.timeSpent();
}

// Whether the full design of spec refines on its bounded design, which is what a band in real time designs itself.
bool refinesBeyondBounded(const BandContext& context, const FilterSpec& spec) noexcept
{
    bool refinementsLeft = true;
    if (context.grids != nullptr)
        designDigitalBounded(spec, context.runSampleRate, *context.grids, &refinementsLeft, context.workspace);
    return refinementsLeft;
}

} // namespace

int BandFilter::update(const BandContext& context, const BandParams& band, double depth, double dynamicGainDb) noexcept
{
    sectionsDesigned = 0;
    designPending = false;
    handoverRuns = false;
    gliding = false;
    updateSlots(context, band, depth, dynamicGainDb);
    if (!designPending)
        postponedUpdates = 0;
    // A fade that is running, or a slot faded out but not yet switched off, still asks for updates: their end
    // starts what waited for them.
    const BandSlot& current = slots[activeSlot];
    const BandSlot& other = slots[1 - activeSlot];
    // A refined design taken and not played yet waits for a fade or ramp to end: the band is not quiet until it plays.
    quiet = !designPending && !handoverRuns && !gliding && !awaitingRefined && (refinedPlayed || !current.active) &&
            !other.active && (!current.active || (current.mixIdle() && current.mixTarget == 1.0));
    return sectionsDesigned;
}

void BandFilter::updateSlots(const BandContext& context, const BandParams& band, double depth,
                             double dynamicGainDb) noexcept
{
    BandSlot& current = slots[activeSlot];
    BandSlot& other = slots[1 - activeSlot];
    const bool wanted = band.used && band.on;
    if (!wanted)
    {
        neutralSkipped = false;
        if (current.active && current.mixTarget > 0.0)
            current.startFadeOut(context.runFadeLength);
        return;
    }
    const bool fadeIn = !(context.firstUpdate || context.modeChanged);
    const FilterSpec spec = filterSpecFor(band, depth);
    const bool neutral = spec.isFlat() && dynamicGainDb == 0.0;

    if (current.active)
    {
        if (current.mixTarget < 1.0)
            return; // still fading out after being switched off: wait until it is over
        const bool sameStructure = (spec.shape == current.structure.shape && spec.slope == current.structureSlope) ||
                                   slopeOrder(spec.shape, spec.slope) == current.structure;
        if (sameStructure && band.place == current.placement)
        {
            glide(context, spec, dynamicGainDb);
            if (neutral && std::abs(smoothed.gain) <= designGainFloor)
            {
                // Both flat by now, also the one a cross-fade leaves.
                for (auto& s : slots)
                    s.switchOff();
                crossFading = false;
                neutralSkipped = true;
            }
            return;
        }
        if (other.active)
            return; // a structural change waits until the previous fade-out is over
        if (neutral)
            neutralSkipped = shapeHasGain(spec.shape);
        else if (!startSlot(context, other, spec, band.place, fadeIn, dynamicGainDb))
            return; // the current slot plays on until the new one's design is made
        current.startFadeOut(context.runFadeLength);
        activeSlot = 1 - activeSlot;
        return;
    }

    if (other.active)
        return;
    if (neutral)
    {
        neutralSkipped = shapeHasGain(spec.shape);
        return;
    }
    if (neutralSkipped && shapeHasGain(spec.shape))
    {
        // Leaving neutrality: start flat and glide, so the change is as smooth as any gain change.
        FilterSpec flat = spec;
        flat.gain = 0.0;
        if (!startSlot(context, current, flat, band.place, false, 0.0))
            return;
        neutralSkipped = false;
        glide(context, spec, dynamicGainDb);
        return;
    }
    startSlot(context, current, spec, band.place, fadeIn, dynamicGainDb);
}

bool BandFilter::startSlot(const BandContext& context, BandSlot& target, const FilterSpec& spec, int placement,
                           bool fadeIn, double dynamicGainDb) noexcept
{
    FilterSpec design = designSpecFor(spec, dynamicGainDb);
    FilterSpec start = spec;
    const BandDesignTarget wanted{design, context.runSampleRate};
    const bool jump = context.firstUpdate || context.modeChanged;
    const bool realTime = context.worker != nullptr && !context.waitForDesign;
    if (!(refined.target == wanted) && !jump && realTime && refinesNear(context, design))
    {
        // Started from the answer to a post made for this start or a later one, of the same structure, wherever the
        // band has moved since: the glide goes on from there.
        takeRefined(context);
        const FilterSpec& made = refined.target.spec;
        const bool answered = startPost != 0 && refined.count >= startPost &&
                              refined.target.sampleRate == context.runSampleRate &&
                              slopeOrder(made.shape, made.slope) == slopeOrder(design.shape, design.slope) &&
                              made.proportionalQ == design.proportionalQ;
        if (!answered)
        {
            post(context, design);
            if (startPost == 0)
                startPost = lastPost;
            return false;
        }
        design = made;
        start.frequency = made.frequency;
        start.q = made.q;
        start.gain = made.gain - dynamicGainDb;
    }
    startPost = 0;
    target.mixCount = 0;
    target.cascade.clear();
    if (refined.target == BandDesignTarget{design, context.runSampleRate})
    {
        target.cascade.setCoefficients(refined.cascade);
        refinedPlayed = true;
        updatesSinceRefined = 0;
        playsRefined = refined.count > 0 || (realTime && aheadRefines);
        playedCount = refined.count;
    }
    else
    {
        // A mode switch in real time restarts every band at once: each starts in its closed form, which costs a few
        // multiplications a section where even the bounded design checks the whole curve. Any other start in real
        // time plays the design bounded in time. Where the full design refines on either, the band cross-fades to the
        // worker's when it comes.
        const bool standIn = context.modeChanged && !context.firstUpdate && realTime;
        bool refinementsLeft = standIn;
        BiquadCascade digital;
        // The first update finds the designs made ahead for it, or makes them in full.
        const bool bounded = !standIn && realTime && !context.firstUpdate && context.grids != nullptr;
        if (standIn)
            digital = digitiseClosedForm(designAnalog(design, context.runSampleRate), context.runSampleRate);
        else if (bounded)
            digital = designDigitalBounded(design, context.runSampleRate, *context.grids, &refinementsLeft,
                                           context.workspace);
        else
            digital = designInFull(context, design);
        target.cascade.setCoefficients(digital);
        if (!standIn)
            sectionsDesigned += digital.sectionCount;
        freshFrom = lastPost + 1;
        awaitingRefined = false;
        playsRefined = realTime && !standIn && !bounded && refinesBeyondBounded(context, design);
        playedCount = 0;
        if (refinementsLeft)
            postAfresh(context, design);
    }
    target.placement = placement;
    target.designedFor = design;
    heldForWorker = false;
    target.structure = slopeOrder(spec.shape, spec.slope);
    target.structureSlope = spec.slope;
    target.hasGain = shapeHasGain(spec.shape);
    target.active = true;
    smoothed = start;
    designed = design;
    designedAtRest = true;
    target.mixTarget = 1.0;
    if (fadeIn)
    {
        const int length = std::max(context.runFadeLength, 1);
        target.mix = 0.0;
        target.mixCount = length;
        target.mixStep = 1.0 / static_cast<double>(length);
    }
    else
    {
        target.mix = 1.0;
        target.mixCount = 0;
        target.mixStep = 0.0;
    }
    return true;
}

bool BandFilter::refinesNear(const BandContext& context, const FilterSpec& design) noexcept
{
    return refinesNearNyquist(designAnalog(design, context.runSampleRate), context.runSampleRate);
}

BiquadCascade BandFilter::designInFull(const BandContext& context, const FilterSpec& design) noexcept
{
    ++fullDesignsMade;
    return designFor(context, design);
}

void BandFilter::postAfresh(const BandContext& context, const FilterSpec& design) noexcept
{
    context.worker->forgetLastPost(context.bandIndex);
    post(context, design);
}

void BandFilter::post(const BandContext& context, const FilterSpec& design) noexcept
{
    lastPost = context.worker->post(context.bandIndex, {design, context.runSampleRate}, playedCount);
    awaitingRefined = refined.count < lastPost;
}

void BandFilter::takeRefined(const BandContext& context) noexcept
{
    if (context.worker == nullptr)
        return;
    if (context.worker->take(context.bandIndex, refined))
        refinedPlayed = false;
    awaitingRefined = awaitingRefined && refined.count < lastPost;
}

void BandFilter::glideToRefined(const BandContext& context) noexcept
{
    ++updatesSinceRefined;
    if (refinedPlayed)
        return;
    const FilterSpec& made = refined.target.spec;
    if (refined.count < freshFrom)
    {
        refinedPlayed = true; // asked for before the band last designed for itself: older than what it plays
        return;
    }
    BandSlot& current = slots[activeSlot];
    const bool ramps = refined.rampsFrom != 0 && refined.rampsFrom == playedCount;
    if (refined.target.sampleRate != context.runSampleRate ||
        !(slopeOrder(made.shape, made.slope) == current.structure))
    {
        refinedPlayed = true; // made for what the band no longer plays
        return;
    }
    // The refinement of the design the band comes to rest on waits until the cascade has landed there: a fade that
    // starts while it still curves there starts the refined design from a state estimated off coefficients on the
    // way, and a tone inside the band bent through the fade (2.15 times its own bend, Band Pass 9 dB/oct gliding 100
    // to 400 Hz, answered the update after the band came to rest).
    const bool landing = made == current.designedFor && current.cascade.getMovingCount() > 0;
    if (!canCrossFade() || (ramps && current.cascade.getRampCount() > 0) || landing)
        return; // a fade or ramp still runs: the newest design then takes its turn
    // Over the time since the last refined design came, so that the band passes from one design to the next as
    // evenly as they come, and longer the further apart they lie. The refinement of the design the band rests on
    // changes little and ends the band's way: at once.
    const int length = crossFadeLength(context, current.designedFor, made);
    const int spread =
        made == current.designedFor
            ? length
            : std::max(length, context.runControlInterval * std::clamp(updatesSinceRefined, 2, maxRampIntervals));
    if (ramps)
    {
        // The worker found the sections of the two paired and every design between them between the two: a ramp
        // passes there without the dips of two designs whose phases differ played side by side. A ramp faster than
        // the worker found quiet would click at its corners: it takes that long at least.
        current.cascade.rampTo(refined.cascade, std::max(spread, refined.shortestRamp));
        current.designedFor = made;
    }
    else
    {
        crossFadeTo(refined.cascade, made, spread, 0.0);
    }
    playedCount = refined.count;
    playsRefined = true;
    // The refinement of the design the band rests on leaves it at rest there.
    designedAtRest = designedAtRest && made == designed;
    designed = made;
    refinedPlayed = true;
    updatesSinceRefined = 0;
}

int BandFilter::crossFadeLength(const BandContext& context, const FilterSpec& from, const FilterSpec& to) noexcept
{
    // Two control intervals for the small steps of a glide; a design far from the one played (a worker that came
    // late, a band leaving the upper range) fades over up to the length of a structural fade.
    const double octaves = std::abs(std::log2(std::max(to.frequency, 1.0) / std::max(from.frequency, 1.0)));
    const double qOctaves = std::abs(std::log2(std::max(to.q, 1e-3) / std::max(from.q, 1e-3)));
    const double distance = 64.0 * octaves + 8.0 * qOctaves + 2.0 * std::abs(to.gain - from.gain);
    const double intervals = std::min(2.0 + distance, 1e6);
    return std::clamp(static_cast<int>(intervals) * context.runControlInterval, 2,
                      std::max(context.runFadeLength, 2 * context.runControlInterval));
}

int BandFilter::leaveRestFadeLength(const BandContext& context) noexcept
{
    return std::max(static_cast<int>(std::lround(leaveRestFadeSeconds * context.runSampleRate)),
                    2 * context.runControlInterval);
}

void BandFilter::crossFadeTo(const BiquadCascade& design, const FilterSpec& spec, int length,
                             double sampleRate) noexcept
{
    BandSlot& from = slots[activeSlot];
    BandSlot& to = slots[1 - activeSlot];
    to.placement = from.placement;
    to.structure = from.structure;
    to.structureSlope = from.structureSlope;
    to.hasGain = from.hasGain;
    to.active = true;
    to.cascade.clear();
    to.cascade.setCoefficients(design);
    // The state of the design it follows is not its own, not even a close one's: the worker may order and pair the
    // sections differently. From rest, or from a state not its own, a steep design near Nyquist rings at its
    // resonances for a thousand samples and more, heard through the fade: it starts from the state the one it follows
    // stands for. A design made here lies a glide's step from the one played, and the estimate tone by tone keeps a
    // tone inside the band (a state settled on the slow part of the signal alone rang there); the worker's designs
    // come from where the glide was when it designed, often far off, where a fit over every tone misses the low ones
    // and the level and slope alone (sampleRate 0) hold them best.
    if (!to.cascade.takeScaledState(from.cascade))
        to.cascade.estimateStateFrom(from.cascade, sampleRate);
    to.designedFor = spec;
    length = std::max(length, 1);
    to.mix = 0.0;
    to.mixTarget = 1.0;
    to.mixCount = length;
    to.mixStep = 1.0 / static_cast<double>(length);
    from.startFadeOut(length);
    activeSlot = 1 - activeSlot;
    crossFading = true;
    heldForWorker = false;
}

void BandFilter::handOver(const BandContext& context, BiquadCascade& next, const FilterSpec& spec) noexcept
{
    playsHandedOver = true;
    RampedCascade& played = slots[activeSlot].cascade;
    BiquadCascade from;
    from.sectionCount = played.getSectionCount();
    std::copy_n(played.getCurrent().begin(), from.sectionCount, from.coefficients.begin());
    const int interval = context.runControlInterval;
    const int quietLength = from.sectionCount == next.sectionCount && from.sectionCount > 0
                                ? pairForQuietRamp(from, next, context.runSampleRate)
                                : 0;
    if (quietLength > 0 || !canCrossFade())
    {
        // Whole intervals, so that the next design starts where this ramp ends. Without a free slot to fade in (a
        // structural fade runs) the band ramps as before.
        const int intervals = std::max((std::max(quietLength, 1) + interval - 1) / interval, 1);
        played.curveTo(next, interval * intervals);
        handingOver = intervals > 1;
    }
    else
    {
        // Designs close in setting that no ramp as long as a fade passes quietly (near Nyquist) cross-fade over a
        // whole fade: a short fade between two designs whose phases differ bends the tone at its ends.
        crossFadeTo(next, spec, std::max(context.runFadeLength, 2 * interval), 0.0);
        handingOver = true;
    }
}

void BandFilter::designAhead(const BandContext& context, const BandParams& band, double depth) noexcept
{
    if (!band.used || !band.on)
        return;
    const FilterSpec design = designSpecFor(filterSpecFor(band, depth), 0.0);
    const BandDesignTarget target{design, context.runSampleRate};
    if (refined.target == target && refined.cascade.sectionCount > 0)
        return;
    // Only a slot start takes it, where its spec is the one asked for: no glide ramps to it.
    refined.target = target;
    refined.count = 0;
    refined.cascade = designFor(context, design);
    aheadRefines = refinesBeyondBounded(context, design);
    refinedPlayed = true;
}

void BandFilter::glide(const BandContext& context, const FilterSpec& spec, double dynamicGainDb) noexcept
{
    const bool jump = context.firstUpdate || context.modeChanged;
    if (jump)
    {
        smoothed = spec;
        glideUpdates = 0;
    }
    else
    {
        // From rest the glide's speed rises over its first updates: a band that set off at full speed would
        // turn the phase or level of a tone passing far from it from still to moving within one sample, which
        // the tone hears as a click.
        glideUpdates = smoothed == spec ? 0 : std::min(glideUpdates + 1, glideRampInUpdates);
        const double c = context.glideCoefficient * glideUpdates / glideRampInUpdates;
        smoothed.frequency = glideLog(smoothed.frequency, spec.frequency, c, logOfFrequency, logOfGlidingFrequency);
        smoothed.q = glideLog(smoothed.q, spec.q, c, logOfQ, logOfGlidingQ);
        const double o = smoothed.gain + (spec.gain - smoothed.gain) * c;
        smoothed.gain = std::abs(spec.gain - o) < 1e-5 ? spec.gain : o;
        smoothed.shape = spec.shape;
        smoothed.slope = spec.slope;
        smoothed.proportionalQ = spec.proportionalQ;
    }
    gliding = !(smoothed == spec);
    const FilterSpec design = designSpecFor(smoothed, dynamicGainDb);
    if (!jump && (awaitingRefined || !refinedPlayed))
    {
        takeRefined(context);
        glideToRefined(context);
    }
    if (design == designed)
        return;
    BandSlot& target = slots[activeSlot];
    // A band moved by its parameters in real time (to the end of the glide), and one moved by its dynamics near
    // Nyquist, play the designs the worker makes, gliding from one to the next as they come: nothing here waits for
    // them or designs in their place. Offline, near Nyquist, the band plays them all, made here; elsewhere its table
    // serves as in real time. A table that holds a design's cells has never had to refine near Nyquist for it: asking
    // costs more than the lookup, and a band moved by its dynamics asks at every update.
    const bool realTime = context.worker != nullptr && !context.waitForDesign;
    const bool glideViaWorker = gliding || (dynamicGainDb == 0.0 && freshFrom <= lastPost);
    const bool nearNyquist = !jump && refinesNear(context, design);
    const bool refinedOnly =
        nearNyquist && ((realTime && glideViaWorker) ||
                        !(!context.waitForDesign && context.grids != nullptr && movingDesigns != nullptr &&
                          movingDesigns->covers(design, context.runSampleRate) && movingDesigns->ready(design)));
    if (refinedOnly && realTime)
    {
        // Until the design comes the band plays the last one it has, which the glide left a step behind.
        post(context, design);
        designedAtRest = false;
        heldForWorker = true;
        return;
    }
    // A design made here after one made by the worker: their sections may pair up differently, and a ramp between
    // them can pass through filters with peaks neither has. So too after the band held a design while the worker's
    // were late: a ramp over a long way in one interval would click.
    const bool crossFade = !jump && realTime && (playsRefined || heldForWorker);
    if (crossFade && !canCrossFade())
        return; // a fade still runs; the next update designs
    // Offline the band passes from design to design as the worker's designs pass in real time; a ramp or fade longer
    // than an interval runs to its end before the band designs again, for where its glide is then.
    // Away from Nyquist neighbouring designs pair in order and ramp quietly over an interval: only the designs that
    // refine there, and those that follow one paired with them, hand over.
    const bool handsOver = !jump && context.waitForDesign && (nearNyquist || playsHandedOver);
    if (handsOver && handingOver && (target.cascade.getRampCount() > 0 || crossFading))
    {
        handoverRuns = true;
        return;
    }
    // While the band moves (a glide on its way, dynamics), its designs come from its table of designs; the design
    // it comes to rest on is always a full one (in real time, the worker makes it).
    const bool moving = !jump && (gliding || dynamicGainDb != 0.0);
    // Offline the table is left aside: when a band's table arrives depends on the message thread's timing, and two
    // renders of the same automation must not differ by it.
    const bool tabled =
        moving && context.grids != nullptr && movingDesigns != nullptr && !refinedOnly && !context.waitForDesign;
    if (tabled && (!movingDesigns->covers(design, context.runSampleRate) ||
                   (designedAtRest && (!movingDesigns->covers(designed, context.runSampleRate) ||
                                       movingDesigns->holdsOffGrid(designed, design)))))
    {
        // A new table for the band's shape, or a move from rest that leaves a parameter between grid points: the
        // grid goes through the first design of the move, so that its cells serve the way on.
        movingDesigns->retune(design, context.runSampleRate);
    }
    // A design from the table's cells takes no turn: the budget bounds the designs made in full.
    const int allowance = context.designBudget - sectionsDesigned;
    if (!jump && !refinedOnly && (allowance <= 0 || (!context.designTimeFree && designTimeSpent(context))) &&
        !(tabled && movingDesigns->ready(design)))
    {
        designPending = true;
        ++postponedUpdates;
        return;
    }
    BiquadCascade& digital = glideDesign;
    // The table designs the cells and checks it lacks here with a budget (a cell it starts may end past it by a
    // design's sections): a band entering new ground designs each cell once, and in full where the table strays or
    // its cells wait. A glide gets what a design in full would leave, which starts no cell for a design of more
    // sections than half the budget (steep glides from the table's cells clicked), and designs in full at each update
    // until it rests. A band moved by its dynamics gets the whole budget and waits for its cells: it moves over the
    // same few cells for as long as it runs, and would otherwise design in full at every update for good.
    const int fullSections = std::max(target.cascade.getSectionCount(), 1);
    const int tableAllowance = gliding ? context.designBudget - 2 * fullSections + 1 : context.designBudget;
    const auto outcome =
        tabled ? movingDesigns->design(
                     design, logOfGlidingFrequency(design.frequency), *context.grids, digital, sectionsDesigned,
                     {tableAllowance, context.designUntil, context.designTimeFree ? sectionsDesigned + 1 : 0},
                     context.workspace)
               : MovingDesignTable::Outcome::strays;
    // A glide whose cells took the update's time leaves the design in full to a later update too.
    if ((!gliding && outcome == MovingDesignTable::Outcome::waiting) ||
        (!jump && outcome != MovingDesignTable::Outcome::interpolated && !context.designTimeFree &&
         designTimeSpent(context)))
    {
        // The cells took the budget: the band holds its design until they are made, and ramps over the wait.
        designPending = true;
        ++postponedUpdates;
        return;
    }
    const bool fromTable = outcome == MovingDesignTable::Outcome::interpolated;
    // In real time every design made here is bounded in time, like the table's cells: the refinements whose time
    // depends on the setting are left to the worker, for the design the band comes to rest on.
    bool refinementsLeft = false;
    if (!fromTable)
    {
        digital = realTime && context.grids != nullptr
                      ? designDigitalBounded(design, context.runSampleRate, *context.grids,
                                             moving ? nullptr : &refinementsLeft, context.workspace)
                      : designInFull(context, design);
        sectionsDesigned += digital.sectionCount;
    }
    const bool leavesRest = designedAtRest;
    designedAtRest = !moving;
    freshFrom = lastPost + 1;
    awaitingRefined = false;
    playedCount = 0;
    if (refinementsLeft)
        postAfresh(context, design);
    if (jump)
    {
        playsHandedOver = false;
        target.cascade.setCoefficients(digital);
        playsRefined = false;
        heldForWorker = false;
    }
    else if (crossFade)
    {
        // The estimate tone by tone costs up to tens of microseconds: it runs within the update's design time (the
        // first band to design always), else the level and slope alone start the new slot.
        const bool estimateTones = context.designTimeFree || !designTimeSpent(context);
        // Leaving rest, the refined design and the bounded one differ most where the tone lies far below the band,
        // however close their settings: the fade lasts long against the period of such a tone.
        const int length = crossFadeLength(context, slots[activeSlot].designedFor, design);
        crossFadeTo(digital, design, leavesRest ? std::max(length, leaveRestFadeLength(context)) : length,
                    estimateTones ? context.runSampleRate : 0.0);
        playsRefined = false;
    }
    else if (handsOver)
    {
        handOver(context, digital, design);
    }
    else
    {
        playsHandedOver = false;
        // After waiting, the curve spans the waited intervals too, so the coefficients keep moving smoothly. On a
        // curve rather than straight from design to design: a tone far below the band bent at each step's corner.
        const int intervals = 1 + std::min(postponedUpdates, maxWaitedIntervals - 1);
        target.cascade.curveTo(digital, context.runControlInterval * intervals);
    }
    slots[activeSlot].designedFor = design;
    designed = design;
}

void BandFilter::process(double* const* buffers, int pass, bool gainShapes, int channels, int count,
                         double* scratch) noexcept
{
    if (!slots[0].active && !slots[1].active)
        return;
    BandSlot* taking[2]{};
    SlotChannels slotChannels[2];
    int takingCount = 0;
    int withChannels = 0;
    for (auto& s : slots)
    {
        if (!s.active || s.hasGain != gainShapes || !inPass(s.placement, pass, channels))
            continue;
        const SlotChannels c = channelsFor(s.placement, channels);
        if (c.count == 0)
        {
            // Nothing to filter (a Side band on one channel): only time passes for it.
            s.cascade.advance(count);
            const int steps = std::min(s.mixCount, count);
            if (steps > 0)
            {
                s.mixCount -= steps;
                s.mix = s.mixCount == 0 ? s.mixTarget : s.mix + s.mixStep * steps;
            }
            if (s.mixIdle() && s.mixTarget == 0.0)
                s.switchOff();
            continue;
        }
        taking[takingCount] = &s;
        slotChannels[takingCount] = c;
        ++takingCount;
        ++withChannels;
    }
    if (withChannels == 0)
        return;

    if (withChannels == 1 && taking[0]->mixIdle() && taking[0]->mix == 1.0)
    {
        BandSlot& s = *taking[0];
        for (int k = 0; k < slotChannels[0].count; ++k)
        {
            const int ch = slotChannels[0].index[k];
            s.cascade.filter(ch, buffers[ch], buffers[ch], count);
        }
        s.cascade.advance(count);
        return;
    }

    if (crossFading && takingCount == 2)
    {
        // In parallel: x + ma (A x - x) + mb (B x - x), a weighted mean of the two designs while the mixes add up
        // to one, the input alone as both fade out. The shares follow an S-curve of the mixes (which still add up to
        // one): a share that set off or stopped at a corner bent a low tone whose two versions differ.
        BandSlot& a = *taking[0];
        BandSlot& b = *taking[1];
        for (int k = 0; k < slotChannels[0].count; ++k)
        {
            const int ch = slotChannels[0].index[k];
            double* x = buffers[ch];
            a.cascade.filter(ch, x, scratch, count);
            double mixA = a.mix, mixB = b.mix;
            int countA = a.mixCount, countB = b.mixCount;
            for (int n = 0; n < count; ++n)
            {
                mixTick(mixA, countA, a.mixStep, a.mixTarget);
                mixTick(mixB, countB, b.mixStep, b.mixTarget);
                const double shareA = sCurve(mixA);
                scratch[n] = x[n] * (1.0 - shareA - sCurve(mixB)) + scratch[n] * shareA;
            }
            b.cascade.filter(ch, x, x, count);
            mixB = b.mix;
            countB = b.mixCount;
            for (int n = 0; n < count; ++n)
            {
                mixTick(mixB, countB, b.mixStep, b.mixTarget);
                x[n] = scratch[n] + x[n] * sCurve(mixB);
            }
        }
    }
    else
    {
        // Slot after slot over the whole chunk equals the per-sample order (a second slot filters the output of
        // the first), with each slot's coefficient and mix ramps run exactly as per-sample ticks would run them.
        for (int t = 0; t < takingCount; ++t)
        {
            BandSlot& s = *taking[t];
            for (int k = 0; k < slotChannels[t].count; ++k)
            {
                const int ch = slotChannels[t].index[k];
                double* x = buffers[ch];
                s.cascade.filter(ch, x, scratch, count);
                double mix = s.mix;
                int mixCount = s.mixCount;
                for (int n = 0; n < count; ++n)
                {
                    mixTick(mix, mixCount, s.mixStep, s.mixTarget);
                    x[n] = x[n] + (scratch[n] - x[n]) * mix;
                }
            }
        }
    }
    for (int t = 0; t < takingCount; ++t)
    {
        BandSlot& s = *taking[t];
        s.cascade.advance(count);
        for (int n = 0; n < count && s.mixCount > 0; ++n)
            mixTick(s.mix, s.mixCount, s.mixStep, s.mixTarget);
    }
    for (int t = 0; t < takingCount; ++t)
        if (taking[t]->mixIdle() && taking[t]->mixTarget == 0.0)
            taking[t]->switchOff();
    crossFading = crossFading && slots[0].active && slots[1].active;
}

BandFilter::PassRole BandFilter::passRole(bool gainShapes, int channels, RampedCascade*& flat) noexcept
{
    BandSlot* only = nullptr;
    int taking = 0;
    for (auto& s : slots)
    {
        if (s.active && s.hasGain == gainShapes && inPass(s.placement, 0, channels))
        {
            only = &s;
            ++taking;
        }
    }
    if (taking == 0)
        return PassRole::none;
    if (taking == 1 && only->mixIdle() && only->mix == 1.0 &&
        channelsFor(only->placement, channels).count == std::min(channels, 2))
    {
        flat = &only->cascade;
        return PassRole::flat;
    }
    return PassRole::general;
}

void BandFilter::clearSlots() noexcept
{
    for (auto& s : slots)
        s.switchOff();
    activeSlot = 0;
    neutralSkipped = false;
    // A band switched back and forth between two modes (to compare them) finds its refined design of the mode it
    // returns to and starts on it, rather than on its closed form and a cross-fade to the worker's design of it again.
    std::swap(refined, refinedOfModeBefore);
    std::swap(aheadRefines, aheadRefinesOfModeBefore);
    refinedPlayed = true;
    playsRefined = false;
    crossFading = false;
    handingOver = false;
    playsHandedOver = false;
    heldForWorker = false;
    awaitingRefined = false;
    startPost = 0;
    playedCount = 0;
    freshFrom = lastPost + 1;
}

void BandFilter::forgetRefined() noexcept
{
    refined = {};
    refinedOfModeBefore = {};
    aheadRefines = aheadRefinesOfModeBefore = true;
}

void encodeMidSide(double* left, double* right, int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        const double l = left[n], r = right[n];
        left[n] = (l + r) * 0.5;
        right[n] = (l - r) * 0.5;
    }
}

void decodeMidSide(double* mid, double* side, int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        const double m = mid[n], s = side[n];
        mid[n] = m + s;
        side[n] = m - s;
    }
}

} // namespace zolt
