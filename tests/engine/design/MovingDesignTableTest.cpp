// Interpolated designs of moving bands against the bounded designs they stand for: for every shape and a range of
// slopes, Qs and rates, along drags of frequency, gain and Q, the level stays within 0.05 dB of that design from 10 Hz
// to Nyquist (both floored at -60 dB), an All Pass's phase within a third of a degree, and the poles never move
// further out than those of the cells around the design.
#include "engine/design/MovingDesignTable.h"

#include "engine/design/Digitise.h"
#include "engine/runtime/BandFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace
{

using namespace zolt;

// The larger magnitude of the two poles of 1 + a1 z^-1 + a2 z^-2.
double poleRadius(const Biquad& b)
{
    const std::complex<double> root = std::sqrt(std::complex<double>(b.a1 * b.a1 - 4.0 * b.a2, 0.0));
    return std::max(std::abs((-b.a1 + root) / 2.0), std::abs((-b.a1 - root) / 2.0));
}

double levelDb(const BiquadCascade& c, double theta)
{
    return std::max(20.0 * std::log10(std::abs(c.response(theta))), -60.0);
}

// An All Pass is at 0 dB whatever its setting: its designs differ in phase alone. 20 log10(1 + |a / b - 1|), the
// level difference where the phases agree, about 0.15 dB per degree of phase where the levels agree.
double responseDifferenceDb(const BiquadCascade& a, const BiquadCascade& b, double theta)
{
    return 20.0 * std::log10(1.0 + std::abs(a.response(theta) / b.response(theta) - 1.0));
}

// Angles from 10 Hz to just below Nyquist, 1/400 octave apart, and around every resonant pole and zero of the
// cascades compared, where the level turns faster than any fixed grid follows.
std::vector<double> denseAngles(double rate, const BiquadCascade& a, const BiquadCascade& b)
{
    std::vector<double> thetas;
    const double top = 0.4999 * rate;
    for (double f = 10.0; f < top; f *= std::exp2(1.0 / 400.0))
        thetas.push_back(2.0 * std::numbers::pi * f / rate);
    for (const BiquadCascade* c : {&a, &b})
        for (int s = 0; s < c->sectionCount; ++s)
        {
            const Biquad& q = c->coefficients[static_cast<std::size_t>(s)];
            for (const auto [r1, r2] : {std::pair{q.a1, q.a2}, std::pair{q.b1 / q.b0, q.b2 / q.b0}})
            {
                if (!(r2 > 0.0) || r1 * r1 >= 4.0 * r2)
                    continue;
                const double radius = std::sqrt(r2);
                const double theta = std::acos(std::clamp(-r1 / (2.0 * radius), -1.0, 1.0));
                const double width = std::max(std::abs(1.0 - radius), 1e-6);
                for (int k = -80; k <= 80; ++k)
                {
                    const double t = theta + k * width / 16.0;
                    if (t > 0.0 && t < std::numbers::pi)
                        thetas.push_back(t);
                }
            }
        }
    return thetas;
}

struct Case
{
    int shape;
    double slope;
    double frequency;
    double q;
    double gain;
    double rate;
};

// Which parameters a drag moves: frequency over an octave, gain over 12 dB, Q over an octave.
enum Drag : unsigned
{
    dragFrequency = 1,
    dragGain = 2,
    dragQ = 4
};

struct DragResult
{
    double worstDb = 0.0;
    int designs = 0;
    int interpolated = 0;
    int sections = 0;
    int jumps = 0; // places where the full design itself jumps
};

// Whether the full design at spec lies midway between the full designs either side of it along every axis the drag
// moves, a hair away and one finest table step away: a design that moves smoothly does. Where a full design
// switches between forms within a fraction of a step (near Nyquist, designs of several sections still can), no
// interpolation follows it, and the error against it says nothing of the table.
bool fullDesignContinuous(const FilterSpec& spec, const BiquadCascade& full, double rate, const DigitiseGrids& grids,
                          unsigned moves)
{
    const auto designAt = [&](unsigned axis, double reach)
    {
        FilterSpec near = spec;
        if (axis == dragFrequency)
            near.frequency = spec.frequency * std::exp2(reach * MovingDesignTable::frequencyStep);
        else if (axis == dragGain)
            near.gain = spec.gain + reach * MovingDesignTable::gainStep;
        else
            near.q = spec.q * std::exp2(reach * MovingDesignTable::qStep);
        return designDigitalBounded(near, rate, grids);
    };
    for (unsigned axis : {unsigned{dragFrequency}, unsigned{dragGain}, unsigned{dragQ}})
    {
        if ((moves & axis) == 0)
            continue;
        for (double reach : {0.01, 0.5})
        {
            const BiquadCascade below = designAt(axis, -reach);
            const BiquadCascade above = designAt(axis, reach);
            if (below.sectionCount != full.sectionCount || above.sectionCount != full.sectionCount)
                return false;
            BiquadCascade middle = full;
            for (int s = 0; s < full.sectionCount; ++s)
            {
                const Biquad& p = below.coefficients[static_cast<std::size_t>(s)];
                const Biquad& q = above.coefficients[static_cast<std::size_t>(s)];
                middle.coefficients[static_cast<std::size_t>(s)] = {0.5 * (p.b0 + q.b0), 0.5 * (p.b1 + q.b1),
                                                                    0.5 * (p.b2 + q.b2), 0.5 * (p.a1 + q.a1),
                                                                    0.5 * (p.a2 + q.a2)};
            }
            if (cascadeDifferenceDb(middle, full, grids) > (reach < 0.1 ? 0.01 : 0.05))
                return false;
        }
    }
    return true;
}

DragResult drag(const Case& c, unsigned moves, int steps, double gainSpan = 12.0)
{
    auto grids = std::make_unique<DigitiseGrids>();
    grids->prepare(c.rate);
    auto table = std::make_unique<MovingDesignTable>();
    FilterSpec start;
    start.shape = c.shape;
    start.slope = c.slope;
    start.frequency = c.frequency;
    start.q = c.q;
    start.gain = c.gain;
    table->retune(start, c.rate);
    DragResult result;
    for (int i = 1; i <= steps; ++i)
    {
        // Uneven places along the way, out and back.
        const double t = std::sin(0.5 * std::numbers::pi * i / steps * 1.9371);
        FilterSpec spec = start;
        if ((moves & dragFrequency) != 0)
            spec.frequency = std::min(c.frequency * std::exp2(-t), 0.49 * c.rate);
        if ((moves & dragGain) != 0)
            spec.gain = c.gain - gainSpan * t;
        if ((moves & dragQ) != 0)
            spec.q = c.q * std::exp2(0.8 * t);
        spec = BandFilter::designSpecFor(spec, 0.0);
        EXPECT_TRUE(table->covers(spec, c.rate));
        BiquadCascade interpolated;
        ++result.designs;
        if (table->design(spec, *grids, interpolated, result.sections) != MovingDesignTable::Outcome::interpolated)
            continue;
        ++result.interpolated;
        const BiquadCascade full = designDigitalBounded(spec, c.rate, *grids);
        EXPECT_EQ(interpolated.sectionCount, full.sectionCount);
        double worst = 0.0;
        for (double theta : denseAngles(c.rate, interpolated, full))
            worst = std::max(worst, c.shape == shapeAllPass
                                        ? responseDifferenceDb(interpolated, full, theta)
                                        : std::abs(levelDb(interpolated, theta) - levelDb(full, theta)));
        if (worst > 0.05 && !fullDesignContinuous(spec, full, c.rate, *grids, moves))
            ++result.jumps;
        else
            result.worstDb = std::max(result.worstDb, worst);
        // The cells around the design on the grid it came from, in full: no pole of the mix lies further out
        // than theirs.
        const double span = std::exp2(MovingDesignTable::levels - 1 - table->lastLevel());
        const double position[3] = {std::log2(spec.frequency / c.frequency) / MovingDesignTable::frequencyStep,
                                    std::log2(spec.q / c.q) / MovingDesignTable::qStep,
                                    shapeHasGain(c.shape) ? (spec.gain - c.gain) / MovingDesignTable::gainStep : 0.0};
        BiquadCascade cells[8];
        for (unsigned m = 0; m < 8; ++m)
        {
            double corner[3];
            for (int a = 0; a < 3; ++a)
            {
                const double v = position[a] / span;
                const double below = std::abs(v - std::round(v)) < 1e-9 ? std::round(v) : std::floor(v);
                corner[a] = ((m & (1u << a)) != 0 && below != v ? below + 1.0 : below) * span;
            }
            cells[m] = designDigitalBounded(table->pointSpec(corner), c.rate, *grids);
        }
        for (int s = 0; s < interpolated.sectionCount; ++s)
        {
            double cellRadius = 0.0;
            for (const BiquadCascade& d : cells)
                if (d.sectionCount == interpolated.sectionCount)
                    cellRadius = std::max(cellRadius, poleRadius(d.coefficients[static_cast<std::size_t>(s)]));
            // Poles within radius r: (a1 / r, a2 / r^2) inside the stability triangle (a test that, unlike the
            // roots, stays well conditioned at double poles).
            const Biquad& q = interpolated.coefficients[static_cast<std::size_t>(s)];
            EXPECT_LE(q.a2, cellRadius * cellRadius + 1e-12);
            EXPECT_LE(std::abs(q.a1), cellRadius + q.a2 / cellRadius + 1e-12);
            EXPECT_LT(cellRadius, 1.0);
        }
    }
    return result;
}

const Case cases[] = {
    {shapeBell, 12.0, 1000.0, 1.0, 6.0, 48000.0},       {shapeBell, 12.0, 18000.0, 20.0, 12.0, 44100.0},
    {shapeBell, 12.0, 21000.0, 20.0, -18.0, 48000.0},   {shapeBell, 36.0, 300.0, 4.0, 9.0, 96000.0},
    {shapeBell, 96.0, 60.0, 0.3, -12.0, 192000.0},      {shapeLowShelf, 12.0, 200.0, 0.7, 9.0, 48000.0},
    {shapeLowShelf, 48.0, 2000.0, 1.0, -15.0, 44100.0}, {shapeHighShelf, 24.0, 8000.0, 0.7, -6.0, 44100.0},
    {shapeHighShelf, 6.0, 16000.0, 2.0, 10.0, 48000.0}, {shapeTiltShelf, 12.0, 1000.0, 0.7, 6.0, 48000.0},
    {shapeTilt, 3.0, 1000.0, 1.0, 4.0, 48000.0},        {shapeLowCut, 6.0, 30.0, 0.7, 0.0, 48000.0},
    {shapeLowCut, 24.0, 100.0, 1.0, 0.0, 48000.0},      {shapeLowCut, 15.0, 400.0, 0.7, 0.0, 96000.0},
    {shapeHighCut, 48.0, 4000.0, 0.7, 0.0, 44100.0},    {shapeHighCut, 96.0, 5000.0, 2.0, 0.0, 48000.0},
    {shapeHighCut, 99.0, 9000.0, 0.7, 0.0, 48000.0},    {shapeNotch, 12.0, 1000.0, 2.0, 0.0, 48000.0},
    {shapeNotch, 30.0, 15000.0, 10.0, 0.0, 44100.0},    {shapeBandPass, 12.0, 500.0, 1.0, 0.0, 48000.0},
    {shapeBandPass, 18.0, 7000.0, 6.0, 0.0, 96000.0},   {shapeAllPass, 12.0, 2000.0, 1.0, 0.0, 48000.0},
    {shapeAllPass, 24.0, 21000.0, 5.0, 0.0, 44100.0},   {shapeAllPass, 96.0, 21500.0, 0.71, 0.0, 48000.0},
    {shapeAllPass, 18.0, 9000.0, 40.0, 0.0, 96000.0},
};

TEST(MovingDesignTable, InterpolatedDesignsStayWithinTwentiethOfADecibelAndNoLessStable)
{
    for (const Case& c : cases)
    {
        for (unsigned moves : {unsigned{dragFrequency}, unsigned{dragGain}, unsigned{dragQ},
                               unsigned{dragFrequency | dragGain}, unsigned{dragFrequency | dragGain | dragQ}})
        {
            if ((moves & dragGain) != 0 && !shapeHasGain(c.shape))
                continue;
            SCOPED_TRACE(::testing::Message()
                         << "shape " << c.shape << ", slope " << c.slope << ", " << c.frequency << " Hz, Q " << c.q
                         << ", " << c.gain << " dB, " << c.rate << ", moves " << moves);
            const DragResult r = drag(c, moves, 300);
            EXPECT_LE(r.worstDb, 0.05);
            // The full design moves continuously along every one of these drags, the narrow one-section Bell at
            // 0.44 fs too (it used to switch between forms over about a decibel of gain), so no place is excused.
            EXPECT_EQ(r.jumps, 0);
        }
    }
}

// Gain changes of Bells over everything gain, range and depth can add up to.
TEST(MovingDesignTable, BellGainsAcrossTheWholeRangeStayWithinTwentiethOfADecibel)
{
    const Case bells[] = {{shapeBell, 12.0, 31.0, 0.4, 60.0, 48000.0},
                          {shapeBell, 12.0, 9000.0, 0.7, 60.0, 48000.0},
                          {shapeBell, 12.0, 19000.0, 12.0, 60.0, 96000.0},
                          {shapeBell, 12.0, 60.0, 20.0, 60.0, 192000.0}};
    for (const Case& c : bells)
    {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, Q " << c.q << ", " << c.rate);
        const DragResult r = drag(c, dragGain, 300, 120.0);
        EXPECT_LE(r.worstDb, 0.05);
        EXPECT_GT(r.interpolated, r.designs * 9 / 10);
    }
}

// A drag designs a few cells along its way, not a design per step, and a drag along the same way again designs
// nothing; a design never starts once the allowance is spent.
TEST(MovingDesignTable, DragsDesignFewCellsOnceAndKeepToTheAllowance)
{
    auto grids = std::make_unique<DigitiseGrids>();
    grids->prepare(48000.0);
    auto table = std::make_unique<MovingDesignTable>();
    FilterSpec spec;
    spec.frequency = 1000.0;
    spec.gain = 6.0;
    table->retune(spec, 48000.0);
    const auto sweep = [&](int allowance, bool expectReady)
    {
        int sections = 0, waited = 0;
        for (int i = 1; i <= 300; ++i)
        {
            FilterSpec s = spec;
            s.frequency = 1000.0 * std::exp2(-i / 300.0);
            if (expectReady)
                EXPECT_TRUE(table->ready(s)) << i;
            BiquadCascade out;
            const int before = sections;
            const auto outcome = table->design(s, *grids, out, sections, allowance);
            if (outcome == MovingDesignTable::Outcome::waiting)
                ++waited;
            else
                EXPECT_EQ(outcome, MovingDesignTable::Outcome::interpolated);
            // One design may start below the allowance and end above it; none starts above it.
            EXPECT_LE(sections, std::max(before, allowance - 1) + 1);
        }
        return std::pair{sections, waited};
    };
    const auto [first, firstWaits] = sweep(1 << 30, false);
    EXPECT_EQ(firstWaits, 0);
    EXPECT_GT(first, 0);
    EXPECT_LE(first, 40); // an octave, against 300 full designs
    const auto [second, secondWaits] = sweep(0, true);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(secondWaits, 0);

    // A fresh table with no allowance waits at once.
    table->retune(spec, 48000.0);
    FilterSpec s = spec;
    s.frequency = 990.0;
    BiquadCascade out;
    int sections = 0;
    EXPECT_EQ(table->design(s, *grids, out, sections, 0), MovingDesignTable::Outcome::waiting);
    EXPECT_EQ(sections, 0);
}

TEST(MovingDesignTable, CoversItsShapeSlopeQRuleAndRate)
{
    auto table = std::make_unique<MovingDesignTable>();
    FilterSpec spec;
    spec.frequency = 500.0;
    spec.q = 2.0;
    EXPECT_FALSE(table->covers(spec, 48000.0)); // stands for nothing yet
    table->retune(spec, 48000.0);
    FilterSpec other = spec;
    other.gain = -7.3;
    other.frequency = 3000.0;
    other.q = 0.3;
    EXPECT_TRUE(table->covers(other, 48000.0));
    EXPECT_FALSE(table->covers(spec, 96000.0));
    other = spec;
    other.shape = shapeLowShelf;
    EXPECT_FALSE(table->covers(other, 48000.0));
    other = spec;
    other.slope = 24.0;
    EXPECT_FALSE(table->covers(other, 48000.0));
    other = spec;
    other.proportionalQ = true;
    EXPECT_FALSE(table->covers(other, 48000.0));
    // Shapes without gain: a gain the table was not tuned for is another design, not a place on the grid.
    FilterSpec cut = spec;
    cut.shape = shapeHighCut;
    table->retune(cut, 48000.0);
    cut.frequency = 800.0;
    EXPECT_TRUE(table->covers(cut, 48000.0));
    cut.gain = 3.0;
    EXPECT_FALSE(table->covers(cut, 48000.0));
}

// Where the full design changes its form along a drag (a Bell starts refining near Nyquist as a whole, or takes
// another start), its level jumps by up to a few tenths of a decibel within a hair of frequency, and every grid's step
// over the jump strays. The table halves such a step on down to its finest grid, so a drag over the jump designs in
// full only within a sliver around it, designs a few cells once, and interpolates within 0.05 dB everywhere else.
TEST(MovingDesignTable, DragsOverAChangeOfFormInterpolateAllButASliverAroundIt)
{
    struct Jump
    {
        double from, to, gain;
    };
    auto grids = std::make_unique<DigitiseGrids>();
    grids->prepare(48000.0);
    for (const Jump jump : {Jump{3500.0, 4200.0, -6.0}, Jump{11500.0, 12600.0, 6.0}, Jump{14800.0, 15800.0, 6.0}})
    {
        SCOPED_TRACE(::testing::Message() << jump.from << " to " << jump.to << " Hz, " << jump.gain << " dB");
        FilterSpec start;
        start.frequency = jump.from;
        start.gain = jump.gain;
        auto table = std::make_unique<MovingDesignTable>();
        table->retune(start, 48000.0);
        constexpr int steps = 1500;
        int firstSections = 0;
        for (int pass = 0; pass < 2; ++pass)
        {
            int sections = 0, strays = 0;
            double worst = 0.0;
            for (int i = 1; i <= steps; ++i)
            {
                FilterSpec s = start;
                s.frequency = jump.from * std::pow(jump.to / jump.from, (pass == 0 ? i : steps - i) / double(steps));
                BiquadCascade interpolated;
                if (table->design(s, *grids, interpolated, sections) != MovingDesignTable::Outcome::interpolated)
                {
                    ++strays;
                    continue;
                }
                const BiquadCascade full = designDigitalBounded(s, 48000.0, *grids);
                for (double theta : denseAngles(48000.0, interpolated, full))
                    worst = std::max(worst, std::abs(levelDb(interpolated, theta) - levelDb(full, theta)));
            }
            EXPECT_LE(worst, 0.05) << pass;
            // At most the steps of this drag within one step of the finest grid (1/4096 octave).
            const double octavesPerStep = std::log2(jump.to / jump.from) / steps;
            EXPECT_LE(strays, std::ceil(MovingDesignTable::frequencyStep / octavesPerStep) + 1.0) << pass;
            if (pass == 0)
                firstSections = sections;
            else
                EXPECT_EQ(sections, 0);
        }
        // Cells on the way and a few more on each grid down to the jump, against a design per step.
        EXPECT_LE(firstSections, 40);
    }
}

} // namespace

