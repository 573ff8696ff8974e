// One section matched to its analog magnitude: the closed form over the poles at e^{pT}, and the candidates that
// replace it by the section's dense check; with the public one-section forms.
#include "engine/design/digitise/Stages.h"

#include "engine/design/LinearSolve.h"

namespace zolt::digitising
{

// denominator: the poles to use in place of the matched ones.
MatchedStart matchedStart(const AnalogSection& section, double fs, const Poly* denominator, double holdBelow) noexcept
{
    MatchedStart start;
    const auto poles = section.matchedPoles(fs);
    start.d = denominator != nullptr ? *denominator : Poly{1.0, poles.a1, poles.a2};
    start.fixed = fixedNumerator(section, fs, holdBelow);
    const FixedNumerator& fixed = start.fixed;
    const int m = std::max(0, section.poleCount - fixed.fixedCount);
    start.m = m;
    const double nyquist = pi * fs;
    auto required = [&](double omega) { return requiredPower(section, start.d, fixed, omega, fs); };

    double t = 0.0;
    if (section.poleCount == 2)
        t = std::sqrt(std::abs(section.poles[0] * section.poles[1]));
    else if (section.poleCount == 1)
        t = std::abs(section.poles[0]);
    t = std::clamp(t, 4.0 * pi, bandTopShare * 2.0 * pi * fs);

    Poly& c = start.c;
    if (m == 0)
    {
        const double tm = fixed.dcZero ? std::sqrt(t * nyquist) : (fixed.axisPair ? 2.0 * pi * 0.001 : t);
        c.c0 = std::sqrt(required(tm));
    }
    else if (m == 1)
    {
        // Matched near DC (or at t after a DC zero) and at Nyquist.
        const double tm = fixed.dcZero ? t : 2.0 * pi * 0.001;
        const double tn = required(nyquist);
        const double u = (required(tm) - tn) / (std::cos(tm / fs) + 1.0);
        const double v = std::max(std::abs(u), u + tn);
        const double s = std::sqrt(u + v);
        const double delta = std::sqrt(v - u);
        c = {0.5 * (s + delta), 0.5 * (s - delta), 0.0};
    }
    else
    {
        // Matched at DC, at Nyquist and at t.
        const double b0 = std::max(required(0.0), 0.0);
        const double b1 = std::max(required(nyquist), 0.0);
        const double sine = std::sin(t / (2.0 * fs));
        const double phi1 = sine * sine;
        const double phi0 = 1.0 - phi1;
        const double w = 0.5 * (std::sqrt(b0) + std::sqrt(b1));
        const double b2 = (required(t) - phi0 * b0 - phi1 * b1) / (4.0 * phi0 * phi1);
        c.c0 = 0.5 * (w + std::sqrt(std::max(w * w + b2, 0.0)));
        c.c1 = 0.5 * (std::sqrt(b0) - std::sqrt(b1));
        c.c2 = w - c.c0;
    }
    return start;
}

// A numerator of degree m (up to 2) whose power is v0 + v1 c + v2 c^2, matched at DC, at Nyquist and at
// cos theta = 0, as the closed form is.
Poly numeratorOfPower(const std::array<double, 3>& v, int m) noexcept
{
    auto at = [&v](double c) { return std::max(v[0] + c * (v[1] + c * v[2]), 0.0); };
    const double b0 = at(1.0);
    const double b1 = at(-1.0);
    if (m == 0)
        return {std::sqrt(b0), 0.0, 0.0};
    if (m == 1)
        return {0.5 * (std::sqrt(b0) + std::sqrt(b1)), 0.5 * (std::sqrt(b0) - std::sqrt(b1)), 0.0};
    const double w = 0.5 * (std::sqrt(b0) + std::sqrt(b1));
    const double b2 = at(0.0) - 0.5 * (b0 + b1);
    const double c0 = 0.5 * (w + std::sqrt(std::max(w * w + b2, 0.0)));
    return {c0, 0.5 * (std::sqrt(b0) - std::sqrt(b1)), w - c0};
}

namespace
{

// How much the analog level stays flat from DC far enough up that a flat region lies above 20 Hz: the hold at high Q
// only costs the band where the skirt starts below that (a Bell of +30 dB, Q 0.5, at 3 kHz, 48 kHz, held, overshot by
// 0.45 dB for 0.18 free, its level at 20 Hz already on the skirt).
double flatReachesUp(const SectionCheck& check) noexcept
{
    const double dc = check.analog.at(0.0);
    const double probe = 2.0 * pi * matchedHeldProbeHz;
    const double departure = std::abs(std::log(check.analog.at(probe * probe) / dc));
    return dc > 0.0 && std::isfinite(departure)
               ? 1.0 - smoothRamp(departure, matchedHeldFlatWithin, matchedHeldFlatBeyond)
               : 0.0;
}

// The power the free numerator of a section holds at DC, and for a second-order section with two zeros (a Bell, a
// Notch) of a one-section design its slope there too, and the share of that held fit in the numerator: 1 where the
// design's level at DC is heard and flat down to DC (flatToDc), faded to 0 over the section's natural frequency
// (dcFitHeldBelowShare; severalHeldBelowShare in a design of several) and, in a one-section design, its Q
// (dcFreeFromQ) unless highQHeld (then only where no flat region shows: flatReachesUp), so that a dragged band moves
// continuously. Left free, the fit spreads its error into the flat level
// far below the band (a Bell of +6 dB, Q 1, at 9.3 kHz, 44.1 kHz, read 0.19 dB low at 20 Hz; a 48 dB/oct Bell of
// -15 dB, Q 1, at 2 kHz, 48 kHz, 0.016 dB low, each section a little); with the level alone held, a one-section
// design's into the lower skirt (0.008 dB high two octaves below it, 0.05 dB for a stack of such Bells). The sections
// of a shelf and of a design of several hold the level alone, and only where it is a flat level at 0 dB
// (flatAtUnityBelow). Where the level far below is none such but the one far above is (flatAtUnityAbove: a Low
// Shelf's, a Low Cut's), the power is held at Nyquist instead, which keeps that level from 0.45 fs down.
double heldAtDc(const SectionCheck& check, const MatchedStart& start, PowerAtDc& held, bool highQHeld) noexcept
{
    const bool alone = check.design.sectionCount == 1;
    // A shelf's section, whose level far above differs from its level at DC.
    const double farAbove = 2.0 * pi * 1e6;
    const bool shelf =
        !(std::abs(std::log(check.analog.at(farAbove * farAbove) / check.analog.at(0.0))) < shelfStepBelow);
    const bool withSlope = alone && !shelf && start.m == 2 && !start.fixed.dcZero;
    double share = 1.0 - smoothRamp(check.natural / (2.0 * pi * check.fs), dcFitHeldBelowShare, dcFitFreeAboveShare);
    const double byQ = alone ? 1.0 - smoothRamp(check.q, dcFreeFromQ, dcFreeFullQ) : 1.0;
    if (!alone)
        share = std::min(share, 1.0 - smoothRamp(check.natural / (2.0 * pi * check.fs), severalHeldBelowShare,
                                                 severalFreeAboveShare));
    // Where the level far below is no flat level at 0 dB, the one far above may be (a Low Shelf's, a Low Cut's):
    // that is held at Nyquist instead.
    const double below = withSlope ? 1.0 : (start.fixed.dcZero ? 0.0 : flatAtUnityBelow(check.design));
    const bool atNyquist = below < 0.5;
    if (atNyquist)
        share = std::min(share, byQ) *
                (bandReachesNearNyquist(check.fs) ? (1.0 - below) * flatAtUnityAbove(check.design) : 0.0);
    else
        share = std::min({share, flatToDc(check.design),
                          highQHeld && byQ < 1.0 ? std::max(byQ, flatReachesUp(check)) : byQ}) *
                below;
    if (!(share > 0.0))
        return 0.0;
    const CirclePower d = circlePower(1.0, start.d.c1, start.d.c2);
    const CirclePower f = circlePower(start.fixed.f.c0, start.fixed.f.c1, start.fixed.f.c2);
    auto target = [&](double theta)
    {
        const double c = std::cos(theta);
        const double s2 = std::max(1.0 - c * c, 0.0);
        const double omega = theta * check.fs;
        return check.analog.at(omega * omega) * d.at(c, s2) / f.at(c, s2);
    };
    if (atNyquist)
    {
        held = {target(pi), std::numeric_limits<double>::quiet_NaN(), -1.0};
        return f.at(-1.0, 0.0) > 1e-20 && std::isfinite(held.power) && held.power > 0.0 ? share : 0.0;
    }
    // The slope from the lowest check point, where the analog curve is as flat as flatToDc says.
    const double theta = 2.0 * pi * checkGridLowest / check.fs;
    const double atDc = target(0.0);
    held = {atDc, withSlope && check.zeroCount == 2 ? (target(theta) - atDc) / (std::cos(theta) - 1.0)
                                                    : std::numeric_limits<double>::quiet_NaN()};
    return f.at(1.0, 0.0) > 1e-20 && std::isfinite(held.power) && held.power > 0.0 ? share : 0.0;
}

// The free numerator whose power, a polynomial of degree m in cos theta, comes closest to the required power in the
// largest error (fitPowerInCosine) over every fourth check point and the section's key frequencies; the numerator
// follows from the power by the closed forms. False when no fit exists.
bool fitNumerator(const SectionCheck& check, const MatchedStart& start, Poly& numerator,
                  bool highQHeld = false) noexcept
{
    constexpr int stride = 4;
    constexpr int maxPoints = CheckGrid::capacity / stride + SectionCheck::maxExtras;
    static_assert(maxPoints <= fitPowerCapacity);
    const int m = start.m;
    const int count = m + 1;
    const CheckGrid& grid = check.grid;
    const CirclePower d = circlePower(1.0, start.d.c1, start.d.c2);
    const CirclePower f = circlePower(start.fixed.f.c0, start.fixed.f.c1, start.fixed.f.c2);
    std::array<double, maxPoints> cosine;
    std::array<double, maxPoints> target;
    std::array<double, maxPoints> weight;
    int points = 0;
    auto add = [&](double c, double s2, double omega2, double designPower, bool pass)
    {
        const double fixedPower = f.at(c, s2);
        const double t = check.analog.at(omega2) * d.at(c, s2) / fixedPower;
        if (designPower < check.design.floor || !(t > 0.0) || !std::isfinite(t) || fixedPower < 1e-20)
            return;
        cosine[idx(points)] = c;
        target[idx(points)] = t;
        weight[idx(points)] = pass ? 1.0 : 0.25;
        ++points;
    };
    for (int i = 0; i < grid.size; i += stride)
        add(grid.cosine[idx(i)], grid.sine2[idx(i)], grid.omega2[idx(i)], check.design.powers[idx(i)],
            i < grid.passband);
    for (int i = 0; i < check.extraCount; ++i)
    {
        const double omega = check.fs * std::acos(check.extraCosine[idx(i)]);
        add(check.extraCosine[idx(i)], check.extraSine2[idx(i)], omega * omega, 1.0 / check.extraInverse[idx(i)],
            check.extraRegion[idx(i)] == band);
    }
    if (points < count)
        return false;

    std::array<double, 3> v{};
    PowerAtDc held;
    const double heldShare = heldAtDc(check, start, held, highQHeld);
    std::array<double, 3> heldV{};
    if (heldShare > 0.0)
    {
        std::array<double, maxPoints> heldWeight = weight;
        if (fitPowerInCosine(cosine.data(), target.data(), heldWeight.data(), points, count, 6, heldV, &held) ==
            PowerFit::firstSolveFailed)
            return false;
        if (heldShare >= 1.0)
        {
            numerator = numeratorOfPower(heldV, m);
            return std::isfinite(numerator.c0) && std::isfinite(numerator.c1) && std::isfinite(numerator.c2);
        }
    }
    const PowerFit fit = fitPowerInCosine(cosine.data(), target.data(), weight.data(), points, count, 6, v);
    if (fit == PowerFit::firstSolveFailed)
        return false;
    if (fit == PowerFit::laterSolveFailed)
        return true;
    for (int j = 0; j < 3 && heldShare > 0.0; ++j)
        v[idx(j)] += heldShare * (heldV[idx(j)] - v[idx(j)]);
    numerator = numeratorOfPower(v, m);
    return std::isfinite(numerator.c0) && std::isfinite(numerator.c1) && std::isfinite(numerator.c2);
}

// The matched design of one section, candidate by candidate. Every candidate is judged on the dense check: the fit
// grid is too coarse to see a narrow peak that a refinement can create between its points. A candidate replaces the
// one it started from only when it is no worse there.
// smooth: every choice between candidates is soft (softChoiceWeight), so that the section moves continuously with
// its analog design where two candidates score alike; for designs of one section, which nothing else smooths.
// narrow: the sections of a design of several, at rates whose band reaches 0.45 fs, choose softly too, but only
// between candidates within sectionChoiceWidth of each other and never for a section worse than the worse of the two
// (sharedShare): chosen hard, a section of a 24 dB/oct Low Shelf of +6 dB, Q 3, at 18.6 kHz, 44.1 kHz, took its
// fitted numerator or its joint fit as their scores (0.3804 and 0.3806 dB) crossed, poles and all, and the design
// stepped by 0.54 dB for 1 Hz. Chosen as softly as a one-section design, about two thousand settings of the stored
// corpus came out worse (a 36 dB/oct Bell of -30 dB, Q 0.025, at 2.6 kHz, 192 kHz, 9.7 dB off became 34.9).
class SectionMatch
{
public:
    SectionMatch(const AnalogSection& analog, double rate, const DesignCheck& designCheck, bool smoothly,
                 double heldBelow, bool heldAtHighQ) noexcept
        : section(analog), fs(rate), smooth(smoothly),
          narrow(!smoothly && designCheck.sectionCount > 1 && designCheck.shelving && bandReachesNearNyquist(rate)),
          soft(smoothly || narrow), holdBelow(heldBelow), highQHeld(heldAtHighQ),
          start(matchedStart(analog, rate, nullptr, heldBelow)), check(analog, designCheck)
    {
        holdClosedFormAtDc();
        bestScore = check.score(current(), std::numeric_limits<double>::infinity());
    }

