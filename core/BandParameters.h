// The one definition of every band parameter: id suffix, name, range, default, value text and the snapshot field
// it fills. The layout, the parameter cache and every walk over a band's parameters derive from it. Constants.
#pragma once

#include "core/ParameterIds.h"
#include "core/ParameterSnapshot.h"

#include <array>
#include <cstddef>

namespace zolt
{

enum class BandValueKind
{
    toggle,
    number,
    choice,
    speakerMask // an integer bit mask, kept in a group of its own
};

// How a number reads as text and back; the layout turns it into the parameter's text functions.
enum class BandValueText
{
    none,
    frequency,
    gain,
    number,
    slope,
    threshold,
    timeFactor,
    percent
};

struct BandParameter
{
    const char* suffix = "";
    const char* name = ""; // after "Band N"
    BandValueKind kind = BandValueKind::number;
    float start = 0.0f, end = 1.0f; // a choice's range is its indices
    float defaultValue = 0.0f;
    bool logarithmic = false;
    BandValueText text = BandValueText::none;
    const juce::StringArray& (*choices)() = nullptr;
    bool automatable = true;
    // The snapshot field, of the kind's type: toggles are bool, numbers double, choices and masks int.
    bool BandParams::*toggleField = nullptr;
    double BandParams::*numberField = nullptr;
    int BandParams::*indexField = nullptr;
};

namespace band_parameter_rows
{
using K = BandValueKind;
using T = BandValueText;
using B = BandParams;

constexpr BandParameter toggle(const char* suffix, const char* name, bool on, bool automatable, bool B::*field)
{
    return {.suffix = suffix,
            .name = name,
            .kind = K::toggle,
            .defaultValue = on ? 1.0f : 0.0f,
            .automatable = automatable,
            .toggleField = field};
}

constexpr BandParameter number(const char* suffix, const char* name, float start, float end, float defaultValue,
                               bool logarithmic, T text, bool automatable, double B::*field)
{
    return {.suffix = suffix,
            .name = name,
            .kind = K::number,
            .start = start,
            .end = end,
            .defaultValue = defaultValue,
            .logarithmic = logarithmic,
            .text = text,
            .automatable = automatable,
            .numberField = field};
}

constexpr BandParameter choice(const char* suffix, const char* name, const juce::StringArray& (*choices)(), int count,
                               bool automatable, int B::*field)
{
    return {.suffix = suffix,
            .name = name,
            .kind = K::choice,
            .end = float(count - 1),
            .choices = choices,
            .automatable = automatable,
            .indexField = field};
}
} // namespace band_parameter_rows

// In the order of the band group, the speaker mask last (it has a group of its own).
inline constexpr std::array<BandParameter, 23> bandParameters = []
{
    using namespace band_parameter_rows;
    constexpr bool automated = true, fixed = false, linear = false, logarithmic = true;
    return std::array<BandParameter, 23>{
        toggle("used", " Used", false, automated, &B::used),
        toggle("on", " Enabled", true, automated, &B::on),
        number("freq", " Frequency", 10.0f, 30000.0f, 1000.0f, logarithmic, T::frequency, automated, &B::freq),
        number("gain", " Gain", -30.0f, 30.0f, 0.0f, linear, T::gain, automated, &B::gain),
        number("q", " Q", 0.025f, 40.0f, 1.0f, logarithmic, T::number, automated, &B::q),
        choice("shape", " Shape", &shapeChoices, 10, automated, &B::shape),
        number("slope", " Slope", 0.0f, 99.0f, 12.0f, linear, T::slope, automated, &B::slope),
        choice("place", " Placement", &placementChoices, 5, automated, &B::place),
        toggle("propq", " Proportional Q", false, fixed, &B::propq),
        toggle("dyn", " Dynamics", true, automated, &B::dyn),
        number("range", " Dynamic Range", -30.0f, 30.0f, 0.0f, linear, T::gain, automated, &B::range),
        toggle("dauto", " Auto Dynamics", true, fixed, &B::dauto),
        number("thresh", " Threshold", -80.0f, 3.0f, 3.0f, linear, T::threshold, automated, &B::thresh),
        number("attack", " Attack", 0.0f, 1.0f, 0.5f, linear, T::timeFactor, automated, &B::attack),
        number("release", " Release", 0.0f, 1.0f, 0.5f, linear, T::timeFactor, automated, &B::release),
        toggle("sc", " External Side Chain", false, fixed, &B::sc),
        choice("trig", " Trigger", &triggerChoices, 2, fixed, &B::trig),
        number("triglo", " Trigger Low", 10.0f, 30000.0f, 20.0f, logarithmic, T::frequency, fixed, &B::triglo),
        number("trighi", " Trigger High", 10.0f, 30000.0f, 20000.0f, logarithmic, T::frequency, fixed, &B::trighi),
        toggle("focus", " Focus", false, fixed, &B::focus),
        number("fwidth", " Focus Width", 0.0f, 100.0f, 50.0f, linear, T::percent, fixed, &B::fwidth),
        toggle("ftilt", " Focus Tilt", true, fixed, &B::ftilt),
        {.suffix = "spk",
         .name = " Speakers",
         .kind = K::speakerMask,
         .end = float(allSpeakersMask),
         .defaultValue = float(allSpeakersMask),
         .automatable = fixed,
         .indexField = &B::spk},
    };
}();

inline constexpr std::size_t numBandValues = bandParameters.size();

inline constexpr std::array<const char*, numBandValues> bandSuffixes = []
{
    std::array<const char*, numBandValues> suffixes{};
    for (std::size_t i = 0; i < numBandValues; ++i)
        suffixes[i] = bandParameters[i].suffix;
    return suffixes;
}();

// A snapshot's band starts at the parameters' defaults: BandParams' initialisers must say the same.
constexpr bool bandDefaultsMatch()
{
    const BandParams band{};
    for (const auto& p : bandParameters)
    {
        if (p.toggleField != nullptr && band.*p.toggleField != (p.defaultValue > 0.5f))
            return false;
        if (p.numberField != nullptr && band.*p.numberField != double(p.defaultValue))
            return false;
        if (p.indexField != nullptr && band.*p.indexField != int(p.defaultValue))
            return false;
    }
    return true;
}
static_assert(bandDefaultsMatch());

} // namespace zolt
