// Whether a digital design keeps its analog design's polarity where the analog band passes.
//
// A design's level can follow its analog curve everywhere while its sign is turned: the band then inverts the signal,
// and mixed with the dry track or another band it cancels. Two readings:
// - at the end where the analog band passes (the louder of DC and far above, within passEndDb of its peak), the
//   digital response at z = 1 (or z = -1) against the analog one at DC (or far above): the ends the bilinear map
//   pairs, which every stable, minimum-phase section keeps the sign of. This alone reads a band whose flat region above
//   lies beyond 0.45 fs (a Low Cut near Nyquist): between its band and Nyquist the analog phase still turns, and a
//   digital design, real at Nyquist, cannot follow it there. A band nil at both ends (a Band Pass) is read where it
//   departs from nil at DC (departureHz), where both responses rise as s^k (where the design rises as another power,
//   its polarity is no sign, and it is not read);
// - across the regions where the analog band is flat (FlatLevel.h: from 20 Hz up to an octave below the lower skirt,
//   from an octave above the upper skirt up to 0.45 fs), where its phase has settled, the phase of the design over the
//   analog curve on a dense grid (polarityGrid), unwrapped, its delay taken out by a line through it: near 180
//   degrees at DC where the design is inverted.
// The design counts as inverted by its end; the region's reading, independent of it, is there to check it.
#pragma once