    Biquad current() const noexcept { return withFixed(start.c, start.fixed.f, start.d.c1, start.d.c2); }

    // The current numerator with its roots inside the unit circle.
    Biquad minimumPhase() noexcept
    {
        makeMinimumPhase(start.c, start.m);
        return current();
    }

    // A pole pair from 0.45 fs up, which e^{pT} cannot place by itself.
    bool pairAboveEdge() const noexcept
    {
        const Complex p0 = section.poles[0];
        return section.poleCount == 2 && std::abs(p0.imag()) > 1e-12 * std::abs(p0) &&
               std::abs(p0) >= bandTopShare * 2.0 * pi * fs;
    }

    // Whether e^{pT} still reaches the pair, below Nyquist.
    bool exactPolesReach() const noexcept { return std::abs(section.poles[0].imag()) < exactPoleReach * (pi * fs); }

    void tryPolePlaces() noexcept;
    void setTargets(const MatchGrid& frequencies) noexcept;
    void tryZeroImages() noexcept;
    void tryFittedNumerator() noexcept;
    void refineOnGrid() noexcept;
    Biquad withExactPoles(Biquad matched) noexcept;
    Biquad orBilinear(const Biquad& matched) noexcept;

    // Whether this section holds its level at DC only because highQHeld says so.
    bool heldForQAlone() const noexcept
    {
        // The cheap tests first: every section of every design asks.
        if (!highQHeld || check.design.sectionCount != 1 || !(qLetGo() > 0.0))
            return false;
        PowerAtDc held;
        return heldAtDc(check, start, held, true) > heldAtDc(check, start, held, false);
    }

