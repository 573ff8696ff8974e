// Bands between 4 and 20 kHz at 44.1 and 48 kHz, measured against their analog designs on a grid much denser than
// the one the digitisation checks itself on, plus the analog centre and every section's natural frequency.
#include "engine/design/Digitise.h"
#include "support/AnalogDeviation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using namespace zolt;
using namespace zolt::test;

namespace
{

constexpr double pi = std::numbers::pi;

// Every band keeps within 0.5 dB above its analog curve below Nyquist and within 1 dB of it up to 0.45 fs, except
// two sets, each held to its own bound. The figures are measured over 1/24 octave from 4 to 20 kHz and 19.845 kHz,
// Q 0.5 to 20 in twelve steps, at both rates; "the best cascade" is the smallest error any stable cascade of as many
// poles, with the analog zeros at DC kept, reaches there, found by linear programming on the squared magnitude
// (tools/nyquist_reach.py):
// - one-section bands (12 dB/oct), shelves (Low, High and Tilt) of Q 5 and above from 7 kHz and Low Cuts of Q 4 and
//   above from 10 kHz:
//   five coefficients cannot bend a second-order analog curve whose resonance sits close to its own mirror image
//   across Nyquist and which keeps falling or rising through Nyquist, where every digital curve must level off. For
//   most of them no biquad meets the targets (worst Low Cut at 19.845 kHz, Q 20, 44.1 kHz: 2.01 dB above and 4.03
//   off, as the best biquad; shelves of Q 15 to 20 near 14 kHz: 1.79 and 3.59, as the best biquad; beyond this grid,
//   a Tilt Shelf of +30 dB, Q 40, at 8.2 kHz, 44.1 kHz, 2.58 and 5.15, and at 9 kHz, 48 kHz, 2.60 and 5.18, the best
//   biquad 2.58 and 5.15, 2.59 and 5.18). The section is
//   fitted in its smallest largest error on its check's points and the peaks of its error between them; of the 58
//   settings per shelf shape and 10 Low Cuts on that grid which some biquad brings within the targets, 11 and none
//   stay just outside (worst 0.56 dB above, 1.11 off: shelves whose best biquad falls more steeply just above the
//   band's top, or puts a zero at Nyquist, than the fit lets a section do so that a dragged band moves continuously).
//   Below those Q or centres they meet the targets;
// - steeper Low Cuts centred above 0.3 fs: of 24 dB/oct from 17.4 kHz, Q 6 to 20, which no cascade with its zeros
//   at DC brings within the targets (worst 1.21 dB above and 2.36 off at 44.1 kHz, the best cascade up to 1.10 and
//   2.20). Steep shelves there meet the targets (here 0.32 dB above and 0.63 off; DigitiseSteepShelves holds them
//   between these centres), and so do Notches (0.44 and 0.86 on a sweep of 1/96 octave).
struct Bound
{
    double overshoot; // dB, anywhere below Nyquist
    double deviation; // dB, up to 0.45 fs
};

constexpr Bound target{0.5, 1.0};

struct ShapeRow
{
    int shape;
    const char* name;
    Bound oneSection; // 12 dB/oct, Q from oneSectionQ, centred from oneSectionFrom
    double oneSectionQ;
    double oneSectionFrom; // Hz
    Bound nearNyquist;     // steeper, centred above 0.3 fs
};

const ShapeRow shapeRows[] = {
    {shapeBell, "Bell", target, 0.0, 0.0, target},
    {shapeBandPass, "Band Pass", target, 0.0, 0.0, target},
    {shapeNotch, "Notch", target, 0.0, 0.0, target},
    {shapeLowShelf, "Low Shelf", {1.8, 3.6}, 5.0, 7000.0, target},
    {shapeHighShelf, "High Shelf", {1.8, 3.6}, 5.0, 7000.0, target},
    {shapeTiltShelf, "Tilt Shelf", {1.8, 3.6}, 5.0, 7000.0, target},
    {shapeLowCut, "Low Cut", {2.05, 4.1}, 4.0, 10000.0, {1.3, 2.6}},
    {shapeHighCut, "High Cut", target, 0.0, 0.0, target},
};

} // namespace

