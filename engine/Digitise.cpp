#include "engine/Digitise.h"

namespace zolt
{

void MatchGrid::clear() noexcept
{
    *this = MatchGrid {};
}

AnalogSection::PoleCoefficients AnalogSection::matchedPoles(double) const noexcept
{
    return {};
}

BiquadCascade designDigital(const FilterSpec& spec, double sampleRate) noexcept
{
    return digitise(designAnalog(spec, sampleRate), sampleRate);
}

BiquadCascade digitise(const AnalogDesign& design, double sampleRate) noexcept
{
    return digitiseWith(design, sampleRate, DigitiseMethod::Matched, 0.0);
}

BiquadCascade digitiseWith(const AnalogDesign&, double, DigitiseMethod, double) noexcept
{
    return {};
}

Biquad digitiseMatched(const AnalogSection&, double) noexcept { return {}; }
Biquad digitiseFitted(const AnalogSection&, double) noexcept { return {}; }
Biquad bilinearSection(const AnalogSection&, double, double) noexcept { return {}; }
double digitiseError(const AnalogDesign&, const BiquadCascade&, double) noexcept { return 0.0; }

} // namespace zolt
