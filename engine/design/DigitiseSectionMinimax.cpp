#include "engine/design/DigitiseSectionMinimax.h"

#include "engine/design/DesignWorkspace.h"
#include "engine/design/MarginRoot.h"
#include "engine/design/SmallLinearProgram.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace zolt
{

namespace
{

std::size_t idx(int i) noexcept
{
    return static_cast<std::size_t>(i);
}

// What an overshoot may gain between the points, and a shortfall, in the natural logarithm of a power ratio: 0.005
// and 0.01 dB. The caller adds the peaks of the error between its points (an exchange), which leaves only that much;
// in this ratio, half of a shortfall's, the fit stands above and below its target as a bound of 0.5 dB above and 1 dB
// below does, and a section that some biquad brings within both comes within both too, but for a few thousandths of
// a dB where that biquad only just does.
constexpr double betweenPoints = 0.0011512925;
constexpr double shortfallBetweenPoints = 0.0023025851;

double polynomial(const std::array<double, 3>& v, int degree, double c) noexcept
{
    double s = 0.0;
    for (int j = degree; j >= 0; --j)
        s = s * c + v[idx(j)];
    return s;
}

double flatWeightAt(const SectionMinimaxPoints& points, int i) noexcept
{
    return points.holdFlat ? points.flatWeight[idx(i)] : 0.0;
}

// How far ln r may stray from 0 either way at a point of flat level for a score's logarithm lambda, and its powers of
// e either way; most flat points share one weight, and so these are kept for the last weight and lambda asked.
struct FlatBound
{
    double weight = 0.0;
    double lambda = std::numeric_limits<double>::quiet_NaN();
    double exponent = 0.0;
    double above = 1.0;
    double below = 1.0;

    void at(const SectionMinimaxPoints& points, int i, double trial) noexcept
    {
        const double w = flatWeightAt(points, i);
        if (w == weight && trial == lambda)
            return;
        weight = w;
        lambda = trial;
        exponent = points.flatWithin + trial / w;
        above = std::exp(exponent);
        below = 1.0 / above;
    }
};

// The share of the margin a bound of the flat level at point i keeps: its error counts flatWeight times over, and so
// does its margin, which would otherwise stay within the hundredths of a dB the bound leaves there whatever the score
// tried, and the search for the score at which the margin vanishes would crawl (a Bell of +6 dB, Q 1, at 12 kHz, 48
// kHz, whose flat level binds nothing: 31 programs, 12 with this share, as many as without the hold).
double flatMarginShare(const SectionMinimaxPoints& points, int i) noexcept
{
    return 1.0 / std::max(flatWeightAt(points, i), 1.0);
}

// The score's logarithm lambda that point i's ratio r needs (upperExponent, and below 1 its shortfall by its shares),
// the flat level not counted; l = ln r.
double unheldError(const SectionMinimaxPoints& points, int i, double l) noexcept
{
    const double overshoot = points.overshootShare[idx(i)];
    const double over = overshoot >= 1.0 ? std::min(2.0 * (l + betweenPoints), 4.0 * l) : overshoot * l;
    double under = shortfallBetweenPoints - points.shortfallShare[idx(i)] * l;
    const double beyond = points.shortfallShareBeyond[idx(i)];
    if (beyond > 0.0 && l < 0.0)
        under = std::min(under, points.shortfallBeyond[idx(i)] - beyond * l);
    return std::max({0.0, over, under});
}

// Where the ratio has no logarithm, the error either count gives it.
double errorWithoutLog(const SectionMinimaxPoints& points, int i, double ratio) noexcept
{
    return ratio > 0.0 || points.shortfallShare[idx(i)] > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// The same where the flat level counts flatWeight times over, as it does at point i while held.
double pointError(const SectionMinimaxPoints& points, int i, double ratio) noexcept
{
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return errorWithoutLog(points, i, ratio);
    const double l = std::log(ratio);
    return std::max(unheldError(points, i, l), flatWeightAt(points, i) * (std::abs(l) - points.flatWithin));
}

// How far below 1 ln r may fall at point i for a score's logarithm lambda, the inverse of pointError there.
double lowerExponent(const SectionMinimaxPoints& points, int i, double lambda) noexcept
{
    double e = (lambda - shortfallBetweenPoints) / points.shortfallShare[idx(i)];
    const double beyond = points.shortfallShareBeyond[idx(i)];
    if (beyond > 0.0)
        e = std::max(e, (lambda - points.shortfallBeyond[idx(i)]) / beyond);
    return e;
}

// The bound on ln r above 1 for a score's logarithm lambda: where it is heard, half of what it may fall below, less
// betweenPoints (down to a quarter of it). The design's score lets the first 0.05 dB of an overshoot count once, and
// so a design it balances exactly stands up to 0.53 dB above where it falls 1 dB below; held so, a section of this
// fit stays within 0.5 dB.
double upperExponent(double lambda, double overshoot) noexcept
{
    return overshoot >= 1.0 ? std::max(0.5 * lambda - betweenPoints, 0.25 * lambda) : lambda / overshoot;
}

// Whether point i counts an overshoot and a shortfall in full, as most do: its error then grows with the distance of
// its ratio from 1 either way, and so does a flat level's, so that among such points of one flat weight only the
// largest and the smallest ratio need their logarithms.
bool countsInFull(const SectionMinimaxPoints& points, int i) noexcept
{
    return points.shortfallShare[idx(i)] == 1.0 && points.overshootShare[idx(i)] >= 1.0 &&
           !(points.shortfallShareBeyond[idx(i)] > 0.0);
}

// The largest and the smallest ratio of a group of points.
struct RatioSpan
{
    int highest = -1;
    int lowest = -1;
    double high = 0.0;
    double low = 0.0;

    void offer(int i, double r) noexcept
    {
        if (highest < 0 || r > high)
        {
            highest = i;
            high = r;
        }
        if (lowest < 0 || r < low)
        {
            lowest = i;
            low = r;
        }
    }

    double worst(const SectionMinimaxPoints& points) const noexcept
    {
        return highest < 0 ? 0.0 : std::max(pointError(points, highest, high), pointError(points, lowest, low));
    }
};

double logScoreOf(const SectionMinimaxPoints& points, const MinimaxSectionPowers& p) noexcept
{
    double worst = 0.0;
    RatioSpan plain;
    RatioSpan flat; // the points of the first flat weight met, most of the flat ones
    double flatWeight = 0.0;
    for (int i = 0; i < points.count; ++i)
    {
        const double c = points.cosine[idx(i)];
        const double q = polynomial(p.denominator, p.poles, c);
        if (!(q > 0.0))
            return std::numeric_limits<double>::infinity();
        const double r =
            points.held[idx(i)] * polynomial(p.numerator, p.numeratorDegree, c) / q / points.target[idx(i)];
        const double weight = flatWeightAt(points, i);
        if (flatWeight == 0.0)
            flatWeight = weight;
        if (!countsInFull(points, i) || !(r > 0.0) || !std::isfinite(r) || (weight > 0.0 && weight != flatWeight))
            worst = std::max(worst, pointError(points, i, r));
        else
            (weight > 0.0 ? flat : plain).offer(i, r);
    }
    return std::max({worst, plain.worst(points), flat.worst(points)});
}

} // namespace

double sectionPointError(const SectionMinimaxPoints& points, int i, const MinimaxSectionPowers& powers) noexcept
{
    const double c = points.cosine[idx(i)];
    const double q = polynomial(powers.denominator, powers.poles, c);
    if (!(q > 0.0))
        return std::numeric_limits<double>::infinity();
    const double d = points.held[idx(i)] * polynomial(powers.numerator, powers.numeratorDegree, c) / q;
    return pointError(points, i, d / points.target[idx(i)]);
}

namespace
{

// The score's logarithm of the start, as the bounds count it, and the same with the flat level counted as elsewhere;
// false when the start's score is not finite.
bool startScores(const SectionMinimaxPoints& points, double& startLambda, double& unheldLambda) noexcept
{
    startLambda = 0.0;
    unheldLambda = 0.0;
    for (int i = 0; i < points.count; ++i)
    {
        const double ratio = points.start[idx(i)] / points.target[idx(i)];
        if (!(ratio > 0.0) || !std::isfinite(ratio))
        {
            startLambda = std::max(startLambda, errorWithoutLog(points, i, ratio));
            continue;
        }
        const double l = std::log(ratio);
        const double unheld = unheldError(points, i, l);
        startLambda = std::max({startLambda, unheld, flatWeightAt(points, i) * (std::abs(l) - points.flatWithin)});
        unheldLambda = std::max(unheldLambda, unheld);
    }
    return std::isfinite(startLambda);
}

// The linear program of one section for a score: unknowns the free numerator power's coefficients, the denominator's
// but its value at DC (held at 1), and the margin tau by which every bound holds, relative to the start's
// denominator. It holds the bounds of a set of points that grows by those the optimum breaks, until it breaks none
// (cutting planes): its optimum is then the optimum over every point, as exactly as a program of them all would reach
// it, at a fraction of the cost, since few of the bounds are ever near their limits.
class SectionProgram
{
public:
    // scratch: where the program is built, held from here on.
    SectionProgram(const SectionMinimaxPoints& pointsToHold, const MinimaxSectionPowers& start,
                   const std::array<bool, SectionMinimaxPoints::capacity>* held, SmallLinearProgram& scratch) noexcept
        : points(pointsToHold), weights(start), m(start.numeratorDegree), poles(start.poles),
          unknowns(m + 1 + poles + 1), tau(unknowns - 1),
          program(*::new (static_cast<void*>(&scratch)) SmallLinearProgram)
    {
        basis.fill(-1);
        for (int i = 0; i < points.count; ++i)
            weight[idx(i)] = polynomial(weights.denominator, poles, points.cosine[idx(i)]);
        program.unknowns = unknowns;
        program.objective[idx(tau)] = 1.0;
        // A few points spread over all of them to begin with, and those a fit on a subset held.
        constexpr int spread = 8;
        for (int i = 0; i < points.count; ++i)
            if (i % spread == 0 || (held != nullptr && (*held)[idx(i)]))
            {
                active[idx(activeCount++)] = i;
                isActive[idx(i)] = true;
            }
    }

    // The largest margin by which some section meets every bound of a score's logarithm lambda; the root of it in
    // lambda is the smallest score any section reaches there, whatever the margins are measured against.
    bool largestMargin(double lambda, MinimaxSectionPowers& section, double& margin) noexcept
    {
        const std::array<double, 3> common{std::exp(upperExponent(lambda, 1.0)),
                                           std::exp(shortfallBetweenPoints - lambda), lambda - shortfallBetweenPoints};
        std::array<double, SmallLinearProgram::maxUnknowns> x{};
        constexpr int rounds = 16;
        constexpr int addedAtMost = 8;
        bool settled = false;
        for (int round = 0; round < rounds && !settled; ++round)
        {
            program.rows = 0;
            addFixedRows();
            bool full = false;
            for (int k = 0; k < activeCount && !full; ++k)
                full = !rowsOf(active[idx(k)], lambda, common, [&](double bound) { return program.add(row, bound); });
            if (full || !solve(program, x, &basis))
                return false;
            // The points whose bounds the optimum breaks by the most, up to addedAtMost of them, join.
            MostBroken<addedAtMost> worst;
            for (int i = 0; i < points.count; ++i)
                if (!isActive[idx(i)])
                    worst.offer(i, brokenBy(i, lambda, common, x));
            settled = worst.found == 0;
            for (int k = 0; k < worst.found; ++k)
            {
                active[idx(activeCount++)] = worst.point[idx(k)];
                isActive[idx(worst.point[idx(k)])] = true;
            }
        }
        if (!settled)
            return false;
        section = sectionOf(x);
        margin = x[idx(tau)];
        return true;
    }

    const std::array<bool, SectionMinimaxPoints::capacity>& heldPoints() const noexcept { return isActive; }

private:
    // Neither power below zero at Nyquist, the margin bounded, and the level (and slope) at DC where held; first, so
    // that the rows of the points keep their places as points join.
    void addFixedRows() noexcept
    {
        row.fill(0.0);
        for (int j = 0; j <= m; ++j)
            row[idx(j)] = j % 2 == 0 ? -1.0 : 1.0;
        program.add(row, 0.0);
        row.fill(0.0);
        if (poles >= 1)
            row[idx(m + 1)] = 2.0;
        program.add(row, 1.0);
        row.fill(0.0);
        row[idx(tau)] = 1.0;
        program.add(row, 1.0);
        if (!(points.dcPower > 0.0))
            return;
        // The level at DC held both ways, the denominator's power there being 1: within a slab rather than on a
        // plane, which the simplex meets as a degenerate pair of rows.
        const double within = std::max(points.dcWithin, 1e-4);
        row.fill(0.0);
        for (int j = 0; j <= m; ++j)
            row[idx(j)] = 1.0 / points.dcPower;
        program.add(row, 1.0 + within);
        for (int j = 0; j <= m; ++j)
            row[idx(j)] = -1.0 / points.dcPower;
        program.add(row, -(1.0 - within));
        if (!std::isfinite(points.dcSlope))
            return;
        // N'(1) - N(1) Q'(1) = slope, with N(1) = dcPower as held just above.
        const double slope = points.dcSlope / points.dcPower;
        const double slopeWithin = std::max(points.dcSlopeWithin, 1e-4) * (1.0 + std::abs(slope));
        row.fill(0.0);
        for (int j = 1; j <= m; ++j)
            row[idx(j)] = j / points.dcPower;
        for (int j = 1; j <= poles; ++j)
            row[idx(m + j)] = -static_cast<double>(j);
        program.add(row, slope + slopeWithin);
        for (int j = 0; j < unknowns; ++j)
            row[idx(j)] = -row[idx(j)];
        program.add(row, -(slope - slopeWithin));
    }

    // Fills row with the free numerator power's terms at cosine c, times scale over divisor, and the denominator
    // powers' terms (c^j - 1), times denominatorScale over denominatorDivisor (kept as products and quotients, as
    // each bound reads, so that the program is the same to the last bit however the bound is written).
    void fillPowers(double c, double scale, double divisor, double denominatorScale, double denominatorDivisor) noexcept
    {
        double power = 1.0;
        for (int j = 0; j <= m; ++j, power *= c)
            row[idx(j)] = scale * power / divisor;
        power = c;
        for (int j = 1; j <= poles; ++j, power *= c)
            row[idx(m + j)] = denominatorScale * (power - 1.0) / denominatorDivisor;
    }

    // The bounds of point i for a score's logarithm lambda, as rows of the program: emit(row, bound) for each.
    // common holds e^u, e^-fall and fall for the points that count an overshoot and a shortfall in full, the most of
    // them.
    template <typename Emit>
    bool rowsOf(int i, double lambda, const std::array<double, 3>& common, Emit&& emit) noexcept
    {
        const double c = points.cosine[idx(i)];
        const double q = weight[idx(i)];
        const double t = points.target[idx(i)];
        const double h = points.held[idx(i)];
        const double overshoot = points.overshootShare[idx(i)];
        if (!(q > 0.0) || !(t > 0.0) || !(overshoot > 0.0))
            return true;
        const double share = points.shortfallShare[idx(i)];
        const bool flatHeld = flatWeightAt(points, i) > 0.0;
        if (flatHeld)
            flat.at(points, i, lambda);
        const bool plain = share == 1.0 && !(points.shortfallShareBeyond[idx(i)] > 0.0) && !flatHeld;
        // held P(c) <= e^u t (Q(c) - tau Q_0(c)), with Q(c) = 1 + sum q_j (c^j - 1), divided by e^u t Q_0(c).
        double upper = overshoot >= 1.0 ? common[0] : std::exp(upperExponent(lambda, overshoot));
        double upperMargin = 1.0;
        if (flatHeld && flat.above < upper)
        {
            upper = flat.above;
            upperMargin = flatMarginShare(points, i);
        }
        fillPowers(c, h, upper * t * q, -1.0, q);
        row[idx(tau)] = upperMargin;
        if (!emit(1.0 / q))
            return false;
        // A bound below e^-60 holds for any section worth having.
        double fall = share > 0.0 ? (plain ? common[2] : lowerExponent(points, i, lambda)) : 61.0;
        double lowerMargin = 1.0;
        const bool flatFall = flatHeld && flat.exponent < fall;
        if (flatFall)
        {
            fall = flat.exponent;
            lowerMargin = flatMarginShare(points, i);
        }
        if (fall < 60.0)
        {
            // held P(c) >= e^-fall t (Q(c) + tau Q_0(c)).
            const double lower = plain ? common[1] : (flatFall ? flat.below : std::exp(-fall));
            fillPowers(c, -h, lower * t * q, 1.0, q);
            row[idx(tau)] = lowerMargin;
            if (!emit(-1.0 / q))
                return false;
        }
        if (points.lowest[idx(i)] > 0.0)
        {
            // held P(c) >= lowest t Q(c), as it stands.
            const double floor = points.lowest[idx(i)] * t;
            fillPowers(c, -h, 1.0, floor, 1.0);
            row[idx(tau)] = 0.0;
            if (!emit(-floor))
                return false;
        }
        if (!(fall < 60.0))
        {
            // Where only an overshoot counts, the free numerator's power must still not fall below zero.
            row.fill(0.0);
            double power = 1.0;
            for (int j = 0; j <= m; ++j, power *= c)
                row[idx(j)] = -power;
            if (!emit(0.0))
                return false;
        }
        return true;
    }

    // By how much the program's optimum x breaks the bounds of point i (rowsOf) beyond their margin, relative to the
    // terms that meet there; 0 where it meets them.
    double brokenBy(int i, double lambda, const std::array<double, 3>& common,
                    const std::array<double, SmallLinearProgram::maxUnknowns>& x) noexcept
    {
        const double c = points.cosine[idx(i)];
        const double q = weight[idx(i)];
        const double t = points.target[idx(i)];
        const double overshoot = points.overshootShare[idx(i)];
        if (!(q > 0.0) || !(t > 0.0) || !(overshoot > 0.0))
            return 0.0;
        double free = 0.0;
        for (int j = m; j >= 0; --j)
            free = free * c + x[idx(j)];
        double denominator = 1.0;
        double power = c;
        for (int j = 1; j <= poles; ++j, power *= c)
            denominator += x[idx(m + j)] * (power - 1.0);
        const double p = points.held[idx(i)] * free;
        const double margin = x[idx(tau)] * q;
        auto relative = [](double a, double b, double d)
        { return (a - b + d) / (std::abs(a) + std::abs(b) + std::abs(d)); };
        const bool flatHeld = flatWeightAt(points, i) > 0.0;
        if (flatHeld)
            flat.at(points, i, lambda);
        const double flatMargin = flatHeld ? flatMarginShare(points, i) : 1.0;
        double upper = overshoot >= 1.0 ? common[0] : std::exp(upperExponent(lambda, overshoot));
        double upperMargin = margin;
        if (flatHeld && flat.above < upper)
        {
            upper = flat.above;
            upperMargin = flatMargin * margin;
        }
        double broken = relative(p / (upper * t), denominator, upperMargin);
        const double share = points.shortfallShare[idx(i)];
        const bool plain = share == 1.0 && !(points.shortfallShareBeyond[idx(i)] > 0.0) && !flatHeld;
        double fall = share > 0.0 ? (plain ? common[2] : lowerExponent(points, i, lambda)) : 61.0;
        double lowerMargin = margin;
        const bool flatFall = flatHeld && flat.exponent < fall;
        if (flatFall)
        {
            fall = flat.exponent;
            lowerMargin = flatMargin * margin;
        }
        if (fall < 60.0)
        {
            const double lower = plain ? common[1] : (flatFall ? flat.below : std::exp(-fall));
            broken = std::max(broken, relative(denominator, p / (lower * t), lowerMargin));
        }
        if (points.lowest[idx(i)] > 0.0)
            broken = std::max(broken, relative(points.lowest[idx(i)] * t * denominator, p, 0.0));
        if (!(fall < 60.0) && free < 0.0)
            broken = std::max(broken, 1.0);
        return broken;
    }

    MinimaxSectionPowers sectionOf(const std::array<double, SmallLinearProgram::maxUnknowns>& x) const noexcept
    {
        MinimaxSectionPowers section = weights;
        section.numerator.fill(0.0);
        section.denominator.fill(0.0);
        for (int j = 0; j <= m; ++j)
            section.numerator[idx(j)] = x[idx(j)];
        section.denominator[0] = 1.0;
        for (int j = 1; j <= poles; ++j)
        {
            section.denominator[idx(j)] = x[idx(m + j)];
            section.denominator[0] -= x[idx(m + j)];
        }
        return section;
    }

    const SectionMinimaxPoints& points;
    const MinimaxSectionPowers weights;
    const int m;
    const int poles;
    const int unknowns;
    const int tau;
    // The denominator power by which the margins are measured, per point.
    std::array<double, SectionMinimaxPoints::capacity> weight{};
    std::array<double, SmallLinearProgram::maxUnknowns> row{};
    FlatBound flat;
    std::array<int, SectionMinimaxPoints::capacity> active{};
    std::array<bool, SectionMinimaxPoints::capacity> isActive{};
    int activeCount = 0;
    SmallLinearProgram& program;
    std::array<int, SmallLinearProgram::maxUnknowns> basis;
};

bool fitSectionMinimaxIn(SmallLinearProgram& scratch, const SectionMinimaxPoints& points, MinimaxSectionPowers& powers,
                         double& logScore, int steps, double* lowerBound,
                         std::array<bool, SectionMinimaxPoints::capacity>* held, double ceiling) noexcept
{
    powers.numeratorDegree = std::clamp(powers.numeratorDegree, 0, 2);
    powers.poles = std::clamp(powers.poles, 0, 2);
    double startLambda = 0.0;
    double unheldLambda = 0.0; // the start's, the flat level counted as elsewhere
    if (!startScores(points, startLambda, unheldLambda))
        return false;
    SectionProgram program(points, powers, held, scratch);

    // The root by secant steps, kept inside the bracket of the smallest score reached (above) and the largest
    // lambda no section meets (below), and moved off its ends by a tenth of it.
    const double above = std::min(startLambda, ceiling);
    const double below = lowerBound != nullptr ? std::clamp(*lowerBound, 0.0, startLambda) : 0.0;
    // From a start known to lie close above the optimum, the first trial halves the bracket. Otherwise it is the
    // start's score with the flat level counted as elsewhere: where the flat level binds nothing the search then takes
    // the steps of a fit that does not hold it, and the start's own score there, flatWeight times its flat error, lies
    // far above the optimum.
    MarginRoot root{above, below, below > 0.0 ? 0.5 * (above + below) : std::min(above, unheldLambda)};
    MinimaxSectionPowers best = powers;
    bool found = false;
    constexpr double closeEnough = 3e-4; // in the score's logarithm: about 0.0013 dB
    for (int step = 0; step < steps && root.open(closeEnough); ++step)
    {
        MinimaxSectionPowers section;
        double margin = 0.0;
        if (!program.largestMargin(root.trial, section, margin))
            break;
        if (root.take(margin, margin > 0.0 ? logScoreOf(points, section) : 0.0))
        {
            best = section;
            found = true;
        }
    }
    if (lowerBound != nullptr)
        *lowerBound = root.below;
    if (held != nullptr)
        *held = program.heldPoints();
    if (!found || !(root.above < startLambda))
        return false;
    powers = best;
    logScore = root.above;
    return true;
}

// The program on this frame's own stack, kept out of the caller's frame, where the caller gave none.
ZOLT_NOINLINE bool fitSectionMinimaxOnStack(const SectionMinimaxPoints& points, MinimaxSectionPowers& powers,
                                            double& logScore, int steps, double* lowerBound,
                                            std::array<bool, SectionMinimaxPoints::capacity>* held,
                                            double ceiling) noexcept
{
    SmallLinearProgram scratch;
    return fitSectionMinimaxIn(scratch, points, powers, logScore, steps, lowerBound, held, ceiling);
}

} // namespace

bool fitSectionMinimax(const SectionMinimaxPoints& points, MinimaxSectionPowers& powers, double& logScore, int steps,
                       double* lowerBound, std::array<bool, SectionMinimaxPoints::capacity>* held, double ceiling,
                       SmallLinearProgram* program) noexcept
{
    return program != nullptr
               ? fitSectionMinimaxIn(*program, points, powers, logScore, steps, lowerBound, held, ceiling)
               : fitSectionMinimaxOnStack(points, powers, logScore, steps, lowerBound, held, ceiling);
}

} // namespace zolt
