// A digital band filter as up to 12 second-order sections: the result of digitising an analog design.
// Plain values; any thread.
#pragma once

#include <array>
#include <complex>
#include <cstddef>

namespace zolt
{

// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2); the default is the identity.
struct Biquad
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    bool operator==(const Biquad&) const = default;

    // The response at z = e^{j theta}, theta = omega / fs.
    std::complex<double> response(double theta) const noexcept
    {
        const std::complex<double> z1 = std::polar(1.0, -theta);
        return response(z1, z1 * z1);
    }

    // The response at given z^-1 and z^-2.
    std::complex<double> response(std::complex<double> z1, std::complex<double> z2) const noexcept
    {
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }
};

// The section whose coefficients lie the share t of the way from a to b.
inline Biquad interpolated(const Biquad& a, const Biquad& b, double t) noexcept
{
    return {a.b0 + t * (b.b0 - a.b0), a.b1 + t * (b.b1 - a.b1), a.b2 + t * (b.b2 - a.b2), a.a1 + t * (b.a1 - a.a1),
            a.a2 + t * (b.a2 - a.a2)};
}

struct BiquadCascade
{
    static constexpr int maxSections = 12;

    std::array<Biquad, maxSections> coefficients{};
    int sectionCount = 0;

    bool operator==(const BiquadCascade&) const = default;

    // The product of the first sectionCount sections at z = e^{j theta}, theta = omega / fs.
    std::complex<double> response(double theta) const noexcept
    {
        const std::complex<double> z1 = std::polar(1.0, -theta);
        const std::complex<double> z2 = z1 * z1;
        std::complex<double> h{1.0, 0.0};
        for (int i = 0; i < sectionCount; ++i)
            h *= coefficients[static_cast<std::size_t>(i)].response(z1, z2);
        return h;
    }
};

// Appends the sections of more to cascade, as many as it has room for.
inline void appendSections(BiquadCascade& cascade, const BiquadCascade& more) noexcept
{
    for (int i = 0; i < more.sectionCount && cascade.sectionCount < BiquadCascade::maxSections; ++i)
        cascade.coefficients[static_cast<std::size_t>(cascade.sectionCount++)] =
            more.coefficients[static_cast<std::size_t>(i)];
}

} // namespace zolt
