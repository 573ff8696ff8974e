#include "core/ParameterChoices.h"
#include "tests/engine/EngineTestHelpers.h"

#include "engine/EqEngine.h"
#include "engine/design/Digitise.h"
#include "engine/runtime/AutoGain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace
{

using namespace zolt;
using namespace zolt::enginetest;
using C = std::complex<double>;

// Published 48 kHz coefficients of the two loudness pre-filter stages.
double publishedKWeightingDb(double f)
{
    const double w = 2.0 * std::numbers::pi * f / 48000.0;
    const C z1 = std::polar(1.0, -w), z2 = z1 * z1;
    const C shelf = (1.53512485958697 - 2.69169618940638 * z1 + 1.19839281085285 * z2) /
                    (1.0 - 1.69065929318241 * z1 + 0.73248077421585 * z2);
    const C high = (1.0 - 2.0 * z1 + z2) / (1.0 - 1.99004745483398 * z1 + 0.99007225036621 * z2);
    return 10.0 * std::log10(std::norm(shelf * high));
}

TEST(AutoGain, KWeightingIsTheLoudnessPreFilter)
{
    // The analog forms follow the published digital stages where the bilinear warping is negligible (the
    // published high-pass carries a constant 0.04 dB passband offset, so the curves are compared relative to
    // 1 kHz), and put the shelf's 1 kHz value at 0.667 dB, where the published filter has it (a shelf centred
    // between its corners would read 0.455 dB there).
    auto analogDb = [](double f) { return 10.0 * std::log10(kWeightingPower(f)); };
    for (double f : {20.0, 50.0, 100.0, 300.0, 1681.97, 3000.0, 5000.0})
        EXPECT_NEAR(analogDb(f) - analogDb(1000.0), publishedKWeightingDb(f) - publishedKWeightingDb(1000.0), 0.02)
            << f;
    const double u = 1000.0 / 38.13547087602444, q = 0.5003270373238773;
    const double highPassDb = 10.0 * std::log10(std::pow(u, 4) / (std::pow(1.0 - u * u, 2) + std::pow(u / q, 2)));
    EXPECT_NEAR(analogDb(1000.0) - highPassDb, 0.667, 0.01); // the warping of the digital form is 0.006 dB here
    EXPECT_NEAR(analogDb(20000.0), 4.0, 0.05);
}

// An independent evaluation of the estimate for Bells (order 1) and Low Shelves (order 2) from their
// closed-form analog responses.
struct RefBand
{
    int shape; // 0 Bell, 1 Low Shelf
    double f, gainDb, q;
    int place;
};

double referenceAutoGain(const std::vector<RefBand>& bands)
{
    auto kPower = [](double f)
    {
        const double vh = std::pow(10.0, 3.99984 / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double q = 0.7071752369554196, t = f / 1681.974450955533;
        const double shelf =
            (std::pow(1.0 - vh * t * t, 2) + std::pow(vb * t / q, 2)) / (std::pow(1.0 - t * t, 2) + std::pow(t / q, 2));
        const double u = f / 38.13547087602444, qh = 0.5003270373238773;
        const double high = std::pow(u, 4) / (std::pow(1.0 - u * u, 2) + std::pow(u / qh, 2));
        return shelf * high;
    };
    auto power = [](const RefBand& b, double f)
    {
        const double w0 = 2.0 * std::numbers::pi * b.f, w = 2.0 * std::numbers::pi * f;
        auto section = [w](double wz, double qz, double wp, double qp)
        {
            const double num = std::pow(wz * wz - w * w, 2) + std::pow(w * wz / qz, 2);
            const double den = std::pow(wp * wp - w * w, 2) + std::pow(w * wp / qp, 2);
            return num / den;
        };
        if (b.shape == shapeBell)
        {
            const double a = std::pow(10.0, b.gainDb / 40.0);
            return section(w0, b.q / a, w0, b.q * a);
        }
        const double g = std::pow(10.0, b.gainDb / 80.0), q = b.q / std::sqrt(2.0);
        return section(w0 * g, q, w0 / g, q);
    };
    double sum = 0.0, norm = 0.0;
    for (int i = 0; i < 64; ++i)
    {
        const double f = 20.0 * std::pow(1000.0, i / 63.0);
        double l = 1, r = 1, m = 1, s = 1;
        for (const auto& b : bands)
        {
            const double p = power(b, f);
            l *= (b.place == placeStereo || b.place == placeLeft) ? p : 1.0;
            r *= (b.place == placeStereo || b.place == placeRight) ? p : 1.0;
            m *= b.place == placeMid ? p : 1.0;
            s *= b.place == placeSide ? p : 1.0;
        }
        sum += 0.5 * (l + r) * (0.8 * m + 0.2 * s) * kPower(f);
        norm += kPower(f);
    }
    return -10.0 * std::log10(std::max(sum / norm, 1e-12));
}

TEST(AutoGain, ValuesOfBandSetsAgainstAnIndependentEvaluation)
{
    const std::vector<std::vector<RefBand>> sets = {
        {{0, 1000.0, 6.0, 1.0, 0}},
        {{0, 1000.0, -6.0, 1.0, 0}},
        {{0, 150.0, 9.0, 0.7, 1}},                            // Left only
        {{0, 3000.0, -8.0, 2.0, 3}, {0, 200.0, 5.0, 1.0, 4}}, // Mid and Side
        {{1, 120.0, 6.0, 1.0, 0}, {0, 5000.0, -3.0, 1.5, 2}}, // a shelf and a Right Bell
    };
    for (const auto& set : sets)
    {
        AutoGainBands bands{};
        for (std::size_t i = 0; i < set.size(); ++i)
        {
            bands[i].spec.shape = set[i].shape;
            bands[i].spec.frequency = set[i].f;
            bands[i].spec.gain = set[i].gainDb;
            bands[i].spec.q = set[i].q;
            bands[i].spec.slope = 12.0;
            bands[i].placement = set[i].place;
            bands[i].active = true;
        }
        AutoGainDesigns scratch{};
        EXPECT_NEAR(computeAutoGain(bands, 48000.0, scratch), referenceAutoGain(set), 1e-6);
    }
    AutoGainBands single{};
    single[0] = {FilterSpec{0, 1000.0, 6.0, 1.0, 12.0, false}, 0, true};
    AutoGainDesigns scratch{};
    EXPECT_NEAR(computeAutoGain(single, 48000.0, scratch), -1.366, 0.002);
}

TEST(AutoGain, OnlyActiveNonFlatGainShapesCount)
{
    AutoGainDesigns scratch{};
    AutoGainBands bands{};
    EXPECT_EQ(computeAutoGain(bands, 48000.0, scratch), 0.0);
    bands[0] = {FilterSpec{0, 1000.0, 0.0, 1.0, 12.0, false}, 0, true};  // 0 dB
    bands[1] = {FilterSpec{0, 1000.0, 6.0, 1.0, 12.0, false}, 0, false}; // off
    bands[2] = {FilterSpec{2, 1000.0, 6.0, 1.0, 24.0, false}, 0, true};  // a cut
    bands[3] = {FilterSpec{5, 1000.0, 6.0, 1.0, 12.0, false}, 0, true};  // a notch
    EXPECT_EQ(computeAutoGain(bands, 48000.0, scratch), 0.0);
}

TEST(AutoGain, ComputedAtMostEveryFourthUpdateAndOnlyAfterAChange)
{
    AutoGain autoGain;
    autoGain.reset();
    ParameterSnapshot s;
    s.bands[0] = bell(1000.0, 6.0);
    // A band moving at every update: computations at updates 1, 5, 9, ...
    std::vector<int> countdowns;
    for (int k = 0; k < 9; ++k)
    {
        s.bands[0].freq = 1000.0 + k;
        autoGain.update(s, 48000.0);
        countdowns.push_back(autoGain.getCountdown());
    }
    EXPECT_EQ(countdowns, (std::vector<int>{4, 3, 2, 1, 4, 3, 2, 1, 4}));
    // Unchanged: nothing more is computed.
    for (int k = 0; k < 6; ++k)
        autoGain.update(s, 48000.0);
    EXPECT_EQ(autoGain.getCountdown(), 0);
    const double before = autoGain.getGainDb();
    // A change of an inactive band starts a computation without changing the result.
    s.bands[7].freq = 250.0;
    autoGain.update(s, 48000.0);
    EXPECT_EQ(autoGain.getCountdown(), 4);
    EXPECT_EQ(autoGain.getGainDb(), before);
}

TEST(AutoGain, EngineAppliesItAndFreezesItWhenSwitchedOff)
{
    ParameterSnapshot s;
    s.bands[0] = bell(1000.0, 6.0);
    s.autogain = true;
    EqEngine engine;
    engine.prepare(48000.0, 512, 2, 0, 1);
    render(engine, noise(512, 1), {{512, s}}, fixedBlocks(512));
    EXPECT_NEAR(engine.getAutoGainDb(), -1.366, 0.002);
    ParameterSnapshot off = s;
    off.autogain = false;
    off.bands[0].gain = 12.0;
    render(engine, noise(512, 1), {{512, off}}, fixedBlocks(512));
    EXPECT_NEAR(engine.getAutoGainDb(), -1.366, 0.002);       // frozen
    EXPECT_EQ(engine.getOutputStage().outputDesired[0], 1.0); // but not applied
}

} // namespace
