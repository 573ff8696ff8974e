/*
 * Checks designAnalog against closed-form analog references: cookbook second-order prototypes,
 * Butterworth cuts, a 16th-order inverse Chebyshev brick wall and tilt power laws. Each comparison
 * evaluates AnalogDesign::response at the angular frequency 2πf. Further tests cover frequency, Q
 * and gain clamps, and stability for every shape and slope (left-half-plane poles, conjugate or
 * real pairs). They also check the fractional-slope prototype tables' layout, fit and Q scaling,
 * and Smith complex division with its overflow, underflow and zero cases. The helpers spec,
 * expectClose and db are shared by all tests.
 */
#include "engine/design/AnalogDesign.h"
#include "engine/design/FractionalPrototypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

using namespace zolt;

namespace
{

constexpr double pi = std::numbers::pi;
using Cx = std::complex<double>;

// A zero magnitude yields -infinity, so callers only pass responses away from exact nulls.
double db(Cx h)
{
    return 20.0 * std::log10(std::abs(h));
}

// Relative complex agreement: magnitude and phase together.
void expectClose(Cx actual, Cx expected, double relative, const char* what, double hz)
{
    // The bound scales with |expected|, so near a deep cut the allowed error shrinks with the
    // response itself rather than staying absolute.
    EXPECT_LE(std::abs(actual - expected), relative * std::abs(expected))
        << what << " at " << hz << " Hz: " << actual << " vs " << expected;
}

// propQ defaults to false so only the proportional-Q clamp case has to spell it out.
FilterSpec spec(int shape, double hz, double gain, double q, double slope, bool propQ = false)
{
    return FilterSpec{shape, hz, gain, q, slope, propQ};
}

// Analog prototypes of the common second-order cookbook filters, s normalised to the centre frequency.
struct Reference
{
    const char* name;
    int shape;
    double slope;
    // Takes s as jω/ω0, so s = j·ratio; q and gain in dB are the band's own settings.
    std::function<Cx(Cx s, double q, double gainDb)> response;
};

// Each entry pairs a shape with the slope passed for it and the closed-form response designAnalog
// must reproduce to 1e-9.
const Reference references[] = {
    {"bell (peaking, Q = q)", shapeBell, 12.0,
     [](Cx s, double q, double g)
     {
         // A is the square root of the linear gain; at s = j the bell reduces to A², e.g. g = 6
         // gives A² ≈ 1.995, i.e. +6 dB at the centre.
         const double a = std::pow(10.0, g / 40.0);
         return (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0);
     }},
    {"low shelf (Q = q / sqrt 2)", shapeLowShelf, 12.0,
     [](Cx s, double q, double g)
     {
         const double a = std::pow(10.0, g / 40.0);
         const double qc = q / std::sqrt(2.0);
         // At s → 0 this gives A² (full gain) and at s → ∞ it gives 1, so the whole boost sits
         // below the corner.
         return a * (s * s + std::sqrt(a) / qc * s + a) / (a * s * s + std::sqrt(a) / qc * s + 1.0);
     }},
    {"high shelf (Q = q / sqrt 2)", shapeHighShelf, 12.0,
     [](Cx s, double q, double g)
     {
         const double a = std::pow(10.0, g / 40.0);
         const double qc = q / std::sqrt(2.0);
         // Mirror of the low shelf: 1 at s → 0 and A² at s → ∞.
         return a * (a * s * s + std::sqrt(a) / qc * s + 1.0) / (s * s + std::sqrt(a) / qc * s + a);
     }},
    {"high-pass (Q = q / sqrt 2)", shapeLowCut, 12.0,
     [](Cx s, double q, double) { return s * s / (s * s + s * std::sqrt(2.0) / q + 1.0); }},
    {"low-pass (Q = q / sqrt 2)", shapeHighCut, 12.0,
     [](Cx s, double q, double) { return 1.0 / (s * s + s * std::sqrt(2.0) / q + 1.0); }},
    {"notch (Q = q)", shapeNotch, 12.0, [](Cx s, double q, double) { return (s * s + 1.0) / (s * s + s / q + 1.0); }},
    {"band pass (Q = q, 0 dB peak)", shapeBandPass, 6.0,
     [](Cx s, double q, double) { return (s / q) / (s * s + s / q + 1.0); }},
    {"all pass (Q = q / sqrt 2)", shapeAllPass, 12.0,
     [](Cx s, double q, double)
     {
         const double b = std::sqrt(2.0) / q;
         // The numerator mirrors the denominator about the imaginary axis, so the magnitude is 1
         // everywhere and only the phase turns.
         return (s * s - b * s + 1.0) / (s * s + b * s + 1.0);
     }},
};

// Poles e^{iπ(2k+n−1)/(2n)} for k = 1..n lie on the unit circle in the left half plane; each
// factor −p/(s−p) equals 1 at s = 0, so DC gain is 1. For n = 1 the one pole is −1, giving
// 1/(s+1).
Cx butterworthLowPass(int n, Cx s)
{
    Cx h{1.0, 0.0};
    for (int k = 1; k <= n; ++k)
    {
        const Cx p = std::polar(1.0, pi * (2.0 * k + n - 1.0) / (2.0 * n));
        h *= -p / (s - p);
    }
    return h;
}

double chebyshev(int n, double x)
{
    // Cosine form inside [−1, 1], hyperbolic form outside; here it is only called with positive
    // arguments.
    return std::abs(x) <= 1.0 ? std::cos(n * std::acos(x)) : std::cosh(n * std::acosh(std::abs(x)));
}

} // namespace

