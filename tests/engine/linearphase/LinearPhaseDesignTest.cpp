/*
 * Tests the linear-phase design path from band settings to FIR kernels. A symmetric kernel is
 * built from a magnitude target and checked against a closed-form bell. Then designKernelSet is
 * checked for the entries it produces per settings, the matrix kernels used per placement, and the
 * display curves. Further tests show that the static matrix plus the scaled dynamic matrix equals
 * the band at full range, and that a PartitionedConvolver with a Mid band leaves the side signal
 * alone. Sets adopted by the convolver come back through a KernelMailbox and are deleted by the
 * caller.
 */
#include "engine/linearphase/LinearPhaseDesign.h"
#include "core/ParameterChoices.h"
#include "engine/design/AnalogDesign.h"
#include "engine/design/FilterSpec.h"
#include "engine/linearphase/PartitionedConvolver.h"
#include "engine/linearphase/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>

namespace zolt
{
namespace
{

// Closed-form analog peaking filter, independent of the band design code.
double bellMagnitude(double f, double f0, double gainDb, double q)
{
    // a is the square root of the linear gain, so at f = f0 the magnitude is a². A 6 dB gain gives
    // a ≈ 1.41 and a peak of about 2.
    const double a = std::pow(10.0, gainDb / 40.0);
    const std::complex<double> s(0.0, f / f0);
    return std::abs((s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0));
}

std::vector<double> spectrumMagnitude(const std::vector<double>& kernel)
{
    RealFft fft;
    fft.setup(static_cast<int>(kernel.size()));
    // A real FFT of length N gives N/2+1 bins, from DC to Nyquist.
    std::vector<double> re(kernel.size() / 2 + 1), im(re.size()), mag(re.size());
    fft.forward(kernel.data(), re.data(), im.data());
    for (std::size_t k = 0; k < re.size(); ++k)
        mag[k] = std::hypot(re[k], im[k]);
    return mag;
}

TEST(LinearPhaseKernel, RealisesTheMagnitudeAndIsSymmetric)
{
    const auto sizes = linearPhaseSizes(1, 48000.0);
    const int n = sizes.firLength;
    std::vector<double> target(static_cast<std::size_t>(n / 2 + 1));
    for (std::size_t k = 0; k < target.size(); ++k)
        target[k] = bellMagnitude(static_cast<double>(k) * sizes.sampleRate / n, 1000.0, 6.0, 1.0);
    RealFft fftN;
    fftN.setup(n);
    const auto kernel = linearPhaseKernel(target, fftN);

    // Sample 0 is zero and the taps mirror around N/2, so the kernel is linear-phase with a delay
    // of N/2 samples.
    EXPECT_EQ(kernel[0], 0.0);
    for (int j = 1; j < n / 2; ++j)
        ASSERT_NEAR(kernel[static_cast<std::size_t>(n / 2 + j)], kernel[static_cast<std::size_t>(n / 2 - j)], 1e-15);

    // Centred on N/2: the delay is removed by rotating back before comparing magnitudes.
    const auto mag = spectrumMagnitude(kernel);
    // The four lowest bins are not compared, just as frequencies under 50 Hz are skipped in the
    // curve check below.
    for (std::size_t k = 4; k < mag.size(); ++k)
        ASSERT_NEAR(20.0 * std::log10(mag[k] / target[k]), 0.0, 0.1) << k;

    const auto curve = displayCurve(kernel, sizes, fftN);
    ASSERT_EQ(curve.size(), 512u);
    for (int i = 0; i < 512; ++i)
    {
        // 512 log-spaced points from 5 Hz up to 5·8000 Hz, capped at 24 kHz.
        const double f = std::min(24000.0, 5.0 * std::pow(8000.0, i / 511.0));
        if (f > 50.0)
            EXPECT_NEAR(curve[static_cast<std::size_t>(i)], 20.0 * std::log10(bellMagnitude(f, 1000.0, 6.0, 1.0)), 0.1)
                << f;
    }
}

// Bands not listed stay default-constructed.
LinearPhaseSettings settingsWith(std::initializer_list<std::pair<int, BandParams>> bands, int lpres = 1,
                                 int channels = 2)
{
    LinearPhaseSettings s;
    s.lpres = lpres;
    s.channels = channels;
    for (const auto& [index, band] : bands)
        s.bands[static_cast<std::size_t>(index)] = band;
    return s;
}

BandParams bell(double freq, double gain, int place = 0)
{
    BandParams b;
    b.used = true;
    b.shape = shapeBell;
    b.freq = freq;
    b.gain = gain;
    b.place = place;
    b.dyn = false;
    return b;
}

BandParams dynamicBell(double freq, double range, int place = 0)
{
    // Static gain is 3 dB; range gives the dynamic swing on top of it.
    BandParams b = bell(freq, 3.0, place);
    b.dyn = true;
    b.range = range;
    return b;
}

// Both display curves must match the analog response of the same band spec, evaluated at angular
// frequency 2πf.
TEST(LinearPhaseDesign, KernelSpectrumFollowsTheBandDesign)
{
    const auto sizes = linearPhaseSizes(2, 48000.0);
    const auto band = bell(1000.0, 6.0);
    const auto spec = filterSpecFor(band, 100.0);
    const AnalogDesign design = designAnalog(spec, sizes.sampleRate);
    std::unique_ptr<KernelSet> set(designKernelSet(settingsWith({{0, band}}), sizes));
    ASSERT_FALSE(set->empty);
    ASSERT_EQ(set->entries.size(), 1u);
    for (int i = 0; i < 512; ++i)
    {
        const double f = std::min(24000.0, 5.0 * std::pow(8000.0, i / 511.0));
        if (f < 50.0)
            continue;
        const double expected = 20.0 * std::log10(std::abs(design.response(2.0 * std::numbers::pi * f)));
        EXPECT_NEAR(set->curveLeft[static_cast<std::size_t>(i)], expected, 0.1) << f;
        EXPECT_NEAR(set->curveRight[static_cast<std::size_t>(i)], expected, 0.1) << f;
    }
}

struct EntryRow
{
    const char* name;
    LinearPhaseSettings settings;
    int character;
    std::vector<int> indices;
    bool empty;
};

// -1 and -2 are entries that belong to no band, and other indices are dynamic bands. With nine
// dynamic bands only eight get entries at medium resolution, and none do at very high. A mono Side
// band fills a dynamic slot, so band 8 also misses out.
TEST(LinearPhaseDesign, EntriesPerSettings)
{
    LinearPhaseSettings nine;
    for (int b = 0; b < 9; ++b)
        nine.bands[static_cast<std::size_t>(b)] = dynamicBell(200.0 * (b + 1), -6.0);
    LinearPhaseSettings nineVeryHigh = nine;
    nineVeryHigh.lpres = resolutionVeryHigh;

    BandParams allPass = bell(500.0, 0.0);
    allPass.shape = shapeAllPass;
    BandParams cut = bell(100.0, 0.0);
    cut.shape = shapeLowCut;
    BandParams focusBand = dynamicBell(1000.0, -6.0);
    focusBand.focus = true;
    BandParams offBand = dynamicBell(1000.0, -6.0);
    offBand.on = false;

    // A dynamic Side band in mono uses up a dynamic slot without adding an entry.
    LinearPhaseSettings monoSide = settingsWith({{0, dynamicBell(100.0, -3.0, 4)}}, 1, 1);
    for (int b = 1; b < 9; ++b)
        monoSide.bands[static_cast<std::size_t>(b)] = dynamicBell(200.0 * (b + 1), -6.0);

    const EntryRow rows[] = {
        {"noBand", LinearPhaseSettings{}, 1, {}, true},
        {"onlyAllPass", settingsWith({{3, allPass}}), 0, {}, true},
        {"switchedOffBand", settingsWith({{3, offBand}}), 0, {}, true},
        {"eightOfNineDynamicAtMedium", nine, 0, {-1, 0, 1, 2, 3, 4, 5, 6, 7}, false},
        {"noDynamicAtVeryHigh", nineVeryHigh, 0, {-1}, false},
        {"focusBandHasNoDynamicKernel", settingsWith({{2, focusBand}}), 0, {-1}, false},
        {"zeroRangeIsStatic", settingsWith({{2, dynamicBell(1000.0, 0.0)}}), 0, {-1}, false},
        {"satinWithGainBand", settingsWith({{0, bell(1000.0, 3.0)}}), 1, {-1, -2}, false},
        {"tubeWithOnlyCuts", settingsWith({{0, cut}}), 2, {-1}, false},
        {"monoSideCountsButAddsNothing", monoSide, 0, {-1, 1, 2, 3, 4, 5, 6, 7}, false},
    };
    for (const auto& row : rows)
    {
        auto settings = row.settings;
        settings.character = row.character;
        std::unique_ptr<KernelSet> set(designKernelSet(settings, linearPhaseSizes(settings.lpres, 48000.0)));
        EXPECT_EQ(set->empty, row.empty) << row.name;
        std::vector<int> indices;
        for (const auto& e : set->entries)
            indices.push_back(e.index);
        EXPECT_EQ(indices, row.indices) << row.name;
        // An empty set must also leave the display curve flat at 0 dB.
        if (row.empty)
            for (int i = 0; i < 512; ++i)
                EXPECT_EQ(set->curveLeft[static_cast<std::size_t>(i)], 0.0f) << row.name;
    }
}

TEST(LinearPhaseDesign, MatrixKernelsFollowPlacement)
{
    const auto sizes = linearPhaseSizes(0, 48000.0);
    auto kernelsUsed = [&](const LinearPhaseSettings& s)
    {
        std::unique_ptr<KernelSet> set(designKernelSet(s, sizes));
        std::vector<bool> used;
        // The four kernels form the 2×2 channel matrix. A Mid band (place 3) uses all four. Place
        // 1 uses only the first and last. A Side band in mono needs only the first.
        for (const auto& k : set->entries.at(0).re)
            used.push_back(!k.empty());
        return used;
    };
    EXPECT_EQ(kernelsUsed(settingsWith({{0, bell(1000.0, 3.0, 3)}})), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(kernelsUsed(settingsWith({{0, bell(1000.0, 3.0, 1)}})), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(kernelsUsed(settingsWith({{0, bell(1000.0, 3.0, 4)}}, 0, 1)),
              (std::vector<bool>{true, false, false, false}));
}

TEST(LinearPhaseDesign, StaticPlusScaledDynamicKernelIsTheBandAtFullRange)
{
    const auto sizes = linearPhaseSizes(0, 48000.0);
    const int bins = sizes.firLength / 2 + 1;
    for (const int place : {0, 1, 3, 4})
    {
        auto settings = settingsWith({{0, bell(300.0, -2.0)}, {5, dynamicBell(2000.0, -8.0, place)}});
        settings.depth = 150.0;
        const auto targets = targetResponses(settings, sizes);
        ASSERT_EQ(targets.size(), 2u);
        const auto& t = targets[1];
        ASSERT_TRUE(t.dynamic);
        // Range -8 at depth 150 gives -12 dB, so the scale is 10^(-12/20) − 1 ≈ -0.749.
        EXPECT_NEAR(t.dynamicScale, std::pow(10.0, -12.0 / 20.0) - 1.0, 1e-15);
        const auto m = channelResponses(targets, 2, bins, false);
        const auto matrix = responseMatrix(m, 2);
        const auto dyn = dynamicMatrix(t, m, matrix, 2);

        // The same settings with the band's gain at gain + range x depth.
        auto full = settings;
        // With depth 1.5 this gain becomes -5 · 1.5 = -7.5 dB, the same as (3 − 8) · 1.5 for the
        // dynamic band at full range.
        full.bands[5].gain = 3.0 + (-8.0 * 150.0 / 100.0) / 1.5; // filterSpecFor scales the gain by depth
        full.bands[5].dyn = false;
        const auto fullMatrix = responseMatrix(channelResponses(targetResponses(full, sizes), 2, bins, false), 2);
        for (std::size_t k = 0; k < 4; ++k)
        {
            ASSERT_EQ(matrix[k].empty(), fullMatrix[k].empty());
            if (matrix[k].empty())
                continue;
            // Every 37th bin is enough to catch a wrong matrix; an empty dynamic kernel counts as
            // zero.
            for (std::size_t b = 0; b < static_cast<std::size_t>(bins); b += 37)
            {
                const double d = dyn[k].empty() ? 0.0 : dyn[k][b];
                ASSERT_NEAR(matrix[k][b] + t.dynamicScale * d, fullMatrix[k][b], 1e-9) << place << " " << k << " " << b;
            }
        }
    }
}

TEST(LinearPhaseDesign, MidBandLeavesTheSideSignalAlone)
{
    const auto sizes = linearPhaseSizes(0, 48000.0);
    KernelMailbox mailbox;
    PartitionedConvolver conv(sizes);
    conv.adoptInitialSet(designKernelSet(settingsWith({{0, bell(1000.0, 9.0, 3)}}, 0), sizes));
    const std::size_t total = 4 * static_cast<std::size_t>(sizes.firLength);
    std::mt19937 rng(3);
    std::normal_distribution<double> dist(0.0, 0.3);
    std::vector<double> l(total), r(total), outL(total), outR(total), dryL(total), dryR(total);
    for (std::size_t i = 0; i < total; ++i)
    {
        l[i] = dist(rng);
        r[i] = dist(rng);
    }
    const double* in[2] = {l.data(), r.data()};
    double* out[2] = {outL.data(), outR.data()};
    double* dry[2] = {dryL.data(), dryR.data()};
    conv.process(in, 2, static_cast<int>(total), out, dry, nullptr, nullptr, mailbox);
    double sideError = 0.0, midChange = 0.0;
    // The first firLength + latency samples are skipped before comparing.
    for (std::size_t i = static_cast<std::size_t>(sizes.firLength + sizes.latency); i < total; ++i)
    {
        sideError = std::max(sideError, std::abs((outL[i] - outR[i]) - (dryL[i] - dryR[i])));
        midChange = std::max(midChange, std::abs((outL[i] + outR[i]) - (dryL[i] + dryR[i])));
    }
    EXPECT_LT(sideError, 1e-9);
    // A 9 dB Bell on Mid changes the mid signal.
    EXPECT_GT(midChange, 0.1);
    // The convolver hands its sets back through the mailbox, and the caller owns and deletes them.
    conv.retireSets(mailbox);
    while (KernelSet* s = mailbox.retiredSets.pop())
        delete s;
}

TEST(LinearPhaseSettings, OnlyDesignRelevantFieldsAreCopied)
{
    ParameterSnapshot snapshot;
    snapshot.bands[0] = bell(1000.0, 3.0);
    const auto base = LinearPhaseSettings::fromSnapshot(snapshot, 2);

    auto changed = snapshot;
    changed.bands[0].thresh = -20.0;
    changed.bands[0].attack = 0.9;
    changed.bands[0].sc = true;
    changed.bands[0].trig = triggerCustomRange;
    changed.bands[0].fwidth = 10.0;
    changed.bands[0].ftilt = false;
    changed.bands[0].spk = 3;
    changed.bands[4].gain = 12.0; // band not used
    // Threshold, times, sidechain, trigger, focus fields and unused bands do not affect the
    // design, so they must not break equality; a gain change must.
    EXPECT_EQ(LinearPhaseSettings::fromSnapshot(changed, 2), base);

    changed.bands[0].gain = 4.0;
    EXPECT_FALSE(LinearPhaseSettings::fromSnapshot(changed, 2) == base);

    snapshot.lpres = 9;
    // Out-of-range values are clamped: lpres 9 becomes 4, and a channel count of 5 becomes 2 while
    // 0 becomes 1.
    EXPECT_EQ(LinearPhaseSettings::fromSnapshot(snapshot, 5).lpres, 4);
    EXPECT_EQ(LinearPhaseSettings::fromSnapshot(snapshot, 5).channels, 2);
    EXPECT_EQ(LinearPhaseSettings::fromSnapshot(snapshot, 0).channels, 1);
}

} // namespace
} // namespace zolt