TEST(DigitiseNearNyquist, BandsKeepTheirAnalogShapeUpTo20kHz)
{
    const double slopes[] = {12.0, 24.0, 48.0, 96.0};
    const double qs[] = {0.5, 0.7, 2.0, 4.0, 10.0, 20.0};
    const double gains[] = {-15.0, -6.0, 6.0, 15.0};
    const double centres[] = {4000.0, 8000.0, 10000.0, 12000.0, 14000.0, 15900.0, 18000.0, 19584.857, 19845.0, 20000.0};
    for (double fs : {44100.0, 48000.0})
    {
        const std::vector<MeasurementPoint> grid = measurementGrid(fs);
        for (const ShapeRow& row : shapeRows)
        {
            AnalogDeviation worstTarget;
            AnalogDeviation worstRest;
            for (double slope : slopes)
                for (double q : qs)
                    for (double gain : gains)
                        for (double hz : centres)
                        {
                            if (!shapeHasGain(row.shape) && gain != 6.0)
                                continue;
                            const FilterSpec spec{row.shape, hz, gain, q, slope, false};
                            const AnalogDesign analog = designAnalog(spec, fs);
                            const AnalogDeviation d = deviationOnGrid(analog, designDigital(spec, fs), fs, grid);
                            const Bound bound =
                                slope <= 12.0
                                    ? (q >= row.oneSectionQ && hz >= row.oneSectionFrom ? row.oneSection : target)
                                : hz > 0.3 * fs ? row.nearNyquist
                                                : target;
                            const bool atTarget = bound.overshoot == target.overshoot;
                            EXPECT_LE(d.overshoot, bound.overshoot)
                                << row.name << " " << hz << " Hz, " << gain << " dB, Q " << q << ", " << slope
                                << " dB/oct at " << fs;
                            EXPECT_LE(d.deviation, bound.deviation)
                                << row.name << " " << hz << " Hz, " << gain << " dB, Q " << q << ", " << slope
                                << " dB/oct at " << fs;
                            AnalogDeviation& worst = atTarget ? worstTarget : worstRest;
                            worst.overshoot = std::max(worst.overshoot, d.overshoot);
                            worst.deviation = std::max(worst.deviation, d.deviation);
                        }
            RecordProperty(std::string(row.name) + (fs < 46000.0 ? " 44.1k" : " 48k"),
                           std::to_string(worstTarget.overshoot) + " " + std::to_string(worstTarget.deviation) + " / " +
                               std::to_string(worstRest.overshoot) + " " + std::to_string(worstRest.deviation));
        }
    }
}

