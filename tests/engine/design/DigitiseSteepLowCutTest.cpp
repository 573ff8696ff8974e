// 24 dB/oct Low Cuts of high Q near Nyquist, against the best any stable cascade of four poles with the four zeros at
// DC reaches: the smallest box [analog - 2s, analog + s] dB that such a cascade meets (below Nyquist above, up to
// 0.45 fs below), found by linear programming on the squared magnitude (tools/nyquist_reach.py band 2 HZ 0 Q 24 FS).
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

FilterSpec lowCut(double hz, double q)
{
    return {shapeLowCut, hz, 0.0, q, 24.0, false};
}

} // namespace

// Above about 0.45 fs the whole-cascade refit, led from the matched sections, ended in a local minimum: a Low Cut of
// Q 40 at 20.2 kHz, 44.1 kHz, stood 1.53 dB above its analog curve and 2.97 off where some cascade meets 0.86 and 1.72
// (up to 0.83 dB beyond the best box on this grid). The minimax cascade comes within a few hundredths of it there;
// below, where the refit still decides, within 0.075 dB.
TEST(DigitiseNearNyquist, SteepLowCutsOfHighQReachTheBestCascade)
{
    for (double fs : {44100.0, 48000.0})
    {
        const std::vector<MeasurementPoint> grid = measurementGrid(fs);
        for (const ReachRow& row : reach)
            for (int i = 0; i < centres; ++i)
            {
                const double hz = std::round(centreShare(i) * fs * 1000.0) / 1000.0;
                const double margin = centreShare(i) >= 0.452 ? 0.03 : 0.075;
                const double box = row.box[static_cast<std::size_t>(i)] + margin;
                const FilterSpec spec = lowCut(hz, row.q);
                const AnalogDeviation d = deviationOnGrid(designAnalog(spec, fs), designDigital(spec, fs), fs, grid);
                EXPECT_LE(d.overshoot, box) << hz << " Hz, Q " << row.q << " at " << fs;
                EXPECT_LE(d.deviation, 2.0 * box) << hz << " Hz, Q " << row.q << " at " << fs;
            }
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
