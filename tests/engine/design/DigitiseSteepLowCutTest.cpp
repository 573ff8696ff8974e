// 24 dB/oct Low Cuts of high Q near Nyquist, against the best any stable cascade of four poles with the four zeros at
// DC reaches: the smallest box [analog - 2s, analog + s] dB that such a cascade meets (below Nyquist above, up to
// 0.45 fs below), found by linear programming on the squared magnitude (tools/nyquist_reach.py band 2 HZ 0 Q 24 FS,
// on its grid of 12,001 even steps).
#include "engine/design/Digitise.h"
#include "support/AnalogDeviation.h"
#include "support/DragContinuity.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace zolt;
using namespace zolt::test;

namespace
{

// Centres every 1/96 octave from 0.42 fs up, as shares of fs.
constexpr int centres = 25;
double centreShare(int i)
{
    return 0.42 * std::exp2(i / 96.0);
}

struct ReachRow
{
    double q;
    std::array<double, centres> box; // s in dB, at each centre; the larger of 44.1 and 48 kHz, rounded up
};

const ReachRow reach[] = {
    {20.0, {0.801, 0.837, 0.874, 0.913, 0.954, 0.998, 1.043, 1.084, 1.104, 1.084, 1.011, 0.896, 0.767,
            0.645, 0.537, 0.444, 0.366, 0.300, 0.244, 0.197, 0.156, 0.122, 0.092, 0.067, 0.045}},
    {30.0, {0.846, 0.886, 0.928, 0.973, 1.021, 1.073, 1.127, 1.185, 1.236, 1.240, 1.155, 0.999, 0.833,
            0.687, 0.565, 0.463, 0.379, 0.309, 0.251, 0.202, 0.160, 0.125, 0.095, 0.069, 0.047}},
    {40.0, {0.869, 0.911, 0.956, 1.004, 1.056, 1.111, 1.170, 1.234, 1.301, 1.329, 1.236, 1.049, 0.862,
            0.705, 0.576, 0.470, 0.384, 0.313, 0.253, 0.204, 0.162, 0.126, 0.095, 0.069, 0.047}},
};

// Where the minimax comes in, from 0.44 to 0.46 fs, every 1/768 octave: s at each centre, the larger of 44.1 and
// 48 kHz (they differ by less than 0.001 dB), rounded up.
constexpr int denseCentres = 50;
double denseCentreShare(int i)
{
    return 0.44 * std::exp2(i / 768.0);
}

struct DenseReachRow
{
    double q;
    std::array<double, denseCentres> box;
};

const DenseReachRow denseReach[] = {
    {20.0, {1.063, 1.068, 1.073, 1.078, 1.082, 1.086, 1.090, 1.094, 1.097, 1.099, 1.101, 1.103, 1.104,
            1.104, 1.104, 1.103, 1.101, 1.099, 1.096, 1.092, 1.087, 1.081, 1.074, 1.067, 1.059, 1.049,
            1.039, 1.028, 1.017, 1.004, 0.991, 0.978, 0.964, 0.949, 0.934, 0.919, 0.903, 0.887, 0.871,
            0.855, 0.839, 0.823, 0.806, 0.790, 0.774, 0.758, 0.742, 0.727, 0.711, 0.696}},
    {30.0, {1.152, 1.159, 1.167, 1.174, 1.182, 1.189, 1.196, 1.204, 1.211, 1.217, 1.223, 1.229, 1.234,
            1.238, 1.242, 1.245, 1.247, 1.247, 1.247, 1.245, 1.242, 1.238, 1.232, 1.224, 1.215, 1.204,
            1.191, 1.177, 1.162, 1.146, 1.128, 1.109, 1.090, 1.070, 1.050, 1.029, 1.008, 0.987, 0.966,
            0.945, 0.924, 0.903, 0.883, 0.862, 0.842, 0.823, 0.803, 0.784, 0.766, 0.748}},
    {40.0, {1.198, 1.206, 1.214, 1.222, 1.230, 1.239, 1.247, 1.255, 1.264, 1.272, 1.281, 1.289, 1.297,
            1.305, 1.312, 1.318, 1.323, 1.327, 1.329, 1.330, 1.330, 1.327, 1.322, 1.315, 1.306, 1.294,
            1.279, 1.263, 1.245, 1.225, 1.203, 1.181, 1.157, 1.133, 1.109, 1.084, 1.060, 1.035, 1.011,
            0.987, 0.963, 0.940, 0.917, 0.894, 0.872, 0.850, 0.829, 0.809, 0.789, 0.769}},
};

FilterSpec lowCut(double hz, double q)
{
    return {shapeLowCut, hz, 0.0, q, 24.0, false};
}

// The design of a Low Cut of Q q at share * fs within box + margin above its analog curve and twice that off.
void expectWithinBox(double share, double q, double fs, double box, const std::vector<MeasurementPoint>& grid)
{
    const double hz = std::round(share * fs * 1000.0) / 1000.0;
    const FilterSpec spec = lowCut(hz, q);
    const AnalogDeviation d = deviationOnGrid(designAnalog(spec, fs), designDigital(spec, fs), fs, grid);
    EXPECT_LE(d.overshoot, box) << hz << " Hz, Q " << q << " at " << fs;
    EXPECT_LE(d.deviation, 2.0 * box) << hz << " Hz, Q " << q << " at " << fs;
}

} // namespace