// One-section shelves and Low Cuts near Nyquist that some biquad brings within the targets, and the fit used to leave
// just outside them: its points were fixed, with margins between them that held the overshoot 0.03 dB further below
// its bound than the shortfall, so the error peaked between the points and the balance of the two missed the bound's
// by a few hundredths of a dB, and above the band the shortfall faded out too slowly for the shelves whose analog
// curve dips just below the band's top. Each read 0.50-0.59 dB above or 1.003-1.08 off; now 0.46-0.50 and 0.93-0.995.
TEST(DigitiseNearNyquist, OneSectionBandsThatABiquadBringsOnTargetMeetIt)
{
    struct Case
    {
        int shape;
        double hz;
        double gain;
        double q;
        double fs;
    };
    const Case cases[] = {
        {shapeLowShelf, 13454.343, -6.0, 7.9527, 44100.0},  {shapeLowShelf, 13848.585, -15.0, 14.707, 44100.0},
        {shapeLowShelf, 7550.995, -15.0, 20.0, 44100.0},    {shapeLowShelf, 11645.225, -6.0, 20.0, 44100.0},
        {shapeLowShelf, 16951.41, 6.0, 20.0, 44100.0},      {shapeHighShelf, 13454.343, 6.0, 7.9527, 44100.0},
        {shapeHighShelf, 13848.585, 15.0, 14.707, 44100.0}, {shapeHighShelf, 16951.41, -6.0, 20.0, 44100.0},
        {shapeHighShelf, 11645.225, 6.0, 20.0, 44100.0},    {shapeHighShelf, 7550.995, 15.0, 20.0, 44100.0},
        {shapeLowCut, 19027.314, 0.0, 4.3004, 44100.0},     {shapeLowCut, 11986.457, 0.0, 5.848, 44100.0},
        {shapeLowShelf, 14672.065, -6.0, 7.9527, 48000.0},  {shapeLowShelf, 13454.343, 15.0, 10.8148, 48000.0},
        {shapeLowShelf, 13071.324, -6.0, 14.707, 48000.0},  {shapeLowShelf, 17959.393, 6.0, 20.0, 48000.0},
        {shapeHighShelf, 14672.065, 6.0, 7.9527, 48000.0},  {shapeHighShelf, 13454.343, -15.0, 10.8148, 48000.0},
        {shapeHighShelf, 13071.324, 6.0, 14.707, 48000.0},  {shapeHighShelf, 17959.393, -6.0, 20.0, 48000.0},
        {shapeLowCut, 14254.379, 0.0, 4.3004, 48000.0},     {shapeLowCut, 13071.324, 0.0, 5.848, 48000.0},
    };
    for (const Case& c : cases)
    {
        const FilterSpec spec{c.shape, c.hz, c.gain, c.q, 12.0, false};
        const AnalogDeviation d =
            deviationOnGrid(designAnalog(spec, c.fs), designDigital(spec, c.fs), c.fs, measurementGrid(c.fs));
        EXPECT_LE(d.overshoot, target.overshoot)
            << c.shape << ", " << c.hz << " Hz, " << c.gain << " dB, Q " << c.q << " at " << c.fs;
        EXPECT_LE(d.deviation, target.deviation)
            << c.shape << ", " << c.hz << " Hz, " << c.gain << " dB, Q " << c.q << " at " << c.fs;
    }
}

// One-section High Cuts below the range where Nyquist bends a section: their skirt still meets the floor near
// Nyquist, where every digital curve levels off, and the closed form stood up to 1.10 dB off there (48 kHz, from
// 0.76 kHz up), though the best biquad stays within 0.29 dB above and 0.57 off (tools/nyquist_reach.py). Refitted,
// they reach that; where the refit fades in with the closed form's score, up to 0.45 dB above and 0.84 off. Measured
// every 1/24 octave up to where DigitiseNearNyquist's grids start.
TEST(DigitiseBelowNyquistBend, OneSectionHighCutsMeetTheTarget)
{
    constexpr Bound reached{0.46, 0.85};
    for (double fs : {44100.0, 48000.0})
    {
        const std::vector<MeasurementPoint> grid = measurementGrid(fs);
        for (double q : {0.5, 0.7071, 1.0, 2.0, 4.0, 10.0, 20.0})
            for (int k = 0; k <= 4 * 24; ++k)
            {
                const double hz = 250.0 * std::exp2(k / 24.0);
                const FilterSpec spec{shapeHighCut, hz, 0.0, q, 12.0, false};
                const AnalogDeviation d = deviationOnGrid(designAnalog(spec, fs), designDigital(spec, fs), fs, grid);
                EXPECT_LE(d.overshoot, reached.overshoot) << hz << " Hz, Q " << q << " at " << fs;
                EXPECT_LE(d.deviation, reached.deviation) << hz << " Hz, Q " << q << " at " << fs;
            }
    }
}

