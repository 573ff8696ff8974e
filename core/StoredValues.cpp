#include "core/StoredValues.h"

#include <cmath>

namespace zolt
{

std::optional<double> parseStoredNumber(const juce::var& stored)
{
    double number = 0.0;
    if (stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool())
    {
        number = static_cast<double>(stored);
    }
    else if (stored.isString())
    {
        const auto text = stored.toString().trim();
        if (text.isEmpty() || !text.containsOnly("0123456789+-.eE"))
            return std::nullopt;
        number = text.getDoubleValue();
    }
    else
    {
        return std::nullopt;
    }

    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

float toPlain(const juce::RangedAudioParameter& parameter, float normalised)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue(range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalised)));
}

float toNormalised(const juce::RangedAudioParameter& parameter, float plain)
{
    const auto& range = parameter.getNormalisableRange();
    return range.convertTo0to1(range.snapToLegalValue(plain));
}

float plainDefault(const juce::RangedAudioParameter& parameter)
{
    return toPlain(parameter, parameter.getDefaultValue());
}

std::optional<float> storedPlainValue(const juce::RangedAudioParameter& parameter, const juce::var& stored)
{
    const auto number = parseStoredNumber(stored);
    if (!number)
        return std::nullopt;

    const auto narrowed = static_cast<float>(*number);
    if (!std::isfinite(narrowed))
        return std::nullopt;

    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue(juce::jlimit(range.start, range.end, narrowed));
}

} // namespace zolt
