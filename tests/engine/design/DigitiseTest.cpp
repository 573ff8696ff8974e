#include "engine/design/Digitise.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace zolt;

namespace
{

constexpr double pi = std::numbers::pi;
using Cx = std::complex<double>;

double levelDb(Cx h)
{
    return 10.0 * std::log10(std::max(std::norm(h), 1e-300));
}

// Both poles within the radius the designs hold them to: a real pole at most 0.999999999 from the origin, a complex
// pair at most the square root of that. A margin on 1 + a2 - |a1| instead would keep real poles a few hertz above DC
// from their place.
bool polesWithinMargin(const Biquad& b)
{
    constexpr double limit = 0.999999999;
    const double discriminant = b.a1 * b.a1 - 4.0 * b.a2;
    if (discriminant < 0.0)
        return b.a2 <= limit;
    return std::abs(b.a2) <= limit && 0.5 * (std::abs(b.a1) + std::sqrt(discriminant)) <= limit + 1e-12;
}

bool allFinite(const Biquad& b)
{
    return std::isfinite(b.b0) && std::isfinite(b.b1) && std::isfinite(b.b2) && std::isfinite(b.a1) &&
           std::isfinite(b.a2);
}

double sectionLevel(const Biquad& b, double theta)
{
    return levelDb(b.response(theta));
}

AnalogSection section(std::initializer_list<Cx> poles, std::initializer_list<Cx> zeros, double gain)
{
    AnalogSection s;
    for (Cx p : poles)
        s.poles[static_cast<std::size_t>(s.poleCount++)] = p;
    for (Cx z : zeros)
        s.zeros[static_cast<std::size_t>(s.zeroCount++)] = z;
    s.gain = gain;
    return s;
}

} // namespace

// Where the digital curve may differ from the analog one (dB) at the sweep's points, by region. "Low": the frequency
// and the band are at most 0.2 fs (and 20 kHz), where matching is close; "high": anything else up to 0.45 fs.
// "Moderate" settings are Q 1 and |gain| <= 6 dB; extreme ones Q 0.025 or 40, gain +-60 dB. The high region's worst
// cases: shelves of +-60 dB at 30 kHz reading 7-8.6 dB low at 86 kHz at 192 kHz, the widest Band Pass 7.8 dB low
// there, a moderate Band Pass 3.9 dB low at 64 kHz where its analog curve is at -56 dB, and a Q 40 Low Cut at 20 kHz
// 2.8 dB low at 44.1 kHz; the dense grids of the near-Nyquist suites hold the bands of the common rates tighter.
// Brick Walls are bilinear by design and are checked against the warped analog curve elsewhere.
struct SweepTolerance
{
    double moderateLow;
    double extremeLow;
    double moderateHigh;
    double extremeHigh;
};

const SweepTolerance sweepTolerances[10] = {
    {0.07, 1.2, 0.8, 6.5},    // Bell
    {0.05, 0.4, 0.7, 9.0},    // Low Shelf
    {0.04, 0.2, 0.9, 3.0},    // Low Cut
    {0.05, 1.5, 0.7, 7.5},    // High Shelf
    {0.35, 0.35, 2.1, 2.1},   // High Cut
    {0.1, 0.2, 1.2, 1.0},     // Notch
    {0.6, 1.1, 4.0, 8.0},     // Band Pass
    {0.05, 1.5, 0.7, 9.0},    // Tilt Shelf
    {0.03, 0.1, 0.15, 1.0},   // Tilt
    {1e-6, 1e-6, 1e-6, 1e-6}, // All Pass: |H| = 1 on both sides (exact to 1e-9 in the all-pass test)
};