TEST(AnalogDesign, SecondOrderShapesEqualCookbookPrototypes)
{
    for (const auto& ref : references)
    {
        for (double f0 : {40.0, 1000.0, 12000.0})
            for (double q : {0.3, 1.0, 7.0})
                for (double gain : {-9.0, 6.0})
                {
                    SCOPED_TRACE(ref.name);
                    const AnalogDesign d = designAnalog(spec(ref.shape, f0, gain, q, ref.slope), 48000.0);
                    ASSERT_GE(d.sectionCount, 1);
                    for (double ratio : {0.05, 0.5, 0.93, 1.7, 11.0})
                    {
                        const double w = 2.0 * pi * f0 * ratio;
                        // The reference is analog, so ratio 11 at 12 kHz probes 132 kHz, well
                        // above the 24 kHz Nyquist of the 48 kHz rate.
                        expectClose(d.response(w), ref.response(Cx{0.0, ratio}, q, gain), 1e-9, ref.name, f0 * ratio);
                    }
                }
    }
}

TEST(AnalogDesign, CutsOfHigherOrderAreButterworth)
{
    for (int n = 1; n <= 16; ++n)
        for (bool high : {false, true})
        {
            const double f0 = 700.0;
            // Slope 6n asks for order n; the true branch picks the low cut, a high-pass.
            const AnalogDesign d =
                designAnalog(spec(high ? shapeLowCut : shapeHighCut, f0, 0.0, 1.0, 6.0 * n), 96000.0);
            // One section per pole pair plus one for an odd pole: n = 5 gives 3 sections.
            EXPECT_EQ(d.sectionCount, (n + 1) / 2);
            for (double ratio : {0.1, 0.6, 1.0, 1.3, 4.0})
            {
                const Cx s{0.0, ratio};
                // A high-pass is the low-pass with s replaced by 1/s.
                const Cx expected = high ? butterworthLowPass(n, 1.0 / s) : butterworthLowPass(n, s);
                expectClose(d.response(2.0 * pi * f0 * ratio), expected, 1e-9, "Butterworth", f0 * ratio);
            }
        }
}