    // How far a one-section design lets its level go by the section's Q.
    double qLetGo() const noexcept { return smoothRamp(check.q, dcFreeFromQ, dcFreeFullQ); }

    double scoreOf(const Biquad& b) const noexcept { return check.score(b, std::numeric_limits<double>::infinity()); }

    bool smoothly() const noexcept { return smooth; }

    double bestScore = 1.0;
    // The last blend of two candidates with poles of their own, and the score it left: where no candidate was taken
    // after it, the section is that blend.
    SectionBlend lastBlend;
    double blendBest = 0.0;
    bool endsInBlend() const noexcept { return lastBlend.share > 0.0 && bestScore == blendBest; }

private:
    // The value of the current numerator where its level is held (heldAtDc: at DC, or at Nyquist where at is -1),
    // and by how much it is held.
    double heldValue(double& share, double& at) const noexcept
    {
        PowerAtDc held;
        share = heldAtDc(check, start, held, highQHeld);
        at = held.cosine;
        const double value = start.c.c0 + at * start.c.c1 + start.c.c2;
        return share > 0.0 ? std::copysign(std::sqrt(held.power), value) : std::numeric_limits<double>::quiet_NaN();
    }

    // Takes a candidate numerator over denominator dn when it scores better (or as well, with ties); or, softly, a
    // share of it by score.
    void offer(Poly cn, const Poly& dn, bool ties) noexcept
    {
        const Poly& f = start.fixed.f;
        if (!soft)
        {
            const double score = check.score(withFixed(cn, f, dn.c1, dn.c2), bestScore);
            if (score < bestScore || (ties && score == bestScore))
            {
                start.c = cn;
                start.d = dn;
                bestScore = score;
            }
            return;
        }
        // Narrowly, only a candidate with poles of its own is shared: between numerators over the same poles the
        // better is taken whole, as by a hard choice.
        const bool apart = dn.c1 != start.d.c1 || dn.c2 != start.d.c2;
        if (narrow && !apart)
        {
            const double score = check.score(withFixed(cn, f, dn.c1, dn.c2), bestScore);
            if (score < bestScore || (ties && score == bestScore))
            {
                bestScore = score;
                start.c = cn;
            }
            return;
        }
        if (!narrow)
            makeMinimumPhase(cn, start.m);
        const double score = check.score(withFixed(cn, f, dn.c1, dn.c2),
                                         narrow ? bestScore * sectionChoiceWidth : softChoiceLimit(bestScore));
        const double t = narrow ? sharedShare(bestScore, score) : softChoiceWeight(bestScore, score);
        if (t <= 0.0)
            return;
        // Blended numerators must have their roots on the same side of the unit circle (the candidate's are).
        if (narrow && t < 1.0)
            makeMinimumPhase(start.c, start.m);
        const Poly c = start.c;
        const Poly d = start.d;
        start.c = toward(c, cn, t);
        start.d = toward(d, dn, t);
        const double before = bestScore;
        bestScore = t >= 1.0 ? score : check.score(current(), std::numeric_limits<double>::infinity());
        if (!narrow || t >= 1.0)
            return;
        // A blend worse than both ends: the better end whole.
        if (bestScore > std::max(before, score))
        {
            start.c = score < before ? cn : c;
            start.d = score < before ? dn : d;
            bestScore = std::min(before, score);
            return;
        }
        recordBetween(before + t * (score - before));
        lastBlend = {withFixed(c, f, d.c1, d.c2), withFixed(cn, f, dn.c1, dn.c2), t};
        blendBest = bestScore;
    }

