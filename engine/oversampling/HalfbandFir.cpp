#include "engine/oversampling/HalfbandFir.h"

#include "engine/oversampling/HalfbandFirKernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace zolt
{
namespace
{
constexpr int maxHalfLength = 512;
constexpr int measurePoints = 1200;

std::size_t index(int i) noexcept
{
    return static_cast<std::size_t>(i);
}

// Largest deviation from the ideal half-band over the pass band [0, fc] and the stop band [0.5 - fc, 0.5].
double halfbandError(const std::vector<double>& taps, int halfLength, double fc)
{
    const int centre = 2 * halfLength - 1;
    const auto response = [&](double f)
    {
        double h = 0.5;
        for (int k = 1; k <= centre; k += 2)
            h += 2.0 * taps[index(centre + k)] * std::cos(2.0 * std::numbers::pi * f * k);
        return h;
    };

    double worst = 0.0;
    for (int j = 0; j <= measurePoints; ++j)
    {
        const double f = j * fc / measurePoints;
        worst = std::max(worst, std::abs(std::abs(response(f)) - 1.0));
        worst = std::max(worst, std::abs(response(f + 0.5 - fc)));
    }
    return worst;
}
} // namespace

double besselI0(double x) noexcept
{
    const double half = 0.5 * x;
    double term = 1.0; // (half^k / k!)
    double sum = 1.0;
    for (int k = 1; k < 500; ++k)
    {
        term *= half / k;
        const double squared = term * term;
        sum += squared;
        if (squared < 1e-17 * sum)
            break;
    }
    return sum;
}

std::vector<double> kaiserHalfbandTaps(int halfLength, double beta)
{
    halfLength = std::max(halfLength, 1);
    const int n = 4 * halfLength - 1;
    const int centre = 2 * halfLength - 1;
    std::vector<double> taps(index(n), 0.0);

    // One half by the window formula, the other as its mirror image, so the filter is exactly linear-phase.
    const double norm = besselI0(beta);
    double sum = 0.0;
    for (int j = 0; j < centre; j += 2) // the odd distances from the odd centre
    {
        const int k = j - centre;
        const double r = 2.0 * j / (n - 1) - 1.0;
        const double w = besselI0(beta * std::sqrt(std::max(1.0 - r * r, 0.0))) / norm;
        const double kPi = k * std::numbers::pi;
        taps[index(j)] = taps[index(n - 1 - j)] = w * std::sin(kPi / 2.0) / kPi;
        sum += 2.0 * taps[index(j)];
    }
    // Odd taps sum to 0.5 and the centre is 0.5: DC passes with gain 1.
    for (int j = 0; j < n; j += 2)
        taps[index(j)] *= 0.5 / sum;
    taps[index(centre)] = 0.5;
    return taps;
}

HalfbandFir kaiserHalfband(double passbandEdge, double attenuationDb)
{
    const double fc = std::clamp(passbandEdge, 0.01, 0.24);
    const double a = attenuationDb;
    const double beta =
        a > 50.0 ? 0.1102 * (a - 8.7) : 0.5842 * std::pow(std::max(a - 21.0, 0.0), 0.4) + 0.07886 * (a - 21.0);
    const double tolerance = std::pow(10.0, -a / 20.0);

    const double estimate = ((a - 7.95) / (14.36 * (0.5 - 2.0 * fc)) + 2.0) / 4.0;
    HalfbandFir fir;
    fir.halfLength = std::max(static_cast<int>(std::ceil(estimate)), 2);
    for (;;)
    {
        fir.taps = kaiserHalfbandTaps(fir.halfLength, beta);
        if (halfbandError(fir.taps, fir.halfLength, fc) <= tolerance || fir.halfLength + 1 >= maxHalfLength)
            return fir;
        ++fir.halfLength;
    }
}

// The filters run in pieces of up to pieceLength samples over a window that holds the history before them.
constexpr int pieceLength = 256;

// Interpolation: output 2n is sum over the 2L odd-distance taps (times 2) of x[n - i], output 2n + 1 the centre
// path x[n - (L - 1)].

void HalfbandInterpolator::prepare(const HalfbandFir& fir)
{
    halfLength = std::max(fir.halfLength, 1);
    coefficients.assign(index(halfLength), 0.0);
    for (int i = 0; i < halfLength && index(2 * i) < fir.taps.size(); ++i)
        coefficients[index(i)] = 2.0 * fir.taps[index(2 * i)];
    window.assign(index(2 * halfLength - 1 + pieceLength), 0.0);
    sums.assign(index(pieceLength), 0.0);
    reset();
}

void HalfbandInterpolator::reset() noexcept
{
    std::fill(window.begin(), window.end(), 0.0);
}

void HalfbandInterpolator::process(const double* in, double* out, int count) noexcept
{
    const int history = 2 * halfLength - 1;
    double* w = window.data();
    for (int done = 0; done < count;)
    {
        const int n = std::min(count - done, pieceLength);
        std::copy_n(in + done, n, w + history);
        halfbandSums(coefficients.data(), halfLength, w, n, sums.data());
        const double* centre = w + history - (halfLength - 1);
        double* o = out + 2 * done;
        for (int j = 0; j < n; ++j)
        {
            o[2 * j] = sums[index(j)];
            o[2 * j + 1] = centre[j];
        }
        std::copy_n(w + n, history, w);
        done += n;
    }
}

// Decimation: output n is the odd-distance taps over the first samples of the last 2L pairs plus 0.5 times the
// second sample of the pair L pairs ago.

void HalfbandDecimator::prepare(const HalfbandFir& fir)
{
    halfLength = std::max(fir.halfLength, 1);
    coefficients.assign(index(halfLength), 0.0);
    for (int i = 0; i < halfLength && index(2 * i) < fir.taps.size(); ++i)
        coefficients[index(i)] = fir.taps[index(2 * i)];
    window.assign(index(2 * halfLength - 1 + pieceLength), 0.0);
    centre.assign(index(halfLength + pieceLength), 0.0);
    sums.assign(index(pieceLength), 0.0);
    reset();
}

void HalfbandDecimator::reset() noexcept
{
    std::fill(window.begin(), window.end(), 0.0);
    std::fill(centre.begin(), centre.end(), 0.0);
}

void HalfbandDecimator::process(const double* in, double* out, int count) noexcept
{
    const int history = 2 * halfLength - 1;
    double* w = window.data();
    double* c = centre.data();
    for (int done = 0; done < count;)
    {
        const int n = std::min(count - done, pieceLength);
        const double* pairs = in + 2 * done;
        for (int j = 0; j < n; ++j)
        {
            w[history + j] = pairs[2 * j];
            c[halfLength + j] = pairs[2 * j + 1];
        }
        halfbandSums(coefficients.data(), halfLength, w, n, sums.data());
        for (int j = 0; j < n; ++j)
            out[done + j] = sums[index(j)] + 0.5 * c[j];
        std::copy_n(w + n, history, w);
        std::copy_n(c + n, halfLength, c);
        done += n;
    }
}

} // namespace zolt