TEST(AnalogDesign, BrickWallIsSixteenthOrderInverseChebyshev)
{
    // 1e10 is a 100 dB power ratio. stopRatio is where T16 of the stop edge reaches 1/ε, about
    // 1.3054 times the corner.
    const double inverseEpsilon = std::sqrt(1e10 - 1.0);
    const double stopRatio = std::cosh(std::acosh(inverseEpsilon) / 16.0);
    EXPECT_NEAR(stopRatio, 1.3053820231861943, 1e-12);
    for (bool high : {false, true})
    {
        const double fc = 3000.0;
        // Slope 99 selects the brick wall.
        const AnalogDesign d = designAnalog(spec(high ? shapeLowCut : shapeHighCut, fc, 0.0, 1.0, 99.0), 48000.0);
        EXPECT_EQ(d.sectionCount, 8);
        EXPECT_EQ(d.method, DigitiseMethod::Bilinear);
        // Prewarping at the corner makes the bilinear transform land the digital -3 dB point
        // exactly on fc.
        EXPECT_DOUBLE_EQ(d.prewarp, 2.0 * pi * fc);
        // At x = 1, T16(stopRatio) equals inverseEpsilon, so the expected magnitude is √(1/2),
        // which is −3.0103 dB.
        EXPECT_NEAR(db(d.response(2.0 * pi * fc)), -3.0102999566, 1e-9);
        for (double ratio : {0.2, 0.7, 0.99, 1.01, 1.2, 1.45, 3.0})
        {
            const double x = high ? 1.0 / ratio : ratio; // low-pass equivalent
            const double t = chebyshev(16, stopRatio / x);
            const double expected = std::sqrt(1.0 / (1.0 + 1.0 / (t * t / (inverseEpsilon * inverseEpsilon))));
            const double actual = std::abs(d.response(2.0 * pi * fc * ratio));
            EXPECT_NEAR(actual / expected, 1.0, 1e-9) << ratio;
            // For x ≥ stopRatio the polynomial argument is ≤ 1, so |T| ≤ 1 and the level is at
            // most 1/√(1e10), i.e. −100 dB.
            if (x >= stopRatio)
                EXPECT_LE(20.0 * std::log10(actual), -100.0 + 1e-9) << ratio;
        }
    }
}

TEST(AnalogDesign, FlatClampsAndLimits)
{
    for (int shape : {shapeBell, shapeLowShelf, shapeHighShelf, shapeTiltShelf, shapeTilt})
    {
        // Gains of 0.00005 dB give a flat design with no sections, while 0.0002 dB already builds
        // one; the cutoff lies between.
        EXPECT_EQ(designAnalog(spec(shape, 1000.0, 0.00005, 1.0, 12.0), 48000.0).sectionCount, 0) << shape;
        EXPECT_GT(designAnalog(spec(shape, 1000.0, 0.0002, 1.0, 12.0), 48000.0).sectionCount, 0) << shape;
    }
    // Returns the first design so a case can inspect it further; 25 kHz is checked beyond the 48
    // kHz Nyquist too.
    auto same = [](const FilterSpec& a, const FilterSpec& b, double fs)
    {
        const AnalogDesign da = designAnalog(a, fs);
        const AnalogDesign db2 = designAnalog(b, fs);
        for (double hz : {7.0, 300.0, 9000.0, 25000.0})
            expectClose(da.response(2.0 * pi * hz), db2.response(2.0 * pi * hz), 1e-12, "clamp", hz);
        return da;
    };
    // 5 Hz is raised to the 10 Hz floor.
    same(spec(shapeBell, 5.0, 6.0, 1.0, 12.0), spec(shapeBell, 10.0, 6.0, 1.0, 12.0), 48000.0);
    // At 192 kHz a 40 kHz bell is held to 30 kHz.
    same(spec(shapeBell, 40000.0, 6.0, 1.0, 12.0), spec(shapeBell, 30000.0, 6.0, 1.0, 12.0), 192000.0);
    // Q is clamped into 0.025 .. 40 (this line and the next).
    same(spec(shapeBell, 1000.0, 6.0, 0.01, 12.0), spec(shapeBell, 1000.0, 6.0, 0.025, 12.0), 48000.0);
    same(spec(shapeBell, 1000.0, 6.0, 100.0, 12.0), spec(shapeBell, 1000.0, 6.0, 40.0, 12.0), 48000.0);
    // With 12 dB gain, proportional Q on q = 1 responds as a plain q of 1.24.
    same(spec(shapeBell, 1000.0, 12.0, 1.24, 12.0), spec(shapeBell, 1000.0, 12.0, 1.0, 12.0, true), 48000.0);
    // Notches are held to 0.49·fs, here 21609 Hz.
    same(spec(shapeNotch, 30000.0, 0.0, 1.0, 12.0), spec(shapeNotch, 0.49 * 44100.0, 0.0, 1.0, 12.0), 44100.0);
    const AnalogDesign wall =
        same(spec(shapeHighCut, 30000.0, 0.0, 1.0, 99.0), spec(shapeHighCut, 0.45 * 44100.0, 0.0, 1.0, 99.0), 44100.0);
    // The brick wall is held to 0.45·fs = 19845 Hz and prewarps at that clamped corner.
    EXPECT_DOUBLE_EQ(wall.prewarp, 2.0 * pi * 19845.0);
    // Unlike the notch, a bell at 30 kHz at 44.1 kHz keeps its full 6 dB at 30 kHz.
    EXPECT_NEAR(db(designAnalog(spec(shapeBell, 30000.0, 6.0, 1.0, 12.0), 44100.0).response(2.0 * pi * 30000.0)), 6.0,
                1e-9);

    // Slope 96 gives a bell cascade of 8 sections.
    const AnalogDesign bell8 = designAnalog(spec(shapeBell, 1000.0, 6.0, 1.0, 96.0), 48000.0);
    EXPECT_EQ(bell8.sectionCount, 8);
    EXPECT_TRUE(bell8.checkError);
    // Order 1 Bells are checked too: a single section near Nyquist can be off as much as a cascade.
    EXPECT_TRUE(designAnalog(spec(shapeBell, 1000.0, 6.0, 1.0, 12.0), 48000.0).checkError);
    EXPECT_NEAR(db(bell8.response(2.0 * pi * 1000.0)), 6.0, 1e-9);
    // Far below the centre the cascade returns to within 1e-6 dB of flat.
    EXPECT_NEAR(db(bell8.response(2.0 * pi * 1.0)), 0.0, 1e-6);
}

