/*
 * Designs an elliptic half-band as two chains of first-order allpass sections and runs one channel
 * of it for 2x up- and downsampling. allpassHalfband turns the transition width into an elliptic
 * modulus k and nome q, picks an odd order from the attenuation, and gets each coefficient from
 * the ratio of two alternating q-series. load splits those coefficients alternately between chain
 * A and chain B, the same way for the up pair and the down pair, and zeroes every state. upsample
 * feeds one sample through both up chains; downsample averages the two down chains.
 */
#include "engine/oversampling/AllpassHalfband.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace zolt
{
namespace
{
// Each series stops at its first term no larger than seriesEnd, or after maxSeriesTerms terms,
// whichever comes first.
constexpr int maxSeriesTerms = 100;
constexpr double seriesEnd = 1e-100;
} // namespace

AllpassCoefficients allpassHalfband(double transitionWidth, double attenuationDb) noexcept
{
    constexpr double pi = std::numbers::pi;
    // The clamp keeps the tan argument between 0.1 * pi/4 and 0.998 * pi/4, so k stays in (0, 1)
    // and 1 - k*k stays positive for the fourth root.
    const double tw = std::clamp(transitionWidth, 0.001, 0.45);

    // Elliptic modulus and nome.
    const double k = std::pow(std::tan((1.0 - 2.0 * tw) * pi / 4.0), 2.0);
    const double kPrime = std::pow(1.0 - k * k, 0.25);
    const double e = (1.0 - kPrime) / (2.0 * (1.0 + kPrime));
    const double e4 = std::pow(e, 4.0);
    const double q = e * (1.0 + 2.0 * e4 + 15.0 * e4 * e4 + 150.0 * e4 * e4 * e4);

    // From the attenuation, e.g. 100 dB: d = 1e-10 / (1 - 1e-10), about 1e-10, so d*d/16 is about
    // 6.25e-22, whose log over log(q) gives the order.
    double d = std::pow(10.0, -attenuationDb / 10.0);
    d = d / (1.0 - d);
    int order = static_cast<int>(std::ceil(std::log(d * d / 16.0) / std::log(q)));
    // An even order is raised to the next odd one. The clamp bounds 3 and 33 are odd too, so count
    // = (order - 1) / 2 is 1..16 and fits maxCount.
    if (order % 2 == 0)
        ++order;
    order = std::clamp(order, 3, 33);

    AllpassCoefficients result;
    result.count = (order - 1) / 2;
    for (int i = 1; i <= result.count; ++i)
    {
        double num = 0.0;
        for (int j = 0; j < maxSeriesTerms; ++j)
        {
            const double term =
                (j % 2 == 0 ? 1.0 : -1.0) * std::pow(q, j * (j + 1)) * std::sin((2 * j + 1) * i * pi / order);
            num += term;
            if (std::abs(term) <= seriesEnd)
                break;
        }
        double den = 0.5;
        for (int m = 1; m <= maxSeriesTerms; ++m)
        {
            const double term = (m % 2 == 0 ? 1.0 : -1.0) * std::pow(q, m * m) * std::cos(2 * m * i * pi / order);
            den += term;
            if (std::abs(term) <= seriesEnd)
                break;
        }
        // Each coefficient is (1 - v) / (1 + v), where v comes from the squared series ratio w and
        // the modulus k.
        const double ratio = std::pow(q, 0.25) * num / den;
        const double w = ratio * ratio;
        const double v = std::sqrt((1.0 - w / k) * (1.0 - w * k)) / (1.0 + w);
        result.values[static_cast<std::size_t>(i - 1)] = (1.0 - v) / (1.0 + v);
    }
    return result;
}

double AllpassHalfband::Chain::process(double x) noexcept
{
    // Each stage computes y[n] = c * (x[n] - y[n-1]) + x[n-1], and its output feeds the next
    // stage.
    for (int i = 0; i < count; ++i)
    {
        auto& s = stages[static_cast<std::size_t>(i)];
        const double y = s.c * (x - s.previousOut) + s.previousIn;
        s.previousIn = x;
        s.previousOut = y;
        x = y;
    }
    return x;
}

void AllpassHalfband::Chain::clear() noexcept
{
    for (auto& s : stages)
        s.previousIn = s.previousOut = 0.0;
}

void AllpassHalfband::load(const AllpassCoefficients& coefficients) noexcept
{
    // Resetting every chain zeroes its count and all its stages, so a shorter design leaves no
    // stale coefficients or history behind.
    for (Chain* chain : {&upA, &upB, &downA, &downB})
    {
        *chain = {};
    }
    const int count = std::clamp(coefficients.count, 0, AllpassCoefficients::maxCount);
    for (int i = 0; i < count; ++i)
    {
        const double c = coefficients.values[static_cast<std::size_t>(i)];
        // For count 5, chain A gets values 0, 2 and 4 and chain B gets 1 and 3. Each chain holds
        // at most maxStages = 8 of the 16 allowed.
        Chain& up = i % 2 == 0 ? upA : upB;
        Chain& down = i % 2 == 0 ? downA : downB;
        up.stages[static_cast<std::size_t>(up.count++)].c = c;
        down.stages[static_cast<std::size_t>(down.count++)].c = c;
    }
}

void AllpassHalfband::clear() noexcept
{
    upA.clear();
    upB.clear();
    downA.clear();
    downB.clear();
}

void AllpassHalfband::upsample(double x, double& first, double& second) noexcept
{
    first = upA.process(x);
    second = upB.process(x);
}

double AllpassHalfband::downsample(double first, double second) noexcept
{
    // The halves are crossed: the first sample of the pair goes through chain B and the second
    // through chain A.
    return 0.5 * (downB.process(first) + downA.process(second));
}

} // namespace zolt