// Narrow boosted Bells of one section near Nyquist: their error swings from below to above the analog curve within one
// step of the check, and the fit used to miss the peak between its points (+30 dB, Q 10, 18.26 kHz, 44.1 kHz: 0.76 dB
// above; the best biquad 0.384 above and 0.768 off, tools/nyquist_reach.py). Each Q's bound is the worst now reached
// on a sweep of 1/96 octave from 14 to 21.5 kHz at both rates; at +30 dB up to 0.79 dB above on that sweep before.
TEST(DigitiseNearNyquist, NarrowBoostedBellsOfOneSectionReachTheBestBiquad)
{
    struct Row
    {
        double q;
        Bound at30;
        Bound at15;
    };
    const Row rows[] = {
        {5.0, {0.5, 0.975}, {0.25, 0.495}},    {7.0, {0.46, 0.91}, {0.22, 0.43}},
        {10.0, {0.405, 0.805}, {0.185, 0.36}}, {14.0, {0.345, 0.69}, {0.15, 0.285}},
        {20.0, {0.275, 0.55}, {0.11, 0.21}},
    };
    for (double fs : {44100.0, 48000.0})
    {
        const std::vector<MeasurementPoint> grid = measurementGrid(fs);
        for (const Row& row : rows)
            for (double gain : {15.0, 30.0})
                for (double hz = 14000.0; hz <= 21500.0; hz *= std::exp2(1.0 / 96.0))
                {
                    const FilterSpec spec{shapeBell, hz, gain, row.q, 12.0, false};
                    const AnalogDeviation d =
                        deviationOnGrid(designAnalog(spec, fs), designDigital(spec, fs), fs, grid);
                    const Bound bound = gain > 15.0 ? row.at30 : row.at15;
                    EXPECT_LE(d.overshoot, bound.overshoot)
                        << hz << " Hz, " << gain << " dB, Q " << row.q << " at " << fs;
                    EXPECT_LE(d.deviation, bound.deviation)
                        << hz << " Hz, " << gain << " dB, Q " << row.q << " at " << fs;
                }
    }
}

// The narrow high Bell that whistled 30 dB above its setting: it never rises above the analog curve, and its level
// at the centre is the set gain within 1 dB, at every rate.
TEST(DigitiseNearNyquist, NarrowHighBellPeaksAtItsGain)
{
    for (double fs : {44100.0, 48000.0, 88200.0, 96000.0})
        for (double q : {4.0, 10.0, 20.0})
            for (double slope : {12.0, 24.0})
            {
                const FilterSpec spec{shapeBell, 15900.0, 15.0, q, slope, false};
                const AnalogDesign analog = designAnalog(spec, fs);
                const BiquadCascade digital = designDigital(spec, fs);
                const AnalogDeviation d = deviationOnGrid(analog, digital, fs, measurementGrid(fs));
                EXPECT_LE(d.overshoot, 0.5) << fs << " Q " << q << " " << slope;
                EXPECT_NEAR(flooredLevelDb(digital.response(2.0 * pi * 15900.0 / fs)), 15.0, 1.0)
                    << fs << " Q " << q << " " << slope;
            }
}

// Low Cuts and Band Passes keep their zeros at DC exactly, refitted near Nyquist or not: from 10 Hz down to 1 Hz the
// level keeps falling at least as fast as the analog one, n times 6 dB per octave, however far below any floor that
// takes it, and wherever the analog level there is above -200 dB the digital one falls as fast and stays within a
// few decibels of it (the design's level may move that much to balance its error near Nyquist). A zero that leaves
// z = 1 shows as a floor: the refits used to leave a Q 20 Low Cut at 20 kHz at -70 dB from 10 Hz down, where the
// analog one reads -132 dB. Far below the design's floor nothing else holds the level: a section fitted from a
// closed form with a second zero at DC may keep it there, which only makes the fall steeper.
TEST(DigitiseNearNyquist, BandsThatBlockDcKeepFallingTowardIt)
{
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0})
        for (int shape : {shapeLowCut, shapeBandPass})
            for (double slope : {12.0, 24.0, 48.0, 96.0})
                for (double q : {0.5, 2.0, 10.0, 20.0})
                    for (double hz : {100.0, 1000.0, 8000.0, 15900.0, 18000.0, 19584.857, 20000.0})
                    {
                        const FilterSpec spec{shape, hz, 0.0, q, slope, false};
                        const AnalogDesign analog = designAnalog(spec, fs);
                        const BiquadCascade digital = designDigital(spec, fs);
                        auto digitalDb = [&](double f)
                        { return 10.0 * std::log10(std::norm(digital.response(2.0 * pi * f / fs))); };
                        auto analogDb = [&](double f)
                        { return 10.0 * std::log10(std::norm(analog.response(2.0 * pi * f))); };
                        const double fall = analogDb(10.0) - analogDb(1.0);
                        const double digitalFall = digitalDb(10.0) - digitalDb(1.0);
                        ASSERT_GT(fall, 19.0);
                        const std::string band = std::to_string(shape) + ", " + std::to_string(hz) + " Hz, Q " +
                                                 std::to_string(q) + ", " + std::to_string(slope) + " dB/oct at " +
                                                 std::to_string(fs);
                        EXPECT_GT(digitalFall, fall - 0.1) << band;
                        if (analogDb(10.0) < -200.0)
                            continue;
                        EXPECT_NEAR(digitalFall, fall, 0.1) << band;
                        EXPECT_NEAR(digitalDb(10.0), analogDb(10.0), 5.0) << band;
                    }
}

