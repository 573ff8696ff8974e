// The runtime of one equalizer band: two ramped filter slots that glide with the band's parameters and
// cross-fade on structural changes, plus the mid/side helpers of the band passes. Audio thread only.
#pragma once

#include "core/ParameterSnapshot.h"
#include "engine/FilterSpec.h"
#include "engine/RampedCascade.h"

namespace zolt
{

// What a band update needs of its engine: the running rate and ramp lengths and the update flags.
struct BandContext
{
    double runSampleRate = 48000.0;
    int runControlInterval = 32;  // coefficient ramp length, running samples
    int runFadeLength = 960;      // on/off and structure cross-fade length, running samples
    double glideCoefficient = 0.1; // per-update smoothing of frequency, Q and gain
    bool firstUpdate = true;      // jump to targets
    bool modeChanged = false;     // jump to targets, slots recreated without fades
};

enum BandPlacement : int
{
    placeStereo = 0,
    placeLeft = 1,
    placeRight = 2,
    placeMid = 3,
    placeSide = 4
};

struct BandSlot
{
    RampedCascade cascade;
    int placement = placeStereo;
    SlopeOrder structure {};
    double mix = 0.0;       // share of the filtered signal, 0..1
    double mixTarget = 0.0;
    double mixStep = 0.0;
    int mixCount = 0;       // samples left in the mix ramp
    bool active = false;

    bool mixIdle() const noexcept { return mixCount <= 0; }
    void switchOff() noexcept;
    void startFadeOut(int length) noexcept;
};

class BandFilter
{
public:
    // Once per control update: smooths, redesigns and fades the band towards its parameters.
    void update(const BandContext& context, const BandParams& band, double depth, double dynamicGainDb) noexcept;

    // Runs the slots of one shape group (with or without gain) that belong to the pass (0: Stereo, Left,
    // Right; 1: Mid and Side between encoding and decoding) over count samples. scratch holds count samples.
    void process(double* const* buffers, int pass, bool gainShapes, int channels, int count,
                 double* scratch) noexcept;

    // Every slot off, active slot 0, not neutral: the state right after a mode is applied.
    void clearSlots() noexcept;

    // Slot of a pass and shape group that is active (for the engine's pass and path decisions).
    bool hasActiveSlot() const noexcept;
    bool hasActiveSlot(bool gainShapes) const noexcept;
    bool hasActiveSlotInPass(int pass, bool gainShapes, int channels) const noexcept;

    const BandSlot& slot(int index) const noexcept { return slots[index & 1]; }
    int getActiveSlot() const noexcept { return activeSlot; }
    bool isNeutralSkipped() const noexcept { return neutralSkipped; }
    const FilterSpec& getSmoothed() const noexcept { return smoothed; }
    const FilterSpec& getDesigned() const noexcept { return designed; }

    // The design gain rule: smoothed gain plus dynamic gain, kept away from flat for gain shapes so that a
    // running slot never collapses to an empty design.
    static FilterSpec designSpecFor(const FilterSpec& spec, double dynamicGainDb) noexcept;

private:
    void glide(const BandContext& context, BandSlot& target, const FilterSpec& spec, double dynamicGainDb) noexcept;
    void startSlot(const BandContext& context, BandSlot& target, const FilterSpec& spec, int placement, bool fadeIn,
                   double dynamicGainDb) noexcept;

    BandSlot slots[2];
    int activeSlot = 0;
    FilterSpec smoothed {};
    FilterSpec designed {};
    bool neutralSkipped = false;
};

// mid = (L + R) / 2, side = (L - R) / 2, in place.
void encodeMidSide(double* left, double* right, int count) noexcept;
// L = mid + side, R = mid - side, in place.
void decodeMidSide(double* mid, double* side, int count) noexcept;

} // namespace zolt