TEST(AnalogDesign, TiltFollowsItsPowerLaw)
{
    for (double gain : {-10.0, -3.0, 4.0, 10.0})
    {
        const double f0 = 1000.0;
        const AnalogDesign d = designAnalog(spec(shapeTilt, f0, gain, 1.0, 0.0), 48000.0);
        // A tilt is always 12 sections and crosses 0 dB at its centre.
        EXPECT_EQ(d.sectionCount, 12);
        EXPECT_NEAR(db(d.response(2.0 * pi * f0)), 0.0, 1e-12);
        double worst = 0.0;
        for (int i = 0; i <= 200; ++i)
        {
            // 201 log-spaced points from 20 Hz to 20 kHz.
            const double hz = 20.0 * std::pow(1000.0, i / 200.0);
            // The gain is spread over log2(1000) ≈ 9.97 octaves: at 20 Hz with +10 dB that is
            // 10·log2(0.02)/9.97 ≈ −5.66 dB.
            const double ideal = gain * std::log2(hz / f0) / std::log2(1000.0);
            worst = std::max(worst, std::abs(db(d.response(2.0 * pi * hz)) - ideal));
        }
        EXPECT_LE(worst, 0.04) << gain;
    }
    const AnalogDesign plus10 = designAnalog(spec(shapeTilt, 1000.0, 10.0, 1.0, 0.0), 48000.0);
    // One octave up at +10 dB: 10/9.966 ≈ 1.003 dB.
    EXPECT_NEAR(db(plus10.response(2.0 * pi * 2000.0)), 1.003, 0.01);
    // At the largest depth pole and zero of neighbouring pairs meet; the design stays finite.
    const AnalogDesign steep = designAnalog(spec(shapeTilt, 1000.0, 60.0, 1.0, 0.0), 48000.0);
    EXPECT_TRUE(std::isfinite(std::abs(steep.response(2.0 * pi * 50.0))));
}

TEST(AnalogDesign, TiltShelfIsCentredOnItsGain)
{
    for (double slope : {6.0, 12.0, 30.0})
    {
        const AnalogDesign d = designAnalog(spec(shapeTiltShelf, 1000.0, 12.0, 1.0, slope), 48000.0);
        // A 12 dB tilt shelf splits its gain evenly: −6 dB far below the centre, +6 dB far above,
        // 0 dB at the centre.
        EXPECT_NEAR(db(d.response(2.0 * pi * 0.5)), -6.0, 0.01) << slope;
        EXPECT_NEAR(db(d.response(2.0 * pi * 1e6)), 6.0, 0.01) << slope;
        EXPECT_NEAR(db(d.response(2.0 * pi * 1000.0)), 0.0, 1e-9) << slope;
    }
}

