// Signals, renderers and measurements shared by the engine tests.
#pragma once

#include "core/ParameterChoices.h"
#include "engine/EqEngine.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace zolt::enginetest
{

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo(std::size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    std::size_t size() const noexcept { return left.size(); }
};

inline Stereo noise(std::size_t n, std::uint32_t seed, float amplitude = 0.25f)
{
    Stereo s(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    for (std::size_t i = 0; i < n; ++i)
    {
        s.left[i] = d(rng);
        s.right[i] = d(rng);
    }
    return s;
}

inline std::vector<float> sine(std::size_t n, double frequency, double sampleRate, double amplitude = 0.5,
                               double phase = 0.0)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate + phase));
    return v;
}

// One stretch of automation: this many samples with this snapshot.
struct Segment
{
    std::size_t length;
    ParameterSnapshot snapshot;
};

// Renders the input in place through the engine, each segment cut into blocks by nextBlock(), making the moving-band
// tables that bands ask for between blocks.
inline Stereo render(EqEngine& engine, Stereo audio, const std::vector<Segment>& segments,
                     const std::function<int()>& nextBlock, int channels = 2)
{
    std::size_t position = 0;
    for (const auto& segment : segments)
    {
        std::size_t left = segment.length;
        while (left > 0)
        {
            const auto n = std::min<std::size_t>(left, static_cast<std::size_t>(std::max(nextBlock(), 1)));
            float* ptr[2] = {audio.left.data() + position, audio.right.data() + position};
            engine.process(ptr, channels, static_cast<int>(n), nullptr, 0, segment.snapshot);
            // What the message thread does while a host plays: tables for the bands that came into use.
            engine.provideMovingTables();
            position += n;
            left -= n;
        }
    }
    return audio;
}

inline std::function<int()> fixedBlocks(int n)
{
    return [n] { return n; };
}

// Amplitude of a sinusoid of known frequency in x[start, start + count) by least squares on sin and cos.
inline double amplitudeAt(const std::vector<float>& x, std::size_t start, std::size_t count, double frequency,
                          double sampleRate)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (std::size_t i = start; i < start + count; ++i)
    {
        const double w = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    return std::hypot(a, b);
}

inline double toDb(double gain)
{
    return 20.0 * std::log10(gain);
}

inline BandParams band(int shape, double freq, double slope, double gain, double q = 0.71)
{
    BandParams b;
    b.used = true;
    b.on = true;
    b.shape = shape;
    b.freq = freq;
    b.slope = slope;
    b.gain = gain;
    b.q = q;
    return b;
}

inline BandParams bell(double freq, double gain, double q = 1.0)
{
    return band(shapeBell, freq, BandParams{}.slope, gain, q);
}

} // namespace zolt::enginetest