TEST(Digitise, SweepOverShapesSlopesFrequenciesQsGainsAndRates)
{
    const double slopes[] = {0.0, 6.0, 12.5, 24.0, 48.0, 96.0, 99.0};
    const double freqs[] = {10.0, 100.0, 1000.0, 10000.0, 20000.0, 30000.0};
    const double qs[] = {0.025, 1.0, 40.0};
    const double gains[] = {-60.0, -6.0, -0.0002, 0.0002, 6.0, 60.0};
    const double rates[] = {44100.0, 48000.0, 96000.0, 192000.0};
    for (int shape = 0; shape <= 9; ++shape)
        for (double slope : slopes)
            for (double f : freqs)
                for (double q : qs)
                    for (double gain : gains)
                        for (double fs : rates)
                        {
                            if (!shapeHasGain(shape) && gain != 6.0)
                                continue;
                            const FilterSpec spec{shape, f, gain, q, slope, false};
                            const AnalogDesign analog = designAnalog(spec, fs);
                            const BiquadCascade digital = digitise(analog, fs);
                            ASSERT_EQ(designDigital(spec, fs), digital);
                            for (int i = 0; i < BiquadCascade::maxSections; ++i)
                            {
                                const Biquad& b = digital.coefficients[static_cast<std::size_t>(i)];
                                ASSERT_TRUE(allFinite(b));
                                ASSERT_TRUE(polesWithinMargin(b));
                            }
                            if (analog.method == DigitiseMethod::Bilinear)
                                continue;
                            const bool moderate = q == 1.0 && std::abs(gain) <= 6.0;
                            const SweepTolerance& tolerance = sweepTolerances[shape];
                            for (int k = 0; k <= 60; ++k)
                            {
                                const double hz = 10.0 * std::pow(0.045 * fs, k / 60.0);
                                const double w = 2.0 * pi * hz;
                                const double la = levelDb(analog.response(w));
                                if (la < -60.0)
                                    continue;
                                const bool low = hz <= std::min(0.2 * fs, 20000.0) && std::min(f, 30000.0) <= 0.2 * fs;
                                const double bound = low ? (moderate ? tolerance.moderateLow : tolerance.extremeLow)
                                                         : (moderate ? tolerance.moderateHigh : tolerance.extremeHigh);
                                const double ld = std::max(levelDb(digital.response(w / fs)), -60.0);
                                ASSERT_LE(std::abs(ld - la), bound + 1e-9)
                                    << "shape " << shape << " slope " << slope << " f " << f << " q " << q << " gain "
                                    << gain << " fs " << fs << " at " << hz << " Hz";
                            }
                        }
}