// Above about 0.45 fs the whole-cascade refit, led from the matched sections, ended in a local minimum: a Low Cut of
// Q 40 at 20.2 kHz, 44.1 kHz, stood 1.53 dB above its analog curve and 2.97 off where some cascade meets 0.86 and 1.72
// (up to 0.83 dB beyond the best box on this grid). Below 0.44 fs the refit decides, within 0.075 dB of it; from
// there the minimax, within 0.03 (the score's own trade: it grants the first 0.05 dB of overshoot), where the refit
// and a minimax blind between its points, blended, stood up to 0.114 dB beyond the best box (Q 40 at 0.4476 fs).
TEST(DigitiseNearNyquist, SteepLowCutsOfHighQReachTheBestCascade)
{
    constexpr double reached = 0.03;
    for (double fs : {44100.0, 48000.0})
    {
        const std::vector<MeasurementPoint> grid = measurementGrid(fs);
        for (const ReachRow& row : reach)
            for (int i = 0; i < centres; ++i)
                expectWithinBox(centreShare(i), row.q, fs,
                                row.box[static_cast<std::size_t>(i)] + (centreShare(i) >= 0.44 ? reached : 0.075),
                                grid);
        for (const DenseReachRow& row : denseReach)
            for (int i = 0; i < denseCentres; ++i)
                expectWithinBox(denseCentreShare(i), row.q, fs, row.box[static_cast<std::size_t>(i)] + reached, grid);
    }
}

// The minimax cascade fades in by the band's frequency from 0.444 to 0.452 fs, where the refit and it differ by up to
// half a dB: dragged through that range by 1 Hz or by 1/128 octave of Q, the design moves by little beyond the analog
// curve's own change; and above it, where the refit alone ended in minima that changed between neighbouring settings
// (1.69 dB at 23,085 Hz on the second path), too.
TEST(DigitiseNearNyquist, SteepLowCutsOfHighQMoveContinuouslyWhereTheMinimaxComesIn)
{
    const DragPath paths[] = {
        {lowCut(19550.0, 40.0), 44100.0, DragAxis::frequency, 19550.0, 19980.0},
        {lowCut(22500.0, 20.0), 48000.0, DragAxis::frequency, 22500.0, 23300.0},
        {lowCut(19750.0, 20.0), 44100.0, DragAxis::q, 20.0, 40.0},
        {lowCut(21650.0, 20.0), 48000.0, DragAxis::q, 20.0, 40.0},
    };
    for (const DragPath& path : paths)
    {
        const DragMeter meter(path.fs);
        const DragStep worst = worstDragStep(meter, path);
        EXPECT_LE(worst.beyondAnalog, 0.25) << path.spec.frequency << " Hz, Q " << path.spec.q << " at " << path.fs
                                            << ": the step from " << worst.from << " moves " << worst.atHz << " Hz";
    }
}