TEST(AnalogDesign, BandPassAndNotchReferencesForEverySlope)
{
    // 100 slopes, 0 to 99 dB/oct, each at a narrow, medium and wide Q.
    for (double slope = 0.0; slope <= 99.0; slope += 1.0)
        for (double q : {0.025, 0.7, 40.0})
        {
            const AnalogDesign bp = designAnalog(spec(shapeBandPass, 2000.0, 0.0, q, slope), 48000.0);
            const AnalogDesign notch = designAnalog(spec(shapeNotch, 2000.0, 0.0, q, slope), 48000.0);
            EXPECT_NEAR(std::abs(bp.response(2.0 * pi * 2000.0)), 1.0, 1e-9) << slope << " " << q;
            EXPECT_NEAR(std::abs(notch.response(0.0)), 1.0, 1e-9) << slope << " " << q;
            EXPECT_LE(bp.sectionCount, 12);
            EXPECT_LE(notch.sectionCount, 12);
            EXPECT_TRUE(bp.checkError);
            // The notch must stay a deep null at its centre for every slope.
            EXPECT_LT(std::abs(notch.response(2.0 * pi * 2000.0)), 1e-6) << slope << " " << q;
        }
}

TEST(AnalogDesign, EveryShapeAndSlopeIsStableAndFits)
{
    // Shapes 0..9 with every half-dB slope; a single unstable pole fails the loop.
    for (int shape = 0; shape <= 9; ++shape)
        for (double slope = 0.0; slope <= 99.0; slope += 0.5)
            for (double q : {0.025, 1.0, 40.0})
            {
                const AnalogDesign d = designAnalog(spec(shape, 500.0, -8.0, q, slope), 44100.0);
                ASSERT_LE(d.sectionCount, AnalogDesign::maxSections);
                for (int i = 0; i < d.sectionCount; ++i)
                {
                    const AnalogSection& s = d.sections[static_cast<std::size_t>(i)];
                    for (int k = 0; k < s.poleCount; ++k)
                        EXPECT_LT(s.poles[static_cast<std::size_t>(k)].real(), 0.0) << shape << " " << slope;
                    if (s.poleCount == 2)
                        EXPECT_TRUE(s.poles[1] == std::conj(s.poles[0]) ||
                                    (s.poles[0].imag() == 0.0 && s.poles[1].imag() == 0.0));
                }
                EXPECT_TRUE(std::isfinite(std::abs(d.response(2.0 * pi * 1234.0))));
            }
}

TEST(AnalogDesign, FractionalCutsFollowTheirSlope)
{
    // Between 4 and 8 times the corner the level falls as the keyed slope's ideal curve does; steep slopes are
    // measured nearer the corner, between the points where that curve stands at -15 and -45 dB, since their
    // prototypes are fitted above -60 dB only.
    for (double slope : {1.0, 4.5, 6.5, 13.0, 25.0, 49.0, 95.0})
    {
        const AnalogDesign d = designAnalog(spec(shapeHighCut, 100.0, 0.0, 1.0, slope), 48000.0);
        // lround rounds halves away from zero, so 6.5 is keyed as 7.
        const double keyed = std::lround(slope);
        const auto idealDb = [keyed](double ratio) { return -10.0 * std::log10(1.0 + std::pow(ratio, keyed / 3.0)); };
        // Inverse of idealDb: slope 95 gives ratioAt(−15) = 30.62^(3/95) ≈ 1.114, far inside 4,
        // while slope 1 yields a huge ratio and is capped at 4.
        const auto ratioAt = [keyed](double levelDb)
        { return std::pow(std::pow(10.0, -levelDb / 10.0) - 1.0, 3.0 / keyed); };
        const double r1 = std::min(4.0, ratioAt(-15.0)), r2 = std::min(8.0, ratioAt(-45.0));
        const double a = db(d.response(2.0 * pi * 100.0 * r1));
        const double b = db(d.response(2.0 * pi * 100.0 * r2));
        EXPECT_NEAR(b - a, idealDb(r2) - idealDb(r1), 0.07) << slope;
        // Every fractional cut keeps its corner near −3.01 dB.
        EXPECT_NEAR(db(d.response(2.0 * pi * 100.0)), -3.0103, 0.032) << slope;
    }
}

