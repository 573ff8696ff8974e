// Plain copies of every parameter value: one band (BandParams) and the whole instance (ParameterSnapshot).
// Trivially copyable values; any thread may hold and copy them.
#pragma once

#include "core/ParameterChoices.h"

#include <array>
#include <cstddef>

namespace zolt
{

inline constexpr int numBands = 24;

struct BandParams
{
    bool used = false;
    bool on = true;
    double freq = 1000.0;
    double gain = 0.0;
    double q = 1.0;
    int shape = shapeBell;
    double slope = 12.0;
    int place = placeStereo;
    bool propq = false;
    bool dyn = true;
    double range = 0.0;
    bool dauto = true;
    double thresh = 3.0;
    double attack = 0.5;
    double release = 0.5;
    bool sc = false;
    int trig = triggerBand;
    double triglo = 20.0;
    double trighi = 20000.0;
    bool focus = false;
    double fwidth = 50.0;
    bool ftilt = true;
    int spk = 65535;

    // A band whose dynamics are active: used, on, dyn switched on and a non-zero range.
    bool hasDynamics() const noexcept;
    // A dynamic band that also acts frequency by frequency inside its band.
    bool usesFocus() const noexcept;

    bool operator==(const BandParams&) const = default;
};

struct ParameterSnapshot
{
    ParameterSnapshot() noexcept;

    std::array<BandParams, numBands> bands;
    int mode = modeZeroLatency;
    int lpres = resolutionMedium;
    int focusres = resolutionMedium;
    int character = characterClean;
    double depth = 100.0;
    bool autogain = false;
    double out = 0.0;
    double pan = 0.0;
    int panmode = panLeftRight;
    bool phase = false;
    bool bypass = false;
    bool focusInAnyGroup = false;

    bool operator==(const ParameterSnapshot&) const = default;
};

// Writes the default of every field into count consecutive band records.
void resetBands(BandParams* bands, std::size_t count) noexcept;

} // namespace zolt
