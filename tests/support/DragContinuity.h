// How far a design jumps when its band is dragged: the largest change of its deviation from the analog curve between
// neighbouring settings along a path (frequency, gain or Q), that is, the change of the digital level beyond the analog
// level's own change. Shared by tools/zolt_design_corpus --continuity and the drag tests. Plain functions; any thread.
#pragma once

#include "support/AnalogDeviation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace zolt::test
{

// Up to where a step counts: the near-Nyquist target's top.
constexpr double dragTopShare = 0.45;

// Where a step is measured: everywhere up to dragTopShare fs, or only where it is heard, 20 Hz to 20 kHz where the
// analog level lies above -30 dB at both settings. At high rates a design is judged on an audible-range score and left
// free far above 20 kHz, so the whole range shows its ultrasonic steps and hides the audible ones behind them.
enum class DragRange
{
    belowTop,
    audible
};
constexpr double audibleDragFromHz = 20.0;
constexpr double audibleDragToHz = 20000.0;
constexpr double audibleDragLevelDb = -30.0;

enum class DragAxis
{
    frequency, // 1 Hz steps, 1/1000 of the frequency below 1 kHz
    gain,      // 0.05 dB steps
    q          // 1/128 octave steps
};

// The smallest move a drag makes from value along axis: the step the continuity target is stated for.
inline double nextDragValue(DragAxis axis, double value)
{
    switch (axis)
    {
    case DragAxis::frequency:
        return value + std::min(1.0, 0.001 * value);
    case DragAxis::gain:
        return value + 0.05;
    case DragAxis::q:
        return value * std::exp2(1.0 / 128.0);
    }
    return value;
}

inline FilterSpec withDragValue(FilterSpec spec, DragAxis axis, double value)
{
    (axis == DragAxis::frequency ? spec.frequency : axis == DragAxis::gain ? spec.gain : spec.q) = value;
    return spec;
}

// The band of spec dragged along axis from `from` up to `to` (inclusive, in steps of nextDragValue) at rate fs.
struct DragPath
{
    FilterSpec spec;
    double fs;
    DragAxis axis;
    double from;
    double to;
};

// The worst step of a path: its size beyond the analog change (dB), the setting it starts from and the frequency of
// the grid point where it is largest.
struct DragStep
{
    double beyondAnalog = 0.0;
    double from = 0.0;
    double atHz = 0.0;
};

// The deviation of designs from their analog curves (dB, levels floored at -60 dB) on the measurement grid up to
// dragTopShare fs, or over the audible range, for one rate.
class DragMeter
{
public:
    explicit DragMeter(double rate, DragRange measured = DragRange::belowTop) : fs(rate), range(measured)
    {
        for (const MeasurementPoint& p : measurementGrid(rate))
            if (p.hz <= dragTopShare * rate &&
                (range == DragRange::belowTop || (p.hz >= audibleDragFromHz && p.hz <= audibleDragToHz)))
                grid.push_back(p);
        grids.prepare(rate);
    }

    std::vector<double> deviationCurve(const FilterSpec& spec) const
    {
        constexpr double floorPower = 1e-6;
        const AnalogDesign analog = designAnalog(spec, fs);
        const BiquadCascade digital = designDigital(spec, fs, grids);
        const double quietPower = std::pow(10.0, 0.1 * audibleDragLevelDb);
        std::vector<double> curve;
        curve.reserve(grid.size());
        for (const MeasurementPoint& p : grid)
        {
            const double analogLevel = analogPower(analog, 2.0 * std::numbers::pi * p.hz);
            // A quiet point is left out of every step it takes part in.
            if (range == DragRange::audible && !(analogLevel > quietPower))
                curve.push_back(std::numeric_limits<double>::quiet_NaN());
            else
                curve.push_back(10.0 * std::log10(std::max(cascadePower(digital, p), floorPower) /
                                                  std::max(analogLevel, floorPower)));
        }
        return curve;
    }

    DragStep stepBetween(const std::vector<double>& before, const std::vector<double>& after, double from) const
    {
        DragStep step{0.0, from, 0.0};
        for (std::size_t k = 0; k < grid.size(); ++k)
            if (const double change = std::abs(after[k] - before[k]); !std::isnan(change) && change > step.beyondAnalog)
                step = {change, from, grid[k].hz};
        return step;
    }

    double rate() const { return fs; }

private:
    double fs;
    DragRange range;
    std::vector<MeasurementPoint> grid;
    DigitiseGrids grids;
};

// The worst single step along the path. It walks every coarse-th step and walks the steps in between only where the
// coarse move exceeds refineAbove dB: a lasting jump shows in the coarse move that holds it, and a smooth move is at
// most the coarse move's size. A design that leaves and comes back within one coarse step is missed: coarse 1 walks
// every step, as the tests do.
inline DragStep worstDragStep(const DragMeter& meter, const DragPath& path, int coarse = 1, double refineAbove = 0.0)
{
    std::vector<double> values;
    for (double v = path.from; v <= path.to * (1.0 + 1e-12); v = nextDragValue(path.axis, v))
        values.push_back(v);
    DragStep worst;
    if (values.size() < 2)
        return worst;
    auto curveAt = [&](std::size_t i) { return meter.deviationCurve(withDragValue(path.spec, path.axis, values[i])); };
    std::vector<double> before = curveAt(0);
    for (std::size_t start = 0; start + 1 < values.size();)
    {
        const std::size_t end = std::min(start + static_cast<std::size_t>(std::max(coarse, 1)), values.size() - 1);
        std::vector<double> after = curveAt(end);
        const DragStep move = meter.stepBetween(before, after, values[start]);
        if (end == start + 1 || move.beyondAnalog <= refineAbove)
        {
            if (move.beyondAnalog > worst.beyondAnalog)
                worst = move;
        }
        else
        {
            std::vector<double> previous = before;
            for (std::size_t i = start + 1; i <= end; ++i)
            {
                std::vector<double> current = i == end ? after : curveAt(i);
                if (const DragStep step = meter.stepBetween(previous, current, values[i - 1]);
                    step.beyondAnalog > worst.beyondAnalog)
                    worst = step;
                previous = std::move(current);
            }
        }
        before = std::move(after);
        start = end;
    }
    return worst;
}

} // namespace zolt::test
