// Where a band's point sits on the display, in the band's own terms, and the first free spot for a band that
// would land on another band's point (a paste, a duplicate, Tone Match and drawn bands). Pure; any thread.
#pragma once

#include <vector>

namespace zolt
{

struct BandSpot
{
    double freq = 1000.0; // Hz
    double lift = 0.0;    // the point's height over the 0 dB line, in dB
};

// How far a band's point follows its gain: all of it for a bell, half for shelves and tilts, none for the rest.
double handleWeight(int shape) noexcept;

// The spot of a band with that shape, frequency and gain while the global depth is depthPercent.
BandSpot bandSpot(int shape, double freq, double gain, double depthPercent) noexcept;

// Two points that hide each other: less than a sixth of an octave and less than 1 dB apart.
bool sameSpot(const BandSpot& a, const BandSpot& b) noexcept;

// The frequency at which a band lands clear of every taken spot: its own when that is clear, else the first
// clear one of the thirds of an octave above it, then (at the top of lowestHz..highestHz) below it. When every
// one is taken, the one farthest from its nearest point.
double freeSpotFrequency(const BandSpot& band, const std::vector<BandSpot>& taken, double lowestHz = 10.0,
                         double highestHz = 30000.0);

} // namespace zolt