namespace
{

enum class Axis
{
    frequency, // Hz, geometric steps
    gain,      // dB
    q          // geometric steps
};

struct Sweep
{
    FilterSpec spec;
    double fs;
    Axis axis;
    double from;
    double to;
    int steps;
    double top = 0.5; // steps are measured up to this share of fs
};

// The largest change of the digital level from one step to the next beyond the analog level's own change, over the
// measurement grid: close to 0 for a design that moves continuously, about the size of a jump for one that jumps.
double worstStepDb(const Sweep& sweep)
{
    const std::vector<MeasurementPoint> grid = measurementGrid(sweep.fs);
    DigitiseGrids grids;
    grids.prepare(sweep.fs);
    std::vector<double> previous;
    double worst = 0.0;
    for (int i = 0; i <= sweep.steps; ++i)
    {
        const double t = static_cast<double>(i) / sweep.steps;
        FilterSpec spec = sweep.spec;
        const double value = sweep.axis == Axis::gain ? sweep.from + (sweep.to - sweep.from) * t
                                                      : sweep.from * std::pow(sweep.to / sweep.from, t);
        if (sweep.axis == Axis::frequency)
            spec.frequency = value;
        else if (sweep.axis == Axis::gain)
            spec.gain = value;
        else
            spec.q = value;
        const AnalogDesign analog = designAnalog(spec, sweep.fs);
        const BiquadCascade digital = designDigital(spec, sweep.fs, grids);
        std::vector<double> difference;
        difference.reserve(grid.size());
        for (const MeasurementPoint& p : grid)
            difference.push_back(flooredLevelDb(digital.response(2.0 * pi * p.hz / sweep.fs)) -
                                 flooredLevelDb(analog.response(2.0 * pi * p.hz)));
        if (!previous.empty())
            for (std::size_t k = 0; k < grid.size() && grid[k].hz <= sweep.top * sweep.fs; ++k)
                worst = std::max(worst, std::abs(difference[k] - previous[k]));
        previous = std::move(difference);
    }
    return worst;
}

} // namespace

