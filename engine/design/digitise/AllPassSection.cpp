// All Pass sections: poles at e^{pT}, zeros mirrored in the unit circle.
#include "engine/design/digitise/Stages.h"

namespace zolt::digitising
{

Biquad allPassSection(const AnalogSection& section, double fs) noexcept
{
    // Every pole pair of an All Pass lies at the band's frequency, at most 0.49 fs, where e^{pT} still reaches it: the
    // map is the same over the whole range, so that the phase follows the setting smoothly up to that limit. Mapping
    // pairs above 0.45 fs bilinearly instead, as other shapes do where their poles may lie beyond Nyquist, turned the
    // phase at 200 Hz by 5 to 18 degrees at once, a click in a glide past that point.
    const auto [a1, a2] = section.exactPoles(fs);
    if (!std::isfinite(a1) || !std::isfinite(a2))
        return {};
    // Clamped before mirroring, so that the numerator mirrors the denominator actually used.
    const Biquad clamped = clampedOrIdentity(Biquad{1.0, 0.0, 0.0, a1, a2});
    if (section.poleCount == 1)
        return {clamped.a1, 1.0, 0.0, clamped.a1, 0.0};
    return {clamped.a2, clamped.a1, 1.0, clamped.a1, clamped.a2};
}

} // namespace zolt::digitising