    // A blend of two candidates with poles of their own can score better than both: it counts as scoring what its
    // ends do, by its share, so that the gates that follow it move no further than its ends move them.
    void recordBetween(double between) noexcept { bestScore = std::max(bestScore, between); }

    // The share a narrow choice gives a candidate scoring b against a section scoring a: none from sectionChoiceWidth
    // worse, whole from as much better, a smooth step between.
    static double sharedShare(double a, double b) noexcept
    {
        if (!(b < 1e300))
            return 0.0;
        return smoothRamp(std::log(a / b), -std::log(sectionChoiceWidth), std::log(sectionChoiceWidth));
    }

    void holdClosedFormAtDc() noexcept;

    const AnalogSection& section;
    double fs;
    bool smooth;
    bool narrow;
    bool soft;
    double holdBelow;
    bool highQHeld;
    MatchedStart start;
    const SectionCheck check;
    std::optional<MatchGrid> matchGrid; // filled by setTargets, only where a section needs more than its closed form
};

// The closed form matches the power at DC, at Nyquist and at the natural frequency; where the section's level at DC
// is held (heldAtDc), its power matches the level and the slope at DC in place of Nyquist's: matched at Nyquist, the
// lower skirt of a Bell of +6 dB, Q 1, at 9.3 kHz, 48 kHz, rose early, 0.008 dB above its analog curve at 1 kHz
// where the whole band lifts the level by 0.08 dB, and two dozen Bells stacked so stood 0.026 dB high.
void SectionMatch::holdClosedFormAtDc() noexcept
{
    // The cheap tests first: the closed form is tried for every section of every design.
    if (start.m < 2 || section.zeroCount != 2 || check.design.sectionCount != 1 || !bandReachesNearNyquist(fs))
        return;
    const double nyquist = pi * fs;
    const double edge = bandTopShare * 2.0 * pi * fs;
    const double notFlat =
        smoothRamp(std::abs(std::log(check.analog.at(nyquist * nyquist) / check.analog.at(edge * edge))),
                   nyquistFlatWithin, nyquistFlatBeyond);
    PowerAtDc held;
    const double share = notFlat > 0.0 ? notFlat * heldAtDc(check, start, held, highQHeld) : 0.0;
    if (!(share > 0.0) || !std::isfinite(held.slope))
        return;
    const double t = std::clamp(check.natural, 4.0 * pi, bandTopShare * 2.0 * pi * fs);
    const double x = std::cos(t / fs) - 1.0;
    const double k = (requiredPower(section, start.d, start.fixed, t, fs) - held.power - held.slope * x) / (x * x);
    const std::array<double, 3> heldPower{held.power - held.slope + k, held.slope - 2.0 * k, k};
    const Poly& c = start.c;
    const std::array<double, 3> closedPower{c.c0 * c.c0 + c.c1 * c.c1 + c.c2 * c.c2 - 2.0 * c.c0 * c.c2,
                                            2.0 * (c.c0 * c.c1 + c.c1 * c.c2), 4.0 * c.c0 * c.c2};
    std::array<double, 3> v{};
    for (int j = 0; j < 3; ++j)
        v[idx(j)] = closedPower[idx(j)] + share * (heldPower[idx(j)] - closedPower[idx(j)]);
    // A power below zero on the circle has no numerator: the closed form stays.
    const double vertex = v[2] != 0.0 ? -0.5 * v[1] / v[2] : 2.0;
    const double lowest =
        std::min({v[0] + v[1] + v[2], v[0] - v[1] + v[2],
                  std::abs(vertex) < 1.0 ? v[0] + vertex * (v[1] + vertex * v[2]) : v[0] + v[1] + v[2]});
    const Poly numerator = numeratorOfPower(v, 2);
    if (lowest >= 0.0 && std::isfinite(numerator.c0) && std::isfinite(numerator.c1) && std::isfinite(numerator.c2))
        start.c = numerator;
}

// A pole pair from 0.45 fs up has no one place in the digital domain: its bilinear image lies far below it, e^{pT}
// cannot reach above Nyquist, and the refinements below, started from a poor place, end in different minima for
// neighbouring settings. Poles prewarped at 0.45 fs, at e^{pT} below Nyquist, or for a pair above it at the origin
// or one real pole near Nyquist (the pair leaves a smooth rise below Nyquist, which a numerator alone follows where it
// is slight, and that pole and a numerator where it is steep: realPoleBelowNyquist) each start with their closed-form
// and fitted numerators, and the refinements continue from the best of them. From the origin alone, a numerator
// followed a rise of up to 30 dB: the refinements started far off and ended now near the best section, now 30 dB from
// it, between neighbouring settings (a 48 dB/oct Band Pass at 21,168 Hz, 44.1 kHz, dragged in Q).
void SectionMatch::tryPolePlaces() noexcept
{
    const Complex p0 = section.poles[0];
    const double edge = bandTopShare * 2.0 * pi * fs;
    const double k = edge / std::tan(0.5 * edge / fs);
    const Complex prewarped = divideComplex(k + p0, k - p0);
    const Complex exact = std::exp(p0 / fs);
    const Poly places[4] = {Poly{1.0, -2.0 * prewarped.real(), std::norm(prewarped)}, Poly{1.0, 0.0, 0.0},
                            Poly{1.0, -2.0 * exact.real(), std::norm(exact)}, realPoleBelowNyquist(section, fs)};
    const bool aboveNyquist = std::abs(p0) >= pi * fs;
    // Not for a design of one section, which the minimax refit takes from its matched form wherever Nyquist bends
    // it: started from that pole, the refit broke down at isolated settings and the local one ended elsewhere (a
    // Tilt Shelf of Q 40 at 21,609 Hz, 44.1 kHz: 1.78 dB for a 0.05 dB step of gain).
    const bool usablePlace[4] = {true, aboveNyquist, exactPolesReach(), !smooth && aboveNyquist && places[3].c1 > 0.0};
    for (int place = 0; place < 4; ++place)
    {
        if (!usablePlace[place])
            continue;
        const MatchedStart alternative = matchedStart(section, fs, &places[place], holdBelow);
        Poly candidate = alternative.c;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (attempt == 1 && !fitNumerator(check, alternative, candidate, highQHeld))
                break;
            makeMinimumPhase(candidate, start.m);
            if (soft)
            {
                offer(candidate, places[place], false);
                continue;
            }
            const double score = check.score(withFixed(candidate, start.fixed.f, places[place].c1, places[place].c2),
                                             std::numeric_limits<double>::infinity());
            if (score < bestScore)
            {
                bestScore = score;
                start.d = places[place];
                start.c = candidate;
            }
        }
    }
}

// The match grid's targets: the analog power over the fixed numerator's, times the current denominator's.
void SectionMatch::setTargets(const MatchGrid& frequencies) noexcept
{
    MatchGrid& grid = matchGrid.emplace(frequencies);
    double maxPower = 0.0;
    std::array<double, MatchGrid::size> powers{};
    for (int i = 0; i < MatchGrid::size; ++i)
    {
        powers[idx(i)] = powerOverFixed(section, start.fixed, grid.theta[idx(i)] * fs, fs) *
                         power(start.d.at(grid.z1[idx(i)], grid.z2[idx(i)]));
        maxPower = std::max(maxPower, powers[idx(i)]);
    }
    for (int i = 0; i < MatchGrid::size; ++i)
        grid.target[idx(i)] = std::log(std::max(powers[idx(i)], maxPower * 1e-20 + 1e-300));
}

// The free zeros at their images e^{zT}, at the level that fits the grid best.
void SectionMatch::tryZeroImages() noexcept
{
    const int m = start.m;
    if (m < 1 || start.fixed.axisPair)
        return;
    Complex r[2] = {Complex{-1.0, 0.0}, Complex{-1.0, 0.0}};
    int taken = 0;
    for (int i = 0; i < section.zeroCount && taken < m; ++i)
    {
        const Complex z = section.zeros[idx(i)];
        if ((start.fixed.fixedZeros & (1u << i)) == 0 && std::abs(z) > 1e-12 && std::abs(z.imag()) < pi * fs)
            r[taken++] = std::exp(z / fs);
    }
    Poly candidate = m == 2 ? Poly{1.0, -(r[0] + r[1]).real(), (r[0] * r[1]).real()} : Poly{1.0, -r[0].real(), 0.0};
    double scale = leastSquaresGain(*matchGrid, candidate);
    double share = 0.0;
    double at = 1.0;
    const double value = heldValue(share, at);
    if (const double own = candidate.c0 + at * candidate.c1 + candidate.c2; share > 0.0 && own != 0.0)
        scale += share * (std::abs(value / own) - scale);
    candidate = {candidate.c0 * scale, candidate.c1 * scale, candidate.c2 * scale};
    // On a tie the closed form stays.
    offer(candidate, start.d, false);
}

void SectionMatch::tryFittedNumerator() noexcept
{
    Poly fitted;
    if (fitNumerator(check, start, fitted, highQHeld))
        offer(fitted, start.d, true);
}

// Gauss-Newton on the numerator over the match grid, and where that stays off, the joint fit of numerator and poles.
void SectionMatch::refineOnGrid() noexcept
{
    MatchGrid& grid = *matchGrid;
    const int m = start.m;
    double share = 0.0;
    double at = 1.0;
    const double value = heldValue(share, at);
    auto refine = [&](Poly& n, double held)
    {
        if (m == 0)
        {
            if (std::isfinite(held))
                n.c0 = held;
            else
                refineNumeratorGain(grid, n);
            return numeratorCost(grid, n);
        }
        return m == 1 ? refineFirstOrderNumerator(grid, n, held, at) : refineSecondOrderNumerator(grid, n, held, at);
    };
    Poly refined = start.c;
    double cost = refine(refined, share >= 1.0 ? value : std::numeric_limits<double>::quiet_NaN());
    if (share > 0.0 && share < 1.0)
    {
        Poly held = start.c;
        refine(held, value);
        refined = {refined.c0 + share * (held.c0 - refined.c0), refined.c1 + share * (held.c1 - refined.c1),
                   refined.c2 + share * (held.c2 - refined.c2)};
        cost = numeratorCost(grid, refined);
    }
    offer(refined, start.d, true);

    // A numerator that vanishes on the grid costs hugeCost, so it always takes the joint fit.
    if (cost > jointFitAboveCost && bestScore > 1.0)
    {
        // The joint fit matches N / D to the analog power over the fixed numerator's, in the same exact form.
        JointProblem problem{grid};
        problem.numeratorCount = m + 1;
        problem.poleCount = std::clamp(section.poleCount, 0, 2);
        for (int i = 0; i < MatchGrid::size; ++i)
            grid.target[idx(i)] =
                std::log(std::max(powerOverFixed(section, start.fixed, grid.theta[idx(i)] * fs, fs), 1e-300));
        Poly jn = refined; // the joint fit continues the refined numerator
        Poly jd = start.d;
        refineJoint(problem, jn, jd);
        offer(jn, jd, true);
    }
}

// Between 0.45 fs and Nyquist the matched poles are mapped bilinearly, which pulls a resonance far down; e^{pT}
// still reaches it, and a fitted numerator can follow it there.
Biquad SectionMatch::withExactPoles(Biquad matched) noexcept
{
    const Complex z = std::exp(section.poles[0] / fs);
    const Poly exact{1.0, -2.0 * z.real(), std::norm(z)};
    const MatchedStart alternative = matchedStart(section, fs, &exact, holdBelow);
    Poly candidate = alternative.c;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (attempt == 1 && !fitNumerator(check, alternative, candidate, highQHeld))
            break;
        makeMinimumPhase(candidate, start.m);
        if (soft)
        {
            offer(candidate, exact, false);
            matched = current();
            continue;
        }
        const Biquad b = withFixed(candidate, start.fixed.f, exact.c1, exact.c2);
        const double score = check.score(b, bestScore);
        if (score < bestScore)
        {
            matched = b;
            bestScore = score;
        }
    }
    return matched;
}

