// The minimax refit of a whole cascade whose zeros all lie at DC (steep Low Cuts): the smallest largest error of any
// stable cascade of its poles, found exactly as a linear program on the squared magnitude, and turned back into
// sections by spectral factorisation.
#include "engine/design/digitise/Stages.h"

#include "engine/design/MarginRoot.h"
#include "engine/design/SmallLinearProgram.h"
#include "engine/design/digitise/DcZeroSections.h"
#include "engine/design/digitise/DcZeroTerms.h"
#include "engine/design/digitise/Workspace.h"

#include <algorithm>
#include <utility>

namespace zolt::digitising
{

namespace
{

constexpr int maxPoles = WideCosineSeries::maxDegree;
// Up to so many poles the program and the factor keep their small forms, as exact and cheaper.
constexpr int smallPoles = CosineSeries::maxDegree;
// The natural logarithm of overshootFreeFactor: the first 0.05 dB of an overshoot count once, the rest twice.
const double logOvershootFree = std::log(overshootFreeFactor);

// The natural logarithm of the score at point i for a digital power, as BandScore counts it.
double pointError(const DcZeroPoints& points, int i, double power) noexcept
{
    const double r = std::max(power, points.floor) / points.target[idx(i)];
    if (!(r > 0.0) || !std::isfinite(r))
        return std::numeric_limits<double>::infinity();
    const double l = std::log(r);
    const double over = points.ultrasonic[idx(i)] ? 0.25 * l : std::max(l, 2.0 * l + points.logFree);
    return std::max({0.0, over, points.inBand[idx(i)] ? -l : 0.0});
}

using Unknowns = DcZeroUnknowns;
using Terms = DcZeroTerms;

double denominatorAt(const DcZeroPoints& points, int i, const Unknowns& x, int poles) noexcept
{
    return dcZeroDenominatorOf(points.terms[idx(i)], x, poles);
}

// The score grows with the ratio above and with its inverse below, so only the extreme ratios of each kind of point
// are taken to logarithms.
double logScoreOf(const DcZeroPoints& points, const Unknowns& x, int poles) noexcept
{
    double highest = 0.0, highestUltrasonic = 0.0, lowestInBand = std::numeric_limits<double>::infinity();
    for (int i = 0; i < points.count; ++i)
    {
        const double d = denominatorAt(points, i, x, poles);
        if (!(d > 0.0))
            return std::numeric_limits<double>::infinity();
        const double r = std::max(x[0] * points.held[idx(i)] / d, points.floor) / points.target[idx(i)];
        if (!(r > 0.0) || !std::isfinite(r))
            return std::numeric_limits<double>::infinity();
        if (points.ultrasonic[idx(i)])
            highestUltrasonic = std::max(highestUltrasonic, r);
        else
            highest = std::max(highest, r);
        if (points.inBand[idx(i)])
            lowestInBand = std::min(lowestInBand, r);
    }
    double worst = 0.0;
    if (highest > 1.0)
    {
        const double l = std::log(highest);
        worst = std::max({worst, l, 2.0 * l + points.logFree});
    }
    if (highestUltrasonic > 1.0)
        worst = std::max(worst, 0.25 * std::log(highestUltrasonic));
    if (lowestInBand < 1.0)
        worst = std::max(worst, -std::log(lowestInBand));
    return worst;
}

// The largest margin by which some cascade meets every bound of a score is a linear program in the unknowns; the
// smallest score is where that margin reaches zero, the same optimum whatever the margins are measured against (the
// start's denominator, which keeps the rows well scaled).
template <class Program> class DcZeroFit
{
    using Row = std::array<double, static_cast<std::size_t>(Program::maxUnknowns)>;

public:
    // program: the scratch it is built in, held from here on.
    DcZeroFit(const DcZeroPoints& fitPoints, int poleCount, Program& scratch) noexcept
        : points(fitPoints), poles(poleCount), tau(poleCount + 1), program(scratch)
    {
        basis.fill(-1);
        dcZeroTermsAt(points, -1.0, poles, nyquistTerms);
        for (int j = 1; j <= poles; ++j)
            nyquistRow[idx(j)] = -nyquistTerms[idx(j)];
    }

    // The smallest score's logarithm from startLambda down, by secant steps on the largest margin, kept inside the
    // bracket of the smallest score reached and the largest that no cascade meets. False without improvement.
    // below: the largest score's logarithm known out of reach, raised as the search finds more; closeEnough: the
    // bracket's width at which it stops.
    bool run(double startLambda, double& below, double closeEnough, Unknowns& best, double& bestLambda) noexcept;

    // Whether some solve broke down or its optimum broke its own rows (a negative gain, or a score beyond its bound).
    bool troubled = false;

private:
    // The bounds of point i for lambda as rows of the program; false when it is full.
    bool rowsOf(int i, Program& program) const noexcept;
    // By how much x breaks the bounds of point i beyond its margin, relative to the terms that meet there.
    double brokenBy(int i, const Unknowns& x) const noexcept;
    bool largestMargin(double lambda, Unknowns& x) noexcept;

    // The bounds' factors on the target at lambda, for every point at once: the exponentials are taken once per
    // program rather than once per point and round.
    void boundsAt(double lambda) noexcept
    {
        upperFactor = std::exp(std::min(lambda, 0.5 * (lambda - points.logFree)));
        upperFactorUltrasonic = std::exp(4.0 * lambda);
        lowerFactor = std::exp(-lambda);
    }

    double upperOf(int i) const noexcept
    {
        return points.target[idx(i)] * (points.ultrasonic[idx(i)] ? upperFactorUltrasonic : upperFactor);
    }

    // 0 where a shortfall cannot count: the bound lies below the floor, which the digital power is floored at.
    double lowerOf(int i) const noexcept
    {
        if (!points.inBand[idx(i)])
            return 0.0;
        const double lower = points.target[idx(i)] * lowerFactor;
        return lower > points.floor ? lower : 0.0;
    }

    const DcZeroPoints& points;
    const int poles;
    const int tau;
    std::array<bool, DcZeroPoints::capacity> isActive{};
    std::array<int, DcZeroPoints::capacity> active{};
    int activeCount = 0;
    std::array<int, static_cast<std::size_t>(Program::maxUnknowns)> basis{};
    Program& program;
    Terms nyquistTerms{};
    Row nyquistRow{};
    double upperFactor = 1.0;
    double upperFactorUltrasonic = 1.0;
    double lowerFactor = 1.0;
};

template <class Program> bool DcZeroFit<Program>::rowsOf(int i, Program& lp) const noexcept
{
    const double w = points.weight[idx(i)];
    const double h = points.held[idx(i)];
    if (!(w > 0.0))
        return true;
    Row row{};
    const Terms& terms = points.terms[idx(i)];
    // g h <= upper (D - tau w), divided by upper w.
    const double upper = upperOf(i);
    row[0] = h / (upper * w);
    for (int j = 1; j <= poles; ++j)
        row[idx(j)] = -terms[idx(j)] / w;
    row[idx(tau)] = 1.0;
    if (!lp.add(row, terms[0] / w))
        return false;
    // g h >= lower (D + tau w), divided by lower w.
    const double lower = lowerOf(i);
    if (!(lower > 0.0))
        return true;
    row[0] = -h / (lower * w);
    for (int j = 1; j <= poles; ++j)
        row[idx(j)] = terms[idx(j)] / w;
    return lp.add(row, -terms[0] / w);
}

template <class Program> double DcZeroFit<Program>::brokenBy(int i, const Unknowns& x) const noexcept
{
    const double w = points.weight[idx(i)];
    if (!(w > 0.0))
        return 0.0;
    const double p = x[0] * points.held[idx(i)];
    const double d = denominatorAt(points, i, x, poles);
    const double margin = x[idx(tau)] * w;
    auto relative = [](double a, double b, double m)
    { return (a - b + m) / (std::abs(a) + std::abs(b) + std::abs(m)); };
    double broken = relative(p / upperOf(i), d, margin);
    const double lower = lowerOf(i);
    if (lower > 0.0)
        broken = std::max(broken, relative(d, p / lower, margin));
    return broken;
}

// The largest margin by which some cascade meets every bound of lambda (x[tau]), by cutting planes: a few points
// spread over all of them to begin with, then those whose bounds the optimum breaks by the most, until it breaks none.
template <class Program> bool DcZeroFit<Program>::largestMargin(double lambda, Unknowns& x) noexcept
{
    // Of many poles the optimum moves further as points come in: more rounds, each adding as many points.
    const int rounds = poles > smallPoles ? 48 : 16;
    constexpr int addedAtMost = 8;
    boundsAt(lambda);
    program.unknowns = poles + 2;
    program.objective.fill(0.0);
    program.objective[idx(tau)] = 1.0;
    for (int round = 0; round < rounds; ++round)
    {
        program.rows = 0;
        Row row{};
        row[idx(tau)] = 1.0;
        program.add(row, 1.0);
        row.fill(0.0);
        row[0] = -1.0;
        program.add(row, 0.0);
        // The denominator not below zero at Nyquist.
        program.add(nyquistRow, nyquistTerms[0]);
        // D within a factor of the analog poles' power at the low frequencies: D - B_m <= f Da - B_m, B_m - D <= B_m -
        // Da / f.
        for (int k = 0; k < points.lowCount; ++k)
        {
            const Terms& low = points.lowTerms[idx(k)];
            row.fill(0.0);
            for (int j = 1; j <= poles; ++j)
                row[idx(j)] = low[idx(j)];
            program.add(row, dcZeroPolePowerFactor * points.lowAnalog[idx(k)] - low[0]);
            for (int j = 1; j <= poles; ++j)
                row[idx(j)] = -row[idx(j)];
            program.add(row, low[0] - points.lowAnalog[idx(k)] / dcZeroPolePowerFactor);
        }
        for (int k = 0; k < activeCount; ++k)
            if (!rowsOf(active[idx(k)], program))
                return false;
        Row solved{};
        if (!solve(program, solved, &basis))
            return false;
        std::copy(solved.begin(), solved.end(), x.begin());
        MostBroken<addedAtMost> worst;
        for (int i = 0; i < points.count; ++i)
            if (!isActive[idx(i)])
                worst.offer(i, brokenBy(i, x));
        if (worst.found == 0)
            return true;
        for (int k = 0; k < worst.found; ++k)
        {
            active[idx(activeCount++)] = worst.point[idx(k)];
            isActive[idx(worst.point[idx(k)])] = true;
        }
    }
    return false;
}

template <class Program>
bool DcZeroFit<Program>::run(double startLambda, double& below, double closeEnough, Unknowns& best,
                             double& bestLambda) noexcept
{
    constexpr int spread = 8;
    for (int i = 0; i < points.count; ++i)
        if (i % spread == 0 && !isActive[idx(i)])
        {
            active[idx(activeCount++)] = i;
            isActive[idx(i)] = true;
        }
    constexpr int steps = 12;
    MarginRoot root{startLambda, below, startLambda};
    bool found = false;
    for (int step = 0; step < steps && root.open(closeEnough); ++step)
    {
        Unknowns x{};
        if (!largestMargin(root.trial, x))
        {
            troubled = true;
            break;
        }
        const double margin = x[idx(tau)];
        const double reached = margin > 0.0 ? logScoreOf(points, x, poles) : 0.0;
        troubled = troubled || (margin > 0.0 && (!(x[0] > 0.0) || reached > root.trial + dcZeroRowsBrokenBeyond));
        if (root.take(margin, reached))
        {
            best = x;
            found = true;
        }
    }
    bestLambda = root.above;
    below = root.below;
    return found && root.above < startLambda;
}

// Whether the design is one this refit serves: two sections or more, no more poles than the series holds, every zero
// at DC (the numerator then a gain alone). Its poles counted.
bool allZerosAtDc(const AnalogDesign& design, int& poles) noexcept
{
    poles = 0;
    if (design.sectionCount < 2 || design.sectionCount > maxPoles || !everyZeroAtDc(design))
        return false;
    for (int k = 0; k < design.sectionCount; ++k)
        poles += design.sections[idx(k)].poleCount;
    return poles <= std::min(maxPoles, dcZeroMinimaxMostPoles);
}

// The low frequencies at which the poles' power is held near the analog poles': below the check's floor the program
// sees no error, and of many poles it spent a pair near DC on the band (a 48 dB/oct Low Cut of Q 0.5 at 20 kHz, 44.1
// kHz: a real pole at 0.992, which left it falling 0.1 dB short of its slope toward DC).
void holdPolesBelow(const AnalogDesign& design, double fs, int poles, DcZeroPoints& points) noexcept
{
    constexpr double lowestShare = 1e-4; // of fs, each next four times as high
    constexpr double spacing = 4.0;
    double share = lowestShare;
    for (int k = 0; k < DcZeroPoints::lowCapacity; ++k, share *= spacing)
    {
        const double omega = 2.0 * pi * share * fs;
        double power = 1.0;
        for (int s = 0; s < design.sectionCount; ++s)
            for (int i = 0; i < design.sections[idx(s)].poleCount; ++i)
            {
                const Complex p = design.sections[idx(s)].poles[idx(i)];
                power *= std::norm(Complex{0.0, omega} - p) / std::norm(p);
            }
        if (!(power > 0.0) || !std::isfinite(power))
            return;
        dcZeroTermsAt(points, std::cos(2.0 * pi * share), poles, points.lowTerms[idx(k)]);
        points.lowAnalog[idx(k)] = power;
        points.lowCount = k + 1;
    }
}

// Adds the point at cosine c of the analog power there, in region, its margin measured by start's power.
void addPoint(DcZeroPoints& points, double c, double analogPower, Region region, double floor,
              const WideCosineSeries& start, int poles) noexcept
{
    if (points.count >= DcZeroPoints::capacity || !(analogPower >= 0.0) || !std::isfinite(analogPower))
        return;
    const std::size_t i = idx(points.count);
    points.cosine[i] = c;
    points.target[i] = std::max(analogPower, floor);
    const double half = 0.5 * (1.0 - c);
    points.held[i] = std::pow(half * half, 0.5 * poles) * points.gainUnit;
    points.inBand[i] = region == band;
    points.ultrasonic[i] = region == ultrasonic;
    points.weight[i] = start.at(c);
    dcZeroTermsAt(points, c, poles, points.terms[i]);
    ++points.count;
}

void collectPoints(const DesignCheck& check, const WideCosineSeries& start, int poles, DcZeroPoints& points) noexcept
{
    const CheckGrid& grid = check.grid;
    points.floor = check.floor;
    const double sparseBelow = std::cos(2.0 * pi * sparseBelowShare);
    auto add = [&](double c, double analogPower, Region region)
    { addPoint(points, c, analogPower, region, check.floor, start, poles); };
    for (int i = 0; i < grid.size; ++i)
    {
        // The band's top, the last frequency held either way, where a resonance just above it pulls the hardest.
        if (i == grid.passband)
        {
            const double omega = 2.0 * pi * bandTop(check.fs);
            add(std::cos(omega / check.fs), check.analogAt(omega), band);
        }
        if (i % 4 == 0 || grid.cosine[idx(i)] < sparseBelow)
        {
            const Region region = i < grid.passband ? band : (i < grid.audible ? top : ultrasonic);
            add(grid.cosine[idx(i)], check.powers[idx(i)], region);
        }
    }
    for (int i = 0; i < check.extraCount; ++i)
        add(check.extraCosine[idx(i)], 1.0 / check.extraInverse[idx(i)], check.extraRegion[idx(i)]);
}

// The error of x at point i, as the program counts it.
double errorOf(const DcZeroPoints& points, int i, const Unknowns& x, int poles) noexcept
{
    const double d = denominatorAt(points, i, x, poles);
    return d > 0.0 ? pointError(points, i, x[0] * points.held[idx(i)] / d) : std::numeric_limits<double>::infinity();
}

// The error of x at theta (radians per sample), as the program would count a point there.
double errorAt(const DesignCheck& check, const WideCosineSeries& start, int poles, const Unknowns& x, double theta,
               DcZeroPoints& points) noexcept
{
    const int at = points.count;
    const double omega = theta * check.fs;
    addPoint(points, std::cos(theta), check.analogAt(omega), regionOf(omega, check.fs), check.floor, start, poles);
    if (points.count == at)
        return 0.0;
    const double e = errorOf(points, at, x, poles);
    points.count = at;
    return e;
}

// The program bounds x's error only at its points, and a resonance near Nyquist swings the error between them faster
// than they follow: the optimum it found stood up to 0.1 dB above what it saw (a Low Cut of Q 40 at 19,611 Hz,
// 44.1 kHz: 1.443 dB over where its points saw 1.34). From fs/16 up, where the points lie a grid step apart or closer,
// x's error is read half-way between each two, and every peak of it that stands above half of the program's score
// is added at the vertex of the parabola through it and its neighbours. The largest error read is returned.
double addErrorPeaks(const DesignCheck& check, const WideCosineSeries& start, int poles, const Unknowns& x,
                     double lambda, DcZeroScratch& scratch) noexcept
{
    DcZeroPoints& points = scratch.points;
    const double sparseBelow = std::cos(2.0 * pi * sparseBelowShare);
    auto& order = scratch.order;
    order.fill(0);
    int n = 0;
    for (int i = 0; i < points.count; ++i)
        if (points.cosine[idx(i)] < sparseBelow)
            order[idx(n++)] = i;
    std::sort(order.begin(), order.begin() + n,
              [&points](int a, int b) { return points.cosine[idx(a)] > points.cosine[idx(b)]; });
    // The points and the middles between them, in order of frequency.
    auto& theta = scratch.theta;
    auto& error = scratch.error;
    theta.fill(0.0);
    error.fill(0.0);
    int m = 0;
    double worst = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double t = std::acos(std::clamp(points.cosine[idx(order[idx(k)])], -1.0, 1.0));
        if (m > 0 && !(t > theta[idx(m - 1)]))
            continue;
        if (m > 0)
        {
            const double middle = 0.5 * (theta[idx(m - 1)] + t);
            theta[idx(m)] = middle;
            error[idx(m)] = errorAt(check, start, poles, x, middle, points);
            worst = std::max(worst, error[idx(m++)]);
        }
        theta[idx(m)] = t;
        error[idx(m)] = errorOf(points, order[idx(k)], x, poles);
        worst = std::max(worst, error[idx(m++)]);
    }
    for (int j = 1; j + 1 < m; ++j)
    {
        const double e0 = error[idx(j - 1)], e1 = error[idx(j)], e2 = error[idx(j + 1)];
        if (!(e1 >= e0 && e1 >= e2) || !(e1 > 0.5 * lambda))
            continue;
        const double x0 = theta[idx(j - 1)], x1 = theta[idx(j)], x2 = theta[idx(j + 1)];
        const double p = (x1 - x0) * (e1 - e2), q = (x1 - x2) * (e1 - e0);
        if (!(std::abs(p - q) > 0.0))
            continue;
        const double vertex = std::clamp(x1 - 0.5 * ((x1 - x0) * p - (x1 - x2) * q) / (p - q), x0, x2);
        auto add = [&](double t)
        {
            const double omega = t * check.fs;
            addPoint(points, std::cos(t), check.analogAt(omega), regionOf(omega, check.fs), check.floor, start, poles);
        };
        add(vertex);
        // A peak sharper than the parabola lies off its vertex: the middles (the odd places) at and beside it bound it.
        for (int k = j - 1; k <= j + 1; ++k)
            if (k % 2 == 1 && theta[idx(k)] != vertex)
                add(theta[idx(k)]);
    }
    return worst;
}

// The cascade of gain g over the denominator with the zeros at DC, its gain split among the sections as in near.
bool cascadeOf(const DcZeroPoints& points, const AnalogDesign& design, const Unknowns& x, int poles,
               const BiquadCascade& near, BiquadCascade& result) noexcept
{
    const WideCosineSeries denominator = dcZeroSeriesOf(points, x, poles);
    std::array<Complex, maxPoles> roots{};
    if (!(x[0] > 0.0))
        return false;
    if (poles <= smallPoles)
    {
        CosineSeries small;
        small.degree = denominator.degree;
        std::copy(denominator.a.begin(), denominator.a.begin() + smallPoles + 1, small.a.begin());
        std::array<Complex, CosineSeries::maxDegree> found{};
        if (!minimumPhaseRoots(small, found))
            return false;
        std::copy(found.begin(), found.end(), roots.begin());
    }
    else if (!minimumPhaseRoots(denominator, roots))
        return false;
    result = near;
    result.sectionCount = design.sectionCount;
    if (!(poles <= smallPoles ? sectionsByEveryOrder(design, roots, poles, near, result)
                              : sectionsByPairs(design, roots, poles, near, result)))
        return false;
    // |H|^2 = g ((1 - c) / 2)^m / D, D = |A|^2 / |A(1)|^2 with A the monic product of the sections' denominators, and
    // |1 - z^-1|^2 = 2 (1 - c): the gain is sqrt(g) |A(1)| / 2^m.
    double gain = std::sqrt(x[0] * points.gainUnit) * std::exp2(-poles);
    double nearGains = 1.0;
    for (int k = 0; k < design.sectionCount; ++k)
    {
        const Biquad& b = result.coefficients[idx(k)];
        gain *= 1.0 + b.a1 + b.a2;
        nearGains *= std::abs(near.coefficients[idx(k)].b0);
    }
    const double share =
        nearGains > 0.0 && std::isfinite(nearGains) ? std::pow(gain / nearGains, 1.0 / design.sectionCount) : 0.0;
    for (int k = 0; k < design.sectionCount; ++k)
    {
        Biquad& b = result.coefficients[idx(k)];
        const double nearGain = near.coefficients[idx(k)].b0;
        const double g = share > 0.0 ? nearGain * share : (k == 0 ? gain : 1.0);
        const bool second = design.sections[idx(k)].poleCount == 2;
        b.b0 = g;
        b.b1 = second ? -2.0 * g : -g;
        b.b2 = second ? g : 0.0;
    }
    for (int k = 0; k < design.sectionCount; ++k)
        if (!usable(result.coefficients[idx(k)]))
            return false;
    return true;
}

// The program bounds the poles' power D only at its points, and far below the band, where the floor hides every
// error and the points lie far apart, the optimum of many poles can dip to zero between them: a pole on the circle,
// refused by the factor, while its neighbours a hertz away were taken (a 60 dB/oct Low Cut of Q 0.025 at 21,034 Hz,
// 48 kHz: D fell below zero at 7.95 kHz, its neighbours' stayed within 6 % of the start's). D is read over the circle
// against the start's power, and a point added at every dip below dcZeroDenominatorDipShare of it. Whether any was.
bool addDenominatorDips(const DesignCheck& check, const WideCosineSeries& start, int poles, const Unknowns& x,
                        DcZeroPoints& points) noexcept
{
    const int before = points.count;
    double previous = std::numeric_limits<double>::infinity(), current = previous;
    for (int i = 0; i <= dcZeroDipScanPoints + 1; ++i)
    {
        double next = std::numeric_limits<double>::infinity();
        if (i <= dcZeroDipScanPoints)
        {
            const double c = std::cos(pi * i / dcZeroDipScanPoints);
            Terms terms{};
            dcZeroTermsAt(points, c, poles, terms);
            const double d = dcZeroDenominatorOf(terms, x, poles);
            const double w = start.at(c);
            next = w > 0.0 ? d / w : std::numeric_limits<double>::infinity();
        }
        if (i >= 1 && current < dcZeroDenominatorDipShare && current <= previous && current <= next)
        {
            const double theta = pi * (i - 1) / dcZeroDipScanPoints;
            const double omega = theta * check.fs;
            addPoint(points, std::cos(theta), check.analogAt(omega), regionOf(omega, check.fs), check.floor, start,
                     poles);
        }
        previous = current;
        current = next;
    }
    return points.count > before;
}

// The program's optimum x from startLambda down: found roughly first, then the peaks between the points added, and
// found to closeEnough from there. Of many poles, where factors(x) finds no cascade, found again with the dips of its
// poles' power added as points.
template <class Program, class Factors>
bool fitPoles(const DesignCheck& check, const WideCosineSeries& start, int poles, double startLambda,
              DcZeroScratch& scratch, Unknowns& x, const Factors& factors, bool& troubled) noexcept
{
    DcZeroPoints& points = scratch.points;
    DcZeroFit<Program> fit(points, poles, *::new (static_cast<void*>(scratch.program.data())) Program);
    double lambda = 0.0;
    double below = 0.0;
    constexpr double rough = 3e-3;
    constexpr double closeEnough = 3e-4; // in the score's logarithm: about 0.0013 dB
    const bool found = fit.run(startLambda, below, rough, x, lambda);
    troubled = fit.troubled;
    if (!found)
        return false;
    constexpr int peakRounds = 3;
    for (int round = 0; round < peakRounds; ++round)
    {
        const int before = points.count;
        const double worst = addErrorPeaks(check, start, poles, x, lambda, scratch);
        if (points.count == before || !(worst > lambda + closeEnough))
            break;
        fit.run(logScoreOf(points, x, poles), below, rough, x, lambda);
    }
    fit.run(logScoreOf(points, x, poles), below, closeEnough, x, lambda);
    // Only of many poles, and only where the factor fails: of a few the points lie close enough together, and a
    // point added where the power dips but the factor holds moved the optimum by as much as the minimax gains (a 72
    // dB/oct Low Cut of Q 0.025 at 19,360 Hz, 44.1 kHz: 0.20 dB by the band's score, 0.0009 dB without).
    constexpr int dipRounds = 8;
    for (int round = 0;
         round < dipRounds && poles > smallPoles && !factors(x) && addDenominatorDips(check, start, poles, x, points);
         ++round)
    {
        fit.run(startLambda, below, rough, x, lambda);
        fit.run(logScoreOf(points, x, poles), below, closeEnough, x, lambda);
    }
    troubled = fit.troubled;
    return true;
}

} // namespace