#include "support/FlatLevel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zolt::test
{

constexpr double passEndDb = 40.0;
constexpr double regionTopShare = 0.45;
constexpr double departureHz = 1e-3;

struct PolarityResult
{
    bool endChecked = false;    // an end of the analog band passes
    bool endInverted = false;   // and the design's sign there is the other one
    int regionPoints = 0;       // points of the passing region
    double worstPhaseDeg = 0.0; // the largest phase difference across it
    double worstAtHz = 0.0;
    double phaseAtDcDeg = 0.0; // the phase difference's line across it, at DC: with the design's delay taken out

    bool checked() const { return endChecked || regionPoints > 0; }
    // Across the region, its delay taken out: a matched design's zeros at DC each lag the analog ones by half a sample,
    // and across the flat region above a steep Low Cut that delay turns the phase by more than 90 degrees toward
    // 0.45 fs (a 95 dB/oct Low Cut of Q 40 at 5 kHz, 44.1 kHz: from 50 degrees at 9.7 kHz to 113 at 19.8 kHz).
    bool regionInverted() const { return regionPoints > 0 && phaseAtDcDeg > 90.0; }
    bool inverted() const { return endChecked ? endInverted : regionInverted(); }
};

// The polarity grid: every 1/48 octave from 10 Hz up to fs / 4, every 1/400 octave from there to just below Nyquist.
inline std::vector<double> polarityGrid(double fs)
{
    std::vector<double> hz;
    for (double f = 10.0; f < 0.25 * fs; f *= std::exp2(1.0 / 48.0))
        hz.push_back(f);
    for (double f = 0.25 * fs; f < 0.5 * fs; f *= std::exp2(1.0 / 400.0))
        hz.push_back(f);
    return hz;
}

// The digital response at z = 1 (dc) or z = -1, real.
inline double cascadeAtEnd(const BiquadCascade& cascade, bool dc)
{
    const double x = dc ? 1.0 : -1.0;
    double h = 1.0;
    for (int i = 0; i < cascade.sectionCount; ++i)
    {
        const Biquad& s = cascade.coefficients[static_cast<std::size_t>(i)];
        h *= (s.b0 + x * s.b1 + s.b2) / (1.0 + x * s.a1 + s.a2);
    }
    return h;
}

inline PolarityResult polarityOf(const AnalogDesign& analog, const BiquadCascade& digital, double fs,
                                 const std::vector<double>& grid)
{
    constexpr double pi = std::numbers::pi;
    PolarityResult r;
    const Complex atDc = analog.response(0.0);
    const Complex farAbove = analog.response(2.0 * pi * 1e4 * fs);
    double passing = std::max(std::abs(atDc), std::abs(farAbove));
    for (double hz : grid)
        passing = std::max(passing, std::sqrt(analogPower(analog, 2.0 * pi * hz)));
    if (!(passing > 0.0) || !std::isfinite(passing))
        return r;
    const double endLevel = passing * std::pow(10.0, -passEndDb / 20.0);
    const bool dcPasses = std::abs(atDc) >= endLevel && std::abs(atDc) >= std::abs(farAbove);
    const bool endPasses = dcPasses || std::abs(farAbove) >= endLevel;
    if (endPasses)
    {
        const double digitalEnd = cascadeAtEnd(digital, dcPasses);
        const double analogEnd = dcPasses ? atDc.real() : farAbove.real();
        // A digital end at nil (a zero at Nyquist) tells nothing.
        if (std::abs(digitalEnd) > 1e-3 * passing)
        {
            r.endChecked = true;
            r.endInverted = digitalEnd * analogEnd < 0.0;
        }
    }
    else
    {
        // Nil at both ends (a Band Pass): read where the band departs from nil at DC, far enough below it that the
        // design's delay turns no phase, where both rise as s^k.
        // Only where both rise alike: a design with more zeros at DC than its analog band (a fit that put a free zero
        // there) turns by 90 degrees more per zero at DC, and its polarity is not a sign.
        const Complex a = analog.response(2.0 * pi * departureHz);
        const Complex d = digital.response(2.0 * pi * departureHz / fs);
        const auto rise = [](double low, double high) { return std::lround(std::log2(high / low)); };
        if (std::abs(a) > 0.0 && std::abs(d) > 0.0 &&
            rise(std::abs(a), std::abs(analog.response(4.0 * pi * departureHz))) ==
                rise(std::abs(d), std::abs(digital.response(4.0 * pi * departureHz / fs))))
        {
            r.endChecked = true;
            r.endInverted = std::abs(std::arg(d * std::conj(a))) > 0.5 * pi;
        }
    }
    const FlatRegion below = flatRegion(analog, fs, FlatSide::below);
    const FlatRegion above = flatRegion(analog, fs, FlatSide::above);
    // The phase difference, unwrapped along the grid, against frequency: its line's value at DC.
    double previous = 0.0, sumW = 0.0, sumP = 0.0, sumWW = 0.0, sumWP = 0.0;
    for (double hz : grid)
    {
        if (hz > regionTopShare * fs)
            break;
        const Complex a = analog.response(2.0 * pi * hz);
        if (!((hz >= below.fromHz && hz <= below.toHz) || (hz >= above.fromHz && hz <= above.toHz)))
            continue;
        const Complex d = digital.response(2.0 * pi * hz / fs);
        double phase = std::arg(d * std::conj(a)) * 180.0 / pi;
        if (r.regionPoints > 0)
            phase += 360.0 * std::round((previous - phase) / 360.0);
        previous = phase;
        ++r.regionPoints;
        const double w = hz / fs;
        sumW += w;
        sumP += phase;
        sumWW += w * w;
        sumWP += w * phase;
        if (std::abs(phase) > r.worstPhaseDeg)
        {
            r.worstPhaseDeg = std::abs(phase);
            r.worstAtHz = hz;
        }
    }
    if (r.regionPoints > 0)
    {
        const double n = r.regionPoints;
        const double spread = n * sumWW - sumW * sumW;
        const double slope = r.regionPoints > 1 && spread > 1e-12 * n * n ? (n * sumWP - sumW * sumP) / spread : 0.0;
        const double atDc = (sumP - slope * sumW) / n;
        r.phaseAtDcDeg = std::abs(std::remainder(atDc, 360.0));
    }
    return r;
}

inline PolarityResult polarityOf(const FilterSpec& spec, double fs, const std::vector<double>& grid)
{
    return polarityOf(designAnalog(spec, fs), designDigital(spec, fs), fs, grid);
}

} // namespace zolt::test