// Bands dragged near Nyquist move their response continuously: a step of a hundredth of a decibel in gain, or of
// 1/1000 octave in frequency or Q (1/10000 for the Q 20 Low Cut, whose fit turns fast there, and about 1 Hz for the
// shelves of Q 20), never changes the level by more than the analog curve's own change and 0.15 dB. One-section
// bands there used to switch between candidate forms that score alike (up to 0.8 dB for a 0.01 dB step of the narrow
// Bell at 21 kHz), and a steep wide Band Pass jumped by up to 13 dB when a pole pair above Nyquist was refined from its
// bilinear image. Still jumping, and so not here: designs of more sections, whose refit chooses between starts, and 12
// dB/oct Band Passes of Q from about 8, which still take that refit mid-band (0.8 dB). One-section Notches swept in Q
// jumped by up to 1.2 dB while the refit could move their zeros off the unit circle; the 12 dB/oct Band Pass dragged
// mid-band, now with its two sections' zeros fitted together, by 1.8 dB. One-section shelves and Low Cuts of high Q
// near Nyquist are fitted in their smallest largest error, one optimum for every setting: the High Shelf of Q 20
// at 17.4 kHz swept in gain moved by 0.5 dB at Nyquist while a local refit came in by the closed forms' score, which
// jumps there, and by 2.6 dB when the exact fit did, which reaches further; faded in by the section's Q, it moves by
// 0.12 dB. Left free of a floor above the band, the exact fit put a zero at Nyquist, which came and went with the
// settings: 7-10 dB at 22 kHz when that shelf was dragged by 1 Hz or swept in Q (and a second fit with a zero held
// there, blended in by score, jumped by 3 dB).
TEST(DigitiseNearNyquist, DraggedBandsMoveContinuously)
{
    const Sweep sweeps[] = {
        {{shapeBell, 21000.0, -30.0, 20.0, 12.0, false}, 48000.0, Axis::gain, -30.0, -27.0, 300},
        {{shapeBell, 15900.0, 15.0, 10.0, 12.0, false}, 44100.0, Axis::frequency, 17000.0, 20000.0, 240},
        {{shapeBell, 19000.0, -15.0, 4.0, 12.0, false}, 44100.0, Axis::q, 2.0, 20.0, 3300},
        {{shapeLowShelf, 20000.0, -15.0, 10.0, 12.0, false}, 48000.0, Axis::frequency, 18000.0, 21000.0, 220},
        {{shapeHighShelf, 17448.0, -6.0, 20.0, 12.0, false}, 44100.0, Axis::q, 4.0, 20.0, 2320},
        {{shapeHighShelf, 17448.0, -6.0, 20.0, 12.0, false}, 44100.0, Axis::gain, -15.0, 15.0, 3000},
        {{shapeHighShelf, 17448.0, -6.0, 20.0, 12.0, false}, 44100.0, Axis::frequency, 17000.0, 18000.0, 1000},
        {{shapeLowShelf, 12000.0, 15.0, 20.0, 12.0, false}, 44100.0, Axis::frequency, 11000.0, 13000.0, 2000},
        {{shapeLowCut, 19845.0, 0.0, 20.0, 12.0, false}, 44100.0, Axis::q, 4.0, 20.0, 2320},
        {{shapeLowCut, 19000.0, 0.0, 20.0, 12.0, false}, 44100.0, Axis::frequency, 18500.0, 19500.0, 760},
        {{shapeHighCut, 18000.0, 0.0, 10.0, 12.0, false}, 48000.0, Axis::frequency, 16000.0, 21000.0, 390},
        {{shapeBandPass, 15000.0, 0.0, 0.5, 48.0, false}, 44100.0, Axis::frequency, 12000.0, 20000.0, 740},
        {{shapeBandPass, 15000.0, 0.0, 0.5, 48.0, false}, 48000.0, Axis::frequency, 12000.0, 20000.0, 740},
        {{shapeBandPass, 15000.0, 0.0, 0.5, 24.0, false}, 44100.0, Axis::frequency, 12000.0, 20000.0, 740},
        {{shapeNotch, 15000.0, 0.0, 1.0, 12.0, false}, 44100.0, Axis::q, 0.5, 2.0, 2000},
        {{shapeNotch, 19000.0, 0.0, 1.0, 12.0, false}, 44100.0, Axis::q, 0.5, 2.0, 2000},
        {{shapeBandPass, 6000.0, 0.0, 4.3, 12.0, false}, 44100.0, Axis::frequency, 4000.0, 9000.0, 1170},
        {{shapeBandPass, 6000.0, 0.0, 1.26, 12.0, false}, 48000.0, Axis::frequency, 4000.0, 9000.0, 1170},
        {{shapeBandPass, 6000.0, 0.0, 0.5, 12.0, false}, 48000.0, Axis::frequency, 4000.0, 9000.0, 1170},
    };
    for (const Sweep& sweep : sweeps)
        EXPECT_LE(worstStepDb(sweep), 0.15) << "shape " << sweep.spec.shape << ", " << sweep.spec.frequency << " Hz, "
                                            << sweep.spec.gain << " dB, Q " << sweep.spec.q << ", " << sweep.spec.slope
                                            << " dB/oct at " << sweep.fs << ", axis " << static_cast<int>(sweep.axis);
}