// A design does not depend on the designs asked before it: a drag asked step by step (each design in the box of the
// one before) gives bit for bit what the same designs give when each follows a design far away.
TEST(MovingDesignTable, ADesignIsTheSameWhateverCameBefore)
{
    auto grids = std::make_unique<DigitiseGrids>();
    grids->prepare(48000.0);
    struct Drag
    {
        int shape;
        double slope;
    };
    // One section on three axes, two sections on two axes (a Low Cut has no gain), four sections.
    for (const Drag drag : {Drag{shapeBell, 12.0}, Drag{shapeLowCut, 24.0}, Drag{shapeHighShelf, 48.0}})
    {
        FilterSpec start;
        start.shape = drag.shape;
        start.slope = drag.slope;
        start.frequency = 1000.0;
        start.gain = 3.0;
        auto stepwise = std::make_unique<MovingDesignTable>();
        auto interleaved = std::make_unique<MovingDesignTable>();
        stepwise->retune(start, 48000.0);
        interleaved->retune(start, 48000.0);
        FilterSpec far = start;
        far.frequency = 8000.0;
        far.q = 3.0;
        int compared = 0;
        for (int i = 0; i < 400; ++i)
        {
            FilterSpec s = start;
            s.frequency = 1000.0 * std::exp2(0.4 * i / 400.0);
            s.gain = 3.0 - 6.0 * i / 400.0;
            s.q = std::exp2(0.6 * i / 400.0);
            BiquadCascade a, b, unused;
            int sections = 0;
            const auto outcomeA = stepwise->design(s, *grids, a, sections);
            interleaved->design(far, *grids, unused, sections);
            const auto outcomeB = interleaved->design(s, *grids, b, sections);
            ASSERT_EQ(outcomeA, outcomeB) << drag.shape << " " << i;
            if (outcomeA != MovingDesignTable::Outcome::interpolated)
                continue;
            ++compared;
            ASSERT_EQ(a.sectionCount, b.sectionCount);
            EXPECT_EQ(stepwise->lastLevel(), interleaved->lastLevel());
            for (int k = 0; k < a.sectionCount; ++k)
            {
                const Biquad& p = a.coefficients[static_cast<std::size_t>(k)];
                const Biquad& q = b.coefficients[static_cast<std::size_t>(k)];
                EXPECT_TRUE(p.b0 == q.b0 && p.b1 == q.b1 && p.b2 == q.b2 && p.a1 == q.a1 && p.a2 == q.a2)
                    << drag.shape << " " << i << " " << k;
            }
        }
        EXPECT_GT(compared, 200) << "most steps are interpolated, shape " << drag.shape;
    }
}