TEST(FractionalPrototypes, TablesAreCompleteStableAndFitTheirTarget)
{
    int keys = 0;
    int poles = 0;
    int zeros = 0;
    int previous = 0;
    for (const auto& e : fractionalPrototypeIndex)
    {
        // Keys strictly ascend and each entry's pole and zero ranges start where the previous ones
        // ended, so the tables are packed without gaps or overlaps.
        EXPECT_GT(e.key, previous);
        previous = e.key;
        EXPECT_EQ(e.poleStart, poles);
        EXPECT_EQ(e.zeroStart, zeros);
        ++keys;
        poles += e.poleCount;
        zeros += e.zeroCount;
    }
    EXPECT_EQ(keys, 141);
    EXPECT_EQ(poles, 846);
    EXPECT_EQ(zeros, 248);
    EXPECT_EQ(fractionalPrototypeIndex.front().key, 2);
    EXPECT_EQ(fractionalPrototypeIndex.back().key, 192);

    PrototypeZpk zpk;
    // Keys absent from the index report false.
    EXPECT_FALSE(fractionalPrototype(3, 1.0, zpk));
    EXPECT_FALSE(fractionalPrototype(97, 1.0, zpk));
    ASSERT_TRUE(fractionalPrototype(24, 1.0, zpk));
    ASSERT_EQ(zpk.poleCount, 1);
    // Key 24 is 1/(1+w⁴), second-order Butterworth: one stored pole at 45° stands for its
    // conjugate pair.
    EXPECT_NEAR(zpk.poles[0].real(), -0.7071067811865476, 1e-15);
    EXPECT_NEAR(zpk.poles[0].imag(), 0.7071067811865475, 1e-15);
    ASSERT_TRUE(fractionalPrototype(36, 1.0, zpk));
    ASSERT_EQ(zpk.poleCount, 2);
    // Key 36 is third order: one complex pole for the pair plus the real pole at −1.
    EXPECT_NEAR(std::abs(zpk.poles[0] - Cx{-0.5, 0.8660254037844387}), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(zpk.poles[1] - Cx{-1.0, 0.0}), 0.0, 1e-15);

    // The fit holds over the prototype range a band can reach (1e-4 .. 1e4 rad/s) where the target is above -60 dB.
    double worst = 0.0;
    for (const auto& e : fractionalPrototypeIndex)
    {
        ASSERT_TRUE(fractionalPrototype(e.key, 1.0, zpk));
        for (int i = 0; i < zpk.poleCount; ++i)
            ASSERT_LT(zpk.poles[static_cast<std::size_t>(i)].real(), 0.0) << e.key;
        for (int i = 0; i < zpk.zeroCount; ++i)
        {
            ASSERT_LT(zpk.zeros[static_cast<std::size_t>(i)].real(), 0.0) << e.key;
            ASSERT_EQ(zpk.zeros[static_cast<std::size_t>(i)].imag(), 0.0) << e.key;
        }
        // Keys that are multiples of 12 have an integer-order target w^(2n) and skip the fit
        // sweep.
        if (e.key % 12 == 0)
            continue;
        AnalogDesign d;
        designFractionalCut(d, false, e.key, 1.0, 1.0);
        for (int i = 0; i <= 1600; ++i)
        {
            // 1601 points, 200 per decade; the target falls monotonically, so the sweep stops at
            // the first point below −60 dB.
            const double w = std::pow(10.0, -4.0 + 8.0 * i / 1600.0);
            const double target = -10.0 * std::log10(1.0 + std::pow(w, e.key / 6.0));
            if (target < -60.0)
                break;
            worst = std::max(worst, std::abs(db(d.response(w)) - target));
            ASSERT_LE(std::abs(db(d.response(w)) - target), 0.031) << e.key << " at " << w;
        }
    }
    // Reports the worst deviation in the test's XML output.
    RecordProperty("worst_fit_db", std::to_string(worst));
}