// Near Nyquist, where e^{pT} cannot place a resonance so that a free numerator follows it, the section's own
// bilinear transform, prewarped at its natural frequency, can be the closer one.
Biquad SectionMatch::orBilinear(const Biquad& matched) noexcept
{
    const double t = naturalFrequency(section);
    const Biquad bilinear = bilinearSection(section, std::min(t, sectionPrewarpShare * 2.0 * pi * fs), fs);
    if (narrow)
    {
        const double score = check.score(bilinear, bestScore * sectionChoiceWidth);
        const double share = sharedShare(bestScore, score);
        if (share <= 0.0 || share >= 1.0)
            return share >= 1.0 ? bilinear : matched;
        const Biquad blend = interpolated(matched, bilinear, share);
        const double blendScore = check.score(blend, std::numeric_limits<double>::infinity());
        if (blendScore > std::max(bestScore, score))
            return score < bestScore ? bilinear : matched;
        const double between = bestScore + share * (score - bestScore);
        bestScore = blendScore;
        recordBetween(between);
        lastBlend = {matched, bilinear, share};
        blendBest = bestScore;
        return blend;
    }
    if (soft)
    {
        const double share = softChoiceWeight(bestScore, check.score(bilinear, softChoiceLimit(bestScore)));
        return {matched.b0 + share * (bilinear.b0 - matched.b0), matched.b1 + share * (bilinear.b1 - matched.b1),
                matched.b2 + share * (bilinear.b2 - matched.b2), matched.a1 + share * (bilinear.a1 - matched.a1),
                matched.a2 + share * (bilinear.a2 - matched.a2)};
    }
    return check.score(bilinear, bestScore) < bestScore ? bilinear : matched;
}