// Steep shelves of high Q set above 0.45 fs, dragged in 1 Hz steps or swept in Q by steps of about 1/7000 octave,
// keep their level up to 0.45 fs within 1 dB of one step to the next beyond the analog curve's own change. Their fits,
// of six to eight sections, still end in minima a few tenths of a dB apart from one setting to the next (0.6 to 0.8 dB
// here), but at isolated settings they ended far from the rest: by 3.6 dB below the band and 50 dB at 20.9 kHz (96
// dB/oct High Shelf, +15 dB, Q 17.7, at 22.58 kHz, 48 kHz), by 45 and 34 dB where the dip in the band was lost (72
// dB/oct Low Shelves, -15 dB, 44.1 kHz, of Q 32.54 at 20.44 kHz and of Q 40 at 20.43 kHz), and by 10 dB next to
// the clamp (81.2 dB/oct High Shelf, +10 dB, Q 32, at 23.5 kHz, 48 kHz).
TEST(DigitiseNearNyquist, SteepShelvesAboveTheBandMoveWithoutJumps)
{
    const Sweep sweeps[] = {
        {{shapeHighShelf, 22000.0, 15.0, 17.7, 96.0, false}, 48000.0, Axis::frequency, 22500.0, 22750.0, 250, 0.45},
        {{shapeLowShelf, 20437.9, -15.0, 32.0, 72.0, false}, 44100.0, Axis::q, 32.0, 33.0, 300, 0.45},
        {{shapeLowShelf, 21000.0, -15.0, 40.0, 72.0, false}, 44100.0, Axis::frequency, 20400.0, 20500.0, 100, 0.45},
        {{shapeHighShelf, 22000.0, 10.0, 32.0, 81.2, false}, 48000.0, Axis::frequency, 23400.0, 23520.0, 120, 0.45},
    };
    for (const Sweep& sweep : sweeps)
        EXPECT_LE(worstStepDb(sweep), 1.0) << "shape " << sweep.spec.shape << ", " << sweep.spec.frequency << " Hz, "
                                           << sweep.spec.gain << " dB, Q " << sweep.spec.q << ", " << sweep.spec.slope
                                           << " dB/oct at " << sweep.fs << ", axis " << static_cast<int>(sweep.axis);
}

// Band Passes whose section just below Nyquist (a pole pair of Q 46 at 23,993 Hz, 48 kHz; at 22,038 Hz, 44.1 kHz) rises
// toward it: its closed form clamps to a zero at z = 1, and the section's fit started from that root went where
// rounding sent it, at isolated settings 18 dB off where the settings 1 Hz beside them stay within 0.6 dB. Each setting
// stays within 0.25 dB of the worse of its neighbours 1 Hz away.
TEST(DigitiseNearNyquist, BandPassSectionsJustBelowNyquistStayOnTheirNeighbours)
{
    struct Setting
    {
        double hz;
        double q;
        double slope;
        double fs;
    };
    const Setting settings[] = {
        {23047.02129848761, 12.0, 36.0, 48000.0},  {23031.77, 12.0, 36.0, 48000.0},
        {23033.39, 12.0, 36.0, 48000.0},           {23039.495, 12.0, 36.0, 48000.0},
        {23040.16, 12.0, 36.0, 48000.0},           {23047.265, 12.0, 36.0, 48000.0},
        {23052.61, 12.0, 36.0, 48000.0},           {21169.116220944765, 12.0, 36.0, 44100.0},
        {21171.463134216447, 12.0, 36.0, 44100.0}, {21179.39615096226, 12.0, 36.0, 44100.0},
    };
    for (const Setting& s : settings)
    {
        const std::vector<MeasurementPoint> grid = measurementGrid(s.fs);
        auto deviationAt = [&](double hz)
        {
            const FilterSpec spec{shapeBandPass, hz, 0.0, s.q, s.slope, false};
            return deviationOnGrid(designAnalog(spec, s.fs), designDigital(spec, s.fs), s.fs, grid).deviation;
        };
        const double beside = std::max(deviationAt(s.hz - 1.0), deviationAt(s.hz + 1.0));
        EXPECT_LE(deviationAt(s.hz), beside + 0.25)
            << "Band Pass " << s.slope << " dB/oct, Q " << s.q << ", at " << s.hz << " Hz, " << s.fs << " Hz";
    }
}
