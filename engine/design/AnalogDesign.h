// Analog (Laplace-domain) band filter designs: second-order sections as poles, zeros and gains, and the
// builders that turn a FilterSpec into one. Pure, reentrant and heap-free: audio and message threads call them at once.
#pragma once

#include "engine/design/FilterSpec.h"

#include <array>
#include <complex>

namespace zolt
{

using Complex = std::complex<double>;

enum class DigitiseMethod : int
{
    Matched = 0,
    AllPassMatched = 1,
    Bilinear = 2
};

// One factor gain * prod(s - zero) / prod(s - pole) with at most two poles and two zeros (rad/s).
// Two poles (or zeros) are a conjugate pair or two real values, so the factor has real coefficients.
struct AnalogSection
{
    int poleCount = 0;
    int zeroCount = 0;
    std::array<Complex, 2> poles{};
    std::array<Complex, 2> zeros{};
    double gain = 1.0;

    // The response at s = j*omega; a zero denominator gives a non-finite result.
    Complex response(double omega) const noexcept;

    // The digital denominator coefficients (a1, a2) whose poles match this section's at rate fs.
    struct PoleCoefficients
    {
        double a1 = 0.0;
        double a2 = 0.0;
    };
    PoleCoefficients matchedPoles(double fs) const noexcept;
    // The same with every pole at e^{pT}, also those near Nyquist that matchedPoles maps bilinearly.
    PoleCoefficients exactPoles(double fs) const noexcept;
};

struct AnalogDesign
{
    static constexpr int maxSections = 12;

    std::array<AnalogSection, maxSections> sections{};
    int sectionCount = 0;
    double gain = 1.0;
    DigitiseMethod method = DigitiseMethod::Matched;
    double prewarp = 0.0;    // rad/s, for DigitiseMethod::Bilinear; 0 = none
    bool checkError = false; // also try a prewarped bilinear version and keep the better one
    double centre = 0.0;     // rad/s, 2 pi times the clamped band frequency

    // Appends a section; a full design drops it.
    void addSection(const AnalogSection& section) noexcept;

    // gain times the product of the section responses at s = j*omega.
    Complex response(double omega) const noexcept;
};

// Complex quotient by Smith's scaled method, so that the result does not depend on compiler flags.
Complex divideComplex(Complex numerator, Complex denominator) noexcept;

AnalogDesign designAnalog(const FilterSpec& spec, double sampleRate) noexcept;

// Butterworth pair Q for pair i (1-based, i = 1 the highest) of order n.
double butterworthQ(int n, int i) noexcept;

// The two roots of s^2 + (omega/q) s + omega^2 (conjugate pair, or two real values).
std::array<Complex, 2> polePair(double omega, double q) noexcept;

// Shape builders; each appends sections to the design (omega in rad/s, n = order).
void designBell(AnalogDesign& design, int n, double omega, double gainDb, double q) noexcept;
void designShelf(AnalogDesign& design, bool high, int n, double omega, double gainDb, double q) noexcept;
void designCut(AnalogDesign& design, bool highPass, int n, double omega, double q) noexcept;
void designBrickWall(AnalogDesign& design, bool highPass, double omegaC) noexcept;
void designBandPass(AnalogDesign& design, int n, double omega, double q) noexcept;
void designNotch(AnalogDesign& design, int n, double omega, double q) noexcept;
void designAllPass(AnalogDesign& design, int n, double omega, double q) noexcept;
void designTilt(AnalogDesign& design, double omega, double gainDb) noexcept;
bool designFractionalCut(AnalogDesign& design, bool highPass, int key, double omega, double q) noexcept;
bool bandTransform(AnalogDesign& design, bool bandStop, int key, double omega, double q) noexcept;

} // namespace zolt