// How surely a one-section design is refitted whatever its matched form: bent by Nyquist, and of a pole Q well above
// the one from which digitiseSectionSmoothly offers the refit whatever the score.
double refittedAnyway(const AnalogSection& section, double fs) noexcept
{
    return smoothRamp(naturalFrequency(section) / (2.0 * pi * fs), sectionRefitFrom * cascadeFitAbove,
                      cascadeFitAbove) *
           smoothRamp(poleQ(section), matchedFreeFromPoleQ, matchedFreeFullPoleQ);
}

// The closed form first, which a section close enough keeps; then the other pole places above 0.45 fs, the zeros at
// their images and the fitted numerator; the refinements on the match grid only while the section is still off by
// 0.05 dB; then the exact poles above 0.45 fs, and the section's own bilinear transform.
Biquad matchedCandidates(SectionMatch& match, const MatchGrid& frequencies) noexcept
{
    const bool aboveEdge = match.pairAboveEdge();
    // A closed form that is close enough already needs nothing else, not even the fit grid's targets; but for a pair
    // e^{pT} cannot reach, the other places are tried still, and a better one taken. Kept by this limit alone, a
    // closed form 0.02 dB off left the design's level at 48 kHz 51 dB down for the analog 118, where the setting a
    // hair beside it took a better place: the whole design crossed the refit's limit there, and the refit traded the
    // audible band for that floor (a 72 dB/oct Notch of Q 0.025 at 10,973 Hz, 96 kHz: 1.3 dB off at 486 Hz).
    const bool closeEnough = match.bestScore <= closeEnoughScore;
    if (closeEnough && !(aboveEdge && !match.exactPolesReach()))
        return match.minimumPhase();
    // Soft choices blend numerators, which must then have their roots on the same side of the unit circle (narrow
    // ones make them so where they blend).
    if (match.smoothly())
        match.minimumPhase();
    if (aboveEdge)
        match.tryPolePlaces();
    if (closeEnough)
        return match.minimumPhase();
    match.setTargets(frequencies);
    match.tryZeroImages();
    if (match.bestScore > closeEnoughScore)
        match.tryFittedNumerator();
    // Close enough already: no refinement could be heard, and it would cost more than all the rest.
    if (match.bestScore <= refineAboveScore)
        return match.minimumPhase();
    match.refineOnGrid();
    Biquad matched = match.minimumPhase();
    if (match.bestScore <= closeEnoughScore)
        return matched;
    if (aboveEdge && match.exactPolesReach())
    {
        matched = match.withExactPoles(matched);
        if (match.bestScore <= closeEnoughScore)
            return matched;
    }
    return match.orBilinear(matched);
}

} // namespace