TEST(FractionalPrototypes, QFactorScalesTheHighestQPair)
{
    PrototypeZpk plain;
    PrototypeZpk doubled;
    ASSERT_TRUE(fractionalPrototype(50, 1.0, plain));
    ASSERT_TRUE(fractionalPrototype(50, 2.0, doubled));
    auto highestQ = [](const PrototypeZpk& z)
    {
        double best = 0.0;
        for (int i = 0; i < z.poleCount; ++i)
        {
            const Cx p = z.poles[static_cast<std::size_t>(i)];
            // Only the upper member of each pair is stored; its Q is |p|/(−2·Re p).
            if (p.imag() > 0.0)
                best = std::max(best, std::abs(p) / (-2.0 * p.real()));
        }
        return best;
    };
    EXPECT_NEAR(highestQ(doubled), 2.0 * highestQ(plain), 1e-12);

    // Low keys hold no complex pair: Q leaves them unchanged.
    for (int key : {2, 7, 14})
    {
        ASSERT_TRUE(fractionalPrototype(key, 1.0, plain));
        ASSERT_TRUE(fractionalPrototype(key, 3.0, doubled));
        ASSERT_EQ(plain.poleCount, doubled.poleCount);
        for (int i = 0; i < plain.poleCount; ++i)
            EXPECT_EQ(plain.poles[static_cast<std::size_t>(i)], doubled.poles[static_cast<std::size_t>(i)]);
    }

    // A Q small enough to split the pair into two real poles appends the second one.
    ASSERT_TRUE(fractionalPrototype(50, 1.0, plain));
    // A Q of 0.05 splits the pair into two real poles, adding one to the count, and the poles must
    // stay ordered by rising magnitude.
    ASSERT_TRUE(fractionalPrototype(50, 0.05, doubled));
    EXPECT_EQ(doubled.poleCount, plain.poleCount + 1);
    for (int i = 1; i < doubled.poleCount; ++i)
        EXPECT_LE(std::abs(doubled.poles[static_cast<std::size_t>(i - 1)]),
                  std::abs(doubled.poles[static_cast<std::size_t>(i)]));
}

TEST(AnalogDesign, SmithDivision)
{
    // For ordinary operands it must equal std::complex division exactly.
    EXPECT_EQ(divideComplex(Cx{1.0, 2.0}, Cx{3.0, -4.0}), Cx(1.0, 2.0) / Cx(3.0, -4.0));
    // With 1e300 parts a naive |d|² would overflow to infinity; Smith's scaling still gives 1 +
    // 0i.
    const Cx big = divideComplex(Cx{1e300, 1e300}, Cx{1e300, 1e300});
    EXPECT_NEAR(big.real(), 1.0, 1e-15);
    EXPECT_NEAR(big.imag(), 0.0, 1e-15);
    // Here a naive |d|² = 1e−600 underflows to zero; the result must be −i.
    const Cx small = divideComplex(Cx{1e-300, 0.0}, Cx{0.0, 1e-300});
    EXPECT_NEAR(small.imag(), -1.0, 1e-15);
    EXPECT_FALSE(std::isfinite(divideComplex(Cx{1.0, 0.0}, Cx{0.0, 0.0}).real()));

    AnalogSection onAxis;
    onAxis.poleCount = 2;
    onAxis.poles = {Cx{0.0, 100.0}, Cx{0.0, -100.0}};
    // Evaluating at ω = 100 lands on the pole j100, so the result is non-finite.
    const Cx h = onAxis.response(100.0);
    EXPECT_FALSE(std::isfinite(h.real()) && std::isfinite(h.imag()));

    AnalogDesign empty;
    empty.gain = 2.0;
    // With no sections the response is just the design's gain.
    EXPECT_EQ(empty.response(1.0), Cx(2.0, 0.0));
    AnalogDesign full;
    for (int i = 0; i < 14; ++i)
        full.addSection(AnalogSection{});
    // Fourteen additions leave 12 sections: addSection drops those past the limit.
    EXPECT_EQ(full.sectionCount, 12);
}