namespace
{

// A design's score with no shortfall counted above the band: the digital curve must level off toward Nyquist, and
// the target holds it there only to no overshoot. The whole design's score counts a shortfall just above the band by a
// share that fades out over a twelfth of an octave, which keeps the refits continuous as a resonance crosses the
// band's top, but a resonance there that no cascade follows then draws the band off its target (the Low Cut of Q 40 at
// 20.2 kHz, 44.1 kHz: the best cascade by that score stands 1.53 dB above its analog curve and 2.97 off in the band).
struct BandScore final : CascadeJudge
{
    explicit BandScore(const DesignCheck& designCheck) noexcept : check(designCheck) {}

    double operator()(BiquadCascade& candidate) const noexcept override
    {
        RatioRange range = check.range(candidate, std::numeric_limits<double>::infinity());
        range.low[band] = range.lowInBand;
        return range.score();
    }

    const DesignCheck& check;
};

} // namespace

namespace
{

bool minimaxDcZeroCascadeIn(DcZeroScratch& scratch, const AnalogDesign& design, const DesignCheck& check,
                            BiquadCascade& cascade) noexcept
{
    int poles = 0;
    if (!allZerosAtDc(design, poles) || cascade.sectionCount != design.sectionCount)
        return false;
    WideCosineSeries start;
    start.a[0] = 1.0;
    for (int k = 0; k < cascade.sectionCount; ++k)
        start = timesDenominator(start, cascade.coefficients[idx(k)].a1, cascade.coefficients[idx(k)].a2);
    const double atDc = start.at(1.0);
    if (!(atDc > 0.0))
        return false;
    for (double& a : start.a)
        a /= atDc;
    DcZeroPoints& points = scratch.points;
    const auto collect = [&](bool bernstein)
    {
        ::new (static_cast<void*>(&points)) DcZeroPoints;
        points.bernstein = bernstein;
        points.unit.fill(1.0);
        // Below, where the refit's designs hold the overshoot to half the deviation, the program does as well: it
        // finds the best cascade of the box [analog - 2s, analog + s] that some cascade meets; above, where the
        // minimax alone decides, it grants the score's own first 0.05 dB of overshoot.
        points.logFree = logOvershootFree * smoothRamp(highestNaturalFrequency(design) / (2.0 * pi * check.fs),
                                                       dcZeroOvershootFreeFromShare, dcZeroOvershootFreeFullShare);
        // Below the floor the program sees no error, and of many poles it could spend a pair near DC on the band (a
        // 48 dB/oct Low Cut of Q 0.5 at 20 kHz, 44.1 kHz: a real pole at 0.992, which left it falling 0.1 dB short of
        // its slope toward DC): their power may rise from DC only so much faster than the design's.
        if (poles > smallPoles)
            holdPolesBelow(design, check.fs, poles, points);
        collectPoints(check, start, poles, points);
        if (bernstein)
            dcZeroInUnits(poles, points);
    };
    collect(false);
    CascadePowers digital;
    if (!digital.set(cascade))
        return false;
    double startLambda = 0.0;
    for (int i = 0; i < points.count; ++i)
    {
        const double c = points.cosine[idx(i)];
        startLambda = std::max(startLambda, pointError(points, i, digital.at(c, (1.0 - c) * (1.0 + c))));
    }
    if (!std::isfinite(startLambda))
        return false;
    BiquadCascade result, fitted;
    const auto fit = [&](BiquadCascade& into)
    {
        Unknowns x{};
        bool troubled = false;
        const auto factors = [&](const Unknowns& y) { return cascadeOf(points, design, y, poles, cascade, into); };
        const bool found =
            poles <= smallPoles
                ? fitPoles<SmallLinearProgram>(check, start, poles, startLambda, scratch, x, factors, troubled)
                : fitPoles<WideLinearProgram>(check, start, poles, startLambda, scratch, x, factors, troubled);
        return std::pair{found && cascadeOf(points, design, x, poles, cascade, into), troubled};
    };
    const auto [found, troubled] = fit(result);
    // Where the series' program broke its own rows, its optimum was rounding's: the Bernstein form's is taken where it
    // finds one and scores better.
    if (!found || troubled)
    {
        collect(true);
        const BandScore judge(check);
        if (fit(fitted).first && (!found || judge(fitted) < judge(result)))
            result = fitted;
        else if (!found)
            return false;
    }
    cascade = result;
    return true;
}

// The scratch on this frame's own stack, kept out of the caller's frame, where the caller gave no workspace.
ZOLT_NOINLINE bool minimaxDcZeroCascadeOnStack(const AnalogDesign& design, const DesignCheck& check,
                                               BiquadCascade& cascade) noexcept
{
    DcZeroScratch scratch;
    return minimaxDcZeroCascadeIn(scratch, design, check, cascade);
}

} // namespace

