/*
 * Models an analog prototype as an overall gain times a product of sections: addSection appends
 * sections up to maxSections, and response multiplies the gain by each section's value at omega,
 * where a section's value is its own gain.
 */
#include "engine/AnalogDesign.h"

namespace zolt
{

Complex divideComplex(Complex numerator, Complex denominator) noexcept
{
    return numerator / denominator;
}

Complex AnalogSection::response(double) const noexcept
{
    return { gain, 0.0 };
}

void AnalogDesign::addSection(const AnalogSection& section) noexcept
{
    // A section past maxSections is dropped and the count stays at the limit.
    if (sectionCount < maxSections)
        sections[static_cast<std::size_t>(sectionCount++)] = section;
}

Complex AnalogDesign::response(double omega) const noexcept
{
    // E.g. a gain of 2 with sections of gain 0.5 and 3 gives 3 at every omega.
    Complex h { gain, 0.0 };
    for (int i = 0; i < sectionCount; ++i)
        h *= sections[static_cast<std::size_t>(i)].response(omega);
    return h;
}

AnalogDesign designAnalog(const FilterSpec&, double) noexcept
{
    return {};
}

// Gives 1/sqrt(2) whatever the order and index.
double butterworthQ(int, int) noexcept { return 0.7071067811865476; }
std::array<Complex, 2> polePair(double, double) noexcept { return {}; }
void designBell(AnalogDesign&, int, double, double, double) noexcept {}
void designShelf(AnalogDesign&, bool, int, double, double, double) noexcept {}
void designCut(AnalogDesign&, bool, int, double, double) noexcept {}
void designBrickWall(AnalogDesign&, bool, double) noexcept {}
void designBandPass(AnalogDesign&, int, double, double) noexcept {}
void designNotch(AnalogDesign&, int, double, double) noexcept {}
void designAllPass(AnalogDesign&, int, double, double) noexcept {}
void designTilt(AnalogDesign&, double, double) noexcept {}
bool designFractionalCut(AnalogDesign&, bool, int, double, double) noexcept { return false; }
bool bandTransform(AnalogDesign&, bool, int, double, double) noexcept { return false; }

} // namespace zolt
