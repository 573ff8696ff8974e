// The high rates' path: sections far below Nyquist fitted in closed form, kept while a sparse probe finds the design
// close, else the other candidates blended by an audible-range score.
#include "engine/design/digitise/Stages.h"

#include "engine/design/LinearSolve.h"

namespace zolt::digitising
{

namespace
{

// The top of the fit grid, in Hz.
double fitGridTop(double fs) noexcept
{
    return std::min(fitGridTopShare * fs, audibleTopHz);
}

} // namespace

void fillFitGrid(FitGrid& grid, double fs) noexcept
{
    const double top = fitGridTop(fs);
    for (int j = 0; j < FitGrid::size; ++j)
    {
        const double omega = 2.0 * pi * 10.0 * std::pow(top / 10.0, j / 95.0);
        grid.omega[idx(j)] = omega;
        grid.z1[idx(j)] = std::polar(1.0, -omega / fs);
        grid.z2[idx(j)] = grid.z1[idx(j)] * grid.z1[idx(j)];
    }
}

Biquad digitiseFittedOn(const AnalogSection& section, double fs, const FitGrid& grid, double holdBelow) noexcept
{
    const auto poles = section.matchedPoles(fs);
    const Poly d{1.0, poles.a1, poles.a2};
    const FixedNumerator fixed = fixedNumerator(section, fs, holdBelow);
    const int m = std::max(0, 2 - fixed.fixedCount);
    const int count = m + 1;

    std::array<std::array<double, 3>, 3> a{};
    std::array<double, 3> b{};
    for (int j = 0; j < FitGrid::size; ++j)
    {
        const Complex z1 = grid.z1[idx(j)];
        const Complex z2 = grid.z2[idx(j)];
        const Complex fv = fixed.f.at(z1, z2);
        if (std::norm(fv) < 1e-18)
            continue;
        // R = H(s) D(z) / F(z); the basis needs only 1 / R, taken with one division.
        const Complex s{0.0, grid.omega[idx(j)]};
        Complex numerator = section.gain * d.at(z1, z2);
        for (int i = 0; i < section.zeroCount; ++i)
            numerator *= s - section.zeros[idx(i)];
        Complex denominator = fv;
        for (int i = 0; i < section.poleCount; ++i)
            denominator *= s - section.poles[idx(i)];
        const Complex inverse = divideComplex(denominator, numerator);
        if (!std::isfinite(inverse.real()) || !std::isfinite(inverse.imag()) ||
            (std::abs(numerator.real()) < 1e-300 && std::abs(numerator.imag()) < 1e-300) ||
            (std::abs(denominator.real()) < 1e-300 && std::abs(denominator.imag()) < 1e-300))
            continue;
        const Complex difference = 1.0 - z1;
        Complex basis[3]{inverse, difference * inverse, difference * difference * inverse};
        for (int jj = 0; jj < count; ++jj)
        {
            for (int k = 0; k < count; ++k)
                a[idx(jj)][idx(k)] += 9.0 * basis[jj].real() * basis[k].real() + basis[jj].imag() * basis[k].imag();
            b[idx(jj)] += 9.0 * basis[jj].real();
        }
    }
    if (!linear::solve<3>(a, b, count))
        return digitiseMatched(section, fs);
    const double c0 = b[0];
    const double c1 = count > 1 ? b[1] : 0.0;
    const double c2 = count > 2 ? b[2] : 0.0;
    return withFixed(Poly{c0 + c1 + c2, -c1 - 2.0 * c2, c2}, fixed.f, d.c1, d.c2);
}

// How much of a two-pole section at a high rate is matched as at the lower rates rather than fitted: none while its
// poles and zeros stay within the fit's points, all from half as far again. Beyond its points the fitted response
// is unconstrained, and with a pole near Nyquist it can stand far above the analog one there (a wide Notch's,
// 100 dB); the matched form is judged on the dense check. Faded in, so that a dragged band moves continuously.
double matchedShareAtHighRate(const AnalogSection& section, double fs) noexcept
{
    return smoothRamp(sectionReach(section) / (2.0 * pi * fitGridTop(fs)), 2.0, 3.0);
}

namespace
{

// A cheap bound on a design fitted at a high rate, whose sections all lie far below Nyquist: its score, as the dense
// check scores, on a sparse grid. Away from the sections' extremes, which it takes too, both curves are smooth
// there: a fitted cascade that strays (above the fit's points, toward Nyquist, or on the skirt of a wide band whose
// lowest pole lies near DC) does so over octaves, which points a third of an octave apart see.
double highRateProbeScore(const AnalogDesign& design, const BiquadCascade& cascade, double fs,
                          const CheckGrid& grid) noexcept
{
    const int sections = std::clamp(design.sectionCount, 0, AnalogDesign::maxSections);
    std::array<SectionPowers, AnalogDesign::maxSections> analog{};
    for (int k = 0; k < sections; ++k)
        analog[idx(k)] = sectionPowers(design.sections[idx(k)]);
    const double gain2 = design.gain * design.gain;
    auto analogAt = [&](double omega)
    {
        double p = gain2;
        for (int k = 0; k < sections; ++k)
            p *= analog[idx(k)].at(omega * omega);
        return p;
    };
    // The dense check's floor, without its crossings: the points here lie above the fit's top, far from them.
    double floor = DesignCheck::levelFloor;
    if (design.centre > 0.0 && design.centre < pi * fs)
    {
        const double centre = analogAt(design.centre);
        if (std::isfinite(centre))
            floor = std::clamp(0.01 * centre, 1e-8, DesignCheck::levelFloor);
    }
    CascadePowers powers;
    if (!powers.set(cascade))
        return std::numeric_limits<double>::infinity();
    const int count = powers.count;
    RatioRange range;
    range.topShortfall = false;
    auto addAt = [&](double omega, double c, double s2)
    {
        DesignCheck::addTo(range, std::max(powers.at(c, s2), floor) / std::max(analogAt(omega), floor),
                           regionOf(omega, fs), shortfallShare(omega, fs));
    };
    auto add = [&](double omega)
    {
        const double c = std::cos(omega / fs);
        addAt(omega, c, (1.0 - c) * (1.0 + c));
    };
    // Every sixteenth point of the dense check's grid, a third of an octave apart, its last, and Nyquist.
    auto addPoint = [&](int i) { addAt(std::sqrt(grid.omega2[idx(i)]), grid.cosine[idx(i)], grid.sine2[idx(i)]); };
    for (int i = 0; i < grid.size; i += 16)
        addPoint(i);
    if (grid.size > 0)
        addPoint(grid.size - 1);
    add(pi * fs);
    for (int k = 0; k < count; ++k)
    {
        std::array<double, 2> cosines{};
        const int extremes = digitalExtremes(powers.n[idx(k)], powers.d[idx(k)], cosines);
        for (int i = 0; i < extremes; ++i)
            add(fs * std::acos(cosines[idx(i)]));
    }
    for (int k = 0; k < sections; ++k)
    {
        std::array<double, 3> omegas{};
        const int found = analogKeyFrequencies(design.sections[idx(k)], analog[idx(k)], fs, omegas);
        for (int i = 0; i < found; ++i)
            add(omegas[idx(i)]);
    }
    return AudibleScore::score(range);
}

// Every two-pole section of a design at a high rate fitted (digitiseFittedOn), or matched as at the lower rates.
BiquadCascade highRateSections(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                               const BiquadCascade& from, bool fitted) noexcept
{
    BiquadCascade result = from;
    bool first = false;
    for (int k = 0; k < std::min(result.sectionCount, design.sectionCount); ++k)
    {
        const AnalogSection& section = design.sections[idx(k)];
        if (section.poleCount != 2)
            continue;
        result.coefficients[idx(k)] =
            withLowZerosHeld(section,
                             [&](double holdBelow)
                             {
                                 return fitted ? digitiseFittedOn(section, sampleRate, grids.fit(), holdBelow)
                                               : digitiseMatchedOn(section, sampleRate, grids.match(), check.get(),
                                                                   design.sectionCount == 1, holdBelow);
                             });
        first = first || k == 0;
    }
    if (first && design.gain != 1.0)
    {
        Biquad& b = result.coefficients[0];
        b.b0 *= design.gain;
        b.b1 *= design.gain;
        b.b2 *= design.gain;
    }
    return result;
}

// Every section of a design in its closed form over the poles at e^{pT}, on the section count of from.
BiquadCascade closedForms(const AnalogDesign& design, double sampleRate, const BiquadCascade& from) noexcept
{
    BiquadCascade closed = from;
    for (int k = 0; k < std::min(closed.sectionCount, design.sectionCount); ++k)
        closed.coefficients[idx(k)] = clampedOrIdentity(matchedClosedForm(design.sections[idx(k)], sampleRate));
    if (design.sectionCount > 0)
    {
        closed.coefficients[0].b0 *= design.gain;
        closed.coefficients[0].b1 *= design.gain;
        closed.coefficients[0].b2 *= design.gain;
    }
    return closed;
}

} // namespace

// At high rates the design is kept as it is while it stays within the cheap bound and all its sections were fitted.
// Otherwise it is checked in full, and where it is off, the sections fitted and matched each way, the bilinear form,
// and then the refit of the whole come in as at the lower rates, blended by score, so that a dragged band moves
// continuously.
BiquadCascade checkedAtHighRate(const AnalogDesign& design, double sampleRate, LazyGrids& grids, LazyCheck& check,
                                const BiquadCascade& matched) noexcept
{
    double reach = 0.0;
    double matchedShare = 0.0;
    bool twoPole = true;
    for (int k = 0; k < std::clamp(design.sectionCount, 0, AnalogDesign::maxSections); ++k)
    {
        const AnalogSection& section = design.sections[idx(k)];
        reach = std::max(reach, sectionReach(section));
        twoPole = twoPole && section.poleCount == 2;
        if (section.poleCount == 2)
            matchedShare = std::max(matchedShare, matchedShareAtHighRate(section, sampleRate));
    }
    if (twoPole && matchedShare <= 0.0)
    {
        const double probeScore = highRateProbeScore(design, matched, sampleRate, grids.check());
        if (probeScore <= refineAboveScore)
        {
            traceStart(check.trace, "high-rate sections", probeScore);
            return matched;
        }
    }
    AudibleChoice choice(check.get(), matched, check.trace);
    BiquadCascade& best = choice.best;
    double& score = choice.score;
    traceStart(check.trace, "high-rate sections", score);
    auto offer = [&choice](std::string_view name, const BiquadCascade& candidate, double gate)
    { choice.offer(name, candidate, gate); };
    // Within about 0.25 dB of overshoot or 0.5 dB of shortfall (as the refit's threshold) the design stays as it
    // is; the other candidates come in over 2 % of score above, so that a dragged band moves continuously.
    const double gate = scoreFade(score, cascadeFitAboveScore);
    if (gate <= 0.0)
        return matched;
    // The matched sections keep exact poles and fit their numerators on the dense check; the fitted ones fit the
    // complex response far below Nyquist. Either can be the closer one, for the whole design, on either side of the
    // reach where the first design switches.
    if (matchedShare > 0.0)
    {
        const BiquadCascade fitted = highRateSections(design, sampleRate, grids, check, matched, true);
        offer("fitted sections", fitted, gate);
    }
    if (matchedShare < 1.0)
    {
        const BiquadCascade alike = highRateSections(design, sampleRate, grids, check, matched, false);
        offer("matched sections", alike, gate);
    }
    // The closed forms over the poles at e^{pT}: where the fits of single sections chase one another (a wide Band
    // Pass, whose upper poles lie near Nyquist), they can stay closer than either.
    offer("closed forms", closedForms(design, sampleRate, matched), gate);
    const BiquadCascade bilinear =
        digitiseOn(design, sampleRate, DigitiseMethod::Bilinear, bilinearPrewarp(design, sampleRate), grids, check);
    offer("bilinear", bilinear, gate);
    const double refitGate = scoreFade(score, cascadeFitAboveScore);
    if (refitGate > 0.0 && reach > cascadeFitAbove * 2.0 * pi * sampleRate)
    {
        BiquadCascade refined = best;
        double refinedScore = check.get().score(best, std::numeric_limits<double>::infinity());
        refineWhole(design, check.get(), refined, refinedScore);
        offer("refit", refined, refitGate);
    }
    finishTraced(design, check, choice.judge, true, best, score);
    // A blend of sections a hair inside the stability margin may round to just outside it.
    for (int k = 0; k < std::clamp(best.sectionCount, 0, BiquadCascade::maxSections); ++k)
        best.coefficients[idx(k)] = clampedOrIdentity(best.coefficients[idx(k)]);
    return best;
}

} // namespace zolt::digitising

namespace zolt
{

using namespace digitising;

Biquad digitiseFitted(const AnalogSection& section, double fs) noexcept
{
    FitGrid grid;
    fillFitGrid(grid, fs);
    return digitiseFittedOn(section, fs, grid);
}

} // namespace zolt