Biquad matchedOver(const AnalogSection& section, double fs, const DesignCheck& designCheck, const Poly& poles) noexcept
{
    const SectionCheck check(section, designCheck);
    const MatchedStart start = matchedStart(section, fs, &poles);
    Poly closed = start.c;
    makeMinimumPhase(closed, start.m);
    Biquad best = withFixed(closed, start.fixed.f, poles.c1, poles.c2);
    Poly fitted;
    if (fitNumerator(check, start, fitted))
    {
        makeMinimumPhase(fitted, start.m);
        const Biquad b = withFixed(fitted, start.fixed.f, poles.c1, poles.c2);
        if (const double bestScore = check.score(best, std::numeric_limits<double>::infinity());
            check.score(b, bestScore) < bestScore)
            best = b;
    }
    return best;
}

Poly realPoleBelowNyquist(const AnalogSection& section, double fs) noexcept
{
    const Complex p0 = section.poles[0];
    if (section.poleCount != 2 || !bandReachesNearNyquist(fs) ||
        section.poleCount - fixedNumerator(section, fs).fixedCount < 1)
        return {1.0, 0.0, 0.0};
    const double nyquist = pi * fs;
    const double natural2 = std::norm(p0);
    const double atNyquist = std::abs(Complex{natural2 - nyquist * nyquist, -2.0 * p0.real() * nyquist});
    const double rise = natural2 / std::max(atNyquist, 1e-300);
    const double rho = std::clamp((rise - 1.0) / (rise + 1.0), 0.0, realPoleMost);
    return {1.0, rho * smoothRamp(rise, realPoleRiseFrom, realPoleRiseFull), 0.0};
}