TEST(Digitise, EmptyDesignsCarryOnlyTheirGain)
{
    AnalogDesign empty;
    EXPECT_EQ(digitise(empty, 48000.0).sectionCount, 0);
    empty.gain = 2.0;
    const BiquadCascade doubled = digitise(empty, 48000.0);
    ASSERT_EQ(doubled.sectionCount, 1);
    EXPECT_EQ(doubled.coefficients[0], (Biquad{2.0, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(doubled.coefficients[1], Biquad{});
}

TEST(Digitise, NonFiniteSectionsBecomeTheIdentityAndPolesStayInsideTheTriangle)
{
    AnalogDesign d;
    d.addSection(section({Cx{std::nan(""), 0.0}}, {}, 1.0));
    d.addSection(section({Cx{1e-3, 200.0}, Cx{1e-3, -200.0}}, {}, 40000.0)); // unstable, clamped inside
    d.sectionCount = 2;
    for (DigitiseMethod method : {DigitiseMethod::Matched, DigitiseMethod::AllPassMatched, DigitiseMethod::Bilinear})
    {
        const BiquadCascade c = digitiseWith(d, 48000.0, method, 0.0);
        EXPECT_EQ(c.coefficients[0], Biquad{});
        EXPECT_TRUE(allFinite(c.coefficients[1]));
        EXPECT_TRUE(polesWithinMargin(c.coefficients[1]));
    }
}

TEST(Digitise, BilinearSectionsEqualTheWarpedAnalogResponse)
{
    const double fs = 48000.0;
    const AnalogSection sections[] = {
        section({Cx{-3000.0, 0.0}}, {}, 3000.0),                       // first-order low-pass
        section({Cx{-3000.0, 0.0}}, {Cx{0.0, 0.0}}, 1.0),              // first-order high-pass
        section({Cx{-800.0, 0.0}}, {Cx{-200.0, 0.0}}, 2.0),            // first-order shelf
        section({Cx{-900.0, 6000.0}, Cx{-900.0, -6000.0}}, {}, 3.7e7), // resonant low-pass
        section({Cx{-900.0, 6000.0}, Cx{-900.0, -6000.0}}, {Cx{0.0, 9000.0}, Cx{0.0, -9000.0}}, 1.0),
        section({Cx{-500.0, 0.0}, Cx{-7000.0, 0.0}}, {Cx{0.0, 0.0}}, 300.0),
    };
    for (double prewarp : {0.0, 2.0 * pi * 5000.0})
    {
        const double k = prewarp > 0.0 ? prewarp / std::tan(prewarp / (2.0 * fs)) : 2.0 * fs;
        for (const auto& s : sections)
        {
            const Biquad b = bilinearSection(s, prewarp, fs);
            if (s.poleCount == 1)
            {
                EXPECT_EQ(b.b2, 0.0);
                EXPECT_EQ(b.a2, 0.0);
            }
            for (double hz : {20.0, 700.0, 5000.0, 15000.0, 23000.0})
            {
                const double theta = 2.0 * pi * hz / fs;
                const Cx expected = s.response(k * std::tan(theta / 2.0));
                EXPECT_LE(std::abs(b.response(theta) - expected), 1e-9 * std::abs(expected)) << hz;
            }
        }
    }
}

TEST(Digitise, BrickWallIsBilinearAtItsCornerAndAllPassIsExact)
{
    for (double fs : {44100.0, 96000.0})
        for (int shape : {shapeLowCut, shapeHighCut})
        {
            const FilterSpec spec{shape, 5000.0, 0.0, 1.0, 99.0, false};
            const AnalogDesign analog = designAnalog(spec, fs);
            const BiquadCascade digital = designDigital(spec, fs);
            EXPECT_EQ(digital, digitiseWith(analog, fs, DigitiseMethod::Bilinear, 2.0 * pi * 5000.0));
            EXPECT_NEAR(levelDb(digital.response(2.0 * pi * 5000.0 / fs)), -3.0103, 1e-4);
            const double k = 2.0 * pi * 5000.0 / std::tan(pi * 5000.0 / fs);
            for (double hz : {1000.0, 4000.0, 6000.0, 12000.0})
            {
                const double theta = 2.0 * pi * hz / fs;
                const double expected = levelDb(analog.response(k * std::tan(theta / 2.0)));
                EXPECT_NEAR(levelDb(digital.response(theta)), expected, 1e-6) << hz;
            }
        }

    for (double slope : {6.0, 12.0, 18.0, 96.0})
        for (double hz : {10.0, 1000.0, 21000.0, 30000.0})
            for (double q : {0.025, 1.0, 40.0})
            {
                const BiquadCascade c = designDigital(FilterSpec{shapeAllPass, hz, 0.0, q, slope, false}, 44100.0);
                for (int i = 0; i < c.sectionCount; ++i)
                {
                    const Biquad& b = c.coefficients[static_cast<std::size_t>(i)];
                    // Mirrored numerator and denominator: |H| = 1 at every frequency by construction.
                    if (b.a2 == 0.0 && b.b2 == 0.0)
                        EXPECT_TRUE(b.b0 == b.a1 && b.b1 == 1.0);
                    else
                        EXPECT_TRUE(b.b0 == b.a2 && b.b1 == b.a1 && b.b2 == 1.0);
                }
                for (double f = 20.0; f < 20000.0; f *= 1.7)
                {
                    // Evaluated in extended precision so that poles close to z = 1 lose no digits.
                    std::complex<long double> h{1.0L, 0.0L};
                    const std::complex<long double> z1 = std::polar(1.0L, -2.0L * std::numbers::pi_v<long double> *
                                                                              static_cast<long double>(f / 44100.0));
                    for (int i = 0; i < c.sectionCount; ++i)
                    {
                        const Biquad& b = c.coefficients[static_cast<std::size_t>(i)];
                        h *= (static_cast<long double>(b.b0) + static_cast<long double>(b.b1) * z1 +
                              static_cast<long double>(b.b2) * z1 * z1) /
                             (1.0L + static_cast<long double>(b.a1) * z1 + static_cast<long double>(b.a2) * z1 * z1);
                    }
                    EXPECT_NEAR(static_cast<double>(std::abs(h)), 1.0, 1e-9) << slope << " " << hz << " " << q;
                }
            }
}

// An All Pass glided in frequency turns the phase of every tone below it smoothly, all the way up to where its
// frequency is clamped (0.49 fs, 30 kHz): a tone hears a jump in the design as a click. Phases at the tones, step by
// step of 1/1024 octave: the second difference of a smooth curve is tiny at such steps, a jump stands out at once (the
// steps around the clamp itself, where the phase stops turning, are left out).
TEST(Digitise, AllPassPhaseMovesSmoothlyWithFrequencyUpToTheClamp)
{
    const double tones[] = {200.0, 2000.0, 6000.0};
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0})
        for (double slope : {6.0, 12.0, 18.0, 24.0, 48.0, 96.0})
            for (double q : {0.3, 0.71, 5.0, 40.0})
            {
                SCOPED_TRACE(::testing::Message() << fs << " Hz, " << slope << " dB/oct, Q " << q);
                Cx previous[3]{};
                double previousTurn[3]{};
                int step = 0;
                const double clamp = std::min(0.49 * fs, 30000.0);
                for (double f = 0.6 * clamp; f < 1.01 * clamp; f *= std::exp2(1.0 / 1024.0), ++step)
                {
                    const BiquadCascade c = designDigital(FilterSpec{shapeAllPass, f, 0.0, q, slope, false}, fs);
                    for (int t = 0; t < 3; ++t)
                    {
                        const Cx h = c.response(2.0 * pi * tones[t] / fs);
                        const double turn = step > 0 ? std::arg(h / previous[t]) * 180.0 / pi : 0.0;
                        const bool aroundClamp = f > clamp && f < clamp * std::exp2(2.0 / 1024.0);
                        if (step > 1 && !aroundClamp)
                            ASSERT_LE(std::abs(turn - previousTurn[t]), 0.01) << f << " Hz, tone " << tones[t];
                        previous[t] = h;
                        previousTurn[t] = turn;
                    }
                }
            }
}

TEST(Digitise, PolesNearNyquistMapBilinearly)
{
    const double fs = 44100.0;
    const AnalogDesign d = designAnalog(FilterSpec{shapeHighCut, 30000.0, 0.0, 1.0, 12.0, false}, fs);
    ASSERT_EQ(d.sectionCount, 1);
    const Cx p = d.sections[0].poles[0];
    ASSERT_GT(std::abs(p), 0.45 * 2.0 * pi * fs);
    const Cx z = (1.0 + p / (2.0 * fs)) / (1.0 - p / (2.0 * fs));
    const auto poles = d.sections[0].matchedPoles(fs);
    EXPECT_NEAR(poles.a1, -2.0 * z.real(), 1e-12);
    EXPECT_NEAR(poles.a2, std::norm(z), 1e-12);

    // Below 0.45 fs the poles are matched exactly: z = e^{pT}.
    const AnalogDesign low = designAnalog(FilterSpec{shapeHighCut, 3000.0, 0.0, 3.0, 12.0, false}, fs);
    const Cx pl = low.sections[0].poles[0];
    const Cx zl = std::exp(pl / fs);
    const auto matched = low.sections[0].matchedPoles(fs);
    EXPECT_NEAR(matched.a1, -2.0 * zl.real(), 1e-14);
    EXPECT_NEAR(matched.a2, std::norm(zl), 1e-14);
}

TEST(Digitise, ClosedFormNumeratorsMatchAtDcNyquistAndTheNaturalFrequency)
{
    const double fs = 48000.0;
    auto analogDb = [](const AnalogSection& s, double w) { return levelDb(s.response(w)); };
    auto digitalDb = [fs](const Biquad& b, double w) { return levelDb(b.response(w / fs)); };
    // m = 2: a Bell section (two poles, two free zeros) matched at DC, Nyquist and t.
    for (double gain : {-12.0, 6.0})
        for (double hz : {200.0, 9000.0})
        {
            AnalogDesign bell;
            designBell(bell, 1, 2.0 * pi * hz, gain, 0.7);
            const AnalogSection& s = bell.sections[0];
            const Biquad b = matchedClosedForm(s, fs);
            const double t = std::sqrt(std::abs(s.poles[0] * s.poles[1]));
            EXPECT_NEAR(digitalDb(b, 0.0), analogDb(s, 0.0), 1e-9);
            EXPECT_NEAR(digitalDb(b, pi * fs), analogDb(s, pi * fs), 1e-9);
            EXPECT_NEAR(digitalDb(b, t), analogDb(s, t), 1e-9);
        }
    // m = 1 without a fixed zero: a first-order shelf, matched near DC and at Nyquist.
    {
        const AnalogSection s = section({Cx{-2000.0, 0.0}}, {Cx{-500.0, 0.0}}, 1.0);
        const Biquad b = matchedClosedForm(s, fs);
        EXPECT_NEAR(digitalDb(b, 2.0 * pi * 0.001), analogDb(s, 2.0 * pi * 0.001), 1e-9);
        EXPECT_NEAR(digitalDb(b, pi * fs), analogDb(s, pi * fs), 1e-9);
    }
    // m = 1 after a DC zero: a band-pass section, matched at t and at Nyquist.
    {
        const AnalogSection s = section({Cx{-3000.0, 20000.0}, Cx{-3000.0, -20000.0}}, {Cx{}}, 6000.0);
        const Biquad b = matchedClosedForm(s, fs);
        const double t = std::abs(s.poles[0]);
        EXPECT_NEAR(b.b0 + b.b1 + b.b2, 0.0, 1e-15);
        EXPECT_NEAR(digitalDb(b, t), analogDb(s, t), 1e-9);
        EXPECT_NEAR(digitalDb(b, pi * fs), analogDb(s, pi * fs), 1e-9);
    }
}

TEST(Digitise, MatchedNotchKeepsItsFixedZerosEvenOnTheGrid)
{
    // A notch at 10 Hz puts its zero exactly on the first matching frequency.
    for (double fs : {44100.0, 96000.0})
    {
        const FilterSpec spec{shapeNotch, 10.0, 0.0, 40.0, 12.0, false};
        const AnalogDesign analog = designAnalog(spec, fs);
        const BiquadCascade digital = designDigital(spec, fs);
        for (double hz : {2.0, 9.0, 11.0, 30.0, 1000.0, 15000.0})
            EXPECT_NEAR(levelDb(digital.response(2.0 * pi * hz / fs)), levelDb(analog.response(2.0 * pi * hz)), 0.01)
                << hz;
        EXPECT_LT(levelDb(digital.response(2.0 * pi * 10.0 / fs)), -100.0);
    }
}

TEST(Digitise, ErrorMeasureIgnoresLevelsBelowMinus60Db)
{
    AnalogDesign deep;
    deep.gain = 1e-4; // -80 dB
    BiquadCascade shallow;
    shallow.sectionCount = 1;
    shallow.coefficients[0].b0 = std::pow(10.0, -70.0 / 20.0);
    EXPECT_EQ(digitiseError(deep, shallow, 48000.0), 0.0);
    shallow.coefficients[0].b0 = std::pow(10.0, -50.0 / 20.0);
    EXPECT_NEAR(digitiseError(deep, shallow, 48000.0), 10.0, 1e-9);
}

TEST(Digitise, SelectionBetweenMatchedBilinearAndFitted)
{
    // Bells of every order check their error, order 1 too.
    const AnalogDesign order1 = designAnalog(FilterSpec{shapeBell, 15000.0, -12.0, 1.0, 12.0, false}, 44100.0);
    EXPECT_TRUE(order1.checkError);

    // At 192 kHz an order 2 Bell far below Nyquist is the fitted result.
    const AnalogDesign order2 = designAnalog(FilterSpec{shapeBell, 3000.0, -12.0, 1.0, 24.0, false}, 192000.0);
    const BiquadCascade fitted = digitise(order2, 192000.0);
    ASSERT_EQ(fitted.sectionCount, 2);
    EXPECT_EQ(fitted.coefficients[0], digitiseFitted(order2.sections[0], 192000.0));
    EXPECT_EQ(fitted.coefficients[1], digitiseFitted(order2.sections[1], 192000.0));

    // At 44.1 kHz: a matched result within a few hundredths of a dB stays; otherwise the better of the matched and
    // the bilinear result, by the true error (measured densely up to Nyquist), is taken.
    int keptClose = 0;
    int chosenByError = 0;
    for (double hz : {100.0, 1000.0, 8000.0, 14000.0, 18000.0, 21000.0, 30000.0})
        for (double gain : {-18.0, -6.0, 6.0, 18.0})
            for (double q : {0.3, 1.0, 5.0})
                for (double slope : {12.0, 24.0, 96.0})
                {
                    const AnalogDesign d = designAnalog(FilterSpec{shapeBell, hz, gain, q, slope, false}, 44100.0);
                    ASSERT_TRUE(d.checkError);
                    const BiquadCascade matched = digitiseWith(d, 44100.0, DigitiseMethod::Matched, 0.0);
                    const BiquadCascade bilinear = digitiseWith(d, 44100.0, DigitiseMethod::Bilinear,
                                                                std::min(0.45 * 2.0 * pi * 44100.0, 2.0 * pi * hz));
                    const double eA = digitiseError(d, matched, 44100.0);
                    const double eB = digitiseError(d, bilinear, 44100.0);
                    const BiquadCascade chosen = digitise(d, 44100.0);
                    // Near Nyquist a design neither form matches is refitted as a whole cascade.
                    const bool refitted = chosen != matched && chosen != bilinear;
                    ASSERT_TRUE(!refitted || hz >= 0.08 * 44100.0) << hz << " " << gain << " " << q;
                    if (eA <= 0.025)
                    {
                        EXPECT_EQ(chosen, matched) << hz << " " << gain << " " << q << " " << slope;
                        ++keptClose;
                        continue;
                    }
                    // The choice weighs overshoots twice, so only a clear difference must decide it.
                    const double eChosen = refitted ? digitiseError(d, chosen, 44100.0) : chosen == matched ? eA : eB;
                    EXPECT_LE(eChosen, 2.0 * std::min(eA, eB) + 0.01)
                        << hz << " " << gain << " " << q << " " << slope << ": " << eA << " / " << eB;
                    ++chosenByError;
                }
    EXPECT_GT(keptClose, 0);
    EXPECT_GT(chosenByError, 0);

    // The case the coarse check got wrong: 10 kHz, Q 4, 96 dB/oct scored the matched result 0.835 dB (4.9 dB true
    // error) against the bilinear 0.476 dB (10.9 dB true error) and took the bilinear one.
    const AnalogDesign steep = designAnalog(FilterSpec{shapeBell, 10000.0, 6.0, 4.0, 96.0, false}, 44100.0);
    const BiquadCascade steepBilinear = digitiseWith(steep, 44100.0, DigitiseMethod::Bilinear, 2.0 * pi * 10000.0);
    const BiquadCascade steepChosen = digitise(steep, 44100.0);
    EXPECT_NE(steepChosen, steepBilinear);
    EXPECT_LT(digitiseError(steep, steepChosen, 44100.0), 0.5);

    // A tie keeps the matched result: a design whose digital forms both lose a section the same way.
    AnalogDesign tie = designAnalog(FilterSpec{shapeBell, 14000.0, 12.0, 1.0, 24.0, false}, 44100.0);
    tie.addSection(section({Cx{std::nan(""), 0.0}}, {}, 1.0));
    const BiquadCascade tied = digitise(tie, 44100.0);
    EXPECT_EQ(tied, digitiseWith(tie, 44100.0, DigitiseMethod::Matched, 0.0));
}

// A refinement is kept only when the dense check finds it no worse than the closed form it started from: the
// refinements fit 56 points about a quarter octave apart, between which a narrow peak can grow unseen.
TEST(Digitise, RefinementsNeverWorsenTheClosedForm)
{
    for (double fs : {44100.0, 48000.0})
        for (double hz : {6000.0, 12000.0, 15900.0, 19000.0})
            for (double q : {2.0, 10.0, 20.0})
                for (double gain : {-15.0, 15.0})
                {
                    AnalogDesign bell;
                    designBell(bell, 1, 2.0 * pi * hz, gain, q);
                    const AnalogSection& s = bell.sections[0];
                    BiquadCascade closed;
                    closed.sectionCount = 1;
                    closed.coefficients[0] = matchedClosedForm(s, fs);
                    BiquadCascade matched;
                    matched.sectionCount = 1;
                    matched.coefficients[0] = digitiseMatched(s, fs);
                    // The score weighs overshoots twice, which the plain error does not: it may trade a little.
                    EXPECT_LE(digitiseError(bell, matched, fs), 2.0 * digitiseError(bell, closed, fs) + 0.02)
                        << fs << " " << hz << " " << q << " " << gain;
                }
    // The section that whistled: 15.9 kHz, Q 10, +15 dB at 44.1 kHz. The closed form is within 0.34 dB; the
    // joint refinement on the fit grid pushed the pole radius squared to 0.997 and the peak 30 dB above it.
    AnalogDesign bell;
    designBell(bell, 1, 2.0 * pi * 15900.0, 15.0, 10.0);
    const Biquad b = digitiseMatched(bell.sections[0], 44100.0);
    EXPECT_LT(b.a2, 0.95);
    BiquadCascade one;
    one.sectionCount = 1;
    one.coefficients[0] = b;
    EXPECT_LT(digitiseError(bell, one, 44100.0), 0.4);
}

// Grids prepared once per rate give the very designs that fresh grids give; grids of another rate are ignored.
TEST(Digitise, PreparedGridsGiveTheSameDesigns)
{
    DigitiseGrids at48k;
    at48k.prepare(48000.0);
    DigitiseGrids at192k;
    at192k.prepare(192000.0);
    for (int shape = 0; shape <= 9; ++shape)
        for (double slope : {12.0, 47.0, 96.0})
        {
            const FilterSpec spec{shape, 3000.0, 6.0, 1.5, slope, false};
            EXPECT_EQ(designDigital(spec, 48000.0, at48k), designDigital(spec, 48000.0)) << shape << " " << slope;
            EXPECT_EQ(designDigital(spec, 192000.0, at192k), designDigital(spec, 192000.0)) << shape << " " << slope;
            EXPECT_EQ(designDigital(spec, 96000.0, at48k), designDigital(spec, 96000.0)) << shape << " " << slope;
        }
}

TEST(Digitise, DesignAndDigitiseNeverAllocate)
{
    test::ScopedAllocationCount count;
    for (int shape = 0; shape <= 9; ++shape)
        for (double slope : {1.0, 12.0, 47.0, 99.0})
            for (double fs : {44100.0, 192000.0})
                // 18 kHz takes the whole-cascade refit at 44.1 kHz.
                for (double hz : {900.0, 18000.0})
                {
                    const BiquadCascade c = designDigital(FilterSpec{shape, hz, 7.0, 2.0, slope, true}, fs);
                    EXPECT_LE(c.sectionCount, BiquadCascade::maxSections);
                }
    EXPECT_EQ(count.allocations(), 0u);
}
