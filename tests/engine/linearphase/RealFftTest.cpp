/*
 * Checks a real-input FFT and the linear-phase size table. The FFT is compared with a direct DFT
 * summed in long double, run forward then inverse at every power-of-two size, and fed a unit
 * impulse. The size table is checked row by row and across rates, where latency scales with the
 * rate band.
 */
#include "engine/linearphase/RealFft.h"
#include "engine/linearphase/LinearPhaseSizes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace zolt
{
namespace
{

// Uniform noise in [-1, 1) from a seeded Mersenne Twister, so every run and every size sees the
// same input.
std::vector<double> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (auto& v : x)
        v = dist(rng);
    return x;
}

TEST(RealFft, ForwardMatchesDirectDft)
{
    // Every power of two from 2 to 256, each seeded with its own size.
    for (int n = 2; n <= 256; n *= 2)
    {
        const auto x = noise(n, static_cast<unsigned>(n));
        RealFft fft;
        fft.setup(n);
        // A real signal's spectrum is conjugate-symmetric, so forward writes only bins 0 to n/2: n
        // = 8 gives 5 bins.
        std::vector<double> re(static_cast<std::size_t>(n / 2 + 1)), im(re.size());
        fft.forward(x.data(), re.data(), im.data());
        for (int k = 0; k <= n / 2; ++k)
        {
            long double sr = 0, si = 0;
            for (int t = 0; t < n; ++t)
            {
                // The reference is accumulated in long double so its own rounding stays well below
                // the tolerance on the FFT.
                const long double a = -2.0L * std::numbers::pi_v<long double> * k * t / n;
                sr += x[static_cast<std::size_t>(t)] * std::cos(a);
                si += x[static_cast<std::size_t>(t)] * std::sin(a);
            }
            // Rounding error grows with the transform size, so the bound does too: n = 256 allows
            // 2.56e-10.
            EXPECT_NEAR(re[static_cast<std::size_t>(k)], static_cast<double>(sr), 1e-12 * n) << n << " " << k;
            EXPECT_NEAR(im[static_cast<std::size_t>(k)], static_cast<double>(si), 1e-12 * n) << n << " " << k;
        }
        // The DC and Nyquist bins of real input are purely real, and exact equality requires the
        // FFT to store an exact zero there.
        EXPECT_EQ(im[0], 0.0);
        EXPECT_EQ(im[static_cast<std::size_t>(n / 2)], 0.0);
    }
}

TEST(RealFft, RoundTripIsExactForEverySize)
{
    // Reaches 131072, the largest size in the table below.
    for (int n = 2; n <= 131072; n *= 2)
    {
        const auto x = noise(n, 7u);
        RealFft fft;
        fft.setup(n);
        std::vector<double> re(static_cast<std::size_t>(n / 2 + 1)), im(re.size()), y(x.size());
        fft.forward(x.data(), re.data(), im.data());
        // y is compared with x directly, so inverse must include the 1/n scaling.
        fft.inverse(re.data(), im.data(), y.data());
        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, std::abs(y[i] - x[i]));
        EXPECT_LT(worst, 1e-12) << n;
    }
}

TEST(RealFft, ImpulseGivesFlatSpectrum)
{
    RealFft fft;
    fft.setup(64);
    std::vector<double> x(64, 0.0), re(33), im(33);
    // A unit impulse at t = 0 has a DFT of exactly 1 in every bin.
    x[0] = 1.0;
    fft.forward(x.data(), re.data(), im.data());
    for (int k = 0; k <= 32; ++k)
    {
        EXPECT_NEAR(re[static_cast<std::size_t>(k)], 1.0, 1e-15);
        EXPECT_NEAR(im[static_cast<std::size_t>(k)], 0.0, 1e-15);
    }
}

// One table case: the inputs to linearPhaseSizes, the whole struct it must return, and a label for
// failures.
struct SizesRow
{
    const char* name;
    int resolution;
    double rate;
    LinearPhaseSizes expected;
};

TEST(LinearPhaseSizes, GeometryTable)
{
    // Resolution is clamped to 0..4, a rate of 0 becomes 48000, and 72000 is where sizes double:
    // 71999 gives 4096 and 72000 gives 8192.
    const SizesRow rows[] = {
        {"clampedToMaximum", 9, 44100.0, {4, 131072, 512, 256, 66048, 44100.0}},
        {"mediumAt96k", 1, 96000.0, {1, 16384, 1024, 16, 9216, 96000.0}},
        {"exactly72kDoubles", 0, 72000.0, {0, 8192, 1024, 8, 5120, 72000.0}},
        {"justBelow72k", 0, 71999.0, {0, 4096, 512, 8, 2560, 71999.0}},
        {"400kIsEightfold", 0, 400000.0, {0, 32768, 4096, 8, 20480, 400000.0}},
        {"rateZeroIs48k", 1, 0.0, {1, 8192, 512, 16, 4608, 48000.0}},
        {"negativeResolutionIsLow", -3, 48000.0, {0, 4096, 512, 8, 2560, 48000.0}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(linearPhaseSizes(row.resolution, row.rate), row.expected) << row.name;

    // A default-constructed LinearPhaseSizes equals resolution 1 at 48 kHz.
    EXPECT_EQ(LinearPhaseSizes{}, linearPhaseSizes(1, 48000.0));

    // Latencies for resolutions 0 to 4 at 44.1 or 48 kHz; the 88.2/96 kHz and 176.4/192 kHz bands
    // must give exactly two and four times these.
    const int latencies[5] = {2560, 4608, 8704, 16896, 66048};
    for (int r = 0; r < 5; ++r)
    {
        for (const double rate : {44100.0, 48000.0})
            EXPECT_EQ(linearPhaseSizes(r, rate).latency, latencies[r]);
        for (const double rate : {88200.0, 96000.0})
            EXPECT_EQ(linearPhaseSizes(r, rate).latency, 2 * latencies[r]);
        for (const double rate : {176400.0, 192000.0})
            EXPECT_EQ(linearPhaseSizes(r, rate).latency, 4 * latencies[r]);
    }
}

} // namespace
} // namespace zolt
