// What a band asks of its filter (FilterSpec), how its slope maps to a filter order, and the processing mode's
// oversampling. Pure functions of their arguments; any thread may call them at any time.
#pragma once

#include "core/ParameterChoices.h"

namespace zolt
{

struct BandParams;

// The factor by which the engine oversamples its band filters in a processing mode at a sample rate.
int oversamplingFactor(int mode, double sampleRate) noexcept;

struct FilterSpec
{
    int shape = shapeBell;
    double frequency = 1000.0; // Hz
    double gain = 0.0;         // dB, already scaled by the global depth
    double q = 1.0;
    double slope = 12.0; // dB per octave
    bool proportionalQ = false;

    // A gain shape whose gain is too small to matter: the design is the identity.
    bool isFlat() const noexcept;

    bool operator==(const FilterSpec&) const = default;
};

// The structure a slope gives a shape: the order, Brick Wall, or a fractional prototype key (0 = none).
struct SlopeOrder
{
    int shape = shapeBell;
    int order = 1;
    bool brickWall = false;
    int key = 0;

    bool operator==(const SlopeOrder&) const = default;
};

FilterSpec filterSpecFor(const BandParams& band, double depthPercent) noexcept;
SlopeOrder slopeOrder(int shape, double slope) noexcept;

// The slope in dB/oct that the design realises; 99 stands for Brick Wall.
double effectiveSlope(int shape, double slope) noexcept;

} // namespace zolt
