// Automatic loudness compensation: the negative of the K-weighted mean power gain of the static,
// depth-scaled equalizer curve, recomputed at control rate at most every fourth update and only after a
// band changed. Audio thread only; no allocation.
#pragma once

#include "core/ParameterChoices.h"
#include "core/ParameterSnapshot.h"
#include "engine/design/AnalogDesign.h"
#include "engine/design/FilterSpec.h"

#include <array>

namespace zolt
{

// A band as auto gain sees it.
struct AutoGainBand
{
    FilterSpec spec{};
    int placement = placeStereo;
    bool active = false;

    bool operator==(const AutoGainBand&) const = default;
};

using AutoGainBands = std::array<AutoGainBand, numBands>;
using AutoGainDesigns = std::array<AnalogDesign, numBands>;

// The K-weighting power |H_shelf(f) H_highpass(f)|^2 at f Hz (the analog forms of the two loudness stages).
double kWeightingPower(double frequency) noexcept;

// The compensation in dB for a set of bands (designs is scratch).
double computeAutoGain(const AutoGainBands& bands, double sampleRate, AutoGainDesigns& designs) noexcept;

class AutoGain
{
public:
    void reset() noexcept;

    // One control update while "autogain" is on.
    void update(const ParameterSnapshot& snapshot, double sampleRate) noexcept;

    double getGainDb() const noexcept { return autoGainDb; }
    bool isValid() const noexcept { return autoGainValid; }
    int getCountdown() const noexcept { return autoGainCountdown; }

private:
    AutoGainBands autoGainBands{};
    AutoGainBands autoGainPrevious{};
    AutoGainDesigns autoGainDesigns{};
    double autoGainDb = 0.0;
    bool autoGainValid = false;
    int autoGainCountdown = 0;
};

} // namespace zolt