// A one-section design holds its level at DC whatever the section's Q where that keeps it on the target: from
// matchedHeldScoreFrom it lets the level go with Q (dcFreeFromQ) as the sections of higher Q must, in full from
// matchedHeldScoreTo. Left free at every Q, a 12 dB/oct High Cut of Q 5 at 1 kHz, 44.1 kHz, read 0.10 dB low from 20
// to 55 Hz, a Bell of +6 dB, Q 2, at 9.1 kHz 0.08 dB, and a High Shelf of +15 dB, Q 10, at 4 kHz, 48 kHz, 0.17 dB;
// held at every Q, High Shelves cutting 30 dB at Q 12 and more at 5-8 kHz, already off the target, strayed up to
// 0.76 dB further.
Biquad digitiseMatchedOn(const AnalogSection& section, double fs, const MatchGrid& frequencies,
                         const DesignCheck& designCheck, bool smooth, double holdBelow, double* closedFormScore,
                         SectionBlend* blend) noexcept
{
    // Where the refit decides whatever the score, it starts from the free form as before, and no held one is
    // designed: off the target, held, it took a second matched design (a High Shelf of -6 dB, Q 20, at 19 kHz, 48
    // kHz, 25 % longer), and the refit from the held form ended elsewhere (High Shelves of Q 40 cutting 30 dB at
    // 7.9-9 kHz up to 0.09 dB further off).
    const double refitted = designCheck.sectionCount == 1 ? refittedAnyway(section, fs) : 0.0;
    SectionMatch held(section, fs, designCheck, smooth, holdBelow, refitted < 1.0);
    if (closedFormScore != nullptr)
        *closedFormScore = held.bestScore;
    const Biquad heldResult = signedAsAnalog(section, matchedCandidates(held, frequencies));
    if (blend != nullptr && held.endsInBlend())
        *blend = {signedAsAnalog(section, held.lastBlend.from), signedAsAnalog(section, held.lastBlend.to),
                  held.lastBlend.share};
    if (!held.heldForQAlone())
        return heldResult;
    const double offTarget = smoothRamp(held.scoreOf(heldResult), matchedHeldScoreFrom, matchedHeldScoreTo);
    const double letGo = 1.0 - (1.0 - refitted) * (1.0 - held.qLetGo() * offTarget);
    if (letGo <= 0.0)
        return heldResult;
    SectionMatch free(section, fs, designCheck, smooth, holdBelow, false);
    const Biquad freeResult = signedAsAnalog(section, matchedCandidates(free, frequencies));
    return letGo >= 1.0 ? freeResult : interpolated(heldResult, freeResult, letGo);
}

} // namespace zolt::digitising

namespace zolt
{

using namespace digitising;

Biquad matchedClosedForm(const AnalogSection& section, double fs) noexcept
{
    const MatchedStart start = matchedStart(section, fs);
    return withFixed(start.c, start.fixed.f, start.d.c1, start.d.c2);
}
Biquad digitiseMatched(const AnalogSection& section, double fs) noexcept
{
    MatchGrid grid;
    fillGrid(grid, fs);
    CheckGrid checkGrid;
    fillCheckGrid(checkGrid, fs);
    AnalogDesign alone;
    alone.addSection(section);
    return digitiseMatchedOn(section, fs, grid, DesignCheck(alone, fs, checkGrid));
}

} // namespace zolt