bool minimaxDcZeroCascade(const AnalogDesign& design, const DesignCheck& check, BiquadCascade& cascade) noexcept
{
    return check.workspace != nullptr ? minimaxDcZeroCascadeIn(check.workspace->dcZero, design, check, cascade)
                                      : minimaxDcZeroCascadeOnStack(design, check, cascade);
}

// Where Nyquist bends the design's highest section so far that the whole-cascade refit, led from the matched form,
// ends in a local minimum (a 24 dB/oct Low Cut of Q 40 at 20.2 kHz, 44.1 kHz: 1.53 dB above its analog curve, some
// cascade 0.88), the minimax cascade is offered after it, faded in by the highest natural frequency, and blended in by
// score.
void offerDcZeroMinimax(const AnalogDesign& design, LazyCheck& check, BiquadCascade& best, double& score,
                        double share) noexcept
{
    const double gate = share * smoothRamp(highestNaturalFrequency(design) / (2.0 * pi * check.get().fs),
                                           dcZeroMinimaxFromShare, dcZeroMinimaxFullShare);
    if (!(gate > 0.0))
        return;
    BiquadCascade candidate = best;
    if (!minimaxDcZeroCascade(design, check.get(), candidate))
        return;
    const BandScore judge(check.get());
    double bandScore = judge(best);
    const double candidateScore = judge(candidate);
    const TracedOffer traced(check.trace, "dc-zero minimax", best);
    // The exact optimum of (nearly) the score that judges it comes in by the gate once it scores clearly better, by
    // a hundredth of score: the soft choice, whose width grows with the score, took only 0.58 of it where it stood
    // 1.6 % better (a Low Cut of Q 40 at 19,740 Hz, 44.1 kHz: 0.06 dB beyond the best cascade).
    const double x =
        std::clamp(0.5 + std::log(bandScore / candidateScore) / (2.0 * dcZeroMinimaxChoiceWidth), 0.0, 1.0);
    const double taken = gate * x * x * (3.0 - 2.0 * x);
    if (taken > 0.0)
    {
        const BiquadCascade before = best;
        const double beforeScore = bandScore;
        for (int k = 0; k < best.sectionCount; ++k)
            best.coefficients[idx(k)] = interpolated(best.coefficients[idx(k)], candidate.coefficients[idx(k)], taken);
        bandScore = judge(best);
        // Cascades far apart can blend into one worse than either (blendOrBetter).
        if (bandScore > std::max(beforeScore, candidateScore))
        {
            best = beforeScore <= candidateScore ? before : candidate;
            bandScore = std::min(beforeScore, candidateScore);
        }
    }
    score = check.get().score(best, std::numeric_limits<double>::infinity());
    traced.done(candidate, candidateScore, best, bandScore);
}

} // namespace zolt::digitising
